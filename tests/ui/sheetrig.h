#pragma once

#include "columnrig.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QTest>

namespace murmelo::testing {

/// A recorder on the fake backend and a context on it, for a view shown on
/// its own offscreen; the settings start empty.
struct SheetRig {
    SheetRig() {
        resetSettings();
        recorder.setTickerAutomatic(false);
    }
    ~SheetRig() {
        view.reset();
        recorder.waitForTasks();
        drainEvents();
    }

    template <typename V> V& make() {
        auto v = std::make_unique<V>(ctx);
        V& ref = *v;
        view = std::move(v);
        view->resize(view->sizeHint());
        view->show();
        drainEvents();
        return ref;
    }

    template <typename T = QWidget> T* named(const QString& name) const {
        return findNamed<T>(view.get(), name);
    }
    bool isShown(const QString& name) const { return shown(named(name), view.get()); }

    /// A plain image file of `color` in the rig's folder.
    QString image(const QColor& color, const QString& name = QStringLiteral("bg.png")) const {
        QImage img(64, 40, QImage::Format_RGB32);
        img.fill(color);
        const QString path = dir.filePath(name);
        img.save(path);
        return path;
    }

    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    Recorder recorder{backend};
    ui::ViewContext ctx{recorder};
    std::unique_ptr<QWidget> view;
    QTemporaryDir dir;
};

inline void click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isVisible());
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    drainEvents();
}

} // namespace murmelo::testing
