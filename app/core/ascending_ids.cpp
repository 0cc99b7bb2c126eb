/*
 * Draws the random bytes for a whole batch in one go, shapes them into version-4 UUIDs and sorts
 * them, so that next() only has to walk the list.
 */
#include "core/ascending_ids.h"

#include <QByteArrayView>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace core {

AscendingIds::AscendingIds(std::size_t count)
{
    std::vector<quint32> random(count * 4);
    QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
    m_ids.resize(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::array<char, 16> &id = m_ids[index];
        std::memcpy(id.data(), random.data() + index * 4, id.size());
        // Keeps the low four bits: 0xA7 becomes 0x47.
        id[6] = char((id[6] & 0x0F) | 0x40); // version 4
        id[8] = char((id[8] & 0x3F) | 0x80); // RFC 4122 variant
    }
    // Byte order is the order of their text: hexadecimal digits with the hyphens in fixed places.
    std::ranges::sort(m_ids, [](const std::array<char, 16> &a, const std::array<char, 16> &b) {
        // memcmp compares unsigned bytes; a plain char may be signed and would put 0x80 before
        // 0x00.
        return std::memcmp(a.data(), b.data(), a.size()) < 0;
    });
}

QString AscendingIds::next()
{
    // Once the batch is used up, ids no longer follow the order.
    const QUuid id = m_next < m_ids.size() ? QUuid::fromRfc4122(QByteArrayView(m_ids[m_next++].data(), 16))
                                           : QUuid::createUuid();
    return id.toString(QUuid::WithoutBraces);
}

} // namespace core
