#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A short write leaves no error on the device: the reason is in errno.
QString WriteFailure(const QFileDevice& file) {
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    const int nError = errno;
    return QString::fromLocal8Bit(std::strerror(nError != 0 ? nError : EIO));
}

} // namespace

QString UserConfigFolder() {
    QString strBase = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (strBase.isEmpty() || QDir::isRelativePath(strBase))
        strBase = QDir::homePath() + QStringLiteral("/.config");
    return strBase + QStringLiteral("/qvl");
}

bool WriteFileWhole(const QString& path, const QByteArray& data, QString& strError) {
    if (QFileInfo(path).isDir()) {
        strError = QStringLiteral("It is a folder.");
        return false;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    // Unbuffered: a short write (full disk, file-size limit) shows in write()'s count. Through
    // Qt's buffer it is lost in the flush that commit() does not check, and the shortened file
    // would replace the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        strError = file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        strError = WriteFailure(file);
        file.cancelWriting();
        return false;
    }
    // commit() ignores what the sync reports; a delayed write error must keep the old file.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        strError = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        strError = file.errorString();
        return false;
    }
    return true;
}

FileReadResult ReadFileWhole(const QString& path, qint64 nMaxBytes, QByteArray& data,
                             QString& strError) {
    data.clear();
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        strError = QStringLiteral("It is a folder.");
        return FileReadResult::OpenFailed;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        strError = file.errorString();
        return FileReadResult::OpenFailed;
    }
    if (!file.isSequential() && file.size() > nMaxBytes)
        return FileReadResult::TooLarge;
    data = file.read(nMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        strError = file.errorString();
        data.clear();
        return FileReadResult::ReadFailed;
    }
    if (data.size() > nMaxBytes) {
        data.clear();
        return FileReadResult::TooLarge;
    }
    return FileReadResult::Ok;
}

std::string NativePath(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}
