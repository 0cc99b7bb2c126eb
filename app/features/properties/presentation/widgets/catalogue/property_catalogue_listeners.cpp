/*
 * Drives the loading bar, the toasts and the refresh controller's mutations from the property
 * states, the sync, the lease reads and the session. A write's loading state begins a mutation,
 * its done state completes it and an error cancels it, so the success toast waits for the levels
 * to be read again. For a team member a flag remembers whether the access rights have arrived;
 * while they are missing, a remote read leaves the bar running until accessRightsLoaded ends it.
 * The flag is reset when the session changes, together with any followed sync.
 */
#include "features/properties/presentation/widgets/catalogue/property_catalogue_listeners.h"

#include "features/properties/presentation/widgets/catalogue/property_catalogue_refresh_controller.h"
#include "features/properties/presentation/widgets/feedback/property_toast_helper.h"
#include "i18n/refusal_texts.h"

#include <QPointer>
#include <QTimer>

namespace catalogue {

PropertyCatalogueListeners::PropertyCatalogueListeners(PropertyBloc &properties,
    PropertyCatalogueRefreshController &refresh, QString scope, Reactions reactions, QObject *parent)
    : QObject(parent), m_properties(properties), m_refresh(refresh), m_scope(std::move(scope)),
      m_reactions(std::move(reactions))
{
    connect(&m_properties, &core::ControllerBase::stateChanged, this,
        [this] { onPropertyState(m_properties.state()); });
}

void PropertyCatalogueListeners::setVisible(bool visible)
{
    m_visible = visible;
}

void PropertyCatalogueListeners::later(std::function<void()> reaction)
{
    // The timer is bound to this object, so a reaction still pending when the listener is
    // destroyed never runs on a dead object.
    QTimer::singleShot(toastDelayMs, this, std::move(reaction));
}

void PropertyCatalogueListeners::toast(const QString &key, bool error, bool info)
{
    core::ToastOptions options;
    options.isError = error;
    options.isInfo = info;
    m_reactions.toast(m_reactions.text(key), options);
}

void PropertyCatalogueListeners::onPropertyState(const PropertyState &state)
{
    // A state of another scope is dropped before it can begin, complete or cancel a mutation here.
    if (scopeOf(state) != m_scope)
        return;
    const bool waitForRights = m_reactions.isTeamMember() && !m_rightsLoaded;
    if (const auto *loading = std::get_if<PropertyLoading>(&state)) {
        const bool write = loading->operationType != core::OperationType::read;
        // A read must not begin a mutation: that would raise the generation and make a running
        // completion report false.
        if (write)
            m_refresh.beginMutation();
        m_reactions.setLoading(true);
        if (write && loading->message && !loading->message->isEmpty()) {
            if (loading->operationType == core::OperationType::delete_)
                toast(QStringLiteral("catalogueDeleting"), false, true);
            else if (loading->operationType == core::OperationType::create)
                toast(QStringLiteral("catalogueCreating"), false, true);
        }
    } else if (const auto *loaded = std::get_if<PropertyLoaded>(&state)) {
        m_reactions.propertiesLoaded();
        // A team member's cards wait for the rights that come with a fresh read.
        if (loaded->fromRemote && m_reactions.isTeamMember())
            m_reactions.askAccessRights();
        // Rows from the store end the bar at once. A remote read keeps it for a member whose
        // rights are unknown, and ends it for a landlord or once the rights are there.
        m_reactions.setLoading(loaded->fromRemote && waitForRights);
    } else if (const auto *done = std::get_if<PropertyOperationDone>(&state)) {
        // The task is not awaited; a QCoro task starts at the call and runs on by itself.
        finishMutation(done->operationType);
    } else if (std::holds_alternative<PropertyError>(state)) {
        m_refresh.cancelMutation();
        // The text is copied because the state may have been replaced when the delayed reaction
        // runs.
        const QString message = std::get<PropertyError>(state).message;
        later([this, message] {
            m_reactions.dismissToast();
            m_reactions.setLoading(false);
            // The controller's refusals are English; they read in the user's language.
            PropertyToastHelper::showErrorToast(m_reactions.toast, RefusalTexts::shown(message));
        });
    }
}

QCoro::Task<> PropertyCatalogueListeners::finishMutation(core::OperationType operation)
{
    // The page may close while the levels are being read, so this object is checked again after
    // the wait.
    QPointer<PropertyCatalogueListeners> self(this);
    auto completing = m_refresh.completeMutation();
    const std::expected<bool, QString> completed = co_await std::move(completing);
    if (!self)
        co_return;
    // False means a newer write, a cancel or the controller's end took over; the bar and the toast
    // are then left alone.
    if (completed && !*completed)
        co_return;
    m_reactions.dismissToast();
    m_reactions.setLoading(false);
    // An error from the refresh does not mean the write failed, so the toast says that the change
    // was made but the lists were not refreshed.
    if (completed)
        PropertyToastHelper::showToastForOperation(m_reactions.toast, m_reactions.text, operation);
    else
        toast(QStringLiteral("catalogueChangedNotRefreshed"), true);
}

void PropertyCatalogueListeners::syncStarted()
{
    // A sync started elsewhere while the page is hidden is not the page's.
    if (!m_visible)
        return;
    m_followingSync = true;
    m_reactions.setLoading(true);
}

void PropertyCatalogueListeners::syncEnded(bool succeeded)
{
    // One the page followed ends here even when the user went to another tab meanwhile.
    if (!m_visible && !m_followingSync)
        return;
    m_followingSync = false;
    later([this, succeeded] {
        m_reactions.setLoading(false);
        if (succeeded && m_reactions.isTeamMember())
            m_reactions.askAccessRights();
    });
}

void PropertyCatalogueListeners::accessRightsLoaded(QSet<QString> ids)
{
    m_rightsLoaded = true;
    m_reactions.accessRightsLoaded(std::move(ids));
    m_reactions.setLoading(false);
}

void PropertyCatalogueListeners::leasesSettled()
{
    // While a property operation is still loading, the bar belongs to it and the settled leases
    // must not end it.
    if (!std::holds_alternative<PropertyLoading>(m_properties.state()))
        m_reactions.setLoading(false);
}

void PropertyCatalogueListeners::sessionChanged()
{
    m_rightsLoaded = false;
    // The write's refresh now reports nothing: its loading bar ends here.
    m_refresh.cancelMutation();
    m_followingSync = false;
    m_reactions.setLoading(false);
}

} // namespace catalogue
