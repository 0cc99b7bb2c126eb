/*
 * Reads payment reminders from the PmsDueTerm table: a page of due terms, the dashboard's counts,
 * and the sums of due and collected money. The three reads follow one pattern: make the projection
 * ready, build conditions and arguments side by side with the append helpers, then run the joined
 * statement. In the page and the sums, a search puts a WITH list in front, whose arguments must
 * therefore come first. Date ranges include their start and leave out their end. Rows become
 * ReminderReadRow objects, which also supply the cursor for the next page.
 */
#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"

#include <QVariant>

#include <algorithm>

namespace pms {

namespace pmsr = pms::read;

namespace {

// Today's local midnight, tomorrow's and the end of the due-soon window, as bound texts.
struct ReminderClock {
    QString today;
    QString tomorrow;
    QString soonEnd;

    static ReminderClock of(int dueSoonDays)
    {
        // The clock is read once and the other bounds follow from that day, so they cannot fall on
        // different sides of midnight.
        const core::DateTime today
            = core::DueDateUtils::localDay(core::EthiopianCalendarService::clock().now());
        // A setting outside 1 to 15 is pulled to the nearest limit. With today 10 June and 3 days,
        // soonEnd is the start of 14 June, so 11, 12 and 13 June are due soon. The + 1 is needed
        // because today is not one of the three.
        const int window = std::clamp(dueSoonDays, 1, 15);
        return {pms::dueDateText(today),
            pms::dueDateText(today.addMicroseconds(core::DateTime::microsPerDay)),
            pms::dueDateText(today.addMicroseconds(qint64(window + 1) * core::DateTime::microsPerDay))};
    }
};

void appendReminderBase(QStringList &conditions, std::vector<core::SqlValue> &arguments,
    const QString &ownerId, bool isLandlord, const QString &userId)
{
    // Expects the term table under the alias d. Terms of ended contracts drop out here, finished
    // or not. Arguments follow the placeholders: the owner id, none for the contract test, then
    // the user id if the access predicate is added.
    conditions << QStringLiteral("d.owner_id = ?")
               << pmsr::readSql(QStringLiteral("EXISTS (\n"
                                               "    SELECT 1 FROM {contract} active_contract\n"
                                               "    WHERE active_contract.user_id = d.owner_id\n"
                                               "      AND active_contract.contract_id = d.contract_id\n"
                                               "      AND active_contract.contract_ended_on IS NULL\n"
                                               "  )"));
    arguments.emplace_back(ownerId);
    pmsr::appendAccessPredicate(conditions, arguments, isLandlord, QStringLiteral("d.owner_id"),
        QStringLiteral("d.property_id"), userId);
}

// The earliest unfinished term of a contract from the bound on (and before the second bound when the
// text asks for one), when none of its unfinished terms lies before the window's end.
QString reminderNextTermCondition(bool bounded)
{
    // Takes its values in this order: lower bound, upper bound if bounded, end of the window. Take
    // 14 June for the first and the last, and unfinished terms on 1 July and 1 August: 1 July
    // matches as the minimum, 1 August does not. With 12 June unfinished as well, NOT EXISTS fails
    // and neither matches. An overdue unfinished term blocks them in the same way.
    return QStringLiteral(
        "d.due_date = (\n"
        "            SELECT MIN(next_term.due_date)\n"
        "            FROM PmsDueTerm next_term INDEXED BY idx_pms_due_owner_contract_status_date\n"
        "            WHERE next_term.owner_id = d.owner_id\n"
        "              AND next_term.contract_id = d.contract_id\n"
        "              AND next_term.is_finished = 0\n"
        "              AND next_term.due_date >= ?%1\n"
        "          )\n"
        "          AND NOT EXISTS (\n"
        "            SELECT 1\n"
        "            FROM PmsDueTerm blocked_term INDEXED BY idx_pms_due_owner_contract_status_date\n"
        "            WHERE blocked_term.owner_id = d.owner_id\n"
        "              AND blocked_term.contract_id = d.contract_id\n"
        "              AND blocked_term.is_finished = 0\n"
        "              AND blocked_term.due_date < ?\n"
        "          )")
        .arg(bounded ? QStringLiteral("\n              AND next_term.due_date < ?") : QString());
}

QString reminderDateText(const core::DateTime &moment)
{
    return pms::dueDateText(moment);
}

} // namespace

std::optional<std::pair<core::DateTime, core::DateTime>> ReminderReadRequest::period() const
{
    // A monthly or yearly view sets its own period. The status views take theirs from
    // periodViewType, so an overdue list can still be limited to one month; if that is neither
    // monthly nor yearly, there is no period.
    const ReminderViewType kind
        = viewType == ReminderViewType::monthly || viewType == ReminderViewType::yearly ? viewType
                                                                                        : periodViewType;
    if (kind == ReminderViewType::monthly) {
        // The end is the first day of the next month, asked of the calendar service. Ethiopian
        // months have 30 days except the thirteenth, which has 5 or 6, so a fixed step in days
        // would not do.
        const core::DateTime start = core::EthiopianCalendarService::getFirstDayOfMonth(selectedMonth);
        return std::pair {start, core::EthiopianCalendarService::changeMonth(start, 1)};
    }
    if (kind == ReminderViewType::yearly) {
        const core::DateTime start = core::EthiopianCalendarService::getFirstDayOfYear(selectedYear);
        return std::pair {start, core::EthiopianCalendarService::changeYear(start, 1)};
    }
    return std::nullopt;
}

// Adds what tells one view from another to the conditions begun by appendReminderBase. Each branch
// appends exactly as many arguments as its text has placeholders.
void PmsReadRepository::appendReminderView(
    QStringList &conditions, std::vector<core::SqlValue> &arguments, const ReminderReadRequest &request)
{
    // A search that is not tied to the view looks through terms of all dates and states, so
    // neither period nor status is applied.
    if (!request.search.trimmed().isEmpty() && !request.searchWithinView)
        return;
    const std::optional<std::pair<core::DateTime, core::DateTime>> period = request.period();
    const bool periodView
        = request.viewType == ReminderViewType::monthly || request.viewType == ReminderViewType::yearly;
    // Limits a status view to the chosen period; the monthly and yearly views add the same range
    // in their own branch below.
    if (!periodView && period) {
        conditions << QStringLiteral("d.due_date >= ? AND d.due_date < ?");
        arguments.insert(
            arguments.end(), {reminderDateText(period->first), reminderDateText(period->second)});
    }
    const ReminderClock clock = ReminderClock::of(request.dueSoonDays);
    switch (request.viewType) {
    case ReminderViewType::monthly:
    case ReminderViewType::yearly: {
        conditions << QStringLiteral("d.due_date >= ? AND d.due_date < ?");
        const QString start = period ? reminderDateText(period->first) : QString();
        const QString end = period ? reminderDateText(period->second) : QString();
        arguments.insert(arguments.end(), {start, end});
        // Without this a year would list a contract's future terms one after the other. Finished
        // terms and those before the window's end stay; of the later ones a contract shows just
        // the next, and only if nothing unfinished lies before the window's end. The monthly view
        // has no such cut.
        if (request.viewType == ReminderViewType::yearly) {
            conditions << QStringLiteral("(\n"
                                         "        d.is_finished = 1 OR\n"
                                         "        d.due_date < ? OR\n"
                                         "        (\n          %1\n        )\n"
                                         "      )")
                              .arg(reminderNextTermCondition(true));
            // The first soonEnd serves the plain comparison; the other three values are the lower,
            // upper and blocking bounds of the next-term condition.
            arguments.insert(arguments.end(), {clock.soonEnd, clock.soonEnd, end, clock.soonEnd});
        }
        return;
    }
    case ReminderViewType::allDue:
        // Shows the unfinished terms from today to the window's end, or a contract's next term
        // after it when nothing unfinished lies earlier. A tenant whose next rent is a month away
        // thus still appears once.
        conditions << QStringLiteral("d.is_finished = 0 AND (\n"
                                     "        (d.due_date >= ? AND d.due_date < ?) OR\n"
                                     "        (\n          %1\n        )\n"
                                     "      )")
                          .arg(reminderNextTermCondition(false));
        arguments.insert(arguments.end(), {clock.today, clock.soonEnd, clock.soonEnd, clock.soonEnd});
        return;
    case ReminderViewType::overdue:
        // The bound is today's midnight, so a term due today becomes overdue only when the next
        // day starts.
        conditions << QStringLiteral("d.is_finished = 0 AND d.due_date < ?");
        arguments.emplace_back(clock.today);
        return;
    case ReminderViewType::dueToday:
        conditions << QStringLiteral("d.is_finished = 0 AND d.due_date >= ? AND d.due_date < ?");
        arguments.insert(arguments.end(), {clock.today, clock.tomorrow});
        return;
    case ReminderViewType::dueSoon:
        // Starts at tomorrow, exactly where dueToday stops, so no term is in both views.
        conditions << QStringLiteral("d.is_finished = 0 AND d.due_date >= ? AND d.due_date < ?");
        arguments.insert(arguments.end(), {clock.tomorrow, clock.soonEnd});
        return;
    case ReminderViewType::finished:
        conditions << QStringLiteral("d.is_finished = 1");
        return;
    }
}

std::pair<std::vector<core::SqlValue>, QString> PmsReadRepository::searchNameScope(
    const QString &ownerId, const QString &search)
{
    // Both search scopes extend the two name lists built here. A blank search returns an empty
    // text, which they take as the sign to add nothing.
    const std::optional<QString> pattern = pmsr::likePattern(search);
    if (!pattern)
        return {};
    // In SQL, joining a NULL with || gives NULL, so without COALESCE a tenant lacking a last name
    // could not match by first name. The blank between the names lets one search span both. The
    // no-op LIMIT has SQLite work out each list by itself instead of merging it into the outer
    // query.
    return {{ownerId, *pattern, *pattern, ownerId, *pattern},
        pmsr::readSql(
            QStringLiteral("WITH\n"
                           "      reminder_search_tenant AS (\n"
                           "        SELECT tenant_id FROM {tenant} INDEXED BY idx_pms_tenant_search_names\n"
                           "        WHERE user_id = ? AND (\n"
                           "          LOWER(COALESCE(tenant_first_name, '') || ' ' ||\n"
                           "            COALESCE(tenant_last_name, '')) LIKE ? ESCAPE '!'\n"
                           "          OR LOWER(COALESCE(business_name, '')) LIKE ? ESCAPE '!'\n"
                           "        ) LIMIT -1 OFFSET 0\n"
                           "      ),\n"
                           "      reminder_search_property AS (\n"
                           "        SELECT property_id FROM PmsPropertyRead INDEXED BY "
                           "idx_pms_property_search_path\n"
                           "        WHERE owner_id = ? AND\n"
                           "          LOWER(COALESCE(hierarchy_names, property_name, '')) LIKE ? ESCAPE '!'\n"
                           "        LIMIT -1 OFFSET 0\n"
                           "      )"))};
}

std::pair<std::vector<core::SqlValue>, QString> PmsReadRepository::reminderSearchScope(
    const QString &ownerId, const QString &search)
{
    std::pair<std::vector<core::SqlValue>, QString> scope = searchNameScope(ownerId, search);
    if (scope.second.isEmpty())
        return scope;
    scope.first.insert(scope.first.end(), {ownerId, ownerId});
    // Begins with a comma because it continues the WITH list. CROSS JOIN holds SQLite to the
    // written order: matching names first, then an index lookup of their terms. UNION drops the
    // second copy of a term found through both its tenant and its property, which would otherwise
    // be listed and summed twice.
    scope.second
        += QStringLiteral(", reminder_search_due AS (\n"
                          "        SELECT d.* FROM reminder_search_tenant t\n"
                          "        CROSS JOIN PmsDueTerm d INDEXED BY idx_pms_due_owner_tenant_date\n"
                          "          ON d.owner_id = ? AND d.tenant_id = t.tenant_id\n"
                          "        UNION\n"
                          "        SELECT d.* FROM reminder_search_property p\n"
                          "        CROSS JOIN PmsDueTerm d INDEXED BY idx_pms_due_owner_property_date\n"
                          "          ON d.owner_id = ? AND d.property_id = p.property_id\n"
                          "      )");
    return scope;
}

std::pair<std::vector<core::SqlValue>, QString> PmsReadRepository::receiptSearchScope(
    const QString &ownerId, const QString &search)
{
    std::pair<std::vector<core::SqlValue>, QString> scope = searchNameScope(ownerId, search);
    if (scope.second.isEmpty())
        return scope;
    scope.first.insert(scope.first.end(), {ownerId, ownerId});
    // A payment is reached from a tenant through contract and agreement, and from a property
    // directly. If a payment of 500 matched both ways, UNION ALL would make it 1000 collected;
    // UNION keeps one copy.
    scope.second += pmsr::readSql(
        QStringLiteral(", receipt_search_payment AS (\n"
                       "      SELECT p.* FROM reminder_search_tenant t\n"
                       "      CROSS JOIN {contract} c INDEXED BY idx_pms_source_contract_tenant_active\n"
                       "        ON c.user_id = ? AND c.tenant_id = t.tenant_id\n"
                       "      CROSS JOIN {agreement} a INDEXED BY idx_pms_agreement_contract_history\n"
                       "        ON a.user_id = c.user_id AND a.contract_id = c.contract_id\n"
                       "      CROSS JOIN {payment} p INDEXED BY idx_pms_payment_agreement_history\n"
                       "        ON p.user_id = a.user_id AND p.agreement_id = a.agreement_id\n"
                       "      UNION\n"
                       "      SELECT p.* FROM reminder_search_property r\n"
                       "      CROSS JOIN {payment} p INDEXED BY idx_pms_payment_property_report\n"
                       "        ON p.user_id = ? AND p.property_id = r.property_id\n"
                       "    )"));
    return scope;
}

ReminderReadRow ReminderReadRow::fromMap(const pms::Row &row)
{
    ReminderReadRow result;
    pmsr::LeaseRowParts parts = pmsr::leaseRowParts(row);
    result.property = std::move(parts.property);
    result.tenant = std::move(parts.tenant);
    result.contract = std::move(parts.contract);
    result.agreement = std::move(parts.agreement);
    result.termId = pmsr::text(row, QStringLiteral("term_id")).value_or(QString());
    result.termIndex = pmsr::intOrZero(pmsr::column(row, QStringLiteral("term_index")));
    // Reduced to the local day here, while the untouched text goes into storedDueDate, because the
    // cursor has to be compared with the value in the table.
    result.dueDate = core::DueDateUtils::localDay(
        pmsr::date(row, QStringLiteral("due_date")).value_or(core::DateTime::local(1970, 1, 1)));
    result.storedDueDate = pms::readText(pmsr::column(row, QStringLiteral("due_date"))).value_or(QString());
    result.amount = pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("amount")));
    // Stays optional, so that a missing pro-rated amount differs from one of 0; toUiMap leaves its
    // keys out only when it is missing.
    result.proRatedAmount = pmsr::asDouble(pmsr::column(row, QStringLiteral("pro_rated_amount")));
    result.cycleMonths = pmsr::asInt(pmsr::column(row, QStringLiteral("cycle_months"))).value_or(1);
    result.totalDurationPaidFor = pmsr::intOrZero(pmsr::column(row, QStringLiteral("total_paid_months")));
    result.contractDuration = pmsr::intOrZero(pmsr::column(row, QStringLiteral("contract_duration_months")));
    result.isFinished = pmsr::isSet(pmsr::column(row, QStringLiteral("is_finished")));
    return result;
}

ReminderReadRow ReminderReadRow::copyWithHierarchy(std::vector<properties::PropertyModel> chain) const
{
    ReminderReadRow copy = *this;
    copy.hierarchy = std::move(chain);
    return copy;
}

QVariantMap ReminderReadRow::toUiMap() const
{
    // The property type comes from the contract, with room as the fallback. The readRow entry
    // holds a full copy of this object, so code that receives the map can get back to the typed
    // row.
    QVariantMap map {{QStringLiteral("dueDate"), QVariant::fromValue(dueDate)},
        {QStringLiteral("amount"), amount}, {QStringLiteral("cycle"), cycleMonths},
        {QStringLiteral("contract"), QVariant::fromValue(contract)},
        {QStringLiteral("agreement"), QVariant::fromValue(agreement)},
        {QStringLiteral("tenant"), QVariant::fromValue(tenant)},
        {QStringLiteral("propertyName"), property.propertyName},
        {QStringLiteral("propertyType"),
            core::enumName(contract.propertyType.value_or(core::PropertyType::room))},
        {QStringLiteral("propertyId"), property.propertyId ? QVariant(*property.propertyId) : QVariant()},
        {QStringLiteral("totalDurationPaidFor"), totalDurationPaidFor},
        {QStringLiteral("contractDuration"), contractDuration}, {QStringLiteral("isFinished"), isFinished},
        {QStringLiteral("hierarchy"), QVariant::fromValue(hierarchy)},
        {QStringLiteral("readRow"), QVariant::fromValue(*this)}};
    if (proRatedAmount) {
        map.insert(QStringLiteral("proRatedAmount"), *proRatedAmount);
        map.insert(QStringLiteral("proRatedCycle"), cycleMonths);
    }
    return map;
}

// These three values are the sort key of getReminderPage. Its ORDER BY, its cursor condition and
// this method must change together.
ReminderPageCursor ReminderReadRow::cursor() const
{
    // The stored text, not the local day: due moments need not fall on local midnight.
    return {storedDueDate, contract.contractId.value_or(QString()), termIndex};
}

// The request and cursor are taken by value because the coroutine suspends: references to the
// caller's objects could dangle by the time it resumes.
QCoro::Task<CursorPage<ReminderReadRow, ReminderPageCursor>> PmsReadRepository::getReminderPage(
    ReminderReadRequest request, std::optional<ReminderPageCursor> after)
{
    co_await m_projection.ensureReminderReady(request.ownerId);
    core::Database &db = *co_await m_projection.database();
    const QString search = request.search.trimmed().toLower();
    std::pair<std::vector<core::SqlValue>, QString> scope = reminderSearchScope(request.ownerId, search);
    std::vector<core::SqlValue> arguments = std::move(scope.first);
    QStringList conditions;
    appendReminderBase(conditions, arguments, request.ownerId, request.isLandlord, request.userId);
    appendReminderView(conditions, arguments, request);
    // Continues strictly after the last row in sort order. For a cursor of 1 June, contract c7,
    // term 3, what follows is the terms of c7 from 4 on, the contracts after c7 on 1 June, then
    // later dates. An offset would skip or repeat rows when terms before it come or go between two
    // pages.
    if (after) {
        conditions << QStringLiteral("(\n"
                                     "        d.due_date > ? OR\n"
                                     "        (d.due_date = ? AND d.contract_id > ?) OR\n"
                                     "        (d.due_date = ? AND d.contract_id = ? AND d.term_index > ?)\n"
                                     "      )");
        arguments.insert(arguments.end(),
            {after->dueDate, after->dueDate, after->contractId, after->dueDate, after->contractId,
                after->termIndex});
    }
    // At least 1, because SQLite reads a negative LIMIT as no limit.
    const int size = std::max(1, request.limit);
    // Asks for one row beyond the page, 21 for a limit of 20, to show whether another page
    // follows. Widening to 64 bits before the + 1 avoids an int overflow at the largest limit.
    arguments.emplace_back(qint64(size) + 1);
    // The joins are inner ones, so a term without its contract, agreement, tenant or property row
    // does not appear. CROSS JOIN keeps the terms as the outer loop. arg() fills in the source
    // before the conditions are attached: the term table itself, or the terms that the search
    // found.
    const QString sql = scope.second
        + pmsr::readSql(
            QStringLiteral(" SELECT d.*,\n"
                           "        c.user_id, c.tenant_id, c.property_type, c.contract_start_date,\n"
                           "        c.is_duration_preferred AS duration_preferred, c.contract_end_date, "
                           "c.contract_ended_on,\n"
                           "        c.government_contract_url,\n"
                           "        a.payment_cycle, a.rent_price,\n"
                           "        t.tenant_first_name, t.tenant_last_name, t.business_name,\n"
                           "        t.tenant_phone, t.tenant_picture_url, t.tenant_id_url,\n"
                           "        p.parent_id, p.property_name\n"
                           "      FROM %1\n"
                           "      CROSS JOIN {contract} c INDEXED BY idx_pms_source_contract_id\n"
                           "        ON c.contract_id = d.contract_id AND c.user_id = d.owner_id\n"
                           "      CROSS JOIN {agreement} a INDEXED BY idx_pms_source_agreement_id\n"
                           "        ON a.agreement_id = d.agreement_id AND a.user_id = d.owner_id\n"
                           "      CROSS JOIN {tenant} t INDEXED BY idx_pms_source_tenant_id\n"
                           "        ON t.tenant_id = d.tenant_id AND t.user_id = d.owner_id\n"
                           "      CROSS JOIN {property} p INDEXED BY idx_pms_source_property_id\n"
                           "        ON p.property_id = d.property_id AND p.user_id = d.owner_id\n"
                           "      WHERE "))
              .arg(search.isEmpty() ? QStringLiteral("PmsDueTerm d INDEXED BY idx_pms_due_owner_date_cursor")
                                    : QStringLiteral("reminder_search_due d"))
        + conditions.join(QStringLiteral(" AND "))
        + QStringLiteral("\n      ORDER BY d.due_date, d.contract_id, d.term_index\n      LIMIT ?");

    std::vector<ReminderReadRow> rows;
    QStringList propertyIds;
    // On a worker with its own connection where the store allows it, so a page read never holds up
    // the event loop.
    const std::vector<pms::Row> selected = co_await aggregateQuery(db, sql, arguments);
    for (const pms::Row &row : selected) {
        rows.push_back(ReminderReadRow::fromMap(row));
        propertyIds << rows.back().property.propertyId.value_or(QString());
    }
    // One lookup serves the whole page; a property without an entry gets an empty chain below and
    // its row still shows.
    const QHash<QString, std::vector<properties::PropertyModel>> chains
        = co_await hierarchyMap(request.ownerId, propertyIds, false);
    for (ReminderReadRow &row : rows)
        row = row.copyWithHierarchy(chains.value(row.property.propertyId.value_or(QString())));
    co_return pmsr::pageOf<ReminderReadRow, ReminderPageCursor>(
        std::move(rows), size, [](const ReminderReadRow &row) { return row.cursor(); });
}

// Counts the terms of open contracts within the request's period. The search and the status filter
// of the view are not applied, so switching between status views leaves the figures alone.
QCoro::Task<ReminderDashboardCounts> PmsReadRepository::getReminderDashboardCounts(
    bool isLandlord, QString ownerId, ReminderReadRequest request, QString userId)
{
    co_await m_projection.ensureReminderReady(ownerId);
    core::Database &db = *co_await m_projection.database();
    const ReminderClock clock = ReminderClock::of(request.dueSoonDays);
    // These belong to the CASE expressions in the SELECT list, which stand before the WHERE, so
    // they must come ahead of what the helpers append.
    std::vector<core::SqlValue> arguments {clock.today, clock.today, clock.tomorrow};
    QStringList conditions;
    appendReminderBase(conditions, arguments, ownerId, isLandlord, userId);
    // Narrows all four counts, so an overdue term outside the selected month is not counted as
    // overdue.
    if (const std::optional<std::pair<core::DateTime, core::DateTime>> period = request.period()) {
        conditions << QStringLiteral("d.due_date >= ? AND d.due_date < ?");
        arguments.insert(
            arguments.end(), {reminderDateText(period->first), reminderDateText(period->second)});
    }
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    const QString countsSql
        = QStringLiteral("SELECT\n"
                         "           COUNT(*) AS total_count,\n"
                         "           COALESCE(SUM(CASE\n"
                         "             WHEN d.is_finished = 0 AND d.due_date < ? THEN 1 ELSE 0\n"
                         "           END), 0) AS overdue_count,\n"
                         "           COALESCE(SUM(CASE\n"
                         "             WHEN d.is_finished = 0 AND d.due_date >= ?\n"
                         "               AND d.due_date < ? THEN 1 ELSE 0\n"
                         "           END), 0) AS due_today_count,\n"
                         "           COALESCE(SUM(CASE\n"
                         "             WHEN d.is_finished = 1 THEN 1 ELSE 0\n"
                         "           END), 0) AS finished_count\n"
                         "         FROM PmsDueTerm d\n"
                         "         WHERE ")
        + conditions.join(QStringLiteral(" AND "));
    const std::vector<pms::Row> rows = co_await aggregateQuery(db, countsSql, arguments);
    // Without a row, the empty one makes the columns read as NULL and then as 0. The COALESCE in
    // the text is there because SUM over no rows is NULL.
    const pms::Row row = rows.empty() ? pms::Row {} : rows.front();
    // The total also includes unfinished terms from tomorrow on, so it can exceed the sum of the
    // other three, which do not overlap.
    co_return ReminderDashboardCounts {pmsr::intOrZero(pmsr::column(row, QStringLiteral("total_count"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("overdue_count"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("due_today_count"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("finished_count")))};
}

// Sums over everything the request matches and ignores limit and cursor. It uses the same scope,
// base and view helpers as getReminderPage, so a change to those moves the list and its totals
// together.
QCoro::Task<FinancialAggregate> PmsReadRepository::getReminderAggregate(ReminderReadRequest request)
{
    co_await m_projection.ensureReminderReady(request.ownerId);
    core::Database &db = *co_await m_projection.database();
    const QString search = request.search.trimmed().toLower();

    std::pair<std::vector<core::SqlValue>, QString> dueScope = reminderSearchScope(request.ownerId, search);
    std::vector<core::SqlValue> dueArguments = std::move(dueScope.first);
    QStringList dueConditions;
    appendReminderBase(dueConditions, dueArguments, request.ownerId, request.isLandlord, request.userId);
    appendReminderView(dueConditions, dueArguments, request);
    // A pro-rated amount replaces the full one: a term of 1000 and another of 1000 pro-rated to
    // 400 give 1400. The tenant join supplies no column; it leaves out terms whose tenant row is
    // missing.
    const QString dueSql = dueScope.second
        + pmsr::readSql(
            QStringLiteral(" SELECT COUNT(*) AS due_count,\n"
                           "                COALESCE(SUM(COALESCE(d.pro_rated_amount, d.amount)), 0)\n"
                           "                  AS due\n"
                           "         FROM %1\n"
                           "         CROSS JOIN {tenant} t INDEXED BY idx_pms_source_tenant_id\n"
                           "           ON t.tenant_id = d.tenant_id AND t.user_id = d.owner_id\n"
                           "         WHERE "))
              .arg(
                  search.isEmpty() ? QStringLiteral("PmsDueTerm d") : QStringLiteral("reminder_search_due d"))
        + dueConditions.join(QStringLiteral(" AND "));
    const std::vector<pms::Row> dueRows = co_await aggregateQuery(db, dueSql, dueArguments);
    const pms::Row due = dueRows.empty() ? pms::Row {} : dueRows.front();

    FinancialAggregate aggregate;
    aggregate.dueCount = pmsr::intOrZero(pmsr::column(due, QStringLiteral("due_count")));
    aggregate.due = pmsr::doubleOrZero(pmsr::column(due, QStringLiteral("due")));
    // Keeps a negative sum from showing as outstanding. Collected money is not subtracted.
    aggregate.outstanding = std::max(0.0, aggregate.due);

    // Receipts are summed only when the request has a period; otherwise their fields keep their
    // initial values.
    if (const std::optional<std::pair<core::DateTime, core::DateTime>> period = request.period()) {
        std::pair<std::vector<core::SqlValue>, QString> receiptScope
            = receiptSearchScope(request.ownerId, search);
        std::vector<core::SqlValue> arguments = std::move(receiptScope.first);
        QStringList conditions {QStringLiteral("p.user_id = ?")};
        arguments.emplace_back(request.ownerId);
        // Payment dates may be stored as local or UTC texts, so they need the range over both
        // forms instead of the plain comparison used for due_date. Its arguments must precede the
        // user id added next.
        pmsr::appendStoredDateRange(
            conditions, arguments, QStringLiteral("p.actual_payed_date"), period->first, period->second);
        // No status filter follows: in an overdue view limited to a month, the collected sum still
        // covers payments of that month for terms in other states.
        pmsr::appendAccessPredicate(conditions, arguments, request.isLandlord, QStringLiteral("p.user_id"),
            QStringLiteral("p.property_id"), request.userId);
        // Just the direct source carries a table token and goes through readSql. A payment with a
        // NULL amount adds 0 to the sum but still counts as a payment.
        const QString collectedSql = receiptScope.second
            + QStringLiteral(" SELECT COUNT(*) AS payment_count,\n"
                             "                  COALESCE(SUM(COALESCE(p.paid_amount, 0)), 0)\n"
                             "                    AS collected\n"
                             "           FROM %1\n           WHERE ")
                  .arg(search.isEmpty() ? pmsr::readSql(QStringLiteral("{payment} p"))
                                        : QStringLiteral("receipt_search_payment p"))
            + conditions.join(QStringLiteral(" AND "));
        const std::vector<pms::Row> rows = co_await aggregateQuery(db, collectedSql, arguments);
        const pms::Row collected = rows.empty() ? pms::Row {} : rows.front();
        aggregate.paymentCount = pmsr::intOrZero(pmsr::column(collected, QStringLiteral("payment_count")));
        aggregate.collected = pmsr::doubleOrZero(pmsr::column(collected, QStringLiteral("collected")));
    }
    co_return aggregate;
}

} // namespace pms
