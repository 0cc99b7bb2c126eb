#pragma once

#include "core/broadcast.h"
#include "read_model/rows/pms_cursor_page.h"
#include "read_model/rows/pms_reminder_read_row.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lease {

// What the reminder page reads: keyset pages of due terms, the counters of its views and the money
// collected and due in the chosen view.
class ReminderQuery {
public:
    virtual ~ReminderQuery() = default;

    virtual QCoro::Task<pms::CursorPage<pms::ReminderReadRow, pms::ReminderPageCursor>> getReminderPage(
        pms::ReminderReadRequest request, std::optional<pms::ReminderPageCursor> after = std::nullopt)
        = 0;
    virtual QCoro::Task<pms::ReminderDashboardCounts> getReminderDashboardCounts(
        bool isLandlord, QString ownerId, pms::ReminderReadRequest request, QString userId)
        = 0;
    virtual QCoro::Task<pms::FinancialAggregate> getReminderAggregate(pms::ReminderReadRequest request) = 0;
    // The data owners whose projected terms changed, once the projection has written them (a
    // payment reaches the reads only then). None by default.
    virtual core::Stream<QSet<QString>> reminderUpdates() const { return {}; }
};

} // namespace lease
