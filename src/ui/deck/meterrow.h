#pragma once

#include "ui/deck/deckformat.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <array>

namespace murmelo::ui {

/// One level meter of the deck: a caption, the last 30 levels as bars
/// (oldest on the left) and the peak verdict, 26 px high. A bar whose value
/// changes moves to its new height in 0.09 s; the bars are identified by
/// their place in the shown window, so a new level entering on the right
/// animates every bar. The whole row is drawn at 35 % opacity while no
/// recording runs.
///
/// Repaints are coalesced: new levels only start the glide, and the row
/// repaints on the window's FrameClock (at most 30 times a second, in the
/// same pass as the cassette) and only while a bar moves.
///
/// Main thread only.
class MeterRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBars = 30;
    static constexpr int kHeight = 26;
    static constexpr qreal kBarWidth = 3.5;
    static constexpr qreal kBarSpacing = 3;
    static constexpr int kAnimationMs = 90;

    /// `label` is the caption ("系统", "麦克风").
    explicit MeterRow(const QString& label, QWidget* parent = nullptr);
    ~MeterRow() override;

    /// The recorder's level list, newest last; only the last 30 are shown.
    void setLevels(const QList<double>& levels);
    void setPeak(double peak);
    void setTint(const QColor& tint);
    /// Colours for the caption and for the verdict's secondary and accent tones.
    void setColors(const QColor& tertiary, const QColor& secondary, const QColor& accent);
    void setActive(bool recording);

    QString label() const { return label_; }
    bool isActive() const { return active_; }
    /// The verdict shown now.
    PeakVerdict verdict() const { return peakVerdict(peak_); }
    /// The heights the bars will have once their animation ends.
    QList<qreal> targetBarHeights() const;
    /// Whether a bar is moving (the row takes frames).
    bool isAnimating() const;
    /// The bar height of a level: max(value × 22, 2).
    static qreal barHeight(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Bar {
        double from = 0;
        double to = 0;
        qint64 startedMs = -1;
    };
    double shownValue(const Bar& bar, qint64 now) const;
    QColor toneColor(VerdictTone tone) const;
    void step();
    const QPixmap& textLayer();

    QString label_;
    QList<Bar> bars_;
    double peak_ = 0;
    QColor tint_ = Qt::red;
    QColor tertiary_ = Qt::gray;
    QColor secondary_ = Qt::gray;
    QColor accent_ = Qt::red;
    bool active_ = false;
    QElapsedTimer clock_;
    QPixmap textLayer_;
    QString textKey_;
};

} // namespace murmelo::ui
