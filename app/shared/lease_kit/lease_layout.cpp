/*
 * Arranges lease pages by asking the rules for a form and moving the widgets it was given into it,
 * instead of building new ones. The responsive widgets do this in relayout(), which runs on each
 * resize and show, because the window's width may be unknown while they are constructed. The free
 * focus functions keep the keyboard usable across such moves: they chain the tab stops, find the
 * first or the preceding one, and mark and restore the focus. The workspace viewport instead scans
 * for scroll areas on a timer and draws one thumb for the area it follows. The grid places its
 * children by itself, with one pass for both measuring and placing.
 */
#include "shared/lease_kit/lease_layout.h"

#include "config/theme/app_theme_extensions.h"
#include "config/theme/app_typography.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace LeaseKitRules;

TextStyle leaseSectionTitleStyle(const Theme &theme)
{
    TextStyle style = theme.text.titleLarge.withSize(17);
    style.family = AppTypography::headingFamily(style.family).value_or(style.family);
    // The weight depends on the family just resolved, so it must be chosen after the line above:
    // 700 for this one family, 600 for others.
    style.weight = style.family == QStringLiteral("Uniform Rounded Condensed Medium Emphasis") ? 700 : 600;
    return style;
}

void leaseTransparentStrip(core::CraftedHorizontalScrollHint *hint)
{
    if (QScrollArea *area = hint->scrollArea()) {
        // The area, its viewport and its content can each fill their own background, so all three
        // are told not to. The style sheet covers the same layers for styled painting; its longest
        // selector reaches the content inside the viewport.
        area->setAutoFillBackground(false);
        area->viewport()->setAutoFillBackground(false);
        if (area->widget())
            area->widget()->setAutoFillBackground(false);
        area->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    }
}

LeaseKitRules::WindowClass LeaseResponsiveWidget::windowClass() const
{
    // For a widget not yet placed in a page, window() is the widget itself, so an early answer
    // rests on its own width and may change once it is shown.
    return LeaseKitRules::windowClass(window()->width());
}

void LeaseResponsiveWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs for each step of a window drag, so an override does best to compare before it writes:
    // setting a spacing makes the layout compute again.
    relayout();
}

void LeaseResponsiveWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayout();
}

LeaseWorkspace::LeaseWorkspace(
    QWidget *child, double maxWidth, std::optional<QMargins> padding, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_child(child), m_body(new QWidget(this)),
      m_bodyLayout(new QVBoxLayout(m_body)), m_padding(padding)
{
    // The body takes the width up to its limit; the stretches on both sides share what is left.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins({});
    outer->setSpacing(0);
    outer->addStretch(1);
    // The weight of 100000 against 1 gives the body practically all the width until its maximum
    // stops it: with a limit of 1400, a room of 1600 leaves 100 on each side. The alignment is
    // vertical only, since a horizontal one would make the layout ignore that maximum and keep the
    // body at its hinted width.
    outer->addWidget(m_body, 100000, Qt::AlignTop);
    outer->addStretch(1);
    // An unlimited width is infinity, which has no int value, so the cast is made for finite
    // limits only.
    if (std::isfinite(maxWidth))
        m_body->setMaximumWidth(int(maxWidth));
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_bodyLayout->addWidget(child);
    m_bodyLayout->setContentsMargins(this->padding());
}

QMargins LeaseWorkspace::padding() const
{
    // A padding given to the constructor holds for every window class; without one it follows the
    // class.
    return m_padding.value_or(workspacePadding(windowClass()));
}

void LeaseWorkspace::relayout()
{
    if (m_bodyLayout->contentsMargins() != padding())
        m_bodyLayout->setContentsMargins(padding());
}

LeaseContentStack::LeaseContentStack(
    const QList<QWidget *> &children, int phoneSpacing, int spacing, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_layout(new QVBoxLayout(this)), m_phoneSpacing(phoneSpacing),
      m_spacing(spacing)
{
    m_layout->setContentsMargins({});
    for (QWidget *child : children)
        m_layout->addWidget(child);
    // The parameter hides the method of the same name, so this-> is needed to get the spacing
    // chosen for the window and not the plain argument.
    m_layout->setSpacing(this->spacing());
}

int LeaseContentStack::spacing() const
{
    return stackSpacing(isNarrow(), m_phoneSpacing, m_spacing);
}

void LeaseContentStack::relayout()
{
    if (m_layout->spacing() != spacing())
        m_layout->setSpacing(spacing());
}

LeaseWorkspaceHeader::LeaseWorkspaceHeader(const Blocks &blocks, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_blocks(blocks)
{
    auto *column = new QWidget;
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins({});
    m_column->setSpacing(0);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins({});
    // The inner workspace limits and pads the column, while relayout() fills it, here for the
    // first time and again on later resizes.
    frame->addWidget(new LeaseWorkspace(column, pageMaxWidth, blocks.padding));
    relayout();
}

// Gives one gap for each block that is present, in the order in which relayout() collects them.
// Hero and toolbar on a narrow window give {0, 10}. A summary without a hero gets 0, while a
// section or toolbar keeps its gap even as the first block.
QList<int> LeaseWorkspaceHeader::gaps() const
{
    const int gap = m_blocks.spacing.value_or(isNarrow() ? 10 : 14);
    QList<int> out;
    if (m_blocks.hero)
        out << 0;
    if (m_blocks.summary)
        out << (m_blocks.hero ? gap : 0);
    if (m_blocks.section)
        out << gap;
    if (m_blocks.toolbar)
        out << gap;
    return out;
}

void LeaseWorkspaceHeader::relayout()
{
    const QList<int> gaps = this->gaps();
    QList<QWidget *> blocks;
    for (QWidget *w : {m_blocks.hero, m_blocks.summary, m_blocks.section, m_blocks.toolbar})
        if (w)
            blocks << w;
    // Deleting a taken item frees only the layout's entry or spacer. The block widgets live on as
    // children of the column and are added again below.
    while (m_column->count() > 0)
        delete m_column->takeAt(0);
    // Both lists are indexed together, so a new kind of block must be added to gaps() and to the
    // list above at the same place.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (gaps[i] > 0)
            m_column->addSpacing(gaps[i]);
        m_column->addWidget(blocks[i]);
    }
}

LeaseWorkspaceListView::LeaseWorkspaceListView(const QList<QWidget *> &children, QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 112);
    column->setSpacing(0);
    for (QWidget *child : children)
        column->addWidget(child);
    // Takes up the free height when the children are shorter than the viewport, so that they stay
    // at the top.
    column->addStretch(1);
    // The scroll area takes ownership of the content, whose layout has to be in place by now for
    // its size to be followed.
    setWidget(content);
    viewport()->setAutoFillBackground(false);
}

LeaseDetailsFormLayout::LeaseDetailsFormLayout(
    const QList<QWidget *> &headerItems, const QList<QWidget *> &sections, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins({});
    column->setSpacing(0);
    if (!headerItems.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 2);
        // The first item stays at the left; the stretch pushes the others to the right end of the
        // row.
        row->addWidget(headerItems.first());
        row->addStretch(1);
        for (qsizetype i = 1; i < headerItems.size(); ++i)
            row->addWidget(headerItems[i]);
        column->addLayout(row);
        column->addSpacing(4);
    }
    column->addWidget(new LeaseContentStack(sections, 10, 14));
}

namespace {

bool isTabStop(const QWidget *widget)
{
    // A widget with a focus proxy hands the focus on and is no stop itself. The bit test also
    // accepts strong and wheel focus, which include the Tab bit.
    return !widget->focusProxy() && (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace

// The control a compound widget hands the keyboard to, when it is one of its own.
QWidget *ownFocusProxy(const QWidget *widget)
{
    // Proxies can be chained, so the walk goes on to the last one, which really gets the focus. It
    // counts only if it lies inside the widget and takes Tab; a proxy elsewhere gives null.
    QWidget *proxy = widget->focusProxy();
    while (proxy && proxy->focusProxy())
        proxy = proxy->focusProxy();
    return proxy && widget->isAncestorOf(proxy) && (proxy->focusPolicy() & Qt::TabFocus) ? proxy : nullptr;
}

// A compound widget (a field handing the keyboard to its editor) taken as a plain control while
// the order is set, so that it moves with its editor: left behind it, a Tab onto it later in the
// chain would come back to the editor and never on past the form.
class PlainWhileOrdered {
public:
    ~PlainWhileOrdered()
    {
        for (const Compound &c : m_compounds)
            if (c.widget) {
                // The policy goes back before the proxy: with the proxy set again, the policy
                // would be written to the proxy instead. A widget deleted in the meantime is
                // passed over by its null pointer.
                c.widget->setFocusPolicy(c.policy);
                c.widget->setFocusProxy(c.proxy);
            }
    }
    // Returns false and changes nothing for a widget without a proxy of its own, which
    // leaseTabOrder() then leaves out of the order.
    bool take(QWidget *widget)
    {
        QWidget *proxy = ownFocusProxy(widget);
        if (!proxy)
            return false;
        // Keeps the direct proxy, not the end of the chain found above, so that the destructor
        // restores exactly the link that was there.
        m_compounds.push_back({widget, widget->focusProxy(), widget->focusPolicy()});
        // Without its proxy first: a policy set on a widget with one goes to the proxy.
        widget->setFocusProxy(nullptr);
        widget->setFocusPolicy(proxy->focusPolicy());
        return true;
    }

private:
    struct Compound {
        QPointer<QWidget> widget;
        QPointer<QWidget> proxy;
        Qt::FocusPolicy policy;
    };
    std::vector<Compound> m_compounds;
};

// Links the stops one after another, starting from `after` if given. With `after` X and parts A,
// null and B, where A is a plain frame holding a1 and a2, the order becomes X, a1, a2, B.
void leaseTabOrder(const QList<QWidget *> &parts, QWidget *after)
{
    QWidget *previous = after;
    // Lives until the function returns, so the proxies come back only after the last link is set.
    PlainWhileOrdered compounds;
    const auto chain = [&previous, &compounds](QWidget *stop) {
        if (!isTabStop(stop) && !compounds.take(stop))
            return;
        // Qt can link only widgets of the same window. On a mismatch the link is left out, but the
        // chain still goes on from this stop.
        if (previous && previous->window() == stop->window())
            QWidget::setTabOrder(previous, stop);
        previous = stop;
    };
    for (QWidget *part : parts) {
        if (!part)
            continue;
        chain(part);
        for (QWidget *child : part->findChildren<QWidget *>())
            chain(child);
    }
}

bool leaseFocusFirst(const QList<QWidget *> &parts)
{
    // Visible means really on screen, parents included, so nothing is found in a page that has not
    // been shown yet.
    const auto takes = [](QWidget *w) { return isTabStop(w) && w->isVisible() && w->isEnabled(); };
    for (QWidget *part : parts) {
        if (!part)
            continue;
        QList<QWidget *> stops {part};
        stops += part->findChildren<QWidget *>();
        for (QWidget *stop : stops)
            if (takes(stop)) {
                // The Tab reason makes the control act as if reached by the keyboard; a line edit,
                // for one, selects its text.
                stop->setFocus(Qt::TabFocusReason);
                return true;
            }
    }
    return false;
}

QWidget *leaseTabStopBefore(const QWidget *part)
{
    QWidget *first = nullptr;
    // Only the descendants are searched, not the part itself; a null part gives an empty list and
    // so a null result.
    for (QWidget *child : part ? part->findChildren<QWidget *>() : QList<QWidget *> {})
        if (isTabStop(child)) {
            first = child;
            break;
        }
    if (!first)
        return nullptr;
    // The focus chain is a ring. Stopping at the window keeps a part that comes first from getting
    // the last control of the window as its predecessor, and stopping at `first` ends a full turn.
    for (QWidget *before = first->previousInFocusChain(); before != first && before != first->window();
         before = before->previousInFocusChain())
        if (!part->isAncestorOf(before) && isTabStop(before))
            return before;
    return nullptr;
}

// Describes the focused control by names, not by pointer, so that leaseRestoreFocus() can find its
// counterpart after the widgets were rebuilt. There is no mark when the focus is outside the part
// or on the part itself.
std::optional<LeaseFocusMark> leaseFocusMark(const QWidget *part)
{
    QWidget *focus = QApplication::focusWidget();
    if (!part || !focus || !part->isAncestorOf(focus))
        return std::nullopt;
    LeaseFocusMark mark {.control = focus->accessibleName()};
    // The holder is the nearest named widget, beginning with the focused one. If nothing below the
    // part has a name it stays empty, and restoring then searches the whole part.
    for (QWidget *w = focus; w != part && mark.holder.isEmpty(); w = w->parentWidget())
        mark.holder = w->objectName();
    return mark;
}

void leaseRestoreFocus(const std::optional<LeaseFocusMark> &mark, QWidget *part)
{
    if (!mark || !part)
        return;
    // A child just created under a visible parent also counts as hidden until it is shown. The
    // explicit flag tells it from one that was hidden on purpose, so fresh controls can take the
    // focus and hidden ones cannot, nor can those inside a hidden parent.
    const auto leaving = [part](const QWidget *widget) {
        for (const QWidget *w = widget; w && w != part; w = w->parentWidget())
            if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden())
                return true;
        return false;
    };
    const QList<QWidget *> holders
        = mark->holder.isEmpty() ? QList<QWidget *> {part} : part->findChildren<QWidget *>(mark->holder);
    // Several widgets may share the holder's name. The first one with a usable stop decides, even
    // if a later one has the exact control; if none has a stop, the focus stays where it is.
    for (QWidget *holder : holders) {
        if (leaving(holder))
            continue;
        QWidget *first = nullptr;
        for (QWidget *control : QList<QWidget *> {holder} + holder->findChildren<QWidget *>()) {
            if (!isTabStop(control) || !control->isEnabled() || leaving(control))
                continue;
            if (control->accessibleName() == mark->control) {
                control->setFocus(Qt::TabFocusReason);
                return;
            }
            // Kept as the fallback, in case no control of this holder has the marked name.
            first = first ? first : control;
        }
        if (first) {
            first->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

LeaseDetailsFormColumns::LeaseDetailsFormColumns(
    QWidget *main, QWidget *side, QWidget *rentalTerms, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_main(main), m_side(side), m_terms(rentalTerms),
      m_left(new QWidget(this)), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins({});
    new QVBoxLayout(m_left);
    m_left->layout()->setContentsMargins({});
    // The width is not settled yet, so the form starts stacked and relayout() decides later.
    place(false);
}

void LeaseDetailsFormColumns::relayout()
{
    // Testing the side section here is what lets place() use it without a check when the columns
    // stand side by side.
    place(m_side && formColumnsSideBySide(width()));
}

void LeaseDetailsFormColumns::place(bool sideBySide)
{
    m_sideBySide = sideBySide;
    // Resizing within one form ends here, so the widgets change parents and tab order only when
    // the form changes.
    if (m_placed == sideBySide)
        return;
    m_placed = sideBySide;
    for (QWidget *w : {m_main, m_side, m_terms})
        if (w)
            m_grid->removeWidget(w);
    m_grid->removeWidget(m_left);
    // A stretch left on the second column would hold half the width for it even when it is empty
    // in the stacked form.
    for (int c = 0; c < 2; ++c)
        m_grid->setColumnStretch(c, 0);
    auto *left = static_cast<QVBoxLayout *>(m_left->layout());
    if (sideBySide) {
        // Adding a widget to this layout also makes it a child of m_left; the stacked branch
        // brings it back under this widget through the grid.
        left->addWidget(m_main);
        if (m_terms) {
            left->addSpacing(isNarrow() ? 10 : 14);
            left->addWidget(m_terms);
        }
        left->addStretch(1);
        m_left->show();
        m_grid->setHorizontalSpacing(14);
        m_grid->addWidget(m_left, 0, 0, Qt::AlignTop);
        m_grid->addWidget(m_side, 0, 1, Qt::AlignTop);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
        // Tab goes from main to side to terms in both forms, although the terms stand under the
        // main section here.
        leaseTabOrder({m_main, m_side, m_terms});
        return;
    }
    // Removes the entries, spacing and stretch of an earlier side-by-side form; the sections
    // themselves remain and go into the grid below.
    while (left->count() > 0)
        delete left->takeAt(0);
    m_left->hide();
    m_grid->setVerticalSpacing(isNarrow() ? 10 : 14);
    int row = 0;
    // The row advances only for a section that exists, so a missing one leaves no empty row and no
    // doubled gap.
    for (QWidget *w : {m_main, m_side, m_terms})
        if (w)
            m_grid->addWidget(w, row++, 0);
    m_grid->setColumnStretch(0, 1);
    leaseTabOrder({m_main, m_side, m_terms});
}

LeaseDetailsFormActions::LeaseDetailsFormActions(const QList<QWidget *> &actions, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_row(new QHBoxLayout(this)), m_actions(actions)
{
    m_row->setContentsMargins({});
    m_row->setSpacing(8);
    relayout();
}

void LeaseDetailsFormActions::relayout()
{
    const bool wide = editorActionsWide(window()->width());
    // The first call must place the buttons whatever m_wide holds, which is why m_placed is tested
    // as well.
    if (m_placed && wide == m_wide)
        return;
    m_placed = true;
    m_wide = wide;
    while (m_row->count() > 0)
        delete m_row->takeAt(0);
    if (wide)
        m_row->addStretch(1);
    for (QWidget *action : m_actions) {
        // On wide windows the buttons keep their own width at the right, pushed there by the
        // stretch. On narrow ones they expand with equal weight and share the row.
        action->setSizePolicy(wide ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_row->addWidget(action, wide ? 0 : 1);
    }
}

namespace {

constexpr int edgeBarWidth = 6;

// The edge bar of the workspace viewport: a rounded thumb drawn where the viewport says.
class ViewportEdgeBar : public QWidget {
public:
    explicit ViewportEdgeBar(LeaseWorkspaceViewport *viewport) : QWidget(viewport), m_viewport(viewport)
    {
        // The bar only shows the position: clicks on it go through to the content below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("leaseWorkspaceScrollBar"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QRect thumb = m_viewport->thumbRect();
        if (thumb.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The thumb comes in the viewport's coordinates and is moved into the bar's. The inset
        // turns its width of 6 into 4, so the radius of 2 gives fully round ends.
        const QRectF box = QRectF(thumb.translated(-pos())).adjusted(1, 2, -1, -2);
        core::KitPaint::roundedBox(
            p, box, box.width() / 2, colors::withAlpha(leaseTheme().scheme.onSurfaceVariant, 0.45));
    }

private:
    LeaseWorkspaceViewport *m_viewport;
};

} // namespace

LeaseWorkspaceViewport::LeaseWorkspaceViewport(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child), m_bar(new ViewportEdgeBar(this)), m_scan(new QTimer(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins({});
    row->setSpacing(0);
    child->setParent(this);
    row->addWidget(child, 1);
    // Pages build their scrollables when they first show and again on every rebuild.
    m_scan->setInterval(400);
    connect(m_scan, &QTimer::timeout, this, &LeaseWorkspaceViewport::adoptScrollables);
    m_bar->raise();
}

void LeaseWorkspaceViewport::adoptScrollables()
{
    // Areas deleted since the last scan have turned into null pointers and are dropped first.
    m_adopted.removeAll(nullptr);
    for (QAbstractScrollArea *area : m_child->findChildren<QAbstractScrollArea *>()) {
        // An area is connected once only; without this test each scan would add another pair of
        // connections.
        if (m_adopted.contains(area))
            continue;
        m_adopted << area;
        // The area's own bar is hidden but goes on holding value, range and page step, which
        // thumbRect() reads.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QScrollBar *bar = area->verticalScrollBar();
        const QPointer<QAbstractScrollArea> guard(area);
        connect(bar, &QScrollBar::valueChanged, this, [this, guard] { follow(guard); });
        connect(bar, &QScrollBar::rangeChanged, this, [this] { m_bar->update(); });
    }
    // Without a scroll of late, the largest shown scrollable that scrolls.
    if (!m_followed || !m_followed->isVisible()) {
        QAbstractScrollArea *largest = nullptr;
        for (const QPointer<QAbstractScrollArea> &area : m_adopted)
            if (area && area->isVisible() && area->verticalScrollBar()->maximum() > 0
                && (!largest || area->height() * area->width() > largest->height() * largest->width()))
                largest = area;
        m_followed = largest;
    }
    m_bar->update();
}

QAbstractScrollArea *LeaseWorkspaceViewport::followed() const
{
    return m_followed;
}

// Called on any change of value, also one made by code, so the area that moved last is followed. A
// hidden area cannot take over.
void LeaseWorkspaceViewport::follow(QAbstractScrollArea *area)
{
    if (area && area->isVisible())
        m_followed = area;
    m_bar->update();
}

// Gives the thumb in the viewport's coordinates, or an empty rectangle, on which the bar paints
// nothing, when no visible area can scroll.
QRect LeaseWorkspaceViewport::thumbRect() const
{
    if (!m_followed || !m_followed->isVisible())
        return {};
    const QScrollBar *bar = m_followed->verticalScrollBar();
    const int range = bar->maximum() - bar->minimum();
    if (range <= 0)
        return {};
    const int track = height();
    const int page = std::max(1, bar->pageStep());
    // The thumb is to the track what the page is to the whole content: a track and page of 600
    // with a range of 1800 give 600 * 600 / 2400 = 150. It never gets shorter than 24, and at
    // value 900 its top is 450 * 900 / 1800 = 225.
    const int thumb = std::max(24, int(double(track) * page / (range + page)));
    const int top = int(double(track - thumb) * (bar->value() - bar->minimum()) / range);
    return {width() - edgeBarWidth, top, edgeBarWidth, thumb};
}

void LeaseWorkspaceViewport::placeBar()
{
    // The child at most 1,400 wide, centred.
    const int side = std::max(0, (width() - int(pageMaxWidth)) / 2);
    layout()->setContentsMargins(side, 0, side, 0);
    m_bar->setGeometry(width() - edgeBarWidth, 0, edgeBarWidth, height());
    m_bar->raise();
}

void LeaseWorkspaceViewport::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBar();
}

void LeaseWorkspaceViewport::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeBar();
    // Scans at once, so the bar need not wait for the first tick; the timer then runs only while
    // the viewport is shown.
    adoptScrollables();
    m_scan->start();
}

void LeaseWorkspaceViewport::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_scan->stop();
}

LeaseDetailsEditorAction::LeaseDetailsEditorAction(
    const QString &label, char32_t icon, bool destructive, std::function<void()> onPressed, QWidget *parent)
    : QPushButton(parent), m_icon(icon), m_destructive(destructive)
{
    // An ampersand of the label is shown, not taken as a shortcut mark.
    setText(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Takes the label as given, without the doubled ampersands that the button text needs.
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Brings a repaint when the pointer enters or leaves, on which the hover tint in paintEvent()
    // depends.
    setAttribute(Qt::WA_Hover);
    // A button without a handler is disabled. The test comes before the handler is moved into the
    // connection.
    setEnabled(static_cast<bool>(onPressed));
    if (onPressed)
        connect(this, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] { onPressed(); });
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, [this] {
        updateGeometry();
        update();
    });
}

bool LeaseDetailsEditorAction::wide() const
{
    return editorActionsWide(window()->width());
}

void LeaseDetailsEditorAction::setIcon(char32_t icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

// Going busy disables the button, but ending it does not enable it again: that is left to the
// caller, who knows whether the action may be used.
void LeaseDetailsEditorAction::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        setEnabled(false);
    if (!m_spin) {
        m_spin = new QTimer(this);
        m_spin->setInterval(16);
        connect(m_spin, &QTimer::timeout, this, [this] {
            // Steps of 0.02 every 16 ms make a full turn in 50 ticks, or 800 ms, and the phase
            // stays below 1.
            m_phase = std::fmod(m_phase + 0.02, 1.0);
            update();
        });
    }
    // With reduced motion the spinner is still painted, but stands still.
    if (busy && !core::KitTheme::instance().reducedMotion())
        m_spin->start();
    else
        m_spin->stop();
    setAccessibleDescription(busy ? core::kitText("loading") : QString());
    updateGeometry();
    update();
}

LeaseDetailsEditorAction::Colors LeaseDetailsEditorAction::colors() const
{
    const Theme &theme = leaseTheme();
    const ColorScheme &s = theme.scheme;
    const QRgb highest = s.surfaceContainerHighest ? s.surfaceContainerHighest : s.surface;
    if (m_destructive) {
        // The tint is mixed into the surface colour instead of being painted translucent. The last
        // value is the border, where 0 means none.
        Colors c {colors::over(colors::withAlpha(s.error, 0.08), highest), s.error, 0};
        if (!wide()) {
            c.border = colors::withAlpha(s.error, 0.55);
            if (!isEnabled())
                c.background = highest;
        }
        return c;
    }
    return {AppAccentStyle::actionBackground(theme, highest),
        AppAccentStyle::actionForeground(theme, s.onSurface), 0};
}

QSize LeaseDetailsEditorAction::sizeHint() const
{
    const QFontMetrics fm(leaseTheme().text.labelLarge.withWeight(700).font());
    // Narrow windows give the label all the room: no icon there.
    const int iconRoom = m_icon && wide() ? 20 + 8 : 0;
    // The text holds doubled ampersands, which are undone so that only what is shown is measured.
    // A label of 80 with an icon on a wide window asks for 20 + 28 + 80 + 20 = 148.
    return {
        20 + iconRoom + fm.horizontalAdvance(text().replace(QStringLiteral("&&"), QStringLiteral("&"))) + 20,
        48};
}

QSize LeaseDetailsEditorAction::minimumSizeHint() const
{
    // Lets a crowded row squeeze the button to 64, where paintEvent() shortens the label with an
    // ellipsis.
    return {std::min(sizeHint().width(), 64), sizeHint().height()};
}

void LeaseDetailsEditorAction::paintEvent(QPaintEvent *)
{
    const Theme &theme = leaseTheme();
    const Colors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A busy button is disabled too, but keeps its full colour so that it reads as working and not
    // as unavailable.
    QRgb foreground = isEnabled() || m_busy ? c.foreground : theme.disabledColor;
    core::KitPaint::roundedBox(p, box, 16, c.background, c.border, c.border ? 1 : 0);
    if (isEnabled() && (isDown() || underMouse()))
        core::KitPaint::roundedBox(p, box, 16, colors::withAlpha(c.foreground, isDown() ? 0.12 : 0.08));
    if (hasFocus())
        core::KitPaint::roundedBox(p, box.adjusted(1, 1, -1, -1), 15, 0, theme.scheme.primary, 2);
    const QFont font = theme.text.labelLarge.withWeight(700).font();
    const QFontMetrics fm(font);
    const QString label = text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    // The spinner takes the icon's place and also appears on narrow windows, where the icon does
    // not.
    const bool withIcon = m_busy || (m_icon && wide());
    const int iconRoom = withIcon ? 20 + 8 : 0;
    const double available = std::max(0.0, box.width() - 24 - iconRoom);
    const QString shown = fm.elidedText(label, Qt::ElideRight, int(available));
    const double contentWidth = iconRoom + fm.horizontalAdvance(shown);
    // Icon and label are centred as one group: in a button 200 wide, a label of 80 with an icon
    // makes 108, so the icon starts at 46 and the label at 74.
    double x = box.center().x() - contentWidth / 2;
    if (m_busy) {
        core::KitPaint::spinner(p, QRectF(x + 2, box.center().y() - 8, 16, 16), 2.2, foreground, m_phase);
        x += iconRoom;
    } else if (withIcon) {
        core::KitPaint::icon(p, QRectF(x, box.center().y() - 10, 20, 20), m_icon, 20, foreground);
        x += iconRoom;
    }
    p.setFont(font);
    p.setPen(core::qc(foreground));
    p.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void LeaseDetailsEditorAction::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The window's class decides the form: a change of it changes the size asked for.
    if (const bool now = wide(); now != m_wideForm) {
        m_wideForm = now;
        updateGeometry();
    }
}

void LeaseDetailsEditorAction::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QPushButton::changeEvent(event);
}

namespace {

core::ScrollHintOptions horizontalScrollOptions(
    const QList<QWidget *> &children, bool narrow, const QString &accessibleName)
{
    core::ScrollHintOptions options;
    options.children = children;
    options.accessibleName = accessibleName;
    options.spacing = 8;
    options.fadeWidth = narrow ? 22 : 28;
    options.plainArrows = true;
    return options;
}

} // namespace

// The base class is ready before m_hint is initialised, so isNarrow() can already be asked for the
// strip's options.
LeaseHorizontalScroll::LeaseHorizontalScroll(
    const QList<QWidget *> &children, QScrollBar *controller, QWidget *parent, const QString &accessibleName)
    : LeaseResponsiveWidget(parent), m_hint(new core::CraftedHorizontalScrollHint(
                                         horizontalScrollOptions(children, isNarrow(), accessibleName), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(m_hint);
    leaseTransparentStrip(m_hint);
    if (controller)
        m_hint->setController(controller);
}

LeaseResponsiveGrid::LeaseResponsiveGrid(
    const QList<QWidget *> &children, const Options &options, QWidget *parent)
    : QWidget(parent), m_children(children), m_options(options)
{
    for (QWidget *child : children)
        child->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth(), and the grid would not
    // grow as its columns get fewer.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measuring and placing share this pass, so the height promised to the parent matches what the
// children take. With `apply` false no child is moved, but m_columns is updated all the same.
int LeaseResponsiveGrid::arrange(int width, bool apply) const
{
    if (m_children.isEmpty())
        return 0;
    // A column function of the caller takes precedence and is held to at least 1, as the cell
    // width is divided by the count.
    m_columns = m_options.columnsAt
        ? std::max(1, m_options.columnsAt(width))
        : gridColumns(width, m_options.minItemWidth, m_options.spacing, m_options.maxColumns);
    const double cell = gridCellWidth(width, m_columns, m_options.spacing);
    auto heightOf = [&](QWidget *w) {
        return w->hasHeightForWidth() ? w->heightForWidth(int(cell))
                                      : std::max(w->sizeHint().height(), w->minimumHeight());
    };
    QList<int> tops(m_columns, 0);
    int used = 0;
    int rowTop = 0, rowHeight = 0;
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        QWidget *w = m_children[i];
        const int h = heightOf(w);
        int column, top;
        if (m_options.masonry) {
            // The shortest column gets the next child, the leftmost on a tie. Heights 100, 60 and
            // 50 in two columns with a run spacing of 10 put the third at 70 in the second column,
            // 120 in all; in rows it would start at 110 and end at 160.
            column = int(std::min_element(tops.begin(), tops.end()) - tops.begin());
            top = tops[column];
            tops[column] = top + h + int(m_options.runSpacing);
            used = std::max(used, top + h);
        } else {
            column = int(i % m_columns);
            if (column == 0 && i > 0) {
                rowTop += rowHeight + int(m_options.runSpacing);
                rowHeight = 0;
            }
            top = rowTop;
            rowHeight = std::max(rowHeight, h);
            // Counts to the bottom of the tallest child so far, so no run spacing is left after
            // the last row.
            used = rowTop + rowHeight;
        }
        // The position is computed in full precision and cut only here, so rounding does not add
        // up from column to column.
        if (apply)
            w->setGeometry(int(column * (cell + m_options.spacing)), top, int(cell), h);
    }
    return used;
}

int LeaseResponsiveGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize LeaseResponsiveGrid::sizeHint() const
{
    // Before the grid has a useful width, the hint is measured for at least one item of minimum
    // width.
    const int w = std::max(width(), int(m_options.minItemWidth));
    return {w, arrange(w, false)};
}

void LeaseResponsiveGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}
