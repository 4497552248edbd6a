#include "upgrade_test_support.h"

#include "platform/file_io.h"
#include "upgrade/fwupdate_file.h"

#include <QDir>

using namespace qvl::upgrade;

namespace {

TEST(FwUpdateFile, LinesAreReadWholeWithEitherLineEnd) {
    const QString strLong(200, QLatin1Char('p'));
    const struct {
        QByteArray bytes;
        QString path;
        QString address;
    } cases[] = {
        {"/fw/a.bin\r\n192.168.0.50\r\n", "/fw/a.bin", "192.168.0.50"},
        {"/fw/a.bin\n192.168.0.50\n", "/fw/a.bin", "192.168.0.50"},
        {"/fw/a.bin\r\n192.168.0.50", "/fw/a.bin", "192.168.0.50"}, // edited by hand
        {"C:/fw/a.bin\r\n10.0.0.1\r\n", "C:/fw/a.bin", "10.0.0.1"}, // slashes stay
        {"/fw/a.bin", "/fw/a.bin", ""},
        {"", "", ""},
        {"\r\n\r\n", "", ""},
        {strLong.toUtf8() + "\r\n1.2.3.4\r\n", strLong, "1.2.3.4"}, // no line buffer to overrun
        {"/fw/\xc3\xa9t\xc3\xa9.bin\r\n1.2.3.4\r\n", QString::fromUtf8("/fw/\xc3\xa9t\xc3\xa9.bin"),
         "1.2.3.4"},
        {"/fw/a\rb.bin\r\n1.2.3.4\r\n", "/fw/a\rb.bin", "1.2.3.4"}, // only the CR of CR LF goes
        {"/fw/x\xff.bin\r\n1.2.3.4\r\n", DecodeFileName("/fw/x\xff.bin"), "1.2.3.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const FwUpdateLines lines = ParseFwUpdate(c.bytes);
        EXPECT_EQ(lines.path, c.path);
        EXPECT_EQ(lines.address, c.address);
    }
}

TEST(FwUpdateFile, AddressLineAndFileForm) {
    EXPECT_EQ(FwUpdateAddress(QStringLiteral("192.168.0.50")), 0xC0A80032u);
    EXPECT_EQ(FwUpdateAddress(QStringLiteral("0.0.0.0")), 0u);
    for (const char* bad : {"abc", "", "1.2.3", "1.2.3.256", "1.2.3.4.5"})
        EXPECT_EQ(FwUpdateAddress(QString::fromLatin1(bad)), 0xFFFFFFFFu) << bad;
    EXPECT_EQ(FormatFwUpdate(QStringLiteral("/fw/a.bin"), 0xC0A80032u),
              QByteArray("/fw/a.bin\r\n192.168.0.50\r\n"));
    // A name that is not UTF-8 is kept as its bytes.
    EXPECT_EQ(FormatFwUpdate(DecodeFileName("/fw/x\xff.bin"), 0xC0A80032u),
              QByteArray("/fw/x\xff.bin\r\n192.168.0.50\r\n"));
}

TEST(FwUpdateFile, LivesInTheConfigurationFolderAndIsWrittenWhole) {
    CConfigHome home;
    EXPECT_EQ(FwUpdateFilePath(), home.FilePath());
    FwUpdateLines lines;
    // Nothing has been written yet, so reading must report failure.
    EXPECT_FALSE(ReadFwUpdateFile(lines));

    const QString strPath = QStringLiteral("/srv/fw/") + QString(120, QLatin1Char('x'));
    ASSERT_TRUE(WriteFwUpdateFile(strPath, 0x0A000001u)); // the folder is created
    EXPECT_EQ(home.Read(), strPath.toUtf8() + "\r\n10.0.0.1\r\n");
    ASSERT_TRUE(ReadFwUpdateFile(lines));
    EXPECT_EQ(lines.path, strPath);
    EXPECT_EQ(lines.address, QStringLiteral("10.0.0.1"));
    // Nothing but the file is left beside it.
    EXPECT_EQ(QDir(home.Home() + QStringLiteral("/qvl")).entryList(QDir::Files),
              QStringList{QStringLiteral("fwupdate.dat")});

    // A plain file where the folder belongs: the write fails and says so.
    ASSERT_TRUE(QDir(home.Home() + QStringLiteral("/qvl")).removeRecursively());
    // The folder had to be removed first, because a file cannot be created under the name of an
    // existing directory.
    QFile blocker(home.Home() + QStringLiteral("/qvl"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(WriteFwUpdateFile(strPath, 0));
}

TEST(FwUpdateFile, WithoutAnAbsoluteXdgConfigHomeTheFolderIsUnderHome) {
    CConfigHome home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.Home().toUtf8());
    // The XDG convention treats an empty variable as unset and ignores relative paths, so both
    // values must lead to .config under HOME.
    for (const char* xdg : {"", "relative/config"}) {
        SCOPED_TRACE(xdg);
        qputenv("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(FwUpdateFilePath(), home.Home() + QStringLiteral("/.config/qvl/fwupdate.dat"));
    }
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FwUpdateFilePath(), home.Home() + QStringLiteral("/.config/qvl/fwupdate.dat"));
    // The environment belongs to the whole process, so later tests would otherwise see a changed
    // HOME.
    qputenv("HOME", savedHome);
}

} // namespace
