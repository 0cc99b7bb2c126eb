/*
 * Draws the application's Qt widgets in the theme's colours and shapes on top of the Fusion style.
 * The overrides handle chosen elements and pass the others to the proxy base, so controls not
 * named here keep Fusion's look. Painting reads the current theme at each call, while polish
 * stores fonts on the widgets themselves. Push buttons pick their look through the dynamic
 * properties kitVariant, kitTextColor and kitOwnFont. The metrics and sizes given here feed the
 * base style's layout, so they have to fit what the drawing methods paint.
 */
#include "core/kit/kit_style.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

namespace core {

namespace {

bool isOutlined(const QWidget *w)
{
    // Qt may ask a style to draw without a widget; that case, like an unset property, counts as
    // not outlined.
    return w && w->property("kitVariant").toString() == QLatin1String("outlined");
}

bool isTextButton(const QWidget *w)
{
    return w && w->property("kitVariant").toString() == QLatin1String("text");
}

} // namespace

// The proxy takes ownership of the style it is given, so it gets a freshly created one.
KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { }

void KitStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const Theme &th = KitTheme::current();
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case PE_PanelButtonCommand: {
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool hovered = option->state & State_MouseOver;
        // A checked button keeps the pressed look, as State_On counts the same as being held down.
        const bool pressed = option->state & (State_Sunken | State_On);
        // Whatever is marked neither outlined nor text is drawn as filled, including a call
        // without a widget. This must stay a reference, because the fill below is chosen by
        // comparing addresses.
        const ButtonTheme &b = isOutlined(widget) ? th.outlinedButton
            : isTextButton(widget)                ? th.textButton
                                                  : th.filledButton;
        QRgb fill = 0;
        // A copy of the theme entry would never match here and filled buttons would lose their
        // fill. Both backgrounds are read without a test, so the filled theme has to set them. The
        // other variants keep 0, which is fully transparent.
        if (&b == &th.filledButton)
            fill = enabled ? *b.background : *b.disabledBackground;
        QRgb border = 0;
        if (b.borderColor)
            border = *b.borderColor;
        // A border colour of 0 also gives a width of 0, which makes roundedBox draw without a pen.
        KitPaint::roundedBox(*painter, r, b.radius, fill, border, border ? 1 : 0);
        // The veil goes over the fill, and pressed wins over hovered: 0.12 against 0.08.
        if (enabled && (hovered || pressed))
            KitPaint::roundedBox(
                *painter, r, b.radius, colors::withAlpha(th.scheme.onSurface, pressed ? 0.12 : 0.08));
        // Both flags are needed, so the ring appears when focus came by keyboard and not after a
        // mouse click.
        if (option->state & State_HasFocus && option->state & State_KeyboardFocusChange)
            KitPaint::roundedBox(*painter, r, b.radius, 0, th.scheme.primary, 2);
        return;
    }
    case PE_FrameFocusRect:
        return; // focus shows on the control's own frame
    case PE_PanelLineEdit:
    case PE_FrameLineEdit: {
        // A frameless editor sits inside a control that draws its own field.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
            frame && frame->lineWidth <= 0)
            return;
        // The panel element paints the fill and then goes on to the border; the frame element
        // paints the border alone.
        if (element == PE_PanelLineEdit)
            KitPaint::roundedBox(*painter, QRectF(option->rect), th.input.enabled.radius, th.input.fill);
        const bool focused = option->state & State_HasFocus;
        // Disabled is tested first, so it wins over focus.
        const BorderSpec &border = !enabled ? th.input.disabled
            : focused                       ? th.input.focused
                                            : th.input.enabled;
        KitPaint::roundedBox(*painter, QRectF(option->rect), border.radius, 0, border.color, border.width);
        return;
    }
    case PE_IndicatorCheckBox: {
        // With the 18-pixel indicator from pixelMetric, the inset leaves a box 16 pixels wide.
        const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const bool on = option->state & State_On;
        // Tested before the on state, so a partly chosen box shows its dash whatever the other
        // flag says.
        if (option->state & State_NoChange) {
            // Partly chosen: a dash on the filled box.
            KitPaint::roundedBox(
                *painter, r, th.checkboxRadius, enabled ? th.scheme.primary : th.disabledColor);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(qc(th.scheme.onPrimary), 2, Qt::SolidLine, Qt::RoundCap));
            // Fractions of the box keep the dash in proportion: in a 16-pixel box it runs from
            // about 4.2 to 11.8 at height 8.
            painter->drawLine(r.topLeft() + QPointF(r.width() * 0.26, r.height() / 2),
                r.topLeft() + QPointF(r.width() * 0.74, r.height() / 2));
            painter->restore();
        } else if (on) {
            KitPaint::roundedBox(
                *painter, r, th.checkboxRadius, enabled ? th.scheme.primary : th.disabledColor);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(qc(th.scheme.onPrimary), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const double w = r.width(), h = r.height();
            // In a 16-pixel box the tick goes from about (3.5, 8.3) down to (6.7, 11.5) and up to
            // (12.5, 4.8).
            painter->drawPolyline(QPolygonF({r.topLeft() + QPointF(w * 0.22, h * 0.52),
                r.topLeft() + QPointF(w * 0.42, h * 0.72), r.topLeft() + QPointF(w * 0.78, h * 0.3)}));
            painter->restore();
        } else {
            // The fill of 0 lets the background show through the empty box.
            KitPaint::roundedBox(
                *painter, r, th.checkboxRadius, 0, enabled ? th.checkboxBorder : th.disabledColor, 2);
        }
        return;
    }
    // QRect's bottom() is the last row inside the rectangle, top + height - 1, so a line one pixel
    // high still fits.
    case PE_FrameTabBarBase:
        // The tab bar's divider along its bottom.
        painter->fillRect(
            QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1), qc(th.tabDivider));
        return;
    case PE_PanelTipLabel:
        KitPaint::roundedBox(*painter, QRectF(option->rect), th.tooltip.radius, th.tooltip.background);
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(
    ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const Theme &theme = KitTheme::current();
    switch (element) {
    case CE_ProgressBarGroove: {
        const QRectF r(option->rect);
        // Half the shorter side rounds the ends fully, for horizontal and vertical bars alike.
        const double radius = std::min(r.width(), r.height()) / 2;
        KitPaint::roundedBox(*painter, r, radius, theme.progressTrack);
        return;
    }
    case CE_ProgressBarContents:
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option)) {
            const QRectF r(option->rect);
            const double radius = std::min(r.width(), r.height()) / 2;
            const bool horizontal = bar->state & State_Horizontal;
            // Converted to double before subtracting, as the distance between two extreme int
            // limits would overflow an int.
            const double span = double(bar->maximum) - bar->minimum;
            // Equal limits are Qt's way of asking for a busy bar, and leaving here also avoids a
            // division by zero below.
            if (span <= 0) {
                // Busy: a third of the track.
                const QRectF part = horizontal
                    ? QRectF(r.left() + r.width() / 3, r.top(), r.width() / 3, r.height())
                    : QRectF(r.left(), r.top() + r.height() / 3, r.width(), r.height() / 3);
                KitPaint::roundedBox(*painter, part, radius, theme.progressColor);
                return;
            }
            // For a range of 0 to 200, progress 50 gives 0.25, so a bar 120 wide is filled for 30.
            // A bar that has been reset reports a value below its minimum; the clamp turns that
            // into 0 and nothing is drawn.
            const double f = std::clamp((bar->progress - bar->minimum) / span, 0.0, 1.0);
            if (f <= 0)
                return;
            QRectF part = r;
            if (horizontal) {
                part.setWidth(r.width() * f);
                // Moving the right edge keeps the width, so in right-to-left layouts the filled
                // part grows from the right.
                if (bar->direction == Qt::RightToLeft)
                    part.moveRight(r.right());
            } else {
                // Vertical bars fill upwards: the bottom edge stays and the top is set by the
                // fraction.
                part.setTop(r.bottom() - r.height() * f);
            }
            KitPaint::roundedBox(*painter, part, radius, theme.progressColor);
            return;
        }
        // An option of an unexpected type leaves the switch and is drawn by the base style.
        break;
    case CE_TabBarTabShape:
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            const QRectF r(tab->rect);
            // Hover tint and selection bar are independent, so a selected tab under the mouse gets
            // both, with the bar on top. The text is a separate element, CE_TabBarTabLabel.
            if (tab->state & State_MouseOver)
                painter->fillRect(r, qc(colors::withAlpha(theme.scheme.onSurface, 0.06)));
            if (tab->state & State_Selected)
                KitPaint::roundedBox(*painter, QRectF(r.left() + 2, r.bottom() - 2, r.width() - 4, 3), 1.5,
                    theme.tabBar.indicator);
            return;
        }
        break;
    case CE_TabBarTabLabel:
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            // The option is const and the base style takes the text colour from its palette, so
            // the colour is changed in a copy.
            QStyleOptionTab copy(*tab);
            const TextStyle &label
                = tab->state & State_Selected ? theme.tabBar.selectedLabel : theme.tabBar.unselectedLabel;
            // Setting a role without naming a colour group changes all groups, so the disabled
            // colour has to be picked here.
            copy.palette.setColor(
                QPalette::WindowText, qc(tab->state & State_Enabled ? label.color : theme.disabledColor));
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    if (element == CE_PushButtonLabel) {
        if (const auto *b = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            const Theme &th = KitTheme::current();
            QStyleOptionButton copy(*b);
            const bool enabled = b->state & State_Enabled;
            // Later assignments win: the filled foreground, then primary for outlined and text
            // buttons, then the disabled colour, and last the button's own kitTextColor, which
            // therefore also holds while the button is disabled.
            QRgb fg = *th.filledButton.foreground;
            if (isOutlined(widget) || isTextButton(widget))
                fg = th.scheme.primary;
            if (!enabled)
                fg = *th.filledButton.disabledForeground;
            // A text button whose colour carries meaning (a status) names that colour itself.
            if (const QVariant own = widget ? widget->property("kitTextColor") : QVariant(); own.isValid())
                fg = own.value<QColor>().rgba();
            copy.palette.setColor(QPalette::ButtonText, qc(fg));
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void KitStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    if (control == CC_Slider) {
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const Theme &th = KitTheme::current();
            // Groove and handle stay where the base style puts them, which is also where mouse
            // handling looks for them; the change is in the painting.
            const QRect groove = subControlRect(control, slider, SC_SliderGroove, widget);
            const QRect handle = subControlRect(control, slider, SC_SliderHandle, widget);
            const bool horizontal = slider->orientation == Qt::Horizontal;
            const bool enabled = slider->state & State_Enabled;
            const QPointF c = QRectF(handle).center();
            const double thick = 4;
            // The track is centred on the handle's middle rather than on the groove, so thumb and
            // track stay in line.
            QRectF track = horizontal ? QRectF(groove.left(), c.y() - thick / 2, groove.width(), thick)
                                      : QRectF(c.x() - thick / 2, groove.top(), thick, groove.height());
            KitPaint::roundedBox(*painter, track, thick / 2, enabled ? th.sliderInactive : th.disabledColor);
            QRectF active = track;
            if (horizontal) {
                // On a horizontal slider upsideDown puts the minimum at the right, so the active
                // part runs from the handle to the right end. Otherwise, with a groove from 0 to
                // 200 and the handle at 50, it covers 0 to 50.
                if (slider->upsideDown)
                    active.setLeft(c.x());
                else
                    active.setRight(c.x());
            } else if (slider->upsideDown) {
                active.setBottom(c.y());
            } else {
                active.setTop(c.y());
            }
            KitPaint::roundedBox(*painter, active, thick / 2, enabled ? th.sliderActive : th.disabledColor);
            const double radius = std::min(handle.width(), handle.height()) / 2.0;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            // Painted before the thumb so the thumb lies over it. A 16-pixel handle gives a thumb
            // radius of 8 and a halo radius of 16.
            if (enabled && (slider->state & (State_MouseOver | State_HasFocus | State_Sunken))) {
                painter->setBrush(qc(th.sliderOverlay));
                painter->drawEllipse(c, radius + 8, radius + 8);
            }
            painter->setBrush(qc(enabled ? th.sliderThumb : th.disabledColor));
            painter->drawEllipse(c, radius, radius);
            painter->restore();
            return;
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto *sb = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            const ScrollbarTheme &t = KitTheme::current().scrollbar;
            const QRect groove = subControlRect(control, sb, SC_ScrollBarGroove, widget);
            const QRect slider = subControlRect(control, sb, SC_ScrollBarSlider, widget);
            const bool vertical = sb->orientation == Qt::Vertical;
            // Narrows a rectangle across the bar and keeps its length: a thickness of 6 in the
            // 10-pixel extent leaves 2 on each side. The area that takes presses is not narrowed.
            auto thin = [&](QRect r) {
                QRectF f(r);
                const double th = t.thickness;
                return vertical ? QRectF(f.center().x() - th / 2, f.top(), th, f.height())
                                : QRectF(f.left(), f.center().y() - th / 2, f.width(), th);
            };
            // Capped at half the thickness, beyond which the ends could not get any rounder.
            const double radius = std::min(t.radius, t.thickness / 2);
            KitPaint::roundedBox(*painter, thin(groove), radius, t.track);
            KitPaint::roundedBox(*painter, thin(slider), radius, t.thumb);
            // Returning here skips the base drawing, so no arrow buttons are painted.
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    // The whole width the bar takes in a layout; drawComplexControl paints a thinner bar inside
    // it.
    case PM_ScrollBarExtent:
        return 10;
    // Keeps the thumb long enough to grab when the content is very long.
    case PM_ScrollBarSliderMin:
        return 24;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return 18;
    case PM_DefaultFrameWidth:
        return 1;
    case PM_ButtonMargin:
        // One margin serves the base style for all variants; the final button width is set in
        // sizeFromContents.
        return int(KitTheme::current().filledButton.paddingH);
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize KitStyle::sizeFromContents(
    ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        // Outlined buttons share the filled measurements; text buttons alone have their own.
        const ButtonTheme &b
            = isTextButton(widget) ? KitTheme::current().textButton : KitTheme::current().filledButton;
        s.setHeight(std::max(s.height(), int(b.minHeight)));
        // Starts from the bare content width, not from the base result, which already holds a
        // margin of its own: a label 60 wide with a padding of 24 gives 108.
        s.setWidth(size.width() + int(2 * b.paddingH));
    } else if (type == CT_LineEdit) {
        // Room for one line of body text and the padding above and below: a height of 20 with a
        // padding of 12 asks for 44. A taller base result is kept.
        s.setHeight(std::max(s.height(),
            int(KitTheme::current().text.bodyMedium.height + 2 * KitTheme::current().input.paddingV)));
    }
    return s;
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    QRect r = QProxyStyle::subElementRect(element, option, widget);
    // A framed field keeps its text off its rounded border, as the theme's fields do.
    if (element == SE_LineEditContents) {
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
            frame && frame->lineWidth > 0) {
            // A padding of 16 gives an inset of 12 on both sides. The lower limit of 0 keeps a
            // padding under 4 from widening the rectangle past the base's.
            const int inset = std::max(0, int(KitTheme::current().input.paddingH) - 4);
            r.adjust(inset, 0, -inset, 0);
        }
    }
    return r;
}

// Qt polishes a widget before it is first shown, so kitVariant, kitOwnFont and a scroll area's
// accessible name must be set by then to count here.
void KitStyle::polish(QWidget *widget)
{
    // The base goes first, so the fonts and focus policy set below have the last word.
    QProxyStyle::polish(widget);
    // Tabs write in the tab bar's label style.
    if (auto *tabs = qobject_cast<QTabBar *>(widget))
        tabs->setFont(KitTheme::current().tabBar.selectedLabel.font());
    // Button labels in the theme's label style: the application font alone made them look faint.
    if (auto *button = qobject_cast<QPushButton *>(widget);
        button && !button->property("kitOwnFont").toBool()) {
        const Theme &th = KitTheme::current();
        const ButtonTheme &b = isTextButton(widget) ? th.textButton : th.filledButton;
        // The font is stored on the button, so unlike the colours it does not follow a later theme
        // until the button is polished again.
        button->setFont(b.text.font());
    }
    // A plain scroll area is a frame around a page or a part of one: Tab walks what it holds (and
    // scrolls it into view), not the frame, which has nothing to say. Keys its content ignores still
    // scroll it. One given a name of its own keeps its stop.
    if (auto *scroll = qobject_cast<QScrollArea *>(widget);
        scroll && scroll->focusPolicy() == Qt::StrongFocus && scroll->accessibleName().isEmpty())
        scroll->setFocusPolicy(Qt::NoFocus);
}

int KitStyle::styleHint(
    StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    // Transient bars would float over the content and fade away; turning them off gives scroll
    // bars their own strip in the layout.
    if (hint == SH_ScrollBar_Transient)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace core
