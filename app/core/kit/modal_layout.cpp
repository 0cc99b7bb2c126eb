/*
 * Turns window size, system insets and shell clearance into modal measurements, with no state kept
 * between calls. The width test in opensAsDialog() also decides inside sheet() which side margin
 * applies and whether the shell bar takes room.
 */
#include "core/kit/modal_layout.h"

#include <algorithm>

namespace core {

namespace ModalLayout {

bool opensAsDialog(double windowWidth)
{
    return windowWidth >= wideFrom;
}

double clearance(std::optional<double> requested, std::optional<double> scopeClearance)
{
    return std::max({requested.value_or(0.0), scopeClearance.value_or(0.0), 0.0});
}

Sheet sheet(const Window &w, double shellClearance, double maxHeightFactor, double maxWidth)
{
    const bool keyboard = w.keyboardInset > 0;
    const bool mobile = !opensAsDialog(w.width);
    // With the keyboard up the shell bar and the safe area are under it anyway.
    const double safeBottom = keyboard ? 0 : w.bottomPadding;
    const double shell = keyboard || !mobile ? 0 : std::max(0.0, shellClearance);
    const double bottomPad = w.keyboardInset + safeBottom + shell + 8;
    // The floor of 160 wins over the free space: a 300 high window with a 200 keyboard and no top
    // padding leaves 300 - 208 - 8 = 84, yet the limit becomes 160.
    const double heightLimit = std::max(160.0, w.height - w.topPadding - bottomPad - 8);
    const double side = mobile ? 8 : 16;
    return {bottomPad, std::min(w.height * maxHeightFactor, heightLimit),
        std::min(maxWidth, std::max(0.0, w.width - 2 * side)), side};
}

double dialogContentMaxHeight(const Window &w, double clearance, double maxHeightFactor)
{
    const double bottomGap = w.keyboardInset > 0 ? 0 : clearance;
    const double limit = w.height - w.keyboardInset - (w.topPadding + w.bottomPadding) - bottomGap - 48;
    // The outer maximum turns a negative limit in a very low window into 0.
    return std::max(0.0, std::min(w.height * maxHeightFactor, limit));
}

}

} // namespace core
 // namespace ModalLayout
