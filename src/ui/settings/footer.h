#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace murmelo::ui {

class ElidedLabel;
class ViewContext;

/// The bottom of the settings column: a separator, the folder recordings
/// are saved into now (one line, shortened in the middle when too long), and
/// the buttons "选择…" and "打开", which ask the window to choose another
/// folder or to open this one.
///
/// The folder is read afresh whenever `outputFolder` changes. Main thread only.
class Footer final : public QWidget {
    Q_OBJECT
public:
    explicit Footer(ViewContext& ctx, QWidget* parent = nullptr);

    /// Where the shown folder comes from; `FolderAccess::shared().target()`
    /// unless replaced (tests).
    void setFolderSource(std::function<QString()> source);

    /// The folder path shown.
    QString folderText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void applyColors();

    ViewContext& ctx_;
    std::function<QString()> folderSource_;
    QLabel* folderIcon_ = nullptr;
    ElidedLabel* path_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* open_ = nullptr;
};

} // namespace murmelo::ui
