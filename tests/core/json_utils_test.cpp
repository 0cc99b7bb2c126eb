/*
 * Checks the JSON helpers from text to value and back. Parsing returns a Result that holds either
 * an order-keeping JSON value or a failure with a message, and the typed getters read members from
 * that value and give nothing when the type does not fit. The later tests compare the compact
 * writer byte for byte with nlohmann's own dump, first on chosen edge cases and then on
 * pseudo-random strings.
 */
#include "core/json_utils.h"

#include "core/compact_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The keys are deliberately out of alphabetical order, also inside the nested object, so a JSON
// type that sorts its members would change the text. The object built by hand checks the same for
// assignment order.
TEST(JsonUtils, KeepsMemberOrderThroughParseAndDump)
{
    const QString text = QStringLiteral(R"({"zeta":1,"alpha":{"b":[3,2,1],"a":null},"mid":"x"})");
    const core::Result<core::OrderedJson> parsed = core::parseJson(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(core::dumpCompact(*parsed), text);

    core::OrderedJson built;
    built["property_id"] = "p1";
    built["amount"] = 10;
    built["created_at"] = "2024-01-01";
    EXPECT_EQ(
        core::dumpCompact(built), QStringLiteral(R"({"property_id":"p1","amount":10,"created_at":"2024-01-01"})"));
}

TEST(JsonUtils, IntegersStayIntegersAndBothReadAsDouble)
{
    const core::Result<core::OrderedJson> parsed
        = core::parseJson(QByteArray(R"({"whole":1500,"fraction":1500.0,"big":9007199254740993,"neg":-3})"));
    ASSERT_TRUE(parsed.has_value());
    const core::OrderedJson &obj = *parsed;
    EXPECT_TRUE(obj["whole"].is_number_integer());
    EXPECT_TRUE(obj["fraction"].is_number_float());
    // Written back as it came, so checksums over the text do not change.
    EXPECT_EQ(core::dumpCompact(obj),
        QStringLiteral(R"({"whole":1500,"fraction":1500.0,"big":9007199254740993,"neg":-3})"));

    EXPECT_EQ(core::jsonDouble(obj, "whole"), 1500.0);
    EXPECT_EQ(core::jsonDouble(obj, "fraction"), 1500.0);
    EXPECT_EQ(core::jsonInt64(obj, "whole"), 1500);
    // A float with no fraction reads as an integer. The getter test below shows that 2.5 does not.
    EXPECT_EQ(core::jsonInt64(obj, "fraction"), 1500);
    // Beyond 2^53 a double would lose the last digit; the integer keeps it.
    EXPECT_EQ(core::jsonInt64(obj, "big"), 9007199254740993);
    EXPECT_EQ(core::jsonInt64(obj, "neg"), -3);
}

TEST(JsonUtils, AmharicTextRoundTripsUnescaped)
{
    // The house lies outside the basic plane: two UTF-16 units in a QString but four bytes in
    // UTF-8, so both conversions have to treat it as one character.
    const QString name = QStringLiteral("አበበ በቀለ — ቤት ቁ. ፲፪ 🏠");
    core::OrderedJson obj;
    obj["name"] = core::toJson(name);
    const QString dumped = core::dumpCompact(obj);
    EXPECT_EQ(dumped, QStringLiteral("{\"name\":\"") + name + QStringLiteral("\"}"));
    EXPECT_FALSE(dumped.contains(QStringLiteral("\\u")));

    const core::Result<core::OrderedJson> parsed = core::parseJson(dumped);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(core::jsonString(*parsed, "name"), name);

    // Escaped input reads the same.
    EXPECT_EQ(core::jsonString(*core::parseJson(QStringLiteral(R"({"name":"\u1230\u120b\u121d"})")), "name"),
        QStringLiteral("ሰላም"));
    EXPECT_EQ(core::fromStdString(core::toStdString(name)), name);
}

TEST(JsonUtils, BadInputGivesFailureMessage)
{
    // The 5000 matched brackets are well-formed JSON, so depth is the sole reason to refuse them.
    // The 100000 open ones must also end in a failure value and not exhaust the stack.
    struct Case {
        const char *label;
        QByteArray input;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated object", QByteArray(R"({"a":1)")},
        {"trailing comma", QByteArray(R"([1,2,])")},
        {"single quotes", QByteArray("{'a':1}")},
        {"trailing garbage", QByteArray("{} x")},
        {"bare word", QByteArray("undefined")},
        {"invalid UTF-8", QByteArray("[\"\xff\xfe\"]")},
        {"NaN", QByteArray("[NaN]")},
        {"deep nesting", QByteArray(100000, '[')},
        {"nesting beyond the limit", QByteArray(5000, '[') + QByteArray(5000, ']')},
    };
    for (const Case &c : cases) {
        const core::Result<core::OrderedJson> parsed = core::parseJson(c.input);
        // Stops the test on an unexpected success, because the lines below read error().
        ASSERT_FALSE(parsed.has_value()) << c.label;
        EXPECT_EQ(parsed.error().kind, core::FailureKind::genericFailure) << c.label;
        EXPECT_TRUE(parsed.error().customErrorMessage.startsWith(QStringLiteral("Invalid JSON: ")))
            << c.label << ": " << parsed.error().customErrorMessage.toStdString();
        // nlohmann's exception texts begin with a bracketed tag of this form, which must not reach
        // the message.
        EXPECT_FALSE(parsed.error().customErrorMessage.contains(QStringLiteral("[json.exception")))
            << parsed.error().customErrorMessage.toStdString();
    }

    // Brackets inside strings do not count as nesting.
    const QString brackets = QStringLiteral("[\"") + QString(2000, QLatin1Char('[')) + QStringLiteral("\"]");
    EXPECT_TRUE(core::parseJson(brackets).has_value());
}

TEST(JsonUtils, GettersOnWrongTypesGiveNothing)
{
    const core::Result<core::OrderedJson> parsed = core::parseJson(QStringLiteral(
        R"({"text":"5","int":5,"float":2.5,"one":1,"zero":0,"two":2,"yes":true,"nil":null,"list":[1],"map":{"k":1},)"
        R"("huge":18446744073709551615,"hugeFloat":1e300})"));
    ASSERT_TRUE(parsed.has_value());
    const core::OrderedJson &obj = *parsed;

    // An empty entry means the getter returns nothing. Getters do not convert between text and
    // number: "5" is no integer and 5 is no text. Numbers 1 and 0 also read as booleans, but 2
    // does not. 18446744073709551615 is above the qint64 range, so it reads as a double alone, and
    // so does 1e300, whose cast to an integer would be undefined.
    struct Case {
        const char *key;
        std::optional<QString> text;
        std::optional<qint64> int64;
        std::optional<double> real;
        std::optional<bool> boolean;
        bool isObject;
        bool isArray;
    } cases[] = {
        {"text", QStringLiteral("5"), {}, {}, {}, false, false},
        {"int", {}, 5, 5.0, {}, false, false},
        {"float", {}, {}, 2.5, {}, false, false},
        {"one", {}, 1, 1.0, true, false, false},
        {"zero", {}, 0, 0.0, false, false, false},
        {"two", {}, 2, 2.0, {}, false, false},
        {"yes", {}, {}, {}, true, false, false},
        {"nil", {}, {}, {}, {}, false, false},
        {"list", {}, {}, {}, {}, false, true},
        {"map", {}, {}, {}, {}, true, false},
        {"huge", {}, {}, 18446744073709551615.0, {}, false, false},
        {"hugeFloat", {}, {}, 1e300, {}, false, false},
        {"absent", {}, {}, {}, {}, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(core::jsonString(obj, c.key), c.text) << c.key;
        EXPECT_EQ(core::jsonInt64(obj, c.key), c.int64) << c.key;
        EXPECT_EQ(core::jsonDouble(obj, c.key), c.real) << c.key;
        EXPECT_EQ(core::jsonBool(obj, c.key), c.boolean) << c.key;
        // The object and array getters return a pointer, null for an absent key or another type,
        // so it has to be checked before use.
        EXPECT_EQ(core::jsonObject(obj, c.key) != nullptr, c.isObject) << c.key;
        EXPECT_EQ(core::jsonArray(obj, c.key) != nullptr, c.isArray) << c.key;
    }
    EXPECT_EQ(core::jsonInt64(*core::jsonObject(obj, "map"), "k"), 1);

    // Not an object at all.
    for (const core::OrderedJson &notObject :
        {core::OrderedJson(nullptr), core::OrderedJson::array({1}), core::OrderedJson("text")}) {
        // Looking up a key with nlohmann's own operator[] throws on a value that is not an object;
        // the getters have to return nothing instead.
        EXPECT_EQ(core::jsonString(notObject, "text"), std::nullopt);
        EXPECT_EQ(core::jsonInt64(notObject, "int"), std::nullopt);
        EXPECT_EQ(core::jsonObject(notObject, "map"), nullptr);
    }
}

TEST(JsonUtils, OptionalTextIsNullWhenAbsent)
{
    EXPECT_TRUE(core::toJson(std::optional<QString>()).is_null());
    // A null QString inside a filled optional is still text and becomes "", whereas an empty
    // optional becomes JSON null.
    EXPECT_EQ(core::toJson(std::optional<QString>(QString())), core::OrderedJson(""));
    EXPECT_EQ(
        core::dumpCompact(core::OrderedJson::array({core::toJson(std::optional<QString>()), core::toJson(QStringLiteral("a"))})),
        QStringLiteral(R"([null,"a"])"));
}

namespace {

std::string nlohmannCompactDump(const core::OrderedJson &json)
{
    // -1 means no line breaks or indentation, and false leaves non-ASCII characters unescaped.
    // With replace, broken UTF-8 is written as U+FFFD; the default handler would throw on it.
    return json.dump(-1, ' ', false, core::OrderedJson::error_handler_t::replace);
}

} // namespace

// Stored JSON columns, queued bodies and backup checksums were written by nlohmann's dump: the
// quicker writer must give the same bytes for every value, broken UTF-8 included.
TEST(JsonUtils, CompactTextHasTheBytesOfNlohmannsDump)
{
    // The string with a nul gives its length, 12, because construction from a plain literal would
    // stop at the nul and drop the rest.
    const std::vector<std::string> strings {
        "",
        "plain ascii / with slash",
        "quote \" backslash \\ end",
        "controls \b\t\n\f\r \x01\x1f \x7f",
        std::string("nul \0 inside", 12),
        "አበበ በቀለ 🏠 ü €",
        "\xC3", // cut two-byte sequence
        "a\xC0\xAFz", // overlong '/'
        "\xE0\x80\xAF", // overlong three bytes
        "\xED\xA0\x80", // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF0\x9F\x8F", // cut four-byte sequence
        "ok \xFF\xFE then \xE2\x82\xAC",
        "\x80 lone continuation",
    };
    std::vector<core::OrderedJson> values;
    for (const std::string &text : strings) {
        values.emplace_back(text);
        // The same text is also used as a key, since member names need the same escaping as
        // values.
        core::OrderedJson keyed = core::OrderedJson::object();
        keyed[text] = text;
        values.push_back(keyed);
    }
    // Edge values for a number writer: the lowest int64 has no positive counterpart, the highest
    // uint64 does not fit a signed type, 1500.0 must keep its ".0" and -0.0 its sign. JSON has no
    // NaN or infinity, and nlohmann writes null for them.
    for (const core::OrderedJson &number : {core::OrderedJson(0), core::OrderedJson(-1),
             core::OrderedJson(std::numeric_limits<std::int64_t>::min()),
             core::OrderedJson(std::numeric_limits<std::uint64_t>::max()), core::OrderedJson(1500.0),
             core::OrderedJson(-0.0), core::OrderedJson(0.1), core::OrderedJson(1e300),
             core::OrderedJson(std::numeric_limits<double>::quiet_NaN()),
             core::OrderedJson(std::numeric_limits<double>::infinity())})
        values.push_back(number);
    // JSON has no binary type either; nlohmann dumps this as an object holding the bytes and the
    // subtype 7.
    values.push_back(core::OrderedJson::binary({1, 2, 3}, 7));
    values.push_back(core::OrderedJson::object());
    values.push_back(core::OrderedJson::array());
    values.push_back(nullptr);
    values.push_back(true);
    values.push_back(false);
    values.push_back(*core::parseJson(QByteArray(
        R"({"owners":[{"name":"A \"B\"","share":0.5,"tags":[]},{}],"n":null,"nested":{"deep":[[1,[2]],{"x":true}]}})")));

    for (const core::OrderedJson &value : values) {
        const std::string expected = nlohmannCompactDump(value);
        EXPECT_EQ(core::dumpCompactUtf8(value), expected) << expected;
        EXPECT_EQ(core::dumpCompact(value), QString::fromUtf8(expected.data(), qsizetype(expected.size())));
        // Starts from a filled string to show that the writer appends and leaves what is already
        // there.
        std::string appended = "prefix,";
        core::appendCompactJson(appended, value);
        EXPECT_EQ(appended, "prefix," + expected);
    }
}

// Random strings of bytes that matter to the escaping (ASCII, controls, quotes, lead and
// continuation bytes), in objects and arrays.
TEST(JsonUtils, CompactTextOfRandomBytesHasTheBytesOfNlohmannsDump)
{
    // The high bytes sit at the edges of the UTF-8 ranges. After E0 the next byte must be at least
    // A0, after ED at most 9F and after F4 at most 8F, so random neighbours produce both valid and
    // broken sequences.
    const std::string alphabet = std::string("aZ \"\\/\x01\x1f\x7f\n", 10)
        + "\x80\x8f\x9f\xa0\xbf\xc0\xc2\xdf\xe0\xe1\xed\xee\xef\xf0\xf4\xf5\xff";
    // A fixed seed makes each run produce the same strings, so the round printed on a failure can
    // be reproduced.
    std::uint32_t seed = 20261216;
    const auto next = [&seed] {
        // The unsigned product wraps modulo 2^32, which is well defined. The low bits of such a
        // generator repeat after short cycles, so the lowest eight are dropped.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Lengths run from 0 to 11, so the empty string also turns up as key and as value.
        const std::uint32_t length = next() % 12;
        for (std::uint32_t i = 0; i < length; ++i)
            text += alphabet[next() % alphabet.size()];
        core::OrderedJson value = core::OrderedJson::object();
        value[text] = core::OrderedJson::array({text, round});
        ASSERT_EQ(core::dumpCompactUtf8(value), nlohmannCompactDump(value)) << round;
    }
}
