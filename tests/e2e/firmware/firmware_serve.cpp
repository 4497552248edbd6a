// firmware_serve: the program's firmware run on its real sockets (CFirmwareDriver), without
// the window, for the lab tests and the benchmark. Serves one image to one boot loader and
// exits.
//
//   firmware_serve --image PATH --module NAME --client IP --server IP [--host IP] [--mac M]
//                  [--boot-file NAME] [--ready FILE] [--timeout-ms T]
//
// Prints each status line and message as "status: ..." / "message: ...", the transfer port as
// "transfer-port: N" (also written to --ready once the sockets are bound), and at the end
// "result: success|failure blocks=A/T retransmissions=R ms=D". Exit 0 on success, 1 on a
// failed run, 2 on bad arguments. --timeout-ms (default 120000) bounds the whole process.

#include "protocol/device_row.h"
#include "upgrade/driver/firmware_driver.h"
#include "upgrade/engine/firmware_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

using namespace qvl::firmware;

namespace {

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "firmware_serve: %s\n", why.c_str());
    std::exit(2);
}

uint32_t Address(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        Usage("not an IPv4 address: " + text);
    return a.s_addr;
}

MacAddress Mac(const std::string& text) {
    const auto mac = qvl::protocol::ParseMacText(text);
    if (!mac)
        Usage("not a MAC address: " + text);
    return *mac;
}

class CPrintSink : public IFirmwareRunSink {
public:
    void OnFirmwareStatus(const QString& text) override {
        std::printf("status: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
    void OnFirmwareProgress(int, int) override {}
    void OnFirmwareMessage(const RunMessage& m) override {
        std::string text = m.text;
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        std::printf("message: %s\n", text.c_str());
        std::fflush(stdout);
    }
    void OnFirmwareEnded(bool success) override {
        ended = true;
        succeeded = success;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    bool ended = false;
    bool succeeded = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::map<std::string, std::string> a;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc)
            Usage("bad argument " + key);
        a[key.substr(2)] = argv[++i];
    }
    for (const char* need : {"image", "module", "client", "server"})
        if (!a.count(need))
            Usage(std::string("--") + need + " is required");

    FirmwareRunRequest r;
    r.imagePath = a["image"];
    r.moduleName = a["module"];
    r.bootFile = a.count("boot-file") ? a["boot-file"] : r.imagePath;
    r.addresses = {Address(a["client"]), Address(a["server"])};
    if (a.count("mac"))
        r.mac = Mac(a["mac"]);
    r.hostAddress = QString::fromStdString(a.count("host") ? a["host"] : a["server"]);
    const int timeoutMs = a.count("timeout-ms") ? std::atoi(a["timeout-ms"].c_str()) : 120000;

    CPrintSink sink;
    CFirmwareDriver driver(sink);
    QElapsedTimer clock;
    clock.start();
    if (driver.Start(r)) {
        std::printf("transfer-port: %u\n", driver.TransferPort());
        std::fflush(stdout);
        if (a.count("ready"))
            std::ofstream(a["ready"]) << driver.TransferPort() << "\n";
        QTimer::singleShot(timeoutMs, &app, [&] {
            std::printf("message: firmware_serve gave up after %d ms\n", timeoutMs);
            driver.Cancel();
            app.quit();
        });
        app.exec();
    }
    std::printf("result: %s retransmissions=%d ms=%lld\n", sink.succeeded ? "success" : "failure",
                driver.Retransmissions(), static_cast<long long>(clock.elapsed()));
    return sink.succeeded ? 0 : 1;
}
