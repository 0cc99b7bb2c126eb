#pragma once

// The records a spreadsheet import plans: each kind's planned and stored forms, and the keys that
// match a spreadsheet row to what the store holds.

#include "core/floor_sorting_utils.h"
#include "features/backup/domain/import_floor_rules.h"
#include "store/models/tenant.h"
#include "store/vadar_repository.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

// The new ids of one import: random version-4 UUIDs, handed out in ascending order. Each chunk's
// records then take neighbouring places in the store's and the queue's indexes, which hold their
// ids (and the queued URLs that name them), so a commit writes again the few index pages its chunk
// touched instead of pages all over each index.
class AscendingIds {
public:
    // Makes `count` ids; asked for more, it hands out random ones.
    explicit AscendingIds(std::size_t count = 0)
    {
        std::vector<quint32> random(count * 4);
        QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
        m_ids.resize(count);
        for (std::size_t index = 0; index < count; ++index) {
            std::array<char, 16> &id = m_ids[index];
            std::memcpy(id.data(), random.data() + index * 4, id.size());
            id[6] = char((id[6] & 0x0F) | 0x40); // version 4
            id[8] = char((id[8] & 0x3F) | 0x80); // RFC 4122 variant
        }
        // Byte order is the order of their text: hexadecimal digits with the hyphens in fixed places.
        std::ranges::sort(m_ids, [](const std::array<char, 16> &a, const std::array<char, 16> &b) {
            return std::memcmp(a.data(), b.data(), a.size()) < 0;
        });
    }

    QString next()
    {
        const QUuid id = m_next < m_ids.size()
            ? QUuid::fromRfc4122(QByteArrayView(m_ids[m_next++].data(), 16))
            : QUuid::createUuid();
        return id.toString(QUuid::WithoutBraces);
    }

private:
    std::vector<std::array<char, 16>> m_ids;
    std::size_t m_next = 0;
};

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
