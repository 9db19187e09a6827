// Ending quiplark-host the orderly way when it is asked to stop from outside:
// SIGINT and SIGTERM (Ctrl+C, kill), and on Windows Ctrl+C, Ctrl+Break and
// the console window closed (also log-off and shut-down). The first request
// runs the program's stop (unload the plugin, print the figures, save the
// configuration) and ends the process with 128 + the signal's number (130
// for Ctrl+C and Ctrl+Break, 143 for the others on Windows); a second one
// while that runs ends it at once.
#pragma once

#include <functional>
#include <memory>

namespace standin {

class StopOnSignal {
public:
    // On POSIX it blocks SIGINT and SIGTERM in the calling thread and every
    // thread started after, and waits for them on a thread of its own: make
    // it before any other thread starts.
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    // A request from now on runs `stop`. Before, one waits for it.
    void arm(std::function<void()> stop);
    // The program ends by itself from here: a first request is left to it, a
    // second one ends the process at once. When a stop already runs, this
    // waits for it to end the process, so the two never overlap.
    void disarm();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace standin
