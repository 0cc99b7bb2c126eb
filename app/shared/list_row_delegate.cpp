/*
 * Paints a list row in two layers: the style's item panel stripped of its text and icon, then the
 * subclass's paintRow(), clipped to the row less its padding.
 */
#include "shared/list_row_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

ListRowDelegate::ListRowDelegate(int rowHeight, QMargins padding, QObject *parent)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight), m_padding(padding)
{
}

void ListRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A copy is changed, so paintRow() still receives the option as the view passed it.
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    // The background only: the row draws its own content.
    panel.text.clear();
    panel.icon = {};
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);

    painter->save();
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (option.state & QStyle::State_Active)                                ? QPalette::Active
                                                                               : QPalette::Inactive;
    painter->setPen(option.palette.color(
        group, (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // A row of 400 by 40 with the default padding leaves 376 by 28 here; the clip keeps wider
    // drawing out of the padding.
    const QRect content = option.rect.marginsRemoved(m_padding);
    painter->setClipRect(content);
    paintRow(*painter, content, option, index);
    painter->restore();
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height already includes the padding and does not depend on the index, as uniform item
    // sizes require.
    return {option.rect.width(), m_rowHeight};
}
