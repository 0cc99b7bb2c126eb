/*
 * Collects one tenant's contract history into a single report snapshot. The path runs from the
 * tenant row to the contracts, through their ids to agreements and on to payments, and from the
 * contracts' property ids to hierarchies and logs; each step needs the ids of the one before. A
 * landlord reads by owner alone, while for a member an access CTE narrows the contracts to
 * accessible properties. An unknown tenant or a member without access ends early with the empty
 * snapshot.
 */
#include "read_model/pms_tenant_contract_reads.h"

#include "features/lease/data/rental_ledger_batch_source.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"
#include "read_model/pms_store_rows.h"
#include "read_model/rows/pms_property_records.h"

namespace pms {

namespace pmsr = pms::read;

namespace {

using TenantContractRows = std::vector<store::LocalRow>;

TenantContractRows tenantContractQuery(
    core::Database &db, const QString &sql, const std::vector<core::SqlValue> &arguments)
{
    return lease::rawQueryOn(db)(sql, arguments);
}

// The rows of every chunk of ids through the statement head, closed with ")" and the tail.
TenantContractRows tenantContractChunks(core::Database &db, const QString &head, const QString &ownerId,
    const QStringList &ids, const QString &tail = {})
{
    TenantContractRows all;
    for (const QStringList &chunk : pms::idChunks(ids)) {
        // The owner is bound first, so a head must place its user_id condition before the opened
        // IN list. The tail is repeated in each chunk's statement, which means an ORDER BY there
        // orders the rows of that chunk. Without ids there are no chunks and no statement runs.
        std::vector<core::SqlValue> arguments {ownerId};
        pms::append(arguments, chunk);
        TenantContractRows rows = tenantContractQuery(
            db, head + pms::placeholders(chunk.size()) + QLatin1Char(')') + tail, arguments);
        all.insert(all.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return all;
}

QStringList tenantContractTexts(const TenantContractRows &rows, const QString &column)
{
    QStringList texts;
    // A NULL or missing column becomes an empty text, which idChunks and cleanIds drop later on.
    for (const store::LocalRow &row : rows)
        texts << pms::sortText(pms::cell(row, column));
    return texts;
}

template<class Model>
std::vector<Model> tenantContractModels(const TenantContractRows &rows)
{
    std::vector<Model> models;
    models.reserve(rows.size());
    for (const store::LocalRow &row : rows)
        models.push_back(Model::fromJson(pms::normalizeModelRow(row)));
    return models;
}

} // namespace

} // namespace pms
  // namespace

namespace pms {

QCoro::Task<PmsReportReadSnapshot> TenantContractReads::readTenantContractSnapshot(
    bool isLandlord, QString ownerId, QString tenantId, QString userId)
{
    if (ownerId.isEmpty() || userId.isEmpty() || tenantId.isEmpty())
        co_return PmsReportReadSnapshot::empty();
    co_await m_projection.ensureInstalled();
    core::Database &db = *co_await m_projection.database();
    const TenantContractRows tenantRows = tenantContractQuery(db,
        pmsr::readSql(QStringLiteral("SELECT * FROM {tenant} WHERE user_id = ? AND tenant_id = ? LIMIT 1")),
        {ownerId, tenantId});
    if (tenantRows.empty())
        co_return PmsReportReadSnapshot::empty();

    // For a landlord both stay empty, and the statement below starts straight with its SELECT. For
    // a member they hold the CTE that defines accessible_property and the values for its
    // placeholders.
    std::vector<core::SqlValue> accessArguments;
    QString access;
    if (!isLandlord) {
        std::pair<std::vector<core::SqlValue>, QString> cte = pmsr::sourceAccessCte(false, ownerId, userId);
        accessArguments = std::move(cte.first);
        access = cte.second;
    }
    std::vector<core::SqlValue> arguments = accessArguments;
    // The CTE's text stands first in the statement, so its arguments precede the owner and the
    // tenant.
    arguments.insert(arguments.end(), {ownerId, tenantId});
    // INDEXED BY makes SQLite refuse the statement if that index doesn't exist, so the index name
    // here has to change together with the schema. The contract id settles the order of equal
    // start dates.
    const TenantContractRows contractRows = tenantContractQuery(db,
        QStringLiteral("      ") + access
            + pmsr::readSql(QStringLiteral(
                "\n      SELECT c.* FROM {contract} c INDEXED BY idx_pms_source_contract_tenant_active\n"
                "      WHERE c.user_id = ? AND c.tenant_id = ?\n      "))
            + (isLandlord
                    ? QString()
                    : QStringLiteral("AND c.property_id IN (SELECT property_id FROM accessible_property)"))
            + QStringLiteral("\n      ORDER BY c.contract_start_date DESC, c.contract_id DESC\n    "),
        arguments);
    // A member without a visible contract still sees a tenant placed in a granted property.
    if (!isLandlord && contractRows.empty()) {
        std::vector<core::SqlValue> placed = accessArguments;
        // A tenant without a property binds NULL here, which equals nothing in SQL, so the member
        // gets the empty snapshot.
        placed.push_back(pms::cell(tenantRows.front(), QStringLiteral("property_id")));
        if (tenantContractQuery(db,
                access
                    + QStringLiteral(
                        "\n        SELECT 1 FROM accessible_property WHERE property_id = ? LIMIT 1\n      "),
                placed)
                .empty())
            co_return PmsReportReadSnapshot::empty();
    }

    // Contract ids lead to agreements and agreement ids to payments. When one level has no rows,
    // the next gets no ids and comes back empty without a query.
    const TenantContractRows agreementRows = tenantContractChunks(db,
        pmsr::readSql(
            QStringLiteral("SELECT * FROM {agreement}\n        WHERE user_id = ? AND contract_id IN (")),
        ownerId, tenantContractTexts(contractRows, QStringLiteral("contract_id")));
    const TenantContractRows paymentRows = tenantContractChunks(db,
        pmsr::readSql(
            QStringLiteral("SELECT * FROM {payment}\n        WHERE user_id = ? AND agreement_id IN (")),
        ownerId, tenantContractTexts(agreementRows, QStringLiteral("agreement_id")));

    // Several contracts can name the same property, so the ids are made unique. They come from
    // contracts alone: a tenant who is only placed in a property gets a snapshot without
    // properties or logs.
    const QStringList propertyIds
        = cleanIds(tenantContractTexts(contractRows, QStringLiteral("property_id")));
    const PropertyHierarchies hierarchies
        = co_await m_repository.getPropertyHierarchies(ownerId, propertyIds, true);
    std::vector<properties::PropertyModel> properties;
    QHash<QString, std::size_t> positions;
    for (const auto &entry : hierarchies) {
        for (const properties::PropertyModel &property : entry.second) {
            const QString id = property.propertyId.value_or(QString());
            // Chains share their upper levels, so a property can turn up more than once. A later
            // copy replaces the earlier one in its old place: chains A, B and A, C give A, B, C,
            // with A taken from the second.
            if (const auto found = positions.constFind(id); found != positions.constEnd()) {
                properties[*found] = property;
            } else {
                positions.insert(id, properties.size());
                properties.push_back(property);
            }
        }
    }

    // Logs are read for the contracts' own properties and not for the ancestors that the
    // hierarchies added.
    std::vector<properties::PropertyLogModel> logs;
    for (const store::LocalRow &row : tenantContractChunks(db,
             pmsr::readSql(
                 QStringLiteral("SELECT * FROM {log}\n        WHERE user_id = ? AND property_id IN (")),
             ownerId, propertyIds, QStringLiteral("\n        ORDER BY created_at DESC, log_id DESC"))) {
        // The store row is walked as column and value pairs, whereas recordLogFromRaw is given a
        // Row filled by column name.
        Row named;
        for (const auto &[column, value] : row)
            named.insert(column, value);
        logs.push_back(pmsr::recordLogFromRaw(named));
    }

    PmsReportReadSnapshot snapshot;
    snapshot.slice.properties = std::move(properties);
    snapshot.slice.tenants = tenantContractModels<lease::TenantModel>(tenantRows);
    snapshot.slice.contracts = tenantContractModels<lease::ContractModel>(contractRows);
    snapshot.slice.agreements = tenantContractModels<lease::AgreementModel>(agreementRows);
    snapshot.slice.payments = tenantContractModels<lease::PaymentModel>(paymentRows);
    snapshot.logs = std::move(logs);
    co_return snapshot;
}

QCoro::Task<PmsReportReadSnapshot> PmsReadRepository::getTenantContractSnapshot(
    bool isLandlord, QString ownerId, QString tenantId, QString userId)
{
    // The reader holds references to this repository and its projection, so both must outlive the
    // awaited read. The reader itself lives in this coroutine's frame, which is why the result is
    // awaited here and the inner task isn't simply returned.
    TenantContractReads reads(m_projection, *this);
    co_return co_await reads.readTenantContractSnapshot(
        isLandlord, std::move(ownerId), std::move(tenantId), std::move(userId));
}

} // namespace pms
