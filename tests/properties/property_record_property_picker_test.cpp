// The record property picker reads its level again once the workspace's projection finished a run,
// keeping the chosen property; runs still going, other workspaces and a count already seen do not.

#include "core/broadcast.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_property_picker.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "support/event_loop.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace {

pms::PropertyRecordRow row(const QString &id, const QString &name)
{
    pms::PropertyRecordRow row;
    row.property.propertyId = id;
    row.property.propertyName = name;
    row.property.propertyType = QStringLiteral("building");
    return row;
}

// One level of properties; every read counted; the projection's progress sent by the test.
class Levels final : public propfakes::NoRecords {
public:
    std::vector<pms::PropertyRecordRow> rows;
    int reads = 0;
    core::Broadcast<pms::PmsProjectionProgress> progress;

    QCoro::Task<std::vector<pms::PropertyRecordRow>> getRecordProperties(
        bool, bool, int, int, QString, std::optional<QString>, QString, QString) override
    {
        ++reads;
        // A copy: QCoro moves from an lvalue handed to co_return.
        co_return std::vector<pms::PropertyRecordRow>(rows);
    }
    core::Stream<pms::PmsProjectionProgress> projectionProgress() const override { return progress.stream(); }
};

TEST(RecordPropertyPickerTest, AFinishedProjectionRunReadsTheLevelAgainAndKeepsTheChoice)
{
    core::UserSession session;
    session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    Levels levels;
    levels.rows = {row(QStringLiteral("p-1"), QStringLiteral("Tower A"))};
    properties::PropertyRecordPropertyPicker picker(levels, session);
    picker.show();
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("property-picker-list"));
    ASSERT_TRUE(waitUntil([&] { return list->count() == 1; }));
    list->setCurrentRow(0);
    ASSERT_TRUE(picker.selection().has_value());
    const int before = levels.reads;

    // Not a finished run of this workspace, or one already seen: nothing is read.
    levels.progress.send({QStringLiteral("owner-1"), 4, false, QStringLiteral("ready")});
    ASSERT_TRUE(waitUntil([&] { return levels.reads == before + 1; }));
    const struct {
        const char *why;
        pms::PmsProjectionProgress event;
    } ignored[] = {
        {"still running", {QStringLiteral("owner-1"), 9, true, QStringLiteral("catalogue")}},
        {"another workspace", {QStringLiteral("owner-2"), 9, false, QStringLiteral("ready")}},
        {"the count already seen", {QStringLiteral("owner-1"), 4, false, QStringLiteral("ready")}},
    };
    for (const auto &each : ignored)
        levels.progress.send(each.event);
    waitUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_EQ(levels.reads, before + 1);

    // A finished run with a new property: both listed, the chosen one still chosen.
    levels.rows.push_back(row(QStringLiteral("p-2"), QStringLiteral("Tower B")));
    levels.progress.send({QStringLiteral("owner-1"), 5, false, QStringLiteral("ready")});
    ASSERT_TRUE(waitUntil([&] { return list->count() == 2; }));
    ASSERT_TRUE(picker.selection().has_value());
    EXPECT_EQ(picker.selection()->property.propertyId, QStringLiteral("p-1"));
    EXPECT_EQ(list->currentRow(), 0);
}

} // namespace
