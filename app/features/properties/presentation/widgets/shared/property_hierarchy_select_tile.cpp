/*
 * Draws one row of a property tree as a rounded card and turns a click on its round check into a
 * model edit. paint takes what it shows from the index's roles: a placeholder row gets grey bars
 * and nothing more, any other row gets the level icon, two lines of text and the check. The static
 * helpers keep no state, so the grid card delegate uses the same ones for its icon, check and
 * bars. paint and editorEvent both shrink the row by the same margins before calling checkRect,
 * which keeps the drawn circle and the clickable area together.
 */
#include "features/properties/presentation/widgets/shared/property_hierarchy_select_tile.h"

#include "core/enums.h"
#include "core/kit/kit_theme.h"
#include "i18n/translations.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace properties {

namespace {

constexpr QRgb levelGrey = 0xFF767676;

QString glyph(char32_t code)
{
    // The length of 1 is needed because a single code point has no terminator for fromUcs4 to stop
    // at.
    return QString::fromUcs4(&code, 1);
}

} // namespace

PropertyHierarchySelectTile::Level PropertyHierarchySelectTile::levelOf(
    const QString &storedType, bool unknownIsBuilding)
{
    const auto type = core::propertyTypeFromStoredValue(storedType);
    if (!type && unknownIsBuilding)
        return {0xea40, "building"};
    // The value -1 stands for no type and matches no case, so a missing type falls through to the
    // general property level after the switch, as does a type without a case of its own.
    switch (type.value_or(core::PropertyType(-1))) {
    case core::PropertyType::site:
        return {0xe55b, "site"}; // map
    case core::PropertyType::building:
        return {0xea40, "building"}; // apartment
    case core::PropertyType::floor:
        return {0xe53b, "floor"}; // layers
    case core::PropertyType::room:
        return {0xeb4f, "room"}; // meeting room
    }
    return {0xe587, "property"}; // cottage
}

// Leaves the painter's pen, brush and font changed, so callers save and restore the painter around
// it.
void PropertyHierarchySelectTile::paintLevelIcon(
    QPainter *painter, const QRect &square, Level level, int iconSize)
{
    const QColor grey = QColor::fromRgba(levelGrey);
    // The tint goes on a copy because the opaque grey is used again for the glyph.
    QColor greyFill = grey;
    greyFill.setAlphaF(0.15);
    painter->setPen(Qt::NoPen);
    painter->setBrush(greyFill);
    painter->drawRoundedRect(square, 8, 8);
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(iconSize);
    painter->setFont(iconFont);
    painter->setPen(grey);
    painter->drawText(square, Qt::AlignCenter, glyph(level.icon));
}

void PropertyHierarchySelectTile::paintCheck(
    QPainter *painter, const QRect &rect, Qt::CheckState state, const ColorScheme &scheme)
{
    // The 1.5 pen is centred on its path, so 0.75 of it would fall outside; shrinking by that much
    // keeps the ring inside the rectangle.
    const QRectF circle = QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75);
    if (state == Qt::Checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(scheme.primary));
    } else {
        painter->setPen(QPen(
            QColor::fromRgba(state == Qt::PartiallyChecked ? scheme.primary : scheme.outlineVariant), 1.5));
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawEllipse(circle);
    // An empty ring has no glyph, so from here on the state is either checked or partial.
    if (state == Qt::Unchecked)
        return;
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(16);
    painter->setFont(iconFont);
    // The glyph of a checked row sits on the primary fill and needs the contrasting colour; a
    // partial one has no fill behind it.
    painter->setPen(QColor::fromRgba(state == Qt::Checked ? scheme.onPrimary : scheme.primary));
    painter->drawText(rect, Qt::AlignCenter, glyph(state == Qt::Checked ? 0xe5ca : 0xe15b));
}

// Expects the card, not the whole row. A row of 300 by 56 at the origin gives a card from x 2 to
// 295 and y 3 to 52, so the check starts at 295 - 12 - 22 = 261 across and 27 - 11 = 16 down.
QRect PropertyHierarchySelectTile::checkRect(const QRect &rect)
{
    return QRect(rect.right() - 12 - checkSize, rect.center().y() - checkSize / 2, checkSize, checkSize);
}

QSize PropertyHierarchySelectTile::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight);
}

void PropertyHierarchySelectTile::paintBones(
    QPainter *painter, const QRect &square, const QRect &text, const ColorScheme &scheme)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(scheme.surfaceContainerHighest));
    painter->drawRoundedRect(square, 8, 8);
    // Each bar takes a third of the height but at least 8 pixels. A 56 pixel row passes a text
    // height of 30, so both bars are 10 high with 10 between them.
    const int line = std::max(8, text.height() / 3);
    painter->drawRoundedRect(QRect(text.left(), text.top(), text.width(), line), line / 2, line / 2);
    // QRect::bottom is the last row inside the rectangle, so the + 1 makes the second bar end
    // exactly there.
    painter->drawRoundedRect(
        QRect(text.left(), text.bottom() - line + 1, text.width() * 3 / 5, line), line / 2, line / 2);
}

void PropertyHierarchySelectTile::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Theme &theme = core::KitTheme::current();
    const ColorScheme &scheme = theme.scheme;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // editorEvent repeats these margins for its hit test; change both together or clicks miss the
    // drawn check.
    const QRect card = option.rect.adjusted(2, 3, -4, -3);
    QColor fill = QColor::fromRgba(scheme.surfaceContainerLow);
    if (option.state & QStyle::State_Selected)
        fill = QColor::fromRgba(scheme.secondaryContainer);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(card, 12, 12);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(QColor::fromRgba(scheme.primary), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(card).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }

    const QRect square(card.left() + 8, card.center().y() - 16, 32, 32);
    // A placeholder leaves before the type, name and check are read, and has to restore the
    // painter itself on this early way out.
    if (index.data(placeholderRole).toBool()) {
        paintBones(painter, square,
            QRect(square.right() + 10, card.top() + 10, card.width() / 2, card.height() - 20), scheme);
        painter->restore();
        return;
    }
    // The level's icon on its grey square.
    const Level level = levelOf(index.data(typeRole).toString());
    paintLevelIcon(painter, square, level, 20);

    // The name, and under it the level and how many properties it holds.
    const QRect check = checkRect(card);
    const int textLeft = square.right() + 10;
    // The text takes what the icon and the check leave, with 10 pixels to each side. In a 300
    // pixel row it runs from 51 and is 261 - 10 - 51 = 200 wide.
    const QRect text(textLeft, card.top() + 6, check.left() - 10 - textLeft, card.height() - 12);
    QFont nameFont = theme.text.titleSmall.withWeight(600).font();
    painter->setFont(nameFont);
    painter->setPen(QColor::fromRgba(scheme.onSurface));
    const QFontMetrics nameMetrics(nameFont);
    const QString name
        = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
    painter->drawText(QRect(text.left(), text.top(), text.width(), nameMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, name);
    QFont small = theme.text.labelSmall.font();
    painter->setFont(small);
    painter->setPen(QColor::fromRgba(scheme.onSurfaceVariant));
    QString detail = SlangUtils::tr(QString::fromLatin1(level.key));
    // A row without a count reads as 0 and shows the level alone.
    const int children = index.data(childCountRole).toInt();
    if (children > 0)
        detail += QStringLiteral(" · ")
            + SlangUtils::tr(QStringLiteral("pickerChildCount"), {QString::number(children)});
    painter->drawText(
        QRect(text.left(), text.top() + nameMetrics.height() + 2, text.width(), QFontMetrics(small).height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(detail, Qt::ElideRight, text.width()));

    // A row without a check state converts to 0, which is Qt::Unchecked, and gets the empty ring.
    paintCheck(painter, check, Qt::CheckState(index.data(Qt::CheckStateRole).toInt()), scheme);
    painter->restore();
}

bool PropertyHierarchySelectTile::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Six extra pixels on each side make the 22 pixel check a 34 pixel target.
        const QRect check = checkRect(option.rect.adjusted(2, 3, -4, -3)).adjusted(-6, -6, 6, 6);
        // Returning false reports the event as unused, so the view can treat a click elsewhere on
        // the row as its own.
        if (mouse->button() != Qt::LeftButton || !check.contains(mouse->position().toPoint()))
            return false;
        // Only the release edits, so one click makes one change, while press and double click are
        // just consumed. The value is Checked whatever the row shows now, so unchecking by mouse
        // depends on how the model's setData takes it.
        if (type == QEvent::MouseButtonRelease && (model->flags(index) & Qt::ItemIsUserCheckable))
            model->setData(index, Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    // Key events go to the base class, which handles Space on an enabled, checkable row and writes
    // a state worked out from the current one.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace properties
