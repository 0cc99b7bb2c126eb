/*
 * A push button that paints itself as a circle and runs one replaceable callback. Whether that
 * callback exists decides the enabled state, which in turn picks the chevron colour. The tooltip
 * is stored untranslated, so a language change can translate it again.
 */
#include "core/kit/app_back_button.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"

#include <QEvent>
#include <QPainter>

namespace core {

AppBackButton::AppBackButton(std::function<void()> onPressed, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), m_tooltip(tooltip)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The callback is looked up at click time, so setOnPressed can swap it without a new
    // connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
    setOnPressed(std::move(onPressed));
    applyTexts();
}

void AppBackButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    setEnabled(bool(m_onPressed));
}

void AppBackButton::setTooltipText(const QString &tooltip)
{
    m_tooltip = tooltip;
    applyTexts();
}

void AppBackButton::applyTexts()
{
    // The same text serves as tooltip and accessible name, so the icon-only button still has a
    // spoken name.
    const QString text = m_tooltip.isEmpty() ? kitText(QStringLiteral("back")) : kitText(m_tooltip);
    setToolTip(text);
    setAccessibleName(text);
}

void AppBackButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QAbstractButton::changeEvent(event);
}

void AppBackButton::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The circle takes the shorter side and is centred: in a 60 by 40 widget it is 40 wide and
    // starts at x = 10.
    const double d = std::min(width(), height());
    const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    KitPaint::roundedBox(p, circle, d / 2, th.scheme.surfaceContainerHighest);
    if (isDown())
        KitPaint::roundedBox(p, circle, d / 2, colors::withAlpha(th.scheme.onSurface, 0.1));
    // The inset of 0.75 is half the 1.5 ring width, which keeps the ring inside the widget, where
    // it is not clipped.
    if (hasFocus())
        KitPaint::roundedBox(p, circle.adjusted(0.75, 0.75, -0.75, -0.75), d / 2, 0, th.scheme.primary, 1.5);
    const QRgb fg = isEnabled() ? th.scheme.onSurface : th.disabledColor;
    // The chevron's ink sits left of its em box; centre the ink.
    KitPaint::icon(p, circle.translated(2, 0), NavIcon::back, 16, fg);
}

} // namespace core
