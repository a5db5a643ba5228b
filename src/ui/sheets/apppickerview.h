#pragma once

#include "appearance/skinpalette.h"
#include "capture/appentry.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace murmelo::ui {

class IconCache;

/// The list in which the user picks the one application to record: a header
/// with an optional refresh button, then one row per application with its
/// icon and name, the chosen one marked with a checkmark; an empty state
/// when there is nothing to offer. Exactly 240 × 300.
///
/// It keeps no state of its own: the owner calls `setApps` whenever the
/// application list or the choice changes.
///
/// Main thread only.
class AppPickerView final : public QWidget {
    Q_OBJECT
public:
    /// `onPick` is called with the id of the row clicked; `onRefresh`, when
    /// given, adds the refresh button. Icons come from `icons` (the shared
    /// cache when null).
    AppPickerView(QList<AppEntry> apps, QString selected, std::function<void(QString)> onPick,
                  std::function<void()> onRefresh, const SkinPalette& palette,
                  QWidget* parent = nullptr, IconCache* icons = nullptr);

    void setApps(const QList<AppEntry>& apps, const QString& selected);
    void setSkinPalette(const SkinPalette& palette);

    /// The background the popover shows behind the view.
    static QColor backgroundColor(const SkinPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void applyColors();

    QList<AppEntry> apps_;
    QString selected_;
    std::function<void(QString)> onPick_;
    std::function<void()> onRefresh_;
    SkinPalette palette_;
    IconCache* icons_;

    QLabel* title_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
};

} // namespace murmelo::ui
