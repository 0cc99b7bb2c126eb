#pragma once

#include "config/theme/app_typography.h"

#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;

namespace core {
class CraftedModal;
}

#include <QList>

namespace leasing {

// A wrapping text in the style and colour given.
QLabel *leaseTextLabel(const QString &text, const TextStyle &style, QRgb color, QWidget *parent);
// A button whose text is also its accessible name.
QPushButton *leaseActionButton(const QString &text, const QString &objectName, QWidget *parent);
// Shows `text` on the button as written (an ampersand included) and names it so.
void leaseSetButtonText(QAbstractButton *button, const QString &text);
// Empties the layout of a page that rebuilds: the old widgets are out of sight at once (they may be
// drawn or found before their deletion comes round) and deleted later.
void leaseClearLayout(QLayout *layout);
// Which named part of a page holds the keyboard focus, with the cursor of its text field, so that
// a page that builds itself again gives the focus back to the same part.
struct LeaseFocusMemory {
    // The nearest part around the focus whose name is its own on the page, and the focused widget's
    // name inside it (empty when the part itself has the focus).
    QString objectName;
    QString innerName;
    int cursorPosition = -1;
    static LeaseFocusMemory capture(const QWidget *page);
    // Focuses the part of that name shown in `page` now; false when there is none.
    bool restore(QWidget *page) const;
};
// Shows `title` in the header of `modal` (the labels of its content stay as they are).
void leaseRetitleModal(
    core::CraftedModal *modal, const QString &title, const std::optional<QString> &subtitle = std::nullopt);
// The scrolling body of a workspace tab: `blocks` (children of `holder`) stacked in a workspace at
// most 1,400 wide, at the top of `holder`, with the editor's bottom padding under them.
QScrollArea *leaseWorkspaceScroll(QWidget *holder, const QList<QWidget *> &blocks, QWidget *parent);
// The bottom margin that keeps a page's last row clear of the shell's phone bar, which floats over
// windows narrower than 600: the shell's clearance and 8, or `otherwise` on wider windows and in a
// tab of the leasing workspace (which keeps the room itself).
int leasePhoneBarRoom(const QWidget *page, int otherwise = 8);

// One amount tile of a money sheet: the icon and label over the value, in `color` on `background`.
class LeaseOutstandingMetric : public QWidget {
    Q_OBJECT
public:
    LeaseOutstandingMetric(char32_t icon, const QString &label, const QString &value, QRgb color,
        QRgb background, QWidget *parent = nullptr);
    QString value() const;
    void setValue(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRgb m_background;
    QLabel *m_value;
};

// An empty box as high as the editor's bottom padding, following the window's width.
class LeaseScrollBottomSpacer : public QWidget {
    Q_OBJECT
public:
    explicit LeaseScrollBottomSpacer(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    QPointer<QWidget> m_window;
};

} // namespace leasing
