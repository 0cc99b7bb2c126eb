/*
 * Checks the log repository against the fixture's store, session and clock: who may read and write
 * which logs, and what a write leaves in the stored row. Rows are mostly put in place by storeLog,
 * which goes straight to the store, so a test can set up logs the repository itself would refuse.
 * The repository is then called through runTask and judged both by its result and by the rows in
 * the store. The session can be switched after the repository is made, and the next call is
 * answered for the new user.
 */
#include "features/properties/data/repositories/property_log_repository_impl.h"
#include "properties/property_fixture.h"

using namespace proptest;
using properties::PropertyLog;

namespace {

// Adds log helpers to the property store fixture, which supplies the store, the session and the
// clock used here.
class PropertyLogRepositoryTest : public PropertyStoreTest {
protected:
    properties::PropertyLogRepositoryImpl logs()
    {
        return properties::PropertyLogRepositoryImpl(*m_store, m_session, m_clock);
    }

    // Builds a log without storing it. The user defaults to owner-1, so a test names another user
    // only where ownership matters.
    PropertyLog log(const QString &id, const QString &propertyId, core::DateTime createdAt,
        const QString &userId = QStringLiteral("owner-1"))
    {
        PropertyLog entry;
        entry.id = id;
        entry.propertyId = propertyId;
        entry.userId = userId;
        entry.logType = core::LogType::issue;
        entry.title = QStringLiteral("Title ") + id;
        entry.createdAt = createdAt;
        return entry;
    }

    // Writes the row past the repository's checks. The stored type is "note" whatever the entry's
    // logType says, so a test must not rely on the type of a row placed this way.
    void storeLog(const PropertyLog &entry)
    {
        store::PropertyLog row;
        row.logId = entry.id;
        row.propertyId = entry.propertyId;
        row.userId = entry.userId;
        row.logType = QStringLiteral("note");
        row.title = entry.title;
        row.createdAt = entry.createdAt;
        row.metadata = entry.metadata;
        m_store->upsert(row);
    }

    // A failed read gives an empty list here. A test that has to tell failure from no logs must
    // look at has_value() itself.
    QStringList ids(const core::Result<std::vector<PropertyLog>> &result)
    {
        QStringList list;
        for (const PropertyLog &entry : result.value_or(std::vector<PropertyLog>()))
            list << entry.id;
        return list;
    }
};

TEST_F(PropertyLogRepositoryTest, ReadsNewestFirstAndOnlyWhatTheUserMaySee)
{
    addProperty(QStringLiteral("p-1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("p-2"), QStringLiteral("site"), std::nullopt);
    storeLog(log(QStringLiteral("old"), QStringLiteral("p-1"), core::DateTime::local(2025, 1, 1)));
    storeLog(log(QStringLiteral("new"), QStringLiteral("p-1"), core::DateTime::local(2025, 3, 1)));
    storeLog(log(QStringLiteral("mid"), QStringLiteral("p-2"), core::DateTime::local(2025, 2, 1)));
    // Dated after the other three, so it would stand first in the list if another owner's log were
    // let through.
    storeLog(log(QStringLiteral("foreign"), QStringLiteral("x"), core::DateTime::local(2025, 4, 1),
        QStringLiteral("owner-2")));
    auto repo = logs();
    EXPECT_EQ(ids(runTask(repo.getLogs(QStringLiteral("p-1")))),
        (QStringList {QStringLiteral("new"), QStringLiteral("old")}));
    EXPECT_EQ(ids(runTask(repo.getLogs(std::nullopt))),
        (QStringList {QStringLiteral("new"), QStringLiteral("mid"), QStringLiteral("old")}));
    // The repository made above is kept. The member is granted p-2 only, so the same call now
    // gives just the log of that property.
    grant(QStringLiteral("member-1"), QStringLiteral("p-2"));
    signInMember();
    EXPECT_EQ(ids(runTask(repo.getLogs(std::nullopt))), QStringList {QStringLiteral("mid")});
    m_session.updateUser(std::nullopt);
    EXPECT_FALSE(runTask(repo.getLogs(std::nullopt)).has_value());
}

TEST_F(PropertyLogRepositoryTest, WritesStampUpdatesAndKeepWhatTheCallerSet)
{
    addProperty(QStringLiteral("p-1"), QStringLiteral("site"), std::nullopt);
    auto repo = logs();
    PropertyLog entry = log(QStringLiteral("l-1"), QStringLiteral("p-1"), core::DateTime::local(2025, 1, 5));
    entry.resolvedAt = core::DateTime::local(2025, 1, 6);
    const core::Result<PropertyLog> created = runTask(repo.createLog(entry));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(*created, entry);
    // Creating leaves updatedAt empty; it is set by the first update.
    EXPECT_FALSE(m_store->get<store::PropertyLog>().front().updatedAt.has_value());

    // The 2030 stamp given by the caller must not reach the store: the row is expected to carry
    // the clock's time instead. The cleared resolution, by contrast, is kept as the caller set it.
    PropertyLog reopened
        = entry.copyWith({.forceClearResolved = true, .updatedAt = core::DateTime::local(2030, 1, 1)});
    const core::Result<PropertyLog> updated = runTask(repo.updateLog(reopened));
    ASSERT_TRUE(updated.has_value());
    const store::PropertyLog row = m_store->get<store::PropertyLog>().front();
    EXPECT_FALSE(row.resolvedAt.has_value());
    EXPECT_EQ(row.updatedAt, m_clock.now());

    // Deleting an id that is not there counts as done, not as a failure.
    EXPECT_TRUE(runTask(repo.deleteLog(QStringLiteral("missing"))).has_value());
    ASSERT_TRUE(runTask(repo.deleteLog(QStringLiteral("l-1"))).has_value());
    EXPECT_TRUE(m_store->get<store::PropertyLog>().empty());
}

TEST_F(PropertyLogRepositoryTest, WritesOutsideTheWorkspaceOrGrantsAreRefused)
{
    addProperty(QStringLiteral("p-1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("foreign"), QStringLiteral("site"), std::nullopt, QStringLiteral("owner-2"));
    storeLog(log(QStringLiteral("theirs"), QStringLiteral("foreign"), core::DateTime::local(2025, 1, 1),
        QStringLiteral("owner-2")));
    storeLog(log(QStringLiteral("ours"), QStringLiteral("p-1"), core::DateTime::local(2025, 1, 1)));
    auto repo = logs();
    // A copy of the whole store, compared at the end: a refused write has to leave no trace in any
    // table.
    const auto before = allTables();
    EXPECT_FALSE(runTask(
        repo.createLog(log(QStringLiteral("n"), QStringLiteral("foreign"), core::DateTime::local(2025, 1, 1))))
                     .has_value());
    EXPECT_FALSE(runTask(repo.createLog(log(QStringLiteral("n"), QStringLiteral("p-1"),
                             core::DateTime::local(2025, 1, 1), QStringLiteral("owner-2"))))
                     .has_value());
    // The entry passed in names p-1 and owner-1, both allowed, but the stored row with this id
    // belongs to another owner. The update must be judged by the stored row too, or a log could be
    // taken over by its id.
    EXPECT_FALSE(runTask(
        repo.updateLog(log(QStringLiteral("theirs"), QStringLiteral("p-1"), core::DateTime::local(2025, 1, 1))))
                     .has_value());
    EXPECT_FALSE(runTask(repo.deleteLog(QStringLiteral("theirs"))).has_value());
    // This member has no grant on p-1, so a log the owner could delete is out of reach.
    signInMember();
    const auto failed = runTask(repo.deleteLog(QStringLiteral("ours")));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(
        failed.error().customErrorMessage, QStringLiteral("Bad state: Property access is unavailable."));
    expectSameTables(before);
}

TEST_F(PropertyLogRepositoryTest, AnUpdateKeepsTheStoredFinanceRecords)
{
    addProperty(QStringLiteral("p-1"), QStringLiteral("site"), std::nullopt);
    PropertyLog stored = log(QStringLiteral("fee"), QStringLiteral("p-1"), core::DateTime::local(2025, 1, 1));
    stored.metadata = core::OrderedJson {{"rental_finance", {{"version", 1}, {"amount", 500}}}, {"note", "kept"}};
    storeLog(stored);
    auto repo = logs();
    PropertyLog edit = stored;
    edit.title = QStringLiteral("Renamed");
    // The edit tries to change the stored finance amount from 500 to 1, to add a settlement and to
    // change the note. Only the note may get through.
    edit.metadata = core::OrderedJson {{"rental_finance", {{"version", 1}, {"amount", 1}}},
        {"rental_settlement", {{"version", 1}}}, {"note", "changed"}};
    ASSERT_TRUE(runTask(repo.updateLog(edit)).has_value());
    const core::OrderedJson metadata = m_store->get<store::PropertyLog>().front().metadata.value_or(core::OrderedJson());
    EXPECT_EQ(metadata["rental_finance"]["amount"], 500);
    EXPECT_FALSE(metadata.contains("rental_settlement"));
    EXPECT_EQ(metadata["note"], "changed");
    // Sending no metadata at all must not wipe the finance record either: the amount stays 500.
    edit.metadata.reset();
    ASSERT_TRUE(runTask(repo.updateLog(edit)).has_value());
    EXPECT_EQ(m_store->get<store::PropertyLog>().front().metadata.value_or(
                  core::OrderedJson())["rental_finance"]["amount"],
        500);
}

} // namespace
