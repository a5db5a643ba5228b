#pragma once

#include "appearance/skinpalette.h"
#include "appearance/textureoverlay.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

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
    void paintEvent(QPaintEvent*) override {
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
        QPainter p(this);
        p.drawPixmap(0, 0, cache_);
    }

private:
    SkinPalette palette_;
    QPixmap cache_;
};

} // namespace murmelo::testing
