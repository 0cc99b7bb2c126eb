/*
 * Checks how the grant of a property to a user moves between three shapes: the model, JSON and the
 * store row. Reading goes through fromJson, which yields a model or throws a JsonReadError whose
 * kind the refusal cases compare. Writing has two JSON forms, a local one that keeps the timestamp
 * as it stands and a backend one in UTC. One timestamp with microseconds runs through the writing
 * and store paths, so a lost fraction or a shifted zone shows up as an inequality.
 */
#include "features/access_control/data/models/user_property_access_model.h"

#include "support/printers.h"

#include <gtest/gtest.h>

using access_control::UserPropertyAccessModel;
using access_control::UserPropertyAccessModelMapper;
using access_control::VadarUserPropertyAccessMapper;

namespace {

// 10:30 in UTC+3, read back as a local value.
const core::DateTime grantedAt = core::DateTime::utc(2026, 2, 14, 7, 30, 0, 0, 125).toLocal();

// Turns the thrown read error into a value that a test can compare; an exception of another type
// is not caught here and goes on to the test framework.
core::JsonReadError::Kind readErrorKind(const core::OrderedJson &json)
{
    try {
        (void)UserPropertyAccessModel::fromJson(json);
    } catch (const core::JsonReadError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "the read did not fail: " << json.dump();
    // Reached only when nothing was thrown. The failure is already recorded, so a case that
    // expects format still fails.
    return core::JsonReadError::Kind::format;
}

} // namespace

TEST(UserPropertyAccessModel, JsonFormsHaveTheFourKeysAndTheBackendGetsUtc)
{
    const UserPropertyAccessModel model {
        {QStringLiteral("u1_p1"), QStringLiteral("u1"), QStringLiteral("p1"), grantedAt}};

    const core::OrderedJson local = model.toJson();
    EXPECT_EQ(local.dump(),
        core::OrderedJson({{"id", "u1_p1"}, {"user_id", "u1"}, {"property_id", "p1"},
                        {"updated_at", grantedAt.toIso8601String().toStdString()}})
            .dump());

    // The backend reads a text without a zone as UTC, so its form always carries "Z".
    const core::OrderedJson remote = UserPropertyAccessModelMapper::toSupabaseJson(model);
    // Compared as text, so the order of the keys counts too, and the 125 microseconds must come
    // out as six digits.
    EXPECT_EQ(remote.dump(),
        R"({"id":"u1_p1","user_id":"u1","property_id":"p1","updated_at":"2026-02-14T07:30:00.000125Z"})");

    UserPropertyAccessModel undated = model;
    undated.updatedAt.reset();
    EXPECT_TRUE(UserPropertyAccessModelMapper::toSupabaseJson(undated)["updated_at"].is_null());
    EXPECT_TRUE(undated.toJson()["updated_at"].is_null());
}

TEST(UserPropertyAccessModel, ReadsBackendRowsAndDerivesAMissingId)
{
    const UserPropertyAccessModel read = UserPropertyAccessModel::fromJson(core::OrderedJson::parse(
        R"({"id":"g7","user_id":"u1","property_id":"p1","updated_at":"2026-02-14T07:30:00Z"})"));
    EXPECT_EQ(read,
        (UserPropertyAccessModel {{QStringLiteral("g7"), QStringLiteral("u1"), QStringLiteral("p1"),
            core::DateTime::utc(2026, 2, 14, 7, 30)}}));

    // A missing id and a null id are treated alike: both become the user id, an underscore and the
    // property id.
    for (const char *text :
        {R"({"user_id":"u1","property_id":"p1"})", R"({"id":null,"user_id":"u1","property_id":"p1"})"}) {
        const UserPropertyAccessModel derived = UserPropertyAccessModel::fromJson(core::OrderedJson::parse(text));
        EXPECT_EQ(derived.id, QStringLiteral("u1_p1")) << text;
        EXPECT_FALSE(derived.updatedAt.has_value()) << text;
    }
}

TEST(UserPropertyAccessModel, RefusesRowsWithoutUserOrPropertyOrWithABadDate)
{
    using Kind = core::JsonReadError::Kind;
    EXPECT_EQ(readErrorKind(core::OrderedJson::parse(R"({"property_id":"p1"})")), Kind::type);
    EXPECT_EQ(readErrorKind(core::OrderedJson::parse(R"({"user_id":"u1","property_id":null})")), Kind::type);
    EXPECT_EQ(readErrorKind(core::OrderedJson::parse(R"({"user_id":7,"property_id":"p1"})")), Kind::type);
    EXPECT_EQ(readErrorKind(core::OrderedJson::parse(R"({"user_id":"u1","property_id":"p1","updated_at":"soon"})")),
        Kind::format);
}

TEST(UserPropertyAccessModel, StoreModelRoundTripKeepsEveryField)
{
    store::UserPropertyAccess row = store::UserPropertyAccess::grant(
        QStringLiteral("u2"), QStringLiteral("p9"), grantedAt, QStringLiteral("custom-id"));
    // Set to a value so that the check on the way back can notice that the model dropped it.
    row.primaryKey = 12;

    const UserPropertyAccessModel model = VadarUserPropertyAccessMapper::toModel(row);
    EXPECT_EQ(model,
        (UserPropertyAccessModel {
            {QStringLiteral("custom-id"), QStringLiteral("u2"), QStringLiteral("p9"), grantedAt}}));

    store::UserPropertyAccess back = model.toStoreModel();
    EXPECT_EQ(back, UserPropertyAccessModelMapper::toVadar(model));
    // The store finds the row again by its id; the local key is not part of the model.
    EXPECT_FALSE(back.primaryKey.has_value());
    // With the key put back the rows must be equal as a whole, which shows that nothing else was
    // lost.
    back.primaryKey = row.primaryKey;
    EXPECT_EQ(back, row);
}
