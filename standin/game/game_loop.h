// The game side: the game thread (this file), the match world (world.h),
// the match commands (match_commands.h), plugins' commands, hooks and
// variables' logging (plugin_registry.h). Uses the SDK's declarations, the console's
// line quoting and the match vocabulary (script/match_vocabulary.h).
//
// The game thread: a loop of frames that runs queued work one item at a
// time, never two at once. Work may be queued from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class GameLoop {
public:
    // Where the loop reports a queued item that failed (the host's notices).
    using Notice = std::function<void(const std::string& text)>;

    // `speed` runs the frames that many times faster than `framesPerSecond`
    // in real time; the frames still count as 1/framesPerSecond of game time.
    // The match clock (clockFrames()) counts the game time on the wall: a
    // frame that takes longer than its period counts all the frames it held up.
    GameLoop(int framesPerSecond, double speed, Notice notice);
    ~GameLoop();

    void start();
    // Finishes the current frame, joins the thread and drops work still queued.
    void stop();

    // Runs `work` on the game thread at the next frame. Work posted to a
    // stopped loop is dropped at once.
    void post(std::function<void()> work);
    // Runs `work` on the game thread and waits for it; inline when called
    // on the game thread or when the loop is not running. A failure of the
    // work is thrown here. False when the work was dropped unrun (cleared,
    // or the loop stopped first).
    bool runAndWait(const std::function<void()>& work);

    // Called once per frame after the queued work (match script, settings window).
    void addFrameCallback(std::function<void()> callback);

    bool isGameThread() const;
    // Work queued and not yet run, the rest of the running frame's included.
    std::size_t pending() const;
    // Drops every queued item, also those still due in the running frame.
    void clearPending();

    // Frames run so far, one per turn of the loop.
    std::uint64_t frames() const { return frames_.load(); }
    // The match clock, in frames of game time: the frames that would have run
    // by now at the speed asked, however long each took.
    std::uint64_t clockFrames() const { return clockFrames_.load(); }
    // Frames per second of game time (the match clock), whatever the speed.
    int framesPerSecond() const { return framesPerSecond_; }
    std::chrono::nanoseconds longestFrame() const { return std::chrono::nanoseconds(longestFrameNs_.load()); }
    // Blocks until `count` more frames have run (or the loop stops).
    void waitFrames(std::uint64_t count);

private:
    void run();
    void runFrame();
    void runItem(const std::function<void()>& item);

    const int framesPerSecond_;
    const std::chrono::nanoseconds framePeriod_;
    const Notice notice_;
    mutable std::mutex mutex_;
    std::condition_variable frameDone_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t clears_ = 0;  // counts clearPending calls (under mutex_)
    std::vector<std::function<void()>> frameCallbacks_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<std::thread::id> gameThreadId_{};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> clockFrames_{0};
    std::atomic<std::int64_t> longestFrameNs_{0};
};

}  // namespace standin
