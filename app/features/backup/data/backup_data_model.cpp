/*
 * Turns backup text into a BackupDataModel and back. Decoding parses the text, checks that the
 * version and user id members are present, compares the stored checksum with one computed over the
 * remaining members, and only then builds the records. Errors travel as exceptions inside the
 * helpers and are turned into an error text in decodeParsedBackup, which also times each phase.
 * All six record lists of one decode read their dates through one shared cache.
 */
#include "features/backup/data/backup_data_model.h"

#include "core/json_map_reader.h"
#include "features/backup/data/backup_checksum.h"

#include <QElapsedTimer>

namespace backup {
namespace {

using core::JsonReadError;

QString twoDigitsOf(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// A missing member and a null one both give no value; any other kind than a text throws.
std::optional<QString> optionalHeaderText(const core::OrderedJson &json, const char *key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw JsonReadError(JsonReadError::Kind::type,
            QStringLiteral("\"%1\" must be a text").arg(QString::fromLatin1(key)));
    return core::fromStdString(found->get_ref<const std::string &>());
}

core::DateTime headerDateTime(const QString &text, const char *key)
{
    const std::optional<core::DateTime> parsed = core::DateTime::parseIso(text);
    if (!parsed)
        throw JsonReadError(JsonReadError::Kind::format,
            QStringLiteral("\"%1\" is not a date-time: %2").arg(QString::fromLatin1(key), text));
    return *parsed;
}

// A missing or null list reads as an empty one. One element that is not an object, or that read
// rejects by throwing, fails the whole list; nothing is skipped.
template<class M, class Read>
std::vector<M> backupRecordList(const core::OrderedJson &json, const char *key, Read read)
{
    std::vector<M> records;
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return records;
    if (!found->is_array())
        throw JsonReadError(JsonReadError::Kind::type,
            QStringLiteral("\"%1\" must be a list").arg(QString::fromLatin1(key)));
    records.reserve(found->size());
    for (const core::OrderedJson &element : *found) {
        if (!element.is_object())
            throw JsonReadError(JsonReadError::Kind::type,
                QStringLiteral("an element of \"%1\" is not an object").arg(QString::fromLatin1(key)));
        records.push_back(read(element));
    }
    return records;
}

template<class M>
core::OrderedJson backupRecordArray(const std::vector<M> &records)
{
    core::OrderedJson array = core::OrderedJson::array();
    for (const M &record : records)
        array.push_back(record.toJson());
    return array;
}

// An absent value is written as null rather than left out, so the member order of the file stays
// fixed.
core::OrderedJson optionalJsonText(const std::optional<QString> &text)
{
    return text ? core::OrderedJson(core::toStdString(*text)) : core::OrderedJson(nullptr);
}

BackupDecodeResult backupDecodeFailure(QString error)
{
    BackupDecodeResult result;
    result.error = std::move(error);
    return result;
}

// The one place where exceptions become a result: whatever the steps throw as std::exception ends
// in the "Failed to parse backup" text, while the format and checksum failures return their own
// texts directly. Timings are handed over only at the end, so a failure carries none.
BackupDecodeResult decodeParsedBackup(const core::Result<core::OrderedJson> &parsed, QElapsedTimer &watch)
{
    try {
        if (!parsed)
            throw std::runtime_error(parsed.error().customErrorMessage.toStdString());
        const core::OrderedJson &json = *parsed;
        if (!json.is_object())
            throw std::runtime_error("the backup is not a JSON object");
        std::map<QString, qint64> timings;
        timings[QStringLiteral("decode_ms")] = watch.elapsed();
        const qint64 checksumStart = watch.elapsed();
        // These checks ask for presence alone. A null "version" passes and fromJson then reads it
        // as backupFormatVersion; a null "user_id" passes and leaves userId empty.
        if (!json.contains("version"))
            return backupDecodeFailure(QStringLiteral("Invalid backup format: missing version"));
        if (!json.contains("user_id"))
            return backupDecodeFailure(QStringLiteral("Invalid backup format: missing user_id"));
        // The checksum was computed before it became a member, so it is erased from a copy and the
        // rest is hashed in the order the file holds it. Members that the model does not read,
        // such as "total_records", count too. A missing or null checksum skips the comparison.
        if (const std::optional<QString> stored = optionalHeaderText(json, "checksum")) {
            core::OrderedJson withoutChecksum = json;
            withoutChecksum.erase("checksum");
            if (backupJsonChecksum(withoutChecksum) != *stored)
                return backupDecodeFailure(QStringLiteral("Backup file is corrupted (checksum mismatch)"));
        }
        timings[QStringLiteral("checksum_ms")] = watch.elapsed() - checksumStart;
        const qint64 modelsStart = watch.elapsed();
        BackupDecodeResult result;
        result.backup = BackupDataModel::fromJson(json);
        timings[QStringLiteral("models_ms")] = watch.elapsed() - modelsStart;
        timings[QStringLiteral("total_ms")] = watch.elapsed();
        result.timings = std::move(timings);
        return result;
    } catch (const std::exception &error) {
        return backupDecodeFailure(QStringLiteral("Failed to parse backup: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

// Works from the value's own parts without converting the time zone. Millisecond 120 with
// microsecond 5 gives ".120005", with microsecond 0 just ".120".
QString backupDateTimeText(const core::DateTime &value)
{
    QString text = QString::number(value.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-')
        + twoDigitsOf(value.month()) + QLatin1Char('-') + twoDigitsOf(value.day()) + QLatin1Char('T')
        + twoDigitsOf(value.hour()) + QLatin1Char(':') + twoDigitsOf(value.minute()) + QLatin1Char(':')
        + twoDigitsOf(value.second()) + QLatin1Char('.')
        + QString::number(value.millisecond()).rightJustified(3, QLatin1Char('0'));
    if (value.microsecond() != 0)
        text += QString::number(value.microsecond()).rightJustified(3, QLatin1Char('0'));
    if (value.isUtc())
        text += QLatin1Char('Z');
    return text;
}

// A hit does not renew a text's place in the queue. The parse comes before any change to the
// cache, so a text that makes it throw leaves the cache as it was.
core::DateTime BackupDateCache::read(const QString &text)
{
    if (const auto found = m_values.find(text); found != m_values.end())
        return found->second;
    const core::DateTime parsed = core::readIsoDate(text);
    // Once full, m_order works as a ring: text 4,097 replaces the one in slot 0 and m_oldest moves
    // to 1, and after slot 4,095 it wraps to 0. The map and m_order must hold the same texts, so
    // both change together.
    if (m_values.size() >= capacity) {
        m_values.erase(m_order[m_oldest]);
        m_order[m_oldest] = text;
        m_oldest = (m_oldest + 1) % capacity;
    } else {
        m_order.push_back(text);
    }
    m_values.emplace(text, parsed);
    return parsed;
}

// Needs records to be set; a model that has been moved from no longer has them.
int BackupDataModel::totalRecords() const
{
    return int(records->properties.size() + records->tenants.size() + records->contracts.size()
        + records->agreements.size() + records->payments.size() + records->propertyLogs.size());
}

BackupDataModel BackupDataModel::fromJson(const core::OrderedJson &json)
{
    if (!json.is_object())
        throw JsonReadError(JsonReadError::Kind::type, QStringLiteral("the backup is not a JSON object"));
    // Shared ownership lets every copy of readDate use the same cache, so a date repeated across
    // different lists is still found.
    auto cache = std::make_shared<BackupDateCache>();
    const core::DateReader readDate = [cache](const QString &text) { return cache->read(text); };

    BackupDataModel backup;
    backup.id = optionalHeaderText(json, "id");
    backup.userId = optionalHeaderText(json, "user_id");
    backup.filePath = optionalHeaderText(json, "file_path");
    backup.checksum = optionalHeaderText(json, "checksum");
    backup.version = optionalHeaderText(json, "version").value_or(QString::fromLatin1(backupFormatVersion));
    // The one header member that must have a value: null counts as missing here too, while the
    // others stay empty or take a default.
    const std::optional<QString> exportedAt = optionalHeaderText(json, "exported_at");
    if (!exportedAt)
        throw JsonReadError(JsonReadError::Kind::type, QStringLiteral("\"exported_at\" is missing"));
    backup.exportedAt = headerDateTime(*exportedAt, "exported_at");
    if (const std::optional<QString> updatedAt = optionalHeaderText(json, "updated_at"))
        backup.updatedAt = headerDateTime(*updatedAt, "updated_at");

    // Filled while it can still be changed, then stored as a pointer to const, since later copies
    // of the model share these lists.
    auto records = std::make_shared<Records>();
    records->properties = backupRecordList<properties::PropertyModel>(json, "properties",
        [&](const core::OrderedJson &element) { return properties::PropertyModel::fromJson(element, readDate); });
    records->tenants = backupRecordList<lease::TenantModel>(
        json, "tenants", [&](const core::OrderedJson &element) { return lease::TenantModel::fromJson(element, readDate); });
    records->contracts = backupRecordList<lease::ContractModel>(json, "contracts",
        [&](const core::OrderedJson &element) { return lease::ContractModel::fromJson(element, readDate); });
    records->agreements = backupRecordList<lease::AgreementModel>(json, "agreements",
        [&](const core::OrderedJson &element) { return lease::AgreementModel::fromJson(element, readDate); });
    records->payments = backupRecordList<lease::PaymentModel>(json, "payments",
        [&](const core::OrderedJson &element) { return lease::PaymentModel::fromJson(element, readDate); });
    records->propertyLogs = backupRecordList<properties::PropertyLogModel>(json, "property_logs",
        [&](const core::OrderedJson &element) { return properties::PropertyLogModel::fromJson(element, readDate); });
    backup.records = std::move(records);
    return backup;
}

// Members are inserted in the file's order, which the compact form and so the checksum depend on.
// "total_records" is counted from the lists; fromJson does not read it back.
core::OrderedJson BackupDataModel::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["id"] = optionalJsonText(id);
    json["user_id"] = optionalJsonText(userId);
    json["version"] = core::toStdString(version);
    json["exported_at"] = core::toStdString(backupDateTimeText(exportedAt));
    json["file_path"] = optionalJsonText(filePath);
    json["checksum"] = optionalJsonText(checksum);
    json["updated_at"] = updatedAt ? core::OrderedJson(core::toStdString(backupDateTimeText(*updatedAt))) : core::OrderedJson(nullptr);
    json["properties"] = backupRecordArray(records->properties);
    json["tenants"] = backupRecordArray(records->tenants);
    json["contracts"] = backupRecordArray(records->contracts);
    json["agreements"] = backupRecordArray(records->agreements);
    json["payments"] = backupRecordArray(records->payments);
    json["property_logs"] = backupRecordArray(records->propertyLogs);
    json["total_records"] = totalRecords();
    return json;
}

BackupDataModel BackupDataModel::copyWith(const QString &newChecksum) const
{
    BackupDataModel copy = *this;
    copy.checksum = newChecksum;
    return copy;
}

// The watch starts before parseJson runs as the argument, so "decode_ms" covers the parsing.
BackupDecodeResult decodeAndValidateBackup(const QString &text)
{
    QElapsedTimer watch;
    watch.start();
    return decodeParsedBackup(core::parseJson(text), watch);
}

BackupDecodeResult decodeAndValidateBackup(const QByteArray &utf8)
{
    QElapsedTimer watch;
    watch.start();
    return decodeParsedBackup(core::parseJson(utf8), watch);
}

} // namespace backup
