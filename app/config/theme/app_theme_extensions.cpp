#include "config/theme/app_theme_extensions.h"

#include "config/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

using colors::over;
using colors::withAlpha;

using rgb::black;
using rgb::white;

BoxShadow lerpShadow(const BoxShadow &a, const BoxShadow &b, double t)
{
    return {colors::lerp(a.color, b.color, t), a.offset + (b.offset - a.offset) * t,
        a.blurRadius + (b.blurRadius - a.blurRadius) * t,
        a.spreadRadius + (b.spreadRadius - a.spreadRadius) * t};
}

// Pairs shadows by index; a missing partner fades from or to a transparent copy.
QList<BoxShadow> lerpShadows(const QList<BoxShadow> &a, const QList<BoxShadow> &b, double t)
{
    QList<BoxShadow> out;
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        BoxShadow from = i < a.size()
            ? a[i]
            : BoxShadow {withAlpha(b[i].color, 0), b[i].offset, b[i].blurRadius, b[i].spreadRadius};
        BoxShadow to = i < b.size()
            ? b[i]
            : BoxShadow {withAlpha(a[i].color, 0), a[i].offset, a[i].blurRadius, a[i].spreadRadius};
        out.append(lerpShadow(from, to, t));
    }
    return out;
}

LinearGradientSpec lerpGradient(const LinearGradientSpec &a, const LinearGradientSpec &b, double t)
{
    if (a.colors.size() != b.colors.size() || a.stops.size() != b.stops.size())
        return t < 0.5 ? a : b;
    LinearGradientSpec out = a;
    for (qsizetype i = 0; i < a.colors.size(); ++i)
        out.colors[i] = colors::lerp(a.colors[i], b.colors[i], t);
    for (qsizetype i = 0; i < a.stops.size(); ++i)
        out.stops[i] = a.stops[i] + (b.stops[i] - a.stops[i]) * t;
    out.begin = a.begin + (b.begin - a.begin) * t;
    out.end = a.end + (b.end - a.end) * t;
    return out;
}

} // namespace

AppAccentStyle AppAccentStyle::lerp(const std::optional<AppAccentStyle> &target, double t) const
{
    if (!target)
        return *this;
    return t >= 0.5 ? *target : *this;
}

bool AppAccentStyle::isMonochrome(const Theme &theme)
{
    return theme.accent.monochromeColor.has_value();
}

bool AppAccentStyle::isWhitePalette(const Theme &theme)
{
    return theme.accent.monochromeColor == white;
}

bool AppAccentStyle::isColorful(const Theme &theme)
{
    return theme.accent.colorful;
}

QRgb AppAccentStyle::selectionFill(const ColorScheme &s, bool selected)
{
    return over(withAlpha(s.primary, selected ? 0.2 : 0.06), s.surfaceContainerLow);
}

QRgb AppAccentStyle::selectionBackground(const Theme &theme, bool selected)
{
    const auto mono = theme.accent.monochromeColor;
    if (!selected || !mono)
        return selectionFill(theme.scheme, selected);
    if (*mono == white)
        return 0xFFE5E5E5;
    return theme.isDark() ? 0xFFBDBDBD : black;
}

QRgb AppAccentStyle::selectionForeground(const Theme &theme, bool selected)
{
    if (!selected)
        return theme.scheme.onSurfaceVariant;
    const auto mono = theme.accent.monochromeColor;
    if (!mono)
        return theme.scheme.onSurface;
    if (theme.isDark())
        return black;
    return *mono == black ? white : black;
}

QRgb AppAccentStyle::actionBackground(const Theme &theme, QRgb color)
{
    return theme.accent.monochromeColor && theme.fabBackground ? *theme.fabBackground : color;
}

QRgb AppAccentStyle::actionForeground(const Theme &theme, QRgb color)
{
    return theme.accent.monochromeColor && theme.fabForeground ? *theme.fabForeground : color;
}

QRgb AppAccentStyle::lightPrimary(const ColorScheme &s)
{
    return over(withAlpha(s.primary, 0.12), s.surfaceContainerLow);
}

QRgb AppAccentStyle::bannerArtwork(const ColorScheme &s)
{
    return withAlpha(s.primary, s.isDark() ? 0.16 : 0.12);
}

QList<QRgb> AppAccentStyle::bannerGradient(const ColorScheme &s)
{
    return {over(withAlpha(s.primary, 0.24), s.surfaceContainerHigh),
        over(withAlpha(s.primary, 0.14), s.surfaceContainer),
        over(withAlpha(s.primary, 0.06), s.surfaceContainerHigh)};
}

QList<QRgb> AppAccentStyle::subtleGradient(const ColorScheme &s)
{
    return {over(withAlpha(s.primary, 0.07), s.surfaceContainerLow),
        over(withAlpha(s.primary, 0.025), s.surfaceContainerLow)};
}

QList<QRgb> AppAccentStyle::prominentGradient(const Theme &theme)
{
    const auto mono = theme.accent.monochromeColor;
    if (mono == white)
        return theme.isDark() ? QList<QRgb> {0xFF242424, 0xFF3C3C3C, 0xFF606060}
                              : QList<QRgb> {0xFFEAEAEA, 0xFFF2F2F2, 0xFFF8F8F8};
    if (mono == black)
        return {0xFF303030, 0xFF111111, 0xFF000000};
    return bannerGradient(theme.scheme);
}

QRgb AppAccentStyle::bannerForeground(const Theme &theme)
{
    return theme.accent.monochromeColor == black ? white : theme.scheme.onSurface;
}

QRgb AppAccentStyle::bannerControlForeground(const Theme &theme)
{
    return theme.accent.monochromeColor ? black : theme.scheme.onSurface;
}

QRgb AppAccentStyle::bannerControlBackground(const Theme &theme)
{
    const auto mono = theme.accent.monochromeColor;
    if (!mono)
        return bannerActionSurface(theme.scheme);
    if (*mono == white || !theme.isDark())
        return white;
    return 0xFFBDBDBD;
}

QRgb AppAccentStyle::bannerActionSurface(const ColorScheme &s)
{
    return s.isDark() ? s.surfaceContainerLow : white;
}

QList<BoxShadow> AppAccentStyle::floatingControlShadows(const ColorScheme &s)
{
    return {{withAlpha(s.shadow, s.isDark() ? 0.22 : 0.1), QPointF(0, 0), 10, 0.5}};
}

AppSemanticColors AppSemanticColors::dark()
{
    return {0xFF34D399, 0xFF022C22, 0xFF065F46, 0xFFD1FAE5, 0xFFFBBF24, 0xFF451A03, 0xFF78350F, 0xFFFEF3C7,
        0xFF60A5FA, 0xFF172554, 0xFF1E3A8A, 0xFFDBEAFE, 0xFFC084FC, 0xFF3B0764, 0xFF6B21A8, 0xFFF3E8FF};
}

AppSemanticColors AppSemanticColors::light()
{
    return {0xFF047857, 0xFFFFFFFF, 0xFFD1FAE5, 0xFF064E3B, 0xFFB45309, 0xFFFFFFFF, 0xFFFEF3C7, 0xFF78350F,
        0xFF2563EB, 0xFFFFFFFF, 0xFFDBEAFE, 0xFF1E3A8A, 0xFF9333EA, 0xFFFFFFFF, 0xFFF3E8FF, 0xFF581C87};
}

AppSemanticColors AppSemanticColors::subdued(const ColorScheme &s)
{
    const QRgb c = s.onSurfaceVariant, on = s.surface, box = s.surfaceContainerHigh, onBox = s.onSurface;
    return {c, on, box, onBox, c, on, box, onBox, c, on, box, onBox, c, on, box, onBox};
}

AppSemanticColors AppSemanticColors::lerp(const std::optional<AppSemanticColors> &target, double t) const
{
    if (!target)
        return *this;
    AppSemanticColors out = *this;
    QRgb *o = &out.success;
    const QRgb *b = &target->success;
    for (int i = 0; i < 16; ++i)
        o[i] = colors::lerp(o[i], b[i], t);
    return out;
}

AppSurfaceEffects AppSurfaceEffects::dark()
{
    return {{{0xFF071226, 0xFF0B2438}, {0.0, 0.6}, {-0.8, -0.3}, {0.8, 0.4}},
        {{0xFF16171A, 0xFF141414}, {}, {-1, 0}, {1, 0}}, {{0x52000000, {0, 1}, 2, 0}},
        {{0x66000000, {0, 2}, 8, 0}}, {{0x8A000000, {0, 10}, 24, 2}, {0x66000000, {0, 4}, 12, 0}}};
}

AppSurfaceEffects AppSurfaceEffects::light()
{
    return {{{0xFFF8FBFF, 0xFFF2F6FB}, {0.0, 0.55}, {-0.8, -0.3}, {0.8, 0.4}},
        {{0xFFFFFFFF, 0xFFF6F7F9}, {}, {-1, 0}, {1, 0}}, {{0x14000000, {0, 1}, 2, 0}},
        {{0x12000000, {0, 2}, 8, 0}}, {{0x24000000, {0, 10}, 24, 2}, {0x1A000000, {0, 4}, 12, 0}}};
}

AppSurfaceEffects AppSurfaceEffects::lerp(const std::optional<AppSurfaceEffects> &target, double t) const
{
    if (!target)
        return *this;
    return {lerpGradient(backdropGradient, target->backdropGradient, t),
        lerpGradient(surfaceGradient, target->surfaceGradient, t),
        lerpShadows(shadowSmall, target->shadowSmall, t), lerpShadows(shadowMedium, target->shadowMedium, t),
        lerpShadows(shadowLarge, target->shadowLarge, t)};
}

QRgb AttachmentDashedOutline::colorFor(const Theme &theme)
{
    if (theme.accent.monochromeColor)
        return theme.isDark() ? white : black;
    return withAlpha(theme.scheme.primary, 0.35);
}

QList<std::pair<double, double>> AttachmentDashedOutline::dashes(double length)
{
    QList<std::pair<double, double>> out;
    for (double d = 0; d < length; d += 10)
        out.append({d, std::min(d + 6, length)});
    return out;
}

void AttachmentDashedOutline::paint(QPainter &painter, const QRectF &box) const
{
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(color), 1.5);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double length = path.length();
    for (const auto &[start, stop] : dashes(length)) {
        const double from = path.percentAtLength(start);
        const double to = path.percentAtLength(stop);
        QPainterPath dash;
        dash.moveTo(path.pointAtPercent(from));
        const int steps = 6;
        for (int i = 1; i <= steps; ++i)
            dash.lineTo(path.pointAtPercent(from + (to - from) * i / steps));
        painter.drawPath(dash);
    }
    painter.restore();
}
