/*
 * Turns the chip's few options into those of the general tile chip, which does the drawing and the
 * tapping.
 */
#include "features/properties/presentation/widgets/management/property_action_chip.h"

#include "core/kit/kit_theme.h"

namespace catalogue {

// Static, because the constructor needs the result for its base class before the chip itself
// exists.
properties::TileChip::Options PropertyActionChip::chipOptions(const Options &options)
{
    properties::TileChip::Options chip;
    chip.icon = options.icon;
    chip.iconSize = 14;
    chip.iconGap = 3;
    chip.text = options.label;
    chip.textStyle = core::KitTheme::current().text.labelSmall.withWeight(900);
    chip.textStyle.letterSpacing = 0.35;
    chip.background = options.backgroundColor;
    chip.foreground = options.foregroundColor;
    // A stadium: the radii are clamped to half the height.
    chip.startRadius = chip.endRadius = 999;
    chip.padding = {6, 4, 6, 4};
    chip.onTap = options.onTap;
    chip.accessibleName = options.accessibleName;
    return chip;
}

PropertyActionChip::PropertyActionChip(const Options &options, QWidget *parent)
    : properties::TileChip(chipOptions(options), parent)
{
    // Without an action the chip lets mouse events through, so a click on it reaches the widget
    // underneath.
    if (!options.onTap)
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace catalogue
