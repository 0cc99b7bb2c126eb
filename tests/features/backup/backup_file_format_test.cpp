// The backup document: its compact form and checksum, the checks a file must pass before an import,
// and the header's date-time text.

#include "features/backup/data/backup_checksum.h"
#include "features/backup/data/backup_data_model.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using backup::BackupDataModel;
using backup::decodeAndValidateBackup;

namespace {

// An unsigned document with its 13 keys in the order export uses. The ordered JSON type keeps that
// order, and it matters because the checksum is taken over the text, where moving a key changes
// the digest.
core::OrderedJson minimalBackup()
{
    return core::OrderedJson::parse(R"({"id":null,"user_id":"u-1","version":"1.0.0","exported_at":"2025-03-01T14:05:09.120",)"
                              R"("file_path":null,"updated_at":null,"properties":[],"tenants":[],"contracts":[],)"
                              R"("agreements":[],"payments":[],"property_logs":[],"total_records":0})");
}

// The values are ones whose text form could easily drift: escaped quotes and a line break, a whole
// number stored as 12.0, microseconds in a date, and letters outside ASCII. If reading and writing
// changed any of them, the checksum would no longer match.
core::OrderedJson backupWithRecords()
{
    core::OrderedJson json = minimalBackup();
    json["properties"] = core::OrderedJson::parse(
        R"([{"property_id":"p-1","user_id":"u-1","property_name":"Sunrise \"A\"\n","property_area":12.0,)"
        R"("property_type":"building","updated_at":"2025-03-01T14:05:09.120457"}])");
    json["tenants"] = core::OrderedJson::parse(R"([{"tenant_id":"t-1","tenant_first_name":"አበበ","updated_at":null}])");
    // One property and one tenant, so the stated total agrees with the records.
    json["total_records"] = 2;
    return json;
}

// The document with its checksum in sixth place, as export writes it.
std::string signedText(core::OrderedJson json)
{
    // The checksum cannot cover itself, so it is taken out before the digest is computed.
    json.erase("checksum");
    const QString checksum = backup::backupJsonChecksum(json);
    core::OrderedJson file = core::OrderedJson::object();
    for (auto &[key, value] : json.items()) {
        // New keys go to the end of an ordered object, so the document is rebuilt and the checksum
        // slipped in just before updated_at, after the five header keys. A document without
        // updated_at would come out unsigned.
        if (key == "updated_at")
            file["checksum"] = checksum.toStdString();
        file[key] = value;
    }
    return file.dump();
}

TEST(BackupFileFormat, ChecksumIsTheDigestOfTheCompactText)
{
    const core::OrderedJson json = backupWithRecords();
    const std::string compact = json.dump();
    // Computed here with Qt's own hash over the dumped text, so the function is checked against an
    // independent result: lower-case hex of the SHA-256.
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(compact), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(backup::backupJsonChecksum(json), expected);

    // Streamed in pieces, the text is the same as the whole dump.
    core::OrderedJson big = json;
    // Each added record takes over 100 bytes, so the text passes 300,000 bytes and needs at least
    // five pieces of at most 65,536. The record is copied from json and not from big, whose array
    // is growing.
    for (int i = 0; i < 3000; ++i)
        big["properties"].push_back(json["properties"][0]);
    std::string streamed;
    int pieces = 0;
    backup::writeCompactBackupJson(big, [&](std::string_view part) {
        EXPECT_LE(part.size(), 65536u);
        streamed.append(part);
        ++pieces;
    });
    EXPECT_EQ(streamed, big.dump());
    EXPECT_GT(pieces, 1);
}

TEST(BackupFileFormat, CompactFormEscapesOnlyWhatItMust)
{
    core::OrderedJson json = core::OrderedJson::object();
    json["s"] = "q\" b\\ \b\t\n\f\r \x01 é ✓";
    // A whole double must keep its ".0" while the integer below has none; if the two were written
    // alike, the digest of a file with such numbers would change.
    json["whole"] = 1500.0;
    json["int"] = 1500;
    json["small"] = 0.1;
    std::string text;
    backup::writeCompactBackupJson(json, [&](std::string_view part) { text.append(part); });
    EXPECT_EQ(text, "{\"s\":\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001 é ✓\",\"whole\":1500.0,\"int\":1500,\"small\":0.1}");
}

TEST(BackupFileFormat, ValidationCases)
{
    const std::string mismatch = "Backup file is corrupted (checksum mismatch)";
    core::OrderedJson upper = core::OrderedJson::parse(signedText(backupWithRecords()));
    // The digest has the right value in the wrong case: the comparison is exact, so this counts as
    // a mismatch.
    upper["checksum"] = QString::fromStdString(upper["checksum"].get<std::string>()).toUpper().toStdString();
    core::OrderedJson editedTotal = core::OrderedJson::parse(signedText(backupWithRecords()));
    // The digest covers the header as well as the records, so changing just the total is noticed.
    editedTotal["total_records"] = 7;
    core::OrderedJson noVersion = minimalBackup();
    noVersion.erase("version");
    core::OrderedJson noUser = minimalBackup();
    noUser.erase("user_id");
    core::OrderedJson nullChecksum = minimalBackup();
    // A null checksum is treated like a missing one, and the file is accepted without that check.
    nullChecksum["checksum"] = nullptr;
    core::OrderedJson badElement = minimalBackup();
    badElement["tenants"] = core::OrderedJson::array({1});
    core::OrderedJson badDate = minimalBackup();
    badDate["exported_at"] = "yesterday";
    core::OrderedJson wrongType = minimalBackup();
    wrongType["user_id"] = 12;
    const core::OrderedJson pretty = core::OrderedJson::parse(signedText(backupWithRecords()));
    core::OrderedJson reordered = core::OrderedJson::object();
    core::OrderedJson signedDocument = core::OrderedJson::parse(signedText(backupWithRecords()));
    // Setting user_id first fixes its place, and the loop then only assigns to it again. The
    // result has the same values with one key moved, which is enough to change the hashed text.
    reordered["user_id"] = signedDocument["user_id"];
    for (auto &[key, value] : signedDocument.items())
        reordered[key] = value;
    core::OrderedJson prettyUnsigned = pretty;
    prettyUnsigned.erase("checksum");

    struct Case {
        const char *name;
        std::string text;
        // Matched as a prefix because the parse errors end with details that depend on the input.
        std::optional<std::string> error; // a prefix
    };
    const std::vector<Case> cases = {
        {"signed export", signedText(backupWithRecords()), std::nullopt},
        {"no checksum", backupWithRecords().dump(), std::nullopt},
        {"null checksum", nullChecksum.dump(), std::nullopt},
        {"upper-case checksum", upper.dump(), mismatch},
        {"edited total", editedTotal.dump(), mismatch},
        // Whitespace is not hashed: the verification encodes the decoded values again.
        {"pretty-printed", pretty.dump(2), std::nullopt},
        {"reordered", reordered.dump(), mismatch},
        {"pretty-printed without checksum", prettyUnsigned.dump(2), std::nullopt},
        {"no version", noVersion.dump(), "Invalid backup format: missing version"},
        {"no user", noUser.dump(), "Invalid backup format: missing user_id"},
        {"array", "[1,2]", "Failed to parse backup: "},
        {"not json", "{\"version\":", "Failed to parse backup: "},
        {"element not an object", badElement.dump(), "Failed to parse backup: "},
        {"bad date", badDate.dump(), "Failed to parse backup: "},
        {"wrong member type", wrongType.dump(), "Failed to parse backup: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A failed check gives an error with no document and no timings; a passed one gives the
        // document and the four timings. The result is checked for both halves, so the two can
        // never be mixed.
        const backup::BackupDecodeResult result = decodeAndValidateBackup(QByteArray::fromStdString(c.text));
        if (c.error) {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_TRUE(result.error->startsWith(QString::fromStdString(*c.error))) << result.error->toStdString();
            EXPECT_FALSE(result.backup.has_value());
            EXPECT_TRUE(result.timings.empty());
        } else {
            EXPECT_FALSE(result.error.has_value()) << result.error.value_or(QString()).toStdString();
            ASSERT_TRUE(result.backup.has_value());
            for (const char *timing : {"decode_ms", "checksum_ms", "models_ms", "total_ms"})
                EXPECT_TRUE(result.timings.contains(QString::fromLatin1(timing)));
        }
    }
}

TEST(BackupFileFormat, HeaderReadRules)
{
    // A null version falls back to "1.0.0" and a null user is accepted as absent, whereas leaving
    // either key out is an error in the cases above. Record lists that are missing count as empty,
    // and the Z makes the date UTC.
    core::OrderedJson json = core::OrderedJson::parse(R"({"version":null,"user_id":null,"exported_at":"2025-03-01T11:05:09Z"})");
    const backup::BackupDecodeResult result = decodeAndValidateBackup(QByteArray::fromStdString(json.dump()));
    ASSERT_TRUE(result.backup.has_value()) << result.error.value_or(QString()).toStdString();
    EXPECT_EQ(result.backup->version, QStringLiteral("1.0.0"));
    EXPECT_FALSE(result.backup->userId.has_value());
    EXPECT_EQ(result.backup->totalRecords(), 0);
    EXPECT_EQ(result.backup->exportedAt, core::DateTime::utc(2025, 3, 1, 11, 5, 9));

    // A document read and written again keeps its records, and its checksum covers them.
    const backup::BackupDecodeResult records
        = decodeAndValidateBackup(QByteArray::fromStdString(signedText(backupWithRecords())));
    ASSERT_TRUE(records.backup.has_value());
    EXPECT_EQ(records.backup->totalRecords(), 2);
    EXPECT_EQ(records.backup->propertyModels().at(0).propertyName, QStringLiteral("Sunrise \"A\"\n"));
    EXPECT_EQ(records.backup->tenantModels().at(0).tenantFirstName, QStringLiteral("አበበ"));
    const core::OrderedJson written = records.backup->toJson();
    EXPECT_EQ(written["total_records"], 2);
    // The 13 keys of the unsigned document and the checksum.
    EXPECT_EQ(written.size(), 14u);
    EXPECT_EQ(written.begin().key(), "id");
    // Signs the written form the way an export must: take the checksum out, compute the digest of
    // the rest, and put it into a copy of the model. Decoding that copy then shows that the
    // model's own output is stable enough to verify.
    core::OrderedJson rewritten = written;
    rewritten.erase("checksum");
    const BackupDataModel resigned = records.backup->copyWith(backup::backupJsonChecksum(rewritten));
    EXPECT_FALSE(decodeAndValidateBackup(QByteArray::fromStdString(resigned.toJson().dump())).error)
        << "a written backup with its checksum verifies";
}

TEST(BackupFileFormat, DateTimeText)
{
    // Milliseconds always have three digits, even when they are 000. Three more follow when there
    // are microseconds, so 120 ms and 457 µs give ".120457". A UTC time ends in Z, and a local one
    // has no suffix.
    EXPECT_EQ(backup::backupDateTimeText(core::DateTime::local(2025, 3, 1, 14, 5, 9, 120)), QStringLiteral("2025-03-01T14:05:09.120"));
    EXPECT_EQ(backup::backupDateTimeText(core::DateTime::local(2025, 3, 1, 14, 5, 9, 120, 457)),
        QStringLiteral("2025-03-01T14:05:09.120457"));
    EXPECT_EQ(backup::backupDateTimeText(core::DateTime::utc(2025, 3, 1, 8, 15, 30, 0)), QStringLiteral("2025-03-01T08:15:30.000Z"));
}

TEST(BackupFileFormat, DateCacheKeepsAtMost4096Texts)
{
    backup::BackupDateCache cache;
    // The texts are one millisecond apart, so each number gives a different key.
    const auto text = [](int i) { return core::DateTime::utc(2020, 1, 1).addMicroseconds(qint64(i) * 1000).toIso8601String(); };
    for (int i = 0; i < 4096; ++i)
        cache.read(text(i));
    EXPECT_EQ(cache.size(), 4096u);
    EXPECT_TRUE(cache.holds(text(0)));
    // The 4097th text finds the cache full. It is still read correctly, the size stays at 4096,
    // and the text read first makes room for it while the second remains.
    EXPECT_EQ(cache.read(text(4096)), core::DateTime::utc(2020, 1, 1).addMicroseconds(4096 * 1000));
    EXPECT_EQ(cache.size(), 4096u);
    EXPECT_FALSE(cache.holds(text(0)));
    EXPECT_TRUE(cache.holds(text(1)));
    // A text that is no date throws and does not yield an empty value, so the caller has to be
    // ready for the exception.
    EXPECT_THROW(cache.read(QStringLiteral("not a date")), std::exception);
}

} // namespace
