// Child processes with piped standard streams, and reading the host's output.
#include "tests/e2e/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "tests/support/hosted_plugin.h"


namespace quiplark_test {

namespace {

// How long a reader waits on a silent pipe before it looks at childGone_ again.
constexpr int kQuietPollMs = 100;
constexpr auto kReapStep = std::chrono::milliseconds(10);
// Bound for collecting a child that has already been sent SIGKILL.
constexpr auto kAfterKill = std::chrono::seconds(10);

struct Pipe {
    int read = -1;
    int write = -1;
};

// Close-on-exec on both ends, so no other child inherits them; dup2 into the
// child's standard streams clears it there.
Pipe makePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    return {ends[0], ends[1]};
}

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that had since been given the same number.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    // A write to a process that has gone must fail with EPIPE, not end the test.
    signal(SIGPIPE, SIG_IGN);
    Pipe in = makePipe(), out = makePipe(), err = makePipe();

    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change after this. Both are built
    // before the fork because allocating memory is not async-signal-safe.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The child tells a failed exec through this pipe; a successful one closes it.
    Pipe failed = makePipe();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on. The child dies with the
        // test, however it ends (a throw that ends the program, a crash, a
        // kill on timeout), so no program it started runs on alone.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; a changed
        // parent id reveals that.
        if (getppid() != parent) _exit(127);
        dup2(in.read, 0);
        dup2(out.write, 1);
        dup2(err.write, 2);
        execvp(program.c_str(), argv.data());
        // Saved at once, since the write may overwrite errno.
        const int error = errno;
        [[maybe_unused]] const ssize_t told = write(failed.write, &error, sizeof error);
        _exit(127);
    }
    const int forkError = errno;
    // The parent must give up its copies of the child's ends. While it held this one, the read
    // below would never see end of file after a successful exec; the same goes for the output
    // pipes and their readers.
    closeFd(failed.write);
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    int execError = 0;
    if (pid_ > 0) {
        ssize_t got;
        // Blocks until the exec is decided: end of file (0 bytes) means it succeeded, a whole int
        // is the child's errno.
        while ((got = read(failed.read, &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
        if (got != sizeof execError) execError = 0;
        if (execError != 0) waitpid(pid_, &status_, 0);
    }
    closeFd(failed.read);
    if (pid_ < 0 || execError != 0) {
        // A constructor that throws gets no destructor call, so the remaining ends are closed by
        // hand.
        closeFd(in.write);
        closeFd(out.read);
        closeFd(err.read);
        reaped_ = true;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(pid_ < 0 ? forkError : execError));
    }
    inFd_ = in.write;
    // Each stream has its own thread, so a child that fills one pipe cannot stall while the other
    // is being read. The thread owns its descriptor and closes it.
    outReader_ = std::thread([this, fd = out.read] { readAll(fd, out_); });
    errReader_ = std::thread([this, fd = err.read] { readAll(fd, err_); });
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        // Reaping also sets childGone_, without which the joins below could wait on a grandchild
        // that keeps a pipe open.
        reap(kAfterKill);
    }
    closeFd(inFd_);
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
}

void ChildProcess::readAll(int fd, std::string& into) {
    char buffer[4096];
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, kQuietPollMs);
        if (polled < 0 && errno == EINTR) continue;
        // childGone_ is consulted only after a quiet interval, so output already in the pipe is
        // read before the loop ends.
        if (polled == 0) {
            std::lock_guard lock(mutex_);
            if (childGone_) break;
            continue;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::lock_guard lock(mutex_);
        into.append(buffer, static_cast<std::size_t>(got));
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    // At zero, waitForOutput stops waiting, as no more lines can come.
    --openStreams_;
    changed_.notify_all();
}

void ChildProcess::type(const std::string& text) {
    std::size_t written = 0;
    // A pipe may take only part of the text, so the loop goes on from what was written. After
    // closeInput the text is dropped silently.
    while (inFd_ >= 0 && written < text.size()) {
        const ssize_t done = write(inFd_, text.data() + written, text.size() - written);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) throw std::runtime_error(std::string("cannot write to the child: ") + std::strerror(errno));
        written += static_cast<std::size_t>(done);
    }
}

void ChildProcess::closeInput() { closeFd(inFd_); }

bool ChildProcess::waitForOutput(const LinesReady& ready, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    bool satisfied = false;
    // The condition runs with mutex_ held, so ready must not call outLines or err on this object.
    // With "a\nb" it sees only "a"; with no line break yet, rfind gives npos, npos + 1 is 0, and
    // it sees no lines.
    changed_.wait_for(lock, bound, [&] {
        // Only complete lines count: a line still being written is left for later.
        satisfied = ready(linesOf(out_.substr(0, out_.rfind('\n') + 1)));
        return satisfied || openStreams_ == 0;
    });
    return satisfied;
}

std::vector<std::string> ChildProcess::outLines() const {
    std::lock_guard lock(mutex_);
    // Unlike waitForOutput, this includes a last line that is still unfinished.
    return linesOf(out_);
}

std::string ChildProcess::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

// Polls, because waitpid has no timeout. Once the child is reaped, later calls return true at
// once, so finish may follow endsWithin.
bool ChildProcess::reap(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!reaped_) {
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kReapStep);
    }
    std::lock_guard lock(mutex_);
    childGone_ = true;
    return true;
}

ProcessResult ChildProcess::finish(std::chrono::milliseconds bound) {
    // A child that reads its input to the end can only finish once this end is closed.
    closeInput();
    ProcessResult result;
    if (!reap(bound)) {
        result.timedOut = true;
        kill(pid_, SIGKILL);
        reap(kAfterKill);
    }
    // Joined before the copies below, so that the result holds everything the readers collected.
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    result.exited = WIFEXITED(status_);
    result.status = result.exited ? WEXITSTATUS(status_) : -1;
    result.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    std::lock_guard lock(mutex_);
    result.out = out_;
    result.err = err_;
    return result;
}

ProcessResult ChildProcess::terminate(std::chrono::milliseconds bound) {
    // A reaped pid may already belong to another process, so it gets no signal.
    if (!reaped_) kill(pid_, SIGTERM);
    return finish(bound);
}

ProcessResult runHost(const std::vector<std::string>& arguments, const std::string& input,
                      std::chrono::milliseconds bound) {
    ChildProcess host(builtHostPath(), arguments);
    host.type(input);
    return host.finish(bound);
}

ProcessResult runPlayMatch(const std::vector<std::string>& arguments, std::chrono::milliseconds bound) {
    ::setenv("QUIPLARK_PREBUILT", std::filesystem::path(builtHostPath()).parent_path().c_str(), 1);
    ::unsetenv("QUIPLARK_SERVER");
    std::vector<std::string> command = {std::string(QUIPLARK_SOURCE_DIR) + "/tools/play-match.sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess script("/bin/bash", command);
    return script.finish(bound);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line without a break still counts, and a closing break adds no empty line: "a\nb"
    // and "a\nb\n" both give two lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::pair<std::string, std::string>> chatLines(const std::vector<std::string>& lines) {
    const std::string prefix = "[chat] ";
    std::vector<std::pair<std::string, std::string>> chat;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) != 0) continue;
        // Splits at the first colon and space, so "[chat] Ada:  hello there" gives "Ada" and "
        // hello there", the second space staying with the text.
        const std::size_t colon = line.find(": ", prefix.size());
        if (colon == std::string::npos) continue;
        chat.emplace_back(line.substr(prefix.size(), colon - prefix.size()), line.substr(colon + 2));
    }
    return chat;
}

std::optional<std::string> printedValue(const std::vector<std::string>& lines, const std::string& variable) {
    const std::string console = "[console] ";
    const std::string head = console + variable + " = ";
    std::optional<std::string> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(head, 0) != 0) continue;
        std::string value = lines[i].substr(head.size());
        // A JSON value printed over several lines continues until it is whole.
        for (std::size_t next = i + 1; !nlohmann::json::accept(value) && next < lines.size(); ++next) {
            if (lines[next].rfind(console, 0) != 0) break;
            value += "\n" + lines[next].substr(console.size());
        }
        // A value that never becomes valid JSON, such as plain text, falls back to its first line.
        // Later prints overwrite found, so the last one wins.
        found = nlohmann::json::accept(value) ? value : lines[i].substr(head.size());
    }
    return found;
}

// The process id keeps test processes running side by side apart; within one process, each live
// script needs its own tag.
ScriptFile::ScriptFile(const std::string& text, const std::string& tag)
    : path_((std::filesystem::temp_directory_path() / ("quiplark-e2e-" + tag + "-" + std::to_string(getpid()) + ".json"))
                .string()) {
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a child opens the file.
    std::ofstream(path_) << text;
}

ScriptFile::~ScriptFile() { std::filesystem::remove(path_); }

}  // namespace quiplark_test
