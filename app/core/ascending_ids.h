#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <vector>

namespace core {

// The new ids of one batch of records: random version-4 UUIDs, handed out in ascending order. The
// batch's records then take neighbouring places in the indexes that hold their ids (and the queued
// URLs that name them), so a commit writes again the few index pages the batch touched instead of
// pages all over each index.
class AscendingIds {
public:
    // Makes `count` ids; asked for more, it hands out random ones.
    explicit AscendingIds(std::size_t count = 0);

    QString next();

private:
    std::vector<std::array<char, 16>> m_ids;
    std::size_t m_next = 0;
};

} // namespace core
