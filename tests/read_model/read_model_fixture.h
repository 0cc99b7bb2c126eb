/*
 * Gives each test a new store, projection service and fake clock, and lets background work end
 * before it takes them down. Tests write store rows with insert and the add helpers, call drainAll
 * so that queued changes reach the read tables, and look at the result with count, value, text or
 * snapshot. Snapshots taken before and after rebuildFromNothing show whether gradual projection
 * and a full rebuild lead to the same rows. The clock and the crash reporter are installed through
 * static calls, so what SetUp installs TearDown has to remove.
 */
#pragma once

// A store in a temporary folder with the projection service over it, and writers of store rows
// straight through SQL (the triggers see them as any store write).

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/ethiopian_calendar_service.h"
#include "core/local_crash_reporter.h"
#include "core/statement.h"
#include "read_model/pms_projection_service.h"
#include "store/vadar_repository.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <memory>

namespace readmodeltest {

using Values = std::vector<std::pair<QString, core::SqlValue>>;

// A derived fixture runs this SetUp before its own and this TearDown after its own, because its
// objects use m_service.
class ReadModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The reporter and the clock are in place before the store is created, so its creation
        // already runs with them.
        core::CrashReporter::install(m_reporter);
        core::EthiopianCalendarService::setClock(&m_clock);
        store::StoreSettings settings;
        // A local address, so a request made during a test does not leave the machine.
        settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
        settings.publicKey = QStringLiteral("public-key");
        settings.storeFolder = m_dir.path();
        settings.clock = &m_clock;
        auto created = store::VadarRepository::create(settings);
        ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
        m_store = std::move(*created);
        m_store->initialize();
        m_service = std::make_unique<pms::PmsProjectionService>(*m_store);
        // Awaited here, so the installation is complete before a test writes its first row.
        runTask(m_service->ensureInstalled());
    }
    void TearDown() override
    {
        // Running work still uses the service, so it has to end before the reset. EXPECT instead
        // of ASSERT lets the cleanup go on after a timeout.
        EXPECT_TRUE(waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
        drainEvents();
        // The service was built over the store, so it goes while the store still exists.
        m_service.reset();
        // The calendar service was given a pointer to m_clock, which ends with this fixture.
        core::EthiopianCalendarService::setClock(nullptr);
        core::CrashReporter::install(nullptr);
    }

    core::Database &db() { return m_store->database(); }

    // Columns a and b of table T give INSERT INTO "T"(a, b) VALUES (?, ?). Only the values are
    // bound; the names go into the SQL as they are, so they must be plain names written in the
    // tests. The list needs at least one column, since SQLite rejects an empty one.
    void insert(const QString &table, const Values &values)
    {
        QStringList columns;
        QStringList marks;
        for (const auto &[column, value] : values) {
            columns << column;
            marks << QStringLiteral("?");
        }
        core::Statement statement = db().prepare(
            QStringLiteral("INSERT INTO \"%1\"(%2) VALUES (%3)")
                .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        // SQLite numbers parameters from 1, and the values follow in the order in which their
        // marks were written.
        int index = 1;
        for (const auto &[column, value] : values)
            statement.bind(index++, value);
        statement.exec();
    }
    void exec(const QString &sql, const std::vector<core::SqlValue> &args = {})
    {
        core::Statement statement = db().prepare(sql);
        int index = 1;
        for (const core::SqlValue &value : args)
            statement.bind(index++, value);
        statement.exec();
    }
    // Returns -1 when the query gives no row, which keeps "nothing found" apart from a real 0.
    qint64 count(const QString &sql, const std::vector<core::SqlValue> &args = {})
    {
        core::Statement statement = db().prepare(sql);
        int index = 1;
        for (const core::SqlValue &value : args)
            statement.bind(index++, value);
        return statement.step() ? statement.columnInt64(0) : -1;
    }
    // A missing row and a NULL in the column both come back as null; a COUNT query tells them
    // apart.
    core::SqlValue value(const QString &sql, const std::vector<core::SqlValue> &args = {})
    {
        core::Statement statement = db().prepare(sql);
        int index = 1;
        for (const core::SqlValue &arg : args)
            statement.bind(index++, arg);
        return statement.step() ? statement.columnValue(0) : core::SqlValue(nullptr);
    }
    // Lets a test compare a value of whatever type with a string. Doubles get six significant
    // digits: 75.5 stays "75.5", but 1234567.0 becomes "1.23457e+06".
    QString text(const QString &sql, const std::vector<core::SqlValue> &args = {})
    {
        const core::SqlValue v = value(sql, args);
        if (const auto *t = std::get_if<QString>(&v))
            return *t;
        if (const auto *i = std::get_if<qint64>(&v))
            return QString::number(*i);
        if (const auto *d = std::get_if<double>(&v))
            return QString::number(*d);
        return QStringLiteral("<null>");
    }

    // Without a parent the column is NULL and the property is a top-level one. The parent id is
    // not looked up, so a test can name a parent that does not exist.
    void addProperty(const QString &owner, const QString &id, const QString &name, const QString &type,
        const std::optional<QString> &parent = std::nullopt, double bedrooms = 0)
    {
        insert(QStringLiteral("Property"),
            {{QStringLiteral("property_id"), id}, {QStringLiteral("user_id"), owner},
                {QStringLiteral("property_name"), name}, {QStringLiteral("property_type"), type},
                {QStringLiteral("parent_id"), parent ? core::SqlValue(*parent) : core::SqlValue(nullptr)},
                {QStringLiteral("bedroom_count"), bedrooms},
                {QStringLiteral("is_publicly_listed"), qint64(0)},
                {QStringLiteral("updated_at"), QStringLiteral("2024-01-01T00:00:00.000000Z")}});
    }
    void addTenant(const QString &owner, const QString &id, const std::optional<QString> &property,
        const QString &first = QStringLiteral("Abebe"), const QString &updated = QStringLiteral("2024-01-01"))
    {
        insert(QStringLiteral("Tenant"),
            {{QStringLiteral("tenant_id"), id}, {QStringLiteral("user_id"), owner},
                {QStringLiteral("property_id"),
                    property ? core::SqlValue(*property) : core::SqlValue(nullptr)},
                {QStringLiteral("tenant_first_name"), first},
                {QStringLiteral("tenant_last_name"), QStringLiteral("Kebede")},
                {QStringLiteral("updated_at"), updated}});
    }
    // The dates are stored as the text given, so the caller chooses their format. A missing tenant
    // or end becomes NULL.
    void addContract(const QString &owner, const QString &id, const std::optional<QString> &tenant,
        const QString &property, const QString &start, const std::optional<QString> &end)
    {
        insert(QStringLiteral("Contract"),
            {{QStringLiteral("contract_id"), id}, {QStringLiteral("user_id"), owner},
                {QStringLiteral("tenant_id"), tenant ? core::SqlValue(*tenant) : core::SqlValue(nullptr)},
                {QStringLiteral("property_id"), property}, {QStringLiteral("contract_start_date"), start},
                {QStringLiteral("contract_end_date"), end ? core::SqlValue(*end) : core::SqlValue(nullptr)},
                {QStringLiteral("is_duration_preferred"), qint64(0)}});
    }
    // The property is stored beside the contract and not taken from it, so the caller passes the
    // contract's own property.
    void addAgreement(const QString &owner, const QString &id, const QString &contract,
        const QString &property, double rent, qint64 cycle,
        const QString &updated = QStringLiteral("2024-01-01"))
    {
        insert(QStringLiteral("Agreement"),
            {{QStringLiteral("agreement_id"), id}, {QStringLiteral("user_id"), owner},
                {QStringLiteral("contract_id"), contract}, {QStringLiteral("property_id"), property},
                {QStringLiteral("rent_price"), rent}, {QStringLiteral("payment_cycle"), cycle},
                {QStringLiteral("updated_at"), updated}});
    }
    // The cycles are not worked out from the amount: three months at a rent of 1000 need both 3000
    // and 3.
    void addPayment(const QString &owner, const QString &id, const QString &agreement,
        const QString &property, const QString &date, double amount, qint64 cycles)
    {
        insert(QStringLiteral("Payment"),
            {{QStringLiteral("payment_id"), id}, {QStringLiteral("user_id"), owner},
                {QStringLiteral("agreement_id"), agreement}, {QStringLiteral("property_id"), property},
                {QStringLiteral("actual_payed_date"), date}, {QStringLiteral("paid_amount"), amount},
                {QStringLiteral("paid_for_cycle"), cycles}});
    }
    // Title, resolved_at and metadata are not set and take the table's defaults.
    void addLog(
        const QString &owner, const QString &id, const QString &property, const QString &type, double amount)
    {
        insert(QStringLiteral("PropertyLog"),
            {{QStringLiteral("log_id"), id}, {QStringLiteral("user_id"), owner},
                {QStringLiteral("property_id"), property}, {QStringLiteral("log_type"), type},
                {QStringLiteral("amount"), amount},
                {QStringLiteral("created_at"), QStringLiteral("2024-01-01")}});
    }

    // Drains until the queue is empty (or a bound of rounds is reached). A drain that the pump
    // started is awaited first: a drain asked for meanwhile returns at once, without any work.
    void drainAll(int rounds = 2000)
    {
        // The queue is counted again before each round, because one drain may leave rows behind.
        // Reaching the bound is no failure here, so a queue that does not empty shows only in the
        // test's later checks.
        for (int i = 0; i < rounds && count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")) > 0;
             ++i) {
            waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30));
            runTask(m_service->drainQueue());
        }
    }

    // The owner's read rows deleted and rebuilt as an import rebuilds them: what any way of
    // reaching the same store must hold.
    void rebuildFromNothing(const QString &owner)
    {
        // The deletes have no owner condition, so the rows of other owners go too, while the
        // rebuild is asked for the given owner alone.
        for (const char *table : {"PmsPropertyRead", "PmsPropertyRollup", "PmsPropertyClosure", "PmsDueTerm",
                 "PmsPropertySearchIdentity"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        if (m_service->ftsAvailable())
            exec(QStringLiteral("DELETE FROM PmsPropertySearch"));
        runTask(m_service->rebuildOwnerAfterImport(owner));
    }

    // Every read-model row of the owner as text, without the write times; search documents
    // without their row ids.
    std::map<QString, QStringList> snapshot(const QString &owner)
    {
        std::map<QString, QStringList> tables;
        const std::pair<const char *, const char *> reads[] = {
            {"PmsPropertyRead", "projected_at"},
            {"PmsPropertyRollup", "updated_at"},
            {"PmsPropertyClosure", ""},
            {"PmsDueTerm", "projected_at"},
            {"PmsPropertySearch", ""},
        };
        for (const auto &[table, skipped] : reads) {
            // Without full-text search the map simply has no such key. That holds for each
            // snapshot of the same service, so two of them can still be equal.
            if (QLatin1String(table) == QLatin1String("PmsPropertySearch") && !m_service->ftsAvailable())
                continue;
            // SELECT * brings a column added later into the comparison without a change here.
            core::Statement statement = db().prepare(
                QStringLiteral("SELECT * FROM %1 WHERE owner_id = ?").arg(QLatin1String(table)));
            statement.bind(1, owner);
            QStringList rows;
            while (statement.step()) {
                QStringList cells;
                for (int i = 0; i < statement.columnCount(); ++i) {
                    if (statement.columnName(i) == QLatin1String(skipped))
                        continue;
                    const core::SqlValue cell = statement.columnValue(i);
                    // Stays for a value that is not text, integer or double. Doubles are cut to 12
                    // digits so that sums added up in another order still agree: 0.1 + 0.2 shows
                    // as 0.3.
                    QString shown = QStringLiteral("<null>");
                    if (const auto *t = std::get_if<QString>(&cell))
                        shown = *t;
                    else if (const auto *n = std::get_if<qint64>(&cell))
                        shown = QString::number(*n);
                    else if (const auto *d = std::get_if<double>(&cell))
                        shown = QString::number(*d, 'g', 12);
                    cells << statement.columnName(i) + QLatin1Char('=') + shown;
                }
                rows << cells.join(QLatin1Char('|'));
            }
            // The query asks for no order, and a rebuild may write the rows in another one, so
            // sorting is what makes equal contents equal lists.
            rows.sort();
            tables[QLatin1String(table)] = rows;
        }
        return tables;
    }

    // Members are destroyed in reverse order, so the folder is removed last, after the store that
    // keeps its files there.
    QTemporaryDir m_dir;
    // A fixed start, so what is overdue or due soon does not depend on the day the tests run.
    core::FakeClock m_clock {core::DateTime::utc(2024, 3, 10, 9, 0)};
    std::shared_ptr<core::LocalCrashReporter> m_reporter = std::make_shared<core::LocalCrashReporter>();
    std::unique_ptr<store::VadarRepository> m_store;
    std::unique_ptr<pms::PmsProjectionService> m_service;
};

} // namespace readmodeltest
