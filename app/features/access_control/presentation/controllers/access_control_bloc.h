#pragma once

#include "core/controller.h"
#include "core/session/user_session.h"
#include "features/access_control/domain/usecases/access_control_use_cases.h"
#include "features/access_control/presentation/controllers/access_control_event.h"
#include "features/access_control/presentation/controllers/access_control_state.h"

namespace access_control {

// Property access of team members: one member's rights with optimistic grants and revokes (rolled
// back on failure), and the whole team's grants.
class AccessControlBloc final : public core::Controller<AccessControlState, AccessControlEvent> {
    Q_OBJECT
public:
    AccessControlBloc(GetUserAccessRightsUseCase &getUserAccessRights,
        GrantUserAccessUseCase &grantUserAccess, RevokeUserAccessUseCase &revokeUserAccess,
        GetAllAccessGrantsForTeamUseCase &getAllAccessGrantsForTeam, core::UserSession &session,
        QObject *parent = nullptr);

signals:
    // A grant or revoke of the property is over: stored, refused or dropped.
    void changeApplied(const QString &propertyId);

protected:
    QCoro::Task<> handle(AccessControlEvent event) override;

private:
    QCoro::Task<> start(AccessControlEvent event);
    QCoro::Task<> onLoad(LoadUserAccessRights event);
    QCoro::Task<> onGrant(GrantAccess event);
    QCoro::Task<> onRevoke(RevokeAccess event);
    QCoro::Task<> onFetchTeam();
    QString stateTypeName() const;

    GetUserAccessRightsUseCase &m_getUserAccessRights;
    GrantUserAccessUseCase &m_grantUserAccess;
    RevokeUserAccessUseCase &m_revokeUserAccess;
    GetAllAccessGrantsForTeamUseCase &m_getAllAccessGrantsForTeam;
    core::UserSession &m_session;
    // Tags the log lines of optimistic changes.
    int m_operationCounter = 0;
};

} // namespace access_control
