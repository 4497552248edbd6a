// fwupdate.dat is a file a user may edit by hand: its reader takes any bytes. Whatever it
// reads, writing the path back and reading it again gives the same path.
#include "upgrade/fwupdate_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qvl::upgrade::FwUpdateLines lines = qvl::upgrade::ParseFwUpdate(bytes);
    const uint32_t address = qvl::upgrade::FwUpdateAddress(lines.address);
    const qvl::upgrade::FwUpdateLines again =
        qvl::upgrade::ParseFwUpdate(qvl::upgrade::FormatFwUpdate(lines.path, address));
    if (again.path != lines.path || qvl::upgrade::FwUpdateAddress(again.address) != address)
        std::abort();
    return 0;
}
