// Save and Load through the scripted file dialogs, with a small stand-in for the sheet; and
// the faults a save must survive without costing the user the file they had.
#include "setup/settings_procedures.h"

#include "platform/file_dialog.h"
#include "platform/file_io.h"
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

#include <dirent.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

// Compared whole with the box a save shows for a refused name, so the wording and the line break
// must match exactly.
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
    std::string ReportedItemText(int i) override { return m_reported[std::size_t(i)]; }
    void RefreshPages() override { ++m_nRefreshes; }
    CWnd* ItemAccessOwner() override { return nullptr; }

    ConfigItemTexts m_texts;
    ConfigItemTexts m_reported = m_texts; // the device reported what the sheet shows
    std::vector<int> m_offered;
    int m_nRefreshes = 0;
};

// Each test gets a folder of its own, a recorder for the boxes and a list of beeps. Dialog answers
// and shell hooks outlive a single test, so they are cleared both before and after it.
class SettingsProceduresTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ClearFileDialogAnswers();
        ShellHooks hooks;
        // The hook holds this fixture's address, which is why TearDown has to take it out again.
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
        // With no box an empty call is returned, so the caller's comparisons fail instead of
        // front() reading an empty list.
        return m_boxes.Calls().empty() ? MessageBoxCall{} : m_boxes.Calls().front();
    }

    QTemporaryDir m_dir;
    CMessageBoxRecorder m_boxes;
    std::vector<std::pair<unsigned, unsigned>> m_beeps;
};

TEST_F(SettingsProceduresTest, SaveWritesTheGoldenFileAndSaysSo) {
    CFakeItems items;
    QueueFileDialogAnswer(Path("device"));
    SaveSettingsFile(items);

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
    // The old content is 20000 bytes of filler, and 0640 is a mode that a newly made file would
    // hardly get by itself, so a tail left over or a lost mode both show.
    ASSERT_TRUE(WriteAll(path, std::string(20000, 'x')));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    CFakeItems items;
    QueueFileDialogAnswer(path);
    SaveSettingsFile(items);
    EXPECT_EQ(ReadAll(path), GOLDEN_FILE); // no tail of the older file
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"old.log"}); // no temp left
}

TEST_F(SettingsProceduresTest, SaveCancelledDoesNothing) {
    CFakeItems items;
    QueueFileDialogAnswer(std::nullopt);
    SaveSettingsFile(items);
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
            SaveSettingsFile(items);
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
        SaveSettingsFile(items);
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
    // The mode is set on the target, since the save must keep that file's mode and not one
    // belonging to the link.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    const QString link = Path("link.log");
    ASSERT_TRUE(QFile::link(target, link));
    CFakeItems items;
    QueueFileDialogAnswer(link);
    SaveSettingsFile(items);
    EXPECT_EQ(OnlyBox().text, "File saved.");
    // A save that renamed its finished file over the chosen path would turn the link into a plain
    // file and leave the target old.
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
    LoadSettingsFile(items);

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
        LoadSettingsFile(items);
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
        LoadSettingsFile(items);
        ASSERT_EQ(m_beeps.size(), 1u);
        EXPECT_EQ(m_beeps[0], (std::pair<unsigned, unsigned>{5000, 100}));
        EXPECT_TRUE(OnlyBox().text.startsWith("Failed to open file" + path + "\n"));
        EXPECT_TRUE(items.m_offered.empty());
        EXPECT_EQ(items.m_nRefreshes, 0);
    }
}

// A device or a FIFO is not read (opened without waiting, none waits for a writer); the alarm
// ends a load that would.
TEST_F(SettingsProceduresTest, LoadReadsOnlyARegularFile) {
    const QString fifo = Path("fifo.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const struct {
        QString path;
        const char* why;
    } CASES[] = {
        {QStringLiteral("/dev/zero"), "It is a character device, not a regular file."},
        {fifo, "It is a FIFO, not a regular file."},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.path.toStdString());
        m_boxes.Clear();
        CFakeItems items;
        QueueFileDialogAnswer(c.path);
        ::alarm(30);
        LoadSettingsFile(items);
        ::alarm(0);
        EXPECT_EQ(OnlyBox().text, "Failed to open file" + c.path + "\n" + c.why);
        EXPECT_TRUE(items.m_offered.empty());
    }
}

TEST_F(SettingsProceduresTest, LoadCancelledDoesNothing) {
    CFakeItems items;
    QueueFileDialogAnswer(std::nullopt);
    LoadSettingsFile(items);
    EXPECT_TRUE(m_boxes.Calls().empty());
    EXPECT_TRUE(items.m_offered.empty());
}

// Qt's own open dialog, accepted as it comes up: the default name finds its file.
TEST_F(SettingsProceduresTest, OpenDialogFindsTheDefaultNameWithItsExtension) {
    ASSERT_TRUE(WriteAll(Path("Kestrel_Setting_Prototype.log"), GOLDEN_FILE));
    const QString strOldCurrent = QDir::currentPath();
    // The default name is a bare one, so it is looked up in the current folder.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    bool bSeen = false;
    // LoadSettingsFile does not return while its dialog is open, so the dialog is accepted from a
    // timer that runs inside the dialog's own event loop. Each try that finds no dialog starts the
    // next one.
    std::function<void(int)> accept = [&](int triesLeft) {
        // triesLeft is copied because this call has returned by the time the timer fires. The rest
        // is held by reference and lives to the end of the test.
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
    // Has to be started before the load, which blocks. 500 further tries at 10 ms give the dialog
    // about five seconds to come up.
    accept(500);
    CFakeItems items(ConfigItemTexts{});
    LoadSettingsFile(items);
    // Set back before the checks, as the current folder belongs to the whole process and m_dir is
    // removed after the test.
    QDir::setCurrent(strOldCurrent);
    // Without this a load that never opened Qt's dialog would be hard to tell from one that read
    // nothing.
    EXPECT_TRUE(bSeen);
    EXPECT_EQ(items.m_texts[0], "Plant7");
    EXPECT_EQ(items.m_texts[90], "115");
    EXPECT_TRUE(m_boxes.Calls().empty());
}

// --- Faults, each in a child process: a private mount namespace, a file-size limit or
// another user must not leak into the rest of the tests.

constexpr int CHILD_SKIP = 77;

// nCode is the child's exit code, or 128 plus the signal that ended it; -1 is left when there was
// no child to ask.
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
    // Text still waiting in stdio buffers is copied by fork and could come out twice, once from
    // each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        FILE* out = ::fdopen(fds[1], "w");
        const int nCode = body(out);
        // _exit flushes nothing and runs no destructors. The pipe is therefore flushed by hand,
        // and the child's copy of the fixture cannot remove the folder that the parent still uses.
        std::fflush(out);
        ::_exit(nCode);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    char buf[512];
    ssize_t n;
    // The parent has closed its own write end, so read gives 0 once the child is gone. Reading
    // comes before waitpid because a child with much to say would block on a full pipe and never
    // exit.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        outcome.strOutput.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The usual shell form, so a child ended by signal 9 gives 137 and cannot be taken for one
    // that passed.
    outcome.nCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// For use inside a RunInChild body, where a FILE* named out is in reach and int is returned. A
// failed EXPECT would be recorded in the child's memory alone, so the text goes through the pipe
// and the 1 becomes the exit code.
#define CHILD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(out, "line %d: %s\n", __LINE__, #cond);                                   \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

void ExpectChildPassed(const ChildOutcome& outcome) {
    // The skip carries the child's own reason. It returns from this function and marks the running
    // test as skipped.
    if (outcome.nCode == CHILD_SKIP)
        GTEST_SKIP() << outcome.strOutput;
    EXPECT_EQ(outcome.nCode, 0) << outcome.strOutput;
}

// A save in the child, with the boxes and beeps it gave; true when it showed the failure (and
// the reason holds szWhy).
bool SaveShowsFailure(FILE* out, const QString& path, const char* szWhy = "") {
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
        boxes.Calls()[0].text.size() > strPrefix.size() &&
        boxes.Calls()[0].text.mid(strPrefix.size()).contains(QString::fromUtf8(szWhy)))
        return true;
    std::fprintf(out, "beeps %d, boxes %zu: %s\n", nBeeps, boxes.Calls().size(),
                 boxes.Calls().empty() ? "" : qPrintable(boxes.Calls()[0].text));
    return false;
}

// A mount namespace of the child's own, so that its mounts vanish with it.
bool PrivateMounts(FILE* out) {
    // unshare gives the child its own mount table, but mounts could still spread to the parent
    // through shared mount points. Making everything below "/" private stops that, and has to come
    // before the first mount.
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
        // Written while there is still room, so that the save has an old file to lose.
        CHILD_CHECK(WriteAll(path, OLD_CONTENT));
        // Fill what is left, page by page.
        QFile filler(dir + "/filler");
        // Unbuffered, so that each write reaches the file system at once and a full one shows in
        // its result.
        CHILD_CHECK(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'f');
        // The loop ends at the first short write. 64 pages of 4096 bytes are 256 KiB, four times
        // the size of the mount, so the bound is just a stop for a mount that never fills.
        for (int n = 0; n < 64 && filler.write(page) == page.size(); ++n) {
        }
        filler.close();
        CHILD_CHECK(SaveShowsFailure(out, path));
        CHILD_CHECK(ReadAll(path) == OLD_CONTENT);
        // The two are device.log and the filler.
        CHILD_CHECK(QDir(dir).entryList(QDir::Files).size() == 2); // no temporary file left
        return 0;
    }));
}

TEST_F(SettingsProceduresTest, FileSizeLimitLeavesTheOldFile) {
    const QString path = Path("device.log");
    ASSERT_TRUE(WriteAll(path, OLD_CONTENT));
    ExpectChildPassed(RunInChild([&](FILE* out) {
        // By default this signal ends the process. Ignored, it lets the write past the limit fail
        // with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 1024 bytes are less than the golden file, whose 91 values alone take 24 characters each.
        // The write therefore breaks off part way, after the file was opened without trouble.
        const rlimit limit{1024, RLIM_INFINITY};
        CHILD_CHECK(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        CHILD_CHECK(SaveShowsFailure(out, path));
        return 0;
    }));
    // Checked in the parent: this test mounts nothing, so the file is in the ordinary folder and
    // the limit ended with the child.
    EXPECT_EQ(ReadAll(path), OLD_CONTENT);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"device.log"});
}

TEST_F(SettingsProceduresTest, ReadOnlyFolderTakesNoNewFileAndKeepsTheOldOne) {
    const QString dir = Path("ro");
    ASSERT_TRUE(QDir().mkpath(dir));
    ExpectChildPassed(RunInChild([&](FILE* out) {
        // A read-only mount is used because root may write into a folder whatever its mode bits
        // say.
        if (!PrivateMounts(out))
            return CHILD_SKIP;
        const QByteArray dirName = QFile::encodeName(dir);
        CHILD_CHECK(::mount("tmpfs", dirName.constData(), "tmpfs", 0, "size=64k") == 0);
        const QString existing = dir + "/existing.log";
        // The old file has to be there before the remount, after which nothing can be created.
        CHILD_CHECK(WriteAll(existing, OLD_CONTENT));
        CHILD_CHECK(
            ::mount(nullptr, dirName.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        // Both ways to fail are tried: a new name that cannot be created, and an existing file
        // that can be neither replaced nor written in place.
        CHILD_CHECK(SaveShowsFailure(out, dir + "/new.log"));
        CHILD_CHECK(!QFileInfo::exists(dir + "/new.log"));
        CHILD_CHECK(SaveShowsFailure(out, existing));
        CHILD_CHECK(ReadAll(existing) == OLD_CONTENT);
        return 0;
    }));
}

// Root writes into any folder: the child becomes somebody else.
bool BecomeNobody(FILE* out) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::fprintf(out, "cannot drop root");
        return false;
    }
    return true;
}

// The node a path names, unfollowed, and a regular file's bytes: what a refused save leaves.
struct NodeState {
    struct stat st {};
    std::string bytes;
};

bool StateOf(const std::string& path, NodeState& state) {
    state = NodeState();
    if (::lstat(path.c_str(), &state.st) != 0)
        return false;
    if (S_ISREG(state.st.st_mode)) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return false;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            state.bytes.append(buf, n);
        std::fclose(f);
    }
    return true;
}

bool SameState(const NodeState& a, const NodeState& b) {
    return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino &&
           a.st.st_mode == b.st.st_mode && a.st.st_uid == b.st.st_uid &&
           a.st.st_gid == b.st.st_gid && a.st.st_nlink == b.st.st_nlink &&
           a.st.st_size == b.st.st_size && a.st.st_rdev == b.st.st_rdev &&
           a.st.st_mtim.tv_sec == b.st.st_mtim.tv_sec &&
           a.st.st_mtim.tv_nsec == b.st.st_mtim.tv_nsec && a.bytes == b.bytes;
}

// Whether path is unchanged since before; says what changed otherwise.
bool Unchanged(FILE* out, const std::string& path, const NodeState& before) {
    NodeState after;
    if (StateOf(path, after) && SameState(before, after))
        return true;
    std::fprintf(out, "%s changed: %zu bytes, mode %o, inode %llu\n", path.c_str(),
                 after.bytes.size(), unsigned(after.st.st_mode),
                 (unsigned long long)after.st.st_ino);
    return false;
}

bool WriteNative(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && bWritten;
}

// A folder's names as its own bytes: QDir leaves out those that are not UTF-8.
std::set<std::string> NativeNames(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        }
        ::closedir(d);
    }
    return names;
}

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The folder takes no temporary file, but the file itself is writable: it is written in place,
// the same file (inode, mode) with the new content, longer or shorter than the old one.
TEST_F(SettingsProceduresTest, WritableFileInAReadOnlyFolderIsSaved) {
    const QString dir = Path("locked");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/device.log";
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    for (const std::string& old : {std::string(9000, 'x'), OLD_CONTENT}) {
        SCOPED_TRACE(old.size());
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        ASSERT_TRUE(WriteAll(path, old));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        const ChildOutcome outcome = RunInChild([&](FILE* out) {
            if (!BecomeNobody(out))
                return CHILD_SKIP;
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
        EXPECT_EQ(st.st_ino, before.st_ino);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"device.log"});
    }
}

// Written in place, a save that would not fit is refused before a byte changes: on a full
// file system (the reason names the folder) and past the file-size limit, where a write would
// stop the program. The file is the old one byte for byte, and nothing else is left.
TEST_F(SettingsProceduresTest, InPlaceSaveThatDoesNotFitKeepsTheOldFile) {
    const QString dir = Path("small");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    for (const bool bFull : {true, false}) {
        SCOPED_TRACE(bFull ? "full file system" : "file-size limit");
        ExpectChildPassed(RunInChild([&](FILE* out) {
            if (!PrivateMounts(out))
                return CHILD_SKIP;
            CHILD_CHECK(::mount("tmpfs", Native(dir).c_str(), "tmpfs", 0, "size=64k,mode=755") ==
                        0);
            const QString locked = dir + "/locked";
            const QString path = locked + "/device.log";
            CHILD_CHECK(QDir().mkdir(locked));
            CHILD_CHECK(WriteAll(path, OLD_CONTENT));
            CHILD_CHECK(::chmod(Native(path).c_str(), 0666) == 0);
            CHILD_CHECK(::chmod(Native(locked).c_str(), 0555) == 0);
            if (bFull) {
                QFile filler(dir + "/filler");
                CHILD_CHECK(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
                const QByteArray page(4096, 'f');
                for (int n = 0; n < 64 && filler.write(page) == page.size(); ++n) {
                }
            } else {
                const rlimit limit{2048, RLIM_INFINITY}; // SIGXFSZ left as it is: it would kill
                CHILD_CHECK(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
            }
            NodeState before;
            CHILD_CHECK(StateOf(Native(path), before));
            if (!BecomeNobody(out))
                return CHILD_SKIP;
            CHILD_CHECK(SaveShowsFailure(out, path, bFull ? "small/locked" : "too large"));
            CHILD_CHECK(Unchanged(out, Native(path), before));
            CHILD_CHECK(QDir(locked).entryList(QDir::Files | QDir::Hidden) ==
                        QStringList{"device.log"});
            return 0;
        }));
    }
}

// Makes one system call fail with nError in this process from now on, when its argument
// nArg is nValue (compared in its low 32 bits): a fault in the middle of a save, on demand.
bool FailSystemCall(FILE* out, int nCall, int nArg, uint32_t nValue, int nError) {
#if defined(__x86_64__)
    constexpr uint32_t ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t ARCH = AUDIT_ARCH_AARCH64;
#else
    std::fprintf(out, "no system-call filter for this architecture");
    return false;
#endif
    const uint32_t nArgLow = uint32_t(offsetof(seccomp_data, args) + 8 * std::size_t(nArg));
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nCall), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nArgLow),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nValue, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(nError) & SECCOMP_RET_DATA)),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(out, "no system-call filter: %s", std::strerror(errno));
        return false;
    }
    return true;
}

// Written in place, a write that fails once the file began to change puts the old bytes,
// length and time back: growing, the write of the new bytes fails after the reservation has
// lengthened the file; shrinking, the new bytes are in and cutting off the old tail fails.
TEST_F(SettingsProceduresTest, InPlaceWriteThatFailsPutsTheOldFileBack) {
    const struct {
        const char* name;
        std::string old;
        int nCall;
        int nArg;
        uint32_t nValue;
    } CASES[] = {
        {"growing", OLD_CONTENT, SYS_pwrite64, 2, uint32_t(GOLDEN_FILE.size())},
        {"shrinking", std::string(9000, 'x'), SYS_ftruncate, 1, uint32_t(GOLDEN_FILE.size())},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string path = Native(Path("linked.log"));
        ::unlink(path.c_str());
        ::unlink(Native(Path("other-name.log")).c_str());
        ASSERT_TRUE(WriteNative(path, c.old));
        // Two names of one file: written in place.
        ASSERT_EQ(::link(path.c_str(), Native(Path("other-name.log")).c_str()), 0);
        ExpectChildPassed(RunInChild([&](FILE* out) {
            NodeState before;
            CHILD_CHECK(StateOf(path, before));
            if (!FailSystemCall(out, c.nCall, c.nArg, c.nValue, EIO))
                return CHILD_SKIP;
            CHILD_CHECK(SaveShowsFailure(out, Path("linked.log"), "the old content is back"));
            CHILD_CHECK(Unchanged(out, path, before));
            return 0;
        }));
    }
}

// Only a regular file is replaced: devices, a FIFO, a socket are refused and left as they are
// (no reader waits on the FIFO), and a loop of links gives its own error. Bounded by an alarm:
// a save that waited on the FIFO ends the child.
TEST_F(SettingsProceduresTest, SaveRefusesWhatIsNotARegularFile) {
    ExpectChildPassed(RunInChild([&](FILE* out) {
        ::alarm(60);
        if (::geteuid() != 0) {
            std::fprintf(out, "needs root to make device nodes");
            return CHILD_SKIP;
        }
        const std::string dir = Native(m_dir.path());
        CHILD_CHECK(::mknod((dir + "/null.log").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0);
        CHILD_CHECK(::mknod((dir + "/full.log").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0);
        CHILD_CHECK(::mkfifo((dir + "/fifo.log").c_str(), 0666) == 0);
        CHILD_CHECK(::symlink("loop-b.log", (dir + "/loop-a.log").c_str()) == 0);
        CHILD_CHECK(::symlink("loop-a.log", (dir + "/loop-b.log").c_str()) == 0);
        CHILD_CHECK(::symlink("fifo.log", (dir + "/to-fifo.log").c_str()) == 0);
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string strSocket = dir + "/socket.log";
        CHILD_CHECK(strSocket.size() < sizeof addr.sun_path);
        std::memcpy(addr.sun_path, strSocket.c_str(), strSocket.size() + 1);
        CHILD_CHECK(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0);
        const struct {
            const char* name;
            const char* why;
        } CASES[] = {
            {"null.log", "It is a character device, not a regular file"},
            {"full.log", "It is a character device, not a regular file"},
            {"fifo.log", "It is a FIFO, not a regular file"},
            {"to-fifo.log", "It is a FIFO, not a regular file"},
            {"socket.log", "It is a socket, not a regular file"},
            {"loop-a.log", "Too many levels of symbolic links"},
        };
        std::vector<std::pair<std::string, NodeState>> before;
        for (const char* name : {"null.log", "full.log", "fifo.log", "to-fifo.log", "socket.log",
                                 "loop-a.log", "loop-b.log"}) {
            before.emplace_back(dir + "/" + name, NodeState());
            CHILD_CHECK(StateOf(before.back().first, before.back().second));
        }
        for (const auto& c : CASES) {
            std::fprintf(out, "%s: ", c.name);
            CHILD_CHECK(SaveShowsFailure(out, m_dir.filePath(c.name), c.why));
            std::fprintf(out, "refused\n");
        }
        for (const auto& [path, state] : before)
            CHILD_CHECK(Unchanged(out, path, state));
        ::close(sock);
        return 0;
    }));
}

// A replaced file keeps its owner, group and mode, even when root saves over another user's
// file; a file of several hard links is written in place, so the links stay one file.
TEST_F(SettingsProceduresTest, SaveKeepsOwnerGroupModeAndHardLinks) {
    ExpectChildPassed(RunInChild([&](FILE* out) {
        if (::geteuid() != 0) {
            std::fprintf(out, "needs root to give a file to another user");
            return CHILD_SKIP;
        }
        const std::string theirs = Native(Path("theirs.log"));
        CHILD_CHECK(WriteNative(theirs, OLD_CONTENT));
        CHILD_CHECK(::chown(theirs.c_str(), 65534, 65534) == 0);
        CHILD_CHECK(::chmod(theirs.c_str(), 0640) == 0);
        const std::string linked = Native(Path("linked.log"));
        const std::string other = Native(Path("other-name.log"));
        CHILD_CHECK(WriteNative(linked, std::string(9000, 'x')));
        CHILD_CHECK(::link(linked.c_str(), other.c_str()) == 0);
        NodeState linkedBefore;
        CHILD_CHECK(StateOf(linked, linkedBefore));

        CMessageBoxRecorder boxes;
        CFakeItems items;
        QueueFileDialogAnswer(Path("theirs.log"));
        QueueFileDialogAnswer(Path("linked.log"));
        SaveSettingsFile(items);
        SaveSettingsFile(items);
        CHILD_CHECK(boxes.Calls().size() == 2 && boxes.Calls()[0].text == "File saved." &&
                    boxes.Calls()[1].text == "File saved.");
        NodeState state;
        CHILD_CHECK(StateOf(theirs, state));
        CHILD_CHECK(state.bytes == GOLDEN_FILE);
        CHILD_CHECK(state.st.st_uid == 65534 && state.st.st_gid == 65534);
        CHILD_CHECK((state.st.st_mode & 07777) == 0640);
        CHILD_CHECK(StateOf(other, state));
        CHILD_CHECK(state.bytes == GOLDEN_FILE);
        CHILD_CHECK(state.st.st_ino == linkedBefore.st.st_ino && state.st.st_nlink == 2);
        CHILD_CHECK(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 3);
        return 0;
    }));
}

// Names of 249 to 255 bytes (the longest a folder takes) are saved, new and over an old file;
// a name that is not UTF-8 keeps its bytes, chosen as the dialog shows it (U+FFFD) or given
// as qvlctl's arguments carry it. Loading it reads that file.
TEST_F(SettingsProceduresTest, LongNamesAndNamesThatAreNotUtf8KeepTheirBytes) {
    ExpectChildPassed(RunInChild([&](FILE* out) {
        const std::string dir = Native(m_dir.path());
        for (int nLength = 249; nLength <= 255; ++nLength) {
            const QString name = QString(nLength - 4, QLatin1Char('n')) + ".log";
            for (const bool bOld : {false, true}) {
                std::fprintf(out, "%d bytes, %s: ", nLength, bOld ? "old file" : "new file");
                if (bOld)
                    CHILD_CHECK(WriteAll(Path(name), OLD_CONTENT));
                CMessageBoxRecorder boxes;
                CFakeItems items;
                QueueFileDialogAnswer(Path(name));
                SaveSettingsFile(items);
                CHILD_CHECK(boxes.Calls().size() == 1 && boxes.Calls()[0].text == "File saved.");
                CHILD_CHECK(ReadAll(Path(name)) == GOLDEN_FILE);
                CHILD_CHECK(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden) ==
                            QStringList{name});
                std::fprintf(out, "saved\n");
            }
            CHILD_CHECK(QFile::remove(Path(name)));
        }

        const std::string oldName = dir + "/x\xff.log";
        CHILD_CHECK(WriteNative(oldName, OLD_CONTENT));
        const QString shown = QFile::decodeName(QByteArray(oldName.c_str()));
        CHILD_CHECK(shown.contains(QChar::ReplacementCharacter));
        const QString given = DecodeFileName(QByteArray((dir + "/y\xfe.log").c_str()));
        // A new file in a folder whose name is not UTF-8, as the dialog shows a folder it
        // starts in.
        const std::string folder = dir + "/d\xff";
        CHILD_CHECK(::mkdir(folder.c_str(), 0755) == 0);
        const QString inFolder = QFile::decodeName(QByteArray((folder + "/z.log").c_str()));
        CMessageBoxRecorder boxes;
        CFakeItems items;
        for (const QString& answer : {shown, given, inFolder}) {
            QueueFileDialogAnswer(answer);
            SaveSettingsFile(items);
        }
        CHILD_CHECK(boxes.Calls().size() == 3);
        for (const MessageBoxCall& box : boxes.Calls())
            CHILD_CHECK(box.text == "File saved.");
        NodeState state;
        CHILD_CHECK(StateOf(oldName, state) && state.bytes == GOLDEN_FILE);
        CHILD_CHECK(StateOf(dir + "/y\xfe.log", state) && state.bytes == GOLDEN_FILE);
        CHILD_CHECK(StateOf(folder + "/z.log", state) && state.bytes == GOLDEN_FILE);
        CHILD_CHECK(NativeNames(dir) == (std::set<std::string>{"x\xff.log", "y\xfe.log", "d\xff"}));

        CFakeItems loaded(ConfigItemTexts{});
        QueueFileDialogAnswer(shown);
        LoadSettingsFile(loaded);
        CHILD_CHECK(boxes.Calls().size() == 3); // no failure
        CHILD_CHECK(loaded.m_texts[0] == "Plant7");
        // QTemporaryDir does not see these names to remove them.
        CHILD_CHECK(::unlink(oldName.c_str()) == 0 && ::unlink((dir + "/y\xfe.log").c_str()) == 0);
        CHILD_CHECK(::unlink((folder + "/z.log").c_str()) == 0 && ::rmdir(folder.c_str()) == 0);
        return 0;
    }));
}

} // namespace
