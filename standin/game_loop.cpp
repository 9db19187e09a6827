// The game thread's loop of frames.
#include "standin/game_loop.h"

#include <exception>
#include <future>
#include <iostream>
#include <memory>

namespace standin {

GameLoop::GameLoop(int framesPerSecond)
    : framePeriod_(std::chrono::nanoseconds(1'000'000'000LL / (framesPerSecond > 0 ? framesPerSecond : 120))) {}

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
        work = nullptr;  // released outside the lock: it may hold a waiter's promise
        return;
    }
    queue_.push_back(std::move(work));
}

bool GameLoop::runAndWait(const std::function<void()>& work) {
    if (!running_ || isGameThread()) {
        work();
        return true;
    }
    // Shared, so dropping the queued work unrun wakes the waiter with a
    // broken promise instead of leaving it blocked.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post([done, &work] {
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    done.reset();
    try {
        finished.get();
    } catch (const std::future_error& dropped) {
        if (dropped.code() != std::future_errc::broken_promise) throw;
        return false;
    }
    return true;
}

void GameLoop::addFrameCallback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    frameCallbacks_.push_back(std::move(callback));
}

void GameLoop::clearFrameCallbacks() {
    std::lock_guard lock(mutex_);
    frameCallbacks_.clear();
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
        {
            std::lock_guard lock(mutex_);
            ++frames_;
            frameDone_.notify_all();
        }
        next += framePeriod_;
        auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // a long frame does not make the loop race to catch up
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
        std::cerr << "quiplark-host: a task failed on the game thread: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "quiplark-host: a task failed on the game thread" << std::endl;
    }
}

}  // namespace standin
