#include "cli/cli_password.h"

#include "platform/file_io.h"

#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace qvlctl {

namespace {

constexpr qint64 PASSWORD_FILE_MAX = 4096;

// Cuts at the first LF, then drops one CR: abc CR LF def gives abc, and text with no LF is taken
// whole.
QString FirstLine(const QByteArray& bytes) {
    qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        end = bytes.size();
    QByteArray line = bytes.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

} // namespace

bool PromptPassword(int fd, std::FILE* prompt, QString& password, QString& error) {
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        error = QStringLiteral("no password: standard input is not a terminal (use "
                               "--password-file FILE or QVL_PASSWORD)");
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    // With ECHO off, ECHONL still echoes the newline of the Enter key, so later output starts on a
    // fresh line.
    quiet.c_lflag |= ECHONL;
    std::fputs("Password: ", prompt);
    std::fflush(prompt);
    // TCSANOW: what was typed ahead of the prompt is kept, not thrown away.
    if (tcsetattr(fd, TCSANOW, &quiet) != 0) {
        error = QStringLiteral("cannot turn off the terminal's echo");
        return false;
    }
    QByteArray line;
    char c = 0;
    // Reading one byte at a time stops exactly at the line end and leaves what follows for the
    // next reader of fd.
    while (line.size() < PASSWORD_FILE_MAX) {
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0 || c == '\n' || c == '\r')
            break;
        line += c;
    }
    // The loop above has no early return, so end of input and a read error also get the echo back.
    tcsetattr(fd, TCSANOW, &saved);
    password = QString::fromLocal8Bit(line);
    if (password.isEmpty()) {
        error = QStringLiteral("no password typed");
        return false;
    }
    return true;
}

bool ReadPassword(const QString& file, QString& password, QString& error) {
    password.clear();
    if (!file.isNull()) {
        QByteArray bytes;
        QString strWhy;
        if (ReadFileStart(file, PASSWORD_FILE_MAX, bytes, strWhy) != FileReadResult::Ok) {
            error = QStringLiteral("--password-file: cannot read '%1': %2").arg(file, strWhy);
            return false;
        }
        password = FirstLine(bytes);
        if (password.isEmpty()) {
            error = QStringLiteral("--password-file: '%1' holds no password on its first line")
                        .arg(file);
            return false;
        }
        return true;
    }
    if (const char* value = std::getenv("QVL_PASSWORD")) {
        password = QString::fromLocal8Bit(value);
        if (password.isEmpty()) {
            error = QStringLiteral("QVL_PASSWORD is empty");
            return false;
        }
        return true;
    }
    return PromptPassword(STDIN_FILENO, stderr, password, error);
}

} // namespace qvlctl
