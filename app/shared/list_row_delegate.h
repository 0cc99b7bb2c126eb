#pragma once

#include <QMargins>
#include <QStyledItemDelegate>

// The base of the delegates of long lists: rows of one fixed height (so that a view with uniform
// item sizes lays out a hundred thousand rows at once), the style's hover, selection and focus
// background, and the row's own drawing inside the padding.
class ListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ListRowDelegate(int rowHeight, QMargins padding = {12, 6, 12, 6}, QObject *parent = nullptr);

    int rowHeight() const { return m_rowHeight; }

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    // Draws one row's content into content (the row less its padding); the painter is saved and
    // restored around the call, its pen set to the text colour of the row's state.
    virtual void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
        const QModelIndex &index) const = 0;

private:
    int m_rowHeight;
    QMargins m_padding;
};
