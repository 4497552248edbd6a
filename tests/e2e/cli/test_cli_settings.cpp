// qvlctl save and apply in the lab's PC namespace against devsim's fleet of five: device 2
// acknowledges a setup but keeps its gateway, device 3 has the password 4321 and ignores a
// setup that does not carry it; a setup turning DHCP on moves a device 256 addresses up.
#include "cli_run.h"
#include "lab_support.h"

#include "protocol/config_items.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace qvle2e;

namespace {

// FLEET is the number of devices, the others are indexes from 0. The tests also use device 0 as
// the source of settings and device 1 as the target, and each device that is set up has a test to
// itself, so that its setups count can be compared with exactly 1.
constexpr int FLEET = 5;
constexpr int IGNORES_GATEWAY = 2;
constexpr int WITH_PASSWORD = 3;
constexpr int TURNS_DHCP_ON = 4;

// False on a short write as well as on a failed open. The file is closed on return, and so flushed
// before qvlctl reads it.
bool WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// GoogleTest builds a new fixture object for each test, so each one has its own empty directory,
// removed with its files when the test ends.
class LabCliSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Devices set up by an earlier test have restarted.
        std::vector<SimDevice> fleet;
        ASSERT_TRUE(WaitForDevsim(
            [](const std::vector<SimDevice>& devices) {
                return int(devices.size()) == FLEET &&
                       std::all_of(devices.begin(), devices.end(), [](const SimDevice& d) {
                           return d.runState == QLatin1String("running");
                       });
            },
            20000, fleet));
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LabCliSettingsTest, BadInputSendsNothingAndSaysWhy) {
    const std::vector<SimDevice> fleet = Fleet();
    const QString ip = fleet[0].current.ip;
    const QString strSaved = Path("a.log");
    ASSERT_EQ(Qvlctl({QStringLiteral("save"), ip, strSaved}).m_nCode, 0);
    const QByteArray saved = ReadAll(strSaved);
    QByteArray shifted = saved;
    shifted.remove(0, saved.indexOf('\n') + 1); // the first line gone: every line moved up
    ASSERT_TRUE(WriteAll(Path("hosts"), "127.0.0.1 localhost\n::1 localhost\n"));
    ASSERT_TRUE(WriteAll(Path("shifted.log"), shifted));
    ASSERT_TRUE(WriteAll(Path("big.log"), QByteArray(60000, 'x')));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.log")).constData(), 0666), 0);

    // The state file holds the save's query a moment after it.
    std::vector<SimDevice> settled;
    ASSERT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& devices) {
            return int(devices.size()) == FLEET && devices[0].requests >= 1;
        },
        5000, settled));
    const long long nBefore = Requests(settled);
    const QString apply = QStringLiteral("apply");
    // A file that is not a settings file: the device's result says so, nothing is sent.
    const std::vector<RefusedCase> files = {
        {{apply, ip, Path("hosts")}, 2, "not a settings file: line 1 is not the line of"},
        {{apply, ip, Path("shifted.log")}, 2, "line 1 is not the line of device_name (item 0)"},
        {{apply, ip, Path("big.log")}, 2, "not a settings file: larger than 50000 bytes"},
        {{apply, ip, Path("missing.log")}, 2, "missing.log: No such file or directory"},
        {{apply, ip, Path("fifo.log")}, 2, "fifo.log: It is a FIFO, not a regular file."},
    };
    for (const RefusedCase& c : files) {
        const CliRun run = Qvlctl(c.args);
        EXPECT_EQ(run.m_nCode, c.code) << run;
        EXPECT_TRUE(run.m_strErr.contains(QLatin1String(c.message))) << run;
        EXPECT_EQ(run.m_strOut, ip + QStringLiteral(" - refused\n")) << run;
    }
    const std::vector<RefusedCase> cases = {
        {{apply, ip, strSaved, QStringLiteral("--set"), QStringLiteral("gateway")},
         2,
         "--set: expected ITEM=VALUE: 'gateway'"},
        {{apply, ip, strSaved, QStringLiteral("--set"), QStringLiteral("nosuch=1")},
         2,
         "--set: no item 'nosuch'"},
        {{apply, ip, strSaved, QStringLiteral("--set"), QStringLiteral("91=1")},
         2,
         "--set: no item '91'"},
        {{apply, ip, strSaved, QStringLiteral("--set"), QStringLiteral("gateway=")},
         2,
         "needs a value"},
        {{apply, ip, strSaved, QStringLiteral("--set"),
          QStringLiteral("mac_address=00-00-00-00-00-01")},
         2,
         "is the device's own and cannot be set"},
        {{apply, ip, strSaved, QStringLiteral("--set=17=10.0.0.1"), QStringLiteral("--set"),
          QStringLiteral("gateway=10.0.0.2")},
         2,
         "item 17 given twice"},
        {{apply, ip}, 2, "expected DEVICE... FILE"},
        {{QStringLiteral("save"), ip}, 2, "expected DEVICE... FILE"},
    };
    ExpectRefused(cases);
    EXPECT_EQ(Requests(Fleet()), nBefore);

    // Values Submit refuses: the device is read, no setup is sent.
    for (const QString& set :
         {QStringLiteral("server_data_listening_port=99"), QStringLiteral("gateway=10.77.0.256"),
          QStringLiteral("device_name=two words")}) {
        const CliRun run = Qvlctl({apply, ip, strSaved, QStringLiteral("--set"), set});
        EXPECT_EQ(run.m_nCode, 2) << run;
        EXPECT_TRUE(run.m_strErr.contains(QLatin1String("nothing sent"))) << run;
    }
    for (const SimDevice& d : Fleet())
        EXPECT_EQ(d.setups, 0) << d.index;
}

// save writes a regular file only, and under the name's own bytes.
TEST_F(LabCliSettingsTest, SaveWritesOnlyARegularFileUnderItsOwnName) {
    const QString ip = Fleet()[0].current.ip;
    const QByteArray fifo = QFile::encodeName(Path("fifo.log"));
    const QByteArray null = QFile::encodeName(Path("null.log"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0);
    ASSERT_EQ(::mknod(null.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    for (const QByteArray& node : {fifo, null}) {
        struct stat before {};
        ASSERT_EQ(::lstat(node.constData(), &before), 0);
        const CliRun run = Qvlctl({QStringLiteral("save"), ip, QFile::decodeName(node)}, {}, 60000);
        EXPECT_EQ(run.m_nCode, 4) << run;
        EXPECT_TRUE(run.m_strErr.contains(QLatin1String(", not a regular file; left as it is.")))
            << run;
        struct stat after {};
        ASSERT_EQ(::lstat(node.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }

    // The name's byte 0xff given as it is, through the shell (QProcess would recode it).
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" save \"$1\" \"$2$(printf '\\377').log\""),
                 QvlctlProgram(), ip, Path("x")});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    const QByteArray name = QFile::encodeName(Path("x")) + "\xff.log";
    struct stat st {};
    EXPECT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_GT(st.st_size, 91 * 24);
    EXPECT_NE(::stat((QFile::encodeName(Path("x")) + "\xef\xbf\xbd.log").constData(), &st), 0);
    ::unlink(name.constData()); // QTemporaryDir does not see it
}

TEST_F(LabCliSettingsTest, SaveThenApplyToASecondDeviceWithANewIp) {
    const std::vector<SimDevice> before = Fleet();
    const QString strFile = Path("device0.log");
    const CliRun save = Qvlctl({QStringLiteral("save"), before[0].current.mac, strFile});
    ASSERT_EQ(save.m_nCode, 0) << save;
    EXPECT_EQ(save.m_strOut, before[0].current.ip + QLatin1Char(' ') + before[0].current.mac +
                                 QStringLiteral(" saved\n"));
    const QByteArray bytes = ReadAll(strFile);
    EXPECT_EQ(bytes.count('\n'), qvl::protocol::CONFIG_ITEM_COUNT - 1);
    EXPECT_TRUE(bytes.startsWith(before[0].current.name.toLatin1() + ' ')) << bytes.left(80).data();

    const QString strNewIp = QStringLiteral("10.77.3.1");
    const CliRun apply =
        Qvlctl({QStringLiteral("apply"), before[1].current.ip, strFile, QStringLiteral("--set"),
                QStringLiteral("server_static_listening_ip=") + strNewIp});
    ASSERT_EQ(apply.m_nCode, 0) << apply;
    EXPECT_EQ(apply.m_strOut,
              strNewIp + QLatin1Char(' ') + before[1].current.mac + QStringLiteral(" applied\n"));
    std::vector<SimDevice> after;
    ASSERT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& fleet) {
            return int(fleet.size()) == FLEET && fleet[1].setups == 1;
        },
        10000, after));
    // Device 1 has device 0's configuration but its own MAC and name, and the new address.
    EXPECT_TRUE(
        apply.m_strErr.contains(QStringLiteral("was saved from %1: the device keeps its name '%2'")
                                    .arg(before[0].current.mac, before[1].current.name)))
        << apply;
    EXPECT_EQ(after[1].current.ip, strNewIp);
    EXPECT_EQ(after[1].current.mac, before[1].current.mac);
    EXPECT_EQ(after[1].current.name, before[1].current.name);
    EXPECT_EQ(after[1].current.port, before[0].current.port);
    EXPECT_EQ(after[0].setups, 0);

    // Saved again from device 1: device 0's file but for the address and the MAC.
    const CliRun again = Qvlctl({QStringLiteral("save"), strNewIp, Path("device1.log")});
    ASSERT_EQ(again.m_nCode, 0) << again;
    QByteArray expected = bytes;
    const QByteArray mine = ReadAll(Path("device1.log"));
    int nDiffering = 0;
    const QList<QByteArray> a = expected.split('\n'), b = mine.split('\n');
    ASSERT_EQ(a.size(), b.size());
    for (int k = 0; k < a.size(); ++k)
        nDiffering += a[k] != b[k] ? 1 : 0;
    EXPECT_LE(nDiffering, 4); // the name, the MAC and the static IP (and the DHCP-shown one)
}

TEST_F(LabCliSettingsTest, TheReadBackNamesTheFieldTheDeviceIgnored) {
    const std::vector<SimDevice> before = Fleet();
    const SimDevice& d = before[IGNORES_GATEWAY];
    const QString strFile = Path("own.log");
    ASSERT_EQ(Qvlctl({QStringLiteral("save"), d.current.ip, strFile}).m_nCode, 0);
    const CliRun run = Qvlctl({QStringLiteral("apply"), d.current.ip, strFile,
                               QStringLiteral("--set"), QStringLiteral("gateway=10.77.0.99"),
                               QStringLiteral("--set"), QStringLiteral("dns_server=10.77.0.98")});
    EXPECT_EQ(run.m_nCode, 1) << run;
    // The result alone on standard output, the explanation on standard error.
    EXPECT_EQ(run.m_strOut, QStringLiteral("%1 %2 differs\n").arg(d.current.ip, d.current.mac))
        << run;
    EXPECT_TRUE(run.m_strErr.contains(
        QStringLiteral("gateway (item 17): asked '10.77.0.99', device '%1'\n").arg(Lab().pcIp)))
        << run;
}

TEST_F(LabCliSettingsTest, APasswordFromAFileOrTheEnvironmentNeverFromTheCommandLine) {
    const SimDevice d = Fleet()[WITH_PASSWORD];
    const QString strFile = Path("pw.log");
    ASSERT_EQ(Qvlctl({QStringLiteral("save"), d.current.ip, strFile}).m_nCode, 0);
    const QString strChange = QStringLiteral("transmit_time=7");
    // No password to be had: no terminal, no file, no variable.
    const CliRun none = Qvlctl(
        {QStringLiteral("apply"), d.current.ip, strFile, QStringLiteral("--set"), strChange});
    EXPECT_EQ(none.m_nCode, 2) << none;
    EXPECT_TRUE(none.m_strErr.contains(
        QStringLiteral("apply %1 %2: the device has a password; give it with --password-file or "
                       "QVL_PASSWORD")
            .arg(d.current.ip, d.current.mac)))
        << none;
    EXPECT_EQ(none.m_strOut,
              d.current.ip + QLatin1Char(' ') + d.current.mac + QStringLiteral(" refused\n"));
    // A wrong one: refused here, nothing sent.
    ASSERT_TRUE(WriteAll(Path("wrong"), "1234\n"));
    const CliRun wrong =
        Qvlctl({QStringLiteral("apply"), d.current.ip, strFile, QStringLiteral("--set"), strChange,
                QStringLiteral("--password-file"), Path("wrong")});
    EXPECT_EQ(wrong.m_nCode, 1) << wrong;
    EXPECT_TRUE(wrong.m_strErr.contains(QLatin1String("not the device's; nothing sent"))) << wrong;
    EXPECT_EQ(Fleet()[WITH_PASSWORD].setups, 0);
    // The right one from the environment: the strict device takes the setup.
    const CliRun right =
        Qvlctl({QStringLiteral("apply"), d.current.ip, strFile, QStringLiteral("--set"), strChange},
               {QStringLiteral("QVL_PASSWORD=4321")});
    EXPECT_EQ(right.m_nCode, 0) << right;
    std::vector<SimDevice> after;
    EXPECT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& fleet) {
            return int(fleet.size()) == FLEET && fleet[WITH_PASSWORD].setups == 1;
        },
        10000, after));
}

TEST_F(LabCliSettingsTest, ADeviceDhcpMovesIsReadBackAtItsNewAddress) {
    const SimDevice d = Fleet()[TURNS_DHCP_ON];
    ASSERT_FALSE(d.current.dhcp);
    const QString strFile = Path("dhcp.log");
    ASSERT_EQ(Qvlctl({QStringLiteral("save"), d.current.ip, strFile}).m_nCode, 0);
    const CliRun run = Qvlctl({QStringLiteral("apply"), d.current.ip, strFile,
                               QStringLiteral("--set"), QStringLiteral("dhcp=1")});
    // The run is judged only after the fleet has been read, because the expected line needs the
    // address devsim gave the device.
    std::vector<SimDevice> after;
    ASSERT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& fleet) {
            return int(fleet.size()) == FLEET && fleet[TURNS_DHCP_ON].setups == 1;
        },
        10000, after));
    const SimSettings& now = after[TURNS_DHCP_ON].current;
    EXPECT_TRUE(now.dhcp);
    EXPECT_NE(now.ip, d.current.ip);
    EXPECT_EQ(run.m_nCode, 0) << run;
    // Moving 256 addresses up raises the third octet by one and leaves the fourth as it was. The
    // MAC in the line is still the one from before the setup, which shows that the same device was
    // read back.
    EXPECT_EQ(run.m_strOut,
              now.ip + QLatin1Char(' ') + d.current.mac + QStringLiteral(" applied\n"))
        << run;
}

int main(int argc, char** argv) {
    return LabCliMain(argc, argv);
}
