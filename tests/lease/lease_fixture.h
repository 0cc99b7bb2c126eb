/*
 * Gives lease tests a real store to write to and lets them look at or break those writes.
 * LeaseStoreTest builds the store in a folder of its own, with a fake clock and a local crash
 * reporter, and signs in a landlord. FakeReadSide stands beside it, answers from sets the test
 * fills and logs its calls as text. A Gate can stop a coroutine halfway so that a test can change
 * something meanwhile. A test can make a chosen row change fail and compare snapshots of the
 * tables around it.
 */
#pragma once

// A store in a temporary folder, a signed-in session and a read side that records its calls.

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/local_crash_reporter.h"
#include "core/session/user_session.h"
#include "core/statement.h"
#include "features/lease/data/lease_read_side.h"
#include "store/vadar_repository.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace leasetest {

// A wait that a test opens by hand; co_await gate.wait().
class Gate {
public:
    // An open gate is passed without suspending; a closed one stores the coroutine's handle. There
    // is room for one waiter, so a gate takes one pending wait at a time, and it must outlive that
    // wait.
    struct Wait {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiter = handle; }
        void await_resume() const noexcept { }
    };
    Wait wait() { return Wait {this}; }

    void open()
    {
        // Set before the resume, so a coroutine that waits on the same gate again passes. The
        // handle is cleared first too, so a second open() resumes nothing. The waiter runs inside
        // this call until it next suspends or ends.
        m_open = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

class FakeReadSide final : public lease::LeaseReadSide {
public:
    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override
    {
        // Logged before any wait, so a held read already shows in calls. A landlord gives 1 in the
        // first place, anyone else 0.
        calls << QStringLiteral("edit %1 %2 %3 %4").arg(isLandlord).arg(ownerId, propertyId, userId);
        // The pointer is taken out before the wait, so the gate catches one read and a second read
        // meanwhile goes through.
        if (Gate *gate = std::exchange(editGate, nullptr)) {
            waiting = true;
            co_await gate->wait();
            waiting = false;
        }
        // Checked after the wait, so changes a test makes to the sets while the read is held
        // decide the answer. A landlord skips this check but still needs the property to exist.
        if (!isLandlord && !accessible.contains(propertyId))
            co_return std::nullopt;
        if (!properties.contains(propertyId))
            co_return std::nullopt;
        properties::PropertyModel model;
        model.propertyId = propertyId;
        co_return model;
    }
    QCoro::Task<> refreshLeaseRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds) override
    {
        // Logged before the failure below, so a refresh that throws is still counted as tried. The
        // exception travels in the task to whoever awaits it.
        calls << QStringLiteral("lease %1 %2 %3").arg(contractIds.join(','), ownerId, propertyIds.join(','));
        if (failRefresh)
            throw std::runtime_error("projection busy");
        co_return;
    }
    QCoro::Task<> refreshPaymentRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds) override
    {
        calls
            << QStringLiteral("payment %1 %2 %3").arg(contractIds.join(','), ownerId, propertyIds.join(','));
        if (failRefresh)
            throw std::runtime_error("projection busy");
        co_return;
    }
    QCoro::Task<> refreshPropertyLogRowsNow(QString ownerId, QStringList propertyIds) override
    {
        // The property ids come before the owner here, unlike in the other refresh entries: "logs
        // p1,p2 owner-1".
        calls << QStringLiteral("logs %1 %2").arg(propertyIds.join(','), ownerId);
        if (failRefresh)
            throw std::runtime_error("projection busy");
        co_return;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) override
    {
        // Sorts its own copy, so expected text does not depend on the caller's order; the other
        // refreshes log ids as given.
        propertyIds.sort();
        calls << QStringLiteral("rows %1 %2").arg(ownerId, propertyIds.join(','));
        if (failRefresh)
            throw std::runtime_error("projection busy");
        co_return;
    }

    QStringList calls;
    // When set, the next property read waits for it to open.
    Gate *editGate = nullptr;
    bool waiting = false;
    QSet<QString> properties;
    // Properties that a user who is not a landlord may read; an id must also be in properties to
    // be found.
    QSet<QString> accessible;
    // Makes the four refresh methods throw; getPropertyForEdit ignores it.
    bool failRefresh = false;
};

inline core::User landlord(const QString &id)
{
    core::User user;
    user.userId = id;
    user.role = core::UserRole::landlord;
    return user;
}

// createdBy ties the member to the owner's account; landlord() leaves that field at its default.
inline core::User member(
    const QString &id, const QString &owner, core::UserRole role = core::UserRole::manager)
{
    core::User user;
    user.userId = id;
    user.role = role;
    user.createdBy = owner;
    return user;
}

class LeaseStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Qt's test mode puts Documents in $HOME, which every test process on the machine shares (and
        // some tests clear): each test has a home of its own.
        m_home = qgetenv("HOME");
        // Must come before the store is created, so that paths derived from the home folder
        // already point into this test's folder.
        qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
        core::CrashReporter::install(m_reporter);
        store::StoreSettings settings;
        // A loopback address, so requests to the backend stay on this machine.
        settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
        settings.publicKey = QStringLiteral("public-key");
        settings.storeFolder = m_dir.path();
        settings.clock = &m_clock;
        auto created = store::VadarRepository::create(settings);
        ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
        m_store = std::move(*created);
        m_store->initialize();
        m_session.updateUser(landlord(QStringLiteral("owner-1")));
    }
    void TearDown() override
    {
        core::CrashReporter::install(nullptr);
        // m_home is unset when SetUp stopped before reading it, and HOME was then not changed
        // either.
        if (m_home)
            qputenv("HOME", *m_home);
    }

    // Every row of every table of the store and of its queue, as text, to compare before and after.
    std::map<QString, QStringList> allTables()
    {
        std::map<QString, QStringList> tables;
        for (const QString &schema : {QStringLiteral("main"), store::VadarRepository::queueSchema()}) {
            QStringList names;
            // SQLite's own tables are left out, since they hold bookkeeping and not the store's
            // rows.
            core::Statement list = m_store->database().prepare(QStringLiteral(
                "SELECT name FROM \"%1\".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
                                                                   .arg(schema));
            while (list.step())
                names << list.columnText(0);
            for (const QString &name : names) {
                QStringList rows;
                core::Statement read = m_store->database().prepare(
                    QStringLiteral("SELECT * FROM \"%1\".\"%2\"").arg(schema, name));
                while (read.step()) {
                    QStringList cells;
                    for (int i = 0; i < read.columnCount(); ++i)
                        cells << read.columnText(i);
                    rows << cells.join(QLatin1Char('|'));
                }
                // The schema is part of the key, so tables of the same name in both schemas stay
                // apart. An empty table still gets an entry, with no rows.
                tables[schema + QLatin1Char('.') + name] = rows;
            }
        }
        return tables;
    }

    // Makes the n-th row change (insert, update or delete) of the table fail from now on.
    void failWriteNumber(const QString &table, int n)
    {
        auto &db = m_store->database();
        // Temporary tables and triggers belong to this connection and stay out of the store's own
        // schema, so allTables() does not list them. The single counter row serves every table
        // given to this method, and each call sets it back to zero.
        db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS fault_count (n INTEGER)"));
        db.exec(QStringLiteral("DELETE FROM fault_count"));
        db.exec(QStringLiteral("INSERT INTO fault_count VALUES (0)"));
        for (const QString &op :
            {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
            // Removes the trigger of an earlier call, which would otherwise block the new one and
            // keep the old n.
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.fault_%1_%2").arg(table, op));
            // With n = 2 the first row change raises the count to 1 and passes; the second raises
            // it to 2 and aborts. ABORT undoes the whole statement, the counting included, so the
            // count falls back to 1 and the next attempt fails as well. Inserts, updates and
            // deletes share the count.
            db.exec(QStringLiteral(
                "CREATE TEMP TRIGGER fault_%1_%2 BEFORE %2 ON main.\"%1\" BEGIN "
                "UPDATE fault_count SET n = n + 1; "
                "SELECT RAISE(ABORT, 'injected fault') WHERE (SELECT n FROM fault_count) = %3; END")
                        .arg(table, op)
                        .arg(n));
        }
    }

    // Declared first and so destroyed last, after the store that keeps its files in it. The clock
    // too is declared ahead of the store, which is given its address.
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_home;
    core::FakeClock m_clock {core::DateTime::utc(2025, 3, 10, 9, 0)};
    std::shared_ptr<core::LocalCrashReporter> m_reporter = std::make_shared<core::LocalCrashReporter>();
    std::unique_ptr<store::VadarRepository> m_store;
    core::UserSession m_session;
    FakeReadSide m_readSide;
};

} // namespace leasetest
