#pragma once

#include "recording/recorder.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "ui/settings/settingscolumn.h"
#include "ui/viewcontext.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace murmelo::testing {

/// Empties the settings store, as on a first launch.
inline void resetSettings() {
    auto s = Settings::open();
    s->clear();
    s->sync();
}

/// The widget under `root` of type T whose accessible name is `name`.
template <typename T = QWidget> T* findNamed(const QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>())
        if (w->accessibleName() == name)
            return w;
    return nullptr;
}

/// Whether `w` would be shown when `root` is (it and every parent up to root visible).
inline bool shown(const QWidget* w, const QWidget* root) {
    return w && w->isVisibleTo(root);
}

/// The entries of a pull-down menu button, separators left out.
inline QStringList menuEntries(const QToolButton* button) {
    QStringList out;
    if (button && button->menu())
        for (const QAction* a : button->menu()->actions())
            if (!a->isSeparator())
                out << a->text();
    return out;
}

/// Chooses the entry `text` of a pull-down menu button; false when absent.
inline bool choose(QToolButton* button, const QString& text) {
    if (!button || !button->menu())
        return false;
    for (QAction* a : button->menu()->actions())
        if (!a->isSeparator() && a->text() == text) {
            a->trigger();
            return true;
        }
    return false;
}

/// A recorder on the fake backend, a context on it, and a column of the
/// window's width, shown offscreen; the settings start empty.
struct ColumnRig {
    ColumnRig() {
        resetSettings();
        recorder.setTickerAutomatic(false);
    }
    ~ColumnRig() {
        column.reset();
        recorder.waitForTasks();
        drainEvents();
    }

    ui::SettingsColumn& make() {
        column = std::make_unique<ui::SettingsColumn>(ctx);
        column->resize(330, 640);
        column->show();
        drainEvents();
        return *column;
    }

    /// Lists `apps` as the applications playing now and waits for the recorder to have them.
    void listApps(std::vector<AppEntry> apps) {
        backend->snapshot.applications = std::move(apps);
        const auto want = backend->snapshot.applications.size();
        recorder.refreshApps();
        ASSERT_TRUE(waitUntil([&] { return std::size_t(recorder.apps().size()) == want; }));
        drainEvents();
    }

    template <typename T = QWidget> T* named(const QString& name) const {
        return findNamed<T>(column.get(), name);
    }
    QToolButton* menu(const QString& name) const { return named<QToolButton>(name); }

    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    Recorder recorder{backend};
    ui::ViewContext ctx{recorder};
    std::unique_ptr<ui::SettingsColumn> column;
    QTemporaryDir dir;
};

} // namespace murmelo::testing
