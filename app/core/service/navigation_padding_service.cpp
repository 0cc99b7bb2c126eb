/*
 * Works out the space pages keep free at their bottom, as a base chosen by window width plus an
 * adjustment for the inset. The adjustment fills in the mode and version on first use, then reuses
 * the last result while its key is unchanged. All of it shares one process-wide state without a
 * lock, so calls belong on one thread.
 */
#include "core/service/navigation_padding_service.h"

#include "core/logger.h"

#include <cmath>

namespace core {

namespace {

struct PaddingState {
    std::optional<int> mode;
    std::optional<int> version;
    struct Cached {
        long long inset;
        int version;
        int mode;
        double result;
    };
    std::optional<Cached> cache;
};

PaddingState &state()
{
    static PaddingState s;
    return s;
}

} // namespace

void NavigationPaddingService::detectMode()
{
    PaddingState &s = state();
    if (!s.mode || !s.version) {
        s.mode = 2;
        s.version = 0;
    }
}

double NavigationPaddingService::getSynchronousNavigationAdjustment(double bottomInset)
{
    PaddingState &s = state();
    if (!s.mode || !s.version)
        detectMode();
    // Converting NaN or infinity to an integer is undefined, so those use 0 as their key.
    const long long truncated = std::isfinite(bottomInset) ? (long long)(bottomInset) : 0;
    // Only the latest result is held, and a change in any key part replaces it.
    if (s.cache && s.cache->inset == truncated && s.cache->version == *s.version && s.cache->mode == *s.mode)
        return s.cache->result;
    const bool hasInset = bottomInset > 0; // false for NaN too
    const double result = hasInset ? bottomInset + 8 : 8;
    Logger::log(hasInset ? QStringLiteral("Navigation padding: desktop, bottom inset %1").arg(bottomInset)
                         : QStringLiteral("Navigation padding: desktop, no bottom inset"),
        LogLevel::debug);
    s.cache = PaddingState::Cached {truncated, *s.version, *s.mode, result};
    return result;
}

std::optional<int> NavigationPaddingService::navigationMode()
{
    return state().mode;
}

std::optional<int> NavigationPaddingService::platformVersion()
{
    return state().version;
}

void NavigationPaddingService::resetForTest()
{
    state() = PaddingState {};
}

double PaddingConfigService::getBottomPadding(
    double windowWidth, double bottomInset, double mobileWithAds, double mobileWithoutAds)
{
    Q_UNUSED(mobileWithoutAds);
    // With the default arguments and no inset, a width of 599 gives 120 + 8 = 128, and 600 gives 0
    // + 8 = 8.
    const double base = windowWidth >= 600 ? 0 : mobileWithAds;
    return base + NavigationPaddingService::getSynchronousNavigationAdjustment(bottomInset);
}

} // namespace core
