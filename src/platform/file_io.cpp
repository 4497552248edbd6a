#include "platform/file_io.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

QString ErrnoText(int nError) {
    return QString::fromLocal8Bit(std::strerror(nError));
}

// A descriptor closed on every way out.
class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    ~CFd() { Reset(); }
    int Get() const { return m_fd; }
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QString KindText(mode_t mode) {
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// Why a file that is not a regular file is neither read nor written.
QString NotRegularText(mode_t mode, bool bWrite) {
    if (S_ISDIR(mode))
        return QStringLiteral("It is a folder.");
    return QStringLiteral("It is %1, not a regular file%2.")
        .arg(KindText(mode), bWrite ? QStringLiteral("; left as it is") : QString());
}

std::string Folder(const std::string& path) {
    const std::size_t nSlash = path.rfind('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : path.substr(0, nSlash);
}

std::string BaseName(const std::string& path) {
    const std::size_t nSlash = path.rfind('/');
    return nSlash == std::string::npos ? path : path.substr(nSlash + 1);
}

QString Shown(const std::string& path) {
    return DecodeFileName(QByteArray(path.data(), qsizetype(path.size())));
}

// The folder of a file, as the user would look for it: absolute, its links followed.
QString ShownFolder(const std::string& strFile) {
    const std::string strFolder = Folder(strFile);
    char* szReal = ::realpath(strFolder.c_str(), nullptr);
    const QString strShown = Shown(szReal ? std::string(szReal) : strFolder);
    std::free(szReal);
    return strShown;
}

// The file a path names after its symbolic links, also when the last one points at a file
// that does not exist yet (the save creates it there and the link stays).
bool FollowLinks(std::string path, std::string& strTarget, int& nError) {
    for (int nLinks = 0; nLinks <= 40; ++nLinks) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                nError = errno;
                return false;
            }
            strTarget = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            strTarget = path;
            return true;
        }
        std::vector<char> buf(std::size_t(PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) {
            nError = errno;
            return false;
        }
        const std::string strLink(buf.data(), std::size_t(n));
        path = strLink.front() == '/' ? strLink : Folder(path) + "/" + strLink;
    }
    nError = ELOOP;
    return false;
}

bool WriteAllAt(int fd, const char* p, std::size_t nBytes, off_t nOffset, int& nError) {
    while (nBytes > 0) {
        const ssize_t n = ::pwrite(fd, p, nBytes, nOffset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            nError = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        nBytes -= std::size_t(n);
        nOffset += n;
    }
    return true;
}

bool ReadAllAt(int fd, char* p, std::size_t nBytes, off_t nOffset, int& nError) {
    while (nBytes > 0) {
        const ssize_t n = ::pread(fd, p, nBytes, nOffset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            nError = n < 0 ? errno : EIO; // shorter than it said: changed under us
            return false;
        }
        p += n;
        nBytes -= std::size_t(n);
        nOffset += n;
    }
    return true;
}

// A sync that the file system does not offer is no failure.
bool Synced(int fd, int& nError) {
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS)
        return true;
    nError = errno;
    return false;
}

// A write past the file-size limit stops the program (SIGXFSZ): such a content is refused
// before anything is written.
bool OverSizeLimit(qsizetype nBytes) {
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
           rlim_t(nBytes) > limit.rlim_cur;
}

// A temporary name in the file's folder that fits the folder's longest name.
std::string TemporaryTemplate(const std::string& strTarget) {
    const std::string strFolder = Folder(strTarget);
    long nNameMax = ::pathconf(strFolder.c_str(), _PC_NAME_MAX);
    if (nNameMax <= 0)
        nNameMax = 255;
    const std::string strSuffix = ".XXXXXX";
    std::string strStem = BaseName(strTarget);
    strStem.resize(std::min(strStem.size(), std::size_t(nNameMax) - strSuffix.size()));
    return strFolder + "/" + strStem + strSuffix;
}

enum class TemporaryOutcome { Done, Failed, InPlace };

// Writes data to a temporary file that takes the old file's mode, owner and group, then
// renames it over the old file. InPlace: the folder takes no new file or the owner cannot be
// kept; strReason says which.
TemporaryOutcome ReplaceThroughTemporary(const std::string& strTarget, const struct stat& old,
                                         const QByteArray& data, QString& strError,
                                         QString& strReason) {
    std::string strTemp = TemporaryTemplate(strTarget);
    CFd temp(::mkostemp(strTemp.data(), O_CLOEXEC));
    if (temp.Get() < 0) {
        const int nError = errno;
        if (nError == EACCES || nError == EPERM || nError == EROFS) {
            strReason = QStringLiteral("the folder '%1' takes no new file (%2)")
                            .arg(ShownFolder(strTarget), ErrnoText(nError));
            return TemporaryOutcome::InPlace;
        }
        strError = ErrnoText(nError);
        return TemporaryOutcome::Failed;
    }
    auto fail = [&](int nError) {
        ::unlink(strTemp.c_str());
        strError = ErrnoText(nError);
        return TemporaryOutcome::Failed;
    };
    struct stat st {};
    if (::fstat(temp.Get(), &st) != 0)
        return fail(errno);
    if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        ::fchown(temp.Get(), old.st_uid, old.st_gid) != 0) {
        const int nError = errno;
        ::unlink(strTemp.c_str());
        strReason = QStringLiteral("a new file would not keep the owner and group (%1)")
                        .arg(ErrnoText(nError));
        return TemporaryOutcome::InPlace;
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(temp.Get(), old.st_mode & 07777) != 0)
        return fail(errno);
    int nError = 0;
    if (!WriteAllAt(temp.Get(), data.constData(), std::size_t(data.size()), 0, nError) ||
        !Synced(temp.Get(), nError))
        return fail(nError);
    if (::close(temp.Release()) != 0) // closed even when it fails
        return fail(errno);
    if (::rename(strTemp.c_str(), strTarget.c_str()) != 0)
        return fail(errno);
    CFd folder(::open(Folder(strTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        ::fsync(folder.Get()); // the rename itself; a failure here loses nothing
    return TemporaryOutcome::Done;
}

// Writes data over the file's own bytes. The new length is reserved first, so that a full
// disk refuses before a byte changes; a write that fails even so puts the old bytes and length
// back. strReason says why the file is written in place.
bool WriteInPlace(int fd, const struct stat& old, const QByteArray& data, const QString& strReason,
                  QString& strError) {
    const off_t nOldSize = old.st_size;
    const off_t nNewSize = off_t(data.size());
    auto refuse = [&](const QString& strWhy) {
        strError = QStringLiteral("%1, and writing in place %2; the file is as it was.")
                       .arg(strReason, strWhy);
        return false;
    };
    QByteArray overwritten(qsizetype(std::min(nOldSize, nNewSize)), Qt::Uninitialized);
    int nError = 0;
    if (!ReadAllAt(fd, overwritten.data(), std::size_t(overwritten.size()), 0, nError))
        return refuse(QStringLiteral("cannot keep the old content (%1)").arg(ErrnoText(nError)));
    if (nNewSize > nOldSize) {
        if (const int nReserve = ::posix_fallocate(fd, 0, nNewSize); nReserve != 0) {
            // What a partial reservation added goes again (only then: truncating marks the
            // file modified).
            struct stat now {};
            if ((::fstat(fd, &now) != 0 || now.st_size != nOldSize) &&
                ::ftruncate(fd, nOldSize) != 0)
                return refuse(QStringLiteral("found no room (%1) and could not take back the "
                                             "length it reserved")
                                  .arg(ErrnoText(nReserve)));
            return refuse(QStringLiteral("found no room (%1)").arg(ErrnoText(nReserve)));
        }
    }
    // The tail beyond the new length goes only once the new bytes are on the disk.
    if (WriteAllAt(fd, data.constData(), std::size_t(data.size()), 0, nError) &&
        Synced(fd, nError) &&
        (nNewSize >= nOldSize || ::ftruncate(fd, nNewSize) == 0 || (nError = errno, false)) &&
        Synced(fd, nError))
        return true;
    const int nWriteError = nError;
    int nBackError = 0;
    if (WriteAllAt(fd, overwritten.constData(), std::size_t(overwritten.size()), 0, nBackError) &&
        (::ftruncate(fd, nOldSize) == 0 || (nBackError = errno, false)) && Synced(fd, nBackError)) {
        const timespec times[2] = {old.st_atim, old.st_mtim};
        ::futimens(fd, times); // as it was: a backup by date sees no change
        strError = QStringLiteral("%1; the old content is back.").arg(ErrnoText(nWriteError));
        return false;
    }
    strError = QStringLiteral("%1, and the old content could not be put back (%2).")
                   .arg(ErrnoText(nWriteError), ErrnoText(nBackError));
    return false;
}

// A file that does not exist yet: created (with the usual mode less the umask) and written,
// and removed again when the write fails.
bool WriteNewFile(const std::string& strTarget, const QByteArray& data, QString& strError) {
    CFd file(::open(strTarget.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        strError = ErrnoText(errno);
        return false;
    }
    int nError = 0;
    if (WriteAllAt(file.Get(), data.constData(), std::size_t(data.size()), 0, nError) &&
        Synced(file.Get(), nError) && (::close(file.Release()) == 0 || (nError = errno, false)))
        return true;
    ::unlink(strTarget.c_str());
    strError = ErrnoText(nError);
    return false;
}

// A regular file, opened without waiting, checked to be the file that stat saw. nOpenError:
// why open() refused it, 0 when it was not asked.
bool OpenRegular(const std::string& strPath, int nFlags, bool bWrite, CFd& file, struct stat& st,
                 QString& strError, int& nOpenError) {
    nOpenError = 0;
    if (::stat(strPath.c_str(), &st) != 0) {
        strError = ErrnoText(errno);
        return false;
    }
    // Not even opened: opening a device can have effects of its own.
    if (!S_ISREG(st.st_mode)) {
        strError = NotRegularText(st.st_mode, bWrite);
        return false;
    }
    file.Reset(::open(strPath.c_str(), nFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        nOpenError = errno;
        strError = ErrnoText(nOpenError);
        return false;
    }
    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0) {
        strError = ErrnoText(errno);
        return false;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        strError = S_ISREG(opened.st_mode) ? QStringLiteral("The file changed while it was opened.")
                                           : NotRegularText(opened.st_mode, bWrite);
        return false;
    }
    st = opened;
    return true;
}

FileReadResult ReadRegularFile(const QString& path, qint64 nMaxBytes, bool bWhole, QByteArray& data,
                               QString& strError) {
    data.clear();
    CFd file;
    struct stat st {};
    int nOpenError = 0;
    if (!OpenRegular(NativePath(path), O_RDONLY, false, file, st, strError, nOpenError))
        return FileReadResult::OpenFailed;
    if (bWhole && st.st_size > nMaxBytes)
        return FileReadResult::TooLarge;
    // One byte more than allowed shows a file that grew past the limit.
    const qint64 nWant = bWhole ? nMaxBytes + 1 : nMaxBytes;
    QByteArray buf(qsizetype(std::min<qint64>(nWant, 65536)), Qt::Uninitialized);
    while (data.size() < nWant) {
        const ssize_t n = ::read(file.Get(), buf.data(),
                                 std::size_t(std::min<qint64>(buf.size(), nWant - data.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strError = ErrnoText(errno);
            data.clear();
            return FileReadResult::ReadFailed;
        }
        if (n == 0)
            break;
        data.append(buf.constData(), qsizetype(n));
    }
    if (bWhole && data.size() > nMaxBytes) {
        data.clear();
        return FileReadResult::TooLarge;
    }
    return FileReadResult::Ok;
}

// One UTF-8 sequence at p (n bytes left), or 0 when the bytes there are not UTF-8.
int Utf8Length(const unsigned char* p, qsizetype n, char32_t& code) {
    const unsigned char c = p[0];
    int nLength = 0;
    char32_t nMin = 0;
    if (c < 0x80) {
        code = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
        code = c & 0x1F;
        nMin = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        code = c & 0x0F;
        nMin = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        code = c & 0x07;
        nMin = 0x10000;
    } else {
        return 0;
    }
    if (n < nLength)
        return 0;
    for (int i = 1; i < nLength; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < nMin || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return nLength;
}

} // namespace

QString DecodeFileName(const QByteArray& bytes) {
    QString strName;
    strName.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int n = Utf8Length(p + i, bytes.size() - i, code);
        if (n == 0) {
            strName += QChar(char16_t(0xDC00 + p[i]));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            strName += QChar(QChar::highSurrogate(code));
            strName += QChar(QChar::lowSurrogate(code));
        } else {
            strName += QChar(char16_t(code));
        }
        i += n;
    }
    return strName;
}

QByteArray EncodeFileName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            bytes += QString(name.mid(i, 2)).toUtf8();
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            bytes += char(c - 0xDC00); // a byte that was not UTF-8
        } else {
            bytes += QString(QChar(c)).toUtf8();
        }
    }
    return bytes;
}

std::string NativePath(const QString& path) {
    const QByteArray bytes = EncodeFileName(path);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QString ResolveShownPath(const QString& path) {
    if (!path.contains(QChar::ReplacementCharacter))
        return path;
    const QStringList names = path.split(QLatin1Char('/'));
    QByteArray resolved;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            resolved += '/';
        QByteArray name = EncodeFileName(names[i]);
        struct stat st {};
        if (names[i].contains(QChar::ReplacementCharacter) &&
            ::lstat((resolved + name).constData(), &st) != 0) {
            // The folder's own entries, decoded as the dialog decodes them.
            const QByteArray folder = resolved.isEmpty() ? QByteArray(".") : resolved;
            int nMatches = 0;
            QByteArray match;
            if (DIR* dir = ::opendir(folder.constData())) {
                while (const dirent* entry = ::readdir(dir)) {
                    if (QFile::decodeName(entry->d_name) == names[i]) {
                        ++nMatches;
                        match = entry->d_name;
                    }
                }
                ::closedir(dir);
            }
            if (nMatches == 1)
                name = match;
        }
        resolved += name;
    }
    return DecodeFileName(resolved);
}

QString UserConfigFolder() {
    QString strBase = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (strBase.isEmpty() || QDir::isRelativePath(strBase))
        strBase = QDir::homePath() + QStringLiteral("/.config");
    return strBase + QStringLiteral("/qvl");
}

bool WriteFileWhole(const QString& path, const QByteArray& data, QString& strError) {
    std::string strTarget;
    int nError = 0;
    if (!FollowLinks(NativePath(path), strTarget, nError)) {
        strError = ErrnoText(nError);
        return false;
    }
    if (OverSizeLimit(data.size())) {
        strError = ErrnoText(EFBIG);
        return false;
    }
    struct stat st {};
    if (::stat(strTarget.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            strError = ErrnoText(errno);
            return false;
        }
        return WriteNewFile(strTarget, data, strError);
    }
    // Opened for reading too: written in place, its old bytes are kept to be put back.
    CFd file;
    int nOpenError = 0;
    const bool bReadable = OpenRegular(strTarget, O_RDWR, true, file, st, strError, nOpenError);
    if (!bReadable && (nOpenError != EACCES ||
                       !OpenRegular(strTarget, O_WRONLY, true, file, st, strError, nOpenError)))
        return false;

    QString strReason;
    if (st.st_nlink > 1) {
        strReason = QStringLiteral("the file has %1 hard links, which only a write in place keeps")
                        .arg(st.st_nlink);
    } else {
        switch (ReplaceThroughTemporary(strTarget, st, data, strError, strReason)) {
        case TemporaryOutcome::Done:
            return true;
        case TemporaryOutcome::Failed:
            return false;
        case TemporaryOutcome::InPlace:
            break;
        }
    }
    if (!bReadable) {
        strError = QStringLiteral("%1, and writing in place cannot keep the old content (%2); "
                                  "the file is as it was.")
                       .arg(strReason, ErrnoText(EACCES));
        return false;
    }
    return WriteInPlace(file.Get(), st, data, strReason, strError);
}

FileReadResult ReadFileWhole(const QString& path, qint64 nMaxBytes, QByteArray& data,
                             QString& strError) {
    return ReadRegularFile(path, nMaxBytes, true, data, strError);
}

FileReadResult ReadFileStart(const QString& path, qint64 nMaxBytes, QByteArray& data,
                             QString& strError) {
    return ReadRegularFile(path, nMaxBytes, false, data, strError);
}
