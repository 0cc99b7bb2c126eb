#pragma once

#include <QListView>

namespace lease {

// A long list of cards of one height in columns: one while the usable width is below 720, else one
// per 340 up to `maxColumns`, 8 apart. Its delegate draws each card in its cell less the gap. It can
// scroll on past its last row by the room floating buttons over its end take.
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

signals:
    // The cards moved: a new layout, a scroll or a resize.
    void cellsMoved();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void placeCells();

    int m_cardHeight;
    int m_maxColumns;
    int m_columns = 1;
    int m_endRoom = 0;
};

} // namespace lease
