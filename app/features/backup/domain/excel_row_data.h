#pragma once

#include "core/date_time.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace backup {

// One unit of a spreadsheet import, with its tenant and lease where the sheet gives them.
struct ExcelRowData {
    QString unitName;
    std::optional<double> unitArea;
    std::optional<double> bedroomCount;
    std::optional<double> bathroomCount;
    std::optional<QString> tenantName;
    std::optional<QString> tenantPhone;
    std::optional<QString> businessName;
    std::optional<double> rentAmount;
    std::optional<core::DateTime> startDate;
    std::optional<core::DateTime> endDate;
    // Months.
    std::optional<qint64> paymentCycle;

    bool hasTenant() const { return tenantName && !tenantName->trimmed().isEmpty(); }
    bool operator==(const ExcelRowData &) const = default;
};

struct PaymentRowData {
    QString tenantName;
    core::DateTime paymentDate;
    double paidAmount = 0;
    std::optional<qint64> paymentCycle;

    bool operator==(const PaymentRowData &) const = default;
};

// The sheets of a workbook and the header names of each sheet that has rows.
struct ExcelSheetInfo {
    QStringList sheetNames;
    std::vector<std::pair<QString, QStringList>> sheetColumns;

    bool operator==(const ExcelSheetInfo &) const = default;
};

// Field key → header text of the column that holds the field, in insertion order. A key may be
// present with no column (the user chose the empty entry).
class ColumnMapping {
public:
    using Entry = std::pair<QString, std::optional<QString>>;

    ColumnMapping() = default;
    ColumnMapping(std::initializer_list<Entry> entries)
    {
        for (const Entry &entry : entries)
            set(entry.first, entry.second);
    }

    void set(const QString &key, std::optional<QString> column)
    {
        for (Entry &entry : m_entries) {
            if (entry.first == key) {
                entry.second = std::move(column);
                return;
            }
        }
        m_entries.emplace_back(key, std::move(column));
    }
    void remove(const QString &key)
    {
        std::erase_if(m_entries, [&](const Entry &entry) { return entry.first == key; });
    }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    // The key's column; nothing when the key is absent or holds no column.
    std::optional<QString> column(const QString &key) const
    {
        const Entry *entry = find(key);
        return entry ? entry->second : std::nullopt;
    }
    const Entry *find(const QString &key) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.first == key)
                return &entry;
        }
        return nullptr;
    }
    const std::vector<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

    bool operator==(const ColumnMapping &) const = default;

private:
    std::vector<Entry> m_entries;
};

} // namespace backup
