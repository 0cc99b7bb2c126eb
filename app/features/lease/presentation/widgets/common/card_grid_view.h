#pragma once

#include <QListView>
#include <QPointer>

namespace lease {

// A long list of cards of one height in columns: one while the usable width is below 720, else one
// per 340 up to `maxColumns`, 8 apart. Its delegate draws each card in its cell less the gap. It can
// scroll on past its last row by the room floating buttons over its end take. A leading widget (an
// ad) takes the first cell while it shows, and the cards follow it; the model's rows stay the
// list's rows.
class CardGridView : public QListView {
    Q_OBJECT
public:
    static constexpr int gap = 8;

    explicit CardGridView(int cardHeight, int maxColumns = 5, QWidget *parent = nullptr);
    int columns() const { return m_columns; }
    // The columns for a viewport `width` wide.
    static int columnsFor(int width, int maxColumns);
    void setEndRoom(int pixels);
    int endRoom() const { return m_endRoom; }
    // The widget in the first cell (none: the cards start there). The list takes it into its
    // viewport; the cell is held while the widget is not hidden.
    void setLeadingWidget(QWidget *widget);
    QWidget *leadingWidget() const { return m_leading; }
    // The cells before the first card: 1 while the leading widget shows, else 0.
    int leadingCells() const { return m_lead; }

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

signals:
    // The cards moved: a new layout, a scroll or a resize.
    void cellsMoved();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCells();
    void placeLeading();
    // The rectangle of cell `cell` in the viewport.
    QRect cellRect(int cell) const;

    int m_cardHeight;
    int m_maxColumns;
    int m_columns = 1;
    int m_endRoom = 0;
    QPointer<QWidget> m_leading;
    int m_lead = 0;
};

} // namespace lease
