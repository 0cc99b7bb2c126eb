#pragma once

#include <QListView>
#include <QPointer>

class QBoxLayout;

namespace lease {

// A long list of cards of one height in columns: one while the usable width is below 720, else one
// per 340 up to `maxColumns`, 8 apart. Its delegate draws each card in its cell less the gap. It can
// scroll on past its last row by the room floating buttons over its end take. A leading widget (an
// ad) takes the first cell, or a row of its own as high as the widget wants, while it shows, and the
// cards follow it; the model's rows stay the list's rows.
class CardGridView : public QListView {
    Q_OBJECT
public:
    static constexpr int gap = 8;
    // Where a leading widget stands: in the first cell, or above the cards in a row of its own.
    enum class Lead { cell, row };

    explicit CardGridView(int cardHeight, int maxColumns = 5, QWidget *parent = nullptr);
    int columns() const { return m_columns; }
    // The columns for a viewport `width` wide.
    static int columnsFor(int width, int maxColumns);
    void setEndRoom(int pixels);
    int endRoom() const { return m_endRoom; }
    // The widget before the first card (none: the cards start at the top). The list takes it into
    // its viewport; its place is held while the widget is not hidden.
    void setLeadingWidget(QWidget *widget, Lead place = Lead::cell);
    QWidget *leadingWidget() const { return m_leading; }
    // The cells before the first card: 1 while a leading widget shows in the first cell, else 0.
    int leadingCells() const { return m_lead; }
    // The height above the first row of cards: a leading row's, else 0.
    int leadingHeight() const { return m_top; }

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
    // Takes the leading widget's shown state and height; true when the cards moved.
    bool measureLeading();
    // The cards stand elsewhere than the list's own layout puts them.
    bool shifted() const { return m_lead > 0 || m_top > 0; }
    // The rectangle of cell `cell` in the viewport.
    QRect cellRect(int cell) const;

    int m_cardHeight;
    int m_maxColumns;
    int m_columns = 1;
    int m_endRoom = 0;
    QPointer<QWidget> m_leading;
    Lead m_place = Lead::cell;
    int m_lead = 0;
    int m_top = 0;
};

// Puts `ad` in `list`'s first place while `inGrid`, else in `column` at `before`'s place, keeping
// whether it shows.
void placeLeadingOrAbove(CardGridView *list, QWidget *ad, bool inGrid, QBoxLayout *column, QWidget *before,
    CardGridView::Lead place = CardGridView::Lead::cell);

} // namespace lease
