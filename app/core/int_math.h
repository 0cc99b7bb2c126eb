#pragma once

#include <QtGlobal>

namespace core {

// Integer division rounding toward negative infinity, and the matching remainder (never negative
// for a positive divisor): day and month arithmetic needs both for dates before an epoch.
constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

constexpr qint64 floorMod(qint64 a, qint64 b)
{
    // From the remainder, not a - floorDiv(a, b) * b: that product overflows near the ends of qint64.
    const qint64 r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

} // namespace core
