#include "features/notifications/data/vadar_lease_notification_source.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/ethiopian_calendar_service.h"
#include "core/session/user_session.h"

#include <QMap>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <stdexcept>

namespace notifications {

namespace {

QCoro::Task<> snapshotSourceYield()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(&timer, &QTimer::timeout);
}

const SqlValue *snapshotColumn(const store::LocalRow &row, QStringView name)
{
    for (const auto &[column, value] : row) {
        if (column == name)
            return &value;
    }
    return nullptr;
}

QString snapshotText(const SqlValue *value)
{
    if (!value)
        return {};
    if (const auto *text = std::get_if<QString>(value))
        return *text;
    if (const auto *integer = std::get_if<qint64>(value))
        return QString::number(*integer);
    if (const auto *real = std::get_if<double>(value))
        return QString::number(*real, 'g', 17);
    return {};
}

int snapshotPaidCycles(const SqlValue *value)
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

QStringList distinctNonEmpty(const QStringList &ids)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const QString trimmed = id.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        result.append(trimmed);
    }
    return result;
}

} // namespace

VadarLeaseNotificationSource::VadarLeaseNotificationSource(Database &db, const UserSession &session)
    : m_db(db), m_session(session), m_query(lease::rawQueryOn(db))
{
}

std::optional<DateTime> VadarLeaseNotificationSource::parseSqliteDate(const SqlValue &value)
{
    const auto fromInteger = [](qint64 number) {
        return std::llabs(number) <= 100'000'000'000'000LL ? DateTime::fromMillisecondsSinceEpoch(number)
                                                           : DateTime::fromMicrosecondsSinceEpoch(number);
    };
    if (isSqlNull(value))
        return std::nullopt;
    if (const auto *integer = std::get_if<qint64>(&value))
        return fromInteger(*integer);
    if (const auto *real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real))
            return std::nullopt;
        return DateTime::fromMillisecondsSinceEpoch(qint64(std::trunc(*real)));
    }
    const QString text = snapshotText(&value).trimmed();
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (ok)
        return fromInteger(number);
    const std::optional<DateTime> parsed = DateTime::parseIso(text);
    if (!parsed)
        return std::nullopt;
    return parsed;
}

QStringList VadarLeaseNotificationSource::loadAccessiblePropertyIds(const QString &userId) const
{
    if (const std::optional<QStringList> &granted = m_session.accessiblePropertyIds())
        return distinctNonEmpty(*granted);
    QStringList ids;
    for (const store::LocalRow &row :
        m_query(QStringLiteral("SELECT property_id FROM UserPropertyAccess WHERE user_id = ?"),
            {SqlValue(userId)}))
        ids.append(snapshotText(snapshotColumn(row, u"property_id")));
    return distinctNonEmpty(ids);
}

QCoro::Task<QList<LeaseNotificationSnapshot>> VadarLeaseNotificationSource::loadOpenLeaseSnapshots()
{
    const std::shared_ptr<const User> user = m_session.user();
    if (!user)
        throw std::logic_error("Cannot schedule lease notifications without a user.");
    const bool landlord = user->role.value_or(UserRole::landlord) == UserRole::landlord;
    const QString ownerId = landlord ? user->userId : user->createdBy.value_or(QString()).trimmed();
    if (ownerId.trimmed().isEmpty())
        throw std::logic_error("The current user has no landlord/team identifier.");
    if (landlord)
        co_return co_await querySnapshots(ownerId);

    const QStringList propertyIds = loadAccessiblePropertyIds(user->userId);
    if (propertyIds.isEmpty())
        co_return {};
    QMap<QString, LeaseNotificationSnapshot> byContract;
    QStringList order;
    for (qsizetype start = 0; start < propertyIds.size(); start += sliceSize) {
        const QList<LeaseNotificationSnapshot> slice
            = co_await querySnapshots(ownerId, propertyIds.mid(start, sliceSize));
        for (const LeaseNotificationSnapshot &snapshot : slice) {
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

QCoro::Task<QList<LeaseNotificationSnapshot>> VadarLeaseNotificationSource::querySnapshots(
    QString ownerId, std::optional<QStringList> propertyIds)
{
    if (propertyIds && propertyIds->isEmpty())
        co_return {};
    QString propertyCondition;
    if (propertyIds) {
        QStringList marks;
        for (qsizetype i = 0; i < propertyIds->size(); ++i)
            marks.append(QStringLiteral("?"));
        propertyCondition
            = QStringLiteral(" AND c.property_id IN (") + marks.join(QStringLiteral(", ")) + u')';
    }
    // Only placeholders and our own column names are spliced into the text.
    const QString sql = QStringLiteral(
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
        "LEFT JOIN Agreement a ON a.user_id = oc.user_id AND a.contract_id = oc.contract_id "
        "LEFT JOIN Payment p ON p.user_id = oc.user_id AND p.agreement_id = a.agreement_id "
        "LEFT JOIN Tenant t ON t.user_id = oc.user_id AND t.tenant_id = oc.tenant_id "
        "GROUP BY oc.contract_id, oc.contract_start_date, oc.tenant_id, t.business_name, "
        "t.tenant_first_name, "
        "t.tenant_last_name ORDER BY oc.contract_id")
                            .arg(propertyCondition);

    QList<LeaseNotificationSnapshot> snapshots;
    QString cursor;
    while (true) {
        std::vector<SqlValue> arguments {SqlValue(ownerId), SqlValue(cursor)};
        if (propertyIds) {
            for (const QString &id : *propertyIds)
                arguments.emplace_back(id);
        }
        arguments.emplace_back(qint64(pageSize));
        const std::vector<store::LocalRow> rows = m_query(sql, arguments);
        ++m_pageQueries;
        if (rows.empty())
            break;
        if (!m_allocationColumns) {
            m_allocationColumns = lease::supportsRentalAllocationColumns(m_query);
            // The schedule reads walk this index of the read model; it may not be installed yet.
            if (*m_allocationColumns)
                m_db.exec(
                    QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pms_payment_agreement_history ON "
                                   "\"Payment\" (user_id, agreement_id, actual_payed_date, paid_for_cycle)"));
        }
        QHash<QString, lease::RentalPaymentLedger> ledgers;
        if (*m_allocationColumns) {
            QStringList contractIds;
            for (const store::LocalRow &row : rows)
                contractIds.append(snapshotText(snapshotColumn(row, u"contract_id")));
            const lease::RentalScheduleContext context {
                EthiopianCalendarService::isEthiopianCalendar(), EthiopianCalendarService::clock().now()};
            ledgers = lease::loadRentalPaymentLedgers(contractIds, ownerId, m_query, context);
        }
        std::optional<QString> candidate;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const store::LocalRow &row = rows[index];
            if (index > 0 && index % 256 == 0)
                co_await snapshotSourceYield();
            const QString contractId = snapshotText(snapshotColumn(row, u"contract_id"));
            const SqlValue *startValue = snapshotColumn(row, u"contract_start_date");
            const std::optional<DateTime> start = startValue ? parseSqliteDate(*startValue) : std::nullopt;
            if (contractId.isEmpty() || !start)
                continue;
            std::optional<DateTime> nextDue;
            if (const auto ledger = ledgers.constFind(contractId); ledger != ledgers.constEnd()) {
                const QList<lease::RentalPeriod> outstanding = ledger->outstanding();
                candidate = contractId;
                if (outstanding.isEmpty())
                    continue;
                nextDue = outstanding.first().dueDate;
            }
            QString tenantName = snapshotText(snapshotColumn(row, u"tenant_name")).trimmed();
            if (tenantName.isEmpty())
                tenantName = QStringLiteral("A tenant");
            snapshots.append({contractId, *start, snapshotPaidCycles(snapshotColumn(row, u"paid_cycles")),
                tenantName, nextDue});
            candidate = contractId;
        }
        if (!candidate || *candidate <= cursor || int(rows.size()) < pageSize)
            break;
        co_await snapshotSourceYield();
        cursor = *candidate;
    }
    co_return snapshots;
}

} // namespace notifications
