// qvlctl apply's decisions in the lab's PC namespace against devsim's fleet of four: the
// device read first, an unchanged one left alone, --check and --diff, a file saved from
// another device, an address another device answers at, the whole-configuration check's
// table with nothing set up, and --json results a script parses. Device 3 has the password
// 4321.
#include "cli_run.h"
#include "lab_support.h"

#include "protocol/config_item_names.h"
#include "unit/protocol/config_check_cases.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qvle2e;

namespace {

constexpr int FLEET = 4;
constexpr int WITH_PASSWORD = 3;

long long Setups(const std::vector<SimDevice>& devices) {
    long long n = 0;
    for (const SimDevice& d : devices)
        n += d.setups + d.resets + d.reboots;
    return n;
}

class LabCliApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Devices set up by an earlier test have restarted.
        std::vector<SimDevice> fleet;
        ASSERT_TRUE(WaitForDevsim(
            [](const std::vector<SimDevice>& devices) {
                return int(devices.size()) == FLEET && AllRunning(devices);
            },
            20000, fleet));
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // The device's own configuration, saved by qvlctl.
    QString Saved(const SimDevice& d, const char* name) {
        const QString path = Path(name);
        const CliRun save = Qvlctl({QStringLiteral("save"), d.current.ip, path});
        EXPECT_EQ(save.m_nCode, 0) << save;
        return path;
    }
    static CliRun Apply(const SimDevice& d, const QString& file, QStringList more = {}) {
        return Qvlctl(QStringList{QStringLiteral("apply"), d.current.ip, file} + more);
    }
    static QString Line(const SimDevice& d, const char* result) {
        return d.current.ip + QLatin1Char(' ') + d.current.mac + QLatin1Char(' ') +
               QLatin1String(result) + QLatin1Char('\n');
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LabCliApplyTest, AnUnchangedDeviceIsLeftAloneAndACheckSendsNothing) {
    const SimDevice d = Fleet()[0];
    const QString file = Saved(d, "own.log");
    const long long nBefore = Setups(Fleet());

    const CliRun same = Apply(d, file);
    EXPECT_EQ(same.m_nCode, 0) << same;
    EXPECT_EQ(same.m_strOut, Line(d, "unchanged")) << same;

    const CliRun plan = Apply(d, file,
                              {QStringLiteral("--check"), QStringLiteral("--diff"),
                               QStringLiteral("--set"), QStringLiteral("baud_rate=1"),
                               QStringLiteral("--set"), QStringLiteral("transmit_time=42")});
    EXPECT_EQ(plan.m_nCode, 0) << plan;
    EXPECT_EQ(plan.m_strOut, Line(d, "would-change")) << plan;
    EXPECT_TRUE(plan.m_strErr.contains(QLatin1String("transmit_time (item 20): '0' -> '42'\n")))
        << plan;
    EXPECT_TRUE(plan.m_strErr.contains(QLatin1String("baud_rate (item 21): '5' -> '1'\n"))) << plan;
    // Spelled otherwise, the same values: still nothing to do.
    const CliRun spelled = Apply(d, file,
                                 {QStringLiteral("--set"), QStringLiteral("gateway=") + Lab().pcIp,
                                  QStringLiteral("--set"), QStringLiteral("baud_rate=05")});
    EXPECT_EQ(spelled.m_strOut, Line(d, "unchanged")) << spelled;

    EXPECT_EQ(Setups(Fleet()), nBefore);

    // Applied once, the second apply of the same change is a no-op.
    const QStringList change = {QStringLiteral("--set"), QStringLiteral("transmit_time=42")};
    const CliRun first = Apply(d, file, change);
    EXPECT_EQ(first.m_strOut, Line(d, "applied")) << first;
    std::vector<SimDevice> after;
    ASSERT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& fleet) {
            return int(fleet.size()) == FLEET && fleet[0].setups == 1 && AllRunning(fleet);
        },
        10000, after));
    const CliRun second = Apply(d, file, change);
    EXPECT_EQ(second.m_strOut, Line(d, "unchanged")) << second;
    EXPECT_EQ(Fleet()[0].setups, 1);
}

TEST_F(LabCliApplyTest, AFileFromAnotherDeviceKeepsTheTargetsIdentity) {
    const std::vector<SimDevice> before = Fleet();
    const SimDevice& source = before[1];
    const SimDevice& target = before[2];
    const QString file = Saved(source, "source.log");

    // --with-identity would give the target the source's address, where the source answers.
    const CliRun taken =
        Apply(target, file, {QStringLiteral("--with-identity"), QStringLiteral("--json")});
    EXPECT_EQ(taken.m_nCode, 1) << taken;
    const QJsonObject conflict = QJsonDocument::fromJson(taken.m_strOut.toUtf8()).object();
    EXPECT_EQ(conflict["result"].toString(), QStringLiteral("conflict")) << taken;
    EXPECT_EQ(conflict["conflict_mac"].toString(), source.current.mac) << taken;
    EXPECT_FALSE(conflict["sent"].toBool());
    EXPECT_TRUE(taken.m_strErr.contains(source.current.mac +
                                        QStringLiteral(" already answers at ") + source.current.ip))
        << taken;
    EXPECT_EQ(Fleet()[2].setups, 0);

    // Without it the target keeps its name and static IP, and says so.
    const CliRun kept = Apply(target, file, {QStringLiteral("--diff")});
    EXPECT_TRUE(kept.m_strErr.contains(
        QStringLiteral("was saved from %1: the device keeps its name '%2' and static IP '%3'")
            .arg(source.current.mac, target.current.name, target.current.ip)))
        << kept;
    EXPECT_FALSE(kept.m_strErr.contains(QLatin1String("device_name (item 0)"))) << kept;
    std::vector<SimDevice> after;
    ASSERT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& fleet) {
            return int(fleet.size()) == FLEET && fleet[2].setups == 1 && AllRunning(fleet);
        },
        10000, after))
        << kept;
    EXPECT_EQ(after[2].current.name, target.current.name);
    EXPECT_EQ(after[2].current.ip, target.current.ip);
    EXPECT_EQ(after[2].current.port, source.current.port);
    EXPECT_EQ(after[1].setups, 0);
}

// The whole-configuration check's table through qvlctl apply: a value outside it is refused
// with exit status 2, naming the item and what it accepts; one inside it would be applied.
// Not one setup goes out.
TEST_F(LabCliApplyTest, TheChecksTableWithNothingSetUp) {
    const SimDevice d = Fleet()[0];
    ASSERT_FALSE(d.current.dhcp);
    const QString file = Saved(d, "table.log");
    const long long nBefore = Setups(Fleet());
    for (const qvltest::ConfigCheckCase& c : qvltest::ConfigCheckCases()) {
        const std::string strName = qvl::protocol::ConfigItemName(c.item);
        SCOPED_TRACE(testing::Message() << strName << "=" << c.value);
        const CliRun run =
            Apply(d, file,
                  {QStringLiteral("--check"), QStringLiteral("--set"),
                   QString::fromStdString(strName) + QLatin1Char('=') + QLatin1String(c.value)});
        if (c.accepted) {
            EXPECT_EQ(run.m_nCode, 0) << run;
            EXPECT_TRUE(run.m_strOut == Line(d, "would-change") ||
                        run.m_strOut == Line(d, "unchanged"))
                << run;
            continue;
        }
        EXPECT_EQ(run.m_nCode, 2) << run;
        EXPECT_EQ(run.m_strOut, Line(d, "refused")) << run;
        EXPECT_TRUE(run.m_strErr.contains(
            QString::fromStdString(strName) +
            QStringLiteral(" (item %1): '%2'").arg(c.item).arg(QLatin1String(c.value))))
            << run;
        EXPECT_TRUE(run.m_strErr.contains(QLatin1String("accepts"))) << run;
        EXPECT_TRUE(run.m_strErr.contains(QLatin1String("nothing sent"))) << run;
    }
    // A settings file edited by hand: its line named.
    QByteArray bytes = ReadAll(file);
    const qsizetype at = [&] {
        qsizetype pos = 0;
        for (int k = 1; k < 22; ++k)
            pos = bytes.indexOf('\n', pos) + 1;
        return pos;
    }();
    bytes.replace(at, 2, "42");
    QFile edited(Path("edited.log"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly) && edited.write(bytes) == bytes.size());
    edited.close();
    const CliRun run = Apply(d, Path("edited.log"));
    EXPECT_EQ(run.m_nCode, 2) << run;
    EXPECT_TRUE(run.m_strErr.contains(
        QStringLiteral("baud_rate (item 21): '42' (line 22 of %1): accepts 0 to 8 (0 921600")
            .arg(Path("edited.log"))))
        << run;
    EXPECT_EQ(Setups(Fleet()), nBefore);
}

// A provisioning run as a script sees it: one JSON object per device, whatever happened to it.
TEST_F(LabCliApplyTest, JsonResultsOfAMixedRun) {
    const std::vector<SimDevice> fleet = Fleet();
    const QString file = Saved(fleet[1], "mixed.log");
    const QString json = QStringLiteral("--json");
    struct Row {
        QStringList args;
        const char* result;
        int code;
    };
    const std::vector<Row> rows = {
        {{fleet[1].current.ip, file, json}, "unchanged", 0},
        {{fleet[1].current.ip, file, json, QStringLiteral("--set"),
          QStringLiteral("transmit_time=9")},
         "applied",
         0},
        {{fleet[0].current.ip, file, json, QStringLiteral("--set"), QStringLiteral("dhcp=7")},
         "refused",
         2},
        {{QStringLiteral("00-1A-2B-99-99-99"), file, json}, "not-found", 3},
        {{fleet[WITH_PASSWORD].current.ip, file, json, QStringLiteral("--set"),
          QStringLiteral("device_name=PW")},
         "refused",
         2},
    };
    for (const Row& row : rows) {
        const CliRun run = Qvlctl(QStringList{QStringLiteral("apply")} + row.args);
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(run.m_nCode, row.code) << run;
        ASSERT_EQ(run.m_strOut.count(QLatin1Char('\n')), 1) << run;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(run.m_strOut.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run;
        EXPECT_EQ(o["result"].toString(), QLatin1String(row.result)) << run;
        EXPECT_TRUE(o.contains("address") && o.contains("mac") && o.contains("reason") &&
                    o.contains("changes"))
            << run;
        const QString strResult = QLatin1String(row.result);
        if (strResult == QLatin1String("applied")) {
            EXPECT_EQ(o["mac"].toString(), fleet[1].current.mac);
            EXPECT_TRUE(o["sent"].toBool());
            const QJsonObject change = o["changes"].toArray().at(0).toObject();
            EXPECT_EQ(change["name"].toString(), QStringLiteral("transmit_time"));
            EXPECT_EQ(change["after"].toString(), QStringLiteral("9"));
        } else if (strResult == QLatin1String("not-found")) {
            EXPECT_TRUE(o["address"].isNull());
            EXPECT_EQ(o["mac"].toString(), QStringLiteral("00-1A-2B-99-99-99"));
        } else if (strResult == QLatin1String("refused")) {
            EXPECT_FALSE(o["sent"].toBool());
            EXPECT_FALSE(o["reason"].toString().isEmpty());
        }
    }
    std::vector<SimDevice> after;
    ASSERT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& devices) {
            return int(devices.size()) == FLEET && devices[1].setups >= 1 && AllRunning(devices);
        },
        10000, after));
    EXPECT_EQ(after[1].setups, fleet[1].setups + 1);
    EXPECT_EQ(after[0].setups, fleet[0].setups);
    EXPECT_EQ(after[WITH_PASSWORD].setups, fleet[WITH_PASSWORD].setups);

    // restore and reboot report the same objects: a MAC not found stops them before anything
    // is sent, and each device named has its object.
    const CliRun reboot = Qvlctl(
        {QStringLiteral("reboot"), QStringLiteral("00-1A-2B-99-99-98"), fleet[0].current.ip, json});
    EXPECT_EQ(reboot.m_nCode, 3) << reboot;
    const QStringList lines = reboot.m_strOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << reboot;
    EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8()).object()["result"].toString(),
              QStringLiteral("not-found"));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1].toUtf8()).object()["result"].toString(),
              QStringLiteral("refused"));
    EXPECT_EQ(Fleet()[0].reboots, fleet[0].reboots);
}

int main(int argc, char** argv) {
    return LabCliMain(argc, argv);
}
