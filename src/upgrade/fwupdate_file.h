#pragma once
// fwupdate.dat: the upgrade dialog's firmware path and boot-loader address, kept between runs
// in the user's configuration folder. Two lines, each ended by CR LF: the path as the dialog
// holds it, then the address in dotted decimal. Lines ended by a bare LF are read too, and a
// line is read whole, so any path the dialog accepts comes back unchanged.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace qvl::upgrade {

// $XDG_CONFIG_HOME/qvl/fwupdate.dat; ~/.config/qvl/fwupdate.dat when that variable is unset
// or not an absolute path.
QString FwUpdateFilePath();

struct FwUpdateLines {
    QString path;    // first line, line end removed
    QString address; // second line, line end removed (empty when there is none)
};

// Pure: the file's bytes to its two lines (UTF-8; a NUL ends nothing).
FwUpdateLines ParseFwUpdate(const QByteArray& bytes);
// The second line's address in host byte order; text that is no dotted-decimal address
// gives 255.255.255.255, as the classic parser's "none" does.
uint32_t FwUpdateAddress(const QString& line);
// Pure: the file's bytes for a path and an address (host byte order).
QByteArray FormatFwUpdate(const QString& path, uint32_t hostOrderAddress);

// False when the file cannot be opened or read.
bool ReadFwUpdateFile(FwUpdateLines& out);
// Creates the folder and replaces the file whole (temporary file + rename); false on failure,
// when the former file stays as it was.
bool WriteFwUpdateFile(const QString& path, uint32_t hostOrderAddress);

} // namespace qvl::upgrade
