#pragma once

#include "core/broadcast.h"
#include "features/backup/domain/import_projection_work.h"
#include "features/lease/data/lease_ledger_read_side.h"
#include "features/lease/data/lease_read_side.h"
#include "features/lease/domain/queries/dashboard_query.h"
#include "features/lease/domain/queries/payment_history_query.h"
#include "features/lease/domain/queries/reminder_query.h"
#include "features/lease/domain/queries/tenant_details_query.h"
#include "features/lease/domain/queries/tenant_list_query.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/summary/data/summary_read_side.h"
#include "read_model/aggregate_query_worker.h"
#include "read_model/pms_shared_operation.h"
#include "read_model/rows/pms_cursor_page.h"
#include "read_model/rows/pms_dashboard_read.h"
#include "read_model/rows/pms_ledger_read_slice.h"
#include "read_model/rows/pms_payment_history_read_row.h"
#include "read_model/rows/pms_projection_progress.h"
#include "read_model/rows/pms_property_catalogue_row.h"
#include "read_model/rows/pms_property_records.h"
#include "read_model/rows/pms_reminder_read_row.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace core {
class Database;
}

namespace pms {

class PmsProjectionService;

// Property id to its chain of properties from the root down to itself, in the order the ids first
// got a row.
using PropertyHierarchies = std::vector<std::pair<QString, std::vector<properties::PropertyModel>>>;

// The read side of the read model: keyset-paged, access-filtered and searchable reads over the
// projection tables and, where a value must be exact before the projection caught up, the store
// tables. Every read takes the workspace owner, the signed-in user and whether that user is the
// landlord; a team member sees only the properties under their grants. It answers the features'
// query interfaces and read sides itself.
class PmsReadRepository : public lease::LeaseReadSide,
                          public lease::LeaseLedgerReadSide,
                          public properties::PropertyReadSide,
                          public summary::SummaryReadSide,
                          public backup::ImportProjectionWork,
                          public properties::PropertyCatalogueQuery,
                          public properties::PropertyRecordsQuery,
                          public lease::TenantListQuery,
                          public lease::TenantDetailsQuery,
                          public lease::ReminderQuery,
                          public lease::PaymentHistoryQuery,
                          public lease::DashboardQuery {
public:
    explicit PmsReadRepository(PmsProjectionService &projection);
    PmsReadRepository(const PmsReadRepository &) = delete;
    PmsReadRepository &operator=(const PmsReadRepository &) = delete;

    // The projection service's streams and immediate refreshes.
    core::Stream<QSet<QString>> propertyUpdates() const override;
    core::Stream<QSet<QString>> reminderUpdates() const override { return propertyUpdates(); }
    QCoro::Task<> runDeletions(QString ownerId, std::function<QCoro::Task<>()> deletions) override;
    core::Stream<PmsProjectionProgress> projectionProgress() const;
    QCoro::Task<> refreshLeaseRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds) override;
    QCoro::Task<> refreshPaymentRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds) override;
    QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) override;
    QCoro::Task<> refreshPropertyLogRowsNow(QString ownerId, QStringList propertyIds) override;
    QCoro::Task<> refreshPropertyMetadataNow(QString ownerId, QStringList propertyIds);
    QCoro::Task<bool> projectsWithinHeldWrites() override;
    QCoro::Task<> projectCreatedWithin(
        core::HeldTransaction &held, QString ownerId, QStringList propertyIds) override;
    QCoro::Task<> rebuildReminderSchedule(QString ownerId);

    // Around property writes: the owner's projection paused, and the rows of deleted properties.
    QCoro::Task<> withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job) override;
    // The live counts are lowered by the reconciliation after the deletion: the projection's own
    // count step opens a transaction of its own and cannot run inside the caller's.
    void deletePropertyWithLiveCounts(const std::function<void()> &deletionStep, const QString &ownerId,
        const QString &propertyId) override;
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId) override;
    // An import's marks and the owner's rebuild after it.
    QCoro::Task<> markImportPending(QString ownerId) override;
    QCoro::Task<> rebuildOwnerAfterImport(QString ownerId,
        std::function<void(int current, int total)> onProgress,
        std::function<void(const QString &stage)> onStage) override;

    // Catalogue.
    QCoro::Task<CursorPage<PropertyCatalogueReadRow, PropertyPageCursor>> getPropertyPage(
        PropertyPageRequest request, std::optional<PropertyPageCursor> after = std::nullopt) override;

    // Lookups, hierarchies, summary and totals.
    QCoro::Task<std::optional<PropertyCatalogueReadRow>> getPropertyById(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override;
    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override;
    QCoro::Task<PropertyHierarchies> getPropertyHierarchies(
        QString ownerId, QStringList propertyIds, bool preferSourceImmediately = false) override;
    QCoro::Task<properties::SummaryCountModel> getPropertySummary(bool isLandlord, QString ownerId,
        std::optional<QString> parentId, QString propertyId, core::PropertyType type, QString userId);
    // The rollup read as the workspace's own: the counters checked access when reading the property.
    QCoro::Task<properties::SummaryCountModel> getPropertySummary(QString ownerId,
        std::optional<QString> parentId, QString propertyId, core::PropertyType kind) override;
    QCoro::Task<properties::PortfolioTotals> getPortfolioTotals(
        bool isLandlord, QString ownerId, QString userId) override;

    // Records kept on properties: owners, expenses and issues.
    QCoro::Task<PropertyRecordPage> getPropertyRecords(bool isLandlord, PropertyRecordKind kind,
        QString ownerId, QString userId, PropertyRecordFilter filter = {}) override;
    QCoro::Task<PropertyRecordSummary> getPropertyRecordSummary(bool isLandlord, PropertyRecordKind kind,
        QString ownerId, QString userId, PropertyRecordFilter filter = {}) override;
    // The record editor's property picker: one level while browsing, every level for a search.
    QCoro::Task<std::vector<PropertyRecordRow>> getRecordProperties(bool browse, bool isLandlord, int limit,
        int offset, QString ownerId, std::optional<QString> parentId, QString search,
        QString userId) override;
    QCoro::Task<QHash<QString, std::vector<PropertyRecordBreadcrumb>>> getRecordPropertyHierarchies(
        bool isLandlord, QString ownerId, QStringList propertyIds, QString userId) override;

    // Tenants.
    QCoro::Task<CursorPage<TenantManagementReadRow, TenantPageCursor>> getTenantPage(
        TenantReadRequest request, std::optional<TenantPageCursor> after = std::nullopt) override;
    QCoro::Task<std::vector<lease::TenantModel>> getAllTenants(TenantReadRequest request) override;

    // Reminders.
    QCoro::Task<CursorPage<ReminderReadRow, ReminderPageCursor>> getReminderPage(
        ReminderReadRequest request, std::optional<ReminderPageCursor> after = std::nullopt) override;
    QCoro::Task<ReminderDashboardCounts> getReminderDashboardCounts(
        bool isLandlord, QString ownerId, ReminderReadRequest request, QString userId) override;
    QCoro::Task<FinancialAggregate> getReminderAggregate(ReminderReadRequest request) override;

    // Received payments of a period, newest first.
    QCoro::Task<CursorPage<PaymentHistoryReadRow, PaymentHistoryCursor>> getPaymentHistoryPage(
        PaymentHistoryRequest request, std::optional<PaymentHistoryCursor> after = std::nullopt) override;

    // Dashboard figures and the tenant list's counters.
    QCoro::Task<pms::DashboardReadAggregate> getDashboardAggregate(int dueSoonDays, bool isLandlord,
        QString ownerId, core::DateTime selectedMonth, core::DateTime selectedYear, QString userId) override;
    QCoro::Task<QStringList> getDashboardCoverImages(
        bool isLandlord, QString ownerId, QString userId) override;
    QCoro::Task<std::vector<pms::DashboardFinancialPeriod>> getDashboardFinancialPeriods(bool isLandlord,
        QString ownerId, std::vector<std::pair<core::DateTime, core::DateTime>> periods,
        QString userId) override;
    QCoro::Task<pms::TenantDashboardCounts> getTenantDashboardCounts(
        bool isLandlord, QString ownerId, QString userId) override;

    // The tenant editor, free tenants and one contract's records.
    QCoro::Task<pms::TenantEditorContext> getTenantEditorContext(
        std::optional<lease::ContractModel> currentContract, std::optional<lease::TenantModel> currentTenant,
        bool isLandlord, std::optional<QString> preferredPropertyId, QString ownerId,
        QString userId) override;
    QCoro::Task<pms::PmsReportReadSnapshot> getTenantContractSnapshot(
        bool isLandlord, QString ownerId, QString tenantId, QString userId) override;
    QCoro::Task<std::vector<lease::TenantModel>> getAvailableTenantModels(QString ownerId) override;
    QCoro::Task<std::optional<TenantManagementReadRow>> getTenantRow(
        bool isLandlord, QString ownerId, QString tenantId, QString userId) override;
    // Nothing when the owner has no such contract or a team member may not see its property.
    QCoro::Task<std::optional<pms::LedgerReadSlice>> getContractSlice(
        QString contractId, bool isLandlord, QString ownerId, QString userId);
    QCoro::Task<std::vector<properties::PropertyModel>> getPropertyHierarchy(
        QString ownerId, QString propertyId);

    // One property's ledger records, read from the store tables.
    QCoro::Task<pms::LedgerReadSlice> getPropertyLedgerSlice(
        bool isLandlord, QString ownerId, QString propertyId, QString userId);
    // The same records as the lease reads take them.
    QCoro::Task<lease::LeaseLedgerData> getPropertyLedgerData(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override;

    // The records of the picked properties for a report, read in one consistent pass on a worker.
    QCoro::Task<pms::PmsReportReadSnapshot> getReportSnapshot(bool isLandlord,
        std::function<void(const QString &)> onProgress, QString ownerId, QStringList propertyIds,
        QString userId);
    QCoro::Task<std::vector<properties::PropertyModel>> getReportSelectableProperties(
        bool isLandlord, QString ownerId, QString userId);

private:
    // Tests run the aggregate statements on the main connection too, to compare both roads.
    friend struct PmsAggregatePathProbe;

    // Every aggregate statement of the reads: on a background worker, one at a time in call order,
    // when the store file is in WAL mode; on the main connection otherwise.
    QCoro::Task<std::vector<pms::Row>> aggregateQuery(
        core::Database &db, QString sql, std::vector<core::SqlValue> values);
    // The same with the rows turned into decode's value where they were read (on the worker), for
    // a large answer that would hold up this thread to convert.
    QCoro::Task<std::any> aggregateDecoded(
        core::Database &db, QString sql, std::vector<core::SqlValue> values, AggregateRowsDecoder decode);
    QCoro::Task<bool> aggregateWorkerReady(core::Database &db);
    QCoro::Task<std::any> queuedOnWorker(
        core::Database &db, QString sql, std::vector<core::SqlValue> values, AggregateRowsDecoder decode);

    static void appendReminderView(
        QStringList &conditions, std::vector<core::SqlValue> &arguments, const ReminderReadRequest &request);
    // Each a WITH prefix and its arguments; nothing for a blank search.
    static std::pair<std::vector<core::SqlValue>, QString> searchNameScope(
        const QString &ownerId, const QString &search);
    static std::pair<std::vector<core::SqlValue>, QString> reminderSearchScope(
        const QString &ownerId, const QString &search);
    static std::pair<std::vector<core::SqlValue>, QString> receiptSearchScope(
        const QString &ownerId, const QString &search);
    QCoro::Task<PropertyRecordPage> withRecordHierarchies(
        PropertyRecordPage page, bool isLandlord, QString ownerId, QString userId);
    // Owner records read in memory, for a SQLite without its JSON functions.
    static std::vector<PropertyRecordRow> ownerRowsWithoutSqlJson(core::Database &db, bool isLandlord,
        const QString &ownerId, const QString &userId, const PropertyRecordFilter &filter, qsizetype wanted);
    void appendPropertySearch(QStringList &conditions, std::vector<core::SqlValue> &arguments,
        const QString &search, PropertySearchType type, const QString &ownerId, bool ftsAvailable) const;
    static void appendPropertyFilters(
        QStringList &conditions, std::vector<core::SqlValue> &arguments, const PropertyReadFilter &filter);
    // Every token a quoted word prefix, joined with AND; with a column, limited to it.
    static QString ftsQuery(const QString &search, const std::optional<QString> &column);
    // The hierarchies as a map, for decorating pages.
    QCoro::Task<QHash<QString, std::vector<properties::PropertyModel>>> hierarchyMap(
        QString ownerId, QStringList propertyIds, bool preferSourceImmediately);

    // The reused statements of the catalogue reads, on the projection's connection.
    pms::StatementCache &statements(core::Database &db);

    PmsProjectionService &m_projection;
    // Whether aggregate statements run on workers: asked once, at the first statement.
    PmsSharedOperation m_aggregateReadiness;
    std::shared_ptr<std::optional<bool>> m_aggregateAnswer = std::make_shared<std::optional<bool>>();
    // Completes when the last queued worker statement has finished.
    PmsSharedOperation m_aggregateTail = PmsSharedOperation::completed();
    // The worker statements' connection, kept from one to the next.
    std::shared_ptr<AggregateWorkerConnection> m_aggregateReader;
    std::unique_ptr<pms::StatementCache> m_statements;
};

} // namespace pms
