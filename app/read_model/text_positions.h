#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace pms {

// Distinct texts numbered in the order they were first added. Each slot of the table holds a
// text's hash beside its number, so a probe reads a text only where the hashes agree: among
// many thousands of ids a lookup touches the table once instead of every text it passes.
class TextPositions {
public:
    static constexpr qsizetype absent = -1;

    // The text's number, and whether it was added now.
    std::pair<qsizetype, bool> insert(const QString &text)
    {
        if (2 * (size() + 1) > qsizetype(m_slots.size()))
            grow();
        const std::size_t hash = qHash(QStringView(text), m_seed);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot &slot = m_slots[at];
            if (slot.position == absent) {
                slot = {hash, size()};
                m_texts.push_back(text);
                return {slot.position, true};
            }
            if (slot.hash == hash && m_texts[std::size_t(slot.position)] == text)
                return {slot.position, false};
        }
    }

    qsizetype find(QStringView text) const
    {
        if (m_slots.empty())
            return absent;
        const std::size_t hash = qHash(text, m_seed);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot &slot = m_slots[at];
            if (slot.position == absent)
                return absent;
            if (slot.hash == hash && m_texts[std::size_t(slot.position)] == text)
                return slot.position;
        }
    }

    bool contains(QStringView text) const { return find(text) != absent; }
    qsizetype size() const { return qsizetype(m_texts.size()); }
    const QString &at(qsizetype position) const { return m_texts[std::size_t(position)]; }

private:
    struct Slot {
        std::size_t hash = 0;
        qsizetype position = absent;
    };

    std::size_t mask() const { return m_slots.size() - 1; }

    // Twice the slots, placed again by their kept hashes; no text is read.
    void grow()
    {
        std::vector<Slot> table(m_slots.empty() ? 64 : 2 * m_slots.size());
        const std::size_t newMask = table.size() - 1;
        for (const Slot &slot : m_slots) {
            if (slot.position == absent)
                continue;
            std::size_t at = slot.hash & newMask;
            while (table[at].position != absent)
                at = (at + 1) & newMask;
            table[at] = slot;
        }
        m_slots = std::move(table);
        m_texts.reserve(m_slots.size() / 2);
    }

    std::size_t m_seed = QHashSeed::globalSeed();
    std::vector<Slot> m_slots;
    std::vector<QString> m_texts;
};

} // namespace pms
