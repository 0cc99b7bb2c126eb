#pragma once

#include "core/controller.h"
#include "core/session/user_session.h"
#include "features/auth/domain/usecases/account_use_cases.h"
#include "features/auth/presentation/controllers/team_event.h"
#include "features/auth/presentation/controllers/team_state.h"

namespace auth {

// The landlord's team: lists the members the landlord invited, invites a new one by e-mail and
// removes one; after an invitation or removal the list is read again.
class TeamBloc final : public core::Controller<TeamState, TeamEvent> {
public:
    TeamBloc(GetTeamMembersUseCase &getTeamMembers, InviteUserUseCase &inviteUser,
        RemoveTeamMemberUseCase &removeTeamMember, core::UserSession &session, QObject *parent = nullptr);

protected:
    QCoro::Task<> handle(TeamEvent event) override;

private:
    QCoro::Task<> onFetch();
    QCoro::Task<> onInvite(InviteTeamMember event);
    QCoro::Task<> onRemove(RemoveTeamMember event);

    GetTeamMembersUseCase &m_getTeamMembers;
    InviteUserUseCase &m_inviteUser;
    RemoveTeamMemberUseCase &m_removeTeamMember;
    core::UserSession &m_session;
};

} // namespace auth
