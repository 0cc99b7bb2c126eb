/*
 * Gives tests a property repository and record reads whose answers, failure and moment of return
 * they set through plain public fields. Calls held at the gate are logged before they wait, and
 * they look at the failure and the stored answer after it. A test can therefore wait for the log
 * entry, change those fields while the call is held, and then open the gate. The waiting runs on
 * timers, so the event loop has to turn for a held call to go on.
 */
#pragma once

// A property repository whose answers and timing a test sets.

#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/domain/repositories/property_repository.h"

#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <functional>
#include <optional>
#include <vector>

namespace propfakes {

using namespace std::chrono_literals;

// Holds a call until opened.
struct Gate {
    // Open at the start, so a test that does not care about timing gets its answer without a wait.
    bool open = true;
    QCoro::Task<> pass() const
    {
        // Looks at the flag again every millisecond, so opening takes effect at the next look and
        // nobody has to be woken. The gate must outlive the call that waits in it.
        while (!open)
            co_await QCoro::sleepFor(1ms);
    }
};

// Record reads that find nothing; a test overrides what it needs.
class NoRecords : public properties::PropertyRecordsQuery {
public:
    QCoro::Task<pms::PropertyRecordPage> getPropertyRecords(
        bool, PropertyRecordKind, QString, QString, pms::PropertyRecordFilter) override
    {
        co_return {};
    }
    QCoro::Task<pms::PropertyRecordSummary> getPropertyRecordSummary(
        bool, PropertyRecordKind, QString, QString, pms::PropertyRecordFilter) override
    {
        co_return {};
    }
    QCoro::Task<std::vector<pms::PropertyRecordRow>> getRecordProperties(
        bool, bool, int, int, QString, std::optional<QString>, QString, QString) override
    {
        co_return {};
    }
    QCoro::Task<QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>>> getRecordPropertyHierarchies(
        bool, QString, QStringList, QString) override
    {
        co_return {};
    }
};

// Sets just these three fields. The rest keep their defaults, so a test that needs an owner or a
// parent must add them itself.
inline properties::Property named(const QString &id, const QString &name, const QString &type)
{
    properties::Property property;
    property.propertyId = id;
    property.propertyName = name;
    property.propertyType = type;
    return property;
}

// One failure field serves create, add owner, bulk context, delete and load. Edit, update owner,
// remove owner, bulk create and the cache clearing succeed whatever it holds.
class FakePropertyRepository final : public properties::PropertyRepository {
public:
    QCoro::Task<core::Result<QString>> createProperty(
        core::User creator, properties::Property newProperty, std::optional<QList<QByteArray>>) override
    {
        calls << QStringLiteral("create %1 by %2").arg(newProperty.propertyName, creator.userId);
        // The call is logged before the gate, which lets a test see that it arrived while its
        // answer is still held back.
        co_await gate.pass();
        if (failure)
            co_return std::unexpected(*failure);
        co_return QStringLiteral("new-1");
    }
    QCoro::Task<core::Result<properties::Property>> editProperty(
        properties::Property property, std::optional<QList<QByteArray>>, std::optional<QStringList>) override
    {
        // The id is dereferenced unchecked, so the property passed in must have one. A missing
        // owner is logged as a dash: id p1 without an owner gives "edit p1 of -".
        calls << QStringLiteral("edit %1 of %2").arg(*property.propertyId, property.userId.value_or("-"));
        co_return property;
    }
    QCoro::Task<core::Result<properties::Property>> addOwnerToProperty(
        properties::PropertyOwner owner, QString propertyId) override
    {
        calls << QStringLiteral("add owner ") + propertyId;
        // Kept before the failure is looked at, so owners of refused calls are in the list too.
        addedOwners.push_back(owner);
        if (failure)
            co_return std::unexpected(*failure);
        co_return named(propertyId, QStringLiteral("Site"), QStringLiteral("site"));
    }
    QCoro::Task<core::Result<properties::Property>> updateOwnerInProperty(
        QString propertyId, properties::PropertyOwner) override
    {
        calls << QStringLiteral("update owner ") + propertyId;
        co_return named(propertyId, QStringLiteral("Site"), QStringLiteral("site"));
    }
    QCoro::Task<core::Result<properties::Property>> removeOwnerFromProperty(
        QString, QString propertyId) override
    {
        // Leaves no entry in calls, so a test can judge this one by its answer alone.
        co_return named(propertyId, QStringLiteral("Site"), QStringLiteral("site"));
    }
    QCoro::Task<core::Result<void>> bulkCreateProperties(
        core::User, std::vector<properties::Property> properties) override
    {
        bulkCalls.push_back(properties);
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<properties::BulkCreationContext>> getBulkCreationContext(
        QString parentId) override
    {
        calls << QStringLiteral("context ") + parentId;
        co_await gate.pass();
        // Runs after the gate but before the failure and the context are read, so the hook can
        // still change what this same call answers.
        if (onContextRead)
            onContextRead();
        if (failure)
            co_return std::unexpected(*failure);
        co_return context;
    }
    QCoro::Task<core::Result<void>> deleteProperty(QString propertyId, bool preserveTenants) override
    {
        // The flag is written as a number: deleting s1 without preserving the tenants logs "delete
        // s1 0".
        calls << QStringLiteral("delete %1 %2").arg(propertyId).arg(preserveTenants);
        if (failure)
            co_return std::unexpected(*failure);
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<std::vector<properties::Property>>> getPropertiesByUserId(
        core::User, bool) override
    {
        calls << QStringLiteral("load");
        co_await gate.pass();
        if (failure)
            co_return std::unexpected(*failure);
        // A copy goes out, so the stored list serves the next load unchanged.
        std::vector<properties::Property> copy = stored;
        co_return copy;
    }
    QCoro::Task<core::Result<void>> clearPropertiesCache() override { co_return core::Result<void> {}; }

    QStringList calls;
    std::vector<properties::PropertyOwner> addedOwners;
    std::vector<std::vector<properties::Property>> bulkCalls;
    properties::BulkCreationContext context;
    // Stays set until the test resets it, so later calls fail as well.
    std::optional<core::Failure> failure;
    std::function<void()> onContextRead;
    // Shared by create, bulk context and load: closing it holds whichever of them come, and
    // opening it releases them together.
    Gate gate;
    // What a read of the user's properties returns.
    std::vector<properties::Property> stored {
        named(QStringLiteral("s-1"), QStringLiteral("Site"), QStringLiteral("site"))};
};

// The text goes into the custom message and the kind is fixed, so a test that depends on another
// kind must set it on the result.
inline core::Failure failureWith(const QString &text)
{
    core::Failure failure;
    failure.kind = core::FailureKind::cacheFailure;
    failure.customErrorMessage = text;
    return failure;
}

} // namespace propfakes
