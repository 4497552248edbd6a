// devsim: a fleet of simulated device servers for QVL's lab and demo. See README.md.

#include "options.h"
#include "simulator.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Written by the signal handler and handed to Run by address; volatile sig_atomic_t is the type a
// handler may portably store to.
volatile sig_atomic_t g_nStop = 0;

void OnSignal(int) {
    g_nStop = 1;
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    // An empty file counts as read and gives an empty text.
    return in.good() || in.eof();
}

} // namespace

int main(int argc, char** argv) {
    using namespace qvl::devsim;
    std::vector<std::string> args(argv + 1, argv + argc);
    SimOptions options;
    std::string error;
    switch (ParseOptions(args, options, error)) {
    case EParse::Help:
        std::fputs(UsageText(), stdout);
        return 0;
    case EParse::Error:
        std::fprintf(stderr, "devsim: %s\n(devsim --help lists the options)\n", error.c_str());
        return 2;
    case EParse::Run:
        break;
    }
    std::string fleetText;
    if (!options.fleetPath.empty() && !ReadFile(options.fleetPath, fleetText)) {
        std::fprintf(stderr, "devsim: cannot read the fleet file %s\n", options.fleetPath.c_str());
        return 2;
    }
    std::vector<DeviceEntry> fleet;
    // The pointer, not the text, tells whether a fleet file was named, so an empty file is still
    // parsed as a fleet instead of falling back to the generated one.
    if (!BuildFleet(options, options.fleetPath.empty() ? nullptr : &fleetText, fleet, error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 2;
    }

    // Installed before Open, so a Ctrl-C during start-up sets the flag instead of ending the
    // process. The zeroed flags leave SA_RESTART off, which lets a signal interrupt a blocking
    // wait.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a closed pipe then fails with EPIPE instead of killing the process.
    signal(SIGPIPE, SIG_IGN);

    CSimulator simulator(options, std::move(fleet));
    if (!simulator.Open(error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    return simulator.Run(&g_nStop);
}
