#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QPainter;

namespace murmelo::ui {

class BrandButton;

/// The animated cassette in the middle of the deck: a smoked shell, a paper
/// label printed "C-60", two reels whose tape packs follow the recording's
/// progress, highlight arcs that turn once every 3.2 s while a recording
/// runs, and the brand mark in the label's corner, which opens the web site.
///
/// The picture keeps a width-to-height ratio of 1.58 and fits itself,
/// centred, into the widget. While recording and not paused it takes the
/// frames of FrameClock (at most 30 a second); otherwise it takes none and
/// the reels keep the angle of the last frame.
///
/// Main thread only.
class CassetteView final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kAspect = 1.58;
    static constexpr qreal kTurnSeconds = 3.2;

    // The fixed colours, the same for every skin.
    static QColor tape() { return QColor::fromRgbF(0.54f, 0.43f, 0.27f); }
    static QColor spoolFill() { return QColor::fromRgbF(0.30f, 0.25f, 0.18f); }
    static QColor ringColor() { return QColor::fromRgbF(0.24f, 0.20f, 0.14f); }
    static QColor shellFill() { return QColor::fromRgbF(0.21f, 0.22f, 0.25f); }
    static QColor shellStroke() { return QColor::fromRgbF(0.41f, 0.42f, 0.46f); }
    static QColor hubDark() { return QColor::fromRgbF(0.10f, 0.10f, 0.12f); }
    static QColor paper() { return QColor::fromRgbF(0.775f, 0.753f, 0.698f); }
    static QColor paperInk() { return QColor::fromRgbF(0.18f, 0.19f, 0.22f); }

    /// The drawing's proportions for a picture of `size` and `progress`
    /// (clamped to 0…1): the shell rectangle and the reels.
    struct Geometry {
        QRectF shell;
        qreal leftR = 0;
        qreal rightR = 0;
        qreal leftX = 0;
        qreal rightX = 0;
        qreal baseY = 0;
        qreal midY = 0;
    };
    static Geometry geometry(QSizeF size, qreal progress);
    /// The radii of the rings drawn on a tape pack of radius `r` (those of
    /// 5 or less are left out).
    static QList<qreal> ringRadii(qreal r);
    /// The radius of the turning arcs on a reel of radius `r` (never below 6).
    static qreal arcRadius(qreal r);
    /// The label text's size for a picture `height` high (never below 8).
    static qreal labelPixelSize(qreal height);
    /// The brand mark's visible rectangle and its (padded) hit area for a
    /// picture of `size` and a mark of aspect ratio `markAspect` (w / h).
    static QRectF brandRect(QSizeF size, qreal markAspect);
    static QRectF brandHitRect(QSizeF size, qreal markAspect);

    /// Draws the whole cassette of `size` with its top left at the painter's
    /// origin, reels turned by `angle` radians (clockwise on screen).
    static void draw(QPainter& painter, QSizeF size, qreal angle, qreal progress);
    /// Draws one reel of outer radius `r` around `centre`.
    static void drawSpool(QPainter& painter, QPointF centre, qreal r, qreal angle);
    /// The parts of `draw` that turn: the arcs of both reels.
    static void drawArcs(QPainter& painter, QSizeF size, qreal angle, qreal progress);

    /// The brand mark from the application's resources; null when missing.
    static QImage brandImage();

    explicit CassetteView(QWidget* parent = nullptr);
    ~CassetteView() override;

    void setRecording(bool on);
    void setPaused(bool on);
    void setProgress(qreal progress);
    /// Called when the brand mark is tapped.
    void setOnBrandTap(std::function<void()> tap) { onBrandTap_ = std::move(tap); }
    /// Replaces the brand mark (a null image removes it and its tap).
    void setBrandImage(const QImage& image);
    /// The tooltip of the brand mark.
    void setBrandToolTip(const QString& text);

    bool recording() const { return recording_; }
    bool paused() const { return paused_; }
    qreal progress() const { return progress_; }
    /// The angle the reels are drawn at now.
    qreal angle() const { return angle_; }
    /// Whether the reels are turning (the view takes frames from FrameClock).
    bool isAnimating() const { return animating_; }
    /// Where the picture sits inside the widget.
    QRectF pictureRect() const;
    /// The brand mark's control, or null when there is no mark.
    QAbstractButton* brandButton() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// The reel angle at wall-clock time `msecsSinceEpoch`: one full turn
    /// every 3.2 s, counted from 1 January 2001 UTC.
    static qreal angleAt(qint64 msecsSinceEpoch);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTimer();
    void frame();
    void placeBrand();
    static void drawStill(QPainter& painter, QSizeF size, qreal progress);
    static void spoolBody(QPainter& painter, QPointF centre, qreal r);
    static void spoolArcs(QPainter& painter, QPointF centre, qreal r, qreal angle);
    static void strokeArcs(QPainter& painter, QPointF centre, qreal r, qreal angle,
                           const QColor& color);
    /// The arcs of one reel as the widget paints them, through arcLayer_.
    void paintArcs(QPainter& painter, QPointF centre, qreal r, qreal angle);
    /// The picture without the turning arcs, for the current size and
    /// progress; nothing drawn after the arcs overlaps them, so a frame is
    /// this image plus the arcs.
    const QImage& stillPicture();
    qint64 stillKey() const;

    bool recording_ = false;
    bool paused_ = false;
    qreal progress_ = 0;
    qreal angle_ = 0;
    std::function<void()> onBrandTap_;
    QImage brand_;
    BrandButton* brandButton_ = nullptr;
    bool animating_ = false;
    QImage still_;
    QImage arcLayer_;
    qreal stillProgress_ = 0;
    qint64 stillKey_ = -1;
};

} // namespace murmelo::ui
