// qvlctl in the lab's PC namespace against devsim's fleet. The tests share the fleet and run
// in this order: bad input first, while the request counts are those of a fresh fleet.
#include "cli_run.h"
#include "lab_support.h"

#include "protocol/config_item_names.h"
#include "protocol/config_items.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvle2e;

namespace {

// FLEET is the number of devices; the others are indexes into the fleet counted from 0, so SILENT
// at 7 is the last device.
constexpr int FLEET = 8;
constexpr int CLIENT = 3;
constexpr int CONNECTED = 4;
constexpr int NAMELESS = 5;
constexpr int SILENT = 7;

// Empty parts are dropped, so the newline that ends the output does not add a line to the counts
// the tests compare.
QStringList Lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The requests of a type that devsim logged for a device, as hex text.
QStringList LoggedRequests(const QString& mac, int type) {
    // toInt(-1) keeps an event without a numeric type from passing for type 0, the search request.
    QStringList hex;
    for (const QJsonObject& o : DevsimEvents("request"))
        if (o.value(QLatin1String("mac")).toString() == mac &&
            o.value(QLatin1String("type")).toInt(-1) == type)
            hex.append(o.value(QLatin1String("hex")).toString());
    return hex;
}

// The same once devsim's log holds n of them (it is written a moment after the event).
QStringList LoggedRequests(const QString& mac, int type, int n) {
    // hex keeps the last reading even when the wait runs out, so a missing request shows up in the
    // caller's check of the size. The list may hold more than n entries, which lets a test that
    // asks for 1 and expects exactly 1 notice a second request already in the log.
    QStringList hex;
    WaitUntil(
        [&] {
            hex = LoggedRequests(mac, type);
            return hex.size() >= n;
        },
        5000);
    return hex;
}

// The identification request the window builds for a device shown under this name.
QString IdentificationHex(int type, const QString& name, const QString& mac) {
    // The request is 212 bytes: the signature in bytes 0 to 7, the type in 8, a byte in 9 that is
    // 1 for type 8 and 0 for the others, the name in 10 to 25, the MAC in 26 to 31, and zeros
    // after that.
    QByteArray bytes(212, '\0');
    bytes.replace(0, 8, "QEV-CXXX");
    bytes[8] = char(type);
    bytes[9] = char(type == 8 ? 1 : 0);
    // Cut to 16 bytes, the name ends at byte 25 at the latest, just before the MAC. Exactly
    // n.size() bytes are replaced, so nothing behind the name shifts, and a shorter name stays
    // padded with zeros.
    const QByteArray n = name.toLatin1().left(16);
    bytes.replace(10, int(n.size()), n);
    // With the hyphens gone the 12 hex digits give the 6 bytes that fill 26 to 31.
    const QByteArray m = QByteArray::fromHex(QString(mac).remove(QLatin1Char('-')).toLatin1());
    bytes.replace(26, 6, m);
    return QString::fromLatin1(bytes.toHex());
}

class LabCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Devices rebooted by an earlier test are back.
        std::vector<SimDevice> fleet;
        // all_of is true for an empty list, so the count is checked first. SILENT only has to be
        // listed: it may still be in its long reboot, and waiting for it to run could use up the
        // whole 20 seconds.
        ASSERT_TRUE(WaitForDevsim(
            [](const std::vector<SimDevice>& devices) {
                return int(devices.size()) == FLEET &&
                       std::all_of(devices.begin(), devices.end(), [](const SimDevice& d) {
                           return d.runState == QLatin1String("running") || d.index == SILENT;
                       });
            },
            20000, fleet));
    }
};

} // namespace

TEST_F(LabCliTest, BadInputSendsNothingAndSaysWhy) {
    const long long nBefore = Requests(Fleet());
    const std::vector<RefusedCase> cases = {
        {{}, 2, "no command"},
        {{QStringLiteral("frobnicate")}, 2, "unknown command 'frobnicate'"},
        {{QStringLiteral("search"), QStringLiteral("--verbose")}, 2, "unknown option '--verbose'"},
        {{QStringLiteral("search"), QStringLiteral("--ip"), QStringLiteral("10.77.1.300")},
         2,
         "not an IPv4 address"},
        {{QStringLiteral("search"), QStringLiteral("--ip"), QStringLiteral("255.255.255.255")},
         2,
         "not the address of one device"},
        {{QStringLiteral("search"), QStringLiteral("--broadcast"), QStringLiteral("--multicast")},
         2,
         "only one of"},
        {{QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("--csv")},
         2,
         "only one of --json and --csv"},
        {{QStringLiteral("search"), QStringLiteral("--wait-ms"), QStringLiteral("0")},
         2,
         "--wait-ms"},
        {{QStringLiteral("show")}, 2, "no DEVICE"},
        {{QStringLiteral("show"), QStringLiteral("10.77.1.1"), QStringLiteral("--jobs"),
          QStringLiteral("0")},
         2,
         "--jobs: expected"},
        {{QStringLiteral("show"), QStringLiteral("10.77.1")}, 2, "not an IPv4 address or MAC"},
        {{QStringLiteral("restore"), QStringLiteral("10.77.1.1"), QStringLiteral("00-1A-2B")},
         2,
         "not an IPv4 address or MAC"},
        {{QStringLiteral("reboot"), QStringLiteral("10.77.1.1"), QStringLiteral("--force")},
         2,
         "unknown option '--force'"},
    };
    ExpectRefused(cases);
    // No datagram reached a device: the command line was refused before any socket opened.
    EXPECT_EQ(Requests(Fleet()), nBefore);

    // A MAC that no device has: the search goes out, no request to any device follows.
    const CliRun run = Qvlctl({QStringLiteral("reboot"), QStringLiteral("00-1A-2B-99-99-99"),
                               QStringLiteral("10.77.1.1")});
    EXPECT_EQ(run.m_nCode, 3) << run;
    EXPECT_TRUE(run.m_strErr.contains(QLatin1String("no device with MAC 00-1A-2B-99-99-99")))
        << run;
    // Every device named gets its line; none is sent anything.
    EXPECT_EQ(run.m_strOut, QStringLiteral("- 00-1A-2B-99-99-99 not-found\n10.77.1.1 - refused\n"))
        << run;
    for (const SimDevice& d : Fleet())
        EXPECT_EQ(d.reboots, 0) << d.index;
    EXPECT_EQ(LoggedRequests(Fleet()[0].current.mac, 0, 1).size(), 1); // the search alone

    // The search port held by another program: a network problem, said as such.
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(25120);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        const CliRun busy = Qvlctl({QStringLiteral("search")});
        close(fd);
        EXPECT_EQ(busy.m_nCode, 4) << busy;
        EXPECT_TRUE(busy.m_strErr.contains(QLatin1String("cannot open UDP port 25120: Address "
                                                         "already in use")))
            << busy;
    }

    // An address where no device is: nothing answered.
    const CliRun show = Qvlctl({QStringLiteral("show"), QStringLiteral("10.77.9.9")});
    EXPECT_EQ(show.m_nCode, 3) << show;
    EXPECT_TRUE(show.m_strErr.contains(QLatin1String("no answer from 10.77.9.9"))) << show;
}

TEST_F(LabCliTest, SearchEachMethodAsJsonCsvAndTable) {
    const std::vector<SimDevice> fleet = Fleet();
    ASSERT_EQ(int(fleet.size()), FLEET);
    // The order matters: the CSV header must be these names joined by commas, and checkRows reads
    // cells by position. Cell 2 is the MAC, cells 0 to 7 are the texts of the device list, and 8
    // to 10 are the module, its type and its version.
    const QStringList keys = {"no",
                              "name",
                              "mac",
                              "dhcp",
                              "ip",
                              "port",
                              "mode",
                              "status",
                              "module",
                              "device_type",
                              "firmware_version"};
    // The pointer leads into fleet, which is const and lives as long as the test; nullptr means
    // that a row carries a MAC devsim does not have.
    auto byMac = [&](const QString& mac) -> const SimDevice* {
        for (const SimDevice& d : fleet)
            if (d.current.mac == mac)
                return &d;
        return nullptr;
    };
    // Every device once, with the list's texts for the row it is in.
    auto checkRows = [&](const std::vector<QStringList>& rows, int expected) {
        // An ASSERT returns from this lambda only, so the test goes on with the next output
        // format. It also needs a function returning void, which is why jsonRows, with its result,
        // uses EXPECT.
        ASSERT_EQ(int(rows.size()), expected);
        for (int r = 0; r < int(rows.size()); ++r) {
            ASSERT_EQ(rows[std::size_t(r)].size(), keys.size());
            const SimDevice* d = byMac(rows[std::size_t(r)][2]);
            ASSERT_NE(d, nullptr) << rows[std::size_t(r)][2].toStdString();
            // Replies need not come in fleet order. The MAC picks the device, and the row index r,
            // counted from 0, goes into the expected texts because some of them depend on the row.
            const std::vector<QString> cells = ExpectedCells(d->current, r);
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(rows[std::size_t(r)][c], cells[std::size_t(c)])
                    << "row " << r << " " << keys[c].toStdString();
            EXPECT_EQ(rows[std::size_t(r)][8], QStringLiteral("QEV-C3210"));
            EXPECT_EQ(rows[std::size_t(r)][9], QStringLiteral("0"));
            EXPECT_EQ(rows[std::size_t(r)][10], QStringLiteral("1105"));
        }
    };
    // Each line of output is a JSON object of its own, so the lines are parsed one at a time and
    // not as one document. The result has the same shape as split CSV lines, and checkRows serves
    // both.
    auto jsonRows = [&](const CliRun& run) {
        std::vector<QStringList> rows;
        for (const QString& line : Lines(run.m_strOut)) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            const QJsonObject o = doc.object();
            // The fields are looked up by name, so their order in the object is free. The count
            // rules out extra ones.
            EXPECT_EQ(o.keys().size(), keys.size());
            QStringList row;
            for (const QString& key : keys) {
                const QJsonValue v = o.value(key);
                const bool bNumber = key == QLatin1String("no") || key == QLatin1String("port") ||
                                     key == QLatin1String("device_type") ||
                                     key == QLatin1String("firmware_version");
                // The four numeric fields must be JSON numbers and no other field may be one.
                // After this check the type is dropped: port 6003 becomes the text 6003, to
                // compare with the cells.
                EXPECT_EQ(v.isDouble(), bNumber) << key.toStdString();
                row.append(v.isDouble() ? QString::number(v.toInt()) : v.toString());
            }
            rows.push_back(row);
        }
        return rows;
    };

    for (const QStringList& method : {QStringList{}, QStringList{QStringLiteral("--broadcast")},
                                      QStringList{QStringLiteral("--multicast")},
                                      QStringList{QStringLiteral("--multicast"), Lab().group}}) {
        SCOPED_TRACE(method.join(QLatin1Char(' ')).toStdString());
        // For JSON the format option comes after the method, for CSV before it. A bare
        // --multicast, whose group is optional, is thus met once with another option behind it and
        // once at the end of the command line.
        const CliRun json = Qvlctl(QStringList{QStringLiteral("search")} + method +
                                   QStringList{QStringLiteral("--json")});
        ASSERT_EQ(json.m_nCode, 0) << json;
        checkRows(jsonRows(json), FLEET);

        const CliRun csv =
            Qvlctl(QStringList{QStringLiteral("search"), QStringLiteral("--csv")} + method);
        ASSERT_EQ(csv.m_nCode, 0) << csv;
        QStringList lines = Lines(csv.m_strOut);
        ASSERT_FALSE(lines.isEmpty());
        // takeFirst removes the header as it is compared, which leaves one line per device for
        // checkRows.
        EXPECT_EQ(lines.takeFirst(), keys.join(QLatin1Char(',')));
        std::vector<QStringList> rows;
        // split keeps empty cells, so a device without some text still gives 11 cells. Quotes are
        // not interpreted: a cell holding a comma would fail the cell count.
        for (const QString& line : lines)
            rows.push_back(line.split(QLatin1Char(',')));
        checkRows(rows, FLEET);
    }

    // The table: a header and a line per device, columns apart by blanks.
    const CliRun table = Qvlctl({QStringLiteral("search")});
    ASSERT_EQ(table.m_nCode, 0) << table;
    const QStringList lines = Lines(table.m_strOut);
    ASSERT_EQ(lines.size(), FLEET + 1) << table;
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("NO.  Device Name")));
    EXPECT_TRUE(table.m_strOut.contains(QLatin1String("QEV-C3XXX"))); // the nameless device

    // By address: that device alone, in row 1.
    const SimDevice& client = fleet[CLIENT];
    const CliRun ip = Qvlctl({QStringLiteral("search"), QStringLiteral("--ip"), client.current.ip,
                              QStringLiteral("--json")});
    ASSERT_EQ(ip.m_nCode, 0) << ip;
    // One row is expected, so only r = 0 is checked: the device has index 3 in the fleet but is
    // numbered as the first row.
    checkRows(jsonRows(ip), 1);
    EXPECT_TRUE(ip.m_strOut.contains(QLatin1String("\"mode\":\"Slave\",\"status\":\"Idle\"")));
    EXPECT_TRUE(ip.m_strOut.contains(QLatin1String("\"port\":6003")));

    // A group nobody listens to: nothing answered.
    const CliRun none =
        Qvlctl({QStringLiteral("search"), QStringLiteral("--multicast"),
                QStringLiteral("239.9.9.9"), QStringLiteral("--wait-ms"), QStringLiteral("300")});
    // Since no reply can end it early, this search is given a wait of only 300 ms.
    EXPECT_EQ(none.m_nCode, 3) << none;
    EXPECT_TRUE(none.m_strOut.isEmpty()) << none;
    EXPECT_TRUE(none.m_strErr.contains(QLatin1String("no device answered"))) << none;
}

TEST_F(LabCliTest, ShowGivesTheNinetyOneItemsByAddressOrMac) {
    const std::vector<SimDevice> fleet = Fleet();
    const SimDevice& d = fleet[CONNECTED];
    const CliRun json = Qvlctl({QStringLiteral("show"), d.current.ip, QStringLiteral("--json")});
    ASSERT_EQ(json.m_nCode, 0) << json;
    const QJsonObject o = QJsonDocument::fromJson(json.m_strOut.toUtf8()).object();
    // QJsonObject holds a name once, so the right count together with the presence of each name
    // below means exactly these items and no others.
    ASSERT_EQ(o.size(), qvl::protocol::CONFIG_ITEM_COUNT) << json;
    for (int k = 0; k < qvl::protocol::CONFIG_ITEM_COUNT; ++k)
        EXPECT_TRUE(o.contains(QString::fromStdString(qvl::protocol::ConfigItemName(k)))) << k;
    EXPECT_EQ(o.value(QLatin1String("device_name")).toString(), d.current.name);
    EXPECT_EQ(o.value(QLatin1String("mac_address")).toString(), d.current.mac);
    EXPECT_EQ(o.value(QLatin1String("server_static_listening_ip")).toString(), d.current.ip);
    EXPECT_EQ(o.value(QLatin1String("server_data_listening_port")).toString(),
              QString::number(d.current.port));
    EXPECT_EQ(o.value(QLatin1String("netmask")).toString(), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(o.value(QLatin1String("gateway")).toString(), Lab().pcIp);
    EXPECT_EQ(o.value(QLatin1String("module_name")).toString(), QStringLiteral("QEV-C3210"));
    EXPECT_EQ(o.value(QLatin1String("firmware_version")).toString(), QStringLiteral("1105"));
    EXPECT_EQ(o.value(QLatin1String("baud_rate")).toString(), QStringLiteral("5")); // 9600

    // By MAC, in either spelling, through a search: the same items as a table.
    QString colons = d.current.mac.toLower();
    colons.replace(QLatin1Char('-'), QLatin1Char(':'));
    const CliRun table = Qvlctl({QStringLiteral("show"), colons});
    ASSERT_EQ(table.m_nCode, 0) << table;
    const QStringList lines = Lines(table.m_strOut);
    ASSERT_EQ(lines.size(), qvl::protocol::CONFIG_ITEM_COUNT);
    EXPECT_TRUE(lines[0].contains(QLatin1String("device_name")) &&
                lines[0].endsWith(d.current.name));
    // Items are numbered from 0, so the last of the 91 lines is number 90.
    EXPECT_TRUE(lines[90].startsWith(QLatin1String("90  digital_input_channel_16_value")));

    // The nameless device shows the default name of its row.
    const CliRun nameless =
        Qvlctl({QStringLiteral("show"), fleet[NAMELESS].current.ip, QStringLiteral("--json")});
    ASSERT_EQ(nameless.m_nCode, 0) << nameless;
    // The 1 at the end is the row number: a device asked for alone is in row 1, although its index
    // in the fleet is 5.
    EXPECT_TRUE(nameless.m_strOut.contains(QLatin1String("\"device_name\":\"QEV-C3XXX1\"")));
}

TEST_F(LabCliTest, RestoreThreeDevicesOneByOne) {
    const std::vector<SimDevice> before = Fleet();
    // By address, by MAC (found by a multicast search) and by address again.
    const CliRun run =
        Qvlctl({QStringLiteral("restore"), before[0].current.ip, before[1].current.mac,
                before[2].current.ip, QStringLiteral("--multicast")});
    ASSERT_EQ(run.m_nCode, 0) << run;
    const QStringList lines = Lines(run.m_strOut);
    ASSERT_EQ(lines.size(), 3) << run;
    // The result lines come in the order of the command line, not in the order in which the
    // multicast search found the devices.
    for (int i = 0; i < 3; ++i) {
        const SimSettings& s = before[std::size_t(i)].current;
        EXPECT_EQ(lines[i], s.ip + QLatin1Char(' ') + s.mac + QStringLiteral(" restored"));
        // The window's reset request: the name its row shows and the MAC of the reply.
        const QStringList resets = LoggedRequests(s.mac, 8, 1);
        // The log covers the whole life of the fleet, so exactly one reset holds only while no
        // earlier test has restored these devices.
        ASSERT_EQ(resets.size(), 1) << i;
        EXPECT_EQ(resets[0], IdentificationHex(8, s.name, s.mac)) << i;
    }
    // The state file is written a moment after the event.
    std::vector<SimDevice> after;
    EXPECT_TRUE(WaitForDevsim(
        [&](const std::vector<SimDevice>& fleet) {
            for (int i = 0; i < FLEET; ++i) {
                // Devices 0 to 2 must have one reset more than before, devices 3 to 7 none at all.
                // The test that restores device 6 therefore has to come after this one.
                if (fleet[std::size_t(i)].resets != (i < 3 ? before[std::size_t(i)].resets + 1 : 0))
                    return false;
            }
            return true;
        },
        10000, after));
}

TEST_F(LabCliTest, RebootThreeDevicesOneByOne) {
    const std::vector<SimDevice> before = Fleet();
    // The restore test leaves these three alone, and each is rebooted once here, which is what
    // makes the check for a single logged type 11 request hold.
    const int devices[] = {CLIENT, CONNECTED, NAMELESS};
    QStringList args{QStringLiteral("reboot")};
    for (const int i : devices)
        args.append(before[std::size_t(i)].current.ip);
    const CliRun run = Qvlctl(args);
    ASSERT_EQ(run.m_nCode, 0) << run;
    const QStringList lines = Lines(run.m_strOut);
    ASSERT_EQ(lines.size(), 3) << run;
    for (int n = 0; n < 3; ++n) {
        const SimSettings& s = before[std::size_t(devices[n])].current;
        EXPECT_EQ(lines[n], s.ip + QLatin1Char(' ') + s.mac + QStringLiteral(" reboot-sent"));
        // The nameless device is third on this command line, yet its default name ends in 1 and
        // not in 3: devices given by address are each numbered on their own.
        const QStringList reboots = LoggedRequests(s.mac, 11, 1);
        ASSERT_EQ(reboots.size(), 1) << n;
        // A device without a name is sent the default name of its row, as the window does.
        EXPECT_EQ(
            reboots[0],
            IdentificationHex(11, s.name.isEmpty() ? QStringLiteral("QEV-C3XXX1") : s.name, s.mac));
    }
    std::vector<SimDevice> after;
    ASSERT_TRUE(WaitForDevsim(
        [&](const std::vector<SimDevice>& fleet) {
            return std::all_of(std::begin(devices), std::end(devices), [&](int i) {
                return fleet[std::size_t(i)].reboots == before[std::size_t(i)].reboots + 1;
            });
        },
        10000, after));
}

TEST_F(LabCliTest, ADeviceThatStopsAnsweringIsReportedAndTheRestGoesOn) {
    const std::vector<SimDevice> before = Fleet();
    const SimSettings& silent = before[SILENT].current;
    // Sent into its long reboot, it no longer answers its poll.
    const CliRun first = Qvlctl({QStringLiteral("reboot"), silent.ip});
    // Exit code 0 means that the request went out; the command does not wait for the device to
    // come back. That leaves the device still rebooting for the runs below, which have to fall
    // within that time.
    ASSERT_EQ(first.m_nCode, 0) << first;
    const CliRun run = Qvlctl({QStringLiteral("restore"), silent.ip, before[6].current.ip});
    // One device failed and one was restored, which gives 1. The failure comes first on the
    // command line, so the second line shows that it did not stop the rest.
    EXPECT_EQ(run.m_nCode, 1) << run;
    const QStringList lines = Lines(run.m_strOut);
    ASSERT_EQ(lines.size(), 2) << run;
    // No MAC in this line: it was given by address and never answered, so there is none to show.
    EXPECT_EQ(lines[0], silent.ip + QStringLiteral(" - disconnected"));
    EXPECT_EQ(lines[1], before[6].current.ip + QLatin1Char(' ') + before[6].current.mac +
                            QStringLiteral(" restored"));
    // Read without waiting, since none is expected: a device that does not answer its poll must
    // not be sent the reset.
    EXPECT_TRUE(LoggedRequests(silent.mac, 8).isEmpty());

    // Alone, nothing answered at all.
    const CliRun alone = Qvlctl({QStringLiteral("reboot"), silent.ip});
    // The same silence gives 3 here and 1 above, because this time no device on the command line
    // answered.
    EXPECT_EQ(alone.m_nCode, 3) << alone;
}

int main(int argc, char** argv) {
    return LabCliMain(argc, argv);
}
