/*
 * Shows a page's header content in the title bar, with a DesktopHeaderController as the meeting
 * point. The anchor registers itself there as the place to draw. Each publisher watches its page,
 * finds the controller through the page's ancestors and publishes its entry along with the page's
 * visibility. When the controller reports a change, the publisher whose entry is current moves its
 * content into the anchor and the others hide theirs.
 */
#include "core/frame/desktop_header_widgets.h"

#include <QEvent>
#include <QTimer>

namespace core {

DesktopHeaderAnchor::DesktopHeaderAnchor(DesktopHeaderController &controller, QWidget *parent)
    : QWidget(parent), m_controller(&controller)
{
    setObjectName(QStringLiteral("desktopHeaderAnchor"));
    controller.setAnchor(this);
}

// The controller may be destroyed first; the guarded pointer is then null.
DesktopHeaderAnchor::~DesktopHeaderAnchor()
{
    if (m_controller)
        m_controller->clearAnchor(this);
}

void DesktopHeaderAnchor::setController(DesktopHeaderController &controller)
{
    if (m_controller == &controller)
        return;
    if (m_controller)
        m_controller->clearAnchor(this);
    m_controller = &controller;
    controller.setAnchor(this);
}

void DesktopHeaderAnchor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps placed content filling the anchor, since placeContent() sizes it only when it runs.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->setGeometry(rect());
}

// Being a child of the page, the publisher is deleted with it. The content is hidden at once so
// that it does not show in the page before the first, queued publication.
DesktopHeaderPublisher::DesktopHeaderPublisher(
    QWidget *page, DesktopHeaderController::Data data, QWidget *content)
    : QObject(page), m_page(page), m_data(std::move(data)), m_content(content)
{
    if (m_content)
        m_content->hide();
    page->installEventFilter(this);
    schedule();
}

DesktopHeaderPublisher::~DesktopHeaderPublisher()
{
    if (m_controller && !m_controller->isDisposed())
        m_controller->remove(this);
    // The content may be a child of the anchor by now, so the page would not delete it. If the
    // anchor has already done so, the pointer is null and this does nothing.
    delete m_content.data();
}

// The nearest widget with the property wins, starting with `widget` itself. A property that holds
// something else ends the search with null.
DesktopHeaderController *DesktopHeaderPublisher::maybeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant held = w->property("desktopHeaderController");
        if (held.isValid())
            return qobject_cast<DesktopHeaderController *>(held.value<QObject *>());
    }
    return nullptr;
}

void DesktopHeaderPublisher::setData(DesktopHeaderController::Data data)
{
    m_data = std::move(data);
    schedule();
}

bool DesktopHeaderPublisher::eventFilter(QObject *watched, QEvent *event)
{
    // A new parent may lie under another controller, so it counts as much as showing or hiding.
    // The event itself is passed on.
    if (watched == m_page
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide
            || event->type() == QEvent::ParentChange))
        schedule();
    return QObject::eventFilter(watched, event);
}

void DesktopHeaderPublisher::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // After the events of this turn: a page hidden and another shown in one step settle first.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        publishNow();
    });
}

void DesktopHeaderPublisher::publishNow()
{
    if (!m_page)
        return;
    DesktopHeaderController *controller = maybeOf(m_page);
    // The entry is withdrawn and the signal disconnected before the switch; otherwise the old
    // controller would keep the entry and go on triggering placeContent().
    if (controller != m_controller) {
        if (m_controller && !m_controller->isDisposed())
            m_controller->remove(this);
        if (m_controller)
            disconnect(m_controller, nullptr, this, nullptr);
        m_controller = controller;
        if (controller)
            connect(
                controller, &DesktopHeaderController::changed, this, &DesktopHeaderPublisher::placeContent);
    }
    m_active = m_page->isVisible();
    if (m_controller && !m_controller->isDisposed())
        m_controller->publish(this, m_data, m_active);
    // Called directly as well, so placement does not depend on publish() emitting changed.
    placeContent();
}

void DesktopHeaderPublisher::placeContent()
{
    if (!m_content)
        return;
    auto *anchor = m_controller ? qobject_cast<QWidget *>(m_controller->anchor()) : nullptr;
    const bool current = m_active && anchor && m_controller->currentOwner() == this;
    if (!current) {
        m_content->hide();
        return;
    }
    // setParent() hides the widget, which is why show() has to follow.
    if (m_content->parentWidget() != anchor)
        m_content->setParent(anchor);
    m_content->setGeometry(anchor->rect());
    m_content->show();
    m_content->raise();
}

} // namespace core
