#include "platform/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool WriteFileWhole(const QString& path, const QByteArray& data, QString& strError) {
    if (QFileInfo(path).isDir()) {
        strError = QStringLiteral("It is a folder.");
        return false;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        strError = file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        strError = file.errorString();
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
