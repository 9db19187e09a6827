// A program run as a child process with pipes for its three standard streams:
// the test types lines into its standard input while it runs, waits (bounded)
// for lines on its standard output, and collects how it ended. Used to run
// quiplark-host as a user would, tools/play-match.sh, and the local model server.
//
//     quiplark_test::ChildProcess host(quiplark_test::builtHostPath(), {"--no-config", ...});
//     host.type("match_start\nSendMessage hello\n");
//     host.waitForOutput([](const auto& lines) { return !lines.empty(); }, std::chrono::seconds(10));
//     quiplark_test::ProcessResult result = host.finish(std::chrono::seconds(20));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quiplark_test {

struct ProcessResult {
    bool exited = false;    // false: ended by a signal
    int status = -1;        // the exit status when it exited
    int signal = 0;         // the signal that ended it
    bool timedOut = false;  // it did not end within the bound and was killed
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    using LinesReady = std::function<bool(const std::vector<std::string>& lines)>;

    // Starts `program` (a path, or a name looked up in PATH) with `arguments`.
    // Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();  // kills the process if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes `text` to the process's standard input as it is.
    void type(const std::string& text);
    void closeInput();

    // Waits at most `bound` until `ready` holds for the complete lines of
    // standard output seen so far; false when the bound passed or the output
    // ended first.
    bool waitForOutput(const LinesReady& ready, std::chrono::milliseconds bound);
    std::vector<std::string> outLines() const;
    std::string err() const;

    // Waits at most `bound` for the process to end by itself, its standard
    // input left open; false while it still runs.
    bool endsWithin(std::chrono::milliseconds bound) { return reap(bound); }

    // Closes standard input and waits at most `bound` for the process to end;
    // kills it when it does not. Returns everything it wrote.
    ProcessResult finish(std::chrono::milliseconds bound);
    // Asks the process to stop (SIGTERM), then finishes it.
    ProcessResult terminate(std::chrono::milliseconds bound);

private:
    void readAll(int fd, std::string& into);
    bool reap(std::chrono::milliseconds bound);

    pid_t pid_ = -1;
    int inFd_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    bool killed_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    int openStreams_ = 2;
    bool childGone_ = false;  // readers stop at the next quiet moment even if a grandchild holds a pipe
    std::thread outReader_;
    std::thread errReader_;
};

// quiplark-host, the build's own, with `arguments`, given `input` on standard
// input (then closed), allowed at most `bound` to end.
ProcessResult runHost(const std::vector<std::string>& arguments, const std::string& input,
                      std::chrono::milliseconds bound);

// tools/play-match.sh with `arguments`, running this build's binaries
// (QUIPLARK_PREBUILT), so it neither installs nor builds; allowed at most
// `bound` to end.
ProcessResult runPlayMatch(const std::vector<std::string>& arguments, std::chrono::milliseconds bound);

// The lines of `text`, without their line breaks.
std::vector<std::string> linesOf(const std::string& text);

// The host's output lines "[chat] SENDER: TEXT" as (sender, text), in order.
std::vector<std::pair<std::string, std::string>> chatLines(const std::vector<std::string>& lines);

// The value the host printed for `variable` ("[console] NAME = VALUE", one
// prefixed line per line of the value); the last such print, if any. A value
// that spans lines is recognised up to the line that closes its JSON text.
std::optional<std::string> printedValue(const std::vector<std::string>& lines, const std::string& variable);

// A match script written to a temporary file named after `tag` and this
// process, removed when destroyed.
class ScriptFile {
public:
    ScriptFile(const std::string& text, const std::string& tag);
    ~ScriptFile();
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    std::string path() const { return path_; }

private:
    std::string path_;
};

}  // namespace quiplark_test
