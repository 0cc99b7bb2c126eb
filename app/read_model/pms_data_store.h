#pragma once

#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_log_model.h"
#include "features/properties/models/property_model.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

namespace pms {

// An immutable, fully indexed snapshot of one workspace's lease and property records for the
// ledger screens: every lookup is a map access, tree walks are computed once per id. Lookups hand
// out pointers into the store's own copies of the input lists (implicitly shared with the caller's,
// so a caller changing its lists leaves the store as it was). Used on one thread at a time: the
// caches fill lazily and are not synchronised.
class PMSDataStore {
public:
    struct Inputs {
        QList<lease::AgreementModel> agreements;
        QList<lease::ContractModel> contracts;
        QList<lease::PaymentModel> payments;
        QList<properties::PropertyModel> properties;
        QList<properties::PropertyLogModel> propertyLogs;
        QList<lease::TenantModel> tenants;
    };

    template<class M>
    using Refs = QList<const M *>;

    static std::shared_ptr<const PMSDataStore> build(Inputs inputs);

    // The same for the same list objects (shared data) with the same numbers of properties,
    // contracts and payments.
    std::size_t fingerprint() const { return m_fingerprint; }
    const QList<properties::PropertyModel> &properties() const { return m_properties; }
    const QList<lease::TenantModel> &tenants() const { return m_tenants; }
    const QList<lease::ContractModel> &contracts() const { return m_contracts; }
    const QList<lease::AgreementModel> &agreements() const { return m_agreements; }
    const QList<lease::PaymentModel> &payments() const { return m_payments; }

    const properties::PropertyModel *getProperty(const QString &propertyId) const;
    const lease::TenantModel *getTenant(const QString &tenantId) const;
    const Refs<lease::TenantModel> &getTenantsByPropertyId(const QString &propertyId) const;
    const Refs<lease::ContractModel> &getContractsForProperty(const QString &propertyId) const;
    const Refs<lease::AgreementModel> &getAgreementsForContract(const QString &contractId) const;
    // Only payments with an actual paid date, newest first.
    const Refs<lease::PaymentModel> &getPaidPaymentsForAgreement(const QString &agreementId) const;
    const Refs<properties::PropertyLogModel> &getPropertyLogs(const QString &propertyId) const;
    // The agreement whose newest paid payment is latest; the first one when none is later.
    const lease::AgreementModel *getLatestAgreementForContract(const QString &contractId) const;

    // Parent first, topmost last, without the property; a parent loop ends the walk.
    const Refs<properties::PropertyModel> &getAncestors(const QString &propertyId) const;
    // Depth first, children in input order, each subtree before the next sibling.
    const Refs<properties::PropertyModel> &getAllDescendants(const QString &propertyId) const;
    // The property's own logs, then those of each descendant in descendant order.
    const Refs<properties::PropertyLogModel> &getLogsWithDescendants(const QString &propertyId) const;

    // The property's subtree as properties and logs, with only the property's own contracts and
    // their agreements, payments and tenants. The last 24 are kept.
    std::shared_ptr<const PMSDataStore> filterByProperty(const QString &propertyId) const;

    static constexpr int filteredStoresKept = 24;

private:
    PMSDataStore() = default;
    void index();

    std::size_t m_fingerprint = 0;
    QList<properties::PropertyModel> m_properties;
    QList<lease::TenantModel> m_tenants;
    QList<lease::ContractModel> m_contracts;
    QList<lease::AgreementModel> m_agreements;
    QList<lease::PaymentModel> m_payments;
    QList<properties::PropertyLogModel> m_logs;

    QHash<QString, const properties::PropertyModel *> m_propertyById;
    QHash<QString, Refs<properties::PropertyModel>> m_childrenByParent;
    QHash<QString, const lease::TenantModel *> m_tenantById;
    QHash<QString, Refs<lease::TenantModel>> m_tenantsByProperty;
    QHash<QString, Refs<lease::ContractModel>> m_contractsByProperty;
    QHash<QString, Refs<lease::AgreementModel>> m_agreementsByContract;
    QHash<QString, Refs<lease::PaymentModel>> m_paymentsByAgreement;
    QHash<QString, Refs<lease::PaymentModel>> m_paidPaymentsByAgreement;
    QHash<QString, const lease::AgreementModel *> m_latestAgreementByContract;
    QHash<QString, Refs<properties::PropertyLogModel>> m_logsByProperty;

    // Node-based, so the references handed out stay valid while the caches grow.
    mutable std::unordered_map<QString, Refs<properties::PropertyModel>> m_ancestors;
    mutable std::unordered_map<QString, Refs<properties::PropertyModel>> m_descendants;
    mutable std::unordered_map<QString, Refs<properties::PropertyLogModel>> m_subtreeLogs;
    mutable QHash<QString, std::shared_ptr<const PMSDataStore>> m_filtered;
    mutable QStringList m_filteredOrder;
};

} // namespace pms
