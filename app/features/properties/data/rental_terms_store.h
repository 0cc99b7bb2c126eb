#pragma once

#include "core/clock.h"
#include "core/session/user_session.h"
#include "features/lease/domain/entities/rental_policy.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/properties/models/property_model.h"
#include "store/models/contract.h"
#include "store/models/property.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace core {
class ServiceRegistry;
}
namespace store {
class VadarRepository;
}

namespace properties {

// A property's rental terms as the rental terms pages show them.
struct PropertyRentalTerms {
    PropertyModel property;
    // What the property gets for each term it leaves on inherit.
    lease::RentalPolicy inherited;
    // The property's own terms over the inherited ones.
    lease::RentalPolicy effective;
};

// Reads and saves one property's own rental policy, resolved down the hierarchy site > building >
// floor > room, and carries the included custom terms into the active leases below it. A save is one
// job of the process-wide serial write queue and is written in one transaction. Failures are raised
// as PropertyError with a message for the user. Holds no state; cheap to make per use.
class RentalTermsStore {
public:
    static constexpr int idsPerQuery = 300;
    static constexpr int maxLevels = 64;

    // Built from the registry's local store, session and read side, which must outlive it.
    static RentalTermsStore live(core::ServiceRegistry &registry);

    RentalTermsStore(store::VadarRepository &store, PropertyReadSide &readSide, core::UserSession &session,
        const core::Clock &clock = core::Clock::system());

    static QString scopeChangedMessage()
    {
        return QStringLiteral("Your account or property access changed. Open this page again.");
    }

    QCoro::Task<PropertyRentalTerms> load(QString propertyId);
    // expectedJson: the property's rentalTermsJson as last loaded (absent equals only absent).
    QCoro::Task<PropertyModel> save(
        QString propertyId, lease::RentalPolicy policy, std::optional<QString> expectedJson);

private:
    // One lease to complete: the contract as written and as read.
    struct Inclusion {
        store::Contract after;
        store::Contract before;
    };

    QString workspaceOwner() const;
    void check(const QString &signature) const;
    QCoro::Task<PropertyModel> authorized(QString propertyId, QString signature);
    QCoro::Task<PropertyRentalTerms> loadUnder(QString propertyId, QString signature);
    QCoro::Task<std::vector<Inclusion>> planInclusions(
        store::Property row, lease::RentalPolicy inherited, QString signature);
    QCoro::Task<PropertyModel> saveJob(
        QString propertyId, QString json, std::optional<QString> expectedJson, QString signature);

    store::VadarRepository &m_store;
    PropertyReadSide &m_readSide;
    core::UserSession &m_session;
    const core::Clock &m_clock;
};

} // namespace properties
