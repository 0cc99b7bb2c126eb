#pragma once

#include <algorithm>

namespace store {

// The size of the next batch of a sync loop: it starts at the largest size, grows by a fifth (cut
// to a whole number, never past the largest) after a batch went through unless it is fixed, and
// halves (rounded up, never below the smallest) after one failed. Three failed batches in a row end
// the loop.
class AdaptiveBatch {
public:
    static constexpr int failuresThatEndTheLoop = 3;

    enum class Growth {
        byAFifth,
        // A shrunk size stays.
        none,
    };

    constexpr AdaptiveBatch(int largest, int smallest, Growth growth = Growth::byAFifth)
        : m_largest(largest), m_smallest(smallest), m_size(largest), m_growth(growth)
    {
    }

    constexpr int size() const { return m_size; }
    // Consecutive failed batches.
    constexpr int failures() const { return m_failures; }

    constexpr void succeeded()
    {
        m_failures = 0;
        m_size = sizeAfterSuccess();
    }
    // The size the next batch takes should this one go through.
    constexpr int sizeAfterSuccess() const
    {
        return m_growth == Growth::byAFifth ? std::min(m_largest, m_size * 6 / 5) : m_size;
    }

    // Counts the failure; false once the loop must end, else the size is halved for the retry.
    constexpr bool failed()
    {
        if (++m_failures >= failuresThatEndTheLoop)
            return false;
        m_size = std::max(m_smallest, (m_size + 1) / 2);
        return true;
    }

private:
    int m_largest;
    int m_smallest;
    int m_size;
    Growth m_growth;
    int m_failures = 0;
};

} // namespace store
