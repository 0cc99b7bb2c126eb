/*
 * Draws the property path of a record row as small tool buttons inside a ChipWrap. The constructor
 * takes the path from steps(), copies its properties into the chain that onOpen receives, and then
 * walks the path backwards so that the row's own property comes first. Everything is built once
 * from the row, the options and the current theme, so a caller whose row, theme or state has
 * changed builds a new trail.
 */
#include "features/properties/presentation/pages/records/property_record_breadcrumb_trail.h"

#include "config/theme/app_theme.h"
#include "core/enums.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "features/properties/presentation/widgets/shared/property_icon_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace properties {

char32_t recordTrailIcon(const std::optional<QString> &stored)
{
    // A row without a type is looked up as an empty string. A value the lookup gives no type for
    // becomes PropertyType(-1), which matches no case and reaches the glyph after the switch.
    switch (core::propertyTypeFromStoredValue(stored.value_or(QString())).value_or(core::PropertyType(-1))) {
    case core::PropertyType::site:
        return 0xe55b; // map
    case core::PropertyType::building:
        return 0xea09; // home work
    case core::PropertyType::floor:
        return 0xe53b; // layers
    case core::PropertyType::room:
        return 0xeb4f; // meeting room
    }
    return 0xf201; // roofing
}

namespace {

QString colour(QRgb rgb)
{
    // The form is #AARRGGBB, so the alpha of a translucent colour reaches the style sheet.
    return core::qc(rgb).name(QColor::HexArgb);
}

} // namespace

std::vector<pms::PropertyRecordBreadcrumb> PropertyRecordBreadcrumbTrail::steps(
    const pms::PropertyRecordRow &row)
{
    // The hierarchy may be empty, or end at another property; the row's own property is then
    // appended and may be opened. With site and building stored and a room as the row's property,
    // the steps are site, building, room.
    std::vector<pms::PropertyRecordBreadcrumb> path = row.hierarchy;
    if (path.empty() || path.back().property.propertyId != row.property.propertyId)
        path.push_back({row.property, true});
    return path;
}

PropertyRecordBreadcrumbTrail::PropertyRecordBreadcrumbTrail(
    const pms::PropertyRecordRow &row, Options options, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("record-breadcrumb-trail"));
    setAccessibleName(row.propertyLabel());
    const std::vector<pms::PropertyRecordBreadcrumb> path = steps(row);
    // The chain keeps the order from the top down, although the chips below run the other way.
    std::vector<PropertyModel> chain;
    for (const auto &step : path)
        chain.push_back(step.property);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *chips = new ChipWrap(this);
    layout->addWidget(chips);
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const int iconSize = options.compact ? 14 : 17;
    bool first = true;
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        // The separator goes before each chip but the first, so none is left hanging after the
        // last.
        if (!first)
            chips->addWidget(propertyIconLabel(0xe5cc, 14, s.onSurfaceVariant, chips));
        const PropertyModel &property = step->property;
        auto *chip = new QToolButton(chips);
        chip->setObjectName(QStringLiteral("record-breadcrumb-") + property.propertyId.value_or(QString()));
        chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
        chip->setText(property.propertyName);
        chip->setAccessibleName(property.propertyName);
        chip->setFocusPolicy(Qt::StrongFocus);
        const bool enabled = options.interactive && step->canNavigate;
        chip->setEnabled(enabled);
        QColor tint = core::qc(s.primary);
        tint.setAlphaF(0.12);
        const QRgb fill = first ? s.surfaceContainerLow : s.surfaceContainerHighest;
        // The first arg() call fills %1 and %2 together, and each later call fills the lowest
        // number left, so their order must follow %3 to %6. The left padding makes room for the
        // glyph: a 17 px icon gives 31 px, a 14 px one 28 px.
        chip->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: %3px;"
                                           " padding: 4px 10px 4px %4px; font-weight: %5; }"
                                           " QToolButton:focus { border: 2px solid %6; }")
                                .arg(first ? tint.name(QColor::HexArgb) : colour(fill), colour(s.onSurface))
                                .arg(options.compact ? 6 : 14)
                                .arg(iconSize + 14)
                                .arg(options.compact ? 700 : 500)
                                .arg(colour(s.primary)));
        auto *glyph = propertyIconLabel(recordTrailIcon(property.propertyType), iconSize,
            first ? options.accent.value_or(s.primary) : s.onSurfaceVariant, chip);
        // The glyph lies on top of the button, so the mouse has to pass through it to the chip.
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The chip has no final size yet, so the glyph is centred by the size hint: a hint of 30
        // px and a 14 px icon give y = 8.
        const auto place
            = [chip, glyph, iconSize] { glyph->move(8, (chip->sizeHint().height() - iconSize) / 2); };
        place();
        if (enabled) {
            // The callback, property and chain are copied, since the options and the path end with
            // the constructor while clicks come later.
            const auto open = options.onOpen;
            connect(chip, &QToolButton::clicked, this, [open, property, chain] {
                if (open)
                    open(property, chain);
            });
        }
        chips->addWidget(chip);
        first = false;
    }
}

} // namespace properties
