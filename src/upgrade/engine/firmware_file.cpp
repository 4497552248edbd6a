/*
 * Reads a firmware file into memory under a size cap and passes it to the image checks, returning
 * the result of the first step that fails.
 */
#include "firmware_file.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

namespace qvl::firmware {

EImageCheck ReadImageFile(const std::string& path, std::vector<uint8_t>& bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EImageCheck::Missing : EImageCheck::Unreadable;
    if (!S_ISREG(st.st_mode)) // a folder, or a pipe that would block the read
        return EImageCheck::Unreadable;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return EImageCheck::Unreadable;
    // The spare byte exposes an oversized file: 200000 bytes give a count of 200000 and pass,
    // while 200001 or more give 200001 and are refused.
    std::vector<uint8_t> data(IMAGE_MAX_LENGTH + 1);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A file shorter than the buffer sets eofbit and failbit, the normal case here, so only badbit
    // counts as a read error.
    if (in.bad())
        return EImageCheck::Unreadable;
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > IMAGE_MAX_LENGTH)
        return EImageCheck::TooLarge;
    data.resize(got);
    bytes = std::move(data);
    return EImageCheck::Ok;
}

EImageCheck LoadServedImage(const std::string& path, std::string_view moduleName,
                            ServedImage& out) {
    // Checked before the disk is touched, so a wrong code is reported as such even when the file
    // is missing.
    if (!IsValidModuleCode(ModuleCode(moduleName)))
        return EImageCheck::InvalidCode;
    std::vector<uint8_t> bytes;
    if (const EImageCheck read = ReadImageFile(path, bytes); read != EImageCheck::Ok)
        return read;
    return PrepareServedImage(bytes.data(), bytes.size(), moduleName, out);
}

} // namespace qvl::firmware
