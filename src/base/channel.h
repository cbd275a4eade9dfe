// Unbounded multi-producer channel.
//
//   base::Channel<HistoryMsg> channel;
//   channel.set_waker([] { /* post "drain me" to the UI thread */ });
//   worker:   channel.send(msg);
//   UI task:  while (auto msg = channel.try_recv()) apply(*msg);
//
// The waker is called after every send, from the sending thread; the UI
// framework installs one that schedules the draining task (ui::App::listen).
// Worker threads that consume a channel block on recv() / recv_until().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace base {

template <typename T>
class Channel {
public:
    void send(T value) {
        std::function<void()> waker;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(value));
            waker = waker_;
        }
        ready_.notify_one();
        if (waker) waker();
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    // Blocks until a value arrives or the channel is closed.
    std::optional<T> recv() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
        return pop_locked();
    }

    // Blocks until a value arrives, the deadline passes or the channel is closed.
    template <typename Clock, typename Duration>
    std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; });
        return pop_locked();
    }

    // Wakes every blocked receiver; values already queued can still be taken.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    void set_waker(std::function<void()> waker) {
        std::lock_guard lock(mutex_);
        waker_ = std::move(waker);
    }

private:
    std::optional<T> pop_locked() {
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    std::function<void()> waker_;
    bool closed_ = false;
};

}  // namespace base
