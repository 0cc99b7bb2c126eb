#pragma once

#include "core/enums.h"
#include "features/properties/models/property_model.h"
#include "features/properties/presentation/pages/setup/setup_structure_plan.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace core {
class PreferencesStore;
class UserSession;
} // namespace core

namespace properties {

class PropertyCatalogueQuery;

// The reads the guide checks its steps with, all as the landlord's own; a missing one makes its
// check fail as a failed read. Failures are thrown.
struct SetupGuideReads {
    PropertyCatalogueQuery *catalogue = nullptr;
    // The property as for editing; nothing when it is gone or out of reach.
    std::function<QCoro::Task<std::optional<PropertyModel>>(
        bool isLandlord, QString ownerId, QString propertyId, QString userId)>
        propertyForEdit;
    // Whether the property's ledger holds a payment with the date it was received.
    std::function<QCoro::Task<bool>(QString ownerId, QString propertyId, QString userId)> hasReceivedPayment;
};

// The guided setup of one workspace owner and user: the step, the property it works on and the
// structure to create, kept as one document in the preferences so that the guide resumes where it
// was left. Nothing changes or is written once the account or workspace differs from the one the
// guide was made for.
class SetupGuideController {
public:
    static constexpr int stepCount = 7;

    SetupGuideController(
        core::PreferencesStore &preferences, core::UserSession &session, SetupGuideReads reads = {});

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
    const std::optional<QString> &rootId() const { return m_rootId; }
    bool attempted() const { return m_attempted; }
    const std::optional<QString> &messageKey() const { return m_messageKey; }
    // A task check or a room recovery is running.
    bool busy() const { return m_busy; }

    // Writes the progress and then the seen flag; false when the preferences refused.
    bool save();
    void go(int step);
    void useProperty(const PropertyModel &property);
    // A bulk creation finished: the user picks one of the new properties next.
    void sharedPropertiesCreated();
    // The default plan again, and back to the welcome.
    void newLayout();
    // Drops the selected property when it is gone or no longer reachable.
    QCoro::Task<> validateSelectedProperty();
    // Whether the current step's task has been done; moves on when it has.
    QCoro::Task<bool> checkTask();
    // Picks the first room of the stored structure and goes on to the tenant.
    QCoro::Task<> recoverSavedRoom();
    void dispose() { m_disposed = true; }

    std::function<void()> changed;

private:
    void load();
    void notify();
    void setBusy(bool busy);
    // False when the structure has no room or a read failed; true also when it stopped early.
    QCoro::Task<bool> locateRoom();
    QCoro::Task<std::vector<QString>> childrenWithRooms(QString parentId, core::PropertyType type, int limit);

    core::PreferencesStore &m_preferences;
    core::UserSession &m_session;
    SetupGuideReads m_reads;
    QString m_ownerId, m_userId, m_signature;
    SetupStructurePlan m_plan;
    int m_step = 0;
    core::PropertyType m_propertyType = core::PropertyType::room;
    std::optional<QString> m_rootId, m_roomId, m_messageKey;
    bool m_attempted = false;
    bool m_busy = false;
    bool m_disposed = false;
    // Expires with the controller, for the reads that outlive it.
    std::shared_ptr<int> m_life = std::make_shared<int>();
};

} // namespace properties
