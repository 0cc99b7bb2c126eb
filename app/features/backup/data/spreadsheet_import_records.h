#pragma once

// The records a spreadsheet import plans: each kind's planned and stored forms, and the keys that
// match a spreadsheet row to what the store holds.

#include "core/ascending_ids.h"
#include "core/floor_sorting_utils.h"
#include "features/backup/domain/import_floor_rules.h"
#include "store/models/tenant.h"
#include "store/vadar_repository.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace backup::importing {

// IN lists are read in slices well below SQLite's variable limit.
inline constexpr qsizetype lookupSlice = 500;

template<class M>
std::vector<M> readWhereIn(store::VadarRepository &store, const QString &field, const QStringList &values)
{
    std::vector<M> rows;
    for (qsizetype start = 0; start < values.size(); start += lookupSlice) {
        std::vector<core::SqlValue> slice;
        for (const QString &value : values.mid(start, lookupSlice))
            slice.emplace_back(value);
        for (M &row : store.get<M>(store::StoreQuery::whereIn(field, std::move(slice))))
            rows.push_back(std::move(row));
    }
    return rows;
}

// The planned records of one kind, in writing order, with the stored form of each that exists.
template<class M>
class Planned {
public:
    // Plans the record under its id; a record planned before under the same id is replaced in place.
    void put(const QString &id, M record)
    {
        if (const auto found = m_index.find(id); found != m_index.end()) {
            m_records[std::size_t(*found)] = std::move(record);
            return;
        }
        m_index.insert(id, qsizetype(m_records.size()));
        m_records.push_back(std::move(record));
    }
    const M *planned(const QString &id) const
    {
        const auto found = m_index.find(id);
        return found == m_index.end() ? nullptr : &m_records[std::size_t(*found)];
    }
    void remember(const QString &id, const M &stored)
    {
        if (!m_stored.contains(id))
            m_stored.insert(id, stored);
    }
    const M *stored(const QString &id) const
    {
        const auto found = m_stored.find(id);
        return found == m_stored.end() ? nullptr : &*found;
    }
    // The planned form, else the stored form.
    const M *current(const QString &id) const
    {
        const M *record = planned(id);
        return record ? record : stored(id);
    }

    // In writing order.
    const std::vector<M> &records() const { return m_records; }

    // Writes the planned records of the ids that were not taken before and differ from their
    // stored form (the time stamp aside); returns how many were written, and adds to `created`
    // those that were not stored.
    int writeOnce(store::VadarRepository &store, const QStringList &ids, int &created)
    {
        std::vector<M> changed;
        for (const QString &id : ids) {
            const M *record = planned(id);
            if (!record || m_taken.contains(id))
                continue;
            m_taken.insert(id);
            const M *before = stored(id);
            if (before && sameContent(*before, *record))
                continue;
            if (!before)
                ++created;
            M copy = *record;
            copy.primaryKey.reset();
            changed.push_back(std::move(copy));
        }
        // One batch: the statements are prepared once.
        const int written = int(changed.size());
        (void)store.upsertBatch(std::move(changed));
        return written;
    }

private:
    static bool sameContent(M a, M b)
    {
        a.primaryKey.reset();
        b.primaryKey.reset();
        a.updatedAt.reset();
        b.updatedAt.reset();
        return a == b;
    }

    std::vector<M> m_records;
    QHash<QString, qsizetype> m_index;
    QHash<QString, M> m_stored;
    QSet<QString> m_taken;
};

using core::AscendingIds;

// One imported lease, as the payments need it.
struct TenantContractInfo {
    QString agreementId;
    QString propertyId;
    core::DateTime startDate;
    std::optional<core::DateTime> endDate; // none: open-ended
    qint64 paymentCycle = 1;
};

struct PaymentKey {
    qint64 day;
    qint64 cents;
    auto operator<=>(const PaymentKey &) const = default;
};

inline PaymentKey paymentKey(const std::optional<core::DateTime> &date, const std::optional<double> &amount)
{
    return {date ? date->date().toJulianDay() : 0, qint64(std::llround(amount.value_or(0) * 100))};
}

inline QString tenantKey(const QString &name)
{
    return name.trimmed().toLower();
}

inline QString fullName(const store::Tenant &tenant)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return (tenant.tenantFirstName + QLatin1Char(' ') + tenant.tenantLastName.value_or(QString()))
        .simplified()
        .toLower()
        .replace(spaces, QStringLiteral(" "));
}

inline FloorInfo floorInfoOf(const QString &id, const QString &name)
{
    const core::FloorInfo reading = core::FloorSortingUtils::parseFloorName(name);
    return {id, name, reading.order, reading.basement};
}

} // namespace backup::importing
