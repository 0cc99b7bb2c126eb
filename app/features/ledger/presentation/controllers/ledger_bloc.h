#pragma once

#include "core/broadcast.h"
#include "core/controller.h"
#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/lease/domain/queries/ledger_data_query.h"
#include "features/ledger/presentation/controllers/ledger_event.h"
#include "features/ledger/presentation/controllers/ledger_state.h"
#include "features/properties/domain/queries/property_catalogue_query.h"

#include <QFuture>
#include <QHash>
#include <QTimer>

#include <memory>

namespace lease {

// The controller of every ledger screen: for one key (a property id, or none for the workspace) it
// reads the ledger rows, resolves the properties they hang under, builds the in-memory ledger store
// and caches it per key. Data-change batches, scope changes and the catalogue's property list keep
// the caches consistent. Handlers interleave at their waits; every result is checked against the
// epoch (advanced by each clear), the key's version (the latest build wins) and the scope
// signature taken at the start.
//
// The references must outlive the controller.
class LedgerBloc final : public core::Controller<LedgerState, LedgerEvent> {
public:
    // Stores of this many records or more are built on a worker.
    static constexpr int workerRecordThreshold = 25000;
    static constexpr int rebuildDelayMs = 48;
    static constexpr int projectedRereadMs = 250;

    LedgerBloc(LedgerDataQuery &ledger, properties::PropertyCatalogueQuery &hierarchies,
        core::UserSession &session, core::DataChangeNotifier &notifier, QObject *parent = nullptr);
    ~LedgerBloc() override;

    void close() override;

    // How many stores were built on a worker so far.
    int workerBuilds() const { return m_workerBuilds; }
    // How many times the shown ledger was read again on its own, for a change notice or the read
    // model catching up.
    int changeRereads() const { return m_changeRereads; }

    // The pages that show the ledger say whether they are on screen. While pages are known and none is
    // shown, a change only drops what is cached; the shown ledger is read again once one is shown.
    void setViewShown(const QObject *view, bool shown);
    void forgetView(const QObject *view);
    // A change is waiting for a page to be shown.
    bool hasRereadWaiting() const { return m_rereadWaiting; }

protected:
    QCoro::Task<> handle(LedgerEvent event) override;

private:
    struct CacheEntry {
        std::optional<QString> ownerId;
        std::optional<QString> userId;
        QString scopeSignature;
        QList<properties::PropertyModel> properties;
        QList<ContractModel> contracts;
        QList<AgreementModel> agreements;
        QList<PaymentModel> payments;
        QList<TenantModel> tenants;
        int generation = -1;
        // The notifier's global generation when the read of these rows began.
        qint64 readFrom = -1;
        bool hasSourceData = false;
        std::shared_ptr<const pms::PMSDataStore> store;
    };
    struct Fetch {
        quint64 id = 0;
        QFuture<void> done;
        qint64 readFrom = -1;
    };

    static QString keyOf(const std::optional<QString> &key) { return key.value_or(QString()); }
    bool hasActiveScope() const;
    int leaseGeneration() const;
    std::optional<QString> currentKeyFromState() const;
    bool isFresh(const CacheEntry &entry, bool force) const;
    LedgerLoaded loadedState(const std::optional<QString> &key, const CacheEntry &entry) const;
    void emitState(LedgerState next);

    QCoro::Task<> fetchAndUpdate(std::optional<QString> key, bool force);
    QCoro::Task<> performFetch(std::optional<QString> key, CacheEntry entry, std::optional<QString> ownerId,
        QString signature, std::optional<QString> userId, bool force);
    QCoro::Task<QList<properties::PropertyModel>> resolveStoreProperties(
        const QList<ContractModel> &contracts, std::optional<QString> ownerId, std::optional<QString> key,
        const QList<TenantModel> &tenants);
    QCoro::Task<std::shared_ptr<const pms::PMSDataStore>> createStore(const CacheEntry &entry);
    void onUpdateProperties(const QList<properties::PropertyModel> &list);
    void scheduleRebuild();
    QCoro::Task<> rebuildCurrentStore();
    void handleDataChange(const core::DataChangeBatch &batch);
    // Whether the shown ledger's latest read began after every change recorded so far, so that it
    // holds what a change notice of them tells.
    bool shownReadHoldsEveryChange() const;
    // Drops what was read of the ledgers not shown.
    void forgetAllButShown();
    // Drops what was read and reads the shown ledger again.
    void rereadShown(bool logsChanged, bool propertiesDeleted);
    void handleScopeChanged();
    void clearAllAccountState();
    void onClearCache();

    LedgerDataQuery &m_ledger;
    properties::PropertyCatalogueQuery &m_hierarchies;
    core::UserSession &m_session;
    core::DataChangeNotifier &m_notifier;
    core::Subscription m_dataChanges;
    core::Subscription m_projected;
    QMetaObject::Connection m_sessionConnection;
    QTimer m_rebuildTimer;
    QTimer m_projectedTimer;

    QString m_activeScopeSignature;
    QHash<QString, properties::PropertyModel> m_latestProperties;
    QList<QString> m_latestOrder;
    QList<properties::PropertyLogModel> m_propertyLogs;
    QHash<QString, CacheEntry> m_caches;
    QHash<QString, Fetch> m_inFlight;
    QHash<QString, quint64> m_requestVersions;
    quint64 m_requestEpoch = 0;
    quint64 m_fetchIds = 0;
    int m_workerBuilds = 0;
    int m_changeRereads = 0;
    QHash<const QObject *, bool> m_views;
    bool m_rereadWaiting = false;
};

} // namespace lease
