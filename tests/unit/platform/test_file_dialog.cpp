// File dialogs: classic filters, default extension, queued answers and the real dialog.
#include "platform/file_dialog.h"
#include "platform/file_io.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the real dialog once it runs; after a few seconds without one, fails the test.
void WithFileDialog(const std::function<void(QFileDialog&)>& act, int triesLeft = 500) {
    // Each try is a one-shot timer that arms the next one 10 ms later, so the call returns at once
    // and the checks run inside the dialog's own event loop. It must come before RunFileDialog,
    // which blocks until the dialog closes. The function is captured by value because the lambda
    // outlives this call. 500 tries make about 5 seconds.
    QTimer::singleShot(10, [act, triesLeft] {
        // The cast gives null both when nothing is modal and when the modal window is of another
        // type; either way one try is used up.
        if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            act(*dlg);
        else if (triesLeft > 0)
            WithFileDialog(act, triesLeft - 1);
        else
            ADD_FAILURE() << "no file dialog came up";
    });
}

TEST(FileFilter, ClassicFormBecomesQtForm) {
    // A classic filter alternates label and patterns between bars. The label keeps its patterns
    // when it already shows them, otherwise they are added in parentheses: "Images" with
    // "*.png;*.bmp" becomes "Images (*.png *.bmp)". The catch-all *.* turns into *.
    const struct {
        const char* classic;
        const char* qt;
    } cases[] = {
        {"Log Files (*.log)|*.log|All Files (*.*)|*.*||", "Log Files (*.log);;All Files (*)"},
        {"Firmware (*.bin)|*.bin||", "Firmware (*.bin)"},
        {"Binary files(*.bin)|*.bin|", "Binary files (*.bin)"},
        {"Images|*.png;*.bmp|", "Images (*.png *.bmp)"},
        {"Text (*.txt);;All (*)", "Text (*.txt);;All (*)"}, // already Qt's
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertFileFilter(c.classic), QString(c.qt)) << c.classic;
}

TEST(FileFilter, DefaultExtensionOnlyWhenTheNameHasNone) {
    // The extension may come as "log", ".log" or "*.bin" and gives a single dot each time. Only
    // the last path component decides whether a name has an extension, so the dot in
    // "/tmp/a.b/out" does not count.
    const struct {
        const char* path;
        const char* ext;
        const char* result;
    } cases[] = {
        {"/tmp/out", "log", "/tmp/out.log"},         {"/tmp/out", ".log", "/tmp/out.log"},
        {"/tmp/fw", "*.bin", "/tmp/fw.bin"},         {"/tmp/out.txt", "log", "/tmp/out.txt"},
        {"/tmp/out.", "log", "/tmp/out."}, // a trailing dot asks for no extension
        {"/tmp/a.b/out", "log", "/tmp/a.b/out.log"}, {"/tmp/out", "", "/tmp/out"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppendDefaultExtension(c.path, c.ext), QString(c.result)) << c.path;
}

TEST(FileDialogQueue, AnswersInOrderAndRecordsTheRequest) {
    // Each RunFileDialog call takes the oldest answer left. std::nullopt plays the user
    // cancelling, so it must come back unchanged, without an extension.
    QueueFileDialogAnswer(QString("/tmp/settings"));
    QueueFileDialogAnswer(std::nullopt);
    QueueFileDialogAnswer(QString("/tmp/image"));
    FileDialogRequest save{true, "log", "device.log", "Log Files (*.log)|*.log||", "Save"};
    // The answer has no extension, so the save request adds its own: "/tmp/settings" gives
    // "/tmp/settings.log".
    EXPECT_EQ(RunFileDialog(nullptr, save), QString("/tmp/settings.log"));
    EXPECT_EQ(LastFileDialogRequest().defaultName, "device.log");
    EXPECT_EQ(RunFileDialog(nullptr, save), std::nullopt);
    FileDialogRequest open{false, "bin", "", "Firmware (*.bin)|*.bin||", "Open"};
    EXPECT_EQ(RunFileDialog(nullptr, open), QString("/tmp/image")); // open adds nothing
    EXPECT_FALSE(LastFileDialogRequest().save);
    EXPECT_EQ(LastFileDialogRequest().filter, "Firmware (*.bin)|*.bin||");
    // The queue is reached through free functions and is not tied to this test. An answer left in
    // it would be taken by a later RunFileDialog call.
    ClearFileDialogAnswers();
}

TEST(FileDialogQueue, OpenTakesTheDefaultExtensionOnlyWhereThatFileExists) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"settings.log", "plain", "plain.log"}) {
        // The file is created empty on opening and closed at the end of each round; only its
        // existence matters below.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* answer;
        const char* result;
    } cases[] = {
        {"settings", "settings.log"}, // only the name with the extension exists
        {"plain", "plain"},           // the name as typed exists: it is the file
        {"missing", "missing"},
        {"settings.txt", "settings.txt"},
    };
    FileDialogRequest open{false, "log", "settings", "Log files (*.log)|*.log|", "Open"};
    for (const auto& c : cases) {
        // One answer is queued and one taken per round, so each result belongs to its own row. For
        // "plain" both "plain" and "plain.log" exist, and the typed name wins.
        QueueFileDialogAnswer(dir.filePath(c.answer));
        EXPECT_EQ(RunFileDialog(nullptr, open), dir.filePath(c.result)) << c.answer;
    }
}

TEST(RealFileDialog, SaveShowsQtsOwnDialogAndAddsTheExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString strTyped = dir.filePath("typed");
    // The checks are scheduled before RunFileDialog is called, since nothing after that call runs
    // until the dialog has closed.
    WithFileDialog([strTyped](QFileDialog& dlg) {
        EXPECT_TRUE(dlg.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dlg.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dlg.nameFilters(), (QStringList{"Log Files (*.log)", "All Files (*)"}));
        EXPECT_EQ(dlg.windowTitle(), "Save As");
        // The name goes in without an extension, so the ".log" expected at the end can only have
        // been added by the code under test.
        dlg.selectFile(strTyped);
        // The call is virtual, so QFileDialog's own accept still runs; the cast only gets past its
        // protected access.
        static_cast<QDialog&>(dlg).accept(); // QFileDialog hides the slot
    });
    FileDialogRequest request{true, "log", "device.log",
                              "Log Files (*.log)|*.log|All Files (*.*)|*.*||", "Save As"};
    std::optional<QString> answer = RunFileDialog(nullptr, request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(QDir::cleanPath(*answer), QDir::cleanPath(strTyped + ".log"));

    // The request is the same as before, but rejecting the dialog must give no answer at all, not
    // an empty path.
    WithFileDialog([](QFileDialog& dlg) { dlg.reject(); });
    EXPECT_EQ(RunFileDialog(nullptr, request), std::nullopt);
}

} // namespace

// File names as text keep every byte: UTF-8 as itself, anything else (a lone byte, a cut or
// overlong sequence, an encoded surrogate) byte by byte, and back to the same bytes.
TEST(FileNameText, EveryByteSequenceComesBack) {
    const struct {
        QByteArray bytes;
        bool bUtf8;
    } CASES[] = {
        {"plain.log", true},
        {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80.log", true},
        {"x\xff.log", false},
        {"cut\xe2\x82", false},
        {"overlong\xc0\xaf", false},
        {"surrogate\xed\xb2\x80", false},
        {"past\xf4\x90\x80\x80", false},
        {QByteArray("\x80\xbf\xfe\x01", 4), false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString name = DecodeFileName(c.bytes);
        EXPECT_EQ(EncodeFileName(name), c.bytes);
        EXPECT_EQ(name == QString::fromUtf8(c.bytes), c.bUtf8);
    }
}
