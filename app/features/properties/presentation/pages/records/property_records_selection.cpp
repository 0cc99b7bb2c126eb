/*
 * Acts on the current record or on a selection of them. Row menu entries call runAction, which
 * opens the editor, asks before a deletion or passes the name to act; two or more selected rows go
 * through askDeleteSelection to deleteSelection. Both coroutines set m_busy before their first
 * wait, and the entry points refuse to start while it is set. They also hold a copy of m_alive,
 * because the page can be destroyed while they wait, and compare the scope they began with to the
 * session's before reloading.
 */
#include "features/properties/presentation/pages/records/property_records_page.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_breadcrumb_trail.h"
#include "features/properties/presentation/pages/records/property_record_bulk_delete.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/pages/records/property_record_row_delegate.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
#include "features/properties/presentation/widgets/loading/property_skeletons.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <numeric>

// Selection, the row menu and bulk deletion.

namespace properties {

// The entries are rebuilt only when something they depend on changes: resolved state, busy state,
// language or having a row. Going from one pending record to another keeps them and only places
// the menu again.
void PropertyRecordsPage::renderRowMenu(const std::optional<pms::PropertyRecordRow> &row)
{
    const bool resolved = row && resolvedRecordRow(*row);
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(resolved)
                            .arg(m_busy)
                            .arg(int(m_context.locale()))
                            .arg(row.has_value());
    if (key != m_rowMenuKey) {
        m_rowMenuKey = key;
        using Entry = core::CraftedMenuEntry;
        const auto run = [this](const char *name) {
            // Only the action's name is bound, not the record. runAction looks up the current row
            // when the entry is chosen, which is why the key above needs no record id.
            return [this, name = QString::fromLatin1(name)] { runAction(name); };
        };
        QList<Entry> entries;
        entries << Entry::item(SlangUtils::tr(QStringLiteral("edit")), run("recordsEdit"), 0xe3c9);
        if (logs()) {
            entries << Entry::item(SlangUtils::tr(resolved ? QStringLiteral("markAsUnresolved")
                                                           : QStringLiteral("markAsResolved")),
                run("recordsToggle"), resolved ? char32_t(0xe166) : char32_t(0xe86c));
            entries << Entry::item(
                SlangUtils::tr(m_kind == PropertyRecordKind::expenses ? QStringLiteral("moveToIssues")
                                                                      : QStringLiteral("moveToExpenses")),
                run("recordsMove"), DetailsIcon::swap);
        }
        entries << Entry::item(
            SlangUtils::tr(QStringLiteral("delete")), run("recordsDelete"), 0xe872, false, true);
        for (Entry &entry : entries)
            entry.enabled = !m_busy;
        m_rowMenu->setEntries(entries);
    }
    // Set on each call, outside the key check, so triggers added since the last rebuild are named
    // too.
    for (QAbstractButton *trigger : m_rowMenu->triggers())
        trigger->setAccessibleName(SlangUtils::tr(QStringLiteral("details")));
    placeRowMenu();
}

std::vector<pms::PropertyRecordRow> PropertyRecordsPage::selectedRows() const
{
    std::vector<pms::PropertyRecordRow> rows;
    if (!m_list->selectionModel())
        return rows;
    // The selection model gives indexes in no promised order, so they are sorted to return the
    // records in list order. Indexes past the loaded rows are left out.
    QModelIndexList indexes = m_list->selectionModel()->selectedIndexes();
    std::ranges::sort(indexes, {}, &QModelIndex::row);
    for (const QModelIndex &index : indexes)
        if (index.row() < int(m_model->rows().size()))
            rows.push_back(m_model->rowAt(index.row()));
    return rows;
}

void PropertyRecordsPage::askDeleteSelection()
{
    std::vector<pms::PropertyRecordRow> rows = selectedRows();
    // Bulk deletion starts at two records; a single one is deleted through runAction.
    if (rows.size() < 2 || m_busy)
        return;
    const std::shared_ptr<bool> alive = m_alive;
    const int count = int(rows.size());
    // The lambda owns copies of the rows, so what is deleted is what was counted in the question,
    // even if the selection changes meanwhile. The checks run again on confirmation, with *alive
    // first because m_busy belongs to the page.
    askDeleteRecords(this, m_context, m_kind, count, [this, alive, rows = std::move(rows)] {
        if (*alive && !m_busy)
            deleteSelection(rows);
    });
}

QCoro::Task<> PropertyRecordsPage::deleteSelection(std::vector<pms::PropertyRecordRow> rows)
{
    m_busy = true;
    render();
    const std::shared_ptr<bool> alive = m_alive;
    // Copied because m_scope may change during the wait; the deletion and the check after it must
    // use the scope it began with.
    const PropertyRecordScope scope = m_scope;
    // The session outlives the page; the page itself is read only while it is alive.
    core::UserSession &session = m_services.session;
    co_await deleteRecords(this, m_context, m_services, scope, m_kind, std::move(rows), alive);
    if (!*alive)
        co_return;
    // The busy state is lifted whether or not the scope still matches; only the reload depends on
    // it.
    m_busy = false;
    if (scope.signature == session.scopeSignature())
        reload();
    render();
}

// Returns a copy, so callers can hold the record across a reload. It is empty when nothing is
// current or the index lies past the loaded rows.
std::optional<pms::PropertyRecordRow> PropertyRecordsPage::currentRow() const
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid() || index.row() >= int(m_model->rows().size()))
        return std::nullopt;
    return m_model->rowAt(index.row());
}

void PropertyRecordsPage::runAction(const QString &name)
{
    const std::optional<pms::PropertyRecordRow> row = currentRow();
    if (!row || m_busy)
        return;
    if (name == QLatin1String("recordsEdit")) {
        // A row carries an owner or a log entry; with neither, the id is empty and no editor
        // opens.
        const QString recordId = row->owner ? row->owner->id : row->log ? row->log->id : QString();
        // Ids are percent-encoded so that each stays one path segment: "a/b" becomes "a%2Fb".
        if (!recordId.isEmpty())
            m_context.push(QLatin1Char('/') + QLatin1String(propertyRecordKindName(m_kind)) + QLatin1Char('/')
                + QString::fromUtf8(QUrl::toPercentEncoding(row->property.propertyId.value_or(QString())))
                + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(recordId))
                + QStringLiteral("/edit"));
        return;
    }
    if (name == QLatin1String("recordsDelete")) {
        const std::shared_ptr<bool> alive = m_alive;
        const pms::PropertyRecordRow chosen = *row;
        askDeleteRecord(this, m_context,
            chosen.owner     ? chosen.owner->name
                : chosen.log ? chosen.log->title
                             : QString(),
            [this, alive, chosen] {
                // The question can stay open while the page goes away or another action starts, so
                // both are checked before acting.
                if (*alive && !m_busy)
                    act(QStringLiteral("recordsDelete"), chosen);
            });
        return;
    }
    act(name, *row);
}

// The name and row are taken by value because the coroutine outlives the caller's locals. Any name
// other than toggle or move falls into the last branch and deletes the record, so a new action
// needs its own branch ahead of it.
QCoro::Task<> PropertyRecordsPage::act(QString name, pms::PropertyRecordRow row)
{
    m_busy = true;
    render();
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    PropertyRecordActions actions(m_services);
    QString done;
    try {
        if (name == QLatin1String("recordsToggle")) {
            // Stays empty when a resolved record is reopened or there is no funding question to
            // ask.
            std::optional<lease::RentalExpenseSettlement> settlement;
            // Who paid is asked before a record is resolved; a dismissed question changes nothing.
            if (row.log && !row.log->resolvedAt && m_services.askFunding) {
                auto asking = m_services.askFunding(this, *row.log);
                settlement = co_await std::move(asking);
                if (!*alive)
                    co_return;
                if (!settlement) {
                    // This early return skips the end of the method, so it has to lift the busy
                    // state itself.
                    m_busy = false;
                    render();
                    co_return;
                }
            }
            co_await actions.toggleResolved(scope, m_kind, row, settlement);
        } else if (name == QLatin1String("recordsMove")) {
            // A move goes to the other kind of log: from expenses to issue, from issues to
            // expense.
            const core::LogType next
                = m_kind == PropertyRecordKind::expenses ? core::LogType::issue : core::LogType::expense;
            co_await actions.transferLog(scope, m_kind, row, next);
            done = next == core::LogType::expense ? QStringLiteral("recordMovedToExpenses")
                                                  : QStringLiteral("recordMovedToIssues");
        } else {
            m_context.showToast(
                this, SlangUtils::tr(QStringLiteral("singleDeleteStarted")), {.isInfo = true});
            co_await actions.deleteRecord(scope, m_kind, row);
            done = QStringLiteral("singleDeleteSuccess");
        }
        if (*alive && scope.signature == m_services.session.scopeSignature()) {
            // A toggle leaves this empty, so it reloads the list without a success message.
            if (!done.isEmpty())
                m_context.showToast(this, SlangUtils::tr(done),
                    {.icon = name == QLatin1String("recordsMove") ? std::optional(DetailsIcon::swap)
                                                                  : std::nullopt});
            reload();
        }
    } catch (...) {
        if (*alive && scope.signature == m_services.session.scopeSignature())
            m_context.showToast(
                this, RefusalTexts::shown(propertyRecordError(std::current_exception())), {.isError = true});
    }
    // Reached after success, failure and a changed scope alike, so the actions come back in each
    // case.
    if (*alive) {
        m_busy = false;
        render();
    }
}

} // namespace properties
