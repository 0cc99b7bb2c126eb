/*
 * A notice with a message, an action button and a painted info icon. The layout places the message
 * and button, side by side or stacked depending on the width, while the icon is drawn by hand in a
 * margin kept free for it. Painting reads the label's geometry, so the layout must be up to date
 * first.
 */
#include "core/kit/stored_record_notice.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace core {

namespace {

// Added to the left margin of 12, so text starts at 40. Left to right, the 20 wide icon ends at
// 32.5.
constexpr int iconRoom = 28;

} // namespace

StoredRecordNotice::StoredRecordNotice(const Options &options, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storedRecordNotice"));
    setAccessibleName(options.message);
    setAccessibleDescription(options.message);
    m_row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    QBoxLayout *row = m_row;
    row->setContentsMargins(12 + iconRoom, 10, 12, 10);
    row->setSpacing(12);
    m_message = new QLabel(options.message, this);
    m_message->setObjectName(QStringLiteral("storedRecordNoticeMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    followTextLook(
        m_message, [](const Theme &t) { return t.text.bodyMedium.withWeight(600); },
        [](const Theme &t) { return t.scheme.onTertiaryContainer; });
    row->addWidget(m_message, 1);
    m_action = new QPushButton(options.actionLabel, this);
    m_action->setObjectName(QStringLiteral("useStoredValues"));
    m_action->setAccessibleName(options.actionLabel);
    m_action->setProperty("kitVariant", QStringLiteral("outlined"));
    m_action->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_action, 0, Qt::AlignVCenter | Qt::AlignTrailing);
    // Without a callback the button still shows, but a click has nothing connected here.
    if (options.onUseStored)
        connect(m_action, &QPushButton::clicked, this, options.onUseStored);
    // Box and icon colours are read at paint time, so a repaint is enough after a theme change.
    followTheme(this, [this] { update(); });
}

QString StoredRecordNotice::message() const
{
    return m_message->text();
}

void StoredRecordNotice::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const auto direction = width() < stackedBelow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Relayout only when the width crosses the threshold. activate() applies the new direction at
    // once, so the next paint finds the label where it now lies.
    if (m_row->direction() != direction) {
        m_row->setDirection(direction);
        m_row->activate();
    }
}

void StoredRecordNotice::paintEvent(QPaintEvent *)
{
    const Theme &theme = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    KitPaint::roundedBox(p, box, 12, theme.scheme.tertiaryContainer, theme.scheme.tertiary, 1);
    const double x = layoutDirection() == Qt::RightToLeft ? box.right() - 12 - 20 : box.left() + 12;
    // Beside the message's first line.
    const QRect text = m_message->geometry();
    const double line = m_message->fontMetrics().height();
    // Stacked, the icon is centred on the first line: an 18 high line puts it 1 above the label's
    // top. Side by side, it is centred on the whole label.
    const double y = m_row->direction() == QBoxLayout::TopToBottom ? text.top() + (line - 20) / 2
                                                                   : text.center().y() - 10;
    KitPaint::icon(p, QRectF(x, y, 20, 20), KitIcon::info, 20, theme.scheme.onTertiaryContainer);
}

} // namespace core
