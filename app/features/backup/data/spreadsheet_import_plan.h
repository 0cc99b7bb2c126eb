/*
 * Turns parsed spreadsheet rows into properties, tenants, contracts, agreements and payments in
 * memory, then commits them in chunks of whole rows. The calls build on each other: site, building
 * and floors come first, then the units; loadLeasesOf reads what those units already have before
 * planLease runs, and planPayments follows the last lease because it finds leases by tenant name.
 * Lookup maps beside the Planned tables let a later row find what an earlier one planned. A
 * matching stored record is the starting point of its update, so importing again does not
 * duplicate it.
 */
#pragma once

// The spreadsheet import planned whole before anything is written: the records of every row,
// matched against what the store holds.

#include "features/backup/data/spreadsheet_import_writer.h"

#include "features/backup/data/spreadsheet_import_records.h"

#include "core/crash_reporter.h"
#include "core/ethiopian_calendar_service.h"
#include "core/event_loop_turn.h"
#include "core/floor_sorting_utils.h"
#include "core/logger.h"
#include "features/backup/domain/import_floor_rules.h"
#include "features/backup/domain/spreadsheet_import_source.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/vadar_repository.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <map>
#include <memory>

// Within ImportPlan, tenant names and amounts are logged through this category, while the Logger
// and CrashReporter texts carry counts and cycles.
Q_DECLARE_LOGGING_CATEGORY(lcSpreadsheetImport)

namespace backup::import_plan {

using namespace importing;
namespace Rules = ImportFloorRules;
using store::Agreement;
using store::Contract;
using store::Payment;
using store::Property;
using store::Tenant;

inline void breadcrumb(const QString &text)
{
    core::Logger::log(text, core::LogLevel::info);
}

// The whole import, planned before anything is written.
class ImportPlan {
public:
    // The store is kept by reference and must outlive the plan. The one time passed in becomes the
    // updatedAt of every record planned.
    ImportPlan(store::VadarRepository &store, QString owner, core::DateTime now)
        : m_store(store), m_owner(std::move(owner)), m_now(now)
    {
    }

    // New ids for that many records at most, handed out in ascending order (past them, random
    // ones); before the first record is planned.
    void reserveNewIds(std::size_t count) { m_ids = AscendingIds(count); }

    // ---- the place of the units ----

    // The site of that name at the top of the hierarchy, or a new one.
    QString planSite(const QString &name)
    {
        // The null parent is part of the match, so a site of the same name placed under another
        // property is not picked up.
        std::optional<Property> existing
            = firstStored(store::StoreQuery::where(QStringLiteral("userId"), m_owner)
                              .andEquals(QStringLiteral("propertyType"), QStringLiteral("site"))
                              .andEquals(QStringLiteral("propertyName"), name)
                              .andEquals(QStringLiteral("parentId"), nullptr));
        // Starting from the stored record keeps the fields that are not set below; an empty one is
        // used only when nothing matched.
        Property site = existing.value_or(Property());
        if (!existing)
            site.propertyId = m_ids.next();
        site.propertyName = name;
        site.propertyType = site.serverHierarchyType = core::PropertyType::site;
        site.userId = m_owner;
        site.updatedAt = m_now;
        // Set as soon as the site is planned, ahead of the transaction in writeRows.
        m_siteWritten = true;
        putProperty(site);
        return *site.propertyId;
    }

    // The building of that name under the parent, or a new one; the floors it already has.
    QString planBuilding(const QString &name, const std::optional<QString> &parentId)
    {
        // Without a parent the query asks for a null parentId, so a top-level building is not
        // confused with one of the same name inside a site.
        const core::SqlValue parent = parentId ? core::SqlValue(*parentId) : core::SqlValue(nullptr);
        const store::StoreQuery query
            = store::StoreQuery::where(QStringLiteral("userId"), m_owner)
                  .andEquals(QStringLiteral("propertyType"), QStringLiteral("building"))
                  .andEquals(QStringLiteral("propertyName"), name)
                  .andEquals(QStringLiteral("parentId"), parent);
        std::optional<Property> existing = firstStored(query);
        Property building = existing.value_or(Property());
        if (!existing)
            building.propertyId = m_ids.next();
        building.propertyName = name;
        building.parentId = parentId;
        building.propertyType = building.serverHierarchyType = core::PropertyType::building;
        building.userId = m_owner;
        building.updatedAt = m_now;
        putProperty(building);
        // Read here for planFloors. For a new building the list stays empty and each floor gets a
        // new id.
        if (existing)
            m_existingFloors = storedFloors(*building.propertyId);
        return *building.propertyId;
    }

    // The floors of the levels, in writing order; a floor the building has by that name is kept,
    // and a name is given to one floor only.
    void planFloors(const QString &buildingId, const std::vector<FloorLevel> &levels)
    {
        QSet<QString> planned;
        for (const FloorLevel &level : levels) {
            const QString name = Rules::floorName(level);
            if (planned.contains(name))
                continue;
            planned.insert(name);
            Property floor;
            // The first stored floor of that name is taken; the whole record is copied so that its
            // other fields survive the update.
            for (const Property &existing : m_existingFloors) {
                if (existing.propertyName == name) {
                    floor = existing;
                    break;
                }
            }
            // No id means no match, because storedFloors drops floors without one.
            if (!floor.propertyId) {
                floor.propertyId = m_ids.next();
                ++m_createdFloors;
            }
            floor.parentId = buildingId;
            floor.userId = m_owner;
            floor.propertyName = name;
            floor.propertyType = floor.serverHierarchyType = core::PropertyType::floor;
            floor.updatedAt = m_now;
            putProperty(floor);
            m_floors.push_back(floorInfoOf(*floor.propertyId, name));
        }
        // Ascending by floor number; floors with equal numbers stay in writing order.
        // useExistingFloors does no such sort.
        std::ranges::stable_sort(m_floors, {}, &FloorInfo::number);
    }

    // The floors of an existing building, in the store's order.
    void useExistingFloors(const QString &buildingId)
    {
        // storedFloors also remembers each floor as stored, which is what later lets findRoom read
        // the rooms on it.
        for (const Property &floor : storedFloors(buildingId))
            m_floors.push_back(floorInfoOf(floor.propertyId.value_or(QString()), floor.propertyName));
    }

    const std::vector<FloorInfo> &floors() const { return m_floors; }

    // ---- units ----

    struct Unit {
        // For a floor rental this is the floor's own id; leases are attached to it just as to a
        // room.
        QString propertyId;
        core::PropertyType kind = core::PropertyType::room;
    };

    // The floor itself is the unit here, so no room is made. The floor is planned again only when
    // the row brings an area or a bedroom or bathroom count.
    Unit planFloorRental(const ExcelRowData &row, const FloorInfo &floor)
    {
        if (row.unitArea || row.bedroomCount || row.bathroomCount) {
            std::optional<Property> current = propertyById(floor.id);
            if (current) {
                Property updated = *current;
                // A blank cell keeps the present figure: a row with area 80 and no bedroom count,
                // on a floor with 3 bedrooms, leaves the floor at 80 and 3.
                updated.propertyArea = row.unitArea ? row.unitArea : current->propertyArea;
                updated.bedroomCount = row.bedroomCount ? row.bedroomCount : current->bedroomCount;
                updated.bathroomCount = row.bathroomCount ? row.bathroomCount : current->bathroomCount;
                updated.updatedAt = m_now;
                putProperty(updated);
            }
        }
        return {floor.id, core::PropertyType::floor};
    }

    // Returns the room and whether it existed.
    std::pair<Unit, bool> planRoom(const ExcelRowData &row, const FloorInfo &floor)
    {
        std::optional<Property> existing = findRoom(floor.id, row.unitName);
        Property room = existing.value_or(Property());
        if (!existing)
            room.propertyId = m_ids.next();
        room.parentId = floor.id;
        room.userId = m_owner;
        room.propertyName = row.unitName;
        room.propertyType = room.serverHierarchyType = core::PropertyType::room;
        room.propertyArea = row.unitArea ? row.unitArea : room.propertyArea;
        room.bedroomCount = row.bedroomCount ? row.bedroomCount : room.bedroomCount;
        room.bathroomCount = row.bathroomCount ? row.bathroomCount : room.bathroomCount;
        room.updatedAt = m_now;
        const QString key = roomKey(floor.id, row.unitName);
        // The first room of a name keeps the key, so later rows with that name on the same floor
        // resolve to the same record.
        if (!m_roomsByKey.contains(key))
            m_roomsByKey.insert(key, *room.propertyId);
        putProperty(room);
        // The flag is also true for a room that an earlier row of this import planned, since
        // findRoom sees both kinds.
        return {{*room.propertyId, core::PropertyType::room}, existing.has_value()};
    }

    // ---- leases ----

    // The records of a unit's lease; empty ids when the row has none.
    struct LeaseIds {
        // The ids are filled in together, so writeRows and chunkEnd test agreementId alone to tell
        // whether a row has a lease.
        QString tenantId;
        QString contractId;
        QString agreementId;
    };

    LeaseIds planLease(const ExcelRowData &row, const Unit &unit)
    {
        // A row without a tenant, a rent or a start date plans nothing here and adds no entry for
        // payments to find. loadLeasesOf must have run for the unit before this, or its stored
        // tenants would be taken for new ones.
        if (!row.hasTenant() || !row.rentAmount || !row.startDate)
            return {};
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // The first word is the first name and the rest the last name: "Sara  Ali Omar" gives
        // "Sara" and "Ali Omar". A single word leaves the last name empty, and simplified() below
        // removes the trailing blank that this puts into the comparison text.
        const QStringList words = row.tenantName->trimmed().split(blanks);
        const QString firstName = words.front();
        const QString lastName = words.mid(1).join(QLatin1Char(' '));

        // The unit's tenant only when it is the same person; another name is a new tenant, so the
        // earlier tenant keeps their own history.
        const QString wanted = (firstName + QLatin1Char(' ') + lastName).simplified().toLower();
        std::optional<Tenant> found;
        // The list holds tenants read from the store and those planned by earlier rows for this
        // unit.
        for (const QString &id : m_tenantsOfUnit.value(unit.propertyId)) {
            const Tenant *tenant = m_tenants.current(id);
            if (tenant && fullName(*tenant) == wanted) {
                found = *tenant;
                break;
            }
        }
        Tenant tenant = found.value_or(Tenant());
        if (!found) {
            tenant.tenantId = m_ids.next();
            // Listed at once, so that another row with the same unit and name reuses this tenant.
            m_tenantsOfUnit[unit.propertyId].append(*tenant.tenantId);
        }
        tenant.userId = m_owner;
        tenant.tenantFirstName = firstName;
        tenant.tenantLastName = lastName;
        // Blank business name and phone cells keep what the tenant already has.
        tenant.businessName = row.businessName ? row.businessName : tenant.businessName;
        tenant.tenantPhone = row.tenantPhone ? row.tenantPhone : tenant.tenantPhone;
        tenant.propertyId = unit.propertyId;
        tenant.updatedAt = m_now;
        m_tenants.put(*tenant.tenantId, tenant);

        // That tenant's contract on the unit.
        std::optional<Contract> foundContract;
        // Matching on the tenant id gives a new tenant a new contract and leaves the earlier
        // tenant's contract on the unit as it was.
        for (const QString &id : m_contractsOfUnit.value(unit.propertyId)) {
            const Contract *contract = m_contracts.current(id);
            if (contract && contract->tenantId == tenant.tenantId) {
                foundContract = *contract;
                break;
            }
        }
        Contract contract = foundContract.value_or(Contract());
        if (!foundContract) {
            contract.contractId = m_ids.next();
            m_contractsOfUnit[unit.propertyId].append(*contract.contractId);
        }
        contract.userId = m_owner;
        contract.tenantId = tenant.tenantId;
        contract.propertyId = unit.propertyId;
        // Unlike the phone or the area, both dates follow the row even when blank: a missing end
        // date clears the stored one and makes the term open-ended.
        contract.contractStartDate = row.startDate;
        contract.contractEndDate = row.endDate;
        contract.propertyType = contract.serverHierarchyType = unit.kind;
        contract.updatedAt = m_now;
        m_contracts.put(*contract.contractId, contract);

        // Only a contract that was found can have an agreement already; a contract made above goes
        // straight to a new one. If there are several, the first listed is updated.
        std::optional<Agreement> foundAgreement;
        if (foundContract) {
            const QStringList ids = m_agreementsOfContract.value(*contract.contractId);
            if (!ids.isEmpty())
                foundAgreement = *m_agreements.current(ids.front());
        }
        Agreement agreement = foundAgreement.value_or(Agreement());
        if (!foundAgreement) {
            agreement.agreementId = m_ids.next();
            m_agreementsOfContract[*contract.contractId].append(*agreement.agreementId);
        }
        // A row that names no cycle counts as 1. The same figure goes into the lease entry below,
        // as the fallback when a payment's cycle cannot be worked out from its dates.
        const qint64 cycle = row.paymentCycle.value_or(1);
        agreement.contractId = contract.contractId;
        agreement.paymentCycle = cycle;
        agreement.rentPrice = row.rentAmount;
        agreement.userId = m_owner;
        agreement.propertyId = unit.propertyId;
        agreement.createdBy = m_owner;
        agreement.updatedAt = m_now;
        m_agreements.put(*agreement.agreementId, agreement);

        // Filed under the name, not the tenant id, so the leases of one name across several units
        // share a list in row order. Two rows for the same tenant and unit share one agreement but
        // add two entries, so both terms can match a payment day.
        m_leasesByTenant[tenantKey(*row.tenantName)].push_back(
            {*agreement.agreementId, unit.propertyId, *row.startDate, row.endDate, cycle});
        return {*tenant.tenantId, *contract.contractId, *agreement.agreementId};
    }

    // ---- payments ----

    // Returns how many payments are planned.
    int planPayments(const std::vector<PaymentRowData> &rows)
    {
        // QHash iterates in no fixed order; this list keeps the tenants in the order they first
        // appear in the file, so that ids are handed out in that order.
        QStringList order;
        QHash<QString, std::vector<const PaymentRowData *>> groups;
        for (const PaymentRowData &row : rows) {
            const QString key = tenantKey(row.tenantName);
            if (!groups.contains(key))
                order.append(key);
            // Pointers into the caller's rows, used only during this call.
            groups[key].push_back(&row);
        }
        core::Logger::log(QStringLiteral("💰 Processing payments for %1 tenants").arg(order.size()));
        // Has to come after all leases are planned, as it reads payments by their agreements. It
        // adds to the counts in m_knownPayments, so a second run would count the stored payments
        // twice.
        loadPayments();
        int planned = 0;
        for (const QString &key : order) {
            const std::vector<const PaymentRowData *> &group = groups[key];
            const auto leases = m_leasesByTenant.find(key);
            if (leases == m_leasesByTenant.end()) {
                // The name stays on this machine.
                qCDebug(lcSpreadsheetImport)
                    << "No contract found for tenant" << key << "- skipping" << group.size() << "payments";
                core::CrashReporter::instance().captureMessage(
                    QStringLiteral("⚠️ No contract found for a tenant, skipping %1 payments")
                        .arg(group.size()),
                    core::LogLevel::warning);
                // These payments are left out of the returned count as well.
                continue;
            }
            // A tenant with several units pays each lease in its own time: a payment goes to the
            // last lease whose term holds its day, else to the tenant's last lease.
            std::map<std::size_t, std::vector<const PaymentRowData *>> byLease;
            for (const PaymentRowData *row : group)
                byLease[leaseFor(leases.value(), row->paymentDate)].push_back(row);
            // The map runs through the leases by ascending index, and each lease works out its
            // cycles from its own payments alone.
            for (auto &[index, payments] : byLease)
                planned += planPaymentsOfLease(leases.value()[index], payments);
        }
        return planned;
    }

    // ---- counts and writing ----

    bool siteWritten() const { return m_siteWritten; }
    int createdFloors() const { return m_createdFloors; }

    // What one spreadsheet row places: its unit and its lease.
    struct RowRecords {
        QString unitId;
        bool floorRental = false;
        bool roomExisted = false;
        LeaseIds lease;
    };

    // The records new to the store among those written so far.
    struct Written {
        // Covers all five kinds, properties included, which have no counter of their own.
        int records = 0;
        int tenants = 0;
        int contracts = 0;
        int agreements = 0;
        int payments = 0;
    };

    // Writes, in one transaction, the records of rows [first, last) that no earlier call wrote,
    // parents first, with the site, building and floors on the first call: a row is whole (its
    // unit, lease and payments) once its chunk is committed.
    void writeRows(const std::vector<RowRecords> &rows, std::size_t first, std::size_t last)
    {
        QStringList properties;
        QStringList tenants;
        QStringList contracts;
        QStringList agreements;
        QStringList payments;
        // Sites, buildings and floors belong to no single row, so they go with the first chunk;
        // rooms come with their rows. Chunks must therefore start at row 0, or rooms would be
        // written ahead of their floors.
        if (first == 0) {
            for (const Property &property : m_properties.records()) {
                if (property.propertyType != core::PropertyType::room)
                    properties.append(*property.propertyId);
            }
        }
        for (std::size_t index = first; index < last; ++index) {
            const RowRecords &row = rows[index];
            // For a floor rental this names a floor the first chunk already lists, and several
            // rows may name the same room; writeOnce is given the repeated ids.
            properties.append(row.unitId);
            if (row.lease.agreementId.isEmpty())
                continue;
            tenants.append(row.lease.tenantId);
            contracts.append(row.lease.contractId);
            agreements.append(row.lease.agreementId);
            // Holds only payments planned by this import; payments found in the store are not
            // listed there. They all go with the first row that names the agreement.
            payments.append(m_paymentsOfAgreement.value(row.lease.agreementId));
        }
        // Counted on a copy that replaces m_written only after the transaction returns, so an
        // exception leaves the counts at the last committed chunk.
        Written next = m_written;
        int unused = 0;
        m_store.inOneTransaction([&] {
            // Each kind comes after the one it refers to: tenants name a property, contracts a
            // tenant, agreements a contract and payments an agreement.
            next.records += m_properties.writeOnce(m_store, properties, unused);
            next.records += m_tenants.writeOnce(m_store, tenants, next.tenants);
            next.records += m_contracts.writeOnce(m_store, contracts, next.contracts);
            next.records += m_agreements.writeOnce(m_store, agreements, next.agreements);
            next.records += m_payments.writeOnce(m_store, payments, next.payments);
        });
        m_written = next;
    }
    const Written &written() const { return m_written; }

    // The end of the chunk that starts at `first`: rows up to about `records` records, at least one.
    std::size_t chunkEnd(const std::vector<RowRecords> &rows, std::size_t first, int records) const
    {
        // A row counts 1 for its unit, plus 3 and its new payments when it has a lease. With a
        // target of 10 and rows of two payments each, every row counts 6: the second is still
        // taken at 6 and the chunk ends at 12. The end == first test lets even a single oversized
        // row through, so the caller moves forward.
        int held = 0;
        std::size_t end = first;
        while (end < rows.size() && (end == first || held < records)) {
            const RowRecords &row = rows[end];
            held += 1;
            if (!row.lease.agreementId.isEmpty())
                held += 3 + int(m_paymentsOfAgreement.value(row.lease.agreementId).size());
            ++end;
        }
        return end;
    }

private:
    // The null character keeps the two parts apart: without it, floor "a1" with room "2" and floor
    // "a" with room "12" would share a key.
    static QString roomKey(const QString &floorId, const QString &name) { return floorId + QChar(0) + name; }

    void putProperty(const Property &property) { m_properties.put(*property.propertyId, property); }

    // Remembers the match, so the plan knows that the record is in the store and that its id may
    // have children there.
    std::optional<Property> firstStored(const store::StoreQuery &query)
    {
        std::vector<Property> found = m_store.get<Property>(store::StoreQuery(query).limitedTo(1));
        if (found.empty())
            return std::nullopt;
        m_properties.remember(*found.front().propertyId, found.front());
        return found.front();
    }

    std::vector<Property> storedFloors(const QString &buildingId)
    {
        std::vector<Property> floors
            = m_store.get<Property>(store::StoreQuery::where(QStringLiteral("parentId"), buildingId)
                                        .andEquals(QStringLiteral("propertyType"), QStringLiteral("floor")));
        // Floors are looked up and written by id, so one without an id cannot take part.
        std::erase_if(floors, [](const Property &floor) { return !floor.propertyId; });
        for (const Property &floor : floors)
            m_properties.remember(*floor.propertyId, floor);
        return floors;
    }

    std::optional<Property> propertyById(const QString &id)
    {
        // What the plan holds comes first, so that a second row for the same floor builds on the
        // first; the store is asked only for an id not met yet.
        if (const Property *current = m_properties.current(id))
            return *current;
        return firstStored(store::StoreQuery::where(QStringLiteral("propertyId"), id));
    }

    // The first room of that exact name on the floor, planned or stored.
    std::optional<Property> findRoom(const QString &floorId, const QString &name)
    {
        // A floor this import makes has no stored rooms.
        if (!m_roomsLoaded.contains(floorId) && m_properties.stored(floorId)) {
            // Marked before reading, so the rooms of a floor are read once, however many rows name
            // that floor.
            m_roomsLoaded.insert(floorId);
            for (const Property &room : m_store.get<Property>(
                     store::StoreQuery::where(QStringLiteral("parentId"), floorId)
                         .andEquals(QStringLiteral("propertyType"), QStringLiteral("room")))) {
                if (!room.propertyId)
                    continue;
                m_properties.remember(*room.propertyId, room);
                const QString key = roomKey(floorId, room.propertyName);
                // When the store has several rooms of one name on the floor, the first one read is
                // used and the others are left alone.
                if (!m_roomsByKey.contains(key))
                    m_roomsByKey.insert(key, *room.propertyId);
            }
        }
        const auto id = m_roomsByKey.find(roomKey(floorId, name));
        if (id == m_roomsByKey.end())
            return std::nullopt;
        return *m_properties.current(*id);
    }

public:
    // Reads, in a few queries, the tenants, contracts and agreements that the stored units have.
    void loadLeasesOf(const std::vector<Unit> &units)
    {
        // Only units known from the store can have leases there, so new ones are left out, and a
        // unit named by several rows is listed once. Call this once, after the units are planned:
        // the loops below append, and a second run would list the same ids twice.
        QStringList unitIds;
        QSet<QString> listed;
        for (const Unit &unit : units) {
            if (m_properties.stored(unit.propertyId) && !listed.contains(unit.propertyId)) {
                listed.insert(unit.propertyId);
                unitIds.append(unit.propertyId);
            }
        }
        for (const Tenant &tenant : readWhereIn<Tenant>(m_store, QStringLiteral("propertyId"), unitIds)) {
            if (!tenant.tenantId || !tenant.propertyId)
                continue;
            m_tenants.remember(*tenant.tenantId, tenant);
            m_tenantsOfUnit[*tenant.propertyId].append(*tenant.tenantId);
        }
        // Agreements are looked up by contract, not by unit, so the contract ids are gathered
        // while the contracts are read.
        QStringList contractIds;
        for (const Contract &contract :
            readWhereIn<Contract>(m_store, QStringLiteral("propertyId"), unitIds)) {
            if (!contract.contractId || !contract.propertyId)
                continue;
            m_contracts.remember(*contract.contractId, contract);
            m_contractsOfUnit[*contract.propertyId].append(*contract.contractId);
            contractIds.append(*contract.contractId);
        }
        for (const Agreement &agreement :
            readWhereIn<Agreement>(m_store, QStringLiteral("contractId"), contractIds)) {
            if (!agreement.agreementId || !agreement.contractId)
                continue;
            m_agreements.remember(*agreement.agreementId, agreement);
            m_agreementsOfContract[*agreement.contractId].append(*agreement.agreementId);
        }
    }

    // Reads the payments that the agreements of the imported leases already have.
    void loadPayments()
    {
        // An agreement made by this import has no stored payments, so only stored ones are asked
        // for. The contains test is needed because two lease entries can share an agreement.
        QStringList agreementIds;
        for (const auto &leases : std::as_const(m_leasesByTenant)) {
            for (const TenantContractInfo &lease : leases) {
                if (m_agreements.stored(lease.agreementId) && !agreementIds.contains(lease.agreementId))
                    agreementIds.append(lease.agreementId);
            }
        }
        for (const Payment &payment :
            readWhereIn<Payment>(m_store, QStringLiteral("agreementId"), agreementIds)) {
            // Stored payments are only counted, not put into m_payments, so they are not
            // rewritten. Two equal payments on one day give a count of 2.
            if (payment.agreementId)
                ++m_knownPayments[*payment.agreementId]
                                 [paymentKey(payment.actualPayedDate, payment.paidAmount)];
        }
    }

private:
    static std::size_t leaseFor(const std::vector<TenantContractInfo> &leases, const core::DateTime &date)
    {
        // Runs from the last lease to the first; the test happens before the decrement, so index 0
        // is visited and the unsigned value does not wrap inside the loop. The start and end days
        // both belong to the term. With terms of January to June and July onwards, a payment on 30
        // June gets index 0, and one from the December before falls through to the last lease,
        // index 1.
        for (std::size_t index = leases.size(); index-- > 0;) {
            const QDate day = date.date();
            const std::optional<core::DateTime> &end = leases[index].endDate;
            if (leases[index].startDate.date() <= day && (!end || day <= end->date()))
                return index;
        }
        return leases.size() - 1;
    }

    int planPaymentsOfLease(const TenantContractInfo &lease, std::vector<const PaymentRowData *> rows)
    {
        // Each cycle is measured from the payment before, so the rows must be in date order;
        // payments at the same time keep their file order. The vector is a copy, so the caller's
        // order is untouched.
        std::ranges::stable_sort(rows, [](const PaymentRowData *a, const PaymentRowData *b) {
            return a->paymentDate.isBefore(b->paymentDate);
        });
        core::Logger::log(QStringLiteral("💰 Processing %1 payments for tenant").arg(rows.size()));

        // Payments the agreement already has, by day and amount: each is matched once, so that a
        // rerun adds nothing while two equal payments in one file are both kept.
        std::map<PaymentKey, int> &known = m_knownPayments[lease.agreementId];

        int planned = 0;
        // The first payment is measured from the start of the lease. Without explicit cycles, a
        // payment two months after the start and another three months later cover 2 and 3 months.
        core::DateTime previous = lease.startDate;
        const int count = int(rows.size());
        for (int i = 1; i <= count; ++i) {
            const PaymentRowData &row = *rows[std::size_t(i - 1)];
            qint64 cycle = 0;
            if (row.paymentCycle) {
                cycle = *row.paymentCycle;
                core::Logger::log(
                    QStringLiteral("🔢 Using explicit cycle: %1 for payment %2").arg(cycle).arg(i),
                    core::LogLevel::debug);
            } else {
                cycle = calculatePaymentCycle(row.paymentDate, lease.paymentCycle, previous);
                core::Logger::log(QStringLiteral("🔢 Calculated cycle: %1 for payment %2").arg(cycle).arg(i),
                    core::LogLevel::debug);
            }
            // Moved on before the check for stored payments, so that a skipped payment still
            // serves as the starting point of the next and a rerun works out the same cycles.
            previous = row.paymentDate;

            // An unknown key starts at 0. With one stored payment and two equal ones in the file,
            // the first uses up the count and is skipped, and the second is planned.
            int &seen = known[paymentKey(row.paymentDate, row.paidAmount)];
            if (seen > 0) {
                --seen;
                continue;
            }
            Payment payment;
            payment.paymentId = m_ids.next();
            payment.agreementId = lease.agreementId;
            payment.actualPayedDate = row.paymentDate;
            payment.paidAmount = row.paidAmount;
            payment.paidForCycle = cycle;
            payment.userId = m_owner;
            payment.propertyId = lease.propertyId;
            payment.updatedAt = m_now;
            payment.createdBy = m_owner;
            m_payments.put(*payment.paymentId, payment);
            m_paymentsOfAgreement[lease.agreementId].append(*payment.paymentId);
            ++planned;
            // Amounts stay on this machine.
            qCDebug(lcSpreadsheetImport).noquote()
                << QStringLiteral("✅ Payment %1/%2: %3, Amount: %4, Cycle: %5")
                       .arg(i)
                       .arg(count)
                       .arg(core::EthiopianCalendarService::formatFullDate(row.paymentDate))
                       .arg(row.paidAmount)
                       .arg(cycle);
        }
        return planned;
    }

    static qint64 calculatePaymentCycle(
        const core::DateTime &paymentDate, qint64 defaultCycle, const core::DateTime &from)
    {
        const int months = core::EthiopianCalendarService::calculateMonthsBetween(from, paymentDate);
        qCDebug(lcSpreadsheetImport).noquote()
            << QStringLiteral("📅 Cycle calculation: %1 → %2 = %3 months")
                   .arg(core::EthiopianCalendarService::formatFullDate(from),
                       core::EthiopianCalendarService::formatFullDate(paymentDate))
                   .arg(months);
        // Zero or less means the payment falls within a month of the previous date or before it;
        // the lease's own cycle is used then and a warning is sent.
        if (months > 0)
            return months;
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("⚠️ Invalid date range, using default cycle: %1").arg(defaultCycle),
            core::LogLevel::warning);
        return defaultCycle;
    }

    store::VadarRepository &m_store;
    QString m_owner;
    core::DateTime m_now;
    // Source of the ids for all five kinds of records, so the order of the plan calls decides the
    // order of the ids.
    AscendingIds m_ids;

    // The records by id, both those read from the store and those planned. The maps further down
    // hold ids only and lead back into these tables.
    Planned<Property> m_properties;
    Planned<Tenant> m_tenants;
    Planned<Contract> m_contracts;
    Planned<Agreement> m_agreements;
    Planned<Payment> m_payments;

    // Filled by planBuilding when the building was found, and read by planFloors.
    std::vector<Property> m_existingFloors;
    std::vector<FloorInfo> m_floors;
    QSet<QString> m_roomsLoaded;
    QHash<QString, QString> m_roomsByKey;
    // By unit id: the stored tenants that loadLeasesOf found, followed by those planned since.
    QHash<QString, QStringList> m_tenantsOfUnit;
    QHash<QString, QStringList> m_contractsOfUnit;
    QHash<QString, QStringList> m_agreementsOfContract;
    QHash<QString, std::vector<TenantContractInfo>> m_leasesByTenant;
    // By agreement id: how many stored payments of each day and amount are still unmatched.
    // planPaymentsOfLease counts them down.
    QHash<QString, std::map<PaymentKey, int>> m_knownPayments;
    QHash<QString, QStringList> m_paymentsOfAgreement;
    Written m_written;

    bool m_siteWritten = false;
    int m_createdFloors = 0;
};

} // namespace backup::import_plan
