#include "capture/pulse/clockfollower.h"

namespace murmelo::pulse {

void ClockFollower::observe(std::int64_t frames, std::int64_t now) {
    if (!started_) {
        started_ = true;
        lastArrival_ = now - frames;
        windowEnd_ = now + kWindow;
    }
    // How much longer the wait for this block was than the audio it brought:
    // a stream that stopped delivering for a while.
    const std::int64_t stall = now - lastArrival_ - frames;
    lastArrival_ = now;
    if (now >= windowEnd_) {
        closeWindow();
        windowEnd_ = now + kWindow;
    }
    input_ += frames;
    // Where the input would put its newest frame, against when it arrived (up
    // to a constant): grows by the drift, shrinks with every delay.
    const std::int64_t lead = input_ - now;
    windowBest_ = std::max(windowBest_, lead);
    windowStall_ = std::max(windowStall_, stall);
}

void ClockFollower::closeWindow() {
    if (windowBest_ == kNone)
        return;
    std::shift_right(best_.begin(), best_.end(), 1);
    best_[0] = windowBest_;
    std::shift_right(stalls_.begin(), stalls_.end(), 1);
    stalls_[0] = windowStall_;
    windowBest_ = kNone;
    windowStall_ = 0;
    readings_ = std::min(readings_ + 1, kReadings);
    if (readings_ < kReadings)
        return;
    const std::int64_t reading = *std::ranges::min_element(best_);
    if (!haveReference_) {
        haveReference_ = true;
        reference_ = reading + corrected_;
        target_ = corrected_;
        return;
    }
    // The correction that puts the output's lead back at the reference.
    const std::int64_t want = reference_ - reading;
    const std::int64_t error = want - corrected_ - gap_;
    if (error > kStep && *std::ranges::max_element(stalls_) >= error / 2) {
        // The stream stalled and came back that much later: the time it
        // missed is silence, so what follows stays where it belongs.
        gap_ += error;
        target_ = want;
        stalls_.fill(0);
        return;
    }
    if (error > kStep || error < -kStep) {
        // The server's delivery moved as a whole: follow it from here.
        reference_ -= error;
        target_ = corrected_ + gap_;
        return;
    }
    target_ = want;
}

int ClockFollower::wantedSlip() {
    const std::int64_t error = target_ - corrected_;
    if (!slipping_ && (error > kDeadband || error < -kDeadband))
        slipping_ = true;
    else if (slipping_ && error == 0)
        slipping_ = false;
    if (!slipping_)
        return 0;
    return error > 0 ? 1 : -1;
}

} // namespace murmelo::pulse
