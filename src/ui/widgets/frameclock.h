#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

namespace murmelo::ui {

/// One frame timer for every animation of the window (the cassette's reels,
/// the meters' bars), so that all of them repaint in the same turn of the
/// event loop: one paint pass per frame instead of one per animation. It
/// ticks at most 30 times a second and only while someone is subscribed.
///
/// Main thread only.
class FrameClock final : public QObject {
    Q_OBJECT
public:
    /// Just over 1/30 s, so a frame never comes sooner than that.
    static constexpr int kIntervalMs = 34;
    static_assert(kIntervalMs * 30 >= 1000, "at most 30 frames a second");

    static FrameClock& shared();

    /// Starts delivering `tick` to `who` (idempotent); the timer runs while
    /// anyone is subscribed. A destroyed subscriber is dropped.
    void subscribe(QObject* who);
    void unsubscribe(QObject* who);
    /// Connects `slot` of `receiver` to the ticks it gets while subscribed.
    template <typename T> void onTick(T* receiver, void (T::*slot)()) {
        connect(this, &FrameClock::tick, receiver, [this, receiver, slot] {
            if (isSubscribed(receiver))
                (receiver->*slot)();
        });
    }
    bool isSubscribed(const QObject* who) const { return subscribers_.contains(who); }
    bool isRunning() const { return timer_.isActive(); }

signals:
    void tick();

private:
    FrameClock();

    QSet<const QObject*> subscribers_;
    QTimer timer_;
};

} // namespace murmelo::ui
