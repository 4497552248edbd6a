#include "platform/font_warmup.h"

#include <fontconfig/fontconfig.h>

#include <thread>

namespace {

// Joined at the latest when the program ends, so that no thread outlives main().
struct WarmUp {
    std::thread thread;
    bool started = false;
    ~WarmUp() {
        if (thread.joinable())
            thread.join();
    }
};

WarmUp& TheWarmUp() {
    static WarmUp warmUp;
    return warmUp;
}

} // namespace

void StartFontWarmUp() {
    WarmUp& warmUp = TheWarmUp();
    if (warmUp.started)
        return;
    warmUp.started = true;
    // The library makes its configuration current once, atomically: the loading that the
    // toolkit asks for later finds it done (or, without the wait, loads its own in parallel).
    warmUp.thread = std::thread([] { FcInit(); });
}

void FinishFontWarmUp() {
    WarmUp& warmUp = TheWarmUp();
    if (warmUp.thread.joinable())
        warmUp.thread.join();
}
