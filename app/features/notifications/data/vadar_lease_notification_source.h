#pragma once

#include "features/lease/data/rental_ledger_batch_source.h"
#include "features/notifications/domain/lease_notification_source.h"

#include <QStringList>

#include <optional>

class Database;
class UserSession;

namespace notifications {

// The open-lease snapshots read with one aggregate query per page of 1,500 contracts over the
// store's tables (keyset-paged by contract id; 300 property ids per membership list), with the
// rent schedules of the contracts that have term changes or allocated receipts.
class VadarLeaseNotificationSource final : public LeaseNotificationSource {
public:
    static constexpr int pageSize = 1500;
    static constexpr int sliceSize = 300;

    VadarLeaseNotificationSource(Database &db, const UserSession &session);

    QCoro::Task<QList<LeaseNotificationSnapshot>> loadOpenLeaseSnapshots() override;

    // Milliseconds (up to 10^14 in magnitude) or microseconds since 1970-01-01, a number, an
    // integer text or an ISO-8601 text; none otherwise.
    static std::optional<DateTime> parseSqliteDate(const SqlValue &value);

    // Page queries run so far, for tests.
    int pageQueries() const { return m_pageQueries; }

private:
    QCoro::Task<QList<LeaseNotificationSnapshot>> querySnapshots(
        QString ownerId, std::optional<QStringList> propertyIds = std::nullopt);
    QStringList loadAccessiblePropertyIds(const QString &userId) const;

    Database &m_db;
    const UserSession &m_session;
    lease::RawQuery m_query;
    std::optional<bool> m_allocationColumns;
    int m_pageQueries = 0;
};

} // namespace notifications
