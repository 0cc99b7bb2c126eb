#pragma once

#include "core/kit/popup_clearance.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace core {

// The scope a dropdown places around itself that keeps the panels it opens inside the window: the
// side margin, the system insets as the window sees them (a panel in the overlay sees none), the
// trigger as anchor and the gap between trigger and panel. A panel opened from inside the scope is
// wrapped by it: sized and placed by the PopupClearance that wrap() gives.
class CraftedDropdownPopupClearanceTheme : public QObject {
    Q_OBJECT
public:
    struct Values {
        double margin = 12;
        QMarginsF viewPadding;
        QPointer<QWidget> anchor; // the trigger
        std::optional<double> gap; // absent: no vertical placement
    };
    // Installs (or updates) the scope on `host`; the widgets inside `host` see it.
    static CraftedDropdownPopupClearanceTheme *install(QWidget *host, const Values &values);
    // The nearest scope above `widget` (its own included), or none.
    static CraftedDropdownPopupClearanceTheme *maybeOf(const QWidget *widget);
    // Whether dependants hear of a change from `before` to `after`: insets, anchor or gap.
    static bool shouldNotify(const Values &before, const Values &after);

    const Values &values() const { return m_values; }
    void setValues(const Values &values);
    // The clearance of a panel shown in `overlay`: the window's size and keyboard read there, the
    // trigger mapped into its space (absent while the trigger is not laid out or not shown).
    PopupClearance wrap(const QWidget *overlay) const;

signals:
    void changed();

private:
    explicit CraftedDropdownPopupClearanceTheme(QWidget *host);
    Values m_values;
};

} // namespace core
