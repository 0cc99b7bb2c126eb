/*
 * Loads the open leases as snapshots with their paid cycles and, where a schedule was computed,
 * the next due date. One source pages through SQL rows by contract id, on a worker when it can and
 * otherwise on the store's own connection; the other builds its snapshots from stored models. The
 * first turns to its fallback source, when it was given one, after a failure and then stays with
 * it. Both take the owner and the property access from the session, and both return to the event
 * loop between batches of work.
 */
#include "features/notifications/data/vadar_lease_notification_source.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/ethiopian_calendar_service.h"
#include "core/session/user_session.h"
#include "core/statement.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/repositories/lease_errors.h"
#include "read_model/aggregate_query_worker.h"
#include "read_model/rows/pms_sql.h"
#include "store/models/agreement.h"
#include "store/models/payment.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/vadar_repository.h"

#include <QFuture>
#include <QMap>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace notifications {

namespace {

// A worker's schedules, or the error's text (no exception object crosses the thread).
struct LedgerWorkerResult {
    QHash<QString, lease::RentalPaymentLedger> ledgers;
    std::optional<std::string> error;
};

} // namespace

namespace {

QCoro::Task<> snapshotSourceYield()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    // The timer awaiter: QCoro's queued signal awaiter would bind QTimer's private signal tag to null.
    co_await timer;
}

// Gives a pointer into the row, valid only as long as the row is, or null when the row has no such
// column. The helpers below accept that null.
const core::SqlValue *snapshotColumn(const store::LocalRow &row, QStringView name)
{
    for (const auto &[column, value] : row) {
        if (column == name)
            return &value;
    }
    return nullptr;
}

// Brings a column to text whatever type SQLite stored it as: the integer 42 becomes "42". A
// missing column, a null and other types give an empty string.
QString snapshotText(const core::SqlValue *value)
{
    if (!value)
        return {};
    if (const auto *text = std::get_if<QString>(value))
        return *text;
    if (const auto *integer = std::get_if<qint64>(value))
        return QString::number(*integer);
    // 17 significant digits are enough to carry any double to text and back unchanged.
    if (const auto *real = std::get_if<double>(value))
        return QString::number(*real, 'g', 17);
    return {};
}

// Accepts the count in whatever type it was stored and falls back to 0: the real 2.9 gives 2, NaN
// gives 0, the text " 3 " gives 3, and the text "2.5" gives 0 because it is not a whole number.
int snapshotPaidCycles(const core::SqlValue *value)
{
    if (!value)
        return 0;
    if (const auto *integer = std::get_if<qint64>(value))
        return int(*integer);
    if (const auto *real = std::get_if<double>(value))
        return std::isfinite(*real) ? int(std::trunc(*real)) : 0;
    bool ok = false;
    const int parsed = snapshotText(value).trimmed().toInt(&ok);
    return ok ? parsed : 0;
}

std::vector<core::SqlValue> snapshotIdValues(const QStringList &ids)
{
    std::vector<core::SqlValue> values;
    values.reserve(std::size_t(ids.size()));
    for (const QString &id : ids)
        values.emplace_back(id);
    return values;
}

// Blanks count as text here; only a missing or empty value fails.
bool snapshotHasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// The business name, else the first and last names joined; "A tenant" when both are blank.
QString snapshotDisplayName(const store::Tenant &tenant)
{
    const QString business = tenant.businessName.value_or(QString()).trimmed();
    if (!business.isEmpty())
        return business;
    // Both parts are trimmed before joining, and the outer trim removes the separating space when
    // one of them is empty.
    const QString name
        = (tenant.tenantFirstName.trimmed() + u' ' + tenant.tenantLastName.value_or(QString()).trimmed())
              .trimmed();
    return name.isEmpty() ? QStringLiteral("A tenant") : name;
}

// The stored models whose field is one of ids, read 300 ids at a time with a yield after each read.
template<class M>
QCoro::Task<std::vector<M>> snapshotModelsIn(
    store::VadarRepository &repository, QString field, QStringList ids)
{
    std::vector<M> models;
    constexpr qsizetype slice = VadarLeaseNotificationSource::sliceSize;
    // With slices of 300, a list of 650 ids takes three reads, of 300, 300 and 50; an empty list
    // takes none.
    for (qsizetype start = 0; start < ids.size(); start += slice) {
        for (M &model :
            repository.get<M>(store::StoreQuery::whereIn(field, snapshotIdValues(ids.mid(start, slice)))))
            models.push_back(std::move(model));
        co_await snapshotSourceYield();
    }
    co_return models;
}

} // namespace

// Works out whose leases are read. A user without a role counts as a landlord and owns the data
// under their own id; any other role reads the data of the user named in createdBy. With no user,
// or a blank owner id, it throws, so no query runs without an owner.
NotificationWorkspace NotificationWorkspace::of(const core::UserSession &session)
{
    const std::shared_ptr<const core::User> user = session.user();
    if (!user)
        throw std::logic_error("Cannot schedule lease notifications without a user.");
    NotificationWorkspace workspace;
    workspace.userId = user->userId;
    workspace.landlord = user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
    workspace.ownerId = workspace.landlord ? user->userId : user->createdBy.value_or(QString()).trimmed();
    // Trimmed here once more because a landlord's id was taken over as it stands.
    if (workspace.ownerId.trimmed().isEmpty())
        throw std::logic_error("The current user has no landlord/team identifier.");
    return workspace;
}

QStringList notificationPropertyIds(
    const core::UserSession &session, const std::function<QStringList()> &storedGrants)
{
    // A list held by the session wins even when it is empty, which means access to no property.
    // The stored grants are read only when the session has no list at all.
    if (const std::optional<QStringList> &granted = session.accessiblePropertyIds())
        return pms::cleanIds(*granted, true);
    return pms::cleanIds(storedGrants(), true);
}

// The fallback may be null, and then failures of the raw reader reach the caller. The database and
// the session are kept by reference and must outlive this source.
VadarLeaseNotificationSource::VadarLeaseNotificationSource(
    core::Database &db, const core::UserSession &session, std::shared_ptr<LeaseNotificationSource> fallback)
    : m_db(db), m_session(session), m_fallback(std::move(fallback)), m_query(lease::rawQueryOn(db))
{
}

// Reads a date from whatever type the column holds. Integers, and texts that are whole numbers,
// are taken as a time since the epoch; reals are always milliseconds, with the fraction cut off.
// Other text has to be ISO. Null, non-finite and unreadable values give no date, and the row
// reader then skips the lease.
std::optional<core::DateTime> VadarLeaseNotificationSource::parseSqliteDate(const core::SqlValue &value)
{
    // The size of the number tells the unit. 1,700,000,000,000 is below the limit and read as
    // milliseconds; 1,700,000,000,000,000 is above it and read as microseconds, and both are the
    // same moment in November 2023.
    const auto fromInteger = [](qint64 number) {
        return std::llabs(number) <= 100'000'000'000'000LL
            ? core::DateTime::fromMillisecondsSinceEpoch(number)
            : core::DateTime::fromMicrosecondsSinceEpoch(number);
    };
    if (core::isSqlNull(value))
        return std::nullopt;
    if (const auto *integer = std::get_if<qint64>(&value))
        return fromInteger(*integer);
    if (const auto *real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real))
            return std::nullopt;
        return core::DateTime::fromMillisecondsSinceEpoch(qint64(std::trunc(*real)));
    }
    const QString text = snapshotText(&value).trimmed();
    // The number is tried before the ISO form, so digits stored as text follow the same unit rule
    // as integers.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (ok)
        return fromInteger(number);
    const std::optional<core::DateTime> parsed = core::DateTime::parseIso(text);
    if (!parsed)
        return std::nullopt;
    return parsed;
}

QStringList VadarLeaseNotificationSource::loadAccessiblePropertyIds(const QString &userId) const
{
    // The query sits in a callback so that it runs only when the session does not hold the list
    // itself.
    return notificationPropertyIds(m_session, [&] {
        QStringList ids;
        for (const store::LocalRow &row :
            m_query(QStringLiteral("SELECT property_id FROM UserPropertyAccess WHERE user_id = ?"),
                {core::SqlValue(userId)}))
            ids.append(snapshotText(snapshotColumn(row, u"property_id")));
        return ids;
    });
}

QCoro::Task<QList<LeaseNotificationSnapshot>> VadarLeaseNotificationSource::loadOpenLeaseSnapshots()
{
    // Once the raw reader has failed, it is not tried again by this object.
    if (m_fallback && m_fallbackOn)
        co_return co_await m_fallback->loadOpenLeaseSnapshots();
    if (!m_fallback)
        co_return co_await loadUsingRawAggregate();
    // The failure is carried out of the handler in a flag because C++ does not allow co_await
    // inside a catch block, and the fallback has to be awaited.
    bool failed = false;
    try {
        co_return co_await loadUsingRawAggregate();
    } catch (const std::exception &) {
        failed = true;
    }
    if (failed) {
        m_fallbackOn = true;
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("Raw lease notification query is unavailable; using the Vadar-model fallback for "
                           "this process."),
            core::LogLevel::warning);
    }
    co_return co_await m_fallback->loadOpenLeaseSnapshots();
}

// Runs a query on the worker if possible, else on the store's connection. m_workerReady has three
// states: unset until the worker was first prepared, true when it can be used, and false when it
// cannot. A false answer sends later queries straight to the foreground without a report; an
// exception is reported and switches the worker off for good. The text and the arguments are taken
// by value since they are needed again after a suspension.
QCoro::Task<std::vector<store::LocalRow>> VadarLeaseNotificationSource::queryRows(
    QString sql, std::vector<core::SqlValue> arguments)
{
    if (!m_workerDisabled) {
        std::optional<QString> failure;
        try {
            // Prepared once, on the first query, and the answer is kept for the later ones.
            if (!m_workerReady)
                m_workerReady = co_await pms::prepareAggregateWorker(m_db);
            if (*m_workerReady) {
                std::vector<store::LocalRow> rows = co_await pms::queryAggregateWorker(m_db, sql, arguments);
                ++m_workerQueries;
                co_return rows;
            }
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure) {
            // The failed query runs again below on the store's own connection, so no rows are lost.
            m_workerDisabled = true;
            // Also cleared so that loadLedgers, which looks at this flag, stays off the worker.
            m_workerReady = false;
            core::CrashReporter::instance().captureMessage(
                QStringLiteral("Notification reader using foreground fallback: ") + *failure,
                core::LogLevel::warning);
        }
    }
    // Runs on the calling thread and does not suspend; an exception from here goes to the caller.
    co_return m_query(sql, arguments);
}

QCoro::Task<QHash<QString, lease::RentalPaymentLedger>> VadarLeaseNotificationSource::loadLedgers(
    QStringList contractIds, QString ownerId, lease::RentalScheduleContext context)
{
    // A page's schedules are read and computed where its rows were, off this thread: a page of
    // 1,500 leases with term changes or allocated receipts takes far longer than a frame.
    if (!m_workerDisabled && m_workerReady.value_or(false)) {
        // The task captures copies and the file's path, not this object or m_db, and opens its own
        // read-only connection, so it shares no connection with the calling thread.
        QFuture<LedgerWorkerResult> worker
            = QtConcurrent::run([path = m_db.fileName(), contractIds, ownerId, context] {
                  LedgerWorkerResult result;
                  try {
                      core::Database db = core::Database::open(path, core::Database::OpenMode::readOnly);
                      // Lets SQLite wait up to a second for a lock held by another connection
                      // before the read fails.
                      db.exec(QStringLiteral("PRAGMA busy_timeout=1000"));
                      result.ledgers = lease::loadRentalPaymentLedgers(
                          contractIds, ownerId, lease::rawQueryOn(db), context);
                  } catch (const std::exception &error) {
                      result.error = error.what();
                  }
                  return result;
              });
        co_await worker;
        // takeResult moves the result out and leaves the future invalid, so it can be called only
        // once.
        LedgerWorkerResult result = worker.takeResult();
        if (!result.error) {
            ++m_workerLedgerReads;
            // The move is needed: a member of a local variable is not moved by itself on return,
            // and the whole table would be copied.
            co_return std::move(result.ledgers);
        }
        // Read again below on the store's own connection; later reads stay there.
        m_workerDisabled = true;
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("Notification reader using foreground fallback: ")
                + QString::fromStdString(*result.error),
            core::LogLevel::warning);
    }
    co_return lease::loadRentalPaymentLedgers(contractIds, ownerId, m_query, context);
}

// A landlord's leases come from one paged query without a property condition. Other users' leases
// are read by slices of their accessible properties and merged by contract id, so that a lease
// found in two slices yields one snapshot.
QCoro::Task<QList<LeaseNotificationSnapshot>> VadarLeaseNotificationSource::loadUsingRawAggregate()
{
    const NotificationWorkspace workspace = NotificationWorkspace::of(m_session);
    const QString ownerId = workspace.ownerId;
    if (workspace.landlord)
        co_return co_await querySnapshots(ownerId);

    const QStringList propertyIds = loadAccessiblePropertyIds(workspace.userId);
    // A user without any accessible property gets no snapshots; the query without a property
    // condition must not be used here, since it would return all of the owner's leases.
    if (propertyIds.isEmpty())
        co_return {};
    QMap<QString, LeaseNotificationSnapshot> byContract;
    QStringList order;
    for (qsizetype start = 0; start < propertyIds.size(); start += sliceSize) {
        const QList<LeaseNotificationSnapshot> slice
            = co_await querySnapshots(ownerId, propertyIds.mid(start, sliceSize));
        for (const LeaseNotificationSnapshot &snapshot : slice) {
            // The first sighting fixes the place in the result and the last one its content.
            // Slices giving A, B and then a newer B, C end as A, newer B, C. The separate list is
            // needed because QMap would sort by id.
            if (!byContract.contains(snapshot.contractId))
                order.append(snapshot.contractId);
            byContract.insert(snapshot.contractId, snapshot);
        }
        co_await snapshotSourceYield();
    }
    QList<LeaseNotificationSnapshot> result;
    result.reserve(order.size());
    for (const QString &id : order)
        result.append(byContract.value(id));
    co_return result;
}

// Builds the text for one page. The inner select applies the limit to contracts before the joins,
// so a lease with many payments still takes one place in the page. The values must be bound in
// this order: owner, cursor, property ids, limit. A payment without a date adds 0 to paid_cycles,
// and a dated one adds its cycles, or 1 when they are missing or below 1: dated payments of 3,
// null and 0 with an undated 2 give 3 + 1 + 1 + 0 = 5.
QString VadarLeaseNotificationSource::snapshotPageSql(qsizetype propertyIdCount)
{
    QString propertyCondition;
    // A negative count leaves the condition out; 2 gives " AND c.property_id IN (?, ?)".
    if (propertyIdCount >= 0) {
        QStringList marks;
        for (qsizetype i = 0; i < propertyIdCount; ++i)
            marks.append(QStringLiteral("?"));
        propertyCondition
            = QStringLiteral(" AND c.property_id IN (") + marks.join(QStringLiteral(", ")) + u')';
    }
    // Only placeholders and our own column names are spliced into the text. Each joined row is found
    // by its own key: without statistics SQLite would rather walk an index on user_id alone (or a
    // covering one that starts with it) over all of the owner's rows for every contract, seconds a
    // page on 20,000 leases; the unary plus keeps user_id out of the index choice.
    return QStringLiteral(
        "SELECT oc.contract_id AS contract_id, oc.contract_start_date AS contract_start_date, "
        "COALESCE(NULLIF(TRIM(t.business_name), ''), "
        "NULLIF(TRIM(COALESCE(t.tenant_first_name, '') || ' ' || COALESCE(t.tenant_last_name, '')), ''), "
        "'A tenant') AS tenant_name, "
        "COALESCE(SUM(CASE WHEN p.payment_id IS NULL OR p.actual_payed_date IS NULL THEN 0 "
        "WHEN p.paid_for_cycle IS NULL OR p.paid_for_cycle < 1 THEN 1 ELSE p.paid_for_cycle END), 0) AS "
        "paid_cycles "
        "FROM (SELECT c.contract_id, c.contract_start_date, c.tenant_id, c.user_id FROM Contract c "
        "WHERE c.user_id = ? AND c.contract_ended_on IS NULL AND c.contract_start_date IS NOT NULL "
        "AND c.contract_id > ?%1 ORDER BY c.contract_id LIMIT ?) oc "
        "LEFT JOIN Agreement a ON a.contract_id = oc.contract_id AND +a.user_id = oc.user_id "
        "LEFT JOIN Payment p ON p.agreement_id = a.agreement_id AND +p.user_id = oc.user_id "
        "LEFT JOIN Tenant t ON t.tenant_id = oc.tenant_id AND +t.user_id = oc.user_id "
        "GROUP BY oc.contract_id, oc.contract_start_date, oc.tenant_id, t.business_name, "
        "t.tenant_first_name, "
        "t.tenant_last_name ORDER BY oc.contract_id")
        .arg(propertyCondition);
}

bool VadarLeaseNotificationSource::historyIndexReady()
{
    // The schedule reads walk this index of the read model; it may not be installed yet. Not made
    // inside a transaction a long job holds open (a restore): there it would be refused, or go with
    // the job's Cancel. Until a later plan makes it, the plan goes without the schedules.
    if (m_historyIndexMade)
        return true;
    // Inside a transaction the index is only looked up. The answer is not remembered, so the next
    // page checks again.
    if (m_db.inTransaction()) {
        core::Statement select
            = m_db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
                                          "'idx_pms_payment_agreement_history'"));
        return select.step();
    }
    m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pms_payment_agreement_history ON "
                             "\"Payment\" (user_id, agreement_id, actual_payed_date, paid_for_cycle)"));
    m_historyIndexMade = true;
    return true;
}

// Reads the leases page by page, with the last contract id as the cursor instead of an offset, so
// a later page does not walk over the earlier ones again. For each page it loads the payment
// schedules where the database supports them, and then turns the rows into snapshots. No property
// list means all of the owner's leases; an empty list means none.
QCoro::Task<QList<LeaseNotificationSnapshot>> VadarLeaseNotificationSource::querySnapshots(
    QString ownerId, std::optional<QStringList> propertyIds)
{
    if (propertyIds && propertyIds->isEmpty())
        co_return {};
    const QString sql = snapshotPageSql(propertyIds ? propertyIds->size() : -1);

    QList<LeaseNotificationSnapshot> snapshots;
    // The first cursor is empty text, which sorts before any contract id that is not empty.
    QString cursor;
    while (true) {
        // The order must match the placeholders of snapshotPageSql: owner, cursor, property ids,
        // limit.
        std::vector<core::SqlValue> arguments {core::SqlValue(ownerId), core::SqlValue(cursor)};
        if (propertyIds) {
            for (const QString &id : *propertyIds)
                arguments.emplace_back(id);
        }
        arguments.emplace_back(qint64(pageSize));
        const std::vector<store::LocalRow> rows = co_await queryRows(sql, arguments);
        ++m_pageQueries;
        if (rows.empty())
            break;
        // The columns are checked once, after the first page that has rows, and the answer is kept
        // for later calls.
        if (!m_allocationColumns)
            m_allocationColumns = lease::supportsRentalAllocationColumns(m_query);
        // Without the columns or the index the page is still used: its snapshots carry paid cycles
        // but no next due date.
        const bool withLedgers = *m_allocationColumns && historyIndexReady();
        QHash<QString, lease::RentalPaymentLedger> ledgers;
        if (withLedgers) {
            QStringList contractIds;
            for (const store::LocalRow &row : rows)
                contractIds.append(snapshotText(snapshotColumn(row, u"contract_id")));
            // One reading of the clock serves the whole page, so its leases are measured against
            // the same moment.
            const lease::RentalScheduleContext context {core::EthiopianCalendarService::isEthiopianCalendar(),
                core::EthiopianCalendarService::clock().now()};
            QCoro::Task<QHash<QString, lease::RentalPaymentLedger>> loading
                = loadLedgers(std::move(contractIds), ownerId, context);
            ledgers = co_await std::move(loading);
        }
        // The last usable contract id of the page, which becomes the next cursor.
        std::optional<QString> candidate;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const store::LocalRow &row = rows[index];
            // Lets the event loop run after every 256 rows, but not before the first.
            if (index > 0 && index % 256 == 0)
                co_await snapshotSourceYield();
            const QString contractId = snapshotText(snapshotColumn(row, u"contract_id"));
            const core::SqlValue *startValue = snapshotColumn(row, u"contract_start_date");
            const std::optional<core::DateTime> start
                = startValue ? parseSqliteDate(*startValue) : std::nullopt;
            // A lease without an id or a readable start date cannot be planned.
            if (contractId.isEmpty() || !start)
                continue;
            std::optional<core::DateTime> nextDue;
            // A lease whose schedule has nothing outstanding is left out. One that has no schedule
            // stays in, with nextDue empty.
            if (const auto ledger = ledgers.constFind(contractId); ledger != ledgers.constEnd()) {
                const QList<lease::RentalPeriod> outstanding = ledger->outstanding();
                // Set before the continue below, so that leases with nothing outstanding still
                // move the cursor on. Otherwise a page made up of them would end the paging early.
                candidate = contractId;
                if (outstanding.isEmpty())
                    continue;
                nextDue = outstanding.first().dueDate;
            }
            // SQLite's TRIM strips spaces only, while trimmed() strips all white space. A name
            // that is just a tab passes the SQL and is caught here.
            QString tenantName = snapshotText(snapshotColumn(row, u"tenant_name")).trimmed();
            if (tenantName.isEmpty())
                tenantName = QStringLiteral("A tenant");
            snapshots.append({contractId, *start, snapshotPaidCycles(snapshotColumn(row, u"paid_cycles")),
                tenantName, nextDue});
            candidate = contractId;
        }
        // A page that is not full is the last one: with pages of 1,500, a run over 3,200 leases
        // reads 1,500, 1,500 and 200 and stops. The cursor must also grow, or the same page would
        // be read for ever.
        if (!candidate || *candidate <= cursor || int(rows.size()) < pageSize)
            break;
        co_await snapshotSourceYield();
        cursor = *candidate;
    }
    co_return snapshots;
}

VadarModelLeaseNotificationSource::VadarModelLeaseNotificationSource(
    store::VadarRepository &repository, const core::UserSession &session)
    : m_repository(repository), m_session(session)
{
}

// Reads the owner's contracts that have no end date and drops those without an id, so callers may
// dereference contractId. A landlord gets them from one query; for other users they are read by
// property slices and merged by id, with the same result order as in the raw reader.
QCoro::Task<QList<store::Contract>> VadarModelLeaseNotificationSource::loadOpenContracts(
    NotificationWorkspace workspace)
{
    const auto openOf = [&](std::optional<QStringList> propertyIds) {
        store::StoreQuery query = store::StoreQuery::where(QStringLiteral("userId"), workspace.ownerId)
                                      .andEquals(QStringLiteral("contractEndedOn"), core::SqlValue(nullptr));
        // Without a list there is no property condition, which is the landlord's case.
        if (propertyIds)
            query.conditions.push_back({QStringLiteral("propertyId"), store::StoreCondition::Compare::in,
                snapshotIdValues(*propertyIds)});
        return m_repository.get<store::Contract>(query);
    };
    QList<store::Contract> contracts;
    if (workspace.landlord) {
        for (store::Contract &contract : openOf(std::nullopt)) {
            if (snapshotHasText(contract.contractId))
                contracts.append(std::move(contract));
        }
        co_return contracts;
    }
    // The same precedence as in the raw reader: the session's list first, the stored grants only
    // when it has none.
    const QStringList propertyIds = notificationPropertyIds(m_session, [&] {
        QStringList ids;
        for (const store::UserPropertyAccess &grant : m_repository.get<store::UserPropertyAccess>(
                 store::StoreQuery::where(QStringLiteral("userId"), workspace.userId)))
            ids.append(grant.propertyId);
        return ids;
    });
    // Maps a contract id to its position in contracts, so a repeated one is found without a
    // search. Entries are replaced but never removed, so the positions stay right.
    QHash<QString, qsizetype> indexById;
    for (qsizetype start = 0; start < propertyIds.size(); start += VadarLeaseNotificationSource::sliceSize) {
        for (store::Contract &contract :
            openOf(propertyIds.mid(start, VadarLeaseNotificationSource::sliceSize))) {
            if (!snapshotHasText(contract.contractId))
                continue;
            // A later copy of an id replaces the earlier one in its place.
            if (const auto found = indexById.constFind(*contract.contractId); found != indexById.constEnd()) {
                contracts[*found] = std::move(contract);
                continue;
            }
            // Must come before the append: the size is then the position the contract will get,
            // and its id has not been moved away yet.
            indexById.insert(*contract.contractId, contracts.size());
            contracts.append(std::move(contract));
        }
        co_await snapshotSourceYield();
    }
    co_return contracts;
}

// Follows the links between the models in stages: contracts, their agreements, the payments of
// those agreements, and the tenants. The joins the raw reader leaves to SQL are done here with
// hash tables, and the paid cycles follow the same rule. A full payment schedule is computed only
// for leases that carry term changes or allocations.
QCoro::Task<QList<LeaseNotificationSnapshot>> VadarModelLeaseNotificationSource::loadOpenLeaseSnapshots()
{
    const NotificationWorkspace workspace = NotificationWorkspace::of(m_session);
    const QList<store::Contract> contracts = co_await loadOpenContracts(workspace);
    if (contracts.isEmpty())
        co_return {};

    QStringList contractIds;
    QStringList tenantIds;
    for (const store::Contract &contract : contracts) {
        contractIds.append(*contract.contractId);
        if (snapshotHasText(contract.tenantId))
            tenantIds.append(*contract.tenantId);
    }
    contractIds = pms::cleanIds(contractIds, true);
    tenantIds = pms::cleanIds(tenantIds, true);

    const std::vector<store::Agreement> agreements = co_await snapshotModelsIn<store::Agreement>(
        m_repository, QStringLiteral("contractId"), contractIds);
    QStringList agreementIds;
    // A payment names its agreement but not its contract, so this table leads it back to the
    // contract.
    QHash<QString, QString> contractOfAgreement;
    for (const store::Agreement &agreement : agreements) {
        if (snapshotHasText(agreement.agreementId) && snapshotHasText(agreement.contractId)) {
            agreementIds.append(*agreement.agreementId);
            contractOfAgreement.insert(*agreement.agreementId, *agreement.contractId);
        }
    }
    agreementIds = pms::cleanIds(agreementIds, true);

    const std::vector<store::Payment> payments = co_await snapshotModelsIn<store::Payment>(
        m_repository, QStringLiteral("agreementId"), agreementIds);
    const std::vector<store::Tenant> tenants
        = co_await snapshotModelsIn<store::Tenant>(m_repository, QStringLiteral("tenantId"), tenantIds);
    QHash<QString, QString> tenantNames;
    for (const store::Tenant &tenant : tenants) {
        if (snapshotHasText(tenant.tenantId))
            tenantNames.insert(*tenant.tenantId, snapshotDisplayName(tenant));
    }

    QHash<QString, int> paidCycles;
    // Holds pointers into the payments vector. They stay valid across the yields because the
    // vector lives in this coroutine's frame and is not changed after loading.
    QHash<QString, QList<const store::Payment *>> paymentsByContract;
    int counted = 0;
    for (const store::Payment &payment : payments) {
        if (++counted % 256 == 0)
            co_await snapshotSourceYield();
        // A payment without an agreement is looked up under the empty id, which was never
        // inserted, and is skipped.
        const auto contract = contractOfAgreement.constFind(payment.agreementId.value_or(QString()));
        if (contract == contractOfAgreement.constEnd())
            continue;
        // Undated payments are kept for the schedule too, though they add nothing to the paid
        // cycles.
        paymentsByContract[*contract].append(&payment);
        // Dated payments with 3, no and 0 cycles add 3 + 1 + 1 = 5.
        if (payment.actualPayedDate)
            paidCycles[*contract]
                += payment.paidForCycle && *payment.paidForCycle >= 1 ? int(*payment.paidForCycle) : 1;
    }
    // Also pointers, here into the agreements vector, under the same condition. Agreements without
    // an id of their own are included, unlike in the table above.
    QHash<QString, QList<const store::Agreement *>> agreementsByContract;
    for (const store::Agreement &agreement : agreements) {
        if (snapshotHasText(agreement.contractId))
            agreementsByContract[*agreement.contractId].append(&agreement);
    }

    // Taken once, so all leases of this load are measured against the same moment even though the
    // loop yields.
    const lease::RentalScheduleContext context {
        core::EthiopianCalendarService::isEthiopianCalendar(), core::EthiopianCalendarService::clock().now()};
    QList<LeaseNotificationSnapshot> snapshots;
    counted = 0;
    for (const store::Contract &contract : contracts) {
        if (++counted % 256 == 0)
            co_await snapshotSourceYield();
        if (!snapshotHasText(contract.contractId) || !contract.contractStartDate)
            continue;
        const QString &contractId = *contract.contractId;
        const QList<const store::Agreement *> ownAgreements = agreementsByContract.value(contractId);
        const QList<const store::Payment *> ownPayments = paymentsByContract.value(contractId);
        // One agreement with a terms history or one payment with an allocation is enough. The test
        // is for presence, so even an empty text counts. Other leases skip the calculation and
        // leave nextDue empty.
        const bool needsSchedule = std::ranges::any_of(ownAgreements, [](const store::Agreement *a) {
            return a->termsHistoryJson.has_value();
        }) || std::ranges::any_of(ownPayments, [](const store::Payment *p) {
            return p->allocationJson.has_value();
        });
        std::optional<core::DateTime> nextDue;
        if (needsSchedule) {
            QList<lease::Agreement> scheduleAgreements;
            for (const store::Agreement *agreement : ownAgreements)
                scheduleAgreements.append(lease::StoreAgreementMapper::toModel(*agreement));
            QList<lease::Payment> schedulePayments;
            for (const store::Payment *payment : ownPayments)
                schedulePayments.append(lease::StorePaymentMapper::toModel(*payment));
            const lease::RentalPaymentLedger ledger
                = lease::valueOrRaise(lease::RentalPaymentLedger::calculate(scheduleAgreements,
                    lease::StoreContractMapper::toModel(contract), schedulePayments, context));
            const QList<lease::RentalPeriod> outstanding = ledger.outstanding();
            // A lease with nothing outstanding needs no reminder and gets no snapshot, as in the
            // raw reader.
            if (outstanding.isEmpty())
                continue;
            nextDue = outstanding.first().dueDate;
        }
        // A contract without dated payments has 0 paid cycles, and one whose tenant is missing or
        // was not found gets the default name.
        snapshots.append({contractId, *contract.contractStartDate, paidCycles.value(contractId),
            tenantNames.value(contract.tenantId.value_or(QString()), QStringLiteral("A tenant")), nextDue});
    }
    co_return snapshots;
}

} // namespace notifications
