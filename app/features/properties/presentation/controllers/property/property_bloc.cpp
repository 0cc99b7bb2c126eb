/*
 * Carries out property reads and changes and reports them as states. handle passes each event to a
 * handler, which awaits a use case over the repository and then emits a done, loaded or error
 * state with the event's scope, so a listener can tell whose result it is. Successful changes made
 * through events are also announced through the notifier. Handlers hold a QPointer to the
 * controller and stop after a wait if it is gone. A change of the session's scope puts the state
 * back to the initial one.
 */
#include "features/properties/presentation/controllers/property/property_bloc.h"

#include "features/properties/presentation/controllers/property/property_bulk_blueprints.h"
#include "i18n/translations.h"

#include <QPointer>

#include <exception>

namespace catalogue {

namespace {

using core::OperationType;

const QString mainNotAuthenticated = QStringLiteral("User not authenticated.");
const QString accountChanged = QStringLiteral("Account changed. Creation stopped.");

QString textOf(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Letter case and surrounding spaces do not matter; a property without a type matches none of the
// level names.
bool hasType(const properties::Property &property, const QString &type)
{
    return property.propertyType.value_or(QString()).trimmed().compare(type, Qt::CaseInsensitive) == 0;
}

} // namespace

// The check for a scope member is made at compile time for each kind of state, so a new state with
// such a member is covered without a change here, and one without it gives none.
std::optional<QString> scopeOf(const PropertyState &state)
{
    return std::visit(
        [](const auto &held) -> std::optional<QString> {
            if constexpr (requires { held.scope; })
                return held.scope;
            else
                return std::nullopt;
        },
        state);
}

PropertyBloc::PropertyBloc(properties::PropertyRepository &repository, core::UserSession &session,
    core::DataChangeNotifier &notifier, QObject *parent)
    : Controller(PropertyInitial {}, parent), m_repository(repository), m_session(session),
      m_notifier(notifier), m_create(repository), m_edit(repository), m_delete(repository),
      m_getByUserId(repository), m_bulkCreate(repository), m_addOwner(repository), m_updateOwner(repository),
      m_removeOwner(repository), m_activeScopeSignature(session.scopeSignature())
{
    // Handlers may overlap: a slow fetch does not hold up a delete. Their states can therefore
    // interleave, and no handler may assume that the current state is its own.
    handleEventsConcurrently();
    m_sessionListener
        = connect(&m_session, &core::UserSession::changed, this, [this] { handleSessionScopeChanged(); });
}

PropertyBloc::~PropertyBloc()
{
    close();
}

void PropertyBloc::close()
{
    // Comes first, so that a session change during closing no longer reaches this controller.
    disconnect(m_sessionListener);
    Controller::close();
}

// Turns an error text into one fit for the user. The order of the two searches matters: an SQLite
// message such as "sqlite: no such column: x" fits both, and the outdated-database text has to
// win. The lowered copy serves only the search; a text that matches nothing is returned trimmed,
// in its own letter case.
QString PropertyBloc::userFacingPropertyError(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString lower = trimmed.toLower();
    // Each text whole, as the translation tables hold it.
    // clang-format off
    static const QString outdated = QStringLiteral("Tavenor could not save this property because the local database needs an update. Restart Tavenor once and try again. Your existing property data has not been deleted.");
    static const QString storage = QStringLiteral("Tavenor could not save this property to local storage. Please restart the app and try again.");
    // clang-format on
    for (const char *marker : {"no such column", "has no column named", "no such table", "sql logic error"}) {
        if (lower.contains(QLatin1String(marker)))
            return outdated;
    }
    // Errors of the SQLite layer name it.
    for (const char *marker : {"sqlite", "databaseexception"}) {
        if (lower.contains(QLatin1String(marker)))
            return storage;
    }
    return trimmed.isEmpty() ? QStringLiteral("Could not complete the property operation.") : trimmed;
}

void PropertyBloc::emitState(PropertyState next)
{
    // A state equal to the current one is dropped, so two equal results in a row reach listeners
    // once. A state that must get through each time needs a member that differs.
    if (isClosed() || next == state())
        return;
    setState(std::move(next));
}

void PropertyBloc::emitFailure(
    const core::Failure &failure, const std::optional<QString> &scope, bool fromRemote)
{
    // The network layer's text ("Connection refused") stays in the log.
    if (failure.kind == core::FailureKind::networkFailure) {
        emitState(PropertyError {SlangUtils::tr(QStringLiteral("cloudReceiveOffline")), scope, fromRemote});
        return;
    }
    emitState(PropertyError {userFacingPropertyError(failure.customErrorMessage), scope, fromRemote});
}

// For thrown exceptions, which carry a text but no failure kind. A network error that arrives this
// way is therefore not replaced by the offline message.
void PropertyBloc::emitUnexpectedError(
    const QString &text, const std::optional<QString> &scope, bool fromRemote)
{
    emitState(PropertyError {userFacingPropertyError(text), scope, fromRemote});
}

void PropertyBloc::handleSessionScopeChanged()
{
    const QString signature = m_session.scopeSignature();
    // The session also signals changes that leave the scope as it was; those must not wipe the
    // state.
    if (signature == m_activeScopeSignature)
        return;
    m_activeScopeSignature = signature;
    // The reset goes through the event path, so it is handled in handle like any other event and
    // not in the middle of the session's signal.
    if (!isClosed())
        add(PropertySessionScopeChanged {signature});
}

QCoro::Task<> PropertyBloc::handle(PropertyEvent event)
{
    if (auto *create = std::get_if<PropertyCreate>(&event))
        co_return co_await onCreate(std::move(*create));
    if (auto *edit = std::get_if<PropertyEdit>(&event))
        co_return co_await onEdit(std::move(*edit));
    if (auto *remove = std::get_if<PropertyDelete>(&event))
        co_return co_await onDelete(std::move(*remove));
    if (auto *load = std::get_if<PropertyGetByUserId>(&event))
        co_return co_await onGetByUserId(std::move(*load));
    if (auto *add = std::get_if<AddPropertyRequested>(&event)) {
        // The counter makes each request a new state. Without it, asking twice for the same parent
        // and type would give an equal state, and emitState would drop the second.
        emitState(NavigateToCreateProperty {add->parentId, add->propertyType, ++m_navigationRequests});
        co_return;
    }
    // The use case is called here and its task handed over, so one handler can finish adding,
    // updating and removing an owner alike.
    if (auto *owner = std::get_if<PropertyAddOwner>(&event))
        co_return co_await onOwnerChange(owner->scope, m_addOwner.call(owner->propertyId, owner->owner));
    if (auto *owner = std::get_if<PropertyUpdateOwner>(&event))
        co_return co_await onOwnerChange(owner->scope, m_updateOwner.call(owner->propertyId, owner->owner));
    if (auto *owner = std::get_if<PropertyRemoveOwner>(&event))
        co_return co_await onOwnerChange(owner->scope, m_removeOwner.call(owner->propertyId, owner->ownerId));
    if (std::holds_alternative<PropertySessionScopeChanged>(event)) {
        emitState(PropertyInitial {});
        co_return;
    }
    // Whatever was not caught above is taken for one of the three bulk events, and onBulkCreate
    // relies on that. A new kind of event has to be handled before this line.
    co_await onBulkCreate(std::move(event));
}

QCoro::Task<> PropertyBloc::onCreate(PropertyCreate event)
{
    // The controller can be destroyed during a wait. The pointer then turns null, and the handler
    // must leave without touching a member.
    QPointer<PropertyBloc> self(this);
    emitState(
        PropertyLoading {QStringLiteral("Creating property..."), OperationType::create, false, event.scope});
    try {
        const auto user = m_session.user();
        if (!user) {
            emitState(PropertyError {QStringLiteral("User not found"), event.scope});
            co_return;
        }
        const auto created = co_await m_create.call(event.property, *user, event.pictureFiles);
        if (!self)
            co_return;
        if (!created) {
            emitFailure(created.error(), event.scope);
            co_return;
        }
        m_notifier.notify(core::DataType::property);
        // The repository answers with the id alone, so the done state carries the property as it
        // was sent with that id filled in, not the row as stored.
        Property stored = event.property;
        stored.propertyId = *created;
        emitState(PropertyOperationDone {OperationType::create, *created, stored, std::nullopt, event.scope});
    } catch (const std::exception &error) {
        if (self)
            emitUnexpectedError(textOf(error), event.scope);
    }
}

QCoro::Task<> PropertyBloc::onEdit(PropertyEdit event)
{
    QPointer<PropertyBloc> self(this);
    emitState(PropertyLoading {std::nullopt, OperationType::update, false, event.scope});
    try {
        const auto user = m_session.user();
        if (!user) {
            emitState(PropertyError {QStringLiteral("User not found"), event.scope});
            co_return;
        }
        Property property = event.property;
        // The signed-in user is filled in only where none is given; an edit of a property that
        // names another user keeps that user.
        if (!property.userId)
            property.userId = user->userId;
        // Read now, because the property is moved into the call below.
        const QString sentId = property.propertyId.value_or(QString());
        const auto stored
            = co_await m_edit.call(std::move(property), event.pictureFiles, event.removePictureUrls);
        if (!self)
            co_return;
        if (!stored) {
            emitFailure(stored.error(), event.scope);
            co_return;
        }
        m_notifier.notify(core::DataType::property);
        // Unlike a creation, an edit gets the stored property back, and the done state passes that
        // on in place of the one sent.
        emitState(PropertyOperationDone {OperationType::update, sentId, std::nullopt, *stored, event.scope});
    } catch (const std::exception &error) {
        if (self)
            emitUnexpectedError(textOf(error), event.scope);
    }
}

QCoro::Task<> PropertyBloc::onDelete(PropertyDelete event)
{
    QPointer<PropertyBloc> self(this);
    emitState(
        PropertyLoading {QStringLiteral("Deleting Properties"), OperationType::delete_, false, event.scope});
    // A card's flag is not enough: nobody signed in deletes nothing, and the repository checks the
    // workspace, the team member's grant on the property or an ancestor, and the scope.
    if (!m_session.isLoggedIn()) {
        emitState(PropertyError {mainNotAuthenticated, event.scope});
        co_return;
    }
    try {
        const auto deleted = co_await m_delete.call(event.propertyId, event.preserveTenants);
        if (!self)
            co_return;
        if (!deleted) {
            emitFailure(deleted.error(), event.scope);
            co_return;
        }
        // Leases, tenants and the log are named along with the property in one batch, so their
        // listeners hear of the deletion too.
        m_notifier.notifyBatch(
            {core::DataType::property, core::DataType::lease, core::DataType::tenant, core::DataType::log},
            QStringLiteral("property-cascade-delete"));
        emitState(PropertyOperationDone {
            OperationType::delete_, event.propertyId, std::nullopt, std::nullopt, event.scope});
    } catch (const std::exception &error) {
        if (self)
            emitUnexpectedError(textOf(error), event.scope);
    }
}

// For callers that want the outcome itself. It emits no state and notifies nobody, so the caller
// has to announce the change. No member is used after the wait, which is why there is no QPointer
// here.
QCoro::Task<core::Result<void>> PropertyBloc::deleteWithoutStates(QString propertyId, bool preserveTenants)
{
    if (!m_session.isLoggedIn())
        co_return std::unexpected(core::Failure::generic(mainNotAuthenticated));
    auto deletion = m_delete.call(std::move(propertyId), preserveTenants);
    co_return co_await std::move(deletion);
}

QCoro::Task<> PropertyBloc::onGetByUserId(PropertyGetByUserId event)
{
    QPointer<PropertyBloc> self(this);
    // Taken before the wait, to notice afterwards that the account or workspace has changed.
    const QString signature = m_session.scopeSignature();
    emitState(PropertyLoading {
        event.fromRemote ? std::optional(QStringLiteral("Fetching Properties")) : std::nullopt,
        OperationType::read, event.fromRemote, event.scope});
    const auto user = m_session.user();
    if (!user) {
        emitState(PropertyError {QStringLiteral("User not authenticated"), event.scope, event.fromRemote});
        co_return;
    }
    // self is tested first, since the other two tests use members. A read that ends under another
    // scope publishes neither rows nor an error, as either would replace the state of the new
    // session.
    const auto stillCurrent = [&] { return self && !isClosed() && m_session.scopeSignature() == signature; };
    try {
        // A text that names no known level gives none, the same as an event without a type. The
        // loaded state still carries the text as it was sent.
        const auto type
            = event.propertyType ? core::propertyTypeFromStoredValue(*event.propertyType) : std::nullopt;
        const auto loaded = co_await m_getByUserId.call(*user, event.fromRemote, event.parentId, type);
        if (!stillCurrent())
            co_return;
        if (!loaded) {
            emitFailure(loaded.error(), event.scope, event.fromRemote);
            co_return;
        }
        emitState(PropertyLoaded {*loaded, event.parentId, event.propertyType,
            QStringLiteral("Properties Loaded"), OperationType::read, event.fromRemote, event.scope});
    } catch (const std::exception &error) {
        if (stillCurrent())
            emitUnexpectedError(textOf(error), event.scope, event.fromRemote);
    }
}

// Finishes an owner change that was started in handle. It emits no loading state, so listeners see
// only the outcome. The scope is a copy, because the event it came from is not part of this
// coroutine.
QCoro::Task<> PropertyBloc::onOwnerChange(
    std::optional<QString> scope, QCoro::Task<core::Result<properties::Property>> change)
{
    QPointer<PropertyBloc> self(this);
    try {
        const auto stored = co_await std::move(change);
        if (!self)
            co_return;
        if (!stored) {
            emitFailure(stored.error(), scope);
            co_return;
        }
        m_notifier.notify(core::DataType::property);
        emitState(
            PropertyOperationDone {OperationType::update, stored->propertyId, std::nullopt, *stored, scope});
    } catch (const std::exception &error) {
        if (self)
            emitUnexpectedError(textOf(error), scope);
    }
}

// Creates many properties in one go, from a whole building plan, as floors under a building or as
// rooms under a floor. The three share the checks, the write and the outcome and differ only in
// how the blueprints are made.
QCoro::Task<> PropertyBloc::onBulkCreate(PropertyEvent event)
{
    QPointer<PropertyBloc> self(this);
    // The pointers lead into the event, which this coroutine owns, so they stay valid across the
    // waits. One of the three must be set: rooms is used without a test wherever the other two are
    // null.
    const auto *hierarchy = std::get_if<PropertyBulkCreateHierarchy>(&event);
    const auto *floors = std::get_if<PropertyBulkCreateFloors>(&event);
    const auto *rooms = std::get_if<PropertyBulkCreateRooms>(&event);
    const std::optional<QString> scope = hierarchy ? hierarchy->scope : floors ? floors->scope : rooms->scope;
    const QString message = hierarchy ? QStringLiteral("Creating building hierarchy...")
        : floors                      ? QStringLiteral("Creating floors and rooms...")
                                      : QStringLiteral("Creating multiple rooms...");
    emitState(PropertyLoading {message, OperationType::create, false, scope});
    const auto user = m_session.user();
    if (!user) {
        emitState(PropertyError {mainNotAuthenticated, scope});
        co_return;
    }
    // Taken together with the user, with no wait between them, so both describe the same session.
    // It is compared again before the write, so that blueprints prepared for one account are not
    // created after a switch to another.
    const QString signature = m_session.scopeSignature();
    try {
        std::vector<Property> blueprints;
        if (hierarchy) {
            // A building plan needs nothing from the repository: the plans and the parent id are
            // enough.
            blueprints = properties::BulkBuildingBatch(hierarchy->plans, hierarchy->parentId).blueprints();
        } else {
            const QString parentId = floors ? floors->parentId : rooms->parentId;
            // Floors and rooms depend on what exists now, so the parent and its children are read
            // afresh and not taken from the event.
            const auto context = co_await m_repository.getBulkCreationContext(parentId);
            if (!self)
                co_return;
            // Tested before the result, so that a switch of account is reported as such and not as
            // whatever failure it caused in the read.
            if (m_session.scopeSignature() != signature) {
                emitState(PropertyError {accountChanged, scope});
                co_return;
            }
            if (!context) {
                emitFailure(context.error(), scope);
                co_return;
            }
            // The parent may have changed since the user chose it. Floors go only under a building
            // and rooms only under a floor.
            const QString expected = floors ? QStringLiteral("building") : QStringLiteral("floor");
            if (!hasType(context->parent, expected)) {
                emitState(
                    PropertyError {floors ? QStringLiteral("The selected parent is no longer a building.")
                                          : QStringLiteral("The selected parent is no longer a floor."),
                        scope});
                co_return;
            }
            // The names already in use are sorted by level for the blueprint builders: the one for
            // floors gets the floor names, the one for rooms the room names. Children of another
            // type are ignored.
            QStringList floorNames;
            QStringList roomNames;
            for (const Property &child : context->children) {
                if (hasType(child, QStringLiteral("floor")))
                    floorNames << child.propertyName;
                else if (hasType(child, QStringLiteral("room")))
                    roomNames << child.propertyName;
            }
            blueprints = floors ? PropertyBulkBlueprints::floors(
                             parentId, floorNames, floors->floors, floors->basements, floors->roomsPerFloor)
                                : PropertyBulkBlueprints::rooms(
                                    parentId, context->parent.propertyName, roomNames, rooms->rooms);
        }
        // An empty batch is reported as an error; otherwise the user would see a success with
        // nothing created.
        if (blueprints.empty()) {
            emitState(PropertyError {QStringLiteral("Could not generate properties for creation."), scope});
            co_return;
        }
        // The last check before the write, shared by all three kinds.
        if (m_session.scopeSignature() != signature) {
            emitState(PropertyError {accountChanged, scope});
            co_return;
        }
        const auto created = co_await m_bulkCreate.call(std::move(blueprints), *user);
        if (!self)
            co_return;
        if (!created) {
            emitFailure(created.error(), scope);
            co_return;
        }
        m_notifier.notify(core::DataType::property);
        // The done state names no property, since a batch has no single one. Listeners have to
        // reload to see the new rows, and the notification just sent tells them so.
        emitState(
            PropertyOperationDone {OperationType::create, std::nullopt, std::nullopt, std::nullopt, scope});
    } catch (const std::exception &error) {
        if (self)
            emitUnexpectedError(textOf(error), scope);
    }
}

} // namespace catalogue
