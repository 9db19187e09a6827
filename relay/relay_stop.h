// How the relay ends when asked to: on Ctrl+C, a request to end (SIGTERM;
// on Windows Ctrl+Break or its console window closed) it says so in one line
// ("stopped by Ctrl+C"), in its window and in the log, and ends at once:
// callers still waiting get no answer. Only a kill that cannot be caught
// leaves no line.
#pragma once

namespace relay {

// Call first in main, before any thread is started: on POSIX the signals are
// blocked in every thread and waited for on one of its own.
void stopWithALineOnSignal();

}  // namespace relay
