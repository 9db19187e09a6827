// Ending with a stop line (see relay_stop.h).
#include "relay/relay_stop.h"

#include <cstdlib>
#include <string>

#include "relay/relay_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>

#include <thread>
#endif

namespace relay {
namespace {

[[noreturn]] void stopWith(const std::string& why) {
    relayLine("stopped " + why);
    std::_Exit(0);
}

#ifdef _WIN32
// Runs on a thread of its own, which the console makes for each event.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: stopWith("by Ctrl+C");
    case CTRL_BREAK_EVENT: stopWith("by Ctrl+Break");
    case CTRL_CLOSE_EVENT: stopWith("as its window was closed");
    default: stopWith("as Windows is logging off or shutting down");
    }
}
#endif

}  // namespace

void stopWithALineOnSignal() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        stopWith(signal == SIGINT ? "by Ctrl+C" : "as it was asked to end (SIGTERM)");
    }).detach();
#endif
}

}  // namespace relay
