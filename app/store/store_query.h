#pragma once

#include "core/sql_value.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace store {

// One condition on a model field (its name in the model, for example "userId"). Values are bound,
// never spliced. Equality with a NULL value matches an empty field.
struct StoreCondition {
    enum class Compare {
        equals,
        // The field equals one of the values; an empty list matches nothing.
        in,
    };

    QString field;
    Compare compare = Compare::equals;
    std::vector<core::SqlValue> values;

    bool operator==(const StoreCondition &) const = default;
};

// What `get` reads: the rows that meet all (or any) of the conditions, in the order they were
// first stored, at most limit of them. No condition reads every row.
struct StoreQuery {
    enum class Match {
        all,
        any,
    };

    std::vector<StoreCondition> conditions;
    Match match = Match::all;
    std::optional<int> limit;

    static StoreQuery where(QString field, core::SqlValue value)
    {
        return StoreQuery().andEquals(std::move(field), std::move(value));
    }
    static StoreQuery whereIn(QString field, std::vector<core::SqlValue> values)
    {
        return StoreQuery().andIn(std::move(field), std::move(values));
    }

    StoreQuery &&andEquals(QString field, core::SqlValue value) &&
    {
        conditions.push_back({std::move(field), StoreCondition::Compare::equals, {std::move(value)}});
        return std::move(*this);
    }
    StoreQuery &&andIn(QString field, std::vector<core::SqlValue> values) &&
    {
        conditions.push_back({std::move(field), StoreCondition::Compare::in, std::move(values)});
        return std::move(*this);
    }
    StoreQuery &&matchingAny() &&
    {
        match = Match::any;
        return std::move(*this);
    }
    StoreQuery &&limitedTo(int count) &&
    {
        limit = count;
        return std::move(*this);
    }

    bool operator==(const StoreQuery &) const = default;
};

} // namespace store
