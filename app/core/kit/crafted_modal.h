#pragma once

#include "core/kit/modal_layout.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;

namespace core {

class CraftedDialog;
class CraftedModalCloseButton;
class CraftedModalScrollBody;

// The header badge's icon; its colour and size are kept when given.
struct ModalTitleIcon {
    char32_t icon = 0;
    std::optional<QRgb> color;
    std::optional<double> size;
};

struct CraftedModalOptions {
    std::optional<double> appShellBottomClearance;
    QWidget *headerAction = nullptr; // left of the close button
    bool isDismissible = true; // a tap on the barrier (or Escape) closes the modal
    double maxHeightFactor = 0.96;
    double maxWidth = 720;
    std::function<void()> onDismissed; // once, after the modal is gone
    QMargins padding {12, 12, 12, 12};
    std::optional<QString> subtitle;
    std::optional<QString> title; // key or text
    std::optional<ModalTitleIcon> titleIcon;
    bool useRootNavigator = false; // over the whole window, not the nearest nested navigator
    bool wrapContentWithScroll = true;
};

// The floating sheet of narrow windows: drag handle, header, divider and scroll body on a rounded
// surface of radius 28.
class CraftedBottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double radius = 28;
    CraftedBottomSheet(QWidget *child, const CraftedModalOptions &options, std::function<void()> onClose,
        QWidget *parent = nullptr);

    CraftedModalScrollBody *body() const { return m_body; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    CraftedModalCloseButton *closeButton() const { return m_close; }
    QWidget *dragHandle() const { return m_handle; }
    QWidget *headerRow() const { return m_headerRow; }
    // Height that fits the content at `width`, before the height limit.
    int preferredHeight(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CraftedModalScrollBody *m_body;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    CraftedModalCloseButton *m_close;
    QWidget *m_handle;
    QWidget *m_headerRow;
};

// One open adaptive modal, from its opening to its removal. It publishes true on the overlay
// visibility stream when it opens and false once it is gone, then calls onDismissed and reports its
// result (both only while the widget that opened it still exists); the handle deletes itself after
// that.
class CraftedModal : public QObject {
    Q_OBJECT
public:
    ~CraftedModal() override;

    bool opensAsDialog() const { return m_dialog != nullptr; }
    CraftedDialog *dialog() const { return m_dialog; }
    CraftedBottomSheet *sheet() const { return m_sheet; }
    // The dialog or the sheet.
    QWidget *surface() const;
    // The dimmed barrier that holds the surface; gone after the modal closed.
    QWidget *barrier() const { return m_barrier; }
    CraftedModalScrollBody *body() const;
    // The bottom clearance the content's scope carries.
    double clearance() const { return m_clearance; }
    bool isClosing() const { return m_closing; }

    // Closes the modal with `result`; a second call does nothing.
    void pop(const std::optional<QVariant> &result = std::nullopt);
    // The modal enclosing `widget`, or none.
    static CraftedModal *of(const QWidget *widget);
    // The result once the modal is gone (none when closed without one).
    QCoro::Task<std::optional<QVariant>> result();

signals:
    void finished(const std::optional<QVariant> &result);

private:
    friend CraftedModal *showCraftedModalBottomSheet(QWidget *, QWidget *, const CraftedModalOptions &);
    CraftedModal() = default;
    void removed();

    class Barrier;
    QPointer<QWidget> m_barrier; // a Barrier
    CraftedDialog *m_dialog = nullptr;
    CraftedBottomSheet *m_sheet = nullptr;
    std::function<void()> m_onDismissed;
    QPointer<QWidget> m_opener;
    std::optional<QVariant> m_result;
    double m_clearance = 0;
    bool m_closing = false;
    bool m_done = false;
};

// Opens `child` as a centred dialog on windows 600 wide or more, else as a floating bottom sheet.
CraftedModal *showCraftedModalBottomSheet(
    QWidget *context, QWidget *child, const CraftedModalOptions &options = {});

struct CraftedWorkflowOptions {
    double maxWidth = 720;
    std::optional<QString> title;
    std::optional<ModalTitleIcon> titleIcon;
    bool wrapContentWithScroll = true;
};
// The same modal over the whole window, for multi-step workflows.
CraftedModal *showCraftedWorkflowModal(
    QWidget *context, QWidget *child, const CraftedWorkflowOptions &options = {});

} // namespace core
