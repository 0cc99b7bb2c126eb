/*
 * Keeps the progress of a guided setup in memory and in the preferences, and finds out with
 * asynchronous reads whether a step's task is done. The constructor fixes owner, user and scope
 * signature, then load() restores the stored document; later step changes come from go() or from a
 * finished read, and both end in save(). current() gates them, so work stops once the session's
 * scope differs. The reads are coroutines that test m_life before they touch members again,
 * because the controller may be gone by then. m_busy keeps step changes out while checkTask() or
 * recoverSavedRoom() runs.
 */
#include "features/properties/presentation/pages/setup/setup_guide_controller.h"

#include "core/compact_json.h"
#include "core/preferences_store.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_catalogue_query.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace properties {

namespace {

// The steps the progress shows, in order.
constexpr int shownSteps[] = {0, 2, 3, 4, 5, 6, 7};

// Step 1 folds into the welcome, so m_step never holds it: -3 gives 0, 1 gives 0, 9 gives 7.
int clampStep(int step)
{
    step = std::clamp(step, 0, 7);
    return step == 1 ? 0 : step;
}

// Missing and null both mean no value. Another kind throws, which load() catches and takes as the
// end of the document.
std::optional<QString> optionalText(const core::OrderedJson &json, const char *name)
{
    if (!json.contains(name) || json[name].is_null())
        return std::nullopt;
    if (!json[name].is_string())
        throw std::invalid_argument(name);
    return QString::fromStdString(json[name].get<std::string>());
}

} // namespace

SetupGuideController::SetupGuideController(
    core::PreferencesStore &preferences, core::UserSession &session, SetupGuideReads reads)
    : m_preferences(preferences), m_session(session), m_reads(reads),
      m_ownerId(session.workspaceOwnerId().value_or(QString())),
      m_userId(session.user() ? session.user()->userId : QString()), m_signature(session.scopeSignature())
{
    // Must come last: load() builds its key from m_ownerId and m_userId.
    load();
}

QString SetupGuideController::seenKey(const QString &ownerId, const QString &userId)
{
    return QStringLiteral("property_setup_seen_v1_") + ownerId + QLatin1Char('_') + userId;
}

// Owner and user are both part of the key, so two users of one workspace keep separate progress.
QString SetupGuideController::key() const
{
    return QStringLiteral("property_setup_v1_") + m_ownerId + QLatin1Char('_') + m_userId;
}

// The signature taken at construction is compared with the live one, so the guide stops acting as
// soon as the session's scope changes. An empty owner or user never counts as current, which also
// keeps save() from writing under an incomplete key.
bool SetupGuideController::current() const
{
    return !m_disposed && m_session.scopeSignature() == m_signature && !m_ownerId.isEmpty()
        && !m_userId.isEmpty();
}

bool SetupGuideController::canCreate() const
{
    return current() && m_session.user() && m_session.user()->role == core::UserRole::landlord;
}

// Gives a position, not the step itself: step 0 is number 1, step 2 is number 2 and step 7 is
// number 7, since step 1 has no place of its own.
int SetupGuideController::stepNumber() const
{
    const int step = m_step == 1 ? 0 : m_step;
    for (int i = 0; i < int(std::size(shownSteps)); ++i)
        if (shownSteps[i] == step)
            return i + 1;
    return 0;
}

void SetupGuideController::load()
{
    // A member of the wrong kind ends the load; what was read before it stays.
    try {
        if (m_ownerId.isEmpty() || m_userId.isEmpty())
            return;
        const std::optional<QString> text = m_preferences.getString(key());
        if (!text)
            return;
        const core::OrderedJson json = core::OrderedJson::parse(text->toStdString());
        if (!json.is_object())
            return;
        // Read into a local first, so a plan that throws halfway leaves m_plan at its default
        // instead of half filled.
        SetupStructurePlan plan;
        if (json.contains("plan") && !json["plan"].is_null()) {
            if (!json["plan"].is_object())
                return;
            SetupStructurePlan::readJson(json["plan"], plan);
        }
        m_plan = plan;
        if (json.contains("step") && !json["step"].is_null()) {
            // Returning here also skips the ids, the type and the attempted flag, which are read
            // after the step.
            if (!json["step"].is_number())
                return;
            // Clamped as a double before the conversion, because turning an out-of-range double
            // into an int is undefined. 6.9 becomes 6; 1e300 becomes 10 and then 7.
            const double step = json["step"].get<double>();
            m_step = clampStep(std::isfinite(step) ? int(std::trunc(std::clamp(step, -10.0, 10.0))) : 0);
        }
        m_rootId = optionalText(json, "rootId");
        m_roomId = optionalText(json, "roomId");
        // An unknown stored type falls back to room; a missing one leaves the member as it was.
        if (const auto type = optionalText(json, "propertyType"))
            m_propertyType = core::propertyTypeFromStoredValue(*type).value_or(core::PropertyType::room);
        m_attempted
            = json.contains("attempted") && json["attempted"].is_boolean() && json["attempted"].get<bool>();
    } catch (...) {
    }
}

bool SetupGuideController::save()
{
    if (!current())
        return false;
    const core::OrderedJson json {
        {"plan", m_plan.toJson()},
        {"step", m_step},
        {"rootId", m_rootId ? core::OrderedJson(m_rootId->toStdString()) : core::OrderedJson(nullptr)},
        {"roomId", m_roomId ? core::OrderedJson(m_roomId->toStdString()) : core::OrderedJson(nullptr)},
        {"propertyType", core::enumName(m_propertyType).toStdString()},
        {"attempted", m_attempted},
    };
    try {
        // The progress goes first: if this write throws, the seen flag is not set and the caller
        // gets false.
        m_preferences.setString(key(), QString::fromStdString(core::dumpCompactUtf8(json)));
        m_preferences.setString(seenKey(m_ownerId, m_userId), QStringLiteral("true"));
        return true;
    } catch (...) {
        return false;
    }
}

void SetupGuideController::notify()
{
    if (!m_disposed && changed)
        changed();
}

void SetupGuideController::setBusy(bool busy)
{
    // After dispose() m_busy keeps its last value and no listener is called.
    if (m_disposed)
        return;
    m_busy = busy;
    notify();
}

void SetupGuideController::go(int step)
{
    if (!current() || m_busy)
        return;
    m_step = clampStep(step);
    m_messageKey.reset();
    notify();
    // The task is not awaited. It runs at once up to its first suspension, then finishes on its
    // own after go() has returned, and saves again if it has to drop the property.
    if (m_step == 2)
        validateSelectedProperty();
    save();
}

void SetupGuideController::useProperty(const PropertyModel &property)
{
    // Busy is tested here although go() tests it too: otherwise the selection would change while
    // go(3) refused the step, and nothing would be saved.
    if (!current() || m_busy || !property.propertyId || property.propertyId->isEmpty())
        return;
    // With no root left, recoverSavedRoom() has nothing to search and cannot replace this choice.
    m_rootId.reset();
    m_attempted = false;
    m_roomId = property.propertyId;
    m_propertyType = core::propertyTypeFromStoredValue(property.propertyType.value_or(QString()))
                         .value_or(core::PropertyType::room);
    go(3);
}

void SetupGuideController::sharedPropertiesCreated()
{
    if (!current() || m_busy)
        return;
    m_rootId.reset();
    // Cleared before go(2), so the validation that step 2 starts finds no selection and ends
    // without a read.
    m_roomId.reset();
    m_attempted = false;
    go(2);
}

void SetupGuideController::newLayout()
{
    if (!current() || m_busy)
        return;
    m_plan = SetupStructurePlan {};
    m_rootId.reset();
    m_roomId.reset();
    m_attempted = false;
    go(0);
}

QCoro::Task<> SetupGuideController::validateSelectedProperty()
{
    const auto inTaskSteps = [this] { return m_step >= 2 && m_step <= 5; };
    if (!current() || m_busy || !m_roomId || !inTaskSteps() || !m_reads.propertyForEdit)
        co_return;
    // A weak pointer and a copy of the id live in the coroutine, so the answer can be matched
    // against the state after the wait.
    const std::weak_ptr<int> life = m_life;
    const QString roomId = *m_roomId;
    std::optional<PropertyModel> property;
    try {
        auto read
            = m_reads.propertyForEdit(m_session.user() && m_session.user()->role == core::UserRole::landlord,
                m_ownerId, roomId, m_userId);
        property = co_await std::move(read);
    } catch (...) {
        // A failed read proves nothing about the property, so the selection stays.
        co_return;
    }
    // The expiry test must stand first, since the other operands read members. The answer is
    // dropped if another property was picked, a check is running or the user left steps 2 to 5.
    if (life.expired() || !current() || m_busy || m_roomId != roomId || !inTaskSteps())
        co_return;
    // The read succeeded without a result, so the user is sent back to choose again and that state
    // is stored.
    if (!property) {
        m_roomId.reset();
        m_rootId.reset();
        m_attempted = false;
        m_step = 2;
        m_messageKey.reset();
        notify();
        save();
        co_return;
    }
    // An unknown type keeps the present one here, while load() and useProperty() fall back to
    // room.
    if (const auto type = core::propertyTypeFromStoredValue(property->propertyType.value_or(QString())))
        m_propertyType = *type;
}

QCoro::Task<bool> SetupGuideController::checkTask()
{
    if (!current() || !m_roomId || m_busy)
        co_return false;
    const std::weak_ptr<int> life = m_life;
    const QString roomId = *m_roomId;
    const int step = m_step;
    // From here go() and useProperty() refuse, so the step copied above still matches m_step when
    // the answer arrives.
    setBusy(true);
    const auto readFailed = [this] {
        if (current())
            m_messageKey = QStringLiteral("setupReadFailed");
        setBusy(false);
    };
    std::optional<pms::PropertyCatalogueReadRow> row;
    try {
        // Thrown inside the try so that a missing query ends in the same message as a failed read.
        if (!m_reads.catalogue)
            throw std::runtime_error("no catalogue reads");
        // The task steps are the landlord's: read without a team member's access limits.
        auto read = m_reads.catalogue->getPropertyById(true, m_ownerId, roomId, m_userId);
        row = co_await std::move(read);
    } catch (...) {
        if (!life.expired())
            readFailed();
        co_return false;
    }
    // A check whose answer came after the guide closed or moved on changes nothing.
    const auto stale = [this, &life] {
        if (life.expired())
            return true;
        if (current())
            return false;
        // The controller is alive but its scope has changed: busy must still be released, or it
        // would stay set for good.
        setBusy(false);
        return true;
    };
    if (stale())
        co_return false;
    bool done = false;
    // Steps other than 3, 4 and 5 have no test and stay not done. A missing row also fails, and
    // step 5 then skips the second read.
    if (step == 3)
        done = row && (row->tenant || row->directTenantCount > 0);
    else if (step == 4)
        done = row && row->contract && row->agreement;
    else if (step == 5 && row) {
        try {
            if (!m_reads.hasReceivedPayment)
                throw std::runtime_error("no ledger reads");
            auto read = m_reads.hasReceivedPayment(m_ownerId, roomId, m_userId);
            done = co_await std::move(read);
        } catch (...) {
            if (!life.expired())
                readFailed();
            co_return false;
        }
    }
    // Tested again because step 5 has waited a second time since the first test.
    if (stale())
        co_return false;
    if (done) {
        // Step 3 leads to 4, and 5 to 6. The new step is saved before setBusy(false) notifies, so
        // listeners see the finished state.
        m_step = clampStep(step + 1);
        m_messageKey.reset();
        save();
    } else {
        m_messageKey = row ? QStringLiteral("setupTaskIncomplete") : QStringLiteral("setupRoomUnavailable");
    }
    setBusy(false);
    co_return done;
}

QCoro::Task<> SetupGuideController::recoverSavedRoom()
{
    if (!current() || m_busy || !m_rootId)
        co_return;
    const std::weak_ptr<int> life = m_life;
    setBusy(true);
    auto locate = locateRoom();
    const bool found = co_await std::move(locate);
    if (life.expired())
        co_return;
    // locateRoom() also returns true when it stopped early, so a room id is required too. With
    // true and no room, neither the step nor the message changes.
    if (found && current() && m_roomId) {
        m_step = 3;
        m_messageKey.reset();
        save();
    } else if (!found && current()) {
        m_messageKey = QStringLiteral("setupCreationRecovery");
    }
    setBusy(false);
}

QCoro::Task<std::vector<QString>> SetupGuideController::childrenWithRooms(
    QString parentId, core::PropertyType type, int limit)
{
    // Members are used only before the wait below; afterwards just parameters and locals, so this
    // coroutine needs no life check. The caller makes sure that the catalogue is set.
    pms::PropertyPageRequest request;
    request.workspaceOwnerId = m_ownerId;
    request.userId = m_userId;
    request.isLandlord = true;
    request.parentId = parentId;
    request.filter.propertyTypes = {core::enumName(type)};
    request.pageSize = limit;
    auto read = m_reads.catalogue->getPropertyPage(request);
    const auto page = co_await std::move(read);
    std::vector<QString> ids;
    // Buildings and floors without rooms beneath them are left out, so the search does not descend
    // into empty branches. The limit applies to the page before this filter.
    for (const pms::PropertyCatalogueReadRow &row : page.items)
        if (row.property.propertyId && (type == core::PropertyType::room || row.descendantRooms > 0))
            ids.push_back(*row.property.propertyId);
    co_return ids;
}

QCoro::Task<bool> SetupGuideController::locateRoom()
{
    if (!current() || !m_rootId)
        co_return true;
    if (!m_reads.catalogue)
        co_return false;
    const std::weak_ptr<int> life = m_life;
    const auto stale = [&] { return life.expired() || !current(); };
    try {
        QString start = *m_rootId;
        // With several buildings the root is the site, so one more level is descended, into the
        // first building that has rooms. Otherwise the root is itself the building.
        if (m_plan.multiple) {
            auto read = childrenWithRooms(start, core::PropertyType::building, 10);
            const std::vector<QString> buildings = co_await std::move(read);
            if (stale() || buildings.empty())
                co_return false;
            start = buildings.front();
        }
        // 70 matches the largest building a stored plan can describe, 60 floors and 10 basements,
        // as 10 above matches its most buildings.
        auto readFloors = childrenWithRooms(start, core::PropertyType::floor, 70);
        const std::vector<QString> floors = co_await std::move(readFloors);
        for (const QString &floor : floors) {
            // True here means stopped, not found; it keeps recoverSavedRoom() from reporting a
            // structure without rooms.
            if (stale() || floor.isEmpty())
                co_return true;
            auto readRooms = childrenWithRooms(floor, core::PropertyType::room, 1);
            const std::vector<QString> rooms = co_await std::move(readRooms);
            if (!rooms.empty()) {
                if (stale())
                    co_return true;
                m_roomId = rooms.front();
                m_propertyType = core::PropertyType::room;
                co_return true;
            }
        }
    } catch (...) {
        co_return false;
    }
    co_return false;
}

} // namespace properties
