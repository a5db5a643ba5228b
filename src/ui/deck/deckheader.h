#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace murmelo::ui {

/// The deck's header row: the recording clock, the REC or PAUSE lamp while
/// a recording runs, and the remaining time when a duration limit is set.
///
/// Main thread only.
class DeckHeader final : public QWidget {
    Q_OBJECT
public:
    explicit DeckHeader(QWidget* parent = nullptr);

    /// Shows the state: `elapsed` seconds, the limit in minutes (0 = none).
    void setState(bool recording, bool paused, double elapsed, int limitMinutes);
    void setColors(const QColor& accent, const QColor& secondary);

    QString clockText() const;
    /// The lamp's text ("REC", "PAUSE"), empty while it is hidden.
    QString lampText() const;
    /// The remaining time ("剩 MM:SS"), empty while it is hidden.
    QString remainingText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QLabel* clock_ = nullptr;
    QWidget* lamp_ = nullptr;
    QLabel* lampText_ = nullptr;
    QLabel* remaining_ = nullptr;
    QColor accent_ = Qt::red;
    QColor secondary_ = Qt::gray;
    bool recording_ = false;
    bool paused_ = false;
};

} // namespace murmelo::ui
