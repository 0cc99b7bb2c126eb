// Saving spreadsheet rows into the property hierarchy of a real store: placement, floors, rooms,
// leases and payments, all in one transaction with their queued requests, and reruns that
// change nothing.

#include "core/clock.h"
#include "core/database.h"
#include "core/local_crash_reporter.h"
#include "core/statement.h"
#include "features/backup/data/spreadsheet_import_reader.h"
#include "features/backup/data/spreadsheet_import_writer.h"
#include "features/backup/data/spreadsheet_row_readers.h"
#include "features/backup/domain/excel_import_form_state.h"
#include "features/backup/workbook_fixtures.h"
#include "store/http_jobs_queue.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/vadar_repository.h"
#include "support/event_loop.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using backup::BulkImportPlacement;
using backup::ExcelRowData;
using backup::ImportResult;
using backup::PaymentRowData;

namespace {

// The signed-in user of each test unless a test resets m_user. The seeded buildings carry the same
// id, so they belong to the user who imports, and the payments must name it as their creator.
const QString owner = QStringLiteral("owner-1");

// Rent and dates count only together with a tenant: without one the row is a bare unit and the
// other arguments are dropped. A tenant needs a start date as well, since that date is converted
// without a check.
ExcelRowData unit(
    const char *name, const char *tenant = nullptr, double rent = 0, QDate start = {}, QDate end = {})
{
    ExcelRowData row;
    row.unitName = QString::fromUtf8(name);
    if (tenant) {
        row.tenantName = QString::fromUtf8(tenant);
        row.rentAmount = rent;
        row.startDate = core::DateTime::localMidnight(start);
        // A missing end date stays unset instead of becoming some default day; that is how a row
        // asks for an open-ended lease.
        if (end.isValid())
            row.endDate = core::DateTime::localMidnight(end);
        row.paymentCycle = 1;
    }
    return row;
}

// With no cycle given the writer has to count the paid cycles from the dates; a given cycle is
// expected to be stored as it is.
PaymentRowData payment(
    const char *tenant, QDate day, double amount, std::optional<qint64> cycle = std::nullopt)
{
    return {QString::fromUtf8(tenant), core::DateTime::localMidnight(day), amount, cycle};
}

// With derived set, the floors come from the unit names and both counts stay 0. With derived
// false, the counts decide which floors are made. The building name is fixed, so two saves with
// the same site aim at the same building, which the rerun tests rely on.
BulkImportPlacement newBuilding(const char *site = "", bool derived = true, int floors = 0, int basements = 0)
{
    BulkImportPlacement placement;
    placement.placementMode = QStringLiteral("new");
    placement.siteName = QString::fromUtf8(site);
    placement.buildingName = QStringLiteral("Sunrise");
    placement.autoCreateFloors = derived;
    placement.floorCount = floors;
    placement.basementCount = basements;
    return placement;
}

// Each test gets its own folder, store and fake clock. save() makes a new writer per call, so a
// rerun can know of earlier rows only through the store. The helpers read the store back, and
// comparing queued() with rowCount() ties the written records to their requests.
class SpreadsheetImportWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The reporter is in place before the store is created, so it covers the store's creation
        // and initialisation too.
        core::CrashReporter::install(m_reporter);
        store::StoreSettings settings;
        // A loopback host keeps requests on this machine; the tests judge the outgoing work by the
        // length of the queue.
        settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
        settings.publicKey = QStringLiteral("public-key");
        settings.storeFolder = m_dir.path();
        // The store and the writer are given the same fake clock, so neither has to take its time
        // from the machine.
        settings.clock = &m_clock;
        auto created = store::VadarRepository::create(settings);
        ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
        // Reached only when creation succeeded: the ASSERT above returns from SetUp, and
        // googletest then skips the test body, so no test runs with an empty m_store.
        m_store = std::move(*created);
        m_store->initialize();
    }
    // Runs before the fixture's members are destroyed, so the reporter is taken out while m_store
    // still exists and the next test does not start with this one's.
    void TearDown() override { core::CrashReporter::install(nullptr); }

    // Drives the writer's coroutine to its end on the event loop and hands back its result.
    // Leaving payments out passes nullopt, meaning no payment data at all, which differs from an
    // empty list.
    core::Result<ImportResult> save(const BulkImportPlacement &placement,
        const std::vector<ExcelRowData> &rows,
        const std::optional<std::vector<PaymentRowData>> &payments = std::nullopt)
    {
        // The user is asked for through a callback that reads m_user, so resetting m_user before a
        // save stands for a signed-out user.
        backup::SpreadsheetImportWriter writer(
            *m_store, [this] { return m_user; }, m_clock);
        return runTask(writer.saveBulkImport(placement, rows, payments));
    }

    // Filters a copy of all properties by kind and keeps the store's order, on which floorNames()
    // and its expected lists depend.
    std::vector<store::Property> properties(core::PropertyType kind)
    {
        std::vector<store::Property> all = m_store->get<store::Property>();
        std::erase_if(all, [&](const store::Property &p) { return p.propertyType != kind; });
        return all;
    }
    // Returns the first property with the name, whatever its kind or building, so a test should
    // look up only names that occur once in its store.
    store::Property named(const QString &name)
    {
        for (const store::Property &property : m_store->get<store::Property>()) {
            if (property.propertyName == name)
                return property;
        }
        // Records a failure without stopping the test and goes on with a default record. Two
        // missing names could then compare as equal, but the test has already failed.
        ADD_FAILURE() << "no property " << name.toStdString();
        return {};
    }
    QStringList floorNames()
    {
        QStringList names;
        for (const store::Property &floor : properties(core::PropertyType::floor))
            names.append(floor.propertyName);
        return names;
    }
    qint64 queued() { return m_store->queue().count(); }
    // Adds up the five kinds of record an import writes. It equals queued() when each of them came
    // with one request; tests that seed a building by hand compare both numbers only before and
    // after a save.
    qsizetype rowCount()
    {
        return qsizetype(m_store->get<store::Property>().size() + m_store->get<store::Tenant>().size()
            + m_store->get<store::Contract>().size() + m_store->get<store::Agreement>().size()
            + m_store->get<store::Payment>().size());
    }
    // A building of the owner with the floors named.
    QString existingBuilding(const QStringList &floors)
    {
        // Seeds the store directly, without the writer, so that an import meets a building it did
        // not create. The id is fixed, so one test can have one such building.
        store::Property building;
        building.propertyId = QStringLiteral("building-x");
        building.propertyName = QStringLiteral("Existing");
        building.userId = owner;
        building.propertyType = building.serverHierarchyType = core::PropertyType::building;
        m_store->upsert(building);
        for (const QString &name : floors) {
            store::Property floor;
            // The id is built from the name, so the names of one call must differ, or two floors
            // would share an id.
            floor.propertyId = QStringLiteral("floor-") + name;
            floor.parentId = building.propertyId;
            floor.userId = owner;
            floor.propertyName = name;
            floor.propertyType = floor.serverHierarchyType = core::PropertyType::floor;
            m_store->upsert(floor);
        }
        return *building.propertyId;
    }
    // Only the mode and the building's id are set. The floors a unit can go to are then those the
    // building already has.
    BulkImportPlacement intoExisting(const QString &buildingId)
    {
        BulkImportPlacement placement;
        placement.placementMode = QStringLiteral("existing_building");
        placement.existingBuildingId = buildingId;
        return placement;
    }

    // Members are destroyed in reverse order, so the store goes before the clock it points to and
    // before the folder that holds its files. Keep m_store below them.
    QTemporaryDir m_dir;
    std::shared_ptr<core::LocalCrashReporter> m_reporter = std::make_shared<core::LocalCrashReporter>();
    // Late in 2026, long after the 2024 leases below have ended: an import has to accept leases
    // that are already over.
    core::FakeClock m_clock {core::DateTime::utc(2026, 11, 2, 9, 30)};
    std::unique_ptr<store::VadarRepository> m_store;
    // No value means nobody is signed in, which the writer must refuse.
    std::optional<QString> m_user = owner;
};

// The usual lease term, both days given as local midnights. Payments dated within 2024 from
// January 15 on fall inside it.
const QDate jan15(2024, 1, 15);
const QDate dec31(2024, 12, 31);

// One row for each way of placing a unit: plain numbers, a number inside a longer name, a whole
// floor let as one unit, and a basement room. Two of the five rows have tenants, so two leases
// come out of it.
std::vector<ExcelRowData> portfolio()
{
    return {unit("101", "Abebe Kebede", 5000, jan15, dec31), unit("102"), unit("Room 205"),
        unit("2nd Floor", "Sara Tesfaye Alemu", 20000, jan15, dec31), unit("B1")};
}

// April stands before March so that the writer has to order payments by date. The second name
// differs in case and spaces and must still find Abebe Kebede. "Nobody" matches no tenant and is
// left out, so four rows give three payments.
std::vector<PaymentRowData> portfolioPayments()
{
    return {payment("Abebe Kebede", QDate(2024, 4, 15), 5000),
        payment("  abebe KEBEDE ", QDate(2024, 3, 15), 10000),
        payment("Sara Tesfaye Alemu", QDate(2024, 2, 1), 20000, 1), payment("Nobody", QDate(2024, 2, 1), 1)};
}

} // namespace

TEST_F(SpreadsheetImportWriterTest, NewBuildingGetsItsFloorsRoomsLeasesAndPayments)
{
    const core::Result<ImportResult> result = save(newBuilding("Bole"), portfolio(), portfolioPayments());
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    // Three floors, five unit rows, the building and the site. The "2nd Floor" row is counted both
    // as a floor made and as a unit row, though it is one record in the store.
    EXPECT_EQ(result->properties, 3 + 5 + 1 + 1);
    EXPECT_EQ(result->tenants, 2);
    EXPECT_EQ(result->contracts, 2);
    EXPECT_EQ(result->agreements, 2);
    EXPECT_EQ(result->payments, 3);
    // The message counts the unit rows by kind: 101, 102, Room 205 and B1 are the four rooms, and
    // the let "2nd Floor" is the one floor. The three floors made for them are not what it counts.
    EXPECT_EQ(result->message,
        QStringLiteral(
            "Successfully created site \"Bole\" with building \"Sunrise\" with 4 rooms and 1 floors "
            "auto-distributed with 3 payments."));

    const store::Property site = named(QStringLiteral("Bole"));
    const store::Property building = named(QStringLiteral("Sunrise"));
    EXPECT_EQ(site.propertyType, core::PropertyType::site);
    EXPECT_EQ(building.parentId, site.propertyId);
    // Floors come out from the lowest up, not in the order of the rows: B1 is the last row, yet
    // its basement is first.
    EXPECT_EQ(floorNames(), QStringList({"Basement 1", "1st Floor", "2nd Floor"}));
    EXPECT_EQ(named(QStringLiteral("101")).parentId, named(QStringLiteral("1st Floor")).propertyId);
    EXPECT_EQ(named(QStringLiteral("Room 205")).parentId, named(QStringLiteral("2nd Floor")).propertyId);
    EXPECT_EQ(named(QStringLiteral("B1")).parentId, named(QStringLiteral("Basement 1")).propertyId);
    EXPECT_EQ(properties(core::PropertyType::room).size(), 4u);

    // The floor rental: the floor itself is the unit.
    const auto contracts = m_store->get<store::Contract>();
    ASSERT_EQ(contracts.size(), 2u);
    // Contracts lie in the order of the rows, so the second one belongs to Sara, the second row
    // with a tenant.
    const store::Contract &floorLease = contracts[1];
    EXPECT_EQ(floorLease.propertyId, named(QStringLiteral("2nd Floor")).propertyId);
    EXPECT_EQ(floorLease.propertyType, core::PropertyType::floor);
    const auto tenants = m_store->get<store::Tenant>();
    // The full name is split at its first space: the first word is the first name and everything
    // after it the last name, so "Tesfaye Alemu" stays together.
    EXPECT_EQ(tenants[1].tenantFirstName, QStringLiteral("Sara"));
    EXPECT_EQ(tenants[1].tenantLastName, QStringLiteral("Tesfaye Alemu"));
    EXPECT_EQ(tenants[0].tenantLastName, QStringLiteral("Kebede"));

    // Payments by date, cycles counted from the contract's start, then from the payment before.
    auto payments = m_store->get<store::Payment>();
    // Sorted by date, index 0 is Sara's payment of February 1, and 1 and 2 are Abebe's of March 15
    // and April 15. The comparison dereferences the dates, so each payment must have one.
    std::ranges::sort(payments,
        [](const auto &a, const auto &b) { return a.actualPayedDate->isBefore(*b.actualPayedDate); });
    ASSERT_EQ(payments.size(), 3u);
    // Sara's row brings its own cycle of 1. Abebe's lease starts on January 15, so March 15 pays
    // for two monthly cycles, and April 15, one month after that payment, for one.
    EXPECT_EQ(payments[0].paidForCycle, 1);
    EXPECT_EQ(payments[1].paidForCycle, 2);
    EXPECT_EQ(payments[2].paidForCycle, 1);
    EXPECT_EQ(payments[1].propertyId, named(QStringLiteral("101")).propertyId);
    EXPECT_EQ(payments[1].createdBy, owner);

    // Every record written has its queued request.
    EXPECT_EQ(queued(), rowCount());
}

// Reruns must match rows to what is stored by what they say, since a spreadsheet row carries no
// id.
TEST_F(SpreadsheetImportWriterTest, RunningTheSameFileAgainChangesNothing)
{
    ASSERT_TRUE(save(newBuilding("Bole"), portfolio(), portfolioPayments()).has_value());
    const auto before = m_store->get<store::Payment>();
    // Taken along with the row count because an update of an existing record could add a request
    // without adding a row.
    const qint64 queuedBefore = queued();
    const qsizetype rowsBefore = rowCount();

    const core::Result<ImportResult> again = save(newBuilding("Bole"), portfolio(), portfolioPayments());
    ASSERT_TRUE(again.has_value()) << again.error().customErrorMessage.toStdString();
    EXPECT_EQ(again->tenants, 0);
    EXPECT_EQ(again->contracts, 0);
    EXPECT_EQ(again->agreements, 0);
    EXPECT_EQ(again->payments, 0);
    // The total covers the properties too: a unit that is found unchanged is neither written nor
    // counted.
    EXPECT_EQ(again->total(), 0);
    // The five rows are the units of the file; its payments are not part of that number.
    EXPECT_EQ(
        again->message, QStringLiteral("Nothing new to import: the 5 rows of the file are already there."));
    EXPECT_EQ(rowCount(), rowsBefore);
    EXPECT_EQ(queued(), queuedBefore);
    // Compares whole records, so a payment rewritten with a new id or changed field would show
    // even where the counts stay equal.
    EXPECT_EQ(m_store->get<store::Payment>(), before);

    // A new payment in the file is added, once.
    std::vector<PaymentRowData> more = portfolioPayments();
    more.push_back(payment("Abebe Kebede", QDate(2024, 5, 15), 5000));
    // The three known payments are skipped and only May 15 is new. The next save finds that one as
    // well and adds none, so the store ends with 3 + 1 = 4.
    EXPECT_EQ(save(newBuilding("Bole"), portfolio(), more)->payments, 1);
    EXPECT_EQ(save(newBuilding("Bole"), portfolio(), more)->payments, 0);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 4u);
}

// The letter decides the kind of floor, not the number: B0 gets a basement numbered 0 that sorts
// below the ground floor, and G1 goes to the ground floor, not the first.
TEST_F(SpreadsheetImportWriterTest, ABasementAtLevelZeroIsNamedAsABasement)
{
    ASSERT_TRUE(save(newBuilding(), {unit("B0"), unit("G1")}).has_value());
    EXPECT_EQ(floorNames(), QStringList({"Basement 0", "Ground Floor"}));
    EXPECT_EQ(named(QStringLiteral("B0")).parentId, named(QStringLiteral("Basement 0")).propertyId);
    EXPECT_EQ(named(QStringLiteral("G1")).parentId, named(QStringLiteral("Ground Floor")).propertyId);
}

TEST_F(SpreadsheetImportWriterTest, ALeaseWithoutAnEndDateStaysOpenEnded)
{
    const core::Result<ImportResult> result = save(newBuilding(), {unit("101", "Abebe Kebede", 5000, jan15)},
        std::vector {payment("Abebe Kebede", QDate(2026, 2, 15), 5000)});
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    EXPECT_EQ(result->contracts, 1);
    const auto contracts = m_store->get<store::Contract>();
    ASSERT_EQ(contracts.size(), 1u);
    // No end date is made up for the contract; it stays unset in the store.
    EXPECT_EQ(contracts[0].contractEndDate, std::nullopt);
    // A payment long after the start still belongs to the open lease.
    EXPECT_EQ(result->payments, 1);
}

// Two equal rows in one file are two payments, not a duplicate to drop. Only what an earlier run
// has stored is held back, so the first save adds 2, the second 0, and the store keeps 2.
TEST_F(SpreadsheetImportWriterTest, EqualPaymentsInOneFileAreBothKept)
{
    const std::vector<PaymentRowData> twice {
        payment("Abebe Kebede", QDate(2024, 2, 15), 5000), payment("Abebe Kebede", QDate(2024, 2, 15), 5000)};
    EXPECT_EQ(save(newBuilding(), portfolio(), twice)->payments, 2);
    EXPECT_EQ(save(newBuilding(), portfolio(), twice)->payments, 0);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 2u);
}

// The good row comes first on purpose: B1 and its lease could be written, so only an import that
// takes back or withholds everything leaves the counts as they were.
TEST_F(SpreadsheetImportWriterTest, AFailureWritesNothing)
{
    // No floor can take a ground-floor room in a building of basements; the room before it must
    // not stay behind.
    const QString building = existingBuilding({QStringLiteral("Basement 1")});
    // The seeded building and its floor are already included, so the counts are compared with this
    // state and not with zero.
    const qsizetype rowsBefore = rowCount();
    const qint64 queuedBefore = queued();
    const core::Result<ImportResult> result
        = save(intoExisting(building), {unit("B1", "Abebe", 10, jan15, dec31), unit("G1")});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, core::FailureKind::serverFailure);
    // The reason is wrapped in the general prefix and names the unit, so that the user can find
    // the row in the file.
    EXPECT_EQ(result.error().customErrorMessage,
        QStringLiteral("Failed to save data: No floor can take the unit \"G1\""));
    EXPECT_EQ(rowCount(), rowsBefore);
    EXPECT_EQ(queued(), queuedBefore);

    // No building with this id was stored, and the import must fail instead of making one up.
    const QString bare = QStringLiteral("bare");
    EXPECT_FALSE(save(intoExisting(bare), {unit("2nd Floor")}).has_value());
}

TEST_F(SpreadsheetImportWriterTest, ALookupThatFailsFailsTheImportInsteadOfDuplicating)
{
    const QString building = existingBuilding({QStringLiteral("1st Floor")});
    // Gives unit 101 its tenant and lease, which the second, identical import has to find again.
    ASSERT_TRUE(save(intoExisting(building), {unit("101", "Abebe Kebede", 5000, jan15, dec31)}).has_value());
    const qsizetype rowsBefore = rowCount();
    const qint64 queuedBefore = queued();

    // The unit's tenants cannot be read: a tenant, contract and agreement written anew would be
    // duplicates of those the unit has.
    m_store->database().exec(QStringLiteral("ALTER TABLE Tenant RENAME TO TenantAway"));
    const core::Result<ImportResult> result
        = save(intoExisting(building), {unit("101", "Abebe Kebede", 5000, jan15, dec31)});
    // The name is put back before the first check: an ASSERT that fails would leave the test at
    // once, and rowCount() reads the tenants too.
    m_store->database().exec(QStringLiteral("ALTER TABLE TenantAway RENAME TO Tenant"));
    ASSERT_FALSE(result.has_value());
    // Only the prefix is compared, because the rest is the database's own wording.
    EXPECT_TRUE(result.error().customErrorMessage.startsWith(QStringLiteral("Failed to save data: ")))
        << result.error().customErrorMessage.toStdString();
    EXPECT_EQ(rowCount(), rowsBefore);
    EXPECT_EQ(queued(), queuedBefore);
}

// These refusals come without the "Failed to save data" prefix that failures during saving carry.
// Each request lacks one thing: the building's id, the site, or the user.
TEST_F(SpreadsheetImportWriterTest, RefusedRequestsWriteNothing)
{
    BulkImportPlacement noBuilding;
    noBuilding.placementMode = QStringLiteral("existing_building");
    const auto failed1 = save(noBuilding, portfolio());
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error(), core::Failure::generic(QStringLiteral("No building selected")));
    BulkImportPlacement noSite;
    noSite.placementMode = QStringLiteral("existing_site");
    const auto failed2 = save(noSite, portfolio());
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(failed2.error(), core::Failure::generic(QStringLiteral("No site selected")));
    // The placement that follows is complete, so the missing user is the only ground for refusal.
    m_user.reset();
    const auto failed3 = save(newBuilding(), portfolio());
    ASSERT_FALSE(failed3.has_value());
    EXPECT_EQ(failed3.error(), core::Failure::generic(QStringLiteral("User not authenticated")));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(SpreadsheetImportWriterTest, CountedFloorsAndTheirMessage)
{
    const core::Result<ImportResult> result
        = save(newBuilding("", false, 3, 1), {unit("101"), unit("G2"), unit("901")});
    ASSERT_TRUE(result.has_value());
    // The floor count includes the ground floor: 3 gives Ground, 1st and 2nd, and the one basement
    // comes on top of that, which makes four floors.
    EXPECT_EQ(floorNames(), QStringList({"Basement 1", "Ground Floor", "1st Floor", "2nd Floor"}));
    EXPECT_EQ(named(QStringLiteral("Sunrise")).parentId, std::nullopt);
    // 901 asks for a ninth floor that the counts do not provide, so it goes to the highest one
    // there is. No further floor is added.
    EXPECT_EQ(named(QStringLiteral("901")).parentId, named(QStringLiteral("2nd Floor")).propertyId);
    // Four floors, three rooms and the building. With an empty site name there is no site to
    // count, and the building has no parent.
    EXPECT_EQ(result->properties, 4 + 3 + 1);
    EXPECT_EQ(result->message,
        QStringLiteral("Successfully created \"Sunrise\" with 3 floors, 1 basements, and 3 rooms."));
}

// Unit and tenant together decide whether a lease is known. A new name for a unit that is already
// let must add a tenant and a contract beside the old ones, not overwrite them.
TEST_F(SpreadsheetImportWriterTest, AnotherTenantOfAUnitIsANewTenant)
{
    const QString building = existingBuilding({QStringLiteral("Ground Floor"), QStringLiteral("1st Floor")});
    ASSERT_TRUE(save(intoExisting(building), {unit("101", "Abebe Kebede", 5000, jan15, dec31)}).has_value());
    const core::Result<ImportResult> second = save(intoExisting(building),
        {unit("101", "Sara Tesfaye", 6000, QDate(2025, 1, 1), QDate(2025, 12, 31)), unit("102")});
    ASSERT_TRUE(second.has_value());
    // Counts both rows: 101 was there already and 102 is new.
    EXPECT_EQ(second->message, QStringLiteral("Successfully added/updated 2 units in existing building."));
    EXPECT_EQ(second->tenants, 1);
    EXPECT_EQ(second->contracts, 1);
    const auto tenants = m_store->get<store::Tenant>();
    ASSERT_EQ(tenants.size(), 2u);
    EXPECT_EQ(tenants[0].tenantFirstName, QStringLiteral("Abebe"));
    const auto contracts = m_store->get<store::Contract>();
    ASSERT_EQ(contracts.size(), 2u);
    // The first contract still points to Abebe and keeps its start of January 15, so the second
    // import has not touched the earlier lease.
    EXPECT_EQ(contracts[0].tenantId, tenants[0].tenantId);
    EXPECT_EQ(contracts[0].contractStartDate, core::DateTime::localMidnight(jan15));
    // 101 is reused and 102 added, so two imports with three rows in all leave two rooms.
    EXPECT_EQ(properties(core::PropertyType::room).size(), 2u);
}

// The later row wins where the two differ: area 42 and rent 5500 replace the first row's values.
// Tenant and dates are equal, so it is still one lease.
TEST_F(SpreadsheetImportWriterTest, SameUnitTwiceIsOneRoomAndOneLease)
{
    ExcelRowData first = unit("101", "Abebe", 5000, jan15, dec31);
    ExcelRowData again = first;
    again.unitArea = 42;
    again.rentAmount = 5500;
    // Both rows are in one run, so the second has to be matched with the first before anything of
    // it can be found in the store.
    const core::Result<ImportResult> result = save(newBuilding(), {first, again});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(properties(core::PropertyType::room).size(), 1u);
    EXPECT_EQ(named(QStringLiteral("101")).propertyArea, 42.0);
    EXPECT_EQ(result->tenants, 1);
    ASSERT_EQ(m_store->get<store::Agreement>().size(), 1u);
    EXPECT_EQ(m_store->get<store::Agreement>().front().rentPrice, 5500.0);
}

// A payment row names a tenant but no unit, so its date chooses the lease: February 1 falls in the
// term of 101, August 1 in that of 201.
TEST_F(SpreadsheetImportWriterTest, ATenantWithTwoUnitsPaysEachLeaseInItsTerm)
{
    const std::vector<ExcelRowData> rows {unit("101", "Abebe", 5000, QDate(2024, 1, 1), QDate(2024, 6, 30)),
        unit("201", "Abebe", 7000, QDate(2024, 7, 1), QDate(2024, 12, 31))};
    const std::vector<PaymentRowData> payments {payment("Abebe", QDate(2024, 2, 1), 5000),
        payment("Abebe", QDate(2024, 8, 1), 7000), payment("Abebe", QDate(2025, 3, 1), 7000)};
    ASSERT_TRUE(save(newBuilding(), rows, payments).has_value());
    const QString first = *named(QStringLiteral("101")).propertyId;
    const QString second = *named(QStringLiteral("201")).propertyId;
    // Keyed by date, which works because the three payments have different days. A payment that is
    // missing would read as an empty id and fail its comparison.
    std::map<QDate, QString> placed;
    for (const store::Payment &p : m_store->get<store::Payment>())
        placed[p.actualPayedDate->date()] = *p.propertyId;
    EXPECT_EQ(placed[QDate(2024, 2, 1)], first);
    EXPECT_EQ(placed[QDate(2024, 8, 1)], second);
    // Outside every term: the tenant's last lease.
    EXPECT_EQ(placed[QDate(2025, 3, 1)], second);
}

// Runs the whole path from an .xlsx file through the form and the readers to the writer, twice.
// The cells are text, so "5,000" and "ETB 20,000" must be read as numbers and the dates as days.
TEST_F(SpreadsheetImportWriterTest, AWorkbookRoundTripsIntoTheStoreOnce)
{
    const QString path = backuptest::writeXlsx(
        m_dir, QStringLiteral("portfolio.xlsx"), [](lxw_workbook *book) {
            backuptest::writeStrings(workbook_add_worksheet(book, "Units"),
                {{"Room/Unit Name", "Unit Area", "Tenant Name", "Phone Number", "Lease Start Date",
                     "Rent Price", "Lease End Date", "Payment Cycle"},
                    {"101", "40", "Abebe Kebede", "0911", "2024-01-15", "5,000", "2024-12-31", "1"},
                    {"102", "35", "", "", "", "", "", ""},
                    {"2nd Floor", "300", "Sara Tesfaye", "", "2024-02-01", "ETB 20,000", "2025-01-31", "3"}});
            backuptest::writeStrings(workbook_add_worksheet(book, "Payments"),
                {{"Tenant", "Date", "Amount"}, {"Abebe Kebede", "2024-02-15", "5000"},
                    {"sara tesfaye", "2024-05-01", "60000"}});
        });
    backup::ExcelImportFormState form;
    form.setSelectedFilePath(path);
    const auto info = runTask(backup::AnalyzeExcelUseCase(path).call());
    ASSERT_TRUE(info.has_value());
    // The analysis comes before the payment sheet is chosen. The unit columns are not mapped by
    // hand here, so their headers must be recognised by the form itself; only the payment columns
    // are set below.
    form.mainWorkbookAnalyzed(*info);
    form.selectPaymentSheet(QStringLiteral("Payments"));
    form.setPaymentMapping(QStringLiteral("tenantName"), QStringLiteral("Tenant"));
    form.setPaymentMapping(QStringLiteral("paymentDate"), QStringLiteral("Date"));
    form.setPaymentMapping(QStringLiteral("paidAmount"), QStringLiteral("Amount"));
    form.setBuildingName(QStringLiteral("Sunrise"));
    // No error means that a building name alone is enough for a placement, and the request can be
    // built.
    ASSERT_EQ(form.placementError(), std::nullopt);
    const backup::ProcessBulkImportRequested request = form.buildRequest();

    // Reads the file anew each time, so the second import depends on rows parsed a second time and
    // not on records kept in memory.
    auto importOnce = [&] {
        std::vector<QString> progress;
        const core::Result<backup::BulkImportRows> rows
            = runTask(backup::readBulkImportRows(request, [&](QString text) -> QCoro::Task<> {
                  // The callback is a coroutine that finishes at once. It captures progress by
                  // reference, which holds because runTask ends the reading before this lambda
                  // returns.
                  progress.push_back(text);
                  co_return;
              }));
        EXPECT_TRUE(rows.has_value());
        // The second text appears because a payment sheet was chosen.
        EXPECT_EQ(progress, (std::vector<QString> {"Reading Excel file...", "Reading Payment data..."}));
        EXPECT_EQ(backup::savingProgressText(*rows), QStringLiteral("Saving 3 units and 2 payments..."));
        return save(BulkImportPlacement::of(request), rows->units, rows->payments);
    };
    const core::Result<ImportResult> first = importOnce();
    ASSERT_TRUE(first.has_value()) << first.error().customErrorMessage.toStdString();
    EXPECT_EQ(first->message,
        QStringLiteral(
            "Successfully created \"Sunrise\" with 2 rooms and 1 floors auto-distributed with 2 payments."));
    EXPECT_EQ(floorNames(), QStringList({"1st Floor", "2nd Floor"}));
    // A row that names a floor puts its area on the floor's own record; no room is made for it.
    EXPECT_EQ(named(QStringLiteral("2nd Floor")).propertyArea, 300.0);
    const auto agreements = m_store->get<store::Agreement>();
    ASSERT_EQ(agreements.size(), 2u);
    EXPECT_EQ(agreements[1].rentPrice, 20000.0);
    EXPECT_EQ(agreements[1].paymentCycle, 3);

    const qint64 queuedAfterFirst = queued();
    const core::Result<ImportResult> second = importOnce();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->payments, 0);
    EXPECT_EQ(queued(), queuedAfterFirst);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 2u);
}

// The Tenants sheet has headers but no data row. The import must fail then, rather than go on with
// the units and silently leave their tenants out.
TEST_F(SpreadsheetImportWriterTest, AnUnreadableSectionSheetFailsTheImport)
{
    const QString path
        = backuptest::writeXlsx(m_dir, QStringLiteral("sections.xlsx"), [](lxw_workbook *book) {
              backuptest::writeStrings(workbook_add_worksheet(book, "Units"), {{"Unit"}, {"101"}});
              backuptest::writeStrings(workbook_add_worksheet(book, "Tenants"), {{"Unit", "Name"}});
          });
    backup::ProcessBulkImportRequested request;
    request.filePath = path;
    request.masterSheet = QStringLiteral("Units");
    request.columnMapping = {{"unitName", "Unit"}};
    // The unit name joins a tenant row to its unit, so both mappings have to map it, each to the
    // "Unit" column of its own sheet.
    request.linkingKeys = {QStringLiteral("unitName")};
    request.sectionSheets = {{QStringLiteral("tenant"), QStringLiteral("Tenants")}};
    request.sectionMappings = {{QStringLiteral("tenant"), {{"tenantName", "Name"}, {"unitName", "Unit"}}}};
    const core::Result<backup::BulkImportRows> rows = runTask(backup::readBulkImportRows(request));
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error(),
        core::Failure::generic(QStringLiteral("The selected sheet appears empty or unreadable.")));
}

namespace {

// Rooms "100" … on floors of 100, each let to its own tenant who paid once.
std::vector<ExcelRowData> largeFile(int count)
{
    std::vector<ExcelRowData> rows;
    for (int i = 0; i < count; ++i) {
        // Each hundred rows fill one floor: row 0 is "100", row 99 "199", row 100 "200" and row
        // 999 "1099". A thousand rows therefore spread over floors 1 to 10.
        const QByteArray name = QByteArray::number((i / 100 + 1) * 100 + i % 100);
        const QByteArray tenant = "Tenant " + QByteArray::number(i);
        rows.push_back(unit(name.constData(), tenant.constData(), 5000, jan15, dec31));
    }
    return rows;
}

// The names match those of largeFile(), so with equal counts payment i belongs to the tenant of
// row i and each lease gets exactly one. February 15 is a month after the common start.
std::vector<PaymentRowData> largePayments(int count)
{
    std::vector<PaymentRowData> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(payment(("Tenant " + QByteArray::number(i)).constData(), QDate(2024, 2, 15), 5000));
    return rows;
}

// The member pointer picks the id, so one function serves several record types. A missing id
// becomes an empty string, which the caller's pattern then rejects.
template<class M>
QStringList idsOf(const std::vector<M> &records, std::optional<QString> M::*id)
{
    QStringList ids;
    for (const M &record : records)
        ids.append((record.*id).value_or(QString()));
    return ids;
}

} // namespace

// New records get random version-4 ids, handed out in the rows' order so that a chunk's records
// sit side by side in the indexes of their ids.
TEST_F(SpreadsheetImportWriterTest, NewRecordsGetDistinctVersionFourIdsInTheOrderOfTheRows)
{
    ASSERT_TRUE(save(newBuilding("North"), largeFile(300), largePayments(300)).has_value());
    // The 4 that opens the third group is the version, and 8, 9, a or b at the start of the fourth
    // is the variant of a standard UUID.
    static const QRegularExpression version4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> all;
    qsizetype count = 0;
    const auto check = [&](const QStringList &ids, bool ascending) {
        for (const QString &id : ids)
            EXPECT_TRUE(version4.match(id).hasMatch()) << id.toStdString();
        // Ids of all kinds go into one set while count adds up how many there were. A repeat, even
        // between two kinds of record, leaves the set smaller than the count.
        all.unite(QSet<QString>(ids.begin(), ids.end()));
        count += ids.size();
        // Comparing text is enough here: the ids are lowercase hexadecimal of one length with
        // dashes in the same places, so their text order is also their byte order.
        EXPECT_TRUE(!ascending || std::ranges::is_sorted(ids));
    };
    // Storage order is the order in which the records were written.
    QStringList rooms;
    QStringList others;
    for (const store::Property &property : m_store->get<store::Property>())
        (property.propertyType == core::PropertyType::room ? rooms : others).append(*property.propertyId);
    ASSERT_EQ(rooms.size(), 300);
    check(rooms, true);
    // The building, its site and the floors are checked for form and uniqueness but not for order.
    check(others, false);
    check(idsOf(m_store->get<store::Tenant>(), &store::Tenant::tenantId), true);
    check(idsOf(m_store->get<store::Contract>(), &store::Contract::contractId), true);
    check(idsOf(m_store->get<store::Agreement>(), &store::Agreement::agreementId), true);
    check(idsOf(m_store->get<store::Payment>(), &store::Payment::paymentId), true);
    EXPECT_EQ(all.size(), count);
}

// The plan gives way between its slices and writes nothing until it is whole; then the rows are
// written chunk by chunk, a turn of the event loop between the chunks.
TEST_F(SpreadsheetImportWriterTest, ALargeFileIsPlannedInSlicesThenWrittenInChunksWhileTheEventLoopTurns)
{
    // The numbers expected below rest on these two constants. If one of them changes, the test
    // stops here instead of failing further on for no visible reason.
    ASSERT_EQ(backup::SpreadsheetImportWriter::planSliceRows, 250u);
    // A row here is five records (its room, tenant, lease, agreement and payment): 100 a chunk.
    ASSERT_EQ(backup::SpreadsheetImportWriter::chunkRecords, 500);
    // A zero timer stands for the painting: it fires only when the event loop turns. Before the
    // first chunk's report it also notes the rows written by then.
    int ticks = 0;
    int turnsBeforeWriting = 0;
    qsizetype writtenMeanwhile = 0;
    std::vector<std::pair<int, int>> reports;
    std::vector<int> ticksAtReport;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // Once the first report is in, rows are being written and the count would no longer be
        // zero, so only the turns during planning are noted.
        if (!reports.empty())
            return;
        ++turnsBeforeWriting;
        writtenMeanwhile = std::max(writtenMeanwhile, rowCount());
    });
    ticker.start();
    backup::ImportWriteControl control;
    control.onProgress = [&](const backup::ImportProgress &progress) {
        // Called once per chunk. The tick count kept with it shows later whether the event loop
        // turned between two chunks.
        reports.emplace_back(progress.current, progress.total);
        ticksAtReport.push_back(ticks);
    };
    backup::SpreadsheetImportWriter writer(
        *m_store, [this] { return m_user; }, m_clock);
    const core::Result<ImportResult> result
        = runTask(writer.saveBulkImport(newBuilding(), largeFile(1000), largePayments(1000), control));
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();

    // Four slices of units and four of leases.
    EXPECT_GE(turnsBeforeWriting, 8);
    EXPECT_EQ(writtenMeanwhile, 0);
    std::vector<std::pair<int, int>> expected;
    // Ten chunks of 100 rows each, the last report reaching the total.
    for (int done = 100; done <= 1000; done += 100)
        expected.emplace_back(done, 1000);
    EXPECT_EQ(reports, expected);
    ASSERT_EQ(ticksAtReport.size(), expected.size());
    // Starts at the second report, since each is compared with the one before. A strict increase
    // means the timer fired in between, so the loop was not held for two chunks in a row.
    for (std::size_t i = 1; i < ticksAtReport.size(); ++i)
        EXPECT_GT(ticksAtReport[i], ticksAtReport[i - 1]) << "no turn before chunk " << i;
    EXPECT_FALSE(result->stopped);
    EXPECT_EQ(result->tenants, 1000);
    EXPECT_EQ(result->payments, 1000);
    EXPECT_EQ(properties(core::PropertyType::room).size(), 1000u);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 1000u);
    EXPECT_EQ(queued(), rowCount());
}

TEST_F(SpreadsheetImportWriterTest, AStopBetweenChunksKeepsWholeRowsAndTheRestComesWithARerun)
{
    backup::SpreadsheetImportWriter writer(
        *m_store, [this] { return m_user; }, m_clock);
    bool stop = true;
    backup::ImportWriteControl control;
    control.cancelled = [&] { return stop; };
    // Asked before the first chunk: nothing is written.
    const core::Result<ImportResult> refused
        = runTask(writer.saveBulkImport(newBuilding(), largeFile(1000), largePayments(1000), control));
    // With nothing written a cancel is an error. Once a chunk is in, the same cancel gives a
    // successful result with stopped set, as the second run shows.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().customErrorMessage, backup::importCancelledMessage());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(queued(), 0);

    // Cancel pressed while the first chunk is written.
    stop = false;
    // The request to stop arrives with the first chunk's report. That chunk stays, and the
    // question asked before the second one ends the run at 100 of 1000.
    control.onProgress = [&](const backup::ImportProgress &) { stop = true; };
    const core::Result<ImportResult> stopped
        = runTask(writer.saveBulkImport(newBuilding(), largeFile(1000), largePayments(1000), control));
    ASSERT_TRUE(stopped.has_value()) << stopped.error().customErrorMessage.toStdString();
    EXPECT_EQ(stopped->stopped, (backup::ImportStopped {100, 1000}));
    EXPECT_EQ(stopped->tenants, 100);
    EXPECT_EQ(stopped->contracts, 100);
    EXPECT_EQ(stopped->payments, 100);
    ASSERT_TRUE(stopped->summary);
    // The summary describes what was written, not what was planned.
    EXPECT_EQ(stopped->summary->rooms, 100);
    // Each written room whole: its tenant, lease, agreement and payment, every record with its
    // queued request.
    EXPECT_EQ(properties(core::PropertyType::room).size(), 100u);
    EXPECT_EQ(m_store->get<store::Tenant>().size(), 100u);
    EXPECT_EQ(m_store->get<store::Contract>().size(), 100u);
    EXPECT_EQ(m_store->get<store::Agreement>().size(), 100u);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 100u);
    EXPECT_EQ(queued(), rowCount());

    // The same file again into the same building adds only the rows that were left out.
    control = {};
    const core::Result<ImportResult> rest
        = runTask(writer.saveBulkImport(newBuilding(), largeFile(1000), largePayments(1000), control));
    ASSERT_TRUE(rest.has_value());
    EXPECT_FALSE(rest->stopped);
    // 1000 rows less the 100 kept by the stopped run; those are recognised and skipped.
    EXPECT_EQ(rest->tenants, 900);
    EXPECT_EQ(rest->payments, 900);
    EXPECT_EQ(properties(core::PropertyType::room).size(), 1000u);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 1000u);
    // The rerun finds the building of the stopped run by its name instead of making a second
    // "Sunrise".
    EXPECT_EQ(properties(core::PropertyType::building).size(), 1u);
}

TEST_F(SpreadsheetImportWriterTest, AFailureAfterSomeChunksKeepsTheirRowsAndSaysWhyTheRestIsMissing)
{
    // The 500th tenant, in the fifth chunk, cannot be written.
    const QString tenants = store::localAdapterFor<store::Tenant>().localTableName();
    // Temporary tables and triggers belong to this connection alone, so the fault never becomes
    // part of the store's own file.
    m_store->database().exec(QStringLiteral("CREATE TEMP TABLE tenant_writes (n INTEGER); "
                                            "INSERT INTO tenant_writes VALUES (0)"));
    // Counts every insert of a tenant and aborts from the 500th on. Rows 401 to 500 form the fifth
    // chunk, so its last tenant fails, the chunk is undone as a whole, and the four chunks before
    // it leave 400 rows.
    m_store->database().exec(QStringLiteral("CREATE TEMP TRIGGER fault BEFORE INSERT ON main.\"%1\" BEGIN "
                                            "UPDATE tenant_writes SET n = n + 1; "
                                            "SELECT RAISE(ABORT, 'disk I/O error') "
                                            "WHERE (SELECT n FROM tenant_writes) >= 500; END")
                                 .arg(tenants));
    const core::Result<ImportResult> result = save(newBuilding(), largeFile(1000), largePayments(1000));
    // The import still counts as a success because rows were kept; the reason for the missing ones
    // is in stopped.
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    ASSERT_TRUE(result->stopped);
    EXPECT_EQ(result->stopped->done, 400);
    EXPECT_EQ(result->stopped->failure, QStringLiteral("Failed to save data: disk I/O error"));
    EXPECT_EQ(result->tenants, 400);
    EXPECT_EQ(properties(core::PropertyType::room).size(), 400u);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 400u);
    EXPECT_EQ(queued(), rowCount());

    // A failure in the first chunk is the import's failure: nothing was written.
    m_store->database().exec(QStringLiteral("UPDATE tenant_writes SET n = 1000"));
    const qsizetype before = rowCount();
    // The counter had to be raised by hand: the abort and the rollback also undo its own
    // increments, so ten more tenants would not have reached 500. A new site makes all ten rows
    // new.
    const core::Result<ImportResult> failed = save(newBuilding("Hill"), largeFile(10));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().customErrorMessage, QStringLiteral("Failed to save data: disk I/O error"));
    EXPECT_EQ(rowCount(), before);
}

TEST_F(SpreadsheetImportWriterTest, TheLogsReachTheFilesWhenAnImportEndsHoweverItEnds)
{
    // A small automatic checkpoint, so that the logs are copied between chunks as well.
    constexpr int checkpointPages = 64;
    core::Database &db = m_store->database();
    db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(checkpointPages));
    const auto pragma = [&db](const QString &sql) {
        core::Statement statement = db.prepare(sql);
        // -1 stands for no row at all and matches neither 0 nor the page count expected below.
        return statement.step() ? statement.columnInt64(0) : -1;
    };
    // The rows of the table in the file alone, as if its log were lost.
    const auto rowsInTheFileAlone = [this](const QString &schema, const QString &table) -> qint64 {
        const QString copy = m_dir.filePath(QStringLiteral("alone-") + schema + QStringLiteral(".db"));
        // QFile::copy does not overwrite, and the copy of the previous ending would still be
        // there.
        QFile::remove(copy);
        // Copies the database file without the log beside it. Rows that are committed but only in
        // the log are missing from the copy, so a full count proves that the log was written back.
        if (!QFile::copy(m_store->database().fileName(schema), copy))
            return -1;
        core::Database alone = core::Database::open(copy, core::Database::OpenMode::readWrite);
        core::Statement count = alone.prepare(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        return count.step() ? count.columnInt64(0) : -1;
    };
    enum class Ending { finished, cancelled, failed };
    // The three endings share one store, so their rows add up. The failing one must be last,
    // because its trigger stays on the connection afterwards.
    for (const Ending ending : {Ending::finished, Ending::cancelled, Ending::failed}) {
        SCOPED_TRACE(int(ending));
        backup::ImportWriteControl control;
        bool stop = false;
        // No commit of the import copies a log: the automatic checkpoint is off while it runs.
        std::vector<qint64> checkpointsDuring;
        control.onProgress = [&](const backup::ImportProgress &progress) {
            checkpointsDuring.push_back(pragma(QStringLiteral("PRAGMA wal_autocheckpoint")));
            // Reports come every 100 rows, so the cancelled run ends with 300 rows written. The
            // other two endings never look at this flag.
            stop = progress.current >= 300;
        };
        if (ending == Ending::cancelled)
            control.cancelled = [&] { return stop; };
        if (ending == Ending::failed) {
            // The 500th tenant of this import, in its fifth chunk, cannot be written.
            db.exec(QStringLiteral(
                "CREATE TEMP TABLE tenant_writes (n INTEGER); INSERT INTO tenant_writes VALUES (0); "
                "CREATE TEMP TRIGGER fault BEFORE INSERT ON main.\"%1\" BEGIN "
                "UPDATE tenant_writes SET n = n + 1; SELECT RAISE(ABORT, 'disk I/O error') "
                "WHERE (SELECT n FROM tenant_writes) >= 500; END")
                        .arg(store::localAdapterFor<store::Tenant>().localTableName()));
        }
        // Indexed by the ending, so the order must follow the enum. Each run has a site of its
        // own; with a shared one, the tenants of the earlier run would be recognised and not
        // written again.
        const char *site[] = {"North", "South", "East"};
        backup::SpreadsheetImportWriter writer(
            *m_store, [this] { return m_user; }, m_clock);
        const core::Result<ImportResult> result = runTask(writer.saveBulkImport(
            newBuilding(site[int(ending)]), largeFile(1000), largePayments(1000), control));
        // Also holds for the cancelled and the failed run, since both stop after chunks that are
        // kept.
        ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
        EXPECT_EQ(bool(result->stopped), ending != Ending::finished);

        // Without this the next check would pass on an empty list, having seen no chunk at all.
        EXPECT_FALSE(checkpointsDuring.empty());
        // Zero pages switches SQLite's automatic checkpoint off for the connection.
        EXPECT_TRUE(std::ranges::all_of(checkpointsDuring, [](qint64 pages) { return pages == 0; }));
        // The writer has to restore the value it found after a cancel or a failure just as after a
        // normal end.
        EXPECT_EQ(pragma(QStringLiteral("PRAGMA wal_autocheckpoint")), checkpointPages);
        EXPECT_EQ(queued(), rowCount());
        EXPECT_EQ(rowsInTheFileAlone(
                      QStringLiteral("main"), store::localAdapterFor<store::Tenant>().localTableName()),
            qint64(m_store->get<store::Tenant>().size()));
        // The queue lives in a schema with its own file and log, so it needs its own check: a
        // checkpoint of main alone would leave the requests in the log.
        EXPECT_EQ(
            rowsInTheFileAlone(store::VadarRepository::queueSchema(), store::HttpJobsQueue::tableName()),
            queued());
    }
    // All rows of the finished run, three chunks of the cancelled one and the four chunks before
    // the fault.
    EXPECT_EQ(m_store->get<store::Tenant>().size(), 1000u + 300u + 400u);
}
