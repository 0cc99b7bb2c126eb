// A new owner saved again after an attempt that already stored it: written in place, not added a
// second time.

#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/domain/repositories/property_log_repository.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

namespace recordownertest {

using propfakes::NoRecords;

// Keeps no logs: a read gives an empty list and a write hands back the log it was given, so no
// save below can fail because of its log.
class NoLogs final : public properties::PropertyLogRepository {
public:
    QCoro::Task<core::Result<std::vector<properties::PropertyLog>>> getLogs(std::optional<QString>) override
    {
        co_return std::vector<properties::PropertyLog> {};
    }
    QCoro::Task<core::Result<properties::PropertyLog>> createLog(properties::PropertyLog log) override
    {
        co_return log;
    }
    QCoro::Task<core::Result<properties::PropertyLog>> updateLog(properties::PropertyLog log) override
    {
        co_return log;
    }
    QCoro::Task<core::Result<void>> deleteLog(QString) override { co_return {}; }
};

// Three saves share one scope and one owner id. Between the first and the second, the test itself
// puts the owner on the property, standing in for an attempt that was stored.
TEST(PropertyRecordOwnerTest, ANewOwnerAlreadyStoredByAnEarlierAttemptIsNotAddedTwice)
{
    core::UserSession session;
    session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    propfakes::FakePropertyRepository repository;
    NoRecords records;
    NoLogs logs;
    properties::PropertyModel property;
    property.propertyId = QStringLiteral("p-1");
    property.propertyName = QStringLiteral("Tower A");
    property.userId = QStringLiteral("owner-1");
    properties::PropertyRecordServices services {
        .session = session,
        .propertyForEdit
        = [&](bool, QString, QString, QString) -> QCoro::Task<std::optional<properties::PropertyModel>> {
            // The property is captured by reference, so the owners assigned after the first save
            // are what the second one finds.
            co_return property;
        },
        .refreshPropertyRows = {},
        .records = records,
        .properties = repository,
        .logs = logs,
        .notifier = core::DataChangeNotifier::instance(),
        .refreshLogRows = {},
        .rentalCurrency = {},
    };
    properties::PropertyRecordActions actions(services);
    // Taken after the session has its user, the same owner-1 that the property names as its user.
    const properties::PropertyRecordScope scope = properties::PropertyRecordScope::of(session);
    properties::PropertyOwner owner;
    owner.id = QStringLiteral("new-owner-1");
    owner.name = QStringLiteral("Almaz Bekele");
    owner.ownershipPercentage = 60;

    // No owner has been set on the property yet, so this save is recorded as "add owner p-1".
    runTask(actions.saveOwner(scope, QStringLiteral("p-1"), owner, true));
    // The first attempt stored the owner, then the page tried again with the same id.
    property.owners = std::vector {owner};
    runTask(actions.saveOwner(scope, QStringLiteral("p-1"), owner, true));
    // Compared before the third save, so the list must hold exactly the first two calls, in order;
    // a second add would fail here.
    EXPECT_EQ(repository.calls, (QStringList {"add owner p-1", "update owner p-1"}));

    // Its own share is not counted twice against the limit.
    owner.ownershipPercentage = 70;
    // The earlier 60 counted beside the new 70 would make 130, against 70 alone. Only the absence
    // of an exception is checked, not the call recorded.
    EXPECT_NO_THROW(runTask(actions.saveOwner(scope, QStringLiteral("p-1"), owner, true)));
}

} // namespace recordownertest
