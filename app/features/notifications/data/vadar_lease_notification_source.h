#pragma once

#include "features/lease/data/rental_ledger_batch_source.h"
#include "features/notifications/domain/lease_notification_source.h"
#include "store/models/contract.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace core {
class Database;
class UserSession;
} // namespace core

namespace store {
class VadarRepository;
}

namespace notifications {

// Whose open leases a reminder run reads. Throws the sources' state errors without a user or
// without the workspace's owner id.
struct NotificationWorkspace {
    QString userId;
    QString ownerId;
    bool landlord = true;

    static NotificationWorkspace of(const core::UserSession &session);
};

// A team member's accessible property ids: the session's list when it has one, otherwise the
// stored grants read by storedGrants; empty ids and repeats dropped.
QStringList notificationPropertyIds(
    const core::UserSession &session, const std::function<QStringList()> &storedGrants);

// The same snapshots built from the stored models through the repository, 300 ids per query. The
// raw source's fallback.
class VadarModelLeaseNotificationSource final : public LeaseNotificationSource {
public:
    VadarModelLeaseNotificationSource(store::VadarRepository &repository, const core::UserSession &session);

    QCoro::Task<QList<LeaseNotificationSnapshot>> loadOpenLeaseSnapshots() override;

private:
    QCoro::Task<QList<store::Contract>> loadOpenContracts(NotificationWorkspace workspace);

    store::VadarRepository &m_repository;
    const core::UserSession &m_session;
};

// The open-lease snapshots read with one aggregate query per page of 1,500 contracts over the
// store's tables (keyset-paged by contract id; 300 property ids per membership list), with the
// rent schedules of the contracts that have term changes or allocated receipts.
class VadarLeaseNotificationSource final : public LeaseNotificationSource {
public:
    static constexpr int pageSize = 1500;
    static constexpr int sliceSize = 300;

    // Without a fallback a failure of the raw path reaches the caller.
    VadarLeaseNotificationSource(core::Database &db, const core::UserSession &session,
        std::shared_ptr<LeaseNotificationSource> fallback = nullptr);

    QCoro::Task<QList<LeaseNotificationSnapshot>> loadOpenLeaseSnapshots() override;

    // Milliseconds (up to 10^14 in magnitude) or microseconds since 1970-01-01, a number, an
    // integer text or an ISO-8601 text; none otherwise.
    static std::optional<core::DateTime> parseSqliteDate(const core::SqlValue &value);

    // The page query, with a membership list of that many property ids (none below 0); its
    // arguments are the owner, the cursor, the ids and the page size.
    static QString snapshotPageSql(qsizetype propertyIdCount = -1);

    // Page queries run so far, and how many of them ran on the background reader, for tests.
    int pageQueries() const { return m_pageQueries; }
    int workerQueries() const { return m_workerQueries; }
    // Pages whose rent schedules were read and computed on a worker, for tests.
    int workerLedgerReads() const { return m_workerLedgerReads; }
    bool usesFallback() const { return m_fallbackOn; }

private:
    QCoro::Task<QList<LeaseNotificationSnapshot>> loadUsingRawAggregate();
    // The page query on the background reader when the store allows it, else on the store's own
    // connection; a worker failure moves this and every later query to the store's connection.
    QCoro::Task<std::vector<store::LocalRow>> queryRows(QString sql, std::vector<core::SqlValue> arguments);
    // Whether the schedule reads may run: their index is there, made now when it may be.
    bool historyIndexReady();
    QCoro::Task<QList<LeaseNotificationSnapshot>> querySnapshots(
        QString ownerId, std::optional<QStringList> propertyIds = std::nullopt);
    QStringList loadAccessiblePropertyIds(const QString &userId) const;
    QCoro::Task<QHash<QString, lease::RentalPaymentLedger>> loadLedgers(
        QStringList contractIds, QString ownerId, lease::RentalScheduleContext context);

    core::Database &m_db;
    const core::UserSession &m_session;
    std::shared_ptr<LeaseNotificationSource> m_fallback;
    lease::RawQuery m_query;
    bool m_fallbackOn = false;
    bool m_workerDisabled = false;
    std::optional<bool> m_workerReady;
    std::optional<bool> m_allocationColumns;
    bool m_historyIndexMade = false;
    int m_pageQueries = 0;
    int m_workerQueries = 0;
    int m_workerLedgerReads = 0;
};

} // namespace notifications
