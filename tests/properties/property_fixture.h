/*
 * Runs the real property repository against a real store and a temporary media folder, with the
 * read side replaced by one that keeps a log. That read side still checks rights against the store
 * and runs the jobs and deletion steps it is given, so writes have their true effect. The seeding
 * helpers write rows straight to the store, past the repository, and so leave no entry in the log.
 * The base fixture's setup has to run before a helper or repository() is used, as they go through
 * its store pointer.
 */
#pragma once

// A store in a temporary folder with a signed-in landlord, a read side that records its calls, and
// helpers that seed the hierarchy, leases and grants.

#include "core/broadcast.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "features/properties/data/models/store_property_mapper.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "features/properties/data/repositories/property_write_guard.h"
#include "lease/lease_fixture.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <stdexcept>

namespace proptest {

using leasetest::landlord;
using leasetest::member;

// Calls are logged as short strings for tests to compare, so a change of wording or order here
// changes what those tests must expect.
class FakePropertyReadSide final : public properties::PropertyReadSide {
public:
    // Takes a reference to the owning pointer, not to the store, so a call uses whichever store
    // the pointer holds at that moment, even one put there after this object was built.
    FakePropertyReadSide(core::UserSession &session, std::unique_ptr<store::VadarRepository> &store)
        : m_session(session), m_store(store)
    {
    }

    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override
    {
        calls << QStringLiteral("edit ") + propertyId;
        // Built for this call from the current session and store, so a change of user between two
        // calls is respected.
        properties::PropertyWriteGuard guard(m_session, *m_store);
        const auto row = guard.ownedProperty(ownerId, propertyId);
        // A landlord needs to own the row; another user also needs a grant. An unknown property
        // and a refused one both come back empty, so the caller cannot tell them apart.
        if (!row || (!isLandlord && !guard.hasGrantOnOrAbove(ownerId, propertyId, userId)))
            co_return std::nullopt;
        co_return properties::StorePropertyMapper::toModel(*row);
    }
    QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) override
    {
        // Logs the number of ids, not the ids: two properties of owner-1 give "rows owner-1 2".
        calls << QStringLiteral("rows %1 %2").arg(ownerId).arg(propertyIds.size());
        // Thrown after the call is logged but before the broadcast, so a failed refresh shows in
        // the log while the listeners hear nothing. The exception reaches whoever awaits the task.
        if (failRefresh)
            throw std::runtime_error("projection busy");
        // As the read model tells of the owner's rows projected anew.
        projected.send({ownerId});
        co_return;
    }
    QCoro::Task<> refreshLeaseRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds) override
    {
        // Ids are joined by commas, so contracts c1 and c2 on property p1 give "leases c1,c2
        // owner-1 p1".
        calls << QStringLiteral("leases %1 %2 %3").arg(contractIds.join(','), ownerId, propertyIds.join(','));
        co_return;
    }
    QCoro::Task<> withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job) override
    {
        // What the job logs lies between pause and resume, which lets a test check that the work
        // was done inside the pause. A resume entry also shows that the job ended without
        // throwing.
        calls << QStringLiteral("pause ") + ownerId;
        co_await job();
        calls << QStringLiteral("resume ") + ownerId;
    }
    void deletePropertyWithLiveCounts(
        const std::function<void()> &deletionStep, const QString &ownerId, const QString &propertyId) override
    {
        // Kept in a list of its own, so deletions do not show among the other calls.
        deleted << propertyId;
        // The hook runs before the deletion step, so a test can look at the store as it was, or
        // throw to keep the step from running.
        if (onDelete)
            onDelete(propertyId);
        deletionStep();
        Q_UNUSED(ownerId);
    }
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId) override
    {
        calls << QStringLiteral("reconcile %1 %2").arg(ownerId).arg(propertyIds.size());
        co_return;
    }

    QStringList calls;
    QStringList deleted;
    // Stays in force until the test resets it, so each refresh of property rows fails meanwhile.
    bool failRefresh = false;
    core::Broadcast<QSet<QString>> projected;
    std::function<void(const QString &)> onDelete;

private:
    core::UserSession &m_session;
    std::unique_ptr<store::VadarRepository> &m_store;
};

class PropertyStoreTest : public leasetest::LeaseStoreTest {
protected:
    void SetUp() override
    {
        // The base setup comes first, as the rest of the fixture builds on its store and session.
        // A folder that could not be made is a fatal failure, which keeps the test body from
        // running.
        LeaseStoreTest::SetUp();
        ASSERT_TRUE(m_documents.isValid());
    }

    // The same id is the default owner in addProperty(), so the rows of the different helpers
    // belong together.
    QString owner() const { return QStringLiteral("owner-1"); }

    properties::PropertyMediaFiles media() const
    {
        return properties::PropertyMediaFiles(m_documents.path(), m_clock);
    }

    // Builds a new repository on each call, bound to the store held at that time. Repositories
    // made within one test share the session and the read side, and so write to the same log.
    properties::PropertyRepositoryImpl repository()
    {
        return properties::PropertyRepositoryImpl(
            *m_store, nullptr, m_session, m_fakeReadSide, media(), m_clock);
    }

    // Replaces the signed-in user by a member under the same owner. It gives no right to a
    // property; grant() does that.
    void signInMember(const QString &id = QStringLiteral("member-1"))
    {
        m_session.updateUser(member(id, owner()));
    }

    // The parent is stored as given and not looked up, so a test decides whether it exists; no
    // parent makes a top row. The name is derived from the id, for example "Name s1". The result
    // is the row as the store returned it.
    store::Property addProperty(const QString &id, const QString &level, const std::optional<QString> &parent,
        const QString &userId = QStringLiteral("owner-1"), const std::optional<QString> &terms = std::nullopt)
    {
        store::Property row;
        row.propertyId = id;
        row.propertyName = QStringLiteral("Name ") + id;
        row.propertyType = core::propertyTypeFromStoredValue(level);
        row.fillHierarchyKinds();
        row.parentId = parent;
        row.userId = userId;
        row.rentalTermsJson = terms;
        return m_store->upsert(row);
    }

    void grant(const QString &userId, const QString &propertyId)
    {
        m_store->upsert(store::UserPropertyAccess::grant(userId, propertyId, std::nullopt));
    }

    // Neither the property nor the tenant is created here, so a test that needs them must seed
    // them itself. The start date is fixed, which keeps results free of the day the test runs.
    store::Contract addContract(const QString &id, const QString &propertyId, const QString &tenantId,
        const std::optional<QString> &terms = std::nullopt)
    {
        store::Contract contract;
        contract.contractId = id;
        contract.userId = owner();
        contract.propertyId = propertyId;
        contract.tenantId = tenantId;
        contract.contractStartDate = core::DateTime::local(2025, 1, 1);
        contract.rentalTermsJson = terms;
        return m_store->upsert(contract);
    }

    // The default rent of 1000 on cycle 1 matches addPayment(), which pays 1000 for cycle 1. With
    // a rent of 1500 the same payment falls 500 short.
    store::Agreement addAgreement(const QString &id, const QString &contractId, double rent = 1000)
    {
        store::Agreement agreement;
        agreement.agreementId = id;
        agreement.contractId = contractId;
        agreement.userId = owner();
        agreement.paymentCycle = 1;
        agreement.rentPrice = rent;
        agreement.updatedAt = core::DateTime::local(2025, 1, 1);
        return m_store->upsert(agreement);
    }

    store::Payment addPayment(const QString &id, const QString &agreementId)
    {
        store::Payment payment;
        payment.paymentId = id;
        payment.agreementId = agreementId;
        payment.userId = owner();
        payment.paidAmount = 1000;
        payment.paidForCycle = 1;
        payment.actualPayedDate = core::DateTime::local(2025, 2, 1);
        return m_store->upsert(payment);
    }

    // The picture and id file are stored as plain text and no file is made for them; pass a path
    // from mediaFile() when the file has to exist.
    store::Tenant addTenant(const QString &id, const std::optional<QString> &propertyId,
        const std::optional<QString> &picture = std::nullopt,
        const std::optional<QString> &idFile = std::nullopt)
    {
        store::Tenant tenant;
        tenant.tenantId = id;
        tenant.userId = owner();
        tenant.tenantFirstName = QStringLiteral("Tenant ") + id;
        tenant.propertyId = propertyId;
        tenant.tenantPictureUrl = picture;
        tenant.tenantIdUrl = idFile;
        return m_store->upsert(tenant);
    }

    // A file inside the application's media folders.
    QString mediaFile(const QString &relative)
    {
        const QString path
            = QDir(m_documents.path()).filePath(QStringLiteral("Tavenor/Pictures/") + relative);
        // The relative path may contain folders, which are made here because opening a file for
        // writing does not create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The content is written out when the file object closes at the end of the function, so
        // the caller gets the path of a finished file.
        file.write("\xFF\xD8\xFF\xE0 picture");
        return path;
    }

    store::Property storedRow(const QString &id)
    {
        const auto rows
            = m_store->get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), id));
        // Reports a missing row and a duplicate one alike, but does not end the test. Hence the
        // empty row below, which avoids reading the front of an empty list.
        EXPECT_EQ(rows.size(), 1u) << id.toStdString();
        return rows.empty() ? store::Property {} : rows.front();
    }

    // Drops every injected fault, so that the next one counts from its own first write.
    void clearFaults()
    {
        // The names are collected to the end before the first drop, so the list of triggers does
        // not change while it is being read. Looking in the temp schema alone leaves the store's
        // own triggers untouched.
        QStringList names;
        core::Statement list = m_store->database().prepare(QStringLiteral(
            "SELECT name FROM temp.sqlite_master WHERE type = 'trigger' AND name LIKE 'fault_%'"));
        while (list.step())
            names << list.columnText(0);
        for (const QString &name : names)
            m_store->database().exec(QStringLiteral("DROP TRIGGER temp.\"%1\"").arg(name));
    }

    // Names the tables whose rows changed.
    void expectSameTables(const std::map<QString, QStringList> &before)
    {
        // The argument must come from allTables() before the action under test. A table that is
        // new since then counts as changed, and rows are compared in the order given, so an equal
        // set in another order counts too.
        const auto after = allTables();
        QStringList changed;
        for (const auto &[name, rows] : after) {
            const auto found = before.find(name);
            if (found == before.end() || found->second != rows)
                changed << name;
        }
        EXPECT_TRUE(changed.isEmpty()) << "changed: " << changed.join(QStringLiteral(", ")).toStdString();
    }

    // Reads without a filter, so rows of other owners are included.
    std::vector<store::Property> storedProperties() { return m_store->get<store::Property>(); }

    // Gives the queued jobs as method and address, such as "POST" followed by a space and the url,
    // in the order the queue lists them.
    QStringList queuedRequests()
    {
        QStringList requests;
        for (const store::HttpJobRow &row : m_store->queue().rows())
            requests << row.requestMethod + QLatin1Char(' ') + row.url;
        return requests;
    }

    // The folder and the files in it are removed when the fixture is destroyed, so paths from
    // mediaFile() are good for one test.
    QTemporaryDir m_documents;
    FakePropertyReadSide m_fakeReadSide {m_session, m_store};
};

} // namespace proptest
