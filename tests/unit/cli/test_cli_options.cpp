#include "cli/cli_options.h"
#include "protocol/operation_waits.h"

#include <gtest/gtest.h>

using namespace qvlctl;
using namespace qvl::protocol;

namespace {

// Splits at spaces and drops empty parts, so "" becomes an empty list and no argument can itself
// contain a space. The expected device lists below are built with it too.
QStringList Args(const char* line) {
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TEST(ParseCommandLine, Accepted) {
    CliOptions o;
    QString error;
    ASSERT_EQ(ParseCommandLine(Args("search"), o, error), EXIT_DONE) << error.toStdString();
    EXPECT_EQ(o.m_method, SearchMethod::Broadcast);
    EXPECT_EQ(o.m_format, OutputFormat::Plain);
    EXPECT_EQ(o.m_nWaitMs, -1);

    ASSERT_EQ(ParseCommandLine(Args("search --multicast --csv --wait-ms 250"), o, error),
              EXIT_DONE);
    EXPECT_EQ(o.m_method, SearchMethod::Multicast);
    EXPECT_TRUE(o.m_strGroup.isEmpty());
    EXPECT_EQ(o.m_format, OutputFormat::Csv);
    EXPECT_EQ(o.m_nWaitMs, 250);

    ASSERT_EQ(ParseCommandLine(Args("search --multicast 239.1.2.3 --json"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_strGroup, QStringLiteral("239.1.2.3"));
    ASSERT_EQ(ParseCommandLine(Args("search --multicast=239.1.2.4 --wait-ms=10"), o, error),
              EXIT_DONE);
    EXPECT_EQ(o.m_strGroup, QStringLiteral("239.1.2.4"));
    EXPECT_EQ(o.m_nWaitMs, 10);

    ASSERT_EQ(ParseCommandLine(Args("restore 10.0.0.1 --adapter lab2"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_strAdapter, QStringLiteral("lab2"));

    ASSERT_EQ(ParseCommandLine(Args("search --ip 10.77.1.050"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_method, SearchMethod::Ip);
    EXPECT_EQ(o.m_strIp, QStringLiteral("10.77.1.50")); // decimal, as replies name it

    // After a device command the group is taken only when it is a group address.
    ASSERT_EQ(ParseCommandLine(Args("restore --multicast 10.77.1.1 00:1a:2b:3c:4d:5e"), o, error),
              EXIT_DONE);
    EXPECT_TRUE(o.m_strGroup.isEmpty());
    EXPECT_EQ(o.m_devices, Args("10.77.1.1 00:1a:2b:3c:4d:5e"));
    ASSERT_EQ(ParseCommandLine(Args("reboot --multicast 225.1.2.9 10.77.1.1"), o, error),
              EXIT_DONE);
    EXPECT_EQ(o.m_strGroup, QStringLiteral("225.1.2.9"));
    EXPECT_EQ(o.m_devices, Args("10.77.1.1"));

    ASSERT_EQ(ParseCommandLine(Args("reboot 010.077.001.009 00-1a-2b-3c-4d-5e"), o, error),
              EXIT_DONE);
    EXPECT_EQ(o.m_devices, Args("10.77.1.9 00-1a-2b-3c-4d-5e"));

    ASSERT_EQ(ParseCommandLine(Args("restore 10.0.0.1 10.0.0.2 --jobs 2"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_nJobs, 2);
    ASSERT_EQ(ParseCommandLine(Args("reboot 10.0.0.1 --jobs=256"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_nJobs, 256);
    // apply: the devices, then the file.
    ASSERT_EQ(ParseCommandLine(Args("apply --jobs 4 10.0.0.1 00-1a-2b-3c-4d-5e 010.0.0.3 a.log"), o,
                               error),
              EXIT_DONE);
    EXPECT_EQ(o.m_devices, Args("10.0.0.1 00-1a-2b-3c-4d-5e 10.0.0.3"));
    EXPECT_EQ(o.m_strFile, QStringLiteral("a.log"));
    EXPECT_EQ(o.m_nJobs, 4);
    ASSERT_EQ(ParseCommandLine(Args("save 10.0.0.1 10.0.0.2 dir --jobs 2"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_devices, Args("10.0.0.1 10.0.0.2"));
    EXPECT_EQ(o.m_strFile, QStringLiteral("dir"));
    ASSERT_EQ(ParseCommandLine(Args("show 10.0.0.1 10.0.0.2 --jobs 2"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_devices, Args("10.0.0.1 10.0.0.2"));

    ASSERT_EQ(ParseCommandLine(Args("show 00-1A-2B-3C-4D-5E --json"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_format, OutputFormat::Json);

    ASSERT_EQ(ParseCommandLine(Args("apply 10.77.1.1 a.log --set gateway=10.0.0.1 --set=5=10.0.0.2 "
                                    "--password-file pw"),
                               o, error),
              EXIT_DONE)
        << error.toStdString();
    EXPECT_EQ(o.m_devices, Args("10.77.1.1"));
    EXPECT_EQ(o.m_strFile, QStringLiteral("a.log"));
    ASSERT_EQ(o.m_overrides.size(), 2u);
    EXPECT_EQ(o.m_overrides[1].m_nItem, 5);
    EXPECT_EQ(o.m_overrides[1].m_strValue, "10.0.0.2");
    EXPECT_EQ(o.m_strPasswordFile, QStringLiteral("pw"));
    EXPECT_FALSE(o.m_bCheck || o.m_bDiff || o.m_bForce || o.m_bWithIdentity);
    ASSERT_EQ(ParseCommandLine(Args("apply 10.77.1.1 a.log --check --diff --json --force "
                                    "--with-identity"),
                               o, error),
              EXIT_DONE)
        << error.toStdString();
    EXPECT_TRUE(o.m_bCheck && o.m_bDiff && o.m_bForce && o.m_bWithIdentity);
    EXPECT_EQ(o.m_format, OutputFormat::Json);
    for (const char* line : {"save 10.0.0.1 a --json", "restore 10.0.0.1 --json",
                             "reboot 10.0.0.1 --json", "upgrade 10.0.0.1 --image f --json"}) {
        ASSERT_EQ(ParseCommandLine(Args(line), o, error), EXIT_DONE) << line;
        EXPECT_EQ(o.m_format, OutputFormat::Json) << line;
    }
    ASSERT_EQ(ParseCommandLine(Args("upgrade --boot-loader 10.77.1.02 --module QEV-C3210 --image "
                                    "f.bin"),
                               o, error),
              EXIT_DONE);
    EXPECT_EQ(o.m_strBootLoader, QStringLiteral("10.77.1.2"));
    EXPECT_TRUE(o.m_devices.isEmpty());

    for (const char* help : {"--help", "-h", "help", "help show", "show --help", "reboot -h"}) {
        ASSERT_EQ(ParseCommandLine(Args(help), o, error), EXIT_DONE) << help;
        EXPECT_TRUE(o.m_bHelp) << help;
    }
    ASSERT_EQ(ParseCommandLine(Args("--version"), o, error), EXIT_DONE);
    EXPECT_TRUE(o.m_bVersion);
    ParseCommandLine(Args("help show"), o, error);
    EXPECT_EQ(o.m_strCommand, QStringLiteral("show"));
    EXPECT_TRUE(HelpText(QStringLiteral("show")).startsWith(QLatin1String("usage: qvlctl show")));
    EXPECT_TRUE(HelpText(QString()).contains(QLatin1String("exit status")));
}

TEST(ParseCommandLine, RefusedWithTheReason) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"", "no command"},
        {"list", "unknown command 'list'"},
        {"search --bogus", "unknown option '--bogus'"},
        {"search --ip", "--ip needs a value"},
        {"search --ip 10.1.2", "not an IPv4 address"},
        {"search --ip 0x0a.1.2.3", "not an IPv4 address"},
        {"search --ip 0.0.0.0", "not the address of one device"},
        {"search --ip 225.1.2.3", "not the address of one device"},
        {"search --ip 10.0.0.1 --broadcast", "only one of --broadcast"},
        {"search --multicast 10.0.0.1", "not a multicast group"},
        {"search --json --csv", "only one of --json and --csv"},
        {"search --json=1", "--json takes no value"},
        {"search --wait-ms 0", "--wait-ms"},
        {"search --wait-ms 600001", "--wait-ms"},
        {"search --wait-ms ten", "--wait-ms"},
        {"search --wait-ms 5 --wait-ms 6", "given twice"},
        {"search --adapter", "--adapter needs a value"},
        {"search --adapter=", "--adapter: expected an interface name"},
        {"reboot 10.0.0.1 --adapter eth0 --adapter eth1", "--adapter given twice"},
        {"search 10.0.0.1", "unexpected argument"},
        {"show", "no DEVICE"},
        {"show 10.0.0.1 --csv", "unknown option '--csv'"},
        {"show 10.0.0.1 --ip 10.0.0.2", "unknown option '--ip'"},
        {"show 10.0.0.256", "not an IPv4 address or MAC"},
        {"restore 10.0.0.1 00-1A-2B-3C-4D", "not an IPv4 address or MAC"},
        {"restore 255.255.255.255", "not the address of one device"},
        {"reboot", "no DEVICE"},
        {"reboot 10.0.0.1 --password-file x", "unknown option '--password-file'"},
        {"save 10.0.0.1", "expected DEVICE... FILE"},
        {"save 10.0.0.1 10.0.0.300 a", "not an IPv4 address or MAC"},
        {"apply 10.0.0.1", "expected DEVICE... FILE"},
        {"apply 10.0.0.1 10.0.0.256 a", "not an IPv4 address or MAC"},
        {"apply 10.0.0.1 a --set", "--set needs a value"},
        {"apply 10.0.0.1 a --set x", "expected ITEM=VALUE"},
        {"apply 10.0.0.1 a --password-file a --password-file b", "given twice"},
        {"save 10.0.0.1 a --set gateway=1", "unknown option '--set'"},
        {"upgrade 10.0.0.1", "--image FILE is needed"},
        {"upgrade --boot-loader 10.0.0.2 --module QEV-C3210 --jobs 2 --image f",
         "--jobs goes with DEVICE"},
        {"upgrade 10.0.0.1 --boot-loader 10.0.0.2 --image f", "either DEVICE or --boot-loader"},
        {"upgrade --boot-loader 10.0.0.2 --image f", "--module CODE is needed"},
        {"upgrade --boot-loader 255.255.255.255 --image f", "not the address of one device"},
        {"upgrade 10.0.0.1 --module QEV --image f", "--module goes with --boot-loader"},
        {"restore 10.0.0.1 --jobs 0", "--jobs: expected a number of devices from 1 to 256"},
        {"reboot 10.0.0.1 --jobs 257", "--jobs: expected"},
        {"reboot 10.0.0.1 --jobs 2 --jobs 3", "--jobs given twice"},
        {"search --jobs 2", "unknown option '--jobs'"},
        {"apply 10.0.0.1 a --check --check", "--check given twice"},
        {"apply 10.0.0.1 a --diff=1", "--diff takes no value"},
        {"save 10.0.0.1 a --check", "unknown option '--check'"},
        {"reboot 10.0.0.1 --force", "unknown option '--force'"},
        {"apply 10.0.0.1 a --csv", "unknown option '--csv'"},
        {"search --range 10.1.0.0/22 --broadcast", "only one of --broadcast"},
        {"search --broadcast 225.1.2.3", "not a broadcast address"},
        {"search --broadcast 0.0.0.0", "not a broadcast address"},
        {"reboot 10.0.0.1 --range 10.1.0.0/24", "unknown option '--range'"},
        {"provision", "expected one FILE"},
        {"provision a.csv b.csv", "unexpected argument 'b.csv'"},
        {"provision a.csv --keep-going --keep-going", "given twice"},
        {"provision a.csv --template", "--template needs a value"},
    };
    for (const Case& c : cases) {
        CliOptions o;
        QString error;
        EXPECT_EQ(ParseCommandLine(Args(c.line), o, error), EXIT_USAGE) << c.line;
        EXPECT_TRUE(error.contains(QLatin1String(c.message)))
            << c.line << ": " << error.toStdString();
    }
}

// Ranges as a user writes them: the addresses asked, or why none is.
TEST(ParseAddressRange, CidrAndFirstLast) {
    struct Case {
        const char* text;
        uint32_t first; // 0: refused, with message
        uint32_t count;
        const char* message;
    };
    const Case cases[] = {
        {"10.1.0.0/22", 0x0A010001u, 1022, ""}, // no network or broadcast address
        {"10.1.0.0/16", 0x0A010001u, 65534, ""},
        {"10.1.2.0/31", 0x0A010200u, 2, ""},
        {"10.1.2.3/32", 0x0A010203u, 1, ""},
        {"10.1.2.3-10.1.2.3", 0x0A010203u, 1, ""},
        {"10.1.0.0-10.1.255.255", 0x0A010000u, 65536, ""},
        {"127.0.1.1-127.0.1.20", 0x7F000101u, 20, ""},
        {"10.0.0.0/15", 0, 0, "more than 65536"},
        {"10.1.0.0-10.2.0.0", 0, 0, "65537 addresses"},
        {"10.1.0.5/22", 0, 0, "host bits set (the network is 10.1.0.0/22)"},
        {"10.1.2.9-10.1.2.3", 0, 0, "past the last"},
        {"10.1.0.0/33", 0, 0, "expected ADDRESS/BITS"},
        {"10.1.0.0/+22", 0, 0, "expected ADDRESS/BITS"},
        {"10.1.0.0", 0, 0, "expected ADDRESS/BITS"},
        {"10.1.0.0-", 0, 0, "expected ADDRESS/BITS"},
        {"0.0.0.1-0.0.0.9", 0, 0, "0.0.0.0/8"},
        {"223.255.255.0-224.0.0.5", 0, 0, "past 223.255.255.255"},
    };
    for (const Case& c : cases) {
        AddressRange range;
        QString error;
        const bool bOk = ParseAddressRange(QString::fromLatin1(c.text), range, error);
        EXPECT_EQ(bOk, c.first != 0) << c.text << ": " << error.toStdString();
        if (bOk) {
            EXPECT_EQ(range.m_nFirst, c.first) << c.text;
            EXPECT_EQ(range.Count(), c.count) << c.text;
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(c.message)))
                << c.text << ": " << error.toStdString();
        }
    }
    // Through the command line: search and provision take it, a refusal is a usage error.
    CliOptions o;
    QString error;
    ASSERT_EQ(ParseCommandLine(Args("search --range 10.1.0.0/22"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_method, SearchMethod::Range);
    EXPECT_EQ(ParseCommandLine(Args("search --range 10.0.0.0/8"), o, error), EXIT_USAGE);
    ASSERT_EQ(ParseCommandLine(Args("provision plan.csv --range=10.1.0.1-10.1.0.9"), o, error),
              EXIT_DONE);
    EXPECT_EQ(o.m_strFile, QStringLiteral("plan.csv"));
    EXPECT_EQ(o.m_range.Count(), 9u);
}

// --broadcast takes a routed subnet's broadcast address where no device can be meant.
TEST(ParseCommandLine, DirectedBroadcast) {
    CliOptions o;
    QString error;
    ASSERT_EQ(ParseCommandLine(Args("search --broadcast 10.1.3.255"), o, error), EXIT_DONE);
    EXPECT_EQ(o.m_strBroadcastTo, QStringLiteral("10.1.3.255"));
    ASSERT_EQ(ParseCommandLine(Args("provision --broadcast 10.1.003.255 plan.csv"), o, error),
              EXIT_DONE);
    EXPECT_EQ(o.m_strBroadcastTo, QStringLiteral("10.1.3.255"));
    EXPECT_EQ(o.m_strFile, QStringLiteral("plan.csv"));
    ASSERT_EQ(ParseCommandLine(Args("provision --broadcast plan.csv"), o, error), EXIT_DONE);
    EXPECT_TRUE(o.m_strBroadcastTo.isEmpty());
    // After a device command the next word is a device.
    ASSERT_EQ(ParseCommandLine(Args("reboot --broadcast 10.1.3.4"), o, error), EXIT_DONE);
    EXPECT_TRUE(o.m_strBroadcastTo.isEmpty());
    EXPECT_EQ(o.m_devices, QStringList{QStringLiteral("10.1.3.4")});
    ASSERT_EQ(ParseCommandLine(Args("reboot --broadcast=10.1.3.255 00-1A-2B-00-00-01"), o, error),
              EXIT_DONE);
    EXPECT_EQ(o.m_strBroadcastTo, QStringLiteral("10.1.3.255"));
}

// The search's help gives the wait the search uses when none is given.
TEST(HelpText, TheSearchWaitIsTheOneTheSearchUses) {
    const int nDefault = WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
    EXPECT_TRUE(
        HelpText(QStringLiteral("search")).contains(QStringLiteral("(default %1)").arg(nDefault)))
        << HelpText(QStringLiteral("search")).toStdString();
}
