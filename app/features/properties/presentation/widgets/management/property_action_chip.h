#pragma once

#include "features/properties/presentation/widgets/cards/property_tile_parts.h"

#include <QRgb>

#include <functional>

namespace catalogue {

// A small stadium-shaped chip of an icon and a label in the small label type, bold; with a tap
// action it is a button reached by Tab and pressed with Space or Enter. The property card's
// pending badge.
class PropertyActionChip final : public properties::TileChip {
public:
    // The pending glyph of the line icon set, shared with the filter sheet's pending option.
    static constexpr char32_t pendingIcon = 0xef64;

    struct Options {
        char32_t icon = pendingIcon;
        QString label;
        std::function<void()> onTap; // none: not tappable
        QRgb backgroundColor = 0;
        QRgb foregroundColor = 0;
        QString accessibleName; // empty: the label
    };
    explicit PropertyActionChip(const Options &options, QWidget *parent = nullptr);

    // The chip's look as a tile chip: 6 × 4 px inside, a 14-px icon, 3 px to the label.
    static properties::TileChip::Options chipOptions(const Options &options);
};

} // namespace catalogue
