/*
 * Runs one shared timer while the set of subscribers is not empty: the first to join starts it and
 * the last to leave stops it.
 */
#include "ui/widgets/frameclock.h"

namespace murmelo::ui {

FrameClock& FrameClock::shared() {
    static FrameClock* clock = new FrameClock;
    return *clock;
}

FrameClock::FrameClock() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &FrameClock::tick);
}

void FrameClock::subscribe(QObject* who) {
    if (subscribers_.contains(who))
        return;
    subscribers_.insert(who);
    // This connection outlasts an unsubscribe, so the unique flag prevents a second one on return.
    connect(who, &QObject::destroyed, this, &FrameClock::unsubscribe, Qt::UniqueConnection);
    if (!timer_.isActive())
        timer_.start();
}

void FrameClock::unsubscribe(QObject* who) {
    if (!subscribers_.remove(who))
        return;
    if (subscribers_.isEmpty())
        timer_.stop();
}

} // namespace murmelo::ui
