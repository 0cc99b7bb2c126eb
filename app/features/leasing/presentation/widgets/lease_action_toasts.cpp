/*
 * Turns the outcome of lease actions into toasts and supplies the feedback and the single step of
 * a bulk deletion. A success passes three gates in order: the screen must be the one in view, the
 * action must have an entry, and the shared LeaseToastMemory must admit it. An error needs only
 * the first gate. Bulk deletion toasts go straight to the page and need only a screen that still
 * exists.
 */
#include "features/leasing/presentation/widgets/lease_action_toasts.h"

#include "config/router/page_context.h"
#include "config/router/router.h"
#include "core/kit/bulk_delete_feedback.h"
#include "features/leasing/presentation/widgets/lease_workspace_state.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace leasing {

// The switch has no default, so compilers that check enum switches can point out an action added
// without a decision here.
std::optional<LeaseToastEntry> leaseToastEntry(LeaseAction action)
{
    switch (action) {
    case LeaseAction::createLease:
        return LeaseToastEntry {QStringLiteral("leaseCreatedSuccessfully"), 0xe86c};
    case LeaseAction::updateLease:
        return LeaseToastEntry {QStringLiteral("leaseUpdatedSuccessfully"), 0xe873};
    case LeaseAction::terminateLease:
        return LeaseToastEntry {QStringLiteral("leaseTerminatedSuccessfully"), 0xe14b};
    case LeaseAction::assignTenant:
        return LeaseToastEntry {QStringLiteral("tenantAssignedSuccessfully"), 0xe7fe};
    case LeaseAction::unassignTenant:
        return LeaseToastEntry {QStringLiteral("tenantUnassignedSuccessfully"), 0xe7fd};
    case LeaseAction::removeTenant:
        return LeaseToastEntry {QStringLiteral("tenantRemovedSuccessfully"), 0xe7fd};
    case LeaseAction::createTenant:
        return LeaseToastEntry {QStringLiteral("tenantCreatedSuccessfully"), 0xe7fe};
    case LeaseAction::addTenant:
        return LeaseToastEntry {QStringLiteral("tenantAddedSuccessfully"), 0xe7fe};
    case LeaseAction::updateTenant:
        return LeaseToastEntry {QStringLiteral("tenantUpdatedSuccessfully"), 0xe7fd};
    case LeaseAction::deleteContract:
        return LeaseToastEntry {QStringLiteral("contractDeletedSuccessfully"), 0xe872};
    case LeaseAction::recordPayment:
        return LeaseToastEntry {QStringLiteral("paymentRecordedSuccessfully"), 0xe8a1};
    case LeaseAction::bulkRecord:
        return LeaseToastEntry {QStringLiteral("paymentsRecordedSuccessfully"), 0xe8a1};
    case LeaseAction::deletePayment:
        return LeaseToastEntry {QStringLiteral("paymentDeletedSuccessfully"), 0xe872};
    case LeaseAction::updatePayment:
        return LeaseToastEntry {QStringLiteral("paymentUpdatedSuccessfully"), 0xe8a1};
    case LeaseAction::getLease:
        return LeaseToastEntry {QStringLiteral("leaseRetrievedSuccessfully"), 0xe8f4};
    case LeaseAction::syncAll:
        return LeaseToastEntry {QStringLiteral("leasesSyncedSuccessfully"), 0xe627};
    case LeaseAction::none:
        return LeaseToastEntry {QStringLiteral("noActionPerformed"), 0xe88f};
    // Has no message, so showToast() answers false for it.
    case LeaseAction::getAvailableTenants:
        break;
    }
    return std::nullopt;
}

namespace LeaseActionToasts {

// Walks from `screen` up through all its parents, so a tab page marked inactive silences
// everything inside it. A widget without the property does not count as inactive; isValid() is
// needed because an unset property would also read as false.
bool isFeedbackOwner(const QWidget *screen, const routing::PageContext &context)
{
    if (!screen || !screen->isVisible())
        return false;
    const QWidget *top = context.router().currentPage();
    if (!top)
        return false;
    // The screen may be the current page itself or lie anywhere inside it.
    if (top != screen && !top->isAncestorOf(screen))
        return false;
    // A workspace marks the tab pages it does not show.
    for (const QWidget *w = screen; w; w = w->parentWidget())
        if (w->property("leaseWorkspaceTabActive").isValid()
            && !w->property("leaseWorkspaceTabActive").toBool())
            return false;
    return true;
}

// The order matters: a screen that is not in view is turned away before admit(), so it cannot use
// up the admission that the visible screen needs for the same action.
bool showToast(QWidget *screen, const routing::PageContext &context, LeaseAction action)
{
    if (!isFeedbackOwner(screen, context))
        return false;
    const auto entry = leaseToastEntry(action);
    if (!entry || !LeaseToastMemory::instance().admit(action))
        return false;
    core::ToastOptions options;
    options.icon = entry->icon;
    context.showToast(screen, context.text(entry->messageKey), options);
    return true;
}

// Does not ask LeaseToastMemory, so the same error can be shown again straight away.
bool showErrorToast(QWidget *screen, const routing::PageContext &context, const QString &message)
{
    if (!isFeedbackOwner(screen, context))
        return false;
    core::ToastOptions options;
    options.isError = true;
    options.icon = 0xe000;
    // Compared as raw keys, before RefusalTexts makes the shown text; a message already translated
    // would not match. For these two the additional message is set here instead of being left at
    // its default.
    if (message == QLatin1String("cannotUnlinkTenantActiveLease")
        || message == QLatin1String("cannotChangeTenantActiveLease"))
        options.additionalMessage = QString();
    context.showToast(screen, RefusalTexts::shown(context.translations(), message), options);
    return true;
}

} // namespace LeaseActionToasts

core::BulkSelectionController::Ui bulkDeleteUi(QWidget *screen, const routing::PageContext &context)
{
    core::BulkSelectionController::Ui ui = core::bulkDeleteUi(screen);
    // Only the toast of the core Ui is replaced. The callback may run after the screen is gone, so
    // it holds a QPointer to the screen and its own copy of the context, not the reference.
    ui.toast
        = [self = QPointer<QWidget>(screen), page = context](core::BulkToastKind kind, const QString &text) {
              if (!self)
                  return;
              core::ToastOptions options;
              // Any kind other than info and error sets neither flag.
              options.isInfo = kind == core::BulkToastKind::info;
              options.isError = kind == core::BulkToastKind::error;
              page.showToast(self, text, options);
          };
    return ui;
}

// The parameters are taken by value so that they live in the coroutine's frame across the
// co_await. This also keeps alive what the `remove` function has captured until its task is done.
QCoro::Task<core::Result<core::RecordDeletion>> listedRecordDeletion(
    bool listed, QString gone, std::function<QCoro::Task<core::Result<void>>()> remove)
{
    // `remove` is not called at all in this case, so nothing is deleted.
    if (!listed)
        co_return std::unexpected(core::Failure::generic(gone));
    auto removing = remove();
    const core::Result<void> result = co_await std::move(removing);
    // The failure is passed on unchanged; success carries no value of its own and becomes
    // `deleted`.
    if (!result)
        co_return std::unexpected(result.error());
    co_return core::RecordDeletion::deleted;
}

} // namespace leasing
