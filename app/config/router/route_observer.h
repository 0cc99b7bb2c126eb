#pragma once

#include "config/router/route_state.h"

#include <QObject>

namespace routing {

// Learns every change of the pages on screen: a page put on top of another, one taken away, a
// stack replaced. The main shell and pages that pause while covered listen to it.
class RouteObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a page over the whole window covers the main shell.
    bool shellCovered() const { return m_shellCovered; }
    void setShellCovered(bool covered);

signals:
    void pushed(const routing::RouteState &route, const routing::RouteState &previous);
    void popped(const routing::RouteState &route, const routing::RouteState &uncovered);
    void replaced(const routing::RouteState &route, const routing::RouteState &previous);
    void shellCoveredChanged(bool covered);

private:
    bool m_shellCovered = false;
};

} // namespace routing
