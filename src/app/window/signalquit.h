#pragma once

#include <QObject>

class QSocketNotifier;

namespace murmelo {

/// Turns SIGTERM and SIGINT into a Qt signal on the main thread. The signal
/// handler only writes one byte into a socket pair; the main loop reads it.
/// One instance per process; it restores the default handlers when it goes.
class SignalQuit final : public QObject {
    Q_OBJECT
public:
    explicit SignalQuit(QObject* parent = nullptr);
    ~SignalQuit() override;

signals:
    /// SIGTERM or SIGINT arrived (`number` says which).
    void received(int number);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace murmelo
