// Handing things to the desktop: only web URLs are opened; commands start without a shell.
#include "platform/shell.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Replaces the real desktop actions with recorders, so these tests open no browser, start no
// program and make no sound.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShellHooks hooks;
        hooks.openUrl = [this](const QString& url) {
            m_urls << url;
            return true;
        };
        hooks.startCommand = [this](const QStringList& argv) {
            m_commands << argv.join(' ');
            return true;
        };
        // A beep counts only if both pitch and length are non-zero, so a lost or zeroed argument
        // shows up as a missing beep.
        hooks.beep = [this](unsigned hz, unsigned ms) { m_nBeeps += hz && ms ? 1 : 0; };
        SetShellHooks(hooks);
    }
    // The hooks point into this fixture object, so default ones go back before it is destroyed.
    void TearDown() override { SetShellHooks(ShellHooks()); }
    QStringList m_urls;
    QStringList m_commands;
    int m_nBeeps = 0;
};

TEST_F(ShellTest, OnlyHttpAndHttpsUrlsReachTheDesktop) {
    EXPECT_TRUE(ShellOpenUrl("http://192.168.0.7"));
    EXPECT_TRUE(ShellOpenUrl("HTTPS://device.example/setup"));
    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://192.168.0.7", "http://",
          "/usr/bin/xterm", "mailto:a@b", "", "http//192.168.0.7"}) {
        EXPECT_FALSE(ShellOpenUrl(refused)) << refused;
    }
    // Only the two accepted URLs got as far as the hook; the refused ones were stopped before it.
    EXPECT_EQ(m_urls.size(), 2);
}

TEST_F(ShellTest, HooksCaptureCommandsAndBeeps) {
    EXPECT_TRUE(StartHiddenCommand({"arp", "-d", "10.0.0.2"}));
    // An empty argument list names no program. The single recorded command below shows that the
    // hook was not called for it.
    EXPECT_FALSE(StartHiddenCommand({}));
    Beep(750, 300);
    EXPECT_EQ(m_commands, QStringList{"arp -d 10.0.0.2"});
    EXPECT_EQ(m_nBeeps, 1);
}

// This test does not use the fixture, so no hooks are set and a real process starts.
TEST(HiddenCommand, ArgumentsArePassedLiterallyWithoutAShell) {
    QString strTouch = QStandardPaths::findExecutable("touch");
    if (strTouch.isEmpty())
        GTEST_SKIP() << "no touch(1) here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Through a shell this would create "a" and "b"; without one, a single odd name.
    QString strOdd = dir.filePath("a;touch b $(touch c)");
    ASSERT_TRUE(StartHiddenCommand({strTouch, strOdd}));
    QEventLoop loop;
    QTimer poll;
    // The command runs on its own after the call returns, so the file is looked for every 5 ms,
    // for at most 5 seconds.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (QFileInfo::exists(strOdd))
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(QFileInfo::exists(strOdd));
    // One file in the directory means the whole odd name was a single argument and nothing in it
    // ran as a command.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(StartHiddenCommand({dir.filePath("no-such-program")}));
}

} // namespace
