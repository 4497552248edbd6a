#pragma once
// Whole-file reads and writes of files the user names. Qt Core only: the command line uses
// them too.

#include <QByteArray>
#include <QString>

#include <string>

// Replaces the file's content with data as one whole, so that the old file is byte-identical
// when anything fails (full disk, file-size limit, a folder, no permission):
// - normally written to a temporary file in the same folder, flushed, then renamed over the old
//   file, which keeps its mode, owner and group;
// - written in place when the file has several hard links (they stay one file), when the folder
//   takes no new file or when the owner cannot be kept: the new length is reserved first and
//   the old bytes and length are put back when a write fails; when that cannot be made safe
//   nothing is written.
// Only a regular file (or a new one) is written: a device, FIFO or socket is left as it is. A
// symbolic link stays a link and its target is written. On failure strError says why.
bool WriteFileWhole(const QString& path, const QByteArray& data, QString& strError);

// File names as text and back without loss: bytes that are not UTF-8 become the lone
// surrogates U+DC80..U+DCFF and come back as the same bytes, so a name like "x\xff.log" is
// written under its own name.
QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);

// A file name as the system's calls take it (EncodeFileName of the path).
std::string NativePath(const QString& path);

// A path as Qt's file dialog gives it, whose names that are not UTF-8 show U+FFFD: each such
// name that matches exactly one entry of its folder is replaced by that entry's own bytes.
QString ResolveShownPath(const QString& path);

// This program's folder in the user's configuration: $XDG_CONFIG_HOME/qvl, or ~/.config/qvl
// when that variable is unset or not an absolute path. Read from the environment each time.
QString UserConfigFolder();

enum class FileReadResult { Ok, OpenFailed, TooLarge, ReadFailed };

// Reads the whole file into data when it holds at most nMaxBytes bytes. Only a regular file is
// read, opened without waiting (a FIFO or a device gets OpenFailed with the reason), and never
// more than nMaxBytes + 1 bytes of it, so a growing file cannot make it read without end.
FileReadResult ReadFileWhole(const QString& path, qint64 nMaxBytes, QByteArray& data,
                             QString& strError);

// The same for the first nMaxBytes bytes of a regular file, however long it is (never TooLarge).
FileReadResult ReadFileStart(const QString& path, qint64 nMaxBytes, QByteArray& data,
                             QString& strError);
