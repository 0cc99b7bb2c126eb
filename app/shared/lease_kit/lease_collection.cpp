/*
 * Shows records in a scrolling grid of columns and builds their cells lazily as the view moves
 * down. layoutContent measures the header blocks, resets the column tops and places the existing
 * cells again. buildVisible then appends cells to the shortest column until the reach is filled,
 * and placeBelowBody puts the footer under the result and resizes the content, which sets the
 * scroll range. m_columnTops carries the grid's state between these steps, so it must be filled
 * before any cell is placed. Block changes come back through the event filter and a zero-delay
 * timer.
 */
#include "shared/lease_kit/lease_collection.h"

#include "core/kit/small_controls.h"
#include "shared/lease_kit/lease_kit_rules.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Wheel travel past the top (two notches) that asks for a refresh.
constexpr int pullToRefresh = 240;

} // namespace

LeaseResponsiveCollection::LeaseResponsiveCollection(const Blocks &blocks, QWidget *parent)
    : QScrollArea(parent), m_blocks(blocks), m_content(new QWidget),
      m_spinner(new core::LoadingSpinner(22, this))
{
    setFrameShape(QFrame::NoFrame);
    // The content's size is set by placeBelowBody; a resizable widget would be fitted to the
    // viewport by the scroll area instead.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setObjectName(QStringLiteral("leaseCollectionContent"));
    m_content->installEventFilter(this);
    setWidget(m_content);
    for (QWidget *block : {m_blocks.header, m_blocks.pinnedHeader, m_blocks.emptyState, m_blocks.footer})
        adopt(block);
    // Cells scroll underneath the pinned header, so it fills its own background to keep them from
    // showing through.
    if (QWidget *pinned = m_blocks.pinnedHeader) {
        pinned->setAutoFillBackground(true);
        pinned->setBackgroundRole(QPalette::Window);
    }
    m_spinner->hide();
    // A single shot at zero delay folds several layout requests from one turn of the event loop
    // into one relayout.
    m_relayout.setSingleShot(true);
    m_relayout.setInterval(0);
    connect(&m_relayout, &QTimer::timeout, this, [this] { layoutContent(true); });
    if (m_blocks.onRefresh) {
        auto *shortcut = new QShortcut(QKeySequence::Refresh, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &LeaseResponsiveCollection::refresh);
    }
}

// runRefresh holds a copy of this flag and may resume after the collection is gone.
LeaseResponsiveCollection::~LeaseResponsiveCollection()
{
    *m_alive = false;
}

void LeaseResponsiveCollection::adopt(QWidget *block)
{
    if (!block)
        return;
    // Changing the parent hides a widget, and measure counts a hidden one as zero height, so show
    // has to follow.
    block->setParent(m_content);
    block->show();
}

void LeaseResponsiveCollection::setItems(int count, CellBuilder builder)
{
    // Read before the relayout, which can shrink the content and so clamp the scroll bar.
    const int kept = verticalScrollBar()->value();
    for (Cell &cell : m_cells) {
        if (cell.widget) {
            cell.widget->hide();
            cell.widget->deleteLater();
        }
    }
    m_cells.clear();
    m_count = std::max(0, count);
    m_builder = std::move(builder);
    ++m_gridBuilds;
    layoutContent(true);
    // Build far enough for the old position before going back to it.
    while (int(m_cells.size()) < m_count && m_content->height() < kept + viewport()->height()) {
        // Scrolling to the end can already build cells through scrollContentsBy, so the count is
        // taken first. If neither step adds one, as with an empty builder, the loop has to stop or
        // it would run forever.
        const int before = int(m_cells.size());
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        buildVisible();
        if (int(m_cells.size()) == before)
            break;
    }
    verticalScrollBar()->setValue(kept);
    placePinned();
}

void LeaseResponsiveCollection::setAdView(QWidget *ad)
{
    // Without this check, setting the current ad again would delete the very widget being set.
    if (ad == m_ad)
        return;
    if (m_ad) {
        m_ad->hide();
        m_ad->deleteLater();
    }
    m_ad = ad;
    adopt(ad);
    layoutContent(true);
}

QWidget *LeaseResponsiveCollection::itemCell(int index) const
{
    return index >= 0 && index < int(m_cells.size()) ? m_cells[size_t(index)].widget.data() : nullptr;
}

// Hidden or null widgets take no height. A negative heightForWidth falls back to the size hint,
// and the result is kept within the widget's own minimum and maximum.
int LeaseResponsiveCollection::measure(QWidget *widget, int width) const
{
    if (!widget || widget->isHidden())
        return 0;
    const int forWidth = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    const int height = forWidth >= 0 ? forWidth : widget->sizeHint().height();
    return std::clamp(std::max(height, widget->minimumHeight()), 0, widget->maximumHeight());
}

int LeaseResponsiveCollection::cellWidth() const
{
    const int usable = std::max(0, m_width - m_blocks.padding.left() - m_blocks.padding.right());
    // With a width of 800, side paddings of 16 and two columns, 768 is usable and each cell gets
    // (768 - 8) / 2 = 380.
    return std::max(0, (usable - (m_identity.columns - 1) * gap) / m_identity.columns);
}

void LeaseResponsiveCollection::placeCell(Cell &cell)
{
    // On a tie the leftmost column wins. With tops 100, 60, 60 and a cell 40 high, the cell goes
    // to column 1 at 60, and that column's next top becomes 108.
    const auto shortest = std::min_element(m_columnTops.begin(), m_columnTops.end());
    cell.column = int(shortest - m_columnTops.begin());
    cell.top = *shortest;
    const int width = cellWidth();
    cell.height = measure(cell.widget, width);
    if (cell.widget)
        cell.widget->setGeometry(
            m_blocks.padding.left() + cell.column * (width + gap), cell.top, width, cell.height);
    *shortest = cell.top + cell.height + gap;
}

void LeaseResponsiveCollection::layoutContent(bool force)
{
    m_relayout.stop();
    const int width = viewport()->width();
    // m_width starts at -1, so the first call always does the full layout. Later, a change of
    // height alone just builds more cells.
    if (width == m_width && !force) {
        buildVisible();
        return;
    }
    m_width = width;
    const QMargins &padding = m_blocks.padding;
    const int headerHeight = measure(m_blocks.header, width);
    if (m_blocks.header)
        m_blocks.header->setGeometry(0, 0, width, headerHeight);
    m_pinnedTop = headerHeight;
    m_pinnedHeight = measure(m_blocks.pinnedHeader, width);
    const int bodyTop = headerHeight + m_pinnedHeight;
    const int usable = std::max(0, width - padding.left() - padding.right());
    const GridIdentity identity {.adCell = m_ad && m_count > 0 ? std::optional<int>(0) : std::nullopt,
        .columns = LeaseKitRules::collectionColumns(usable, m_blocks.maxColumns)};
    if (identity != m_identity)
        ++m_gridBuilds;
    m_identity = identity;
    m_body = QRect(0, bodyTop, width, 0);

    if (m_count == 0) {
        int y = bodyTop + padding.top();
        if (m_ad) {
            const int adWidth = std::min(usable, adMaxWidthWhenEmpty);
            const int adHeight = measure(m_ad, adWidth);
            m_ad->setGeometry(padding.left(), y, adWidth, adHeight);
            y += adHeight + gap;
        }
        if (QWidget *empty = m_blocks.emptyState) {
            // Shown before measuring, since a hidden widget measures zero.
            empty->show();
            const int emptyHeight = measure(empty, usable);
            empty->setGeometry(padding.left(), y, usable, emptyHeight);
            y += emptyHeight;
        }
        // Empty tops tell placeBelowBody to keep the bottom set here, and make buildVisible return
        // early.
        m_columnTops.clear();
        m_body.setBottom(y + padding.bottom() - 1);
        placeBelowBody();
        return;
    }
    if (m_blocks.emptyState)
        m_blocks.emptyState->hide();
    m_columnTops = QList<int>(m_identity.columns, bodyTop + padding.top());
    if (m_ad) {
        Cell ad {.widget = m_ad};
        placeCell(ad);
    }
    // Index order matters: each cell's column follows from the heights of those placed before it.
    for (size_t i = 0; i < m_cells.size(); ++i)
        placeCell(m_cells[i]);
    placeBelowBody();
    buildVisible();
}

void LeaseResponsiveCollection::buildVisible()
{
    if (m_building || m_count == 0 || !m_builder || m_columnTops.isEmpty())
        return;
    // Stops the builder from re-entering this loop through a scroll or layout; scheduleLayout
    // ignores requests meanwhile too.
    m_building = true;
    // At scroll position 500 with a viewport 600 high, cells are built until the shortest column
    // reaches 1700.
    const int reach = verticalScrollBar()->value() + 2 * std::max(1, viewport()->height());
    bool built = false;
    while (int(m_cells.size()) < m_count
        && *std::min_element(m_columnTops.begin(), m_columnTops.end()) < reach) {
        const int index = int(m_cells.size());
        Cell cell {.widget = m_builder(index)};
        if (cell.widget) {
            cell.widget->setParent(m_content);
            cell.widget->show();
        }
        placeCell(cell);
        m_cells.push_back(cell);
        built = true;
    }
    m_building = false;
    if (built)
        placeBelowBody();
}

void LeaseResponsiveCollection::placeBelowBody()
{
    if (!m_columnTops.isEmpty()) {
        // Each top includes the gap after its last cell, so one gap is taken off. Tops of 308 and
        // 250 give a grid bottom of 300.
        const int gridBottom = *std::max_element(m_columnTops.begin(), m_columnTops.end()) - gap;
        m_body.setBottom(gridBottom + m_blocks.padding.bottom() - 1);
    }
    int y = m_body.bottom() + 1;
    if (QWidget *footer = m_blocks.footer) {
        const int footerHeight = measure(footer, m_width);
        footer->setGeometry(0, y, m_width, footerHeight);
        y += footerHeight;
    }
    m_content->resize(m_width, std::max(y, 0));
    placePinned();
}

void LeaseResponsiveCollection::placePinned()
{
    if (QWidget *pinned = m_blocks.pinnedHeader) {
        // The pinned header moves with the content, so its y follows the scroll value. With a
        // pinned top of 120 it stays at 120 when scrolled by 50, and sits at 300 when scrolled by
        // 300.
        pinned->setGeometry(0, std::max(m_pinnedTop, verticalScrollBar()->value()), m_width, m_pinnedHeight);
        pinned->raise();
    }
    m_spinner->move((width() - m_spinner->width()) / 2, gap);
    m_spinner->raise();
}

void LeaseResponsiveCollection::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    placePinned();
    // A negative dy means the content moves up, which brings lower rows into view.
    if (dy < 0)
        buildVisible();
}

void LeaseResponsiveCollection::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutContent(false);
}

void LeaseResponsiveCollection::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    layoutContent(false);
}

void LeaseResponsiveCollection::scheduleLayout()
{
    if (!m_building)
        m_relayout.start();
}

bool LeaseResponsiveCollection::eventFilter(QObject *watched, QEvent *event)
{
    // A block or cell whose size changed asks its parent, the content, for a layout.
    if (watched == m_content
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildRemoved))
        scheduleLayout();
    return QScrollArea::eventFilter(watched, event);
}

void LeaseResponsiveCollection::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (m_blocks.onRefresh && delta > 0 && verticalScrollBar()->value() == verticalScrollBar()->minimum()) {
        // Travel adds up across events while the view is at the top; scrolling down, or scrolling
        // up from further below, resets it. Two events of 120 reach the limit.
        m_pull += delta;
        if (m_pull >= pullToRefresh) {
            m_pull = 0;
            refresh();
        }
        event->accept();
        return;
    }
    m_pull = 0;
    QScrollArea::wheelEvent(event);
}

void LeaseResponsiveCollection::refresh()
{
    if (!m_blocks.onRefresh || m_refreshing)
        return;
    runRefresh();
}

QCoro::Task<> LeaseResponsiveCollection::runRefresh()
{
    m_refreshing = true;
    m_spinner->show();
    placePinned();
    // The flag and the handler are copied into the coroutine, because the collection may be
    // destroyed during the wait. No member may be touched after it until the flag has been
    // checked.
    const auto alive = m_alive;
    const auto handler = m_blocks.onRefresh;
    co_await handler();
    if (!*alive)
        co_return;
    m_refreshing = false;
    m_spinner->hide();
}
