#pragma once

#include "core/date_time.h"
#include "core/json_utils.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_log_model.h"
#include "features/properties/models/property_model.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace backup {

// The format version export writes.
inline constexpr const char *backupFormatVersion = "1.0.0";

// One backup: its header and the six record lists of one data owner, in their JSON document form.
// The lists are shared between copies (copyWith replaces only the checksum).
struct BackupDataModel {
    struct Records {
        std::vector<properties::PropertyModel> properties;
        std::vector<lease::TenantModel> tenants;
        std::vector<lease::ContractModel> contracts;
        std::vector<lease::AgreementModel> agreements;
        std::vector<lease::PaymentModel> payments;
        std::vector<properties::PropertyLogModel> propertyLogs;
    };

    std::optional<QString> id;
    std::optional<QString> userId;
    QString version = QString::fromLatin1(backupFormatVersion);
    core::DateTime exportedAt;
    std::optional<QString> filePath;
    std::optional<QString> checksum;
    std::optional<core::DateTime> updatedAt;
    std::shared_ptr<const Records> records = std::make_shared<Records>();

    const std::vector<properties::PropertyModel> &propertyModels() const { return records->properties; }
    const std::vector<lease::TenantModel> &tenantModels() const { return records->tenants; }
    const std::vector<lease::ContractModel> &contractModels() const { return records->contracts; }
    const std::vector<lease::AgreementModel> &agreementModels() const { return records->agreements; }
    const std::vector<lease::PaymentModel> &paymentModels() const { return records->payments; }
    const std::vector<properties::PropertyLogModel> &propertyLogModels() const { return records->propertyLogs; }

    int totalRecords() const;

    // Throws core::JsonReadError (wrong member kinds, bad dates, elements that are not objects).
    static BackupDataModel fromJson(const core::OrderedJson &json);
    // The 14 members in the file's order.
    core::OrderedJson toJson() const;
    [[nodiscard]] BackupDataModel copyWith(const QString &newChecksum) const;
};

// "2025-03-01T14:05:09.120", microseconds only when not zero; a UTC value ends in "Z".
QString backupDateTimeText(const core::DateTime &value);

// Reads the dates of one decode, each distinct text parsed once; at most 4,096 texts are kept,
// the first inserted leaving first.
class BackupDateCache {
public:
    static constexpr std::size_t capacity = 4096;
    core::DateTime read(const QString &text);
    std::size_t size() const { return m_values.size(); }
    bool holds(const QString &text) const { return m_values.contains(text); }

private:
    std::map<QString, core::DateTime> m_values;
    std::vector<QString> m_order;
    std::size_t m_oldest = 0;
};

struct BackupDecodeResult {
    std::optional<BackupDataModel> backup;
    std::optional<QString> error;
    // "decode_ms", "checksum_ms", "models_ms", "total_ms"; empty on failure.
    std::map<QString, qint64> timings;
};

// Parses, checks and verifies a whole backup text. Depends on its argument alone (it runs on a
// background worker for large texts) and never throws.
BackupDecodeResult decodeAndValidateBackup(const QString &text);
BackupDecodeResult decodeAndValidateBackup(const QByteArray &utf8);

// Texts of this many UTF-16 code units or more are decoded on a background worker.
inline constexpr qsizetype backupWorkerThreshold = 524288;

} // namespace backup
