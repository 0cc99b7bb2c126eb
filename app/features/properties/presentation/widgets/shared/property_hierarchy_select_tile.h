#pragma once

#include "config/theme/color_scheme.h"

#include <QStyledItemDelegate>

namespace properties {

// A row of the property pickers' hierarchy: the level's icon on a grey square, the name with the
// level under it and the number of properties inside, and a round check at the end that shows a
// dash while only some of the properties below are chosen. A click on the check or Space on the
// current row toggles it.
class PropertyHierarchySelectTile final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The stored property type (text) and the number of children (int) of a row.
    static constexpr int typeRole = Qt::UserRole + 1;
    static constexpr int childCountRole = Qt::UserRole + 2;
    // A row standing in for one still being read (bool): drawn as bones, without text.
    static constexpr int placeholderRole = Qt::UserRole + 3;
    static constexpr int rowHeight = 56;
    static constexpr int checkSize = 22;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the round check sits in a row of `rect`.
    static QRect checkRect(const QRect &rect);

    // The level of a stored type: its icon and the key of its name. An unreadable type is a
    // building for the grid's cards and a plain property for the rows.
    struct Level {
        char32_t icon;
        const char *key;
    };
    static Level levelOf(const QString &storedType, bool unknownIsBuilding = false);
    static void paintLevelIcon(QPainter *painter, const QRect &square, Level level, int iconSize);
    // Filled when chosen, a dash while only some below are chosen, an empty ring otherwise.
    static void paintCheck(
        QPainter *painter, const QRect &rect, Qt::CheckState state, const ColorScheme &scheme);
    // The icon's square and two lines of text as bones inside `content`.
    static void paintBones(
        QPainter *painter, const QRect &square, const QRect &text, const ColorScheme &scheme);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
};

} // namespace properties
