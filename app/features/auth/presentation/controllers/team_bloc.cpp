/*
 * Answers team events by calling the matching use case and publishing the outcome as a state.
 * Reading the list ends in TeamLoaded or TeamFailure, while inviting and removing end in an action
 * state and, on success, queue a new FetchTeam. The use cases and the session are held by
 * reference and must outlive the controller.
 */
#include "features/auth/presentation/controllers/team_bloc.h"

#include <QPointer>

namespace auth {

TeamBloc::TeamBloc(GetTeamMembersUseCase &getTeamMembers, InviteUserUseCase &inviteUser,
    RemoveTeamMemberUseCase &removeTeamMember, core::UserSession &session, QObject *parent)
    : Controller(TeamInitial {}, parent), m_getTeamMembers(getTeamMembers), m_inviteUser(inviteUser),
      m_removeTeamMember(removeTeamMember), m_session(session)
{
}

// The last branch takes whatever is neither an invitation nor a removal, so a new event type would
// fetch the list until it gets its own branch.
QCoro::Task<> TeamBloc::handle(TeamEvent event)
{
    if (const auto *invite = std::get_if<InviteTeamMember>(&event))
        co_await onInvite(*invite);
    else if (const auto *remove = std::get_if<RemoveTeamMember>(&event))
        co_await onRemove(*remove);
    else
        co_await onFetch();
}

QCoro::Task<> TeamBloc::onFetch()
{
    QPointer<TeamBloc> self(this);
    setState(TeamLoading {});
    const core::Result<std::vector<core::User>> members = co_await m_getTeamMembers.call();
    if (!self)
        co_return;
    if (members)
        setState(TeamLoaded {*members});
    else
        setState(TeamFailure {members.error().customErrorMessage});
}

QCoro::Task<> TeamBloc::onInvite(InviteTeamMember event)
{
    const auto user = m_session.user();
    // Without a signed-in user that has an id, the invitation ends here and the use case is not
    // called.
    if (!user || user->userId.isEmpty()) {
        setState(TeamActionFailure {QStringLiteral("Could not identify the current user.")});
        co_return;
    }
    QPointer<TeamBloc> self(this);
    const core::Result<void> invited
        = co_await m_inviteUser.call(event.email, event.firstName, event.lastName, core::UserRole::manager);
    if (!self)
        co_return;
    if (!invited) {
        setState(TeamActionFailure {invited.error().customErrorMessage});
        co_return;
    }
    // Set before the fetch is added, so listeners get the message before TeamLoading replaces it.
    setState(TeamActionSuccess {QStringLiteral("Invitation sent successfully!")});
    add(FetchTeam {});
}

QCoro::Task<> TeamBloc::onRemove(RemoveTeamMember event)
{
    QPointer<TeamBloc> self(this);
    // Carries the id so that a view can tell which member is being removed.
    setState(TeamActionLoading {event.userId});
    const core::Result<void> removed = co_await m_removeTeamMember.call(event.userId);
    if (!self)
        co_return;
    if (!removed) {
        setState(TeamActionFailure {removed.error().customErrorMessage});
        co_return;
    }
    setState(TeamActionSuccess {QStringLiteral("Team member removed successfully.")});
    add(FetchTeam {});
}

} // namespace auth
