#include "features/leasing/presentation/widgets/card_grid_view.h"
#include "support/event_loop.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Each card drawn in one colour: the first red, the rest blue.
class ColourCards final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->fillRect(option.rect.adjusted(4, 4, -4, -4), index.row() == 0 ? Qt::red : Qt::blue);
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {300, 100}; }
};

class FilledWidget final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::green); }
};

// Seven cards 100 high in a list `width` wide, on screen.
struct SevenCards {
    explicit SevenCards(int width)
    {
        for (int i = 0; i < 7; ++i)
            model.appendRow(new QStandardItem(QString::number(i)));
        list.setModel(&model);
        list.setItemDelegate(&cards);
        list.resize(width, 330);
        list.show();
    }
    QStandardItemModel model;
    ColourCards cards;
    lease::CardGridView list {100};
};

} // namespace

// While the leading widget shows it takes the first cell and every card stands one cell on: drawn,
// clicked, reached by the arrows and scrolled to there; hidden, the cards start in the first cell.
TEST(CardGridView, ALeadingWidgetTakesTheFirstCellAndTheCardsFollowIt)
{
    for (const int width : {400, 1100}) {
        SCOPED_TRACE(width);
        SevenCards grid(width);
        QStandardItemModel &model = grid.model;
        lease::CardGridView &list = grid.list;
        // Held back until it has something to show, as an ad is.
        auto *ad = new FilledWidget;
        ad->hide();
        list.setLeadingWidget(ad);
        drainEvents();
        EXPECT_EQ(list.leadingCells(), 0);
        ad->show();
        drainEvents();
        const int columns = list.columns();
        EXPECT_EQ(columns, width < 720 ? 1 : 3);
        ASSERT_EQ(list.leadingCells(), 1);
        EXPECT_EQ(ad->parentWidget(), list.viewport());
        const QSize cell = list.gridSize();
        const auto cellAt = [&](int n) {
            return QRect(QPoint((n % columns) * cell.width(), (n / columns) * cell.height()), cell);
        };
        EXPECT_TRUE(cellAt(0).contains(ad->geometry()));
        EXPECT_TRUE(ad->isVisible());
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(list.visualRect(model.index(row, 0)), cellAt(row + 1)) << row;
        EXPECT_FALSE(list.indexAt(cellAt(0).center()).isValid());
        EXPECT_EQ(list.indexAt(cellAt(2).center()), model.index(1, 0));

        const QImage drawn = list.viewport()->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(cellAt(0).center()), QColor(Qt::green));
        EXPECT_EQ(drawn.pixelColor(cellAt(1).center()), QColor(Qt::red));

        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellAt(1).center());
        EXPECT_EQ(list.currentIndex(), model.index(0, 0));
        QTest::keyClick(&list, columns == 1 ? Qt::Key_Down : Qt::Key_Right);
        EXPECT_EQ(list.currentIndex(), model.index(1, 0));
        // The last card scrolled to shows whole.
        list.scrollTo(model.index(6, 0));
        drainEvents();
        EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(model.index(6, 0))));
        list.scrollToTop();

        // Without the widget the first card takes the first cell again.
        ad->hide();
        drainEvents();
        EXPECT_EQ(list.leadingCells(), 0);
        EXPECT_EQ(list.visualRect(model.index(0, 0)).topLeft(), cellAt(0).topLeft());
        EXPECT_EQ(list.viewport()->grab().toImage().pixelColor(cellAt(0).center()), QColor(Qt::red));
        ad->show();
        drainEvents();
        EXPECT_EQ(list.leadingCells(), 1);
        EXPECT_EQ(list.visualRect(model.index(0, 0)), cellAt(1));
    }
}

// A leading row stands above the cards as high as its widget wants, across the list's width: the
// cards start under it, drawn, clicked and scrolled to there, and follow it when it grows or goes.
TEST(CardGridView, ALeadingRowStandsAboveTheCardsAsHighAsItsWidgetWants)
{
    for (const int width : {400, 1100}) {
        SCOPED_TRACE(width);
        SevenCards grid(width);
        QStandardItemModel &model = grid.model;
        lease::CardGridView &list = grid.list;
        auto *ad = new FilledWidget;
        auto *column = new QVBoxLayout(ad);
        column->setContentsMargins(0, 0, 0, 8);
        auto *content = new QWidget;
        content->setFixedHeight(150);
        column->addWidget(content);
        list.setLeadingWidget(ad, lease::CardGridView::Lead::row);
        ad->show();
        drainEvents();
        const int columns = list.columns();
        EXPECT_EQ(list.leadingCells(), 0);
        const int top = list.leadingHeight();
        EXPECT_GE(top, 158) << "the widget whole, with its margin";
        EXPECT_GE(ad->height(), 158);
        EXPECT_GE(ad->width(), list.viewport()->width() - lease::CardGridView::gap);
        const QSize cell = list.gridSize();
        const auto cellAt = [&](int n, int above) {
            return QRect(QPoint((n % columns) * cell.width(), above + (n / columns) * cell.height()), cell);
        };
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(list.visualRect(model.index(row, 0)), cellAt(row, top)) << row;
        EXPECT_LE(ad->geometry().bottom(), list.visualRect(model.index(0, 0)).top());
        EXPECT_FALSE(list.indexAt(ad->geometry().center()).isValid());
        EXPECT_EQ(list.indexAt(cellAt(1, top).center()), model.index(1, 0));
        const QImage drawn = list.viewport()->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(ad->geometry().center()), QColor(Qt::green));
        EXPECT_EQ(drawn.pixelColor(cellAt(0, top).center()), QColor(Qt::red));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellAt(0, top).center());
        EXPECT_EQ(list.currentIndex(), model.index(0, 0));

        // The last card scrolled to shows whole, and the ad scrolls away with the cards.
        list.scrollTo(model.index(6, 0));
        drainEvents();
        EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(model.index(6, 0))));
        EXPECT_LT(ad->geometry().top(), 0);
        list.scrollToTop();
        drainEvents();
        EXPECT_EQ(ad->y(), lease::CardGridView::gap / 2);

        // Taller content moves the cards down.
        content->setFixedHeight(200);
        drainEvents();
        EXPECT_EQ(list.leadingHeight(), top + 50);
        EXPECT_EQ(list.visualRect(model.index(0, 0)), cellAt(0, top + 50));

        ad->hide();
        drainEvents();
        EXPECT_EQ(list.leadingHeight(), 0);
        EXPECT_EQ(list.visualRect(model.index(0, 0)).topLeft(), cellAt(0, 0).topLeft());
        EXPECT_EQ(list.viewport()->grab().toImage().pixelColor(cellAt(0, 0).center()), QColor(Qt::red));
    }
}
