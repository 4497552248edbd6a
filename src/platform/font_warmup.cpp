#include "platform/font_warmup.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

namespace {

// Joined at the latest when the program ends, so that no thread outlives main().
struct WarmUp {
    pthread_t thread{};
    bool started = false;
    bool running = false;
    ~WarmUp() {
        if (running)
            pthread_join(thread, nullptr);
    }
};

WarmUp& TheWarmUp() {
    static WarmUp warmUp;
    return warmUp;
}

void* LoadFontConfiguration(void*) {
    // The library makes its configuration current once, atomically: the loading that the
    // toolkit asks for later finds it done.
    FcInit();
    return nullptr;
}

} // namespace

void StartFontWarmUp() {
    WarmUp& warmUp = TheWarmUp();
    if (warmUp.started)
        return;
    warmUp.started = true;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return;
    // Started on its parent's CPU, a new thread waits there until the scheduler moves one of
    // them (up to a few milliseconds here), and then the two share it: the loading would slow
    // the application's start instead of running beside it. Any other CPU is taken at once.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int nParentCpu = sched_getcpu();
    if (nParentCpu >= 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
        CPU_ISSET(nParentCpu, &allowed) && CPU_COUNT(&allowed) > 1) {
        CPU_CLR(nParentCpu, &allowed);
        pthread_attr_setaffinity_np(&attr, sizeof allowed, &allowed);
    }
    warmUp.running = pthread_create(&warmUp.thread, &attr, LoadFontConfiguration, nullptr) == 0;
    pthread_attr_destroy(&attr);
}

void FinishFontWarmUp() {
    WarmUp& warmUp = TheWarmUp();
    if (!warmUp.running)
        return;
    warmUp.running = false;
    pthread_join(warmUp.thread, nullptr);
}
