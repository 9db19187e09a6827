// The stop requests from outside, on POSIX (sigwait on a thread of its own)
// and on Windows (the console's control handler, which runs on a thread the
// system starts; when the console window closes, the process ends as the
// handler returns, so the stop runs inside it).
#include "standin/program/stop_on_signal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace standin {

struct StopOnSignal::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> stop;
    bool armed = false;
    bool disarmed = false;
    int requests = 0;

    // Ends the process with `code`, what was written on its way out.
    [[noreturn]] static void end(int code) {
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }

    // One request, on the thread that got it: runs the stop there and ends
    // the process; returns only when the program's own end is under way.
    void request(int code) {
        std::unique_lock lock(mutex);
        if (++requests > 1) end(code);
        changed.wait(lock, [this] { return armed || disarmed; });
        if (disarmed) return;
        lock.unlock();
        try {
            stop();
        } catch (const std::exception& e) {
            std::cerr << "quiplark-host: stopping failed: " << e.what() << std::endl;
        }
        end(code);
    }
};

namespace {

// A stop that runs, or the program's own end: either ends the process soon.
[[noreturn]] void waitForTheEnd() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

#ifdef _WIN32

namespace {

std::shared_ptr<StopOnSignal::State> handled;

BOOL WINAPI onConsoleControl(DWORD event) {
    const std::shared_ptr<StopOnSignal::State> state = handled;
    if (!state) return FALSE;
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    state->request(interrupt ? 130 : 143);
    // The program's own end is under way: an interrupt is left to it; a
    // closing window would end the process as this returns, so wait for it.
    if (!interrupt) waitForTheEnd();
    return TRUE;
}

}  // namespace

StopOnSignal::StopOnSignal() : state_(std::make_shared<State>()) {
    handled = state_;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

#else

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopOnSignal::StopOnSignal() : state_(std::make_shared<State>()) {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Detached and holding the state, so a signal during the program's own
    // end finds it; the process's end takes the thread with it.
    std::thread([state = state_, set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            // The stop runs on a thread of its own, so this one sees a second request.
            std::thread([state, signal] { state->request(128 + signal); }).detach();
        }
    }).detach();
}

#endif

StopOnSignal::~StopOnSignal() { disarm(); }

void StopOnSignal::arm(std::function<void()> stop) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->disarmed) return;
        state_->stop = std::move(stop);
        state_->armed = true;
    }
    state_->changed.notify_all();
}

void StopOnSignal::disarm() {
    {
        std::unique_lock lock(state_->mutex);
        if (state_->disarmed) return;
        if (state_->requests > 0 && state_->armed) {
            lock.unlock();
            waitForTheEnd();
        }
        state_->disarmed = true;
    }
    state_->changed.notify_all();
}

}  // namespace standin
