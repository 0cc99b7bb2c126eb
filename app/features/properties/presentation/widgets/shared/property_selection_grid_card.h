#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace properties {

// One property as a compact card of the pickers' grid: the level's icon and the round check on top,
// the name on at most two lines, and the level under it. A click on the check (or Space) toggles
// the property; a click elsewhere on a card with properties inside opens them (`onViewChildren`),
// on one without toggles it.
class PropertySelectionGridCard final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cardHeight = 112;
    static constexpr int minCardWidth = 160;
    static constexpr int spacing = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    std::function<void(const QModelIndex &)> onViewChildren;
    // The width of one cell, as the grid's columns divide it.
    int cellWidth = minCardWidth;

    static QRect checkRect(const QRect &cell);
    // The columns of a grid `width` wide: one per 160 px, from one to four.
    static int columns(int width);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
};

} // namespace properties
