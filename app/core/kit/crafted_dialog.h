#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace core {

class CraftedModalScrollBody;

struct DialogAction {
    QString label;
    char32_t icon = 0;
    std::function<void()> onPressed; // empty: the button is disabled
    bool isPrimary = false;
};

struct CraftedDialogOptions {
    QString title;
    std::optional<QString> message; // key or text
    std::optional<QString> subtitle;
    char32_t icon = 0;
    std::optional<QRgb> accentColor;
    QList<QRgb> headerGradient;
    QWidget *headerAction = nullptr;
    bool showCloseButton = false;
    std::function<void()> onClose; // replaces the close button's own closing
    QWidget *content = nullptr;
    QMargins contentPadding {8, 8, 8, 8};
    std::optional<QRgb> contentBackgroundColor; // transparent when absent
    std::optional<QRgb> backgroundColor;
    bool pageColoured = false; // without a background colour: the page's colour in light (a modal)
    bool flexibleContent = false; // the content shrinks to fit maxHeight
    bool wrapContentWithScroll = false;
    bool scrollable = false; // the whole card column scrolls
    int maxWidth = 520;
    std::optional<int> maxHeight;
    bool showActions = true;
    bool singleConfirm = false;
    std::optional<QList<DialogAction>> actions;
    QString confirmText = QStringLiteral("ok");
    QString cancelText = QStringLiteral("cancel");
    bool confirmEnabled = true;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    bool deduplicate = true;
};

// How the action buttons stand for the width available to them.
namespace DialogLayout {
// Cancel and confirm side by side when each gets 120 or more.
bool defaultButtonsSideBySide(double available);
// Custom actions in one row when each gets 150 or more.
bool customActionsInRow(double available, int count);
} // namespace DialogLayout

// The one dialog surface: accent strip, header (badge, title, message, subtitle, close), optional
// content and one of three action layouts. An identical dialog already on screen makes a second one
// close itself at once.
class CraftedDialog : public QWidget {
    Q_OBJECT
public:
    explicit CraftedDialog(const CraftedDialogOptions &options, QWidget *parent = nullptr);
    ~CraftedDialog() override;

    bool isDuplicate() const { return m_duplicate; }
    // The key the de-duplication compares: title, message, subtitle and icon.
    static size_t keyOf(const CraftedDialogOptions &options);
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QList<QPushButton *> actionButtons() const { return m_actionButtons; }
    QRgb accent() const { return m_accent; }
    CraftedModalScrollBody *contentBody() const { return m_body; }
    // Shows the dialog centred over `parent`'s window behind a dimmed barrier that takes every click;
    // a click on the barrier closes it when `barrierDismissible`. Returns at once; `closed` tells
    // when the dialog goes.
    static void open(CraftedDialog *dialog, QWidget *parent, bool barrierDismissible = false);
    // Closes the dialog without running an action, as a pop without a result would.
    void dismiss();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void close(const std::function<void()> &action);
    void layoutActions();
    // Accent and strip from the theme in effect; returns the tint the filled buttons use.
    QRgb refreshColors();

    CraftedDialogOptions m_options;
    size_t m_key = 0;
    bool m_duplicate = false;
    QRgb m_accent = 0;
    QList<QRgb> m_strip;
    QWidget *m_actionArea = nullptr;
    QPointer<QWidget> m_badge;
    CraftedModalScrollBody *m_body = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    QList<QPushButton *> m_actionButtons;
};

// A CraftedInputDialog over a text of its own, pre-filled with `initialText`.
CraftedDialog *craftedInputDialog(const QString &title, const QString &initialText,
    std::function<void(const QString &)> onSubmit, QWidget *parent = nullptr);

} // namespace core
