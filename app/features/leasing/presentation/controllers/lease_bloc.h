#pragma once

#include "core/clock.h"
#include "core/controller.h"
#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/repositories/lease_read_repository.h"
#include "features/leasing/presentation/controllers/lease_event.h"
#include "features/leasing/presentation/controllers/lease_state.h"

#include <QMetaObject>

namespace leasing {

using namespace lease;

// The one road for every change of a lease, payment or tenant: each command emits LeaseLoading
// naming its action, runs one write, tells the data-change notifier and ends in LeaseDone or
// LeaseError with the failure's text. It keeps the last list of leases for LeaseGet and drops it
// (LeaseInitial) when the account or workspace changes. Handlers run side by side.
class LeaseBloc final : public core::Controller<LeaseState, LeaseEvent> {
public:
    // The references must outlive the controller; the session, the writes and the notifier also
    // outlive a command that still runs after the controller was let go, whose change notice still
    // goes out.
    LeaseBloc(core::UserSession &session, LeaseWriteRepository &writes, LeaseReadRepository &reads,
        core::DataChangeNotifier &notifier, const core::Clock &clock = core::Clock::system(),
        QObject *parent = nullptr);
    ~LeaseBloc() override;

    void close() override;

    static inline const QString notAuthenticated = QStringLiteral("User not authenticated");
    static inline const QString assignmentRefused
        = QStringLiteral("Cannot create lease: Active tenant exists on related properties or tenant already "
                         "assigned elsewhere.");

protected:
    QCoro::Task<> handle(LeaseEvent event) override;

private:
    void emitState(LeaseState next);
    void resetCache();
    int leaseCacheGeneration() const;
    void handleSessionScopeChanged();
    bool scopeStill(const QString &signature) const;

    QCoro::Task<> onCreate(LeaseCreate event);
    QCoro::Task<> onEdit(LeaseEdit event);
    QCoro::Task<> onDelete(LeaseDelete event);
    QCoro::Task<> onTerminate(LeaseTerminateContract event);
    QCoro::Task<> onGet(LeaseGet event);
    QCoro::Task<> onRecordPayment(LeaseRecordPayment event);
    QCoro::Task<> onDeletePayment(LeaseDeletePayment event);
    QCoro::Task<> onPaymentWrite(QString paymentId, QCoro::Task<core::Result<void>> write);
    QCoro::Task<> onCreateTenant(LeaseCreateTenant event);
    QCoro::Task<> onUpdateTenant(LeaseUpdateTenant event);
    QCoro::Task<> onReassignTenant(LeaseReassignTenant event);
    QCoro::Task<> onRemoveTenant(LeaseRemoveTenant event);
    QCoro::Task<> onAvailableTenants();

    core::UserSession &m_session;
    LeaseWriteRepository &m_writes;
    LeaseReadRepository &m_reads;
    core::DataChangeNotifier &m_notifier;
    const core::Clock &m_clock;
    std::vector<LeaseRecord> m_cachedLeases;
    int m_cachedGeneration = -1;
    bool m_hasCache = false;
    QString m_activeScopeSignature;
    QMetaObject::Connection m_sessionListener;
};

} // namespace leasing
