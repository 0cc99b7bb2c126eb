#pragma once

#include "core/service/bulk_selection_controller.h"
#include "features/lease/domain/lease_action.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace routing {
class PageContext;
}

namespace leasing {

// The success message of each lease action, by translation key, and its icon; none for actions
// that never show one.
struct LeaseToastEntry {
    QString messageKey;
    char32_t icon = 0;
};
std::optional<LeaseToastEntry> leaseToastEntry(LeaseAction action);

// Which screen speaks for the lease controller: only one on the current route that is shown (a
// hidden workspace tab is not), and the same success not twice within 900 ms in the process.
namespace LeaseActionToasts {
bool isFeedbackOwner(const QWidget *screen, const routing::PageContext &context);
// True when the toast was shown.
bool showToast(QWidget *screen, const routing::PageContext &context, LeaseAction action);
// `message` is a translation key or a plain text, shown as it stands when it is no key.
bool showErrorToast(QWidget *screen, const routing::PageContext &context, const QString &message);
} // namespace LeaseActionToasts

// The feedback of a bulk deletion on `screen`, its toasts through the page.
core::BulkSelectionController::Ui bulkDeleteUi(QWidget *screen, const routing::PageContext &context);
// One record of a bulk deletion: the failure `gone` when the record is not one the screen `listed`,
// else what `remove` answers.
QCoro::Task<core::Result<core::RecordDeletion>> listedRecordDeletion(
    bool listed, QString gone, std::function<QCoro::Task<core::Result<void>>()> remove);

} // namespace leasing
