#include "upgrade/fwupdate_file.h"

#include "platform/file_io.h"
#include "protocol/ipv4_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qvl::upgrade {

namespace {

constexpr qint64 MAX_FILE_BYTES = 64 * 1024; // two short lines; more is not our file

QByteArray TakeLine(const QByteArray& bytes, qsizetype& pos) {
    const qsizetype end = bytes.indexOf('\n', pos);
    // The last line may lack its line end. For "a\r\nb" the first call returns "a" and moves pos
    // to 3; the second returns "b" and moves pos to 4.
    QByteArray line = bytes.mid(pos, end < 0 ? -1 : end - pos);
    pos = end < 0 ? bytes.size() : end + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

QString FwUpdateFilePath() {
    return UserConfigFolder() + QStringLiteral("/fwupdate.dat");
}

FwUpdateLines ParseFwUpdate(const QByteArray& bytes) {
    FwUpdateLines lines;
    qsizetype pos = 0;
    lines.path = DecodeFileName(TakeLine(bytes, pos)); // a name's bytes, UTF-8 or not
    if (pos < bytes.size())
        lines.address = QString::fromUtf8(TakeLine(bytes, pos));
    return lines;
}

uint32_t FwUpdateAddress(const QString& line) {
    const QByteArray text = line.toLatin1();
    return qvl::protocol::ParseDottedQuadValue(
               std::string_view(text.constData(), size_t(text.size())))
        .value_or(0xFFFFFFFFu);
}

QByteArray FormatFwUpdate(const QString& path, uint32_t hostOrderAddress) {
    QByteArray bytes = EncodeFileName(path);
    bytes += "\r\n";
    bytes += QByteArray::number(hostOrderAddress >> 24) + '.' +
             QByteArray::number((hostOrderAddress >> 16) & 0xFF) + '.' +
             QByteArray::number((hostOrderAddress >> 8) & 0xFF) + '.' +
             QByteArray::number(hostOrderAddress & 0xFF);
    bytes += "\r\n";
    return bytes;
}

bool ReadFwUpdateFile(FwUpdateLines& out) {
    QFile file(FwUpdateFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(MAX_FILE_BYTES);
    // read() returns an empty array both for an empty file and on failure; error() tells them
    // apart.
    if (file.error() != QFileDevice::NoError)
        return false;
    out = ParseFwUpdate(bytes);
    return true;
}

bool WriteFwUpdateFile(const QString& path, uint32_t hostOrderAddress) {
    const QString strFile = FwUpdateFilePath();
    if (!QDir().mkpath(QFileInfo(strFile).absolutePath()))
        return false;
    QSaveFile file(strFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = FormatFwUpdate(path, hostOrderAddress);
    // A short write counts as a failure, and cancelling keeps the existing file from being
    // replaced.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace qvl::upgrade
