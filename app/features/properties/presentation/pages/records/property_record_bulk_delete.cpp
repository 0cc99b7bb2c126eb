/*
 * Confirms the deletion of several chosen records of one kind and carries it out. The dialog only
 * hands control to the caller's callback; the coroutine deletes row by row with the refresh
 * switched off, collects the properties it touched and ends with one finishSelectedDeletes() call.
 * It looks at the alive flag and the session signature before each row and again before the
 * closing toast.
 */
#include "features/properties/presentation/pages/records/property_record_bulk_delete.h"

#include "config/router/page_context.h"
#include "core/kit/crafted_dialog.h"
#include "core/session/user_session.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"

#include <QSet>

namespace properties {

void askDeleteRecords(QWidget *screen, const routing::PageContext &context, PropertyRecordKind kind,
    int count, std::function<void()> confirmed)
{
    core::CraftedDialogOptions options;
    // The kind's name is itself a translation key, so the title gets its noun in the chosen
    // language.
    options.title = SlangUtils::tr(QStringLiteral("deleteSelectionTitle"), {},
        {{QStringLiteral("count"), QString::number(count)},
            {QStringLiteral("noun"), SlangUtils::tr(QLatin1String(propertyRecordKindName(kind)))}});
    options.message = SlangUtils::tr(QStringLiteral("deleteSelectionMessage"));
    options.confirmText = SlangUtils::tr(QStringLiteral("delete"));
    options.cancelText = SlangUtils::tr(QStringLiteral("cancel"));
    options.icon = 0xe872;
    options.accentColor = context.theme().scheme.error;
    options.onConfirm = std::move(confirmed);
    core::CraftedDialog::open(new core::CraftedDialog(options, screen), screen, true);
}

QCoro::Task<int> deleteRecords(QWidget *screen, const routing::PageContext &context,
    PropertyRecordServices services, PropertyRecordScope scope, PropertyRecordKind kind,
    std::vector<pms::PropertyRecordRow> rows, std::shared_ptr<bool> alive)
{
    // The session outlives the screen; the screen and its context are read only while it is alive.
    core::UserSession &session = services.session;
    PropertyRecordActions actions(services);
    context.showToast(screen,
        SlangUtils::tr(QStringLiteral("bulkDeleteStarted"), {},
            {{QStringLiteral("count"), QString::number(rows.size())}}));
    QSet<QString> touched;
    int deleted = 0;
    std::optional<QString> failure;
    // A screen closed meanwhile stops the run too, and the deletions made are still published.
    for (const pms::PropertyRecordRow &row : rows) {
        if (!*alive)
            break;
        // If the account changes after the second of five rows, the other three are left alone and
        // the count stays 2.
        if (scope.signature != session.scopeSignature()) {
            failure = PropertyRecordActions::scopeChangedMessage();
            break;
        }
        try {
            co_await actions.deleteRecord(scope, kind, row, false);
        } catch (...) {
            // Only the reason is kept here: co_await may not stand in a handler, and the
            // publishing below has to be awaited.
            failure = propertyRecordError(std::current_exception());
            break;
        }
        // Reached only after a successful delete, so the row that failed is neither counted nor
        // re-projected on its own account.
        touched.insert(row.property.propertyId.value_or(QString()));
        ++deleted;
    }
    // Awaited before the alive check, so that closing the screen does not leave out the
    // publishing.
    co_await actions.finishSelectedDeletes(scope, kind, touched);
    // The screen may have closed during the last wait, so both conditions are tested again before
    // it is used; the count is returned either way.
    if (!*alive || scope.signature != session.scopeSignature())
        co_return deleted;
    if (failure)
        context.showToast(screen,
            SlangUtils::tr(QStringLiteral("bulkDeletePartial"), {},
                {{QStringLiteral("completed"), QString::number(deleted)},
                    {QStringLiteral("total"), QString::number(rows.size())},
                    {QStringLiteral("reason"), RefusalTexts::shown(*failure)}}),
            {.isError = true});
    else
        context.showToast(screen,
            SlangUtils::tr(QStringLiteral("bulkDeleteSuccess"), {},
                {{QStringLiteral("count"), QString::number(deleted)}}));
    co_return deleted;
}

} // namespace properties
