// Save and Load through the scripted file dialogs, with a small stand-in for the sheet; and
// the faults a save must survive without costing the user the file they had.
#include "setup/settings_procedures.h"

#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "settings/settings_file.h"
#include "setup/config_item_access.h"
#include "unit/settings/settings_golden.h"
#include "unit/setup/setup_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace qvl::setup;
using qvltest::ReadAll;
using qvltest::WriteAll;
using settings_golden::GOLDEN_FILE;
using settings_golden::KNOWN_TEXTS;
using settings_golden::Replace;

namespace {

const QString NAME_MESSAGE =
    "1. Device name must LESS THAN 16 LETTERS\n2. NO SPACES between the letters.";

// The sheet in small: item texts by index and its table of what Load takes.
class CFakeItems : public IConfigItemAccess {
public:
    explicit CFakeItems(const ConfigItemTexts& texts = KNOWN_TEXTS) : m_texts(texts) {}

    std::string GetConfigItemText(int i) override { return m_texts[std::size_t(i)]; }
    int SetConfigItemText(const std::string& text, int i) override {
        m_offered.push_back(i);
        static const std::set<int> NOT_TAKEN = {1, 4, 7, 8, 19, 27, 31, 32, 33, 34, 65, 67, 71, 72};
        if (NOT_TAKEN.count(i))
            return 1;
        if (text.empty())
            return 0;
        if (i != qvl::protocol::ITEM_KEEP_ALIVE)
            m_texts[std::size_t(i)] = text;
        return 1;
    }
    void RefreshPages() override { ++m_nRefreshes; }
    CWnd* ItemAccessOwner() override { return nullptr; }

    ConfigItemTexts m_texts;
    std::vector<int> m_offered;
    int m_nRefreshes = 0;
};

class SettingsProceduresTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ClearFileDialogAnswers();
        ShellHooks hooks;
        hooks.beep = [this](unsigned hz, unsigned ms) { m_beeps.push_back({hz, ms}); };
        SetShellHooks(hooks);
    }
    void TearDown() override {
        SetShellHooks(ShellHooks());
        ClearFileDialogAnswers();
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // The only box shown, or a failure.
    MessageBoxCall OnlyBox() const {
        EXPECT_EQ(m_boxes.Calls().size(), 1u);
        return m_boxes.Calls().empty() ? MessageBoxCall{} : m_boxes.Calls().front();
    }

    QTemporaryDir m_dir;
    CMessageBoxRecorder m_boxes;
    std::vector<std::pair<unsigned, unsigned>> m_beeps;
};

TEST_F(SettingsProceduresTest, SaveWritesTheGoldenFileAndSaysSo) {
    CFakeItems items;
    QueueFileDialogAnswer(Path("device"));
    EXPECT_TRUE(SaveSettingsFile(items));

    const FileDialogRequest& request = LastFileDialogRequest();
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.defaultName, "QVL_Setting_Prototype");
    EXPECT_EQ(request.defaultExt, "log");
    EXPECT_EQ(request.filter, "Log files (*.log)|*.log|");

    EXPECT_EQ(ReadAll(Path("device.log")), GOLDEN_FILE);
    const MessageBoxCall box = OnlyBox();
    EXPECT_EQ(box.text, "File saved.");
    EXPECT_EQ(box.caption, "File Info");
    EXPECT_EQ(box.type, MB_OK | MB_ICONINFORMATION);
    EXPECT_TRUE(m_beeps.empty());
    EXPECT_EQ(items.m_nRefreshes, 0);
}

TEST_F(SettingsProceduresTest, SaveReplacesALongerFileWholeAndKeepsItsMode) {
    const QString path = Path("old.log");
    ASSERT_TRUE(WriteAll(path, std::string(20000, 'x')));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    CFakeItems items;
    QueueFileDialogAnswer(path);
    SaveSettingsFile(items);
    EXPECT_EQ(ReadAll(path), GOLDEN_FILE); // no tail of the older file
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"old.log"}); // no temp left
}

TEST_F(SettingsProceduresTest, SaveCancelledDoesNothing) {
    CFakeItems items;
    QueueFileDialogAnswer(std::nullopt);
    EXPECT_TRUE(SaveSettingsFile(items));
    EXPECT_TRUE(m_boxes.Calls().empty());
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

TEST_F(SettingsProceduresTest, NameWithABlankTouchesNoFile) {
    const QString existing = Path("existing.log");
    ASSERT_TRUE(WriteAll(existing, ""));
    for (const char* name : {"Plant 7", "Plant\r\n7"}) {
        for (const QString& path : {Path("new.log"), existing}) {
            SCOPED_TRACE(name + (" -> " + path.toStdString()));
            m_boxes.Clear();
            ConfigItemTexts texts = KNOWN_TEXTS;
            texts[0] = name;
            CFakeItems items(texts);
            QueueFileDialogAnswer(path);
            EXPECT_TRUE(SaveSettingsFile(items));
            const MessageBoxCall box = OnlyBox();
            EXPECT_EQ(box.text, NAME_MESSAGE);
            EXPECT_EQ(box.caption, "Error Info");
            EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
            EXPECT_FALSE(QFileInfo::exists(Path("new.log")));
            EXPECT_TRUE(QFileInfo::exists(existing)); // not deleted, though empty
            EXPECT_EQ(ReadAll(existing), "");
        }
    }
    EXPECT_TRUE(m_beeps.empty());
}

TEST_F(SettingsProceduresTest, SaveThatCannotWriteBeepsAndSaysWhy) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.log"));
    const struct {
        const char* name;
        QString path;
    } CASES[] = {
        {"a folder", Path("folder.log")},
        {"a missing folder", Path("missing/device.log")},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        m_boxes.Clear();
        m_beeps.clear();
        CFakeItems items;
        QueueFileDialogAnswer(c.path);
        EXPECT_TRUE(SaveSettingsFile(items));
        ASSERT_EQ(m_beeps.size(), 1u);
        EXPECT_EQ(m_beeps[0], (std::pair<unsigned, unsigned>{5000, 100}));
        const MessageBoxCall box = OnlyBox();
        EXPECT_TRUE(box.text.startsWith("Failed to open file" + c.path + "\n"))
            << box.text.toStdString();
        EXPECT_GT(box.text.size(), ("Failed to open file" + c.path + "\n").size()); // why
        EXPECT_EQ(box.caption, AfxGetAppTitle());
    }
    EXPECT_TRUE(QFileInfo(Path("folder.log")).isDir());
}

TEST_F(SettingsProceduresTest, SaveThroughASymbolicLinkWritesItsTarget) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("real"));
    const QString target = Path("real/device.log");
    ASSERT_TRUE(WriteAll(target, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    const QString link = Path("link.log");
    ASSERT_TRUE(QFile::link(target, link));
    CFakeItems items;
    QueueFileDialogAnswer(link);
    SaveSettingsFile(items);
    EXPECT_EQ(OnlyBox().text, "File saved.");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_EQ(ReadAll(target), GOLDEN_FILE);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(SettingsProceduresTest, LoadOffersEveryLineButThePasswordsAndRefreshesAfterEach) {
    const QString path = Path("Kestrel_Setting_Prototype.log");
    ASSERT_TRUE(WriteAll(path, GOLDEN_FILE));
    // The same device with a few values changed since the save, and other passwords.
    ConfigItemTexts other = KNOWN_TEXTS;
    for (int i : {0, 3, 5, 21, 66, 73, 90})
        other[std::size_t(i)] = "9";
    other[19] = "28513";
    other[27] = "777";
    CFakeItems items(other);
    QueueFileDialogAnswer(Path("Kestrel_Setting_Prototype")); // found with its extension
    EXPECT_TRUE(LoadSettingsFile(items));

    const FileDialogRequest& request = LastFileDialogRequest();
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.defaultName, "Kestrel_Setting_Prototype");
    EXPECT_EQ(request.defaultExt, "log");
    EXPECT_EQ(request.filter, "Log files (*.log)|*.log|");

    EXPECT_TRUE(m_boxes.Calls().empty()); // the empty lines are items the sheet does not take
    std::vector<int> expected;
    for (int i = 0; i < 91; ++i) {
        if (i != 19 && i != 27)
            expected.push_back(i);
    }
    EXPECT_EQ(items.m_offered, expected);
    EXPECT_EQ(items.m_nRefreshes, 91);
    EXPECT_EQ(items.m_texts[19], "28513");
    EXPECT_EQ(items.m_texts[27], "777");
    for (int i : {0, 3, 5, 21, 66, 73, 90})
        EXPECT_EQ(items.m_texts[std::size_t(i)], KNOWN_TEXTS[std::size_t(i)]) << "item " << i;

    // Save after Load gives the same bytes again.
    m_boxes.Clear();
    QueueFileDialogAnswer(Path("again.log"));
    SaveSettingsFile(items);
    EXPECT_EQ(ReadAll(Path("again.log")), GOLDEN_FILE);
}

TEST_F(SettingsProceduresTest, LoadCases) {
    std::string withTail = GOLDEN_FILE + "\r\n";
    withTail += std::string(SETTINGS_FILE_MAX_BYTES - withTail.size(), 'x');
    // Line starts as the golden file has them: the value padded to 24, the comment's blank.
    auto lineStart = [](const std::string& value, const char* number) {
        return value + std::string(25 - value.size(), ' ') + "// (" + number + ")";
    };
    const std::string line3 = lineStart("0", " 3");
    const std::string line6 = lineStart("192.168.0.3", " 6");
    const std::string line18 = lineStart("192.168.0.1", "18");
    const std::string line20 = lineStart("", "20");
    const std::string line28 = lineStart("", "28");
    for (const std::string& line : {line3, line6, line18, line20, line28})
        ASSERT_NE(GOLDEN_FILE.find(line), std::string::npos) << line;
    const std::string empty3 = Replace(GOLDEN_FILE, line3, " " + line3.substr(1));

    ConfigItemTexts start{};
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = "keep";
    ConfigItemTexts loaded = start;
    for (int i = 0; i < 91; ++i) {
        if (!KNOWN_TEXTS[std::size_t(i)].empty() && !IsPasswordItem(i) && i != 1 && i != 4 &&
            i != 26 && i != 71 && i != 72)
            loaded[std::size_t(i)] = KNOWN_TEXTS[std::size_t(i)];
    }
    auto with = [&](std::initializer_list<std::pair<int, const char*>> changes) {
        ConfigItemTexts texts = loaded;
        for (const auto& [i, sz] : changes)
            texts[std::size_t(i)] = sz;
        return texts;
    };
    ConfigItemTexts first30 = start;
    for (int i = 0; i < 30; ++i)
        first30[std::size_t(i)] = loaded[std::size_t(i)];

    const struct {
        const char* name;
        std::string data;
        QString notice; // empty: no box
        ConfigItemTexts after;
    } CASES[] = {
        {"CR LF", GOLDEN_FILE, "", loaded},
        {"LF alone", Replace(GOLDEN_FILE, "\r\n", "\n"), "", loaded},
        {"50000 bytes", withTail, "", loaded},
        {"50001 bytes", withTail + "x", "File size is too large!!", start},
        {"empty line 3", empty3, "Item is empty!!\nLine 3", with({{2, "keep"}})},
        {"three empty lines, one box",
         Replace(Replace(empty3, "Plant7 ", "       "), "4001 ", "     "),
         "Item is empty!!\nLines 1, 3, 7", with({{0, "keep"}, {2, "keep"}, {6, "keep"}})},
        {"numbers in lines 20 and 28",
         Replace(Replace(GOLDEN_FILE, line20, lineStart("4321", "20")), line28,
                 lineStart("1234", "28")),
         "", loaded},
        {"a short file",
         GOLDEN_FILE.substr(0, GOLDEN_FILE.find('\n', GOLDEN_FILE.find("// (30)")) + 1), "",
         first30},
        {"malformed addresses are not taken",
         Replace(Replace(empty3, line6, lineStart("192.168.0.300", " 6")), line18,
                 lineStart("1.2.3", "18")),
         "Item is empty!!\nLine 3\n\nNot an IP address of four numbers 0 to 255, left as it "
         "was:\nLines 6, 18",
         with({{2, "keep"}, {5, "keep"}, {17, "keep"}})},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        m_boxes.Clear();
        const QString path = Path("case.log");
        ASSERT_TRUE(WriteAll(path, c.data));
        CFakeItems items(start);
        QueueFileDialogAnswer(path);
        EXPECT_TRUE(LoadSettingsFile(items));
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(m_boxes.Calls().empty()) << m_boxes.Calls().front().text.toStdString();
        } else {
            const MessageBoxCall box = OnlyBox();
            EXPECT_EQ(box.text, c.notice);
            EXPECT_EQ(box.caption, AfxGetAppTitle());
        }
        for (int i = 0; i < 91; ++i)
            EXPECT_EQ(items.m_texts[std::size_t(i)], c.after[std::size_t(i)]) << "item " << i;
        for (int i : items.m_offered)
            EXPECT_FALSE(IsPasswordItem(i)) << "line " << i + 1 << " offered";
    }
    EXPECT_TRUE(m_beeps.empty());
}

TEST_F(SettingsProceduresTest, LoadOfAFileThatCannotBeOpenedBeeps) {
    for (const QString& path : {Path("missing.log"), m_dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        m_boxes.Clear();
        m_beeps.clear();
        CFakeItems items;
        QueueFileDialogAnswer(path);
        EXPECT_TRUE(LoadSettingsFile(items));
        ASSERT_EQ(m_beeps.size(), 1u);
        EXPECT_EQ(m_beeps[0], (std::pair<unsigned, unsigned>{5000, 100}));
        EXPECT_TRUE(OnlyBox().text.startsWith("Failed to open file" + path + "\n"));
        EXPECT_TRUE(items.m_offered.empty());
        EXPECT_EQ(items.m_nRefreshes, 0);
    }
}

TEST_F(SettingsProceduresTest, LoadReadsNoMoreThanTheLimitFromADevice) {
    CFakeItems items;
    QueueFileDialogAnswer(QString("/dev/zero"));
    EXPECT_TRUE(LoadSettingsFile(items));
    EXPECT_EQ(OnlyBox().text, "File size is too large!!");
    EXPECT_TRUE(items.m_offered.empty());
}

TEST_F(SettingsProceduresTest, LoadCancelledDoesNothing) {
    CFakeItems items;
    QueueFileDialogAnswer(std::nullopt);
    EXPECT_TRUE(LoadSettingsFile(items));
    EXPECT_TRUE(m_boxes.Calls().empty());
    EXPECT_TRUE(items.m_offered.empty());
}

// Qt's own open dialog, accepted as it comes up: the default name finds its file.
TEST_F(SettingsProceduresTest, OpenDialogFindsTheDefaultNameWithItsExtension) {
    ASSERT_TRUE(WriteAll(Path("Kestrel_Setting_Prototype.log"), GOLDEN_FILE));
    const QString strOldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    bool bSeen = false;
    std::function<void(int)> accept = [&](int triesLeft) {
        QTimer::singleShot(10, [&, triesLeft] {
            if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                bSeen = true;
                EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptOpen);
                EXPECT_EQ(dlg->nameFilters(), QStringList{"Log files (*.log)"});
                static_cast<QDialog*>(dlg)->accept(); // QFileDialog hides the slot
            } else if (triesLeft > 0) {
                accept(triesLeft - 1);
            }
        });
    };
    accept(500);
    CFakeItems items(ConfigItemTexts{});
    LoadSettingsFile(items);
    QDir::setCurrent(strOldCurrent);
    EXPECT_TRUE(bSeen);
    EXPECT_EQ(items.m_texts[0], "Plant7");
    EXPECT_EQ(items.m_texts[90], "115");
    EXPECT_TRUE(m_boxes.Calls().empty());
}

// --- Faults, each in a child process: a private mount namespace, a file-size limit or
// another user must not leak into the rest of the tests.

constexpr int CHILD_SKIP = 77;

struct ChildOutcome {
    int nCode = -1;
    std::string strOutput;
};

// Runs body in a forked child; body returns 0 when every check held, CHILD_SKIP to skip, and
// writes what went wrong (or why it skipped) to the pipe it is given.
ChildOutcome RunInChild(const std::function<int(FILE*)>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {-1, "no pipe"};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        FILE* out = ::fdopen(fds[1], "w");
        const int nCode = body(out);
        std::fflush(out);
        ::_exit(nCode);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        outcome.strOutput.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.nCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

#define CHILD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(out, "line %d: %s\n", __LINE__, #cond);                                   \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

void ExpectChildPassed(const ChildOutcome& outcome) {
    if (outcome.nCode == CHILD_SKIP)
        GTEST_SKIP() << outcome.strOutput;
    EXPECT_EQ(outcome.nCode, 0) << outcome.strOutput;
}

// A save in the child, with the boxes and beeps it gave; true when it showed the failure.
bool SaveShowsFailure(FILE* out, const QString& path) {
    CMessageBoxRecorder boxes;
    int nBeeps = 0;
    ShellHooks hooks;
    hooks.beep = [&nBeeps](unsigned hz, unsigned ms) { nBeeps += hz == 5000 && ms == 100; };
    SetShellHooks(hooks);
    CFakeItems items;
    QueueFileDialogAnswer(path);
    SaveSettingsFile(items);
    SetShellHooks(ShellHooks());
    const QString strPrefix = "Failed to open file" + path + "\n";
    if (nBeeps == 1 && boxes.Calls().size() == 1 && boxes.Calls()[0].text.startsWith(strPrefix) &&
        boxes.Calls()[0].text.size() > strPrefix.size())
        return true;
    std::fprintf(out, "beeps %d, boxes %zu: %s\n", nBeeps, boxes.Calls().size(),
                 boxes.Calls().empty() ? "" : qPrintable(boxes.Calls()[0].text));
    return false;
}

// A mount namespace of the child's own, so that its mounts vanish with it.
bool PrivateMounts(FILE* out) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(out, "needs root to mount a tmpfs in a private mount namespace");
        return false;
    }
    return true;
}

const std::string OLD_CONTENT = "the file the user had\r\n";

TEST_F(SettingsProceduresTest, FullFileSystemLeavesTheOldFile) {
    const QString dir = Path("small");
    ASSERT_TRUE(QDir().mkpath(dir));
    ExpectChildPassed(RunInChild([&](FILE* out) {
        if (!PrivateMounts(out))
            return CHILD_SKIP;
        CHILD_CHECK(::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=64k") ==
                    0);
        const QString path = dir + "/device.log";
        CHILD_CHECK(WriteAll(path, OLD_CONTENT));
        // Fill what is left, page by page.
        QFile filler(dir + "/filler");
        CHILD_CHECK(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'f');
        for (int n = 0; n < 64 && filler.write(page) == page.size(); ++n) {
        }
        filler.close();
        CHILD_CHECK(SaveShowsFailure(out, path));
        CHILD_CHECK(ReadAll(path) == OLD_CONTENT);
        CHILD_CHECK(QDir(dir).entryList(QDir::Files).size() == 2); // no temporary file left
        return 0;
    }));
}

TEST_F(SettingsProceduresTest, FileSizeLimitLeavesTheOldFile) {
    const QString path = Path("device.log");
    ASSERT_TRUE(WriteAll(path, OLD_CONTENT));
    ExpectChildPassed(RunInChild([&](FILE* out) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, RLIM_INFINITY};
        CHILD_CHECK(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        CHILD_CHECK(SaveShowsFailure(out, path));
        return 0;
    }));
    EXPECT_EQ(ReadAll(path), OLD_CONTENT);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"device.log"});
}

TEST_F(SettingsProceduresTest, ReadOnlyFolderTakesNoNewFileAndKeepsTheOldOne) {
    const QString dir = Path("ro");
    ASSERT_TRUE(QDir().mkpath(dir));
    ExpectChildPassed(RunInChild([&](FILE* out) {
        if (!PrivateMounts(out))
            return CHILD_SKIP;
        const QByteArray dirName = QFile::encodeName(dir);
        CHILD_CHECK(::mount("tmpfs", dirName.constData(), "tmpfs", 0, "size=64k") == 0);
        const QString existing = dir + "/existing.log";
        CHILD_CHECK(WriteAll(existing, OLD_CONTENT));
        CHILD_CHECK(
            ::mount(nullptr, dirName.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        CHILD_CHECK(SaveShowsFailure(out, dir + "/new.log"));
        CHILD_CHECK(!QFileInfo::exists(dir + "/new.log"));
        CHILD_CHECK(SaveShowsFailure(out, existing));
        CHILD_CHECK(ReadAll(existing) == OLD_CONTENT);
        return 0;
    }));
}

// The folder takes no temporary file, but the file itself is writable: it is written in place.
TEST_F(SettingsProceduresTest, WritableFileInAReadOnlyFolderIsSaved) {
    const QString dir = Path("locked");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/device.log";
    ASSERT_TRUE(WriteAll(path, std::string(9000, 'x')));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const ChildOutcome outcome = RunInChild([&](FILE* out) {
        // Root writes into any folder: become somebody else.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::fprintf(out, "cannot drop root");
            return CHILD_SKIP;
        }
        CHILD_CHECK(!QFileInfo(dir).isWritable());
        CMessageBoxRecorder boxes;
        CFakeItems items;
        QueueFileDialogAnswer(path);
        SaveSettingsFile(items);
        CHILD_CHECK(boxes.Calls().size() == 1 && boxes.Calls()[0].text == "File saved.");
        return 0;
    });
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    ExpectChildPassed(outcome);
    EXPECT_EQ(ReadAll(path), GOLDEN_FILE);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

} // namespace
