// qvlctl upgrade in the lab against devsim: port 69 held by another server first (nothing is
// sent), device 0 from its answer to a query, device 1 waiting in its boot loader; the image devsim
// reports is the one served, by its SHA-256, and qvlctl asks ip(8) to remove the device's neighbour
// entry on the lab's interface.
#include "cli_run.h"
#include "lab_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvle2e;

namespace {

// Both values pick a device in devsim's reported state. LISTED also indexes the fleet filled by
// ReadDevsim, so the two have to number the devices alike. The two upgrade tests on this network
// use different devices, so neither image counts towards the other's list.
constexpr int LISTED = 0;
constexpr int BOOT_LOADER = 1;
constexpr int IMAGE_BYTES = 70000;

// Random bytes without NUL holding devsim's module code QEV-C3210 and its NUL.
QByteArray MakeImage(quint32 seed) {
    // The seed fixes the bytes, so a run can be repeated, and each test passes another seed so
    // that its SHA-256 tells its image apart.
    QRandomGenerator random(seed);
    QByteArray image(IMAGE_BYTES, '\0');
    // bounded(255) yields 0 to 254, so adding 1 gives 1 to 255 and never NUL.
    for (char& c : image)
        c = char(1 + random.bounded(255));
    // The explicit length 10 keeps the NUL after the nine characters, which a plain C string would
    // lose. Ten bytes replace ten at offset 35000, so the size stays 70000.
    image.replace(IMAGE_BYTES / 2, 10, QByteArray("QEV-C3210\0", 10));
    return image;
}

// Reads the state afresh on each call, so it can be polled. A state without "images" gives an
// empty array, the same as no image taken yet.
QJsonArray Images(int device, const char* stateVariable = "QVL_DEVSIM_STATE") {
    return DevsimState(device, qEnvironmentVariable(stateVariable)).value("images").toArray();
}

class LabCliUpgradeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a directory to write to.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The file is closed when the QFile goes out of scope, so the bytes are on disk before qvlctl
    // gets the path. A failed write marks the test as failed but still returns the path.
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }
    // Polls for up to five seconds, then reads the list once more and checks that copy. Exactly
    // one entry is required, so an image recorded earlier for the same device fails the check too.
    // A fatal failure leaves only this helper, not the calling test.
    void ExpectServed(int device, const QByteArray& image) {
        WaitUntil([&] { return !Images(device).isEmpty(); }, 5000);
        const QJsonArray images = Images(device);
        ASSERT_EQ(images.size(), 1) << QJsonDocument(images).toJson().toStdString();
        const QJsonObject o = images[0].toObject();
        EXPECT_EQ(o.value("size").toInt(), image.size());
        // toHex writes lowercase digits, so the state has to hold the digest in lowercase as well.
        EXPECT_EQ(o.value("sha256").toString().toLatin1(),
                  QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        EXPECT_TRUE(o.value("accepted").toBool());
        EXPECT_EQ(o.value("server").toString(), Lab().pcIp);
    }
    // An ip(8) of our own first on PATH, which writes down its arguments: what qvlctl started
    // is seen without touching the lab's neighbour table.
    QStringList RecordingIp() {
        const QString strBin = m_dir.filePath(QStringLiteral("bin"));
        EXPECT_TRUE(QDir().mkpath(strBin));
        QFile script(strBin + QStringLiteral("/ip"));
        // $0 is the script's own path, so the arguments land in bin/ip.args. Appending gives a
        // second call a line of its own, which breaks the exact comparison in the tests.
        EXPECT_TRUE(script.open(QIODevice::WriteOnly) &&
                    script.write("#!/bin/sh\necho \"$*\" >>\"$0.args\"\n") > 0);
        // Closing flushes the script and gives up the write handle, since Linux can refuse to
        // execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return {QStringLiteral("PATH=") + strBin + QLatin1Char(':') + qEnvironmentVariable("PATH")};
    }
    std::string IpArguments() {
        QFile file(m_dir.filePath(QStringLiteral("bin/ip.args")));
        // The shell creates the file before echo fills it, so existence alone is not enough to
        // wait for. If nothing arrives in time the result is an empty string, which fails the
        // comparison.
        WaitUntil([&] { return file.exists() && file.size() > 0; }, 5000);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    // Removed with its contents when the fixture is destroyed. Googletest builds a new fixture for
    // each test, so ip.args never carries over.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LabCliUpgradeTest, ARefusedImageSendsNothing) {
    std::vector<SimDevice> fleet;
    ASSERT_TRUE(ReadDevsim(fleet, nullptr));
    QByteArray other = MakeImage(3);
    // Overwrites the code at the same offset, leaving an image that is well formed but names
    // another module.
    other.replace(IMAGE_BYTES / 2, 10, QByteArray("QEV-M9999\0", 10));
    const CliRun run = Qvlctl({QStringLiteral("upgrade"), fleet[LISTED].current.ip,
                               QStringLiteral("--image"), Write("other.bin", other)});
    EXPECT_EQ(run.m_nCode, 2) << run;
    EXPECT_TRUE(run.m_strErr.contains(QLatin1String("nothing sent"))) << run;
    EXPECT_TRUE(Images(LISTED).isEmpty());
    // A usage error gives exit code 2 like the refused image, so the message is what tells the two
    // apart.
    const CliRun usage =
        Qvlctl({QStringLiteral("upgrade"), QStringLiteral("--boot-loader"),
                QStringLiteral("10.77.1.2"), QStringLiteral("--image"), Write("x.bin", other)});
    EXPECT_EQ(usage.m_nCode, 2) << usage;
    EXPECT_TRUE(usage.m_strErr.contains(QLatin1String("--module CODE is needed"))) << usage;
}

// Port 69 held by another TFTP server (tftpd-hpa when installed, else a plain socket): qvlctl
// says why, ends with 4, and the device never gets the upgrade request.
TEST_F(LabCliUpgradeTest, Port69HeldByAnotherServerSendsNothing) {
    std::vector<SimDevice> fleet;
    ASSERT_TRUE(ReadDevsim(fleet, nullptr));
    const QString tftpd =
        QStandardPaths::findExecutable(QStringLiteral("in.tftpd"), {QStringLiteral("/usr/sbin")});
    QProcess server;
    int fdHolder = -1;
    if (!tftpd.isEmpty()) {
        server.start(tftpd, {QStringLiteral("--foreground"), QStringLiteral("--listen"),
                             QStringLiteral("--address"), Lab().pcIp + QStringLiteral(":69"),
                             QStringLiteral("--secure"), QStringLiteral("--user"),
                             QStringLiteral("nobody"), m_dir.path()});
        ASSERT_TRUE(server.waitForStarted(5000));
    } else {
        fdHolder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(69);
        ASSERT_EQ(::bind(fdHolder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    }
    // Held once no other socket can bind it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(69);
            inet_pton(AF_INET, qPrintable(Lab().pcIp), &a.sin_addr);
            const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            return !free;
        },
        5000));
    const QJsonObject before = DevsimState(LISTED).value("counters").toObject();
    const CliRun run = Qvlctl({QStringLiteral("upgrade"), fleet[LISTED].current.ip,
                               QStringLiteral("--image"), Write("held.bin", MakeImage(5))});
    if (fdHolder >= 0)
        ::close(fdHolder);
    server.terminate();
    server.waitForFinished(5000);
    EXPECT_EQ(run.m_nCode, 4) << run;
    EXPECT_TRUE(run.m_strErr.contains(QLatin1String("Invalid IP or Port 69 already in use")))
        << run;
    EXPECT_TRUE(run.m_strErr.contains(QLatin1String("in use by another program"))) << run;
    // The device's result, and nothing else on standard output.
    EXPECT_EQ(run.m_strOut, fleet[LISTED].current.ip + QLatin1Char(' ') +
                                fleet[LISTED].current.mac + QStringLiteral(" failed\n"))
        << run;
    // devsim would have counted the request and entered its boot loader.
    EXPECT_EQ(DevsimState(LISTED).value("counters").toObject().value("upgrades").toInt(),
              before.value("upgrades").toInt());
    for (const QJsonObject& e : DevsimEvents("bootloader"))
        EXPECT_NE(e.value("device").toInt(-1), LISTED) << "the device entered its boot loader";
    EXPECT_TRUE(Images(LISTED).isEmpty());
}

TEST_F(LabCliUpgradeTest, OneDeviceByItsAddress) {
    std::vector<SimDevice> fleet;
    ASSERT_TRUE(ReadDevsim(fleet, nullptr));
    const QByteArray image = MakeImage(1);
    const CliRun run = Qvlctl({QStringLiteral("upgrade"), fleet[LISTED].current.ip,
                               QStringLiteral("--image"), Write("firmware.bin", image)},
                              RecordingIp());
    ASSERT_EQ(run.m_nCode, 0) << run;
    // The whole text is compared, including echo's newline, so an extra or different ip call fails
    // here.
    EXPECT_EQ(
        IpArguments(),
        QStringLiteral("neigh del %1 dev lab0\n").arg(fleet[LISTED].current.ip).toStdString());
    EXPECT_EQ(run.m_strOut, fleet[LISTED].current.ip + QLatin1Char(' ') +
                                fleet[LISTED].current.mac + QStringLiteral(" upgraded\n"));
    EXPECT_FALSE(run.m_strErr.contains(QLatin1String("blocks"))) << "no terminal, no progress";
    ExpectServed(LISTED, image);
}

TEST_F(LabCliUpgradeTest, ADeviceWaitingInItsBootLoader) {
    const QByteArray image = MakeImage(2);
    // Has to be the address of devsim's device BOOT_LOADER, because ExpectServed looks it up by
    // index and not by address.
    const QString strIp = QStringLiteral("10.77.1.2");
    const CliRun run = Qvlctl({QStringLiteral("upgrade"), QStringLiteral("--boot-loader"), strIp,
                               QStringLiteral("--module"), QStringLiteral("QEV-C3210"),
                               QStringLiteral("--image"), Write("boot.bin", image)},
                              RecordingIp());
    ASSERT_EQ(run.m_nCode, 0) << run;
    EXPECT_EQ(IpArguments(), QStringLiteral("neigh del %1 dev lab0\n").arg(strIp).toStdString());
    // The dash stands where the run by query prints the MAC address.
    EXPECT_EQ(run.m_strOut, strIp + QStringLiteral(" - upgraded\n"));
    ExpectServed(BOOT_LOADER, image);
}

// With --adapter the image is served from that adapter's address: a device on a second network
// cannot reach the first network's.
TEST_F(LabCliUpgradeTest, OnTheSecondNetworkServedFromItsAdapter) {
    // An unset variable reads as an empty string, so the test is skipped then too.
    if (qEnvironmentVariable("QVL_LAB2") != QLatin1String("separate"))
        GTEST_SKIP() << "needs scripts/lab.sh --second-network separate";
    const QByteArray image = MakeImage(4);
    const QString strIp = qEnvironmentVariable("QVL_LAB2_DEVICE_FIRST_IP");
    const CliRun run =
        Qvlctl({QStringLiteral("upgrade"), strIp, QStringLiteral("--adapter"),
                QStringLiteral("lab2"), QStringLiteral("--image"), Write("second.bin", image)},
               RecordingIp());
    ASSERT_EQ(run.m_nCode, 0) << run;
    EXPECT_EQ(IpArguments(), QStringLiteral("neigh del %1 dev lab2\n").arg(strIp).toStdString());
    // ExpectServed does not fit here: it reads the first devsim's state and expects the first
    // network's PC address.
    WaitUntil([&] { return !Images(0, "QVL_DEVSIM2_STATE").isEmpty(); }, 5000);
    const QJsonArray images = Images(0, "QVL_DEVSIM2_STATE");
    ASSERT_EQ(images.size(), 1) << QJsonDocument(images).toJson().toStdString();
    EXPECT_TRUE(images[0].toObject().value("accepted").toBool());
    EXPECT_EQ(images[0].toObject().value("server").toString(),
              qEnvironmentVariable("QVL_LAB2_PC_IP"));
}

int main(int argc, char** argv) {
    return LabCliMain(argc, argv);
}
