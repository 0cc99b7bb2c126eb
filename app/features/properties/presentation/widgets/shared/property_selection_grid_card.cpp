/*
 * Draws one property as a card in a grid cell and decides whether a click checks it or opens what
 * it holds. The roles, icon, check and placeholder bars come from the row delegate, so a model
 * that serves the rows serves this grid too. Painting and hit testing both derive the card from
 * the cell through the same helper, and the gap between cards belongs to no card.
 */
#include "features/properties/presentation/widgets/shared/property_selection_grid_card.h"

#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/shared/property_hierarchy_select_tile.h"
#include "i18n/translations.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace properties {

namespace {

// Half the spacing goes on each side of a cell, so two neighbouring cards end up the full 10
// pixels apart.
QRect cardOf(const QRect &cell)
{
    return cell.adjusted(PropertySelectionGridCard::spacing / 2, PropertySelectionGridCard::spacing / 2,
        -PropertySelectionGridCard::spacing / 2, -PropertySelectionGridCard::spacing / 2);
}

} // namespace

int PropertySelectionGridCard::columns(int width)
{
    // Whole division drops the remainder: 500 gives 3 columns. A width of 100 gives 0, raised to
    // 1, and 1000 gives 6, cut to 4.
    return std::clamp(width / minCardWidth, 1, 4);
}

// Takes the whole cell and finds the card itself, unlike the row delegate's function of the same
// name, which expects the card.
QRect PropertySelectionGridCard::checkRect(const QRect &cell)
{
    const QRect card = cardOf(cell);
    const int size = PropertyHierarchySelectTile::checkSize;
    return QRect(card.right() - 12 - size, card.top() + 12, size, size);
}

QSize PropertySelectionGridCard::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The width does not come from the option, so cellWidth has to be updated whenever the grid's
    // columns change.
    return QSize(cellWidth, cardHeight);
}

void PropertySelectionGridCard::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Theme &theme = core::KitTheme::current();
    const ColorScheme &scheme = theme.scheme;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardOf(option.rect);
    painter->setPen(
        QPen(QColor::fromRgba(option.state & QStyle::State_HasFocus ? scheme.primary : scheme.outlineVariant),
            option.state & QStyle::State_HasFocus ? 1.5 : 0.6));
    painter->setBrush(QColor::fromRgba(scheme.surfaceContainerLow));
    // The half pixel inset centres the thin outline within the card's edge pixels.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

    const QRect square(card.left() + 12, card.top() + 12, 34, 34);
    // In a 112 pixel cell the bars get a height of 106 - 50 - 22 = 34, which makes each of them 11
    // high.
    if (index.data(PropertyHierarchySelectTile::placeholderRole).toBool()) {
        PropertyHierarchySelectTile::paintBones(painter, square,
            QRect(card.left() + 12, square.bottom() + 10, card.width() - 24,
                card.bottom() - square.bottom() - 22),
            scheme);
        painter->restore();
        return;
    }
    // The second argument makes a type that cannot be read show as a building.
    const PropertyHierarchySelectTile::Level level = PropertyHierarchySelectTile::levelOf(
        index.data(PropertyHierarchySelectTile::typeRole).toString(), true);
    PropertyHierarchySelectTile::paintLevelIcon(painter, square, level, 22);
    PropertyHierarchySelectTile::paintCheck(
        painter, checkRect(option.rect), Qt::CheckState(index.data(Qt::CheckStateRole).toInt()), scheme);

    const QRect text(
        card.left() + 12, square.bottom() + 8, card.width() - 24, card.bottom() - square.bottom() - 14);
    QFont nameFont = theme.text.titleSmall.withWeight(600).font();
    painter->setFont(nameFont);
    painter->setPen(QColor::fromRgba(scheme.onSurface));
    const QFontMetrics metrics(nameFont);
    const QString name
        = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
    painter->drawText(QRect(text.left(), text.top(), text.width(), metrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, name);
    QFont small = theme.text.labelSmall.font();
    painter->setFont(small);
    painter->setPen(QColor::fromRgba(scheme.onSurfaceVariant));
    painter->drawText(
        QRect(text.left(), text.top() + metrics.height() + 2, text.width(), QFontMetrics(small).height()),
        Qt::AlignLeft | Qt::AlignVCenter, SlangUtils::tr(QString::fromLatin1(level.key)));
    painter->restore();
}

bool PropertySelectionGridCard::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // Other buttons and clicks in the gap between cards are reported as unused.
    if (mouse->button() != Qt::LeftButton || !cardOf(option.rect).contains(mouse->position().toPoint()))
        return false;
    if (type == QEvent::MouseButtonRelease) {
        const bool onCheck
            = checkRect(option.rect).adjusted(-6, -6, 6, 6).contains(mouse->position().toPoint());
        const bool hasChildren = index.data(PropertyHierarchySelectTile::childCountRole).toInt() > 0;
        // The check wins over opening, so a card with children can still be chosen. Without
        // children, or without a handler, a click anywhere on the card counts as a click on the
        // check.
        if (!onCheck && hasChildren && onViewChildren)
            onViewChildren(index);
        else if (model->flags(index) & Qt::ItemIsUserCheckable)
            model->setData(index, Qt::Checked, Qt::CheckStateRole);
    }
    // A press on the card is reported as unused so that the view still does its own press
    // handling; release and double click end here.
    return type != QEvent::MouseButtonPress;
}

} // namespace properties
