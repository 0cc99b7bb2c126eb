/*
 * Computes the dashboard's figures: room counts, dues, payments and expenses of a month and a
 * year, the same money sums for a list of periods, cover pictures and tenant counts. Each method
 * waits for the projection, builds one SQL text along with its argument list, and reads the result
 * by column name. The placeholders are positional, so text and values have to be appended in the
 * same order. For rooms and money, DashboardAccess supplies the conditions that differ between a
 * landlord and a team member. The cover pictures are read on the caller's connection; the other
 * reads go through aggregateQuery and may run on the worker.
 */
#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"

#include <algorithm>

namespace pms {

namespace pmsr = pms::read;

namespace {

// A stored date of a store row within the period of the row named by the alias: a text with "Z" is
// compared with the UTC bounds, a local one without a zone with the local bounds. The range around
// both lets an index on the date seek to the period.
QString dashboardStoredInPeriod(const QString &column, const QString &period)
{
    // At UTC+3, May starts at 2024-04-30T21:00Z in UTC and at 2024-05-01T00:00 in local form, so
    // the outer range begins at the April text. A stored 2024-04-30T22:00Z passes both tests,
    // while a local 2024-04-30T22:00 passes the range but fails the CASE. The % of the LIKE
    // pattern survives arg() because no digit follows it.
    return QStringLiteral(
        "(%1 >= MIN(%2.start_date, %2.local_start) AND %1 < MAX(%2.end_date, %2.local_end)\n"
        "            AND CASE WHEN %1 LIKE '%Z' THEN %1 >= %2.start_date AND %1 < %2.end_date\n"
        "            ELSE %1 >= %2.local_start AND %1 < %2.local_end END)")
        .arg(column, period);
}

// Both bound forms of a period: the UTC texts the projection stores and the local ones of the store.
void appendDashboardPeriodBounds(
    std::vector<core::SqlValue> &arguments, const core::DateTime &start, const core::DateTime &end)
{
    // The order is that of the period tables' columns: start_date, end_date, local_start,
    // local_end.
    arguments.insert(arguments.end(),
        {pms::dueDateText(start), pms::dueDateText(end), start.toLocal().toIso8601String(),
            end.toLocal().toIso8601String()});
}

// Expense logs count as paid by the landlord unless their settlement names the tenant or the deposit.
const char *const dashboardLandlordFunded
    = "COALESCE(json_extract(CASE WHEN json_valid(l.metadata) THEN l.metadata ELSE '{}' END, "
      "'$.rental_settlement.funding'), 'landlord') NOT IN ('tenant', 'deposit')";

// Which properties the reader may see. A landlord sees every property of the owner: one index look-up
// per row in place of a list of the whole portfolio. A team member's granted subtrees are listed once.
struct DashboardAccess {
    bool landlord = true;
    // "WITH " and, for a team member, the list of accessible properties and a comma.
    QString prefix;
    // Values for the placeholders in prefix. They go before all others because prefix opens the
    // statement; for a landlord there are none.
    std::vector<core::SqlValue> arguments;

    DashboardAccess(bool isLandlord, const QString &ownerId, const QString &userId) : landlord(isLandlord)
    {
        if (landlord) {
            prefix = QStringLiteral("WITH ");
            return;
        }
        // The returned text is a whole WITH clause, which getDashboardCoverImages follows directly
        // with its SELECT. Here the comma leaves the clause open for further tables.
        std::pair<std::vector<core::SqlValue>, QString> access
            = pmsr::sourceAccessCte(false, ownerId, userId, true);
        arguments = std::move(access.first);
        prefix = access.second + QStringLiteral(",\n");
    }

    // Whether the property in column is one the reader may see; ownerColumn holds the row's owner.
    QString accessible(const QString &column, const QString &ownerColumn) const
    {
        // The team member's form ignores ownerColumn, so a caller that needs just that form may
        // pass an empty one. Neither form holds a placeholder, so the condition can be repeated
        // without more arguments. INDEXED BY makes SQLite reject the statement when the index is
        // missing, so a renamed index has to be renamed here as well.
        return landlord ? pmsr::readSql(QStringLiteral("EXISTS (SELECT 1 FROM {property} ap INDEXED BY "
                                                       "idx_pms_source_property_id WHERE ap.user_id = %2 "
                                                       "AND ap.property_id = %1)"))
                              .arg(column, ownerColumn)
                        : QStringLiteral("%1 IN (SELECT property_id FROM accessible_property)").arg(column);
    }

    // The owner's running contracts, and the accessible properties they let: a due term of one of them
    // is checked against the short list first.
    QString activeContracts() const
    {
        // Holds one placeholder, the owner id, which both callers append right after
        // access.arguments. LIMIT -1 drops no row; a subquery with a LIMIT is held back from some
        // of SQLite's merging into the query around it.
        return pmsr::readSql(
            QStringLiteral("dashboard_active_contract(user_id, contract_id, property_id) AS (\n"
                           "  SELECT user_id, contract_id, property_id FROM {contract} INDEXED BY "
                           "idx_pms_source_contract_property\n"
                           "  WHERE user_id = ? AND contract_ended_on IS NULL LIMIT -1 OFFSET 0),\n"
                           "dashboard_contract_property(property_id) AS (\n"
                           "  SELECT DISTINCT c.property_id FROM dashboard_active_contract c WHERE %1\n"
                           "  LIMIT -1 OFFSET 0)"))
            .arg(accessible(QStringLiteral("c.property_id"), QStringLiteral("c.user_id")));
    }

    // A due term d of a running contract in an accessible property.
    QString runningAccessibleTerm() const
    {
        // If a running contract lets property 7 but the term names property 9, and 9 is not in the
        // short list, the second half of the OR decides by the reader's access to 9.
        return QStringLiteral(
            "d.contract_id IN (SELECT contract_id FROM dashboard_active_contract)\n"
            "    AND (d.property_id IN (SELECT property_id FROM dashboard_contract_property) "
            "OR %1)")
            .arg(accessible(QStringLiteral("d.property_id"), QStringLiteral("d.owner_id")));
    }
};

// The due figures of a period, each term checked against the running contracts and the reader's
// properties (`term` is that condition on the term d).
QString checkedDueFigures(const QString &period, const QString &term)
{
    // With today 10 May and soon_end 16 May, a term due on 9 May is outstanding and overdue, one
    // due on 10 May is outstanding and due today, and one due on 15 May counts as due soon without
    // adding to the amount; 16 May is not read. SQLite keeps the written order of a CROSS JOIN, so
    // the single period and clock rows come first and bound the search of the terms. COALESCE
    // gives 0 when no term matches. The text holds one placeholder, the owner id.
    return QStringLiteral(
        "%1_due AS (\n"
        "  SELECT COALESCE(SUM(CASE WHEN d.due_date < clock.tomorrow THEN "
        "COALESCE(d.pro_rated_amount, d.amount) ELSE 0 END), 0) AS outstanding,\n"
        "    COUNT(CASE WHEN d.due_date < clock.today THEN 1 END) AS overdue,\n"
        "    COUNT(CASE WHEN d.due_date >= clock.today AND d.due_date < clock.tomorrow THEN 1 END) "
        "AS due_today,\n"
        "    COUNT(CASE WHEN d.due_date >= clock.tomorrow AND d.due_date < clock.soon_end THEN 1 END) "
        "AS due_soon\n"
        "  FROM %1_period period CROSS JOIN clock\n"
        "  CROSS JOIN PmsDueTerm d INDEXED BY idx_pms_due_financial ON d.owner_id = ? AND "
        "d.is_finished = 0\n"
        "    AND d.due_date >= period.start_date AND d.due_date < MIN(period.end_date, clock.soon_end)\n"
        "    AND %2),\n")
        .arg(period, term);
}

// The due figures of a period from the rollup of the open terms per due date, less the terms of
// the excluded contracts and properties (due_excluded); amounts in whole millionths until the end.
QString keptDueFigures(const QString &period)
{
    // Both sides use the same four sums, so the subtraction compares like with like. A rollup row
    // brings its number of terms, a single term counts as 1.
    const auto figures = [](const QString &date, const QString &terms, const QString &micros) {
        return QStringLiteral(
            "  SELECT COALESCE(SUM(CASE WHEN %1 < clock.tomorrow THEN %3 ELSE 0 END), 0) AS outstanding,\n"
            "    COALESCE(SUM(CASE WHEN %1 < clock.today THEN %2 ELSE 0 END), 0) AS overdue,\n"
            "    COALESCE(SUM(CASE WHEN %1 >= clock.today AND %1 < clock.tomorrow THEN %2 ELSE 0 END), 0) "
            "AS due_today,\n"
            "    COALESCE(SUM(CASE WHEN %1 >= clock.tomorrow AND %1 < clock.soon_end THEN %2 ELSE 0 END), "
            "0) AS due_soon\n")
            .arg(date, terms, micros);
    };
    // If the rollup has 5 open terms on a day and 2 of them belong to an ended contract, 3 remain.
    // Whole millionths subtract exactly: 1500.25 is 1500250000, and dividing by 1000000.0 rather
    // than an integer keeps the fraction. A term has to be rounded here as it was for open_micros,
    // or a remainder stays behind. due_excluded may hold a contract and property pair just once,
    // or its terms are subtracted twice. The text holds two placeholders, both the owner id.
    return QStringLiteral(
        "%1_due_kept AS (\n%2"
        "  FROM %1_period period CROSS JOIN clock\n"
        "  CROSS JOIN PmsDueDateRollup k ON k.owner_id = ?\n"
        "    AND k.due_date >= period.start_date AND k.due_date < MIN(period.end_date, clock.soon_end)),\n"
        "%1_due_excluded AS (\n%3"
        "  FROM %1_period period CROSS JOIN clock CROSS JOIN due_excluded x\n"
        "  CROSS JOIN PmsDueTerm d INDEXED BY idx_pms_due_owner_contract_status_date ON d.owner_id = ?\n"
        "    AND d.contract_id = x.contract_id AND d.is_finished = 0 AND d.property_id = x.property_id\n"
        "    AND d.due_date >= period.start_date AND d.due_date < MIN(period.end_date, clock.soon_end)),\n"
        "%1_due AS (\n"
        "  SELECT (kept.outstanding - excluded.outstanding) / 1000000.0 AS outstanding,\n"
        "    kept.overdue - excluded.overdue AS overdue, kept.due_today - excluded.due_today AS due_today,\n"
        "    kept.due_soon - excluded.due_soon AS due_soon\n"
        "  FROM %1_due_kept kept CROSS JOIN %1_due_excluded excluded),\n")
        .arg(period,
            figures(QStringLiteral("k.due_date"), QStringLiteral("k.open_terms"),
                QStringLiteral("k.open_micros")),
            figures(QStringLiteral("d.due_date"), QStringLiteral("1"),
                QStringLiteral("CAST(ROUND(COALESCE(d.pro_rated_amount, d.amount) * 1000000) AS INTEGER)")));
}

} // namespace

QCoro::Task<pms::DashboardReadAggregate> PmsReadRepository::getDashboardAggregate(int dueSoonDays,
    bool isLandlord, QString ownerId, core::DateTime selectedMonth, core::DateTime selectedYear,
    QString userId)
{
    // The due figures read PmsDueTerm and the rollups, so the projection is awaited before any SQL
    // runs.
    co_await m_projection.ensureReminderReady(ownerId);
    core::Database &db = *co_await m_projection.database();

    // Each end is the first day of the following month or year and is itself excluded, so
    // neighbouring periods do not share a day.
    const core::DateTime monthStart = core::EthiopianCalendarService::getFirstDayOfMonth(selectedMonth);
    const core::DateTime monthEnd = core::EthiopianCalendarService::changeMonth(monthStart, 1);
    const core::DateTime yearStart = core::EthiopianCalendarService::getFirstDayOfYear(selectedYear);
    const core::DateTime yearEnd = core::EthiopianCalendarService::changeYear(yearStart, 1);
    const core::DateTime today = core::DueDateUtils::localDay(core::EthiopianCalendarService::clock().now());
    // Calendar days in local time: a day of 23 or 25 hours still ends at the next midnight.
    const core::DateTime tomorrow = core::DateTime::localMidnight(today.date().addDays(1));
    // One day is added because the end is excluded: 5 days on 10 May give 16 May, so 11 to 15 May
    // are "soon". A value of 0 acts as 1 and 40 as 15.
    const core::DateTime soonEnd
        = core::DateTime::localMidnight(today.date().addDays(std::clamp(dueSoonDays, 1, 15) + 1));

    const DashboardAccess access(isLandlord, ownerId, userId);
    std::vector<core::SqlValue> arguments = access.arguments;
    // For the one placeholder of activeContracts().
    arguments.emplace_back(ownerId);
    // clock is a table of one row, so the later parts can use the three dates by name without
    // binding them again.
    QString sql = access.prefix + access.activeContracts()
        + QStringLiteral(",\nclock(today, tomorrow, soon_end) AS (VALUES (?, ?, ?))");
    arguments.insert(
        arguments.end(), {pms::dueDateText(today), pms::dueDateText(tomorrow), pms::dueDateText(soonEnd)});
    // A landlord's due figures come from the kept rollups, less the terms of the few contracts and
    // properties that no longer count: ended or gone contracts, gone properties.
    if (isLandlord) {
        // One placeholder is enough, as the inner conditions take the owner from r. The first NOT
        // EXISTS catches an ended contract as well as a vanished one, since it looks for a row
        // that is still running. Only keptDueFigures reads this table, so a team member's
        // statement goes without it.
        arguments.emplace_back(ownerId);
        sql += pmsr::readSql(QStringLiteral(
            ",\ndue_excluded(contract_id, property_id) AS (\n"
            "  SELECT r.contract_id, r.property_id FROM PmsDueContractRollup r WHERE r.owner_id = ?\n"
            "    AND (NOT EXISTS (SELECT 1 FROM {contract} c INDEXED BY idx_pms_source_contract_id\n"
            "        WHERE c.user_id = r.owner_id AND c.contract_id = r.contract_id AND c.contract_ended_on "
            "IS "
            "NULL)\n"
            "      OR NOT EXISTS (SELECT 1 FROM {property} p INDEXED BY idx_pms_source_property_id\n"
            "        WHERE p.user_id = r.owner_id AND p.property_id = r.property_id))\n"
            "  LIMIT -1 OFFSET 0)"));
    }

    // Each period's figures are plain aggregates of their own: no grouping, so no sort of the terms.
    const auto appendPeriod = [&](const QString &name, const core::DateTime &start,
                                  const core::DateTime &end) {
        appendDashboardPeriodBounds(arguments, start, end);
        // The due figures read the owner's terms (kept: the rollup, then the excluded terms), then the
        // payments and the expense logs.
        arguments.insert(arguments.end(), isLandlord ? 4 : 3, core::SqlValue(ownerId));
        // The name becomes a prefix: "month" gives month_period, month_due, month_payment and
        // month_expense.
        sql += pmsr::readSql(QStringLiteral(
            ",\n"
            "%1_period(start_date, end_date, local_start, local_end) AS (VALUES (?, ?, ?, ?)),\n")
                                 .arg(name));
        // Both forms end in a _due table with the same four columns, so the final SELECT does not
        // depend on the role. The landlord's form takes the owner id twice and the other once;
        // with payments and expenses that makes the 4 and 3 above.
        sql += isLandlord ? keptDueFigures(name) : checkedDueFigures(name, access.runningAccessibleTerm());
        // A resolved expense belongs to the period of its resolution, an open one to the period of
        // its creation. One created in April and resolved in May adds nothing to April and, if the
        // landlord paid it, its amount to May's resolved_expenses. Who funds it is not asked while
        // it is open.
        sql += pmsr::readSql(
            QStringLiteral(
                "%1_payment AS (\n"
                "  SELECT COALESCE(SUM(p.paid_amount), 0) AS collected\n"
                "  FROM %1_period period CROSS JOIN {payment} p ON p.user_id = ? AND %2 AND %3),\n"
                "%1_expense AS (\n"
                "  SELECT COALESCE(SUM(CASE WHEN l.resolved_at IS NOT NULL AND %4 THEN l.amount ELSE 0 END), "
                "0) AS resolved_expenses,\n"
                "    COALESCE(SUM(CASE WHEN l.resolved_at IS NULL THEN l.amount ELSE 0 END), 0) "
                "AS unresolved_expenses,\n"
                "    COUNT(CASE WHEN l.log_id IS NOT NULL AND l.resolved_at IS NULL THEN 1 END) AS "
                "unresolved_count\n"
                "  FROM %1_period period CROSS JOIN {log} l ON l.user_id = ? AND l.log_type = 'expense'\n"
                "    AND ((l.resolved_at IS NOT NULL AND %5) OR (l.resolved_at IS NULL AND %6)) AND %7)"))
                   .arg(name,
                       dashboardStoredInPeriod(
                           QStringLiteral("p.actual_payed_date"), QStringLiteral("period")),
                       access.accessible(QStringLiteral("p.property_id"), QStringLiteral("p.user_id")),
                       QString::fromLatin1(dashboardLandlordFunded),
                       dashboardStoredInPeriod(QStringLiteral("l.resolved_at"), QStringLiteral("period")),
                       dashboardStoredInPeriod(QStringLiteral("l.created_at"), QStringLiteral("period")),
                       access.accessible(QStringLiteral("l.property_id"), QStringLiteral("l.user_id")));
    };
    appendPeriod(QStringLiteral("month"), monthStart, monthEnd);
    appendPeriod(QStringLiteral("year"), yearStart, yearEnd);

    // The rooms are counted through the property index; joining it also drops rows of missing rooms.
    const QString memberRoom = isLandlord
        ? QString()
        : QStringLiteral(" AND ") + access.accessible(QStringLiteral("p.property_id"), {});
    // One owner id for each of the three room counts; the member's condition, though inserted
    // three times, binds nothing.
    arguments.insert(arguments.end(), {ownerId, ownerId, ownerId});
    // With rooms 1, 2 and 3, a running contract in room 1 and tenants assigned to rooms 1 and 2,
    // the counts are 3 total, 1 occupied and 1 pending, which is room 2. DISTINCT counts a room
    // once however many contracts or tenants it has. The NULL filter matters: a single NULL in the
    // NOT IN list would keep the condition from ever being true and pending_rooms at 0. The six
    // tables joined at the end have one row each, so the result is one row.
    sql += pmsr::readSql(
        QStringLiteral(
            "\nSELECT\n"
            "  (SELECT COUNT(*) FROM {property} p INDEXED BY idx_pms_source_property_id\n"
            "    WHERE p.user_id = ? AND p.property_type = 'room'%1) AS total_rooms,\n"
            "  (SELECT COUNT(DISTINCT c.property_id) FROM dashboard_active_contract c\n"
            "    CROSS JOIN {property} p INDEXED BY idx_pms_source_property_id ON p.user_id = ?\n"
            "      AND p.property_id = c.property_id AND p.property_type = 'room'%1) AS occupied_rooms,\n"
            "  (SELECT COUNT(DISTINCT t.property_id) FROM {tenant} t\n"
            "    JOIN {property} p INDEXED BY idx_pms_source_property_id ON p.user_id = t.user_id\n"
            "      AND p.property_id = t.property_id AND p.property_type = 'room'%1\n"
            "    WHERE t.user_id = ? AND t.property_id NOT IN (\n"
            "      SELECT property_id FROM dashboard_active_contract WHERE property_id IS NOT NULL)) "
            "AS pending_rooms,\n"
            "  md.outstanding AS outstanding_month, md.overdue AS overdue_month,\n"
            "  md.due_today AS due_today_month, md.due_soon AS due_soon_month,\n"
            "  mp.collected AS collected_month, ml.resolved_expenses AS resolved_expenses_month,\n"
            "  ml.unresolved_expenses AS unresolved_expenses_month,\n"
            "  ml.unresolved_count AS unresolved_count_month,\n"
            "  yd.outstanding AS outstanding_year, yd.overdue AS overdue_year,\n"
            "  yd.due_today AS due_today_year, yd.due_soon AS due_soon_year,\n"
            "  yp.collected AS collected_year, yl.resolved_expenses AS resolved_expenses_year,\n"
            "  yl.unresolved_expenses AS unresolved_expenses_year,\n"
            "  yl.unresolved_count AS unresolved_count_year\n"
            "FROM month_due md CROSS JOIN year_due yd CROSS JOIN month_payment mp CROSS JOIN year_payment "
            "yp\n"
            "  CROSS JOIN month_expense ml CROSS JOIN year_expense yl"))
               .arg(memberRoom);

    const std::vector<pms::Row> rows = co_await aggregateQuery(db, sql, arguments);
    // Avoids calling front() on an empty vector.
    const pms::Row row = rows.empty() ? pms::Row {} : rows.front();
    // The names have to equal the aliases in the SELECT above.
    const auto count
        = [&row](const char *name) { return pmsr::intOrZero(pmsr::column(row, QLatin1String(name))); };
    const auto money
        = [&row](const char *name) { return pmsr::doubleOrZero(pmsr::column(row, QLatin1String(name))); };
    pms::DashboardReadAggregate aggregate;
    aggregate.totalRooms = count("total_rooms");
    aggregate.occupiedRooms = count("occupied_rooms");
    aggregate.pendingRooms = count("pending_rooms");
    aggregate.outstandingMonth = money("outstanding_month");
    aggregate.collectedMonth = money("collected_month");
    aggregate.resolvedExpensesMonth = money("resolved_expenses_month");
    aggregate.unresolvedExpensesMonth = money("unresolved_expenses_month");
    aggregate.overdueMonth = count("overdue_month");
    aggregate.dueTodayMonth = count("due_today_month");
    aggregate.dueSoonMonth = count("due_soon_month");
    aggregate.unresolvedCountMonth = count("unresolved_count_month");
    aggregate.outstandingYear = money("outstanding_year");
    aggregate.collectedYear = money("collected_year");
    aggregate.resolvedExpensesYear = money("resolved_expenses_year");
    aggregate.unresolvedExpensesYear = money("unresolved_expenses_year");
    aggregate.overdueYear = count("overdue_year");
    aggregate.dueTodayYear = count("due_today_year");
    aggregate.dueSoonYear = count("due_soon_year");
    aggregate.unresolvedCountYear = count("unresolved_count_year");
    co_return aggregate;
}

QCoro::Task<QStringList> PmsReadRepository::getDashboardCoverImages(
    bool isLandlord, QString ownerId, QString userId)
{
    co_await m_projection.ensureInstalled();
    core::Database &db = *co_await m_projection.database();
    // Bounds both the rows read and the pictures returned.
    constexpr int coverLimit = 12;
    std::vector<core::SqlValue> arguments;
    QString sql;
    // Empty lists are left out in SQL so that they do not use up rows of the LIMIT.
    QStringList conditions {QStringLiteral("p.user_id = ?"),
        QStringLiteral("p.property_picture_urls IS NOT NULL AND p.property_picture_urls <> '[]'")};
    if (!isLandlord) {
        // This text opens the statement, so its values go first in the list.
        std::pair<std::vector<core::SqlValue>, QString> access
            = pmsr::sourceAccessCte(false, ownerId, userId);
        arguments = std::move(access.first);
        sql = access.second;
        conditions << QStringLiteral("p.property_id IN (SELECT property_id FROM accessible_property)");
    }
    // Owner, then limit, as in the text; the team member's condition between them binds nothing.
    arguments.emplace_back(ownerId);
    arguments.emplace_back(qint64(coverLimit));
    sql += pmsr::readSql(
               QStringLiteral("\n      SELECT p.property_picture_urls\n      FROM {property} p WHERE "))
        + conditions.join(QStringLiteral(" AND ")) + QStringLiteral("\n      ORDER BY p.property_id LIMIT ?");

    QStringList pictures;
    for (const pms::Row &row : pms::selectRows(db, sql, arguments)) {
        const std::optional<QString> text
            = pms::readText(pmsr::column(row, QStringLiteral("property_picture_urls")));
        if (!text)
            continue;
        // With exceptions turned off, malformed text comes back as a discarded value and costs
        // this row alone.
        const core::OrderedJson list = core::OrderedJson::parse(text->toStdString(), nullptr, false);
        if (list.is_discarded() || !list.is_array())
            continue;
        for (const core::OrderedJson &item : list) {
            if (!item.is_string())
                continue;
            const QString picture = QString::fromStdString(item.get<std::string>());
            // Trimmed for the test only; the picture is kept as it was stored.
            if (!picture.trimmed().isEmpty())
                pictures << picture;
        }
        // Checked after a whole row: with 5 pictures per property the list grows to 5, 10 and 15,
        // the loop ends, and mid() cuts it to 12.
        if (pictures.size() >= coverLimit)
            break;
    }
    co_return pictures.mid(0, coverLimit);
}

QCoro::Task<std::vector<pms::DashboardFinancialPeriod>> PmsReadRepository::getDashboardFinancialPeriods(
    bool isLandlord, QString ownerId, std::vector<std::pair<core::DateTime, core::DateTime>> periods,
    QString userId)
{
    // An empty list would leave VALUES without a row, which is not valid SQL.
    if (periods.empty())
        co_return std::vector<pms::DashboardFinancialPeriod> {};
    co_await m_projection.ensureReminderReady(ownerId);
    core::Database &db = *co_await m_projection.database();

    const QDate today = core::EthiopianCalendarService::clock().now().toLocal().date();
    // Caps the outstanding sum: for the period of May on 10 May, terms due from 1 to 10 May count
    // and later ones do not.
    const core::DateTime tomorrowStart = core::DateTime::localMidnight(today.addDays(1));

    const DashboardAccess access(isLandlord, ownerId, userId);
    std::vector<core::SqlValue> arguments = access.arguments;
    arguments.emplace_back(ownerId);
    QStringList rows;
    // Each period binds five values, its index and four bounds, so 3 periods add 15. The index is
    // what ORDER BY sorts on, so the results come back in the caller's order.
    for (std::size_t i = 0; i < periods.size(); ++i) {
        rows << QStringLiteral("(?, ?, ?, ?, ?)");
        arguments.emplace_back(qint64(i));
        appendDashboardPeriodBounds(arguments, periods[i].first, periods[i].second);
    }
    // In the order of the SELECT: owner for payments, owner for resolved expenses, owner and cap
    // for the due terms, owner for open expenses. The fragments filled in through %1 to %7 bind
    // nothing.
    arguments.insert(arguments.end(), {ownerId, ownerId, ownerId, pms::dueDateText(tomorrowStart), ownerId});

    // The four sums are subqueries evaluated for each period row on its own, so periods may
    // overlap and an amount then counts in each of them. Here a landlord's terms are checked one
    // by one too, without the rollup.
    const QString sql = access.prefix + access.activeContracts()
        + QStringLiteral(",\nfinancial_period(period_index, start_date, end_date, local_start, local_end) "
                         "AS (VALUES ")
        + rows.join(QStringLiteral(", "))
        + pmsr::readSql(
            QStringLiteral(
                ")\n"
                "SELECT period_index,\n"
                "  (SELECT COALESCE(SUM(p.paid_amount), 0) FROM {payment} p\n"
                "    WHERE p.user_id = ? AND %1 AND %5) AS collected,\n"
                "  (SELECT COALESCE(SUM(l.amount), 0) FROM {log} l\n"
                "    WHERE l.user_id = ? AND l.log_type = 'expense' AND l.resolved_at IS NOT NULL\n"
                "      AND %4 AND %2 AND %6) AS expenses,\n"
                "  (SELECT COALESCE(SUM(COALESCE(d.pro_rated_amount, d.amount)), 0)\n"
                "    FROM PmsDueTerm d INDEXED BY idx_pms_due_financial\n"
                "    WHERE d.owner_id = ? AND d.is_finished = 0\n"
                "      AND d.due_date >= financial_period.start_date\n"
                "      AND d.due_date < MIN(financial_period.end_date, ?)\n"
                "      AND %7) AS outstanding,\n"
                "  (SELECT COALESCE(SUM(l.amount), 0) FROM {log} l\n"
                "    WHERE l.user_id = ? AND l.log_type = 'expense' AND l.resolved_at IS NULL\n"
                "      AND %3 AND %6) AS unresolved\n"
                "FROM financial_period ORDER BY period_index"))
              .arg(dashboardStoredInPeriod(
                       QStringLiteral("p.actual_payed_date"), QStringLiteral("financial_period")),
                  dashboardStoredInPeriod(
                      QStringLiteral("l.resolved_at"), QStringLiteral("financial_period")),
                  dashboardStoredInPeriod(QStringLiteral("l.created_at"), QStringLiteral("financial_period")),
                  QString::fromLatin1(dashboardLandlordFunded),
                  access.accessible(QStringLiteral("p.property_id"), QStringLiteral("p.user_id")),
                  access.accessible(QStringLiteral("l.property_id"), QStringLiteral("l.user_id")),
                  access.runningAccessibleTerm());

    std::vector<pms::DashboardFinancialPeriod> result;
    const std::vector<pms::Row> periodRows = co_await aggregateQuery(db, sql, arguments);
    for (const pms::Row &row : periodRows) {
        // Filled by position, so the order has to follow the members of DashboardFinancialPeriod.
        result.push_back({pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("collected"))),
            pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("expenses"))),
            pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("outstanding"))),
            pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("unresolved")))});
    }
    co_return result;
}

QCoro::Task<pms::TenantDashboardCounts> PmsReadRepository::getTenantDashboardCounts(
    bool isLandlord, QString ownerId, QString userId)
{
    co_await m_projection.ensureInstalled();
    core::Database &db = *co_await m_projection.database();
    std::vector<core::SqlValue> arguments;
    // The keyword stands here because both roles need it. For a team member the access tables come
    // next and have to end in a comma, as tenant_base follows directly.
    QString sql = QStringLiteral("WITH RECURSIVE ");
    if (!isLandlord) {
        sql += pmsr::tenantAccessCte();
        // User before owner, the order in which tenantAccessCte() binds them.
        arguments.insert(arguments.end(), {userId, ownerId});
    }
    arguments.emplace_back(ownerId);
    // The first match sets the rank, so each tenant has exactly one and the three counts add up to
    // the total. A tenant with an active contract in property 4 and an assignment to property 7
    // has rank 0 and effective property 4, and a team member's access is then checked against 4.
    sql += pmsr::readSql(
        QStringLiteral(" tenant_base AS (\n"
                       "           SELECT t.tenant_id, t.user_id,\n"
                       "                  COALESCE(active.property_id, assigned.property_id)\n"
                       "                    AS effective_property_id,\n"
                       "                  CASE\n"
                       "                    WHEN active.contract_id IS NOT NULL THEN 0\n"
                       "                    WHEN assigned.property_id IS NOT NULL THEN 1\n"
                       "                    ELSE 2\n"
                       "                  END AS status_rank\n"
                       "%1"

                       "         )\n"
                       "         SELECT COUNT(*) AS total,\n"
                       "                SUM(CASE WHEN status_rank = 0 THEN 1 ELSE 0 END) AS active,\n"
                       "                SUM(CASE WHEN status_rank = 1 THEN 1 ELSE 0 END) AS assigned,\n"
                       "                SUM(CASE WHEN status_rank = 2 THEN 1 ELSE 0 END) AS inactive\n"
                       "         FROM tenant_base\n"
                       "         WHERE "))
               .arg(pmsr::tenantBaseSource());
    // Keeps the WHERE clause valid for a landlord, who has no other condition.
    QStringList conditions {QStringLiteral("1 = 1")};
    if (!isLandlord)
        conditions << QStringLiteral("tenant_base.effective_property_id IN (\n"
                                     "        SELECT property_id FROM accessible_property\n"
                                     "      )");
    sql += conditions.join(QStringLiteral(" AND "));
    const std::vector<pms::Row> rows = co_await aggregateQuery(db, sql, arguments);
    const pms::Row row = rows.empty() ? pms::Row {} : rows.front();
    // Without tenants COUNT gives 0 but the SUMs give NULL, hence the reads through intOrZero. The
    // values are filled by position.
    co_return pms::TenantDashboardCounts {pmsr::intOrZero(pmsr::column(row, QStringLiteral("total"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("active"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("assigned"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("inactive")))};
}

} // namespace pms
