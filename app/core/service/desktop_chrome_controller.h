#pragma once

#include "core/enums.h"

#include <QObject>

namespace core {

// Whether the desktop side rail is pinned open, pinned closed or follows the mouse; one per
// process, starting pinned open. In the automatic mode it also keeps what the rail last reported
// about its hover expansion.
class DesktopChromeController final : public QObject {
    Q_OBJECT

public:
    explicit DesktopChromeController(QObject *parent = nullptr);

    static DesktopChromeController &instance();

    RailState value() const { return m_value; }
    // Forgets the reported expansion, then sets the value.
    void setValue(RailState value);
    // Pinned open becomes pinned closed; anything else becomes pinned open.
    RailState toggleSidebar();
    bool isExpanded() const;
    // Taken only in the automatic mode, and only when it differs from the stored expansion.
    void reportExpansion(bool expanded);

signals:
    void changed();

private:
    RailState m_value = RailState::pinnedOpen;
    bool m_reportedExpansion = false;
};

} // namespace core
