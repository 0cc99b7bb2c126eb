/*
 * Builds a fixed-size label that shows one code point of the icon font, coloured through its
 * palette.
 */
#include "features/properties/presentation/widgets/shared/property_icon_label.h"

#include "core/kit/kit_theme.h"

#include <QLabel>

namespace properties {

QLabel *propertyIconLabel(char32_t icon, int size, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(QString::fromUcs4(&icon, 1), parent);
    QFont font(core::KitIcon::family());
    font.setPixelSize(size);
    label->setFont(font);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    // Starting from the label's own palette changes the text colour and keeps its other roles.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(palette);
    label->setAccessibleName(QString());
    return label;
}

} // namespace properties
