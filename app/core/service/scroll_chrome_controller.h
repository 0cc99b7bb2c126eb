#pragma once

#include <QObject>

namespace core {

// One scroll step a user caused in a page: its axis, its direction, and where the list rests.
struct UserScrollNotice {
    enum class Direction { forward, reverse, idle };
    Qt::Orientation axis = Qt::Vertical;
    Direction direction = Direction::idle;
    double offset = 0;
    double minExtent = 0;
};

// Whether the chrome that hides while scrolling (the phone bar, the add button) is shown; one per
// process, shown at first.
class ScrollChromeController final : public QObject {
    Q_OBJECT

public:
    explicit ScrollChromeController(QObject *parent = nullptr);

    static ScrollChromeController &instance();

    bool value() const { return m_visible; }
    void setValue(bool visible);
    void show() { setValue(true); }
    // Scrolling back up (or resting at the top) shows the chrome, scrolling down hides it; sideways
    // scrolls are ignored. Always false: the notice goes on to the page's other listeners.
    bool handleScroll(const UserScrollNotice &notice);

signals:
    void changed();

private:
    bool m_visible = true;
};

} // namespace core
