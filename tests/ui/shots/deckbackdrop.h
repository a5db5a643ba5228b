#pragma once

#include "appearance/skinpalette.h"
#include "appearance/textureoverlay.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace murmelo::testing {

/// The window's background for a skin (gradient and texture) holding one
/// view, so renders and measurements show the deck as it sits in the window.
class DeckBackdrop final : public QWidget {
public:
    DeckBackdrop(const SkinPalette& palette, QWidget* content)
        : palette_(palette) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(content);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (cache_.size() != size() * devicePixelRatioF()) {
            cache_ = QPixmap(size() * devicePixelRatioF());
            cache_.setDevicePixelRatio(devicePixelRatioF());
            QPainter p(&cache_);
            QLinearGradient g(0, 0, 0, height());
            g.setColorAt(0, palette_.skin.bgTop);
            g.setColorAt(1, palette_.skin.bgBottom);
            p.fillRect(rect(), g);
            TextureOverlay(palette_.skin.texture).paint(p, QSizeF(size()));
        }
        // In bands, as the cassette does: a taller blit goes to Qt's thread
        // pool, whose wake-ups cost more than the copy.
        QPainter p(this);
        const qreal dpr = cache_.devicePixelRatio();
        for (const QRect& r : event->region())
            for (int y = r.top(); y <= r.bottom(); y += 48) {
                const QRect band(r.left(), y, r.width(), std::min(48, r.bottom() + 1 - y));
                p.drawPixmap(band, cache_,
                             QRectF(band.topLeft() * dpr, QSizeF(band.size()) * dpr).toRect());
            }
    }

private:
    SkinPalette palette_;
    QPixmap cache_;
};

} // namespace murmelo::testing
