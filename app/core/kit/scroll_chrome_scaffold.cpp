/*
 * Lays out a page with a top bar that slides away while the user scrolls, plus an optional
 * overlay, bottom bar, floating button and drawer. Scroll bars in the body report user movement to
 * the shared ScrollChromeController; its changed() signal leads back to followChrome(), which
 * tells MobileChromeTransition to show or hide the bar. That widget animates its own height, and
 * the layout passes the freed space to the content. The drawer sits in a layer outside the layout,
 * covers the whole scaffold and keeps keyboard focus inside until closed.
 */
#include "core/kit/scroll_chrome_scaffold.h"

#include "core/kit/kit_theme.h"
#include "core/kit/modal_focus_return.h"
#include "core/service/scroll_chrome_controller.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace core {

// Starts at rest, fully shown or fully hidden, and takes the bar as its child. m_progress runs
// from 0 for hidden to 1 for shown and is the single source for height and position.
MobileChromeTransition::MobileChromeTransition(QWidget *chrome, bool visible, QWidget *parent)
    : QWidget(parent), m_chrome(chrome), m_visible(visible), m_progress(visible ? 1 : 0),
      m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("scroll-chrome-toolbar"));
    m_chrome->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        updateGeometry();
        place();
    });
    place();
}

// Records the wanted state at once, while m_progress catches up over the animation.
void MobileChromeTransition::setChromeVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    const double target = visible ? 1 : 0;
    m_animation->stop();
    const int ms = KitTheme::instance().duration(300);
    // With a duration of 0 the end state is applied directly, without starting the animation.
    if (ms == 0) {
        m_progress = target;
        updateGeometry();
        place();
        return;
    }
    m_animation->setDuration(ms);
    // Starting from the present progress lets a reversal halfway continue from where the bar is,
    // without a jump.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

// Jumps to the state last asked for by setChromeVisible(), for callers that cannot wait for the
// animation.
void MobileChromeTransition::finish()
{
    m_animation->stop();
    m_progress = m_visible ? 1 : 0;
    updateGeometry();
    place();
}

QSize MobileChromeTransition::sizeHint() const
{
    const QSize bar = m_chrome->sizeHint();
    return {bar.width(), int(std::round(bar.height() * m_progress))};
}

void MobileChromeTransition::place()
{
    const int full = m_chrome->sizeHint().height();
    // Anchored at the bottom edge: the top of the bar goes first.
    m_chrome->setGeometry(0, height() - full, width(), full);
    // At progress 0 the bar is really hidden, which also takes its controls out of the Tab order.
    m_chrome->setVisible(m_progress > 0);
    // A changed height brings a resize event that calls place() again with the new height(); the
    // repeat sets the same height, so it ends there.
    setFixedHeight(int(std::round(full * m_progress)));
}

void MobileChromeTransition::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// The content centred and width-limited, with the overlay pinned over its top edge.
class ScrollChromeScaffold::ContentArea : public QWidget {
public:
    ContentArea(QWidget *body, QWidget *overlay, double maxWidth, QWidget *parent)
        : QWidget(parent), m_body(body), m_overlay(overlay), m_maxWidth(maxWidth)
    {
        if (m_body)
            m_body->setParent(this);
        if (m_overlay)
            m_overlay->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_body) {
            // A non-finite limit means full width. With 1000 available and a limit of 600 the body
            // starts at x = 200.
            const int w = std::isfinite(m_maxWidth) ? int(std::min<double>(width(), m_maxWidth)) : width();
            m_body->setGeometry((width() - w) / 2, 0, w, height());
        }
        if (m_overlay) {
            // The body starts at the same top edge, so the overlay covers part of it and has to be
            // raised.
            m_overlay->setGeometry(0, 0, width(), m_overlay->sizeHint().height());
            m_overlay->raise();
        }
    }

private:
    QWidget *m_body;
    QWidget *m_overlay;
    double m_maxWidth;
};

// A scrim over the scaffold and the drawer at its start edge; a click on the scrim or Escape closes.
class ScrollChromeScaffold::DrawerLayer : public QWidget {
public:
    DrawerLayer(QWidget *drawer, ScrollChromeScaffold *owner)
        : QWidget(owner), m_drawer(drawer), m_owner(owner)
    {
        m_drawer->setParent(this);
        hide();
    }
    QWidget *drawer() const { return m_drawer; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), qc(colors::withAlpha(KitTheme::current().scheme.scrim, 0.4)));
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The drawer never gets wider than the window, however large its size hint.
        const int w = std::min(width(), m_drawer->sizeHint().width());
        m_drawer->setGeometry(layoutDirection() == Qt::RightToLeft ? width() - w : 0, 0, w, height());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_drawer->geometry().contains(event->position().toPoint()))
            m_owner->closeDrawer();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            m_owner->closeDrawer();
        else
            QWidget::keyPressEvent(event);
    }
    // While open, Tab and Backtab go round the drawer's own controls, not the page under the scrim.
    bool focusNextPrevChild(bool next) override
    {
        // Qt passes a Tab press from the focused control up through its parents, so this layer
        // decides before the scaffold does.
        if (!isVisible())
            return QWidget::focusNextPrevChild(next);
        QList<QWidget *> chain;
        // The focus chain is a ring through the whole window, so the walk starts at the drawer and
        // stops on coming back to it, picking out visible, enabled descendants that accept Tab.
        for (QWidget *w = m_drawer->nextInFocusChain(); w && w != m_drawer; w = w->nextInFocusChain()) {
            if (m_drawer->isAncestorOf(w) && w->isVisibleTo(m_drawer) && w->isEnabled()
                && (w->focusPolicy() & Qt::TabFocus) && !chain.contains(w))
                chain.append(w);
        }
        // Reporting success with nothing to focus keeps the focus from moving on to the page.
        if (chain.isEmpty())
            return true;
        const qsizetype at = chain.indexOf(QApplication::focusWidget());
        const qsizetype n = chain.size();
        // Adding n - 1 steps back without a negative index: of three controls, going back from 0
        // gives (0 + 2) % 3 = 2. If none of them has the focus, Tab takes the first and Backtab
        // the last.
        chain[at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n]->setFocus(
            next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

public:
    // The control that opened the drawer takes the keyboard back when it closes.
    std::optional<ModalFocusReturn> focusReturn;

private:
    QWidget *m_drawer;
    ScrollChromeScaffold *m_owner;
};

// The optional parts may be null. The floating button and the drawer layer become children but
// stay out of the layout; resizeEvent() gives them their place.
ScrollChromeScaffold::ScrollChromeScaffold(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options),
      m_content(new ContentArea(options.body, options.topOverlay, options.maxContentWidth, this))
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (m_options.appBar) {
        m_chrome = new MobileChromeTransition(m_options.appBar, true, this);
        col->addWidget(m_chrome);
    }
    // The stretch of 1 makes the content take up the height the bar gives up.
    col->addWidget(m_content, 1);
    if (m_options.bottomNavigationBar)
        col->addWidget(m_options.bottomNavigationBar);
    if (m_options.floatingActionButton)
        m_options.floatingActionButton->setParent(this);
    if (m_options.drawer)
        m_drawerLayer = new DrawerLayer(m_options.drawer, this);
    connect(&ScrollChromeController::instance(), &ScrollChromeController::changed, this,
        &ScrollChromeScaffold::followChrome);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
    watchAll();
    // The bar was created as shown, so it is brought in line with the controller's present state
    // here.
    followChrome();
}

// Returns the nearest scaffold, the widget itself included, or null when there is none above it.
ScrollChromeScaffold *ScrollChromeScaffold::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *s = qobject_cast<const ScrollChromeScaffold *>(w))
            return const_cast<ScrollChromeScaffold *>(s);
    return nullptr;
}

void ScrollChromeScaffold::setHideChromeOnScroll(bool hide)
{
    m_options.hideChromeOnScroll = hide;
    followChrome();
}

// With hiding switched off the bar is shown whatever the controller says.
void ScrollChromeScaffold::followChrome()
{
    if (m_chrome)
        m_chrome->setChromeVisible(
            !m_options.hideChromeOnScroll || ScrollChromeController::instance().value());
}

void ScrollChromeScaffold::watchAll()
{
    if (!m_options.body)
        return;
    // findChildren() does not return the object it is called on, so a body that is itself a scroll
    // area is handled separately.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_options.body))
        watch(area);
    for (auto *area : m_options.body->findChildren<QAbstractScrollArea *>())
        watch(area);
}

void ScrollChromeScaffold::watch(QAbstractScrollArea *area)
{
    // The mark on the area keeps a second call from connecting its scroll bar twice.
    if (area->property("kitScrollChromeWatched").toBool())
        return;
    area->setProperty("kitScrollChromeWatched", true);
    QScrollBar *bar = area->verticalScrollBar();
    // User scrolls (wheel, keys, dragging the bar) come through actionTriggered; the position they
    // move to is already set, the value not yet.
    connect(bar, &QAbstractSlider::actionTriggered, this, [bar](int) {
        // With the value at 100 and the position already at 140, the direction is reverse and the
        // offset 140.
        const int from = bar->value(), to = bar->sliderPosition();
        if (to == from)
            return;
        UserScrollNotice notice;
        notice.direction
            = to > from ? UserScrollNotice::Direction::reverse : UserScrollNotice::Direction::forward;
        notice.offset = to;
        notice.minExtent = bar->minimum();
        ScrollChromeController::instance().handleScroll(notice);
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [bar] {
        ScrollChromeController::instance().handleScroll(
            {Qt::Vertical, UserScrollNotice::Direction::idle, double(bar->value()), double(bar->minimum())});
    });
    connect(bar, &QAbstractSlider::valueChanged, this, [bar](int value) {
        // A scroll that comes to rest at the start brings the chrome back.
        if (value <= bar->minimum() && !bar->isSliderDown())
            ScrollChromeController::instance().handleScroll(
                {Qt::Vertical, UserScrollNotice::Direction::idle, double(value), double(bar->minimum())});
    });
}

void ScrollChromeScaffold::openDrawer()
{
    if (!m_drawerLayer || m_drawerLayer->isVisible())
        return;
    ScrollChromeController::instance().show();
    // Set up before the focus moves, while the control that opened the drawer can still have it.
    m_drawerLayer->focusReturn.emplace(this);
    m_drawerLayer->setGeometry(rect());
    m_drawerLayer->show();
    m_drawerLayer->raise();
    m_drawerLayer->setFocus();
    m_drawerLayer->drawer()->setFocus();
    emit drawerChanged(true);
}

void ScrollChromeScaffold::closeDrawer()
{
    // A second call while closed does nothing, so drawerChanged(false) is sent once per closing.
    if (!m_drawerLayer || !m_drawerLayer->isVisible())
        return;
    // Cleared first, so that hiding does not hand the focus to the page's next control.
    if (QWidget *focused = QApplication::focusWidget(); focused && m_drawerLayer->isAncestorOf(focused))
        focused->clearFocus();
    m_drawerLayer->hide();
    if (m_drawerLayer->focusReturn) {
        m_drawerLayer->focusReturn->restore(m_drawerLayer);
        m_drawerLayer->focusReturn.reset();
    }
    emit drawerChanged(false);
}

bool ScrollChromeScaffold::focusNextPrevChild(bool next)
{
    // A bar slid away for scrolling comes back at once for the keyboard, so that Tab and Backtab
    // reach its controls too.
    if (m_chrome && !m_chrome->chromeVisible() && !isDrawerOpen()) {
        ScrollChromeController::instance().show();
        // show() has to come first, since finish() jumps to the state last asked for. The bar must
        // be visible before the base class looks for the next control, as hidden ones are skipped.
        m_chrome->finish();
    }
    return QWidget::focusNextPrevChild(next);
}

bool ScrollChromeScaffold::isDrawerOpen() const
{
    return m_drawerLayer && m_drawerLayer->isVisible();
}

void ScrollChromeScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_drawerLayer)
        m_drawerLayer->setGeometry(rect());
    if (QWidget *fab = m_options.floatingActionButton) {
        const QSize s = fab->sizeHint();
        // The button stays 16 above the bottom bar: in a 400 by 800 scaffold with a 56 high bar, a
        // 56 by 56 button lands at 328, 672.
        const int bottom = m_options.bottomNavigationBar ? m_options.bottomNavigationBar->height() : 0;
        fab->setGeometry(
            width() - 16 - s.width(), height() - bottom - 16 - s.height(), s.width(), s.height());
        fab->raise();
    }
}

void ScrollChromeScaffold::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), qc(m_options.backgroundColor.value_or(KitTheme::current().scaffoldBackground)));
}

} // namespace core
