/*
 * Shared building blocks for lease pages: styled labels and buttons, emptying a layout, the
 * scrolling page frame and the choice of room by window width.
 */
#include "features/lease/presentation/widgets/common/lease_page_parts.h"

#include "core/kit/kit_theme.h"

#include "shared/lease_kit/lease_layout.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace leasing {

QLabel *leaseTextLabel(const QString &text, const TextStyle &style, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(pal);
    return label;
}

QPushButton *leaseActionButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void leaseClearLayout(QLayout *layout)
{
    // takeAt(0) shifts the remaining items down, so index 0 is read until it yields null.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // deleteLater waits for the event loop; hiding now keeps the old widget from showing
            // beside its replacement.
            old->hide();
            old->deleteLater();
        }
        // Deleting the item does not delete its widget, which is why the two are disposed of
        // separately.
        delete item;
    }
}

QScrollArea *leaseWorkspaceScroll(QWidget *holder, const QList<QWidget *> &blocks, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *stack = new LeaseContentStack(blocks, 8, 12, holder);
    auto *frame = new LeaseWorkspace(stack, 1400, std::nullopt, holder);
    // The holder must arrive without a layout, since Qt refuses to install a second one.
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(frame);
    holderLayout->addStretch();
    // The scroll area takes ownership of the holder here, once its layout is in place.
    scroll->setWidget(holder);
    return scroll;
}

int leasePhoneBarRoom(const QWidget *page, int otherwise)
{
    constexpr int phoneWidth = 600;
    constexpr int phoneBarRoom = 80;
    // The width of the whole window decides, not that of the page: 599 gives 80, while 600 or a
    // null page gives the caller's value.
    return page && page->window()->width() < phoneWidth ? phoneBarRoom : otherwise;
}

} // namespace leasing
