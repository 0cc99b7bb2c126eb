#include "features/properties/presentation/pages/setup/setup_guide_controller.h"

#include "core/compact_json.h"
#include "core/preferences_store.h"
#include "core/session/user_session.h"

#include <algorithm>
#include <cmath>

namespace properties {

namespace {

// The steps the progress shows, in order.
constexpr int shownSteps[] = {0, 2, 3, 4, 5, 6, 7};

int clampStep(int step)
{
    step = std::clamp(step, 0, 7);
    return step == 1 ? 0 : step;
}

std::optional<QString> optionalText(const core::OrderedJson &json, const char *name)
{
    if (!json.contains(name) || json[name].is_null())
        return std::nullopt;
    if (!json[name].is_string())
        throw std::invalid_argument(name);
    return QString::fromStdString(json[name].get<std::string>());
}

} // namespace

SetupGuideController::SetupGuideController(core::PreferencesStore &preferences, core::UserSession &session)
    : m_preferences(preferences), m_session(session),
      m_ownerId(session.workspaceOwnerId().value_or(QString())),
      m_userId(session.user() ? session.user()->userId : QString()), m_signature(session.scopeSignature())
{
    load();
}

QString SetupGuideController::seenKey(const QString &ownerId, const QString &userId)
{
    return QStringLiteral("property_setup_seen_v1_") + ownerId + QLatin1Char('_') + userId;
}

QString SetupGuideController::key() const
{
    return QStringLiteral("property_setup_v1_") + m_ownerId + QLatin1Char('_') + m_userId;
}

bool SetupGuideController::current() const
{
    return !m_disposed && m_session.scopeSignature() == m_signature && !m_ownerId.isEmpty()
        && !m_userId.isEmpty();
}

bool SetupGuideController::canCreate() const
{
    return current() && m_session.user() && m_session.user()->role == core::UserRole::landlord;
}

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
        SetupStructurePlan plan;
        if (json.contains("plan") && !json["plan"].is_null()) {
            if (!json["plan"].is_object())
                return;
            SetupStructurePlan::readJson(json["plan"], plan);
        }
        m_plan = plan;
        if (json.contains("step") && !json["step"].is_null()) {
            if (!json["step"].is_number())
                return;
            const double step = json["step"].get<double>();
            m_step = clampStep(std::isfinite(step) ? int(std::trunc(std::clamp(step, -10.0, 10.0))) : 0);
        }
        m_rootId = optionalText(json, "rootId");
        m_roomId = optionalText(json, "roomId");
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

void SetupGuideController::go(int step)
{
    if (!current())
        return;
    m_step = clampStep(step);
    m_messageKey.reset();
    notify();
    save();
}

void SetupGuideController::useProperty(const PropertyModel &property)
{
    if (!current() || !property.propertyId || property.propertyId->isEmpty())
        return;
    m_rootId.reset();
    m_attempted = false;
    m_roomId = property.propertyId;
    m_propertyType = core::propertyTypeFromStoredValue(property.propertyType.value_or(QString()))
                         .value_or(core::PropertyType::room);
    go(3);
}

void SetupGuideController::sharedPropertiesCreated()
{
    if (!current())
        return;
    m_rootId.reset();
    m_roomId.reset();
    m_attempted = false;
    go(2);
}

} // namespace properties
