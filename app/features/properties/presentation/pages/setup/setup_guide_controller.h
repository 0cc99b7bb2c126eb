#pragma once

#include "core/enums.h"
#include "features/properties/data/models/property_model.h"
#include "features/properties/presentation/pages/setup/setup_structure_plan.h"

#include <QString>

#include <functional>
#include <optional>

namespace core {
class PreferencesStore;
class UserSession;
} // namespace core

namespace properties {

// The guided setup of one workspace owner and user: the step, the property it works on and the
// structure to create, kept as one document in the preferences so that the guide resumes where it
// was left. Nothing changes or is written once the account or workspace differs from the one the
// guide was made for.
class SetupGuideController {
public:
    static constexpr int stepCount = 7;

    SetupGuideController(core::PreferencesStore &preferences, core::UserSession &session);

    static QString seenKey(const QString &ownerId, const QString &userId);
    QString key() const;

    bool current() const;
    bool canCreate() const;
    int step() const { return m_step; }
    // The step's place among the seven shown (step 1 counts as the welcome); 0 for none.
    int stepNumber() const;
    const SetupStructurePlan &plan() const { return m_plan; }
    void setPlan(SetupStructurePlan plan) { m_plan = std::move(plan); }
    const std::optional<QString> &roomId() const { return m_roomId; }
    core::PropertyType propertyType() const { return m_propertyType; }
    const std::optional<QString> &messageKey() const { return m_messageKey; }

    // Writes the progress and then the seen flag; false when the preferences refused.
    bool save();
    void go(int step);
    void useProperty(const PropertyModel &property);
    // A bulk creation finished: the user picks one of the new properties next.
    void sharedPropertiesCreated();
    void dispose() { m_disposed = true; }

    std::function<void()> changed;

private:
    void load();
    void notify();

    core::PreferencesStore &m_preferences;
    core::UserSession &m_session;
    QString m_ownerId, m_userId, m_signature;
    SetupStructurePlan m_plan;
    int m_step = 0;
    core::PropertyType m_propertyType = core::PropertyType::room;
    std::optional<QString> m_rootId, m_roomId, m_messageKey;
    bool m_attempted = false;
    bool m_disposed = false;
};

} // namespace properties
