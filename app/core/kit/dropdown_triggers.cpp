/*
 * Measures, lays out and paints a closed dropdown in its three shapes, reading everything from the
 * field and its options and keeping no state of its own. height() and intrinsicWidth() reserve
 * room for the paddings, icon slot and chevron that the paint functions then use, so such a number
 * has to change in both places. layoutChildren() places the caller's own widgets, and
 * paintNative() reads the trailing widget's width back to know where its text must stop. Icons and
 * the text of the empty value are resolved by shared helpers.
 */
#include "core/kit/dropdown_triggers.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QPainterPath>

namespace core {

namespace {

constexpr double chevronSize = 17;

QFont valueFont(int weight = 600)
{
    return KitTheme::current().text.titleMedium.withSize(14).withWeight(weight).font();
}

double cornerRadius(const CraftedDropdownOptions &o, bool styled)
{
    if (styled && o.customButtonRadius)
        return *o.customButtonRadius;
    return o.buttonBorderRadius.value_or(o.borderRadius);
}

// Asks triggerIcon, then itemIcon, then falls back to the fixed leadingIcon. A function declines
// by returning nothing or a zero code point, and the next source is tried. An invalid value is
// passed to the functions as it is, so they must cope with the empty choice.
std::optional<char32_t> firstIcon(const CraftedDropdownOptions &o, const QVariant &value)
{
    for (const auto &fn : {o.triggerIcon, o.itemIcon}) {
        if (fn) {
            if (const auto icon = fn(value); icon && *icon)
                return icon;
        }
    }
    if (o.leadingIcon)
        return o.leadingIcon;
    return std::nullopt;
}

// The value's text on a trigger; for the empty value the label functions, else `fallback`.
QString emptyAwareText(const CraftedDropdownField &f, const QVariant &value, const QString &fallback)
{
    if (value.isValid())
        return f.triggerText(value);
    const CraftedDropdownOptions &o = f.options();
    for (const auto &fn : {o.triggerLabel, o.itemLabel}) {
        if (fn) {
            if (const auto text = fn(value))
                return *text;
        }
    }
    return fallback;
}

// Decides whether the native trigger shows a value or its hint, and whether a floating label moves
// up. An invalid value still counts as filled when a label function gives it non-blank text, for
// example one that returns "All" for the empty choice.
bool nativeFilled(const CraftedDropdownField &f)
{
    if (f.value().isValid())
        return true;
    const CraftedDropdownOptions &o = f.options();
    for (const auto &fn : {o.triggerLabel, o.itemLabel}) {
        if (fn) {
            if (const auto text = fn(QVariant()); text && !text->trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

void drawText(QPainter &p, const QRectF &box, const QString &text, const QFont &font, QRgb color,
    Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft)
{
    p.save();
    p.setFont(font);
    p.setPen(qc(color));
    // The width is clamped at zero because a narrow trigger can leave a box whose right limit lies
    // left of its start.
    p.drawText(
        box, align, QFontMetrics(font).elidedText(text, Qt::ElideRight, int(std::max(0.0, box.width()))));
    p.restore();
}

} // namespace

bool DropdownTriggerPainter::isWide(const CraftedDropdownField &field)
{
    return field.window() && field.window()->width() >= 600;
}

int DropdownTriggerPainter::height(const CraftedDropdownField &f)
{
    const CraftedDropdownOptions &o = f.options();
    switch (f.trigger()) {
    case CraftedDropdownField::Trigger::plain:
        return int(o.buttonHeight);
    case CraftedDropdownField::Trigger::styled:
        return int(o.customButtonHeight.value_or(o.buttonHeight));
    case CraftedDropdownField::Trigger::native:
        break;
    }
    const QString line = f.subtext();
    const double pad = isWide(f) ? 16 : 12;
    // The field is at least 48 high. With a font 20 high, a narrow window gives 2 * 12 + 20 = 44,
    // raised to 48, and a wide one 2 * 16 + 20 = 52. nativeBox() repeats this formula and must
    // stay equal to it.
    const double field = std::max(48.0, 2 * pad + QFontMetricsF(valueFont()).height());
    if (line.trimmed().isEmpty())
        return int(std::ceil(field));
    const QFontMetricsF fm(KitTheme::current().text.bodySmall.font());
    // 28 is the margin of 14 that paintNative() leaves on both sides of the line. Wrapping makes
    // the height depend on the field's current width, so it has to be asked for again after the
    // width changes.
    const double width = std::max(1.0, f.width() - 28.0);
    // The wrapped height is turned into a line count, capped at two because paintNative() cuts the
    // text there. A field 52 high with two lines of 16 gives 52 + 6 + 32 = 90.
    const double lines = std::min(2.0,
        std::ceil(fm.boundingRect(QRectF(0, 0, width, 1e4), Qt::TextWordWrap, kitText(line)).height()
            / fm.lineSpacing()));
    return int(std::ceil(field + 6 + std::max(1.0, lines) * fm.lineSpacing()));
}

// A fixed width wins. Otherwise the widest of the hint and all option texts is used, so the text
// room does not depend on which option is chosen; the icon room follows the current value.
int DropdownTriggerPainter::intrinsicWidth(const CraftedDropdownField &f)
{
    const CraftedDropdownOptions &o = f.options();
    if (o.width)
        return int(*o.width);
    const QFontMetricsF fm(
        valueFont(f.trigger() == CraftedDropdownField::Trigger::styled ? o.triggerFontWeight : 600));
    double widest = fm.horizontalAdvance(kitText(o.hint));
    for (const QVariant &item : f.optionList())
        widest = std::max(widest, fm.horizontalAdvance(f.triggerText(item)));
    const QImage image = o.triggerImage ? o.triggerImage(f.value()) : QImage();
    const double icon = !image.isNull()
        ? image.deviceIndependentSize().width() + o.iconPadding.left() + o.iconPadding.right()
        : firstIcon(o, f.value()) ? 20 + o.iconPadding.left() + o.iconPadding.right()
                                  : 0;
    // The plain trigger shares the styled one's padding here. A native trigger without an icon and
    // with texts up to 100 wide needs 100 + 0 + 62 + 3 + 17 + 4 = 186.
    const double sides = f.trigger() == CraftedDropdownField::Trigger::native
        ? 10 + 12 + 40
        : o.customButtonPadding.left() + o.customButtonPadding.right() + 6;
    return int(std::ceil(widest + icon + sides + 3 + chevronSize + 4));
}

QRectF DropdownTriggerPainter::nativeBox(const CraftedDropdownField &f)
{
    const double pad = isWide(f) ? 16 : 12;
    const double h = std::max(48.0, 2 * pad + QFontMetricsF(valueFont()).height());
    // The box is never taller than the widget, so a field squeezed below its wanted height keeps
    // its border inside itself.
    return {0, 0, double(f.width()), std::min(h, double(f.height()))};
}

void DropdownTriggerPainter::layoutChildren(CraftedDropdownField &f)
{
    const CraftedDropdownOptions &o = f.options();
    if (f.m_customContent) {
        const QRect r = f.rect().marginsRemoved(o.customButtonPadding);
        f.m_customContent->setGeometry(r);
    }
    if (f.m_trailing) {
        const QRectF box = nativeBox(f);
        const QSize s = f.m_trailing->sizeHint();
        // Leaves the chevron its place: in a box 300 wide the trailing view ends at 300 - 12 - 17
        // - 8 = 263. paintNative() subtracts the view's width from the same limit to end its text.
        const double right = box.right() - 12 - chevronSize - 8;
        f.m_trailing->setGeometry(
            int(right - s.width()), int(box.center().y() - s.height() / 2.0), s.width(), s.height());
        f.m_trailing->setWindowOpacity(o.enabled ? 1 : 0.55);
    }
}

void DropdownTriggerPainter::paint(const CraftedDropdownField &f, QPainter &p)
{
    switch (f.trigger()) {
    case CraftedDropdownField::Trigger::plain:
        paintPlain(f, p);
        break;
    case CraftedDropdownField::Trigger::styled:
        paintStyled(f, p);
        break;
    case CraftedDropdownField::Trigger::native:
        paintNative(f, p);
        break;
    }
}

void DropdownTriggerPainter::paintPlain(const CraftedDropdownField &f, QPainter &p)
{
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    const CraftedDropdownOptions &o = f.options();
    const QRectF box = QRectF(f.rect());
    const double radius = cornerRadius(o, false);
    KitPaint::roundedBox(p, box, radius, CraftedDropdownField::defaultTriggerBackground(),
        o.borderColor.value_or(0), o.borderWidth);
    if (o.enabled && (f.isHovered() || f.hasFocus() || f.isOpen()))
        KitPaint::roundedBox(p, box, radius, colors::withAlpha(s.onSurface, 0.07));
    const bool rtl = f.layoutDirection() == Qt::RightToLeft;
    // These two bound what is left for icon and text, and close in as parts are placed. At width
    // 200 the chevron takes 177 to 194 and text ends at 173; right to left the chevron takes 7 to
    // 24 and text starts at 28.
    double start = 7, end = f.width() - 6;
    const QRectF chevron = rtl
        ? QRectF(start, (f.height() - chevronSize) / 2, chevronSize, chevronSize)
        : QRectF(end - chevronSize, (f.height() - chevronSize) / 2, chevronSize, chevronSize);
    const char32_t chevronGlyph = o.dropdownIcon ? o.dropdownIcon
        : f.isOpen()                             ? KitIcon::expandLess
                                                 : KitIcon::expandMore;
    KitPaint::icon(p, chevron, chevronGlyph, chevronSize, o.enabled ? s.onSurfaceVariant : th.disabledColor);
    if (rtl)
        start += chevronSize + 4;
    else
        end -= chevronSize + 4;
    const QFont font = valueFont();
    const QVariant value = f.value();
    // With includeNullOption the empty value is a choice in its own right, so it is drawn further
    // down like other values instead of as a hint.
    if (!value.isValid() && !o.hint.isEmpty() && !o.includeNullOption) {
        const QRgb hintColor = o.hintColor.value_or(th.input.hint.color);
        if (o.leadingIcon) {
            KitPaint::icon(p, QRectF(start, (f.height() - 15) / 2, 15, 15), o.leadingIcon, 15,
                o.leadingIconColor.value_or(hintColor));
            start += 15 + 7;
        }
        drawText(p, QRectF(start, 0, end - start, f.height()), kitText(o.hint), font, hintColor);
        return;
    }
    if (o.showItemIcons) {
        if (const auto icon = firstIcon(o, value)) {
            start += o.iconPadding.left();
            KitPaint::icon(p, QRectF(start, (f.height() - 18) / 2, 18, 18), *icon, 18,
                o.leadingIconColor.value_or(o.iconColor.value_or(s.primary)));
            start += 18 + o.iconPadding.right();
        }
    }
    const QRgb color = value.isValid() ? s.onSurface : o.hintColor.value_or(s.primary);
    drawText(p, QRectF(start, 0, end - start, f.height()), f.triggerText(value), font, color,
        Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
}

void DropdownTriggerPainter::paintStyled(const CraftedDropdownField &f, QPainter &p)
{
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    const CraftedDropdownOptions &o = f.options();
    p.save();
    // Set on the painter so that background, row and ink fade together. row() multiplies its own
    // opacity into this one, because setOpacity() replaces the current value.
    if (!o.enabled)
        p.setOpacity(0.55);
    const QRectF box = QRectF(f.rect());
    const double radius = cornerRadius(o, true);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.setClipPath(clip);
    const QRgb border = o.enabled && (f.hasFocus() || f.isOpen()) && o.focusedBorderColor
        ? *o.focusedBorderColor
        : o.borderColor.value_or(0);
    KitPaint::roundedBox(p, box, radius,
        o.triggerBackgroundColor.value_or(CraftedDropdownField::defaultTriggerBackground()), border,
        o.borderWidth);
    // Custom content is a widget placed by layoutChildren() and paints itself, so just the box and
    // the ink are drawn around it.
    if (!f.m_customContent) {
        const QRectF inner = box.marginsRemoved(QMarginsF(o.customButtonPadding));
        const QRgb iconColor = o.iconColor.value_or(o.leadingIconColor.value_or(s.onSurfaceVariant));
        const QFont font = th.text.labelMedium.withSize(14).withWeight(o.triggerFontWeight).font();
        const QRgb textColor = o.textColor.value_or(o.hintColor.value_or(s.onSurface));
        const QRectF chevron(
            inner.right() - chevronSize, inner.center().y() - chevronSize / 2, chevronSize, chevronSize);
        const char32_t chevronGlyph = o.triggerChevronIcon ? o.triggerChevronIcon
            : o.dropdownIcon                               ? o.dropdownIcon
                                                           : KitIcon::expandMore;
        KitPaint::icon(p, chevron, chevronGlyph, chevronSize, o.chevronColor.value_or(iconColor));
        // The value's row cross-fades: the new one in over 140 ms, the old one out over 100 ms.
        auto row = [&](const QVariant &value, double opacity) {
            if (opacity <= 0)
                return;
            p.save();
            p.setOpacity(p.opacity() * opacity);
            double x = inner.left();
            if (const QImage image = o.triggerImage ? o.triggerImage(value) : QImage(); !image.isNull()) {
                const QSizeF size = image.deviceIndependentSize();
                x += o.iconPadding.left();
                p.drawImage(QRectF(QPointF(x, inner.center().y() - size.height() / 2), size), image);
                x += size.width() + o.iconPadding.right();
            } else if (const auto icon = firstIcon(o, value)) {
                x += o.iconPadding.left();
                KitPaint::icon(p, QRectF(x, inner.center().y() - 10, 20, 20), *icon, 20, iconColor);
                x += 20 + o.iconPadding.right();
            }
            x += 2;
            const QString fallback = o.hint.isEmpty() ? kitText("noneOption") : kitText(o.hint);
            drawText(p, QRectF(x, inner.top(), chevron.left() - 3 - x, inner.height()),
                emptyAwareText(f, value, fallback), font, textColor);
            p.restore();
        };
        // At m_fade 0.5 the old row has opacity 1 - 0.5 * 1.4 = 0.3 and the new one 0.5. From
        // about 0.71 on the old row is gone and row() returns at once.
        if (f.m_fade < 1)
            row(f.m_previousValue, 1 - std::min(1.0, f.m_fade * 140.0 / 100.0));
        row(f.value(), f.m_fade);
    }
    // The ink layer, inside the border.
    if (o.enabled && (f.isHovered() || f.hasFocus() || f.isOpen())) {
        // The radius shrinks with the inset so that the ink's corners stay parallel to the
        // border's: radius 12 with a border of 2 gives 10. The clamps keep both values from going
        // negative.
        const double inset = std::max(0.0, o.borderWidth);
        KitPaint::roundedBox(p, box.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
            colors::withAlpha(s.onSurface, 0.08));
    }
    p.restore();
}

void DropdownTriggerPainter::paintNative(const CraftedDropdownField &f, QPainter &p)
{
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    const CraftedDropdownOptions &o = f.options();
    const bool wide = isWide(f);
    // A disabled field is drawn closed even while its popup is still open.
    const bool open = f.isOpen() && o.enabled;
    const QRectF box = nativeBox(f);

    QRgb fill = o.triggerBackgroundColor.value_or(CraftedDropdownField::defaultTriggerBackground());
    if (o.enabled && f.m_hoverMix > 0) {
        const QRgb tint
            = th.isDark() ? colors::withAlpha(0xFFFFFFFF, 0.055) : colors::withAlpha(0xFF000000, 0.045);
        // The tint is composed over the fill made opaque, then mixed in by m_hoverMix: 0 leaves
        // the fill as it is and 1 gives the full tint.
        fill = colors::lerp(fill, colors::over(tint, fill | 0xFF000000), f.m_hoverMix);
    }
    QRgb border = o.borderColor.value_or(0);
    double borderWidth = 1;
    double radius = o.nativeBorderRadius;
    // Error outranks the focus colour. While open the border is 1.5 wide instead of 1 and may take
    // its own radius; when disabled, neither error nor focus shows in it.
    if (!o.enabled) {
        border = o.borderColor.value_or(0);
    } else if (open) {
        border = o.hasError ? s.error : o.focusedBorderColor.value_or(o.borderColor.value_or(0));
        borderWidth = 1.5;
        radius = o.focusedBorderRadius.value_or(o.nativeBorderRadius);
    } else if (o.hasError) {
        border = s.error;
    }
    KitPaint::roundedBox(p, box, radius, fill, border, borderWidth);
    // An open field already has its thicker border, so the focus ring is added while closed; fill
    // 0 is transparent and leaves the box beneath visible.
    if (f.hasFocus() && !open && o.enabled)
        KitPaint::roundedBox(p, box, radius, 0, colors::withAlpha(s.primary, 0.6), 1);

    const QRgb iconColor = !o.enabled ? th.disabledColor
        : o.hasError                  ? s.error
                                      : o.iconColor.value_or(o.leadingIconColor.value_or(s.onSurfaceVariant));
    const double iconSize = wide ? 20 : 18;
    double x = 10;
    if (const auto icon = firstIcon(o, f.value())) {
        KitPaint::icon(p, QRectF(4, box.center().y() - 20, 40, 40), *icon, iconSize, iconColor);
        x = 44;
    }
    const QRectF chevron(
        box.right() - 12 - chevronSize, box.center().y() - chevronSize / 2, chevronSize, chevronSize);
    const char32_t chevronGlyph = o.triggerChevronIcon ? o.triggerChevronIcon
        : o.dropdownIcon                               ? o.dropdownIcon
        : open                                         ? KitIcon::arrowDropUp
                                                       : KitIcon::arrowDropDown;
    KitPaint::icon(p, chevron, chevronGlyph, chevronSize, o.hasError && o.enabled ? s.error : iconColor);
    double right = chevron.left() - 8;
    // Uses the width layoutChildren() gave the view, so that has to run before painting for the
    // text to end left of it.
    if (f.m_trailing)
        right -= f.m_trailing->width() + 8;

    const bool filled = nativeFilled(f);
    const QFont font = valueFont();
    const QRgb textColor = !o.enabled ? th.disabledColor
        : o.hasError                  ? s.error
                                      : o.textColor.value_or(s.onSurface);
    const QRgb hintColor = !o.enabled ? th.disabledColor : th.input.hint.color;
    const bool floating
        = o.nativeButtonStyle == CraftedNativeButtonStyle::materialFloatingLabel && !o.label.isEmpty();
    double textTop = box.top();
    double textHeight = box.height();
    // The label rests in the middle of an empty closed field and moves into a strip 16 high at the
    // top once there is a value or the popup opens. The text box then starts 8 lower and loses 8
    // in height: a box of 52 leaves 44, and the text's centre moves down by 4.
    if (floating) {
        const bool up = filled || open;
        if (up) {
            TextStyle small = th.input.floatingLabel.withSize(12).withWeight(500);
            drawText(p, QRectF(x, box.top() + 4, right - x, 16), kitText(o.label), small.font(),
                o.hasError ? s.error
                    : open ? s.primary
                           : hintColor);
            textTop += 8;
            textHeight -= 8;
        } else {
            TextStyle large = th.input.label.withSize(16.5).withWeight(500);
            drawText(
                p, QRectF(x, box.top(), right - x, box.height()), kitText(o.label), large.font(), hintColor);
        }
    }
    const QRectF textBox(x, textTop, right - x, textHeight);
    if (filled) {
        drawText(p, textBox, emptyAwareText(f, f.value(), QString()), font, textColor);
    } else if (!floating || filled || open) {
        // Without a floating label, the label itself stands in for a missing hint. With one, the
        // hint waits until the field is open, because the resting label occupies the same space.
        const QString hint = floating ? kitText(o.hint) : kitText(o.hint.isEmpty() ? o.label : o.hint);
        if (!hint.isEmpty() && (!floating || open))
            drawText(p, textBox, hint, th.input.hint.withSize(14).font(), hintColor);
    }

    const QString line = f.subtext();
    if (!line.trimmed().isEmpty()) {
        const TextStyle &style = o.hasError ? th.input.errorText : th.input.helper;
        const QRgb color = o.hasError ? s.error : o.enabled ? s.onSurfaceVariant : th.disabledColor;
        p.save();
        p.setFont(style.font());
        p.setPen(qc(color));
        const QFontMetricsF fm(style.font());
        const QRectF lineBox(14, box.bottom() + 6, f.width() - 28.0, 2 * fm.lineSpacing());
        QString text = kitText(line);
        // At most two lines, the second cut with an ellipsis.
        if (fm.boundingRect(QRectF(0, 0, lineBox.width(), 1e4), Qt::TextWordWrap, text).height()
            > lineBox.height() + 1) {
            // Shortens the text step by step, measuring with the ellipsis included so that adding
            // it cannot start a third line. The 1 added to the height tolerates rounding, and the
            // size check ends the loop in a box too narrow for the text.
            while (text.size() > 1
                && fm.boundingRect(QRectF(0, 0, lineBox.width(), 1e4), Qt::TextWordWrap, text + u'…').height()
                    > lineBox.height() + 1)
                text.chop(1);
            text += u'…';
        }
        p.drawText(lineBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        p.restore();
    }
}

} // namespace core
