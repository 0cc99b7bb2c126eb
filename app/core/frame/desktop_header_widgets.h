#pragma once

#include "core/service/desktop_header_controller.h"

#include <QPointer>
#include <QWidget>

namespace core {

// The region of the title bar that the current page's header covers.
class DesktopHeaderAnchor final : public QWidget {
    Q_OBJECT

public:
    explicit DesktopHeaderAnchor(DesktopHeaderController &controller, QWidget *parent = nullptr);
    ~DesktopHeaderAnchor() override;

    void setController(DesktopHeaderController &controller);
    DesktopHeaderController *controller() const { return m_controller; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<DesktopHeaderController> m_controller;
};

// Publishes a page's title-bar header while the page is on screen and withdraws it when the page is
// hidden (another tab, a page over it) or goes away. The header content is shown in the frame's
// anchor while this page's entry is the current one.
class DesktopHeaderPublisher final : public QObject {
    Q_OBJECT

public:
    // `content` becomes the publisher's; it is drawn in the title bar, not in the page.
    DesktopHeaderPublisher(QWidget *page, DesktopHeaderController::Data data, QWidget *content);
    ~DesktopHeaderPublisher() override;

    // The frame's controller above `widget`, or none outside a frame.
    static DesktopHeaderController *maybeOf(const QWidget *widget);

    void setData(DesktopHeaderController::Data data);
    bool isActive() const { return m_active; }
    QWidget *content() const { return m_content; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void schedule();
    void publishNow();
    void placeContent();

    QPointer<QWidget> m_page;
    DesktopHeaderController::Data m_data;
    QPointer<QWidget> m_content;
    QPointer<DesktopHeaderController> m_controller;
    bool m_scheduled = false;
    bool m_active = false;
};

} // namespace core
