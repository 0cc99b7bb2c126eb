#pragma once

#include "features/lease/domain/lease_action.h"

#include <QString>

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

} // namespace leasing
