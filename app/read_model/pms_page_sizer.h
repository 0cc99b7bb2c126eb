#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace pms {

// The page size of a walk that hands the event loop back after each page, chosen by time: the
// largest size whose work, at the recent cost per item, fits the budget. Sizes are a few steps
// from least up to most (least times 1, 1.5, 2, 3, 4, ...), so a walk prepares few statement
// shapes; the first page is least, and a cost that rises (a larger store, a busier machine)
// shrinks the next page at once.
class PmsPageSizer {
public:
    PmsPageSizer(int least, int most, double budgetMs)
        : m_least(std::max(1, least)), m_most(std::max(m_least, most)), m_budgetNs(budgetMs * 1e6),
          m_size(m_least)
    {
    }

    // Always the same size.
    static PmsPageSizer fixed(int size) { return PmsPageSizer(size, size, 0); }

    int size() const { return m_size; }

    // The work of the page just done: its items and its time.
    void record(qsizetype items, qint64 nanoseconds)
    {
        if (items <= 0)
            return;
        const double cost = double(std::max<qint64>(nanoseconds, 1)) / double(items);
        // A rise counts at once, a fall by halves: one quick page does not double the next.
        m_costNs = m_costNs <= 0 || cost > m_costNs ? cost : (m_costNs + cost) / 2;
        const double wanted = m_budgetNs / m_costNs;
        int chosen = m_least;
        for (const int factor : stepFactors) {
            const int step = int(qint64(m_least) * factor / 2);
            if (step > m_most || step > wanted)
                break;
            chosen = step;
        }
        if (chosen < m_most && wanted >= m_most)
            chosen = m_most;
        m_size = chosen;
    }

private:
    // Halves of the factors 1, 1.5, 2, 3, 4, 6, ...
    static constexpr std::array<int, 14> stepFactors {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192};
    int m_least;
    int m_most;
    double m_budgetNs;
    double m_costNs = 0;
    int m_size;
};

} // namespace pms
