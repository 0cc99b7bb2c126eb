#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace core {
class LoadingSpinner;
}

// A scrolling list of records: a header that scrolls away, a pinned header that stays at the top once
// scrolled to, the records' cells in a masonry grid (one column below 720 of usable width, otherwise
// one per 340, at most `maxColumns`, 8 apart) or the empty state when there are none, and a footer.
// Cells are built as they come within a screen of the visible part. A relayout at an unchanged width
// places nothing anew.
class LeaseResponsiveCollection : public QScrollArea {
    Q_OBJECT
public:
    // Builds the cell of the record at an index; the collection takes it over.
    using CellBuilder = std::function<QWidget *(int index)>;
    struct Blocks {
        QWidget *header = nullptr;
        QWidget *pinnedHeader = nullptr;
        QWidget *emptyState = nullptr;
        QWidget *footer = nullptr;
        QMargins padding;
        int maxColumns = 3;
        // Given: F5, or pulling past the top with the wheel, runs it (once at a time).
        std::function<QCoro::Task<>()> onRefresh;
    };
    // The grid as built: a new column count or the ad's arrival or removal builds it anew.
    struct GridIdentity {
        std::optional<int> adCell;
        int columns = 1;
        bool operator==(const GridIdentity &) const = default;
    };
    static constexpr int gap = 8;
    static constexpr int adMaxWidthWhenEmpty = 520;

    explicit LeaseResponsiveCollection(const Blocks &blocks, QWidget *parent = nullptr);
    ~LeaseResponsiveCollection() override;

    // New records: the cells built so far are dropped and built again as they come into view; the
    // scroll position is kept as far as the content reaches.
    void setItems(int count, CellBuilder builder);
    template<typename T>
    void setItems(std::vector<T> items, std::function<QWidget *(const T &item, int index)> builder)
    {
        auto held = std::make_shared<const std::vector<T>>(std::move(items));
        const int count = int(held->size());
        setItems(count,
            [held, builder = std::move(builder)](int index) { return builder((*held)[index], index); });
    }
    // The ad component an ad placement hands over (taken over), or none; it goes into the first cell.
    void setAdView(QWidget *ad);
    QWidget *adView() const { return m_ad; }

    int itemCount() const { return m_count; }
    int columns() const { return m_identity.columns; }
    GridIdentity gridIdentity() const { return m_identity; }
    // How many times the grid was built anew (a column count or ad change, new records).
    int gridBuilds() const { return m_gridBuilds; }
    // The cell of a record, when built.
    QWidget *itemCell(int index) const;
    int builtItems() const { return int(m_cells.size()); }
    QWidget *header() const { return m_blocks.header; }
    QWidget *pinnedHeader() const { return m_blocks.pinnedHeader; }
    QWidget *emptyState() const { return m_blocks.emptyState; }
    QWidget *footer() const { return m_blocks.footer; }
    // The area the records' cells or the empty state take (padding included), in content coordinates.
    QRect bodyRect() const { return m_body; }

    // Runs the refresh handler unless one is running or none was given.
    void refresh();
    bool isRefreshing() const { return m_refreshing; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Cell {
        QPointer<QWidget> widget;
        int column = 0;
        int top = 0;
        int height = 0;
    };
    void adopt(QWidget *block);
    void scheduleLayout();
    // Places everything for the viewport's width; `force` measures again at an unchanged width.
    void layoutContent(bool force);
    // Builds cells until the content reaches a screen below the visible part.
    void buildVisible();
    int cellWidth() const;
    void placeCell(Cell &cell);
    void placePinned();
    void placeBelowBody();
    int measure(QWidget *widget, int width) const;
    QCoro::Task<> runRefresh();

    Blocks m_blocks;
    QWidget *m_content;
    QPointer<QWidget> m_ad;
    core::LoadingSpinner *m_spinner;
    int m_count = 0;
    CellBuilder m_builder;
    std::vector<Cell> m_cells;
    QList<int> m_columnTops;
    GridIdentity m_identity;
    int m_gridBuilds = 0;
    int m_width = -1;
    int m_pinnedTop = 0;
    int m_pinnedHeight = 0;
    QRect m_body;
    bool m_building = false;
    bool m_refreshing = false;
    int m_pull = 0;
    QTimer m_relayout;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
