// The game thread's loop of frames.
#include "standin/game/game_loop.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace standin {

namespace {
constexpr std::chrono::milliseconds kLongestCatchUp{500};
}  // namespace

GameLoop::GameLoop(int framesPerSecond, double speed, Notice notice)
    : framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : 120),
      framePeriod_(std::chrono::nanoseconds(
          static_cast<std::int64_t>(1e9 / (framesPerSecond_ * (speed > 0 ? speed : 1.0))))),
      notice_(std::move(notice)) {}

GameLoop::~GameLoop() { stop(); }

void GameLoop::start() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { run(); });
}

void GameLoop::stop() {
    {
        // Under the lock, so no post() can queue work after the last frame.
        std::lock_guard lock(mutex_);
        if (!running_.exchange(false)) return;
        frameDone_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    gameThreadId_ = std::thread::id();
    clearPending();
}

void GameLoop::post(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    if (!running_) {
        lock.unlock();
        work = nullptr;  // released outside the lock: it may wake a waiter
        return;
    }
    queue_.push_back(std::move(work));
}

namespace {

// What a waiter in runAndWait() learns of its work: whether it ran, and what
// it threw.
struct Handoff {
    std::mutex mutex;
    std::condition_variable released;
    bool finished = false;
    bool ran = false;
    std::exception_ptr error;
};

// Wakes the waiter when the last copy of the queued work is destroyed, run or
// dropped unrun, so clearing the queue never leaves a waiter blocked.
struct ReleaseSignal {
    explicit ReleaseSignal(std::shared_ptr<Handoff> waiting) : handoff(std::move(waiting)) {}
    ReleaseSignal(const ReleaseSignal&) = delete;
    ReleaseSignal& operator=(const ReleaseSignal&) = delete;
    ~ReleaseSignal() {
        {
            std::lock_guard lock(handoff->mutex);
            handoff->finished = true;
        }
        handoff->released.notify_all();
    }
    const std::shared_ptr<Handoff> handoff;
};

}  // namespace

bool GameLoop::runAndWait(const std::function<void()>& work) {
    if (!running_ || isGameThread()) {
        work();
        return true;
    }
    auto handoff = std::make_shared<Handoff>();
    auto signal = std::make_shared<ReleaseSignal>(handoff);
    post([signal, &work] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(signal->handoff->mutex);
        signal->handoff->ran = true;
        signal->handoff->error = error;
    });
    signal.reset();
    std::unique_lock lock(handoff->mutex);
    handoff->released.wait(lock, [&] { return handoff->finished; });
    if (handoff->error) std::rethrow_exception(handoff->error);
    return handoff->ran;
}

void GameLoop::addFrameCallback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    frameCallbacks_.push_back(std::move(callback));
}

bool GameLoop::isGameThread() const { return gameThreadId_.load() == std::this_thread::get_id(); }

std::size_t GameLoop::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void GameLoop::clearPending() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        ++clears_;
    }
}

void GameLoop::waitFrames(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = frames_.load() + count;
    frameDone_.wait(lock, [&] { return frames_.load() >= target || !running_; });
}

void GameLoop::run() {
    gameThreadId_ = std::this_thread::get_id();
    auto next = std::chrono::steady_clock::now();
    while (running_) {
        auto started = std::chrono::steady_clock::now();
        runFrame();
        auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
        if (took.count() > longestFrameNs_.load()) longestFrameNs_ = took.count();
        // The match clock keeps to the wall: a frame that took longer than its
        // period (the window drawn) counts the game time it took. Only a loop
        // held up for longer than kLongestCatchUp (a suspended machine)
        // starts afresh from now.
        next += framePeriod_;
        std::uint64_t clockStep = 1;
        const auto now = std::chrono::steady_clock::now();
        if (next <= now && now - next > kLongestCatchUp) {
            next = now;
        } else if (next <= now) {
            const auto behind = static_cast<std::uint64_t>((now - next) / framePeriod_) + 1;
            clockStep += behind;
            next += behind * framePeriod_;
        }
        {
            std::lock_guard lock(mutex_);
            ++frames_;
            clockFrames_ += clockStep;
            frameDone_.notify_all();
        }
        std::this_thread::sleep_until(next);
    }
}

// Runs the work queued before this frame began, then the frame callbacks.
// Work queued meanwhile waits for the next frame. Items are taken one at a
// time, so an item that clears the queue also drops those behind it.
void GameLoop::runFrame() {
    std::size_t due = 0;
    std::uint64_t clears = 0;
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        due = queue_.size();
        clears = clears_;
        callbacks = frameCallbacks_;
    }
    for (; due > 0; --due) {
        std::function<void()> item;
        {
            std::lock_guard lock(mutex_);
            if (clears_ != clears || queue_.empty()) break;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        runItem(item);
    }
    for (auto& callback : callbacks) callback();
}

void GameLoop::runItem(const std::function<void()>& item) {
    try {
        item();
    } catch (const std::exception& e) {
        notice_(std::string("a task failed on the game thread: ") + e.what());
    } catch (...) {
        notice_("a task failed on the game thread");
    }
}

}  // namespace standin
