// The expense and issue drafts of the entry form: what a save writes for several properties, how a
// save that failed half-way is repeated, the correction of one log, and the template chips.

#include "features/properties/presentation/controllers/property_logs/property_log_entry_controller.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace logentrytest {

using catalogue::PropertyLogEntryController;

// One record as the save action received it. The title stands for the draft and propertyId for its
// target, so the two together tell which pair of draft and property was written.
struct Write {
    QString id, propertyId, title;
    bool isNew = false;
};

// Records every write; the write numbered failAt (from 1) fails once.
struct Writes {
    // Holds only the writes that went through: a failing call throws before it gets here, so the
    // size is the number of records stored over several attempts.
    std::vector<Write> done;
    int calls = 0;
    // Compared with calls after calls has been raised, so the default 0 matches no call and
    // nothing fails.
    int failAt = 0;
    QString failedId;

    // The action keeps a pointer to this object, so a Writes must outlive the saves it is handed
    // to.
    PropertyLogEntryController::SaveAction action()
    {
        return [this](properties::PropertyLogModel log, bool isNew) -> QCoro::Task<> {
            ++calls;
            if (calls == failAt) {
                failedId = log.id;
                throw std::runtime_error("network down");
            }
            done.push_back({log.id, log.propertyId, log.title, isNew});
            co_return;
        };
    }
};

// Returns the message of a PropertyRecordStateError, or a null string when the save went through.
// Other exceptions pass on to the caller, and a save that is not refused does write into writes.
QString refusal(PropertyLogEntryController &form, const QStringList &ids, Writes &writes)
{
    try {
        runTask(form.savePendingForProperties(ids, writes.action(), QStringLiteral("user-1")));
    } catch (const properties::PropertyRecordStateError &error) {
        return error.message();
    }
    return {};
}

// The form starts with one blank draft, so that one is given a title and only the second is added.
// The order is therefore Water bill, then Gate repair.
PropertyLogEntryController twoDrafts()
{
    PropertyLogEntryController form(core::LogType::expense);
    form.setTitle(form.entries()[0].id, QStringLiteral("Water bill"));
    form.add(QStringLiteral("Gate repair"));
    return form;
}

TEST(PropertyLogEntryControllerTest, EveryDraftIsWrittenOnceForEachPropertyTheFirstUnderItsOwnId)
{
    PropertyLogEntryController form = twoDrafts();
    EXPECT_EQ(form.pendingForProperties(3), 6);
    const QStringList drafts {form.entries()[0].id, form.entries()[1].id};
    Writes writes;
    // The id "a" is given twice but counts once: four ids would make eight writes, and the test
    // expects 2 x 3 = 6.
    runTask(form.savePendingForProperties({"a", "b", "c", "a"}, writes.action(), QStringLiteral("user-1")));
    ASSERT_EQ(writes.done.size(), 6u);
    QStringList order;
    QSet<QString> ids;
    for (const Write &w : writes.done) {
        // Shortens a pair to a readable key: "Water bill" on property a becomes "Wate@a".
        order << w.title.left(4) + QLatin1Char('@') + w.propertyId;
        ids.insert(w.id);
        EXPECT_TRUE(w.isNew);
    }
    EXPECT_EQ(order, (QStringList {"Wate@a", "Wate@b", "Wate@c", "Gate@a", "Gate@b", "Gate@c"}));
    // With three properties per draft, write 0 opens the first draft and write 3 the second.
    EXPECT_EQ(writes.done[0].id, drafts[0]);
    EXPECT_EQ(writes.done[3].id, drafts[1]);
    EXPECT_EQ(ids.size(), 6) << "no two records share an id";
    EXPECT_EQ(form.pendingCount(), 0);
    EXPECT_FALSE(form.saving());
}

TEST(PropertyLogEntryControllerTest, ASaveThatFailedHalfWayWritesOnlyWhatIsMissingUnderTheIdsPreparedBefore)
{
    PropertyLogEntryController form = twoDrafts();
    Writes writes;
    // Call 1 stores Water bill for a, call 2 throws for b. One record is stored and five of the
    // six pairs remain.
    writes.failAt = 2;
    EXPECT_THROW(
        runTask(form.savePendingForProperties({"a", "b", "c"}, writes.action(), QStringLiteral("user-1"))),
        std::runtime_error);
    EXPECT_FALSE(form.saving());
    ASSERT_EQ(writes.done.size(), 1u);
    EXPECT_TRUE(form.entries()[0].saved);
    EXPECT_TRUE(form.hasSavedEntries());
    EXPECT_EQ(form.pendingCount(), 5);
    // Before the first write seven properties would have made 2 x 7 = 14. Now the argument no
    // longer counts and the five missing pairs are returned.
    EXPECT_EQ(form.pendingForProperties(7), 5) << "the properties are fixed once saving began";

    // Another set of properties is refused now; the same set writes the five missing pairs.
    EXPECT_EQ(
        refusal(form, {"a", "b"}, writes), QStringLiteral("Properties cannot change after saving begins."));
    // Starts the count anew with failing turned off. The list done is kept, so one earlier write
    // and five new ones make the six checked below.
    writes.calls = 0;
    writes.failAt = 0;
    runTask(form.savePendingForProperties({"a", "b", "c"}, writes.action(), QStringLiteral("user-1")));
    ASSERT_EQ(writes.done.size(), 6u);
    QSet<QString> pairs, ids;
    for (const Write &w : writes.done) {
        pairs.insert(w.title + QLatin1Char('@') + w.propertyId);
        ids.insert(w.id);
    }
    EXPECT_EQ(pairs.size(), 6);
    EXPECT_EQ(ids.size(), 6);
    EXPECT_EQ(form.pendingCount(), 0);
    // The pair that failed is written under the id it was prepared with.
    EXPECT_EQ(writes.done[1].propertyId, QStringLiteral("b"));
    EXPECT_EQ(writes.done[1].id, writes.failedId);
}

TEST(PropertyLogEntryControllerTest, PropertiesMayChangeUntilTheFirstRecordIsWritten)
{
    PropertyLogEntryController form = twoDrafts();
    Writes writes;
    // The very first call throws, so nothing is stored and the set {"a", "b"} does not bind the
    // form. The next save with {"c"} is accepted and writes two drafts on one property.
    writes.failAt = 1;
    EXPECT_THROW(runTask(form.savePendingForProperties({"a", "b"}, writes.action(), QStringLiteral("u"))),
        std::runtime_error);
    writes.failAt = 0;
    runTask(form.savePendingForProperties({"c"}, writes.action(), QStringLiteral("u")));
    ASSERT_EQ(writes.done.size(), 2u);
    EXPECT_EQ(writes.done[0].propertyId, QStringLiteral("c"));

    PropertyLogEntryController empty(core::LogType::issue, false);
    EXPECT_EQ(refusal(empty, {"a"}, writes), QStringLiteral("Choose properties and add at least one entry."));
    EXPECT_EQ(refusal(form, {}, writes), QStringLiteral("Choose properties and add at least one entry."));
}

TEST(PropertyLogEntryControllerTest, ACorrectedLogIsWrittenInPlaceOnItsOneProperty)
{
    properties::PropertyLog stored;
    stored.id = QStringLiteral("log-9");
    stored.propertyId = QStringLiteral("a");
    stored.title = QStringLiteral("Roof leak repair");
    stored.amount = 1250.5;
    stored.createdAt = core::DateTime::utc(2026, 3, 1);
    stored.resolvedAt = core::DateTime::utc(2026, 3, 2);
    PropertyLogEntryController form(core::LogType::expense);
    form.reset(stored);
    ASSERT_EQ(form.entries().size(), 1u);
    EXPECT_EQ(form.entries()[0].amount, QStringLiteral("1,250.5"));
    EXPECT_TRUE(form.entries()[0].resolved);
    form.add();
    EXPECT_EQ(form.entries().size(), 1u) << "a correction has one draft";

    Writes writes;
    // Refused before anything is written, so the same form can still be saved for its one property
    // below.
    EXPECT_EQ(
        refusal(form, {"a", "b"}, writes), QStringLiteral("An existing record belongs to one property."));
    // The amount is text with its thousands separator; the save turns "1,300" into the number
    // 1300.
    form.setAmount(stored.id, QStringLiteral("1,300"));
    std::optional<properties::PropertyLogModel> written;
    runTask(form.savePendingForProperties(
        {"a"},
        [&](properties::PropertyLogModel log, bool isNew) -> QCoro::Task<> {
            EXPECT_FALSE(isNew);
            written = log;
            co_return;
        },
        QStringLiteral("user-1")));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->id, QStringLiteral("log-9"));
    EXPECT_EQ(written->amount, 1300);
    EXPECT_EQ(written->resolvedAt, stored.resolvedAt) << "keeps when it was paid";
}

// A stored amount reads back as it was typed, grouped, whatever its binary value.
TEST(PropertyLogEntryControllerTest, ACorrectedAmountReadsAsItWasTyped)
{
    // Values such as 1234.56, 0.3 and 19.99 have no exact binary form, so a plain dump of the
    // double could show stray digits. The whole numbers must come back without a decimal part.
    const std::pair<double, const char *> cases[] = {{1234.56, "1,234.56"}, {0.3, "0.3"}, {1250.5, "1,250.5"},
        {1000000, "1,000,000"}, {19.99, "19.99"}, {2500, "2,500"}};
    for (const auto &[amount, shown] : cases) {
        properties::PropertyLog stored;
        stored.id = QStringLiteral("log-1");
        stored.title = QStringLiteral("Water bill");
        stored.amount = amount;
        PropertyLogEntryController form(core::LogType::expense);
        form.reset(stored);
        EXPECT_EQ(form.entries()[0].amount, QLatin1String(shown)) << amount;
    }
}

TEST(PropertyLogEntryControllerTest, ChipsFillABlankDraftAddOthersAndTakeBackWhatTheyAdded)
{
    PropertyLogEntryController form(core::LogType::expense);
    form.toggleSuggestion(QStringLiteral("Water Bill"), true);
    ASSERT_EQ(form.entries().size(), 1u);
    EXPECT_EQ(form.entries()[0].title, QStringLiteral("Water Bill"));
    form.toggleTemplate(QStringLiteral("gate"), 150.0, true, QStringLiteral("Gate repair"));
    ASSERT_EQ(form.entries().size(), 2u);
    // The template's 150.0 is shown with its decimal, unlike a stored amount, which the form shows
    // without a trailing zero.
    EXPECT_EQ(form.entries()[1].amount, QStringLiteral("150.0"));
    // The title is compared without regard to case, both here and when the chip is deselected as
    // "water bill" below.
    EXPECT_TRUE(form.isSuggestionSelected(QStringLiteral("gate REPAIR")));

    // A typed amount survives deselecting and selecting the template again.
    form.setAmount(form.entries()[1].id, QStringLiteral("175"));
    form.toggleTemplate(QStringLiteral("gate"), 150.0, false, QStringLiteral("Gate repair"));
    EXPECT_EQ(form.entries().size(), 1u);
    form.toggleTemplate(QStringLiteral("gate"), 150.0, true, QStringLiteral("Gate repair"));
    ASSERT_EQ(form.entries().size(), 2u);
    EXPECT_EQ(form.entries()[1].amount, QStringLiteral("175"));

    form.toggleSuggestion(QStringLiteral("water bill"), false);
    ASSERT_EQ(form.entries().size(), 1u);
    EXPECT_EQ(form.entries()[0].title, QStringLiteral("Gate repair"));

    // A written draft's chip is locked and stays.
    Writes writes;
    runTask(form.savePendingForProperties({"a"}, writes.action(), QStringLiteral("u")));
    EXPECT_TRUE(form.isSuggestionLocked(QStringLiteral("Gate repair")));
    form.toggleSuggestion(QStringLiteral("Gate repair"), false);
    EXPECT_EQ(form.entries().size(), 1u);
}

} // namespace logentrytest
