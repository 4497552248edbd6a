// qvlctl upgrade of four devices in one run, two at a time, against devsim: device 1's boot
// loader drops out mid-transfer, device 2's module code refuses the image (it is never sent into
// its boot loader); devices 0 and 3 are upgraded, by the image's SHA-256 in devsim's state, and
// every device has its own result, in the order given, plain and --json.
#include "cli_run.h"
#include "lab_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qvle2e;

namespace {

constexpr int LOST = 1;
constexpr int OTHER_MODULE = 2;
constexpr int IMAGE_BYTES = 90000;

// Random bytes without NUL holding devsim's default module code QEV-C3210 and its NUL.
QByteArray MakeImage(quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray image(IMAGE_BYTES, '\0');
    for (char& c : image)
        c = char(1 + random.bounded(255));
    image.replace(IMAGE_BYTES / 3, 10, QByteArray("QEV-C3210\0", 10));
    return image;
}

QJsonArray Images(int device) {
    return DevsimState(device).value("images").toArray();
}

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

TEST(LabCliUpgradeFleet, FourDevicesOneLostOneRefusedTheOthersUpgraded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<SimDevice> fleet = Fleet();
    ASSERT_EQ(fleet.size(), 4u);
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "--json" : "plain");
        const QByteArray image = MakeImage(bJson ? 2 : 1);
        const QString path =
            dir.filePath(bJson ? QStringLiteral("b.bin") : QStringLiteral("a.bin"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
        }
        const int nImagesBefore = int(Images(0).size());
        const int nUpgradesBefore =
            DevsimState(OTHER_MODULE).value("counters").toObject().value("upgrades").toInt();
        // Devices by address and by MAC, mixed.
        QStringList args{
            QStringLiteral("upgrade"), fleet[0].current.ip,       fleet[1].current.mac,
            fleet[2].current.ip,       fleet[3].current.mac,      QStringLiteral("--jobs"),
            QStringLiteral("2"),       QStringLiteral("--image"), path};
        if (bJson)
            args << QStringLiteral("--json");
        const CliRun run = Qvlctl(args, {}, 240000);
        EXPECT_EQ(run.m_nCode, 1) << run;

        const char* want[] = {"upgraded", "failed", "refused", "upgraded"};
        const QStringList lines = run.m_strOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << run;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const SimSettings& d = fleet[std::size_t(i)].current;
            if (!bJson) {
                EXPECT_EQ(lines[i], d.ip + QLatin1Char(' ') + d.mac + QLatin1Char(' ') +
                                        QLatin1String(want[i]))
                    << run;
                continue;
            }
            const QJsonObject o = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            EXPECT_EQ(o.value("address").toString(), d.ip) << run;
            EXPECT_EQ(o.value("mac").toString(), d.mac) << run;
            EXPECT_EQ(o.value("result").toString(), QLatin1String(want[i])) << run;
            EXPECT_EQ(o.value("sent").toBool(), i != OTHER_MODULE) << run;
        }
        // Each failure says why, naming its device.
        EXPECT_TRUE(run.m_strErr.contains(fleet[LOST].current.ip + QLatin1Char(' ') +
                                          fleet[LOST].current.mac +
                                          QStringLiteral(": TFTP timeout !!")))
            << run;
        EXPECT_TRUE(run.m_strErr.contains(QStringLiteral("nothing sent"))) << run;

        // The two upgraded devices hold the image, byte for byte.
        for (int i : {0, 3}) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(WaitUntil([&] { return Images(i).size() > nImagesBefore; }, 10000));
            const QJsonObject o = Images(i).last().toObject();
            EXPECT_EQ(o.value("size").toInt(), image.size());
            EXPECT_EQ(o.value("sha256").toString().toLatin1(), Sha256(image));
            EXPECT_TRUE(o.value("accepted").toBool());
            EXPECT_EQ(o.value("server").toString(), Lab().pcIp);
        }
        // The lost one holds none of it; the refused one never got the upgrade request.
        for (const QJsonValue& v : Images(LOST))
            EXPECT_NE(v.toObject().value("sha256").toString().toLatin1(), Sha256(image));
        EXPECT_EQ(DevsimState(OTHER_MODULE).value("counters").toObject().value("upgrades").toInt(),
                  nUpgradesBefore);
        for (const QJsonObject& e : DevsimEvents("bootloader"))
            EXPECT_NE(e.value("device").toInt(-1), OTHER_MODULE) << "sent into its boot loader";
        // The firmware file is only read.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(Sha256(file.readAll()), Sha256(image));
        // Every device back up before the next round.
        std::vector<SimDevice> now;
        EXPECT_TRUE(WaitForDevsim(
            [](const std::vector<SimDevice>& ds) {
                for (const SimDevice& d : ds)
                    if (d.runState != QLatin1String("running"))
                        return false;
                return true;
            },
            60000, now));
    }
}

// A MAC nobody answers for stops the run before any device is sent into its boot loader.
TEST(LabCliUpgradeFleet, AMacNotFoundSendsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<SimDevice> fleet = Fleet();
    const QString path = dir.filePath(QStringLiteral("c.bin"));
    {
        QFile file(path);
        const QByteArray image = MakeImage(3);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
    }
    auto upgrades = [] {
        int n = 0;
        for (int i = 0; i < 4; ++i)
            n += DevsimState(i).value("counters").toObject().value("upgrades").toInt();
        return n;
    };
    const int nBefore = upgrades();
    const CliRun run =
        Qvlctl({QStringLiteral("upgrade"), fleet[0].current.ip, QStringLiteral("02-00-00-00-99-99"),
                QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--image"), path});
    EXPECT_EQ(run.m_nCode, 3) << run;
    EXPECT_EQ(run.m_strOut, fleet[0].current.ip + QStringLiteral(" - refused\n") +
                                QStringLiteral("- 02-00-00-00-99-99 not-found\n"))
        << run;
    EXPECT_EQ(upgrades(), nBefore) << "a device was sent its upgrade request";
}

int main(int argc, char** argv) {
    return LabCliMain(argc, argv);
}
