/*
 * Keeps the ordered selection of a list screen and deletes the selected records one at a time
 * after a confirmation. A run goes through deleteSelected, which freezes the ids and the scope,
 * hands runLoop to the request's own runner when there is one, then announces the changed data,
 * shows a toast and resets the flags. The counts of a run live in the coroutine frame of
 * deleteSelected, so they outlast the controller; the members mirror them for observers.
 */
#include "core/service/bulk_selection_controller.h"

#include "core/service/bulk_deletion_activity.h"
#include "core/service/scroll_chrome_controller.h"
#include "i18n/translations.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

namespace core {

namespace {

// A zero timer still goes back to the event loop, without adding a wait of its own between
// records.
constexpr std::chrono::milliseconds yieldDelay {0};

QString countText(int n)
{
    return QString::number(n);
}

Failure plainError(const QString &message)
{
    // The description a plain error has had since the first releases.
    return Failure::generic(QStringLiteral("Bad state: ") + message);
}

} // namespace

// State of one run, owned by the frame of deleteSelected and lent to runLoop by pointer. ui and
// request point at that coroutine's parameters, so the loop must not go on after deleteSelected
// has finished. self turns null when the controller is destroyed and has to be tested again after
// each suspension.
struct BulkDeleteLoop {
    QPointer<BulkSelectionController> self;
    const BulkSelectionController::Ui *ui;
    const BulkSelectionController::DeleteRequest *request;
    QString scope;
    QStringList snapshot;
    bool keepTenants;
    int deleted = 0;
    int skipped = 0;
};

// The records one after another; stops at the first failure, silently when the screen or the
// controller goes. Yields once after each record so that the screen and the progress bar repaint.
QCoro::Task<Result<void>> BulkSelectionController::runLoop(BulkDeleteLoop *state)
{
    // Walks the snapshot because remove(id) below shrinks m_selectedIds during the loop.
    for (const QString &id : state->snapshot) {
        if (!state->self || !state->ui->screenAlive())
            co_return Result<void> {};
        // The ids were chosen under the old scope, so a change ends the run with an error; records
        // deleted before it stay deleted.
        if (state->request->scope() != state->scope)
            co_return std::unexpected(plainError(scopeChangedMessage()));
        Result<RecordDeletion> result;
        // Covers both the call that makes the task and the wait for it, so an exception ends the
        // run like a returned failure.
        try {
            auto deletion = state->request->deleteRecord(id, state->keepTenants);
            result = co_await std::move(deletion);
        } catch (const std::exception &e) {
            result = std::unexpected(plainError(QString::fromUtf8(e.what())));
        }
        if (!result)
            co_return std::unexpected(result.error());
        const bool skipped = *result == RecordDeletion::skipped;
        ++(skipped ? state->skipped : state->deleted);
        // The controller may have been destroyed during the deletion, so the counts in state are
        // raised first. m_completedCount includes skipped records: 3 deleted and 1 skipped give 4
        // completed, 1 skipped.
        if (BulkSelectionController *self = state->self) {
            self->remove(id);
            ++self->m_completedCount;
            self->m_skippedCount = state->skipped;
            self->notifyChanged();
        }
        co_await QCoro::sleepFor(yieldDelay);
    }
    co_return Result<void> {};
}

BulkSelectionController::BulkSelectionController(QObject *parent) : QObject(parent) { }

BulkSelectionController::~BulkSelectionController()
{
    // A controller destroyed in mid-run never reaches the last notifyChanged of deleteSelected, so
    // the end of its activity is reported here.
    BulkDeletionActivity::instance().update(this, false, 0, 0);
}

QString BulkSelectionController::scopeChangedMessage()
{
    return SlangUtils::tr(QStringLiteral("bulkDeleteScopeChanged"));
}

void BulkSelectionController::notifyChanged()
{
    BulkDeletionActivity::instance().update(this, m_deleting, m_completedCount, m_totalCount);
    emit changed();
}

void BulkSelectionController::add(const QString &id)
{
    // The set answers membership and the list keeps the order; both must hold the same ids, and
    // this test keeps duplicates out of the list.
    if (!m_selectedSet.contains(id)) {
        m_selectedSet.insert(id);
        m_selectedIds.append(id);
    }
}

void BulkSelectionController::remove(const QString &id)
{
    // QSet::remove tells whether the id was there, which spares the list search for ids that are
    // not selected.
    if (m_selectedSet.remove(id))
        m_selectedIds.removeOne(id);
}

void BulkSelectionController::start()
{
    if (m_deleting)
        return;
    m_selectionMode = true;
    ScrollChromeController::instance().show();
    notifyChanged();
}

void BulkSelectionController::cancel()
{
    // Cancelling does not stop a running deletion; the selection stays as it is until the run
    // ends.
    if (m_deleting)
        return;
    m_selectionMode = false;
    m_selectedIds.clear();
    m_selectedSet.clear();
    ScrollChromeController::instance().show();
    notifyChanged();
}

void BulkSelectionController::toggle(const QString &id)
{
    if (m_deleting || id.isEmpty())
        return;
    if (m_selectedSet.contains(id))
        remove(id);
    else
        add(id);
    ScrollChromeController::instance().show();
    notifyChanged();
}

void BulkSelectionController::toggleAll(const QStringList &ids)
{
    if (m_deleting)
        return;
    // Blank and repeated ids are dropped first.
    QStringList wanted;
    for (const QString &id : ids) {
        if (!id.isEmpty() && !wanted.contains(id))
            wanted.append(id);
    }
    // With a and b selected, the ids a, b, c select c as well; a second call then deselects all
    // three. Selected ids outside the given list are not touched.
    const bool allSelected = !wanted.isEmpty()
        && std::all_of(wanted.begin(), wanted.end(), [&](const QString &id) { return isSelected(id); });
    for (const QString &id : wanted) {
        if (allSelected)
            remove(id);
        else
            add(id);
    }
    notifyChanged();
}

void BulkSelectionController::bindScope(const QString &signature)
{
    // m_boundScope starts without a value, so the first call counts as a new scope even for an
    // empty signature.
    if (m_boundScope == signature)
        return;
    m_boundScope = signature;
    m_selectedIds.clear();
    m_selectedSet.clear();
    m_selectionMode = false;
}

// Takes ui and request by value so that they live in the coroutine frame across every suspension,
// where runLoop can point at them.
QCoro::Task<> BulkSelectionController::deleteSelected(Ui ui, DeleteRequest request)
{
    if (m_confirming || m_deleting || m_selectedIds.isEmpty())
        co_return;
    QPointer<BulkSelectionController> self(this);
    m_completedCount = 0;
    m_skippedCount = 0;
    m_confirming = true;
    const QString scope = request.scope();
    // Taken before the question is asked, so the number confirmed is the number worked on even if
    // the selection changes meanwhile.
    const QStringList snapshot = m_selectedIds;
    const int total = int(snapshot.size());

    // Named, not temporary: GCC 12 destroys temporaries of a co_await expression twice.
    const DeleteConfirmation confirmation {.count = total,
        .noun = request.noun,
        .consequences = request.consequences,
        .propertyCascade = request.propertyCascade};
    auto asked = ui.confirm(confirmation);
    const std::optional<DeleteChoice> choice = co_await std::move(asked);
    // The controller may have gone while the question was open; no member may be touched before
    // this test.
    if (!self)
        co_return;
    m_confirming = false;
    if (!choice || !ui.screenAlive() || request.scope() != scope)
        co_return;

    m_deleting = true;
    m_completedCount = 0;
    m_totalCount = total;
    ScrollChromeController::instance().show();
    notifyChanged();
    ui.toast(BulkToastKind::info,
        SlangUtils::tr(
            QStringLiteral("bulkDeleteStarted"), {}, {{QStringLiteral("count"), countText(total)}}));

    // Counted outside the controller: what was deleted is announced even when the controller or the
    // screen is gone by the end.
    BulkDeleteLoop state {self, &ui, &request, scope, snapshot, choice->keepTenants};
    // The lambda borrows state, so a runner must not call it once its own task has completed.
    WriteLoop loop = [&state] { return runLoop(&state); };
    Result<void> outcome;
    // An exception from the runner becomes a failure too, so the steps below still run and
    // m_deleting does not stay set.
    try {
        auto writes = request.executeWrites ? request.executeWrites(loop) : loop();
        outcome = co_await std::move(writes);
    } catch (const std::exception &e) {
        outcome = std::unexpected(plainError(QString::fromUtf8(e.what())));
    }

    // Runs after a failure as well: 2 of 5 records deleted before an error have still changed the
    // data.
    if (state.deleted > 0 && !request.announce.isEmpty())
        DataChangeNotifier::instance().notifyBatch(request.announce, request.announceSource);

    const bool alive = ui.screenAlive();
    if (outcome) {
        // Only what was deleted is told as deleted; records left alone are named apart.
        QString text;
        if (state.deleted > 0)
            text = SlangUtils::tr(
                QStringLiteral("bulkDeleteSuccess"), {}, {{QStringLiteral("count"), countText(state.deleted)}});
        // With nothing deleted, text would begin with the joining space, which trimmed() removes.
        if (state.skipped > 0)
            text = (text + QLatin1Char(' ')
                + SlangUtils::tr(QStringLiteral("bulkDeleteSkipped"), {},
                    {{QStringLiteral("count"), countText(state.skipped)}}))
                       .trimmed();
        if (self && alive && request.scope() == scope && !text.isEmpty())
            ui.toast(state.deleted > 0 ? BulkToastKind::success : BulkToastKind::info, text);
    } else if (alive) {
        // The scope is not tested here because a changed scope is itself one of the reasons shown.
        // Skipped records are left out of the completed number: 3 deleted and 1 skipped before a
        // failure among 6 are told as 3 of 6.
        ui.toast(BulkToastKind::error,
            SlangUtils::tr(QStringLiteral("bulkDeletePartial"), {},
                {{QStringLiteral("completed"), countText(state.deleted)},
                    {QStringLiteral("total"), countText(total)},
                    {QStringLiteral("reason"), outcome.error().customErrorMessage}}));
    }
    if (!self)
        co_return;
    m_deleting = false;
    // Deleted and skipped records have both left the selection by now; after a failure the
    // remaining ones stay selected and selection mode stays on.
    if (m_selectedIds.isEmpty())
        m_selectionMode = false;
    notifyChanged();
}

} // namespace core
