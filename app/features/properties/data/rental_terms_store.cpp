/*
 * Loads the rental terms a property inherits and applies, and saves new terms together with the
 * active leases they affect. Loading climbs from the property to its root and resolves the
 * policies found on the way. Saving checks that the terms are still those the caller saw, walks
 * down through the descendants to plan the lease changes, writes all rows in one transaction, then
 * refreshes the read side and notifies listeners. A session signature taken at the start
 * accompanies each operation and is checked again after suspensions and reads, so work begun for
 * one workspace is not finished under another.
 */
#include "features/properties/data/rental_terms_store.h"

#include "core/contract_finance_writes.h"
#include "core/data_change_notifier.h"
#include "core/service_registry.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "features/properties/data/models/store_property_mapper.h"
#include "features/properties/domain/property_error.h"
#include "store/models/agreement.h"
#include "store/vadar_repository.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace properties {

namespace {

using lease::RentalPolicy;
using lease::RentalTermMode;
using lease::RentalTermsPolicy;

// Translates an error of the lease feature into a PropertyError, keeping format errors
// distinguishable from the rest.
[[noreturn]] void raiseRentalError(const lease::RentalError &error)
{
    if (error.kind == lease::RentalErrorKind::format)
        throw PropertyError::format(error.message);
    throw PropertyError::plain(error.message);
}

// Text that cannot be decoded throws, so one unreadable policy stops the whole load or save rather
// than counting as having no terms.
RentalPolicy decodeRentalTerms(const std::optional<QString> &json)
{
    auto decoded = RentalTermsPolicy::decode(json);
    if (!decoded)
        raiseRentalError(decoded.error());
    return *decoded;
}

// The parent's policy with every term the row sets itself replaced by the row's own setting.
RentalPolicy stepResolution(const store::Property &row, const RentalPolicy &parent)
{
    const RentalPolicy own = decodeRentalTerms(row.rentalTermsJson);
    RentalPolicy resolved = parent;
    for (const lease::RentalTermKind kind : RentalPolicy::kinds) {
        const lease::RentalTermSetting &setting = own[kind];
        // An inherited term keeps the parent's setting whole, including the property named as its
        // source.
        if (setting.mode == RentalTermMode::inherit)
            continue;
        // Records this row as the source of the term. If a site sets a late fee and its building
        // inherits it, the building's resolved late fee still names the site; once the building
        // sets its own, it names the building.
        lease::RentalTermSetting copy {setting.mode, setting.value, setting.basis, setting.currency,
            row.propertyId, row.propertyName, setting.includeInLease};
        resolved = resolved.withSetting(kind, copy);
    }
    return resolved;
}

bool includesCustomTerm(const RentalPolicy &policy)
{
    // A custom term counts only when it is marked for inclusion in leases; an absent mark means
    // no.
    return std::ranges::any_of(RentalPolicy::kinds, [&](lease::RentalTermKind kind) {
        return policy[kind].mode == RentalTermMode::custom && policy[kind].includeInLease.value_or(false);
    });
}

std::vector<core::SqlValue> rentalIdChunk(const QStringList &ids, qsizetype start, qsizetype size)
{
    std::vector<core::SqlValue> chunk;
    // The last chunk may be shorter: 5 ids read in chunks of 2 from start 4 give a single id.
    for (qsizetype i = start; i < std::min(ids.size(), start + size); ++i)
        chunk.emplace_back(ids[i]);
    return chunk;
}

} // namespace

RentalTermsStore RentalTermsStore::live(core::ServiceRegistry &registry)
{
    // The services are dereferenced at once, so they must be registered before this is called.
    return RentalTermsStore(*registry.get<store::VadarRepository>(), *registry.get<PropertyReadSide>(),
        *registry.get<core::UserSession>());
}

RentalTermsStore::RentalTermsStore(store::VadarRepository &store, PropertyReadSide &readSide,
    core::UserSession &session, const core::Clock &clock)
    : m_store(store), m_readSide(readSide), m_session(session), m_clock(clock)
{
}

// An absent or blank owner becomes empty text, which check refuses.
QString RentalTermsStore::workspaceOwner() const
{
    return m_session.workspaceOwnerId().value_or(QString()).trimmed();
}

// Call this after each co_await and before each write: the user may sign out or switch workspace
// while a task is suspended. An equal signature alone is not enough; an owner and a login are
// required too.
void RentalTermsStore::check(const QString &signature) const
{
    if (m_session.scopeSignature() != signature || workspaceOwner().isEmpty() || !m_session.isLoggedIn())
        throw PropertyError::state(scopeChangedMessage());
}

QCoro::Task<PropertyModel> RentalTermsStore::authorized(QString propertyId, QString signature)
{
    check(signature);
    // The user may be dereferenced because check has just required a login. What the query needs
    // is copied before the co_await, so nothing is read from the session's user after the
    // suspension.
    const auto &user = m_session.user();
    // A user without a role counts as a landlord.
    const bool landlord = user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
    const QString owner = workspaceOwner();
    const QString userId = user->userId;
    const std::optional<PropertyModel> property
        = co_await m_readSide.getPropertyForEdit(landlord, owner, propertyId, userId);
    check(signature);
    if (!property)
        throw PropertyError::state(
            QStringLiteral("This property is unavailable or you no longer have access."));
    co_return *property;
}

QCoro::Task<PropertyRentalTerms> RentalTermsStore::load(QString propertyId)
{
    return loadUnder(std::move(propertyId), m_session.scopeSignature());
}

QCoro::Task<PropertyRentalTerms> RentalTermsStore::loadUnder(QString propertyId, QString signature)
{
    const PropertyModel property = co_await authorized(propertyId, signature);
    const QString owner = workspaceOwner();
    // The property itself counts as visited, so a chain that leads back to it is caught as well as
    // a loop among its ancestors.
    QSet<QString> visited {propertyId};
    QList<lease::RentalPolicyEntry> ancestors;
    std::optional<QString> parent = property.parentId;
    while (parent && !parent->isEmpty()) {
        // Stops on a repeated id or on a chain that is too deep. Were maxLevels 3, a property with
        // two ancestors would pass (2 + 1 is not above 3) and a third ancestor would throw.
        if (visited.contains(*parent) || visited.size() + 1 > maxLevels)
            throw PropertyError::state(QStringLiteral("The property hierarchy needs to be reviewed."));
        visited.insert(*parent);
        // Two rows are enough to tell a unique parent from a duplicate. Zero or two both throw,
        // since guessing a parent would give wrong terms.
        const auto rows
            = m_store.get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), *parent)
                                               .andEquals(QStringLiteral("userId"), owner)
                                               .limitedTo(2));
        check(signature);
        if (rows.size() != 1)
            throw PropertyError::state(
                QStringLiteral("Parent rental terms are unavailable. Sync and try again."));
        const store::Property &row = rows.front();
        ancestors.append(
            {row.propertyId.value_or(QString()), row.propertyName, decodeRentalTerms(row.rentalTermsJson)});
        parent = row.parentId;
    }
    // Ancestors are listed nearest first, so the property goes in front. Resolving without it
    // gives the inherited terms, resolving with it the effective ones.
    QList<lease::RentalPolicyEntry> withOwn = ancestors;
    withOwn.prepend({propertyId, property.propertyName, decodeRentalTerms(property.rentalTermsJson)});
    co_return PropertyRentalTerms {
        property, RentalTermsPolicy::resolve(ancestors), RentalTermsPolicy::resolve(withOwn)};
}

QCoro::Task<PropertyModel> RentalTermsStore::save(
    QString propertyId, lease::RentalPolicy policy, std::optional<QString> expectedJson)
{
    // Taken when the caller asks, not when the job starts, so a job that had to wait fails if the
    // session has changed in the meantime. The policy is also encoded up front, so one that cannot
    // be encoded fails before any job is handed over.
    const QString signature = m_session.scopeSignature();
    const auto encoded = RentalTermsPolicy::encode(policy);
    if (!encoded)
        raiseRentalError(encoded.error());
    const QString json = *encoded;
    // The lambda only passes copies into saveJob, whose parameters are by value, so the running
    // job does not depend on the lambda's captures. It does use this object, which must live until
    // the task ends.
    return core::ContractFinanceWrites::run(
        [this, propertyId = std::move(propertyId), json, expectedJson = std::move(expectedJson),
            signature]() { return saveJob(propertyId, json, expectedJson, signature); });
}

QCoro::Task<PropertyModel> RentalTermsStore::saveJob(
    QString propertyId, QString json, std::optional<QString> expectedJson, QString signature)
{
    const PropertyModel model = co_await authorized(propertyId, signature);
    // The terms are compared with what the caller last saw, first in the read side's model and
    // below in the store's row, as the two may differ for a while. Absent terms match only an
    // absent expectation.
    if (model.rentalTermsJson != expectedJson)
        throw PropertyError::state(QStringLiteral("Rental terms changed. Refresh and review before saving."));
    const QString owner = workspaceOwner();
    const auto rows
        = m_store.get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), propertyId)
                                           .andEquals(QStringLiteral("userId"), owner)
                                           .limitedTo(2));
    check(signature);
    if (rows.size() != 1 || rows.front().rentalTermsJson != expectedJson)
        throw PropertyError::state(QStringLiteral("Rental terms changed. Refresh and try again."));
    store::Property row = rows.front();
    // The copy is handed to upsert without the primary key it was read with.
    row.primaryKey.reset();
    row.updatedAt = m_clock.now();
    row.rentalTermsJson = json;

    // Only the inherited part is used. It leaves out the property's own old terms, so
    // planInclusions can lay the new ones in row over it before anything is written.
    const PropertyRentalTerms terms = co_await loadUnder(propertyId, signature);
    const std::vector<Inclusion> plan = co_await planInclusions(row, terms.inherited, signature);

    // One transaction: a failure anywhere leaves the property and every lease as they were.
    m_store.inOneTransaction([&] {
        // A throw in here abandons the transaction, so a scope change noticed between two leases
        // does not leave half of them updated.
        check(signature);
        m_store.upsert(row);
        for (const Inclusion &item : plan) {
            check(signature);
            m_store.upsert(item.after);
        }
    });
    check(signature);

    const QStringList savedIds {propertyId};
    // The refreshes are awaited before the notification, so listeners that react by reading again
    // find the new rows.
    co_await m_readSide.refreshPropertyRowsNow(owner, savedIds);
    if (!plan.empty()) {
        QStringList contractIds;
        QStringList propertyIds;
        for (const Inclusion &item : plan) {
            contractIds.append(item.after.contractId.value_or(QString()));
            const QString leased = item.after.propertyId.value_or(QString());
            // Several leases may belong to one property, which is then refreshed once.
            if (!propertyIds.contains(leased))
                propertyIds.append(leased);
        }
        co_await m_readSide.refreshLeaseRowsNow(contractIds, owner, propertyIds);
    }
    QList<core::DataType> changed {core::DataType::property};
    if (!plan.empty())
        changed.append(core::DataType::lease);
    core::DataChangeNotifier::instance().notifyBatch(changed, QStringLiteral("property-rental-terms"));
    co_return StorePropertyMapper::toModel(row);
}

// Works out, without writing, which active leases change when row is saved. Effective policies are
// computed down the tree level by level, then leases and their agreements are fetched in chunks of
// ids, and each changed lease is returned with its old and new state. One lease that cannot be
// handled fails the whole plan.
QCoro::Task<std::vector<RentalTermsStore::Inclusion>> RentalTermsStore::planInclusions(
    store::Property row, lease::RentalPolicy inherited, QString signature)
{
    const QString owner = workspaceOwner();
    const QString rootId = row.propertyId.value_or(QString());
    // Holds the resolved policy of each property reached and doubles as the set of visited ids.
    QHash<QString, RentalPolicy> effective;
    QStringList order {rootId};
    effective.insert(rootId, stepResolution(row, inherited));

    QStringList level {rootId};
    int levels = 0;
    while (!level.isEmpty()) {
        // The root is the first level. Were maxLevels 3, children and grandchildren would be
        // walked, and a non-empty fourth level would throw.
        if (levels == maxLevels)
            throw PropertyError::state(QStringLiteral("The property hierarchy needs to be reviewed."));
        ++levels;
        QStringList next;
        for (qsizetype start = 0; start < level.size(); start += idsPerQuery) {
            const auto children
                = m_store.get<store::Property>(store::StoreQuery::whereIn(
                    QStringLiteral("parentId"), rentalIdChunk(level, start, idsPerQuery))
                                                   .andEquals(QStringLiteral("userId"), owner));
            check(signature);
            for (const store::Property &child : children) {
                const QString id = child.propertyId.value_or(QString());
                // An id reached a second time would otherwise be walked again, without end in a
                // loop.
                if (effective.contains(id))
                    throw PropertyError::state(QStringLiteral("The property hierarchy contains a cycle."));
                // The parent's policy is already there, because parents are resolved one round
                // before their children. This is why the walk must go by level.
                effective.insert(
                    id, stepResolution(child, effective.value(child.parentId.value_or(QString()))));
                order.append(id);
                next.append(id);
            }
        }
        level = next;
    }

    // Leases are looked up only for properties whose resolved policy has a custom term meant for
    // leases; the others cannot lead to a change.
    QStringList candidates;
    for (const QString &id : order) {
        if (includesCustomTerm(effective.value(id)))
            candidates.append(id);
    }
    std::vector<store::Contract> active;
    for (qsizetype start = 0; start < candidates.size(); start += idsPerQuery) {
        for (store::Contract &contract :
            m_store.get<store::Contract>(store::StoreQuery::whereIn(
                QStringLiteral("propertyId"), rentalIdChunk(candidates, start, idsPerQuery))
                                             .andEquals(QStringLiteral("userId"), owner))) {
            // Leases with an end date set are left as they are.
            if (!contract.contractEndedOn)
                active.push_back(std::move(contract));
        }
    }
    QStringList contractIds;
    for (const store::Contract &contract : active)
        contractIds.append(contract.contractId.value_or(QString()));
    QHash<QString, std::vector<store::Agreement>> agreements;
    for (qsizetype start = 0; start < contractIds.size(); start += idsPerQuery) {
        for (store::Agreement &agreement :
            m_store.get<store::Agreement>(store::StoreQuery::whereIn(
                QStringLiteral("contractId"), rentalIdChunk(contractIds, start, idsPerQuery))
                                              .andEquals(QStringLiteral("userId"), owner)))
            agreements[agreement.contractId.value_or(QString())].push_back(std::move(agreement));
    }

    const auto &signedIn = m_session.user();
    const bool landlord
        = signedIn && signedIn->role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
    std::vector<Inclusion> plan;
    for (const store::Contract &contract : active) {
        // A lease without stored terms is compared as if it had the policy that resolves from no
        // entries at all.
        const RentalPolicy leaseTerms = contract.rentalTermsJson ? decodeRentalTerms(contract.rentalTermsJson)
                                                                 : RentalTermsPolicy::resolve({});
        const QString leased = contract.propertyId.value_or(QString());
        const RentalPolicy proposed
            = RentalTermsPolicy::includeMissingDefaults(leaseTerms, effective.value(leased));
        // Unchanged terms cause no write and no new update time, and such a lease needs no
        // agreement either.
        if (proposed == leaseTerms)
            continue;
        // Users other than landlords need access to each property whose lease would change, not
        // just to the one being edited. A single refusal throws and stops the save.
        if (!landlord)
            co_await authorized(leased, signature);
        std::vector<store::Agreement> own = agreements.value(contract.contractId.value_or(QString()));
        if (own.empty())
            throw PropertyError::state(QStringLiteral("An active lease is missing its rental agreement."));
        // Newest first, an absent time counting as 0. Equal times fall back to the greater id, so
        // the choice does not depend on the order of the rows: with "a1" and "a2" updated at the
        // same moment, "a2" comes first.
        std::ranges::sort(own, [](const store::Agreement &a, const store::Agreement &b) {
            const qint64 left = a.updatedAt ? a.updatedAt->microsecondsSinceEpoch() : 0;
            const qint64 right = b.updatedAt ? b.updatedAt->microsecondsSinceEpoch() : 0;
            if (left != right)
                return left > right;
            return a.agreementId.value_or(QString()) > b.agreementId.value_or(QString());
        });
        const store::Agreement &newest = own.front();
        // The deposit's currency goes first, then the late fee's, then ETB.
        const QString currency = proposed.securityDeposit.currency.value_or(
            proposed.lateFee.currency.value_or(QStringLiteral("ETB")));
        // The terms are fixed with the payment cycle and rent of the newest agreement, each 0 when
        // absent; an error from the snapshot stops the save.
        const auto fixed = RentalTermsPolicy::snapshot(
            proposed, currency, int(newest.paymentCycle.value_or(0)), newest.rentPrice.value_or(0));
        if (!fixed)
            raiseRentalError(fixed.error());
        const auto encoded = RentalTermsPolicy::encode(*fixed);
        if (!encoded)
            raiseRentalError(encoded.error());
        store::Contract after = contract;
        after.primaryKey.reset();
        after.rentalTermsJson = *encoded;
        after.updatedAt = m_clock.now();
        plan.push_back({after, contract});
    }
    check(signature);
    co_return plan;
}

} // namespace properties
