#include "cli/cli_password.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace qvlctl;

namespace {

// The file is closed when f goes out of scope, so the bytes are on disk before the caller reads
// the path. Reusing a name truncates the old content.
QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(ReadPassword, FileFirstThenEnvironment) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setenv("QVL_PASSWORD", "4321", 1);
    QString password, error;
    struct Case {
        QByteArray bytes;
        const char* password; // nullptr: refused
    };
    const Case cases[] = {{"1234\r\nrest\r\n", "1234"},
                          {"1234\n", "1234"},
                          {"1234", "1234"},
                          {"", nullptr},
                          {"\r\n1234\r\n", nullptr}};
    for (const Case& c : cases) {
        const QString path = WriteFile(dir, "pw", c.bytes);
        const bool bRead = ReadPassword(path, password, error);
        EXPECT_EQ(bRead, c.password != nullptr) << c.bytes.toStdString();
        if (c.password)
            EXPECT_EQ(password, QString::fromLatin1(c.password));
        else
            EXPECT_TRUE(error.contains(QLatin1String("no password"))) << error.toStdString();
    }
    // Each refusal names its cause; a FIFO is not waited on.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        const char* why;
    } refused[] = {
        {dir.filePath(QStringLiteral("missing")), "No such file or directory"},
        {dir.path(), "It is a folder."},
        {fifo, "It is a FIFO, not a regular file."},
    };
    for (const auto& r : refused) {
        alarm(20);
        EXPECT_FALSE(ReadPassword(r.path, password, error));
        alarm(0);
        EXPECT_EQ(error, QStringLiteral("--password-file: cannot read '%1': ").arg(r.path) +
                             QString::fromLatin1(r.why))
            << error.toStdString();
    }

    ASSERT_TRUE(ReadPassword(QString(), password, error));
    EXPECT_EQ(password, QStringLiteral("4321"));
    setenv("QVL_PASSWORD", "", 1);
    EXPECT_FALSE(ReadPassword(QString(), password, error));
    unsetenv("QVL_PASSWORD");
}

TEST(PromptPassword, OnATerminalWithoutEcho) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* prompt = std::tmpfile();
    ASSERT_NE(prompt, nullptr);
    // The user types once the echo is off; a stuck prompt ends the test by the alarm.
    alarm(20);
    // PromptPassword blocks until a line arrives, so the typing has to come from another thread.
    std::thread typist([&] {
        // Waits at most about 5 seconds (500 times 10 ms), well inside the 20-second alarm, and
        // then types anyway.
        for (int i = 0; i < 500; ++i) {
            termios now{};
            if (tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) == 0)
                break;
            usleep(10000);
        }
        EXPECT_EQ(write(master, "s3cret\n", 7), 7);
    });
    QString password, error;
    const bool bRead = PromptPassword(slave, prompt, password, error);
    // Joined before the assertion: leaving the test with a joinable thread would terminate the
    // program.
    typist.join();
    ASSERT_TRUE(bRead) << error.toStdString();
    EXPECT_EQ(password, QStringLiteral("s3cret"));
    // Nothing typed came back to the screen, and the echo is on again.
    char echoed[64] = {};
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    const int flags = fcntl(master, F_GETFL);
    // Without O_NONBLOCK the read below would hang when nothing was echoed; then it returns -1 and
    // the string is empty.
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    const ssize_t n = read(master, echoed, sizeof echoed - 1);
    EXPECT_EQ(std::string(echoed, n > 0 ? std::size_t(n) : 0u).find("s3cret"), std::string::npos);
    alarm(0);
    std::fclose(prompt);
    close(master);
    close(slave);

    // Not a terminal: refused, with the other ways named.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_FALSE(PromptPassword(pipeFds[0], stderr, password, error));
    EXPECT_TRUE(error.contains(QLatin1String("--password-file"))) << error.toStdString();
    close(pipeFds[0]);
    close(pipeFds[1]);
}
