#pragma once
// Whole-file reads and writes of files the user names. Qt Core only: the command line uses
// them too.

#include <QByteArray>
#include <QString>

#include <string>

// Replaces the file's content with data as one whole: written to a temporary file in the same
// folder, flushed, then renamed over the old file, so that the old file is byte-identical when
// anything fails (full disk, a folder, no permission). Where the folder takes no new file but
// the file itself is writable, the file is truncated and written in place instead. A symbolic
// link stays a link and its target is written; an existing file keeps its permissions.
// On failure strError says why.
bool WriteFileWhole(const QString& path, const QByteArray& data, QString& strError);

// A file name as the system's calls take it (the locale's encoding of the path).
std::string NativePath(const QString& path);

// This program's folder in the user's configuration: $XDG_CONFIG_HOME/qvl, or ~/.config/qvl
// when that variable is unset or not an absolute path. Read from the environment each time.
QString UserConfigFolder();

enum class FileReadResult { Ok, OpenFailed, TooLarge, ReadFailed };

// Reads the whole file into data when it holds at most nMaxBytes bytes. Never reads more than
// nMaxBytes + 1 bytes, so a device or a growing file cannot make it read without end.
FileReadResult ReadFileWhole(const QString& path, qint64 nMaxBytes, QByteArray& data,
                             QString& strError);
