/*
 * Reads contracts, agreements, payments and tenants from the local store and turns them into the
 * models that ledger, contract and tenant editing views work with. Raw rows come from
 * ledgerSelect, are merged by id where several queries can find the same one, pass through
 * normalizeModelRow into JSON and are parsed by the model's fromJson. For a user who is not the
 * landlord, the property and contract reads first look for a grant on the property or an ancestor,
 * and return nothing without one. The tenant editor starts from the projected property catalogue
 * instead and adds each property's ancestors. Every store read first awaits the projection, whose
 * database it uses.
 */
#include "features/lease/data/rental_ledger_batch_source.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"
#include "read_model/pms_store_rows.h"
#include "read_model/rows/pms_ledger_read_slice.h"

#include <algorithm>
#include <map>

namespace pmsr = pms::read;

namespace pms {

const LedgerReadSlice &LedgerReadSlice::empty()
{
    // Built on first use and then shared. Callers that return a slice by value get their own copy
    // of it.
    static const LedgerReadSlice slice;
    return slice;
}

const PmsReportReadSnapshot &PmsReportReadSnapshot::empty()
{
    static const PmsReportReadSnapshot snapshot;
    return snapshot;
}

QList<QStringList> idChunks(const QStringList &ids)
{
    // Limits how many ids one statement binds, as SQLite caps the number of parameters.
    return chunked(cleanIds(ids), ledgerIdChunkSize);
}

// Goes by the column's name, not its value: updated_at and contract_start_date match by their
// endings, while contract_ended_on has neither ending and is named outright. A date column named
// in another way would pass through unconverted.
bool isModelDateColumn(const QString &column)
{
    return column.endsWith(QLatin1String("_at")) || column.endsWith(QLatin1String("_date"))
        || column == QLatin1String("contract_ended_on");
}

// Returns a reference into the row, so the row must outlive it. A missing column gives one shared
// null, which callers cannot tell from a stored null.
const core::SqlValue &cell(const store::LocalRow &row, const QString &column)
{
    static const core::SqlValue null(nullptr);
    for (const auto &[name, value] : row) {
        if (name == column)
            return value;
    }
    return null;
}

// A value without text becomes an empty string, which sorts before all other text.
QString sortText(const core::SqlValue &value)
{
    return readText(value).value_or(QString());
}

core::OrderedJson normalizeModelRow(const store::LocalRow &row)
{
    return normalizeModelRow(row, [](const core::SqlValue &value) -> std::optional<QString> {
        // Stored dates may be numbers or text in several units; reading them and writing them out
        // again gives the models one ISO form. An unreadable date turns into JSON null.
        const std::optional<core::DateTime> moment = readDate(value);
        return moment ? std::optional(moment->toIso8601String()) : std::nullopt;
    });
}

core::OrderedJson normalizeModelRow(const store::LocalRow &row, const ModelDateText &dateText)
{
    core::OrderedJson map = core::OrderedJson::object();
    for (const auto &[column, value] : row) {
        // The store's own row number is not part of the model and is left out.
        if (column == QLatin1String("_vadar_id"))
            continue;
        // Two column names lead to one key, and any number but 0 counts as true. If a row had both
        // columns, the later one would win.
        if (column == QLatin1String("is_duration_preferred")
            || column == QLatin1String("duration_preferred")) {
            map["duration_preferred"] = pmsr::intOrZero(value) != 0;
        } else if (isModelDateColumn(column)) {
            const std::optional<QString> iso = dateText(value);
            map[column.toStdString()] = iso ? core::toJson(*iso) : core::OrderedJson(nullptr);
        } else {
            map[column.toStdString()] = pmsr::jsonOf(value);
        }
    }
    return map;
}

} // namespace pms

namespace {

using LedgerRows = std::vector<store::LocalRow>;

LedgerRows ledgerSelect(core::Database &db, const QString &sql, const std::vector<core::SqlValue> &arguments)
{
    return lease::rawQueryOn(db)(sql, arguments);
}

// Rows keyed by the text of their id column: empty ids dropped, a later row replacing an earlier one.
class LedgerKeyedRows {
public:
    explicit LedgerKeyedRows(QString idColumn) : m_idColumn(std::move(idColumn)) { }

    // Takes the rows by value so that they can be moved into the map without copying their cells.
    void add(LedgerRows rows)
    {
        for (store::LocalRow &row : rows) {
            const QString id = pms::sortText(pms::cell(row, m_idColumn));
            if (!id.isEmpty())
                m_rows[id] = std::move(row);
        }
    }
    // Each chunk of ids through the statement's head, closed with ")" and the tail.
    void addChunked(core::Database &db, const QString &head, const QString &ownerId, const QStringList &ids,
        const QString &tail = {})
    {
        // The head has to end with an open IN bracket and have the owner as its only earlier
        // parameter, since the owner is bound first and the ids after it. With no ids there are no
        // chunks, and no query runs.
        for (const QStringList &chunk : pms::idChunks(ids)) {
            std::vector<core::SqlValue> arguments {ownerId};
            pms::append(arguments, chunk);
            add(ledgerSelect(
                db, head + pms::placeholders(chunk.size()) + QLatin1Char(')') + tail, arguments));
        }
    }
    // The rows ordered by the text of one column, then by the id, both ascending or both descending.
    LedgerRows sortedBy(const QString &column, bool descending) const
    {
        LedgerRows rows;
        rows.reserve(m_rows.size());
        // Copies the rows, so the collection stays whole and can be sorted again by another
        // column.
        for (const auto &[id, row] : m_rows)
            rows.push_back(row);
        const QString idColumn = m_idColumn;
        std::stable_sort(rows.begin(), rows.end(),
            [&column, &idColumn, descending](const store::LocalRow &left, const store::LocalRow &right) {
                const auto key = [&](const store::LocalRow &row) {
                    return std::pair {
                        pms::sortText(pms::cell(row, column)), pms::sortText(pms::cell(row, idColumn))};
                };
                // Swapping the two sides turns the whole pair round, id included. With equal dates
                // and the ids a1 and a2, descending order puts a2 first and ascending order a1.
                return descending ? key(right) < key(left) : key(left) < key(right);
            });
        return rows;
    }

private:
    QString m_idColumn;
    std::map<QString, store::LocalRow> m_rows;
};

// Keeps the order of the rows, so any sorting has to be done before this.
template<class Model>
std::vector<Model> ledgerModels(const LedgerRows &rows)
{
    std::vector<Model> models;
    models.reserve(rows.size());
    for (const store::LocalRow &row : rows)
        models.push_back(Model::fromJson(pms::normalizeModelRow(row)));
    return models;
}

// Gives one text per row, empty ones included; idChunks cleans the list before it is bound.
QStringList ledgerColumnTexts(const LedgerRows &rows, const QString &column)
{
    QStringList texts;
    for (const store::LocalRow &row : rows)
        texts << pms::sortText(pms::cell(row, column));
    return texts;
}

// Whether the user holds a grant on the property or on one of its ancestors up to 64 levels above it.
bool ledgerPropertyGranted(
    core::Database &db, const QString &ownerId, const QString &propertyId, const QString &userId)
{
    // Starts at the property, depth 0, and climbs one parent for each step. The depth limit also
    // ends the climb if parent links form a ring, as UNION ALL does not drop rows already seen.
    // The arguments are the owner, the property, the owner again for the parents, and the user for
    // the grant.
    return !ledgerSelect(db,
        pmsr::readSql(
            QStringLiteral("WITH RECURSIVE ancestors(property_id, parent_id, depth) AS (\n"
                           "             SELECT p.property_id, p.parent_id, 0\n"
                           "             FROM {property} p\n"
                           "             WHERE p.user_id = ? AND p.property_id = ?\n"
                           "             UNION ALL\n"
                           "             SELECT parent.property_id, parent.parent_id, ancestors.depth + 1\n"
                           "             FROM ancestors\n"
                           "             JOIN {property} parent\n"
                           "               ON parent.user_id = ?\n"
                           "              AND parent.property_id = ancestors.parent_id\n"
                           "             WHERE ancestors.depth < 64\n"
                           "           )\n"
                           "           SELECT 1\n"
                           "           FROM ancestors\n"
                           "           JOIN {access} access\n"
                           "             ON access.property_id = ancestors.property_id\n"
                           "            AND access.user_id = ?\n"
                           "           LIMIT 1")),
        {ownerId, propertyId, ownerId, userId})
                .empty();
}

// Models collected by id: a later model with a known id takes the earlier one's place.
template<class Model>
class LedgerKeyedModels {
public:
    // Models without an id are dropped, as there is nothing to tell them apart by.
    void add(const Model &model, const std::optional<QString> &id)
    {
        if (!id || id->isEmpty())
            return;
        if (const auto found = m_positions.find(*id); found != m_positions.end()) {
            // The newer model takes over the old position, so the order of first appearance holds
            // while the content is the latest.
            m_models[found->second] = model;
            return;
        }
        // The size before push_back is the index the new model is about to get, so the position
        // has to be recorded first.
        m_positions.emplace(*id, m_models.size());
        m_models.push_back(model);
    }
    // Moves the models out while the positions still point at them, so this must be the last call
    // on the collection.
    std::vector<Model> take() { return std::move(m_models); }

private:
    std::vector<Model> m_models;
    std::map<QString, std::size_t> m_positions;
};

} // namespace

QCoro::Task<pms::LedgerReadSlice> pms::PmsReadRepository::getPropertyLedgerSlice(
    bool isLandlord, QString ownerId, QString propertyId, QString userId)
{
    if (ownerId.isEmpty() || propertyId.isEmpty())
        co_return pms::LedgerReadSlice::empty();
    co_await m_projection.ensureInstalled();
    core::Database &db = *co_await m_projection.database();
    // The grant is checked before any ledger row is read. A refusal returns the same empty slice
    // as missing ids do.
    if (!isLandlord && !ledgerPropertyGranted(db, ownerId, propertyId, userId))
        co_return pms::LedgerReadSlice::empty();

    const LedgerRows contracts = ledgerSelect(db,
        pmsr::readSql(QStringLiteral("SELECT * FROM {contract} WHERE user_id = ? AND property_id = ?\n"
                                     "           ORDER BY contract_start_date DESC, contract_id DESC")),
        {ownerId, propertyId});

    // Agreements are found in two ways, by their own property id and through the property's
    // contracts, since a row may carry only one of the links. Those found both ways are kept once.
    LedgerKeyedRows agreements(QStringLiteral("agreement_id"));
    agreements.add(ledgerSelect(db,
        pmsr::readSql(QStringLiteral("SELECT * FROM {agreement} WHERE user_id = ? AND property_id = ?")),
        {ownerId, propertyId}));
    agreements.addChunked(db,
        pmsr::readSql(
            QStringLiteral("SELECT * FROM {agreement}\n           WHERE user_id = ? AND contract_id IN (")),
        ownerId, ledgerColumnTexts(contracts, QStringLiteral("contract_id")));
    const LedgerRows agreementRows = agreements.sortedBy(QStringLiteral("updated_at"), true);

    LedgerKeyedRows payments(QStringLiteral("payment_id"));
    payments.add(ledgerSelect(db,
        pmsr::readSql(QStringLiteral("SELECT * FROM {payment} WHERE user_id = ? AND property_id = ?")),
        {ownerId, propertyId}));
    // Builds on the merged agreements, so payments of an agreement found only through its contract
    // are included. This is why the agreements must be read first.
    payments.addChunked(db,
        pmsr::readSql(
            QStringLiteral("SELECT * FROM {payment}\n           WHERE user_id = ? AND agreement_id IN (")),
        ownerId, ledgerColumnTexts(agreementRows, QStringLiteral("agreement_id")));

    LedgerKeyedRows tenants(QStringLiteral("tenant_id"));
    tenants.add(ledgerSelect(db,
        pmsr::readSql(QStringLiteral("SELECT * FROM {tenant} WHERE user_id = ? AND property_id = ?")),
        {ownerId, propertyId}));
    // Adds tenants named by a contract whose own row does not point to this property.
    tenants.addChunked(db,
        pmsr::readSql(
            QStringLiteral("SELECT * FROM {tenant}\n           WHERE user_id = ? AND tenant_id IN (")),
        ownerId, ledgerColumnTexts(contracts, QStringLiteral("tenant_id")));

    pms::LedgerReadSlice slice;
    slice.tenants
        = ledgerModels<lease::TenantModel>(tenants.sortedBy(QStringLiteral("tenant_first_name"), false));
    slice.contracts = ledgerModels<lease::ContractModel>(contracts);
    slice.agreements = ledgerModels<lease::AgreementModel>(agreementRows);
    // Payments run oldest first here, while getContractSlice gives them newest first.
    slice.payments
        = ledgerModels<lease::PaymentModel>(payments.sortedBy(QStringLiteral("actual_payed_date"), false));
    co_return slice;
}

QCoro::Task<std::vector<properties::PropertyModel>> pms::PmsReadRepository::getPropertyHierarchy(
    QString ownerId, QString propertyId)
{
    const QStringList ids {propertyId};
    // Asks the batch method for a single property and picks its chain by id; if there is none, the
    // result stays empty.
    const pms::PropertyHierarchies hierarchies = co_await getPropertyHierarchies(ownerId, ids, false);
    std::vector<properties::PropertyModel> chain;
    for (const auto &entry : hierarchies) {
        if (entry.first == propertyId)
            chain = entry.second;
    }
    co_return chain;
}

QCoro::Task<std::optional<pms::LedgerReadSlice>> pms::PmsReadRepository::getContractSlice(
    QString contractId, bool isLandlord, QString ownerId, QString userId)
{
    co_await m_projection.ensureOwnerReady(ownerId);
    core::Database &db = *co_await m_projection.database();
    const LedgerRows contracts = ledgerSelect(db,
        pmsr::readSql(
            QStringLiteral("SELECT * FROM {contract} WHERE user_id = ? AND contract_id = ? LIMIT 1")),
        {ownerId, contractId});
    // A contract that does not exist and one the user may not see give the same result, so the
    // caller cannot tell them apart.
    if (contracts.empty())
        co_return std::nullopt;
    // A contract without a property has nothing a grant could apply to, so only the landlord can
    // read it.
    const QString propertyId = pms::sortText(pms::cell(contracts.front(), QStringLiteral("property_id")));
    // A team member reads only contracts on properties under a grant.
    if (!isLandlord && (propertyId.isEmpty() || !ledgerPropertyGranted(db, ownerId, propertyId, userId)))
        co_return std::nullopt;
    const lease::ContractModel contract
        = lease::ContractModel::fromJson(pms::normalizeModelRow(contracts.front()));

    const LedgerRows agreementRows = ledgerSelect(db,
        pmsr::readSql(QStringLiteral("SELECT * FROM {agreement} WHERE user_id = ? AND contract_id = ?\n"
                                     "           ORDER BY updated_at DESC, agreement_id DESC")),
        {ownerId, contractId});
    LedgerRows paymentRows;
    // Each chunk is ordered by its own query, but chunks placed one after another are not in order
    // as a whole, so the payments are sorted again below.
    for (const QStringList &chunk :
        pms::idChunks(ledgerColumnTexts(agreementRows, QStringLiteral("agreement_id")))) {
        std::vector<core::SqlValue> arguments {ownerId};
        pms::append(arguments, chunk);
        LedgerRows rows = ledgerSelect(db,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {payment} INDEXED BY idx_pms_payment_agreement_history\n"
                               "           WHERE user_id = ? AND agreement_id IN ("))
                + pms::placeholders(chunk.size())
                + QStringLiteral(")\n           ORDER BY actual_payed_date DESC, payment_id DESC"),
            arguments);
        // Moves the rows over, as the chunk's own list is not used again.
        paymentRows.insert(
            paymentRows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    std::vector<lease::PaymentModel> payments = ledgerModels<lease::PaymentModel>(paymentRows);
    // Paid ones first, newest first; then those without a date; ties by id, descending.
    std::stable_sort(payments.begin(), payments.end(),
        [](const lease::PaymentModel &left, const lease::PaymentModel &right) {
            // When only one side has a date, that side goes first. Past this test both have one or
            // neither has, so the next test may read both dates after checking the left alone.
            if (left.actualPayedDate.has_value() != right.actualPayedDate.has_value())
                return left.actualPayedDate.has_value();
            if (left.actualPayedDate && !left.actualPayedDate->isAtSameMomentAs(*right.actualPayedDate))
                return left.actualPayedDate->isAfter(*right.actualPayedDate);
            // The sides are swapped for descending order: of p1 and p2 on the same date, p2 comes
            // first. A missing id counts as empty and goes last.
            return right.paymentId.value_or(QString()) < left.paymentId.value_or(QString());
        });

    pms::LedgerReadSlice slice;
    // Without a tenant id the slice simply has no tenants; the contract is still returned.
    if (contract.tenantId && !contract.tenantId->isEmpty()) {
        const LedgerRows tenants = ledgerSelect(db,
            pmsr::readSql(
                QStringLiteral("SELECT * FROM {tenant} WHERE user_id = ? AND tenant_id = ? LIMIT 1")),
            {ownerId, *contract.tenantId});
        slice.tenants = ledgerModels<lease::TenantModel>(tenants);
    }
    // Only a landlord can get here with an empty property id, and the slice then has no property
    // chain.
    if (!propertyId.isEmpty())
        slice.properties = co_await getPropertyHierarchy(ownerId, propertyId);
    slice.contracts = {contract};
    slice.agreements = ledgerModels<lease::AgreementModel>(agreementRows);
    slice.payments = std::move(payments);
    co_return slice;
}

QCoro::Task<std::vector<lease::TenantModel>> pms::PmsReadRepository::getAvailableTenantModels(QString ownerId)
{
    if (ownerId.isEmpty())
        co_return std::vector<lease::TenantModel> {};
    co_await m_projection.ensureInstalled();
    core::Database &db = *co_await m_projection.database();
    // A tenant is available when no property is set on the row and no running contract names it.
    // Ended contracts do not stand in the way.
    co_return ledgerModels<lease::TenantModel>(ledgerSelect(db,
        pmsr::readSql(QStringLiteral("SELECT t.* FROM {tenant} t\n"
                                     "      WHERE t.user_id = ? AND t.property_id IS NULL\n"
                                     "        AND NOT EXISTS (SELECT 1 FROM {contract} c\n"
                                     "          WHERE c.user_id = t.user_id AND c.tenant_id = t.tenant_id\n"
                                     "            AND c.contract_ended_on IS NULL)")),
        {ownerId}));
}

QCoro::Task<pms::TenantEditorContext> pms::PmsReadRepository::getTenantEditorContext(
    std::optional<lease::ContractModel> currentContract, std::optional<lease::TenantModel> currentTenant,
    bool isLandlord, std::optional<QString> preferredPropertyId, QString ownerId, QString userId)
{
    co_await m_projection.ensureOwnerReady(ownerId);
    core::Database &db = *co_await m_projection.database();
    const QString preferred = preferredPropertyId.value_or(QString()).trimmed();

    // Arguments are added in step with the question marks: owner, preferred property, those of the
    // access predicate, preferred property again for the order, and the limit. Moving one part of
    // the text means moving its argument too.
    std::vector<core::SqlValue> arguments {ownerId};
    QStringList conditions {QStringLiteral("r.owner_id = ?")};
    // Offers properties with neither an active contract nor a tenant of their own. The preferred
    // one is let in even when occupied, so a property already chosen stays selectable.
    QString vacancy = QStringLiteral("(\n"
                                     "        (COALESCE(r.direct_active_contracts, 0) = 0\n"
                                     "          AND COALESCE(r.direct_tenant_count, 0) = 0)\n"
                                     "        ");
    if (!preferred.isEmpty()) {
        vacancy += QStringLiteral("OR r.property_id = ?");
        arguments.emplace_back(preferred);
    }
    conditions << vacancy + QStringLiteral("\n      )");
    pmsr::appendAccessPredicate(conditions, arguments, isLandlord, QStringLiteral("r.owner_id"),
        QStringLiteral("r.property_id"), userId);
    QString order = QStringLiteral("\n      ORDER BY ");
    if (!preferred.isEmpty()) {
        // Puts the preferred property ahead of the catalogue order, so the row limit cannot cut it
        // off.
        order += QStringLiteral("CASE WHEN r.property_id = ? THEN 0 ELSE 1 END,");
        arguments.emplace_back(preferred);
    }
    // The clamp leaves 200 as it is, so at most 200 properties are read.
    arguments.emplace_back(qint64(std::clamp(200, 25, 250)));
    const QString sql = pmsr::catalogueSelect() + conditions.join(QStringLiteral(" AND ")) + order
        + QStringLiteral(" r.sort_bucket, r.sort_number, r.sort_name,\n        r.property_id\n      LIMIT ?");

    std::vector<pms::PropertyCatalogueReadRow> rows;
    pms::TenantEditorContext context;
    for (const pms::Row &row : pms::selectRows(db, sql, arguments)) {
        rows.push_back(pms::PropertyCatalogueReadRow::fromMap(row));
        // The id refers into the last row and is copied out before the next push_back could move
        // the rows.
        if (const std::optional<QString> &id = rows.back().property.propertyId; id && !id->isEmpty())
            context.assignablePropertyIds << *id;
    }
    // Fetches the ancestors of all listed properties in one call instead of one call for each
    // property.
    const QHash<QString, std::vector<properties::PropertyModel>> chains
        = co_await hierarchyMap(ownerId, context.assignablePropertyIds, true);

    LedgerKeyedModels<properties::PropertyModel> properties;
    LedgerKeyedModels<lease::ContractModel> contracts;
    LedgerKeyedModels<lease::TenantModel> tenants;
    // The caller's contract and tenant go in first and so lead their lists, even if no catalogue
    // row holds them. If a row has the same id, its version replaces theirs in that place.
    if (currentContract)
        contracts.add(*currentContract, currentContract->contractId);
    if (currentTenant)
        tenants.add(*currentTenant, currentTenant->tenantId);
    for (const pms::PropertyCatalogueReadRow &row : rows) {
        properties.add(row.property, row.property.propertyId);
        // Neighbouring properties often share a parent; the keyed collection keeps such a parent
        // once.
        for (const properties::PropertyModel &ancestor :
            chains.value(row.property.propertyId.value_or(QString())))
            properties.add(ancestor, ancestor.propertyId);
        if (row.contract)
            contracts.add(*row.contract, row.contract->contractId);
        if (row.tenant)
            tenants.add(*row.tenant, row.tenant->tenantId);
    }
    context.properties = properties.take();
    context.contracts = contracts.take();
    context.tenants = tenants.take();
    co_return context;
}
