#pragma once

#include "core/clock.h"
#include "core/failure.h"
#include "core/session/user_session.h"
#include "features/lease/data/datasources/lease_ledger_remote_source.h"
#include "features/lease/data/lease_ledger_read_side.h"
#include "features/lease/models/lease_ledger_data.h"
#include "features/lease/domain/queries/ledger_data_query.h"
#include "features/lease/domain/repositories/lease_read_repository.h"
#include "features/properties/data/repositories/queued_work_ids.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace store {
class VadarRepository;
struct Tenant;
struct Contract;
} // namespace store

namespace lease {

// The read side of the lease repository: the ledger rows, the active leases (with the refresh of
// the local lease tables from the backend on request) and the tenants free for a new lease.
// Nothing here publishes a data change; only the refresh writes, and only local rows.
//
// All references must outlive the object and every task it hands out.
class LeaseReads final : public LeaseReadRepository, public LedgerDataQuery {
public:
    // remote may be null when no backend is configured: the refresh then fails. documentsFolder
    // empty: the platform's Documents folder.
    LeaseReads(core::UserSession &session, store::VadarRepository &store, LeaseLedgerReadSide &readSide,
        LeaseLedgerRemoteSource *remote, QString documentsFolder = {},
        const core::Clock &clock = core::Clock::system());

    // With a property id: that property's rows from the read model; without: the workspace's from
    // the store, narrowed for a team member to the properties they may see.
    QCoro::Task<core::Result<LeaseLedgerData>> getLedgerData(
        std::optional<QString> propertyId = std::nullopt) override;
    QCoro::Task<core::Result<std::vector<LeaseRecord>>> getLease(bool fromRemote = false) override;
    QCoro::Task<core::Result<std::vector<Tenant>>> getAvailableTenants() override;

    // The local folder of a downloaded file: "<Documents>/Tavenor/Pictures/<kind folder>/<id>".
    // kindFolder: "Contract Files" or "Tenant Files".
    QString downloadFolder(const QString &kindFolder, const QString &entityId) const;

private:
    struct LeaseRecordModel {
        AgreementModel agreement;
        ContractModel contract;
        PaymentModel payment;
        std::optional<TenantModel> tenant;
    };

    bool isLandlord() const;
    // The user's own id for a landlord, the inviter otherwise; raises when there is none.
    QString dataOwnerOf(const core::User &user) const;

    QCoro::Task<LeaseLedgerData> getLedgerDataNow(std::optional<QString> propertyId);
    LeaseLedgerData readLedgerFromStore(const QString &ownerId, const std::optional<QString> &propertyId);
    std::vector<LeaseRecordModel> fetchAndAssembleLeasesFromLocal();
    QCoro::Task<std::vector<LeaseRecord>> getLeaseNow(bool fromRemote);

    // The remote refresh (lease_remote_refresh.cpp).
    QCoro::Task<std::vector<LeaseRecordModel>> fetchAndRefreshLeases(QString ownerId);
    void purgeAllLeaseDataForTeam(const QString &ownerId);
    QCoro::Task<std::vector<store::Tenant>> downloadTenantFiles(std::vector<TenantModel> tenants);
    QCoro::Task<std::vector<store::Contract>> downloadContractFiles(std::vector<ContractModel> contracts);
    QCoro::Task<std::optional<QString>> downloadAndStoreLeaseFile(
        std::optional<QString> reference, QString entityId, QString kindFolder, QString bucket);
    void cleanupStaleFiles(const QStringList &keptPaths, const QString &entityId, const QString &folderName);
    void cascadingPurgeDeletedEntities(const QSet<QString> &remoteAgreementIds,
        const QSet<QString> &remoteContractIds, const QSet<QString> &remotePaymentIds,
        const QSet<QString> &remoteTenantIds, const QString &ownerId);
    QSet<QString> getPendingOperationIds();
    properties::QueuedWorkIds queuedWork();
    QString documents() const;

    core::UserSession &m_session;
    store::VadarRepository &m_store;
    LeaseLedgerReadSide &m_readSide;
    LeaseLedgerRemoteSource *m_remote;
    QString m_documentsFolder;
    const core::Clock &m_clock;
};

} // namespace lease
