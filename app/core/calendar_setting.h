#pragma once

#include <QObject>

namespace core {

// The calendar the interface thread writes dates in. Pages that show dates redraw on `changed`;
// a worker that sets its own calendar for a computation goes through EthiopianCalendarService.
class CalendarSetting final : public QObject {
    Q_OBJECT
public:
    static CalendarSetting &instance();
    // Puts the calendar in force on this thread; tells the listeners only when it differs from the one
    // in force before.
    void apply(bool useEthiopian);

signals:
    void changed(bool useEthiopian);

private:
    using QObject::QObject;
};

} // namespace core
