// CFirmwareDriver on real sockets in a private network namespace: a port held by another
// socket gives the message with its reason and ends the run inside Start; the next run binds
// again; every ending releases the three sockets.

#include "ops/upgrade_setup.h"
#include "upgrade/driver/firmware_driver.h"

#include "support/private_netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvl::firmware;

namespace {

// Records what the driver reports so that a test can compare it after the run. The endings are
// counted rather than flagged, so a run that reports its end twice is noticed.
class CSink : public IFirmwareRunSink {
public:
    void OnFirmwareStatus(const QString& text) override { statuses.push_back(text); }
    void OnFirmwareProgress(int acked, int) override { blocks = acked; }
    void OnFirmwareMessage(const RunMessage& m) override { messages.push_back(m); }
    void OnFirmwareEnded(bool success) override {
        ++ends;
        succeeded = success;
    }
    std::vector<QString> statuses;
    std::vector<RunMessage> messages;
    int blocks = 0;
    int ends = 0;
    bool succeeded = false;
};

// A plain UDP socket on the port, as another BOOTP or TFTP server would hold it; -1 when the
// port cannot be bound.
int Hold(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address part stays zero, which is INADDR_ANY, so the port is taken on all local
    // addresses and not just on the one the driver uses.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A run that needs no file: the image is handed over ready made, 1000 bytes of filler marked as
// matching. A test that wants the driver to load a file resets the image and sets a path and
// module name instead.
FirmwareRunRequest Request() {
    FirmwareRunRequest r;
    ServedImage image;
    image.match = EMatch::AsStored;
    image.bytes.assign(1000, 0x5A);
    r.image = image;
    r.bootFile = "image.bin";
    inet_pton(AF_INET, "10.213.0.50", &r.addresses.clientIp);
    inet_pton(AF_INET, PRIVATE_NETNS_ADDRESS, &r.addresses.serverIp);
    r.hostAddress = PRIVATE_NETNS_ADDRESS;
    return r;
}

class FirmwareDriver : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so where the namespace cannot be
    // entered the tests are reported as skipped with the reason instead of failing on their
    // sockets.
    void SetUp() override {
        std::string why;
        if (!EnterPrivateNetworkNamespace(&why))
            GTEST_SKIP() << why;
    }
};

TEST_F(FirmwareDriver, APortInUseEndsTheRunWithTheReasonAndTheNextRunBinds) {
    for (uint16_t port : {uint16_t(67), uint16_t(69)}) {
        CSink sink;
        CFirmwareDriver driver(sink);
        const int held = Hold(port);
        ASSERT_GE(held, 0);
        // Every port is bound at the start, before the front end sends the upgrade request.
        EXPECT_FALSE(driver.Start(Request())) << port;
        ASSERT_EQ(sink.ends, 1) << port;
        EXPECT_FALSE(sink.succeeded);
        ASSERT_EQ(sink.messages.size(), 1u);
        const std::string want = "Invalid IP or Port " + std::to_string(port) + " already in use";
        EXPECT_EQ(sink.messages[0].text.rfind(want + "\n", 0), 0u) << sink.messages[0].text;
        EXPECT_NE(sink.messages[0].text.find("in use by another program"), std::string::npos);
        EXPECT_FALSE(driver.Running());
        close(held);

        // Freed: the next run binds, and its end releases everything again.
        ASSERT_TRUE(driver.Start(Request()));
        EXPECT_TRUE(driver.Running());
        EXPECT_NE(driver.TransferPort(), 0);
        driver.Cancel();
        for (uint16_t p : {uint16_t(67), uint16_t(69)}) {
            const int again = Hold(p);
            EXPECT_GE(again, 0) << p;
            close(again);
        }
    }
}

// A plain TEST, since the reason text is made from an error number and a port and needs neither
// sockets nor the namespace.
TEST(FirmwareDriverReason, NamesTheCapabilityForLowPorts) {
    EXPECT_NE(CFirmwareDriver::BindFailureReason(EACCES, 67).find("cap_net_bind_service"),
              std::string::npos);
    EXPECT_NE(CFirmwareDriver::BindFailureReason(EADDRINUSE, 69).find("Port 69 is in use"),
              std::string::npos);
}

TEST_F(FirmwareDriver, ARefusedImageEndsBeforeAnySocket) {
    CSink sink;
    CFirmwareDriver driver(sink);
    FirmwareRunRequest r = Request();
    r.image.reset();
    r.imagePath = "/nonexistent/qvl-image.bin";
    // The module name has to be a valid one: the code is checked before the file, so a bad name
    // would give a different message from the one expected here.
    r.moduleName = "QEV-C3210";
    EXPECT_FALSE(driver.Start(r));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Can not open the production firmware file !!");
    EXPECT_EQ(sink.ends, 1);
    // This bind would fail if the refused run had left its BOOTP socket open.
    const int p = Hold(67);
    EXPECT_GE(p, 0);
    close(p);
}

// Both front ends set an upgrade up through MakeUpgrade: with a port of the run held, no
// request comes back to be sent; once free, the run holds all its ports and the request is
// the device's (name cut to 16, its MAC), or the boot loader's.
TEST_F(FirmwareDriver, MakeUpgradeGivesNoRequestWhileAPortIsHeld) {
    qvl::ops::UpgradeTarget listed;
    inet_pton(AF_INET, "10.213.0.50", &listed.clientIp);
    listed.name = "ABCDEFGHIJKLMNOPQRS";
    listed.mac = MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    auto Image = [] {
        qvl::ops::UpgradeImage image;
        image.served = Request().image;
        image.path = QStringLiteral("/srv/fw/image.bin");
        return image;
    };
    for (uint16_t port : {uint16_t(67), uint16_t(69)}) {
        CSink sink;
        CFirmwareDriver driver(sink);
        const int held = Hold(port);
        ASSERT_GE(held, 0);
        EXPECT_FALSE(qvl::ops::MakeUpgrade(driver, listed, Image(), PRIVATE_NETNS_ADDRESS)) << port;
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].text.rfind("Invalid IP or Port " + std::to_string(port), 0), 0u);
        close(held);
    }

    CSink sink;
    CFirmwareDriver driver(sink);
    const auto request = qvl::ops::MakeUpgrade(driver, listed, Image(), PRIVATE_NETNS_ADDRESS);
    ASSERT_TRUE(request);
    EXPECT_TRUE(driver.Running());
    for (uint16_t port : {uint16_t(67), uint16_t(69)}) {
        const int again = Hold(port);
        EXPECT_LT(again, 0) << port << " is not held by the run";
        if (again >= 0)
            close(again);
    }
    EXPECT_EQ((*request)[8], 5);
    EXPECT_EQ(std::string(request->begin() + 10, request->begin() + 26), "ABCDEFGHIJKLMNOP");
    EXPECT_TRUE(std::equal(listed.mac->begin(), listed.mac->end(), request->begin() + 26));
    driver.Cancel();

    const qvl::ops::UpgradeRequestBytes boot = qvl::ops::UpgradeRequest({});
    EXPECT_EQ(std::string(boot.begin() + 10, boot.begin() + 15), std::string("QVL1\0", 5));
    EXPECT_EQ(boot[31], 1);
    const FirmwareRunRequest run =
        qvl::ops::UpgradeRunRequest(listed, Image(), PRIVATE_NETNS_ADDRESS);
    EXPECT_EQ(run.bootFile, "/srv/fw/image.bin");
    EXPECT_EQ(run.addresses.clientIp, listed.clientIp);
    EXPECT_EQ(run.addresses.serverIp, Request().addresses.serverIp);
    EXPECT_EQ(run.mac, listed.mac);
}

} // namespace
