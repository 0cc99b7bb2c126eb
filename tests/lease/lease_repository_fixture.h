/*
 * Builds a fresh lease repository for each test from the session, store, read side and clock that
 * the base fixture holds. The helpers write rows straight to the store and go around the
 * repository, so a test can set up states that the repository itself would refuse. Properties are
 * also announced to the read side.
 */
#pragma once

// A lease repository over the store fixture, with helpers that put rows of one workspace.

#include "features/lease/data/repositories/lease_repository_impl.h"
#include "lease/lease_fixture.h"

#include <optional>

namespace leasetest {

inline const QString repositoryOwner = QStringLiteral("owner-1");

class LeaseRepositoryTest : public LeaseStoreTest {
protected:
    void SetUp() override
    {
        LeaseStoreTest::SetUp();
        // The optional lets construction wait until the base SetUp has run, since the store is
        // dereferenced here.
        m_repository.emplace(m_session, *m_store, m_readSide, m_clock);
    }

    lease::LeaseRepositoryImpl &repository() { return *m_repository; }

    // Another owner can be passed to make a row of a different workspace; the id reaches the read
    // side's list either way.
    void putProperty(
        const QString &id, std::optional<QString> parent = std::nullopt, QString owner = repositoryOwner)
    {
        store::Property property;
        property.propertyId = id;
        property.parentId = std::move(parent);
        property.userId = std::move(owner);
        property.propertyName = id;
        property.propertyType = core::PropertyType::room;
        m_store->upsert(property);
        m_readSide.properties << id;
    }
    store::Contract putContract(const QString &id, const QString &propertyId, std::optional<QString> tenant,
        bool ended = false, std::optional<QString> terms = std::nullopt)
    {
        store::Contract contract;
        contract.contractId = id;
        contract.userId = repositoryOwner;
        contract.tenantId = std::move(tenant);
        contract.propertyId = propertyId;
        contract.propertyType = core::PropertyType::room;
        contract.contractStartDate = core::DateTime::local(2025, 1, 1);
        contract.isDurationPreferred = false;
        contract.contractEndDate = core::DateTime::local(2025, 6, 30);
        contract.rentalTermsJson = std::move(terms);
        // An ended lease stops on 1 February, well before its agreed end of 30 June, so the two
        // dates can be told apart.
        if (ended)
            contract.contractEndedOn = core::DateTime::local(2025, 2, 1);
        return m_store->upsert(contract);
    }
    // Putting the same id again rewrites the row, which is how a test gives an agreement a terms
    // history later on.
    store::Agreement putAgreement(const QString &id, const QString &contractId, const QString &propertyId,
        std::optional<QString> history = std::nullopt)
    {
        store::Agreement agreement;
        agreement.agreementId = id;
        agreement.contractId = contractId;
        agreement.paymentCycle = 1;
        agreement.rentPrice = 1000;
        agreement.userId = repositoryOwner;
        agreement.propertyId = propertyId;
        agreement.termsHistoryJson = std::move(history);
        agreement.updatedAt = core::DateTime::local(2025, 1, 1);
        return m_store->upsert(agreement);
    }

    std::vector<store::Payment> payments() { return m_store->get<store::Payment>(); }

    void clearFaults(const QString &table)
    {
        // A fault trigger would go on failing later writes, so tests that loop over faults drop it
        // between cases. IF EXISTS covers operations that have no trigger; for Payment the names
        // run from fault_Payment_INSERT to fault_Payment_DELETE.
        for (const char *op : {"INSERT", "UPDATE", "DELETE"})
            m_store->database().exec(
                QStringLiteral("DROP TRIGGER IF EXISTS temp.fault_%1_%2").arg(table, op));
    }

    std::optional<lease::LeaseRepositoryImpl> m_repository;
};

} // namespace leasetest
