/*
 * Leaves the card's drawing visible beneath a button that paints only while focused, and adds
 * Return and Enter to the keys the base button handles.
 */
#include "features/leasing/presentation/widgets/card_part_button.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace lease {

CardPartButton::CardPartButton(QWidget *parent, double radius) : QAbstractButton(parent), m_radius(radius)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CardPartButton::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgb(ring), 2));
    // At most a half circle: a radius of 20 on a height of 24 becomes 12.
    const double radius = std::min(m_radius, height() / 2.0);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}

void CardPartButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace lease
