#pragma once

#include <optional>

namespace core {

// The room scrolling pages keep free at their bottom above the system's navigation area. The
// desktop has no navigation bar to probe, so the mode is fixed once detected.
class NavigationPaddingService final {
public:
    NavigationPaddingService() = delete;

    // Sets the navigation mode (2) and the platform version (0) when either is unset.
    static void detectMode();
    // The window's bottom inset plus 8 when there is an inset, else 8; one result is cached per
    // inset (in whole pixels), platform version and mode.
    static double getSynchronousNavigationAdjustment(double bottomInset);

    static std::optional<int> navigationMode();
    static std::optional<int> platformVersion();
    // Back to the unset state of a fresh start.
    static void resetForTest();
};

// The bottom padding of scrolling pages: the banner strip's room on phone-width windows, nothing
// wider, plus the navigation adjustment everywhere.
class PaddingConfigService final {
public:
    PaddingConfigService() = delete;

    // mobileWithoutAds is taken from callers but does not change the result: the banner strip is
    // always there on phone widths.
    static double getBottomPadding(
        double windowWidth, double bottomInset, double mobileWithAds = 120, double mobileWithoutAds = 62);
};

} // namespace core
