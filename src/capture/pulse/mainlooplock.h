#pragma once

#include <pulse/thread-mainloop.h>

namespace murmelo::pulse {

/// Holds the threaded main loop's lock for its scope. Every libpulse call made
/// outside the loop's own thread goes through one of these. On the loop's
/// thread (inside a callback) the lock is already held, so it does nothing.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* loop)
        : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
        if (loop_)
            pa_threaded_mainloop_lock(loop_);
    }
    ~MainloopLock() {
        if (loop_)
            pa_threaded_mainloop_unlock(loop_);
    }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

    /// Whether the caller is on the loop's thread, where waiting is impossible.
    bool onLoopThread() const { return loop_ == nullptr; }

private:
    pa_threaded_mainloop* loop_ = nullptr;
};

} // namespace murmelo::pulse
