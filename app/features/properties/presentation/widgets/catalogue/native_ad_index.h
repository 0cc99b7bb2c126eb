#pragma once

#include <optional>

namespace catalogue {

// The positions of a list or grid that carries at most one ad view among its items: the ad takes
// position 0 when there is one, and the items follow it in order.
class NativeAdIndex {
public:
    constexpr NativeAdIndex(int itemCount, bool hasAd)
        : m_itemCount(itemCount < 0 ? 0 : itemCount), m_adSlot(hasAd ? std::optional<int>(0) : std::nullopt)
    {
    }

    constexpr int itemCount() const { return m_itemCount; }
    constexpr std::optional<int> adSlot() const { return m_adSlot; }
    // The positions: the items, and one more for the ad.
    constexpr int length() const { return m_itemCount + (m_adSlot ? 1 : 0); }
    constexpr bool isAd(int position) const { return m_adSlot && position == *m_adSlot; }
    // The item shown at a position; none for the ad's and for positions past the end.
    constexpr std::optional<int> itemAt(int position) const
    {
        if (position < 0 || position >= length() || isAd(position))
            return std::nullopt;
        return m_adSlot && *m_adSlot < position ? position - 1 : position;
    }

    constexpr bool operator==(const NativeAdIndex &) const = default;

private:
    int m_itemCount;
    std::optional<int> m_adSlot;
};

} // namespace catalogue
