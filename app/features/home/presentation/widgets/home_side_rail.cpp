/*
 * Shows a navigation rail that switches between a narrow and a wide form, with a scrolling list of
 * entries and support actions above a fixed bottom part. The mode and, in automatic mode, the
 * hover state decide through isExpanded which form applies. rebuild creates the child widgets from
 * m_options and finishes with setTheme and applyExpansion, which colour them and bring them into
 * the current form. Later changes of mode or hover go through applyExpansion and are then reported
 * to the owner. Clicks on entries and on the toggle merely call the owner's callbacks; the owner
 * changes the rail through the setters.
 */
#include "features/home/presentation/widgets/home_side_rail.h"

#include "core/kit/app_brand_icon.h"
#include "core/kit/app_rail_button.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace home {

namespace {

constexpr char32_t pinIcon = 0xf10d; // push_pin
constexpr char32_t autoExpandIcon = 0xea50; // double_arrow
constexpr int minLabelWidth = 120;

} // namespace

// The first width is set at once, without animation, and onExpansionChanged is not called for it.
HomeSideRail::HomeSideRail(Options options, const Theme &theme, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_theme(theme),
      m_widthAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("desktop-sidebar"));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_widthAnimation->setDuration(widthAnimationMs);
    m_widthAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step sets a new fixed width, so the surrounding layout follows and
    // resizeEvent can show the labels on the way.
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setFixedWidth(value.toInt()); });
    setFixedWidth(targetWidth());
    rebuild();
    setAccessibleName(text(QStringLiteral("sidebar")));
}

QString HomeSideRail::text(const QString &key) const
{
    // Without a text function the key itself is shown.
    return m_options.text ? m_options.text(key) : key;
}

bool HomeSideRail::isExpanded() const
{
    // Hovering counts in automatic mode alone; the pinned modes ignore m_hovered.
    switch (m_options.mode) {
    case core::RailState::pinnedOpen:
        return true;
    case core::RailState::auto_:
        return m_hovered;
    case core::RailState::pinnedClosed:
        break;
    }
    return false;
}

QString HomeSideRail::toggleLabel() const
{
    // The label names what a press will do, not the present state: automatic mode offers pinning,
    // both pinned modes offer the return to automatic.
    return text(m_options.mode == core::RailState::auto_ ? QStringLiteral("pinSidebar")
                                                         : QStringLiteral("autoExpand"));
}

QSize HomeSideRail::sizeHint() const
{
    // The width is the one the rail is heading for, so the hint does not change while an animation
    // runs.
    return {targetWidth(), 480};
}

core::AppRailButton *HomeSideRail::itemButton(int index) const
{
    // Indices match m_options.items, because rebuild appends the list buttons first and the bottom
    // one last. With five items, index 4 is the button at the bottom.
    if (index < 0 || index >= m_itemButtons.size())
        return nullptr;
    return m_itemButtons[index];
}

void HomeSideRail::addDivider(QVBoxLayout *layout)
{
    // The line is a filled widget without a colour of its own until setTheme sets its palette, so
    // setTheme must run after a divider is added. The layout may move it to another parent.
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    m_dividers.append(divider);
    layout->addWidget(divider);
}

void HomeSideRail::rebuild()
{
    // The old layout must go first, since a widget that already has a layout does not accept a
    // second one.
    delete layout();
    // Direct children only: deeper widgets are deleted by their parents, and listing them too
    // would delete them twice. Deletion is immediate, so a rebuild must not be started from inside
    // a click on one of these buttons.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // These lists hold bare pointers to the widgets just deleted and must be emptied before
    // anything walks through them.
    m_itemButtons.clear();
    m_supportButtons.clear();
    m_dividers.clear();
    m_marginLayouts.clear();
    const bool expanded = isExpanded();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_brand = new QWidget(this);
    m_brand->setObjectName(QStringLiteral("desktop-sidebar-brand"));
    m_brand->setFixedHeight(44);
    auto *brandRow = new QHBoxLayout(m_brand);
    brandRow->setContentsMargins(0, 0, 8, 0);
    brandRow->setSpacing(0);
    auto *iconBox = new QWidget(m_brand);
    // A fixed box keeps the icon in place while the rail changes its width: 28 centred in 56
    // leaves 14 on either side.
    iconBox->setFixedWidth(56);
    auto *iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(new core::AppBrandIcon(28, iconBox), 0, Qt::AlignCenter);
    brandRow->addWidget(iconBox);
    m_brandName = new QLabel(text(QStringLiteral("appName")), m_brand);
    m_brandName->setObjectName(QStringLiteral("desktop-sidebar-name"));
    brandRow->addWidget(m_brandName, 1);
    column->addWidget(m_brand);

    auto makeButton = [this, expanded](QWidget *parent, char32_t icon, const QString &label, bool selected,
                          const QString &name) {
        core::AppRailButton::Options o;
        o.icon = icon;
        o.label = label;
        o.selected = selected;
        o.extended = expanded;
        auto *button = new core::AppRailButton(o, parent);
        button->setObjectName(name);
        button->setAccessibleName(label);
        return button;
    };
    auto place = [expanded](QVBoxLayout *layout, QWidget *button) {
        // Without an alignment the button fills the width of the wide rail; in the narrow one it
        // keeps its own width and is centred.
        layout->addWidget(button, 0, expanded ? Qt::Alignment() : Qt::AlignHCenter);
        layout->addSpacing(8);
    };

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("desktop-sidebar-list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The wheel and the keyboard scroll the list; a bar would narrow its buttons against the bottom ones.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    auto *list = new QWidget(m_scroll);
    list->setAutoFillBackground(false);
    auto *listLayout = new QVBoxLayout(list);
    m_marginLayouts.append(listLayout);
    listLayout->setSpacing(0);
    // The last item is left out of the list and placed at the bottom. With five items last is 4
    // and the loop covers 0 to 3. With none it is -1, so neither the loop nor the bottom part
    // makes a button.
    const qsizetype last = m_options.items.size() - 1;
    for (qsizetype i = 0; i < last; ++i) {
        const HomeRailItem &item = m_options.items[i];
        auto *button = makeButton(
            list, item.icon, item.label, i == m_options.selectedIndex, QStringLiteral("rail_item_%1").arg(i));
        // The click reports the index and leaves the selection as it is; the highlight moves when
        // setSelectedIndex is called. The callback is looked up at the click, so it may be unset.
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            if (m_options.onItemSelected)
                m_options.onItemSelected(int(i));
        });
        m_itemButtons.append(button);
        // Lets eventFilter notice when the entry gets the focus and scroll it into view. The
        // bottom buttons lie outside the scroll area and need no filter.
        button->installEventFilter(this);
        place(listLayout, button);
    }
    // Without support actions these would still point to deleted widgets; setTheme and resizeEvent
    // test them for null.
    m_supportTitle = nullptr;
    m_supportGap = nullptr;
    if (!m_options.supportActions.isEmpty()) {
        listLayout->addSpacing(12);
        addDivider(listLayout);
        // The title while there is room for it, else a gap of its own.
        m_supportTitle = new QLabel(text(QStringLiteral("support")), list);
        m_supportTitle->setObjectName(QStringLiteral("rail_support_title"));
        m_supportTitle->setContentsMargins(8, 12, 0, 6);
        listLayout->addWidget(m_supportTitle);
        // Stands in for the title in the narrow form; resizeEvent shows one of the two and hides
        // the other.
        m_supportGap = new QWidget(list);
        m_supportGap->setFixedHeight(16);
        listLayout->addWidget(m_supportGap);
        for (const HomeRailAction &action : std::as_const(m_options.supportActions)) {
            auto *button = makeButton(
                list, action.icon, action.label, false, QStringLiteral("rail_support_") + action.id);
            // The callback is copied into the connection, so it does not depend on the action list
            // staying unchanged.
            connect(button, &QAbstractButton::clicked, this, [onTap = action.onTap] {
                if (onTap)
                    onTap();
            });
            m_supportButtons.append(button);
            button->installEventFilter(this);
            place(listLayout, button);
        }
    }
    // Takes up the spare height, so a short list stays at the top.
    listLayout->addStretch();
    // The layout is already in place at this point, as QScrollArea requires it before setWidget.
    m_scroll->setWidget(list);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    m_scrollbar = new core::ThinScrollbar(
        {4, 2, 1, [](const Theme &th) { return colors::withAlpha(th.scheme.onSurfaceVariant, 0.35); }},
        m_scroll);
    m_scrollbar->setObjectName(QStringLiteral("rail_list_scrollbar"));
    m_scrollbar->bind(m_scroll->verticalScrollBar());
    // Installed once the scrollbar exists, because the filter places the bar whenever the scroll
    // area is resized.
    m_scroll->installEventFilter(this);

    addDivider(column);
    auto *bottom = new QVBoxLayout;
    m_marginLayouts.append(bottom);
    bottom->setSpacing(0);
    bottom->addSpacing(8);
    m_toggle = makeButton(this, m_options.mode == core::RailState::auto_ ? pinIcon : autoExpandIcon,
        toggleLabel(), false, QStringLiteral("rail_lock_toggle"));
    connect(m_toggle, &QAbstractButton::clicked, this, &HomeSideRail::pressToggle);
    place(bottom, m_toggle);
    if (last >= 0) {
        const HomeRailItem &item = m_options.items[last];
        auto *button = makeButton(this, item.icon, item.label, last == m_options.selectedIndex,
            QStringLiteral("rail_item_%1").arg(last));
        connect(button, &QAbstractButton::clicked, this, [this, last] {
            if (m_options.onItemSelected)
                m_options.onItemSelected(int(last));
        });
        m_itemButtons.append(button);
        place(bottom, button);
    }
    column->addLayout(bottom);
    // The new labels and dividers have no theme colours yet, and the side margins are first set by
    // applyExpansion. It runs without animation, so a rebuild shows the final form at once.
    setTheme(m_theme);
    applyExpansion(false);
}

void HomeSideRail::setTheme(const Theme &theme)
{
    m_theme = theme;
    for (QWidget *divider : std::as_const(m_dividers)) {
        QPalette pal = divider->palette();
        pal.setColor(QPalette::Window, core::qc(theme.scheme.outlineVariant));
        divider->setPalette(pal);
    }
    // The support title is null when there are no support actions, so a missing label is skipped.
    auto style = [&theme](QLabel *label, const TextStyle &text, QRgb color) {
        if (!label)
            return;
        label->setFont(text.font());
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, core::qc(color));
        label->setPalette(pal);
    };
    style(m_brandName, theme.text.titleMedium.withWeight(700), theme.scheme.onSurface);
    style(m_supportTitle, theme.text.labelMedium, theme.scheme.onSurfaceVariant);
    update();
}

void HomeSideRail::setBackground(QRgb background)
{
    m_options.background = background;
    update();
}

void HomeSideRail::setItems(QList<HomeRailItem> items, QList<HomeRailAction> supportActions)
{
    // The selected index is kept and now refers to the new list; if the entries have moved, the
    // caller has to set it again.
    m_options.items = std::move(items);
    m_options.supportActions = std::move(supportActions);
    rebuild();
}

void HomeSideRail::setSelectedIndex(int index)
{
    if (index == m_options.selectedIndex)
        return;
    m_options.selectedIndex = index;
    // An index without a button, such as -1, leaves no entry selected.
    for (qsizetype i = 0; i < m_itemButtons.size(); ++i)
        m_itemButtons[i]->setSelected(i == index);
}

void HomeSideRail::setMode(core::RailState mode)
{
    if (mode == m_options.mode)
        return;
    m_options.mode = mode;
    // Leaving automatic mode forgets the hover. On the return to it the rail starts narrow, even
    // with the pointer over it, and widens when the pointer next enters.
    if (mode != core::RailState::auto_)
        m_hovered = false;
    m_toggle->setLabel(toggleLabel());
    m_toggle->setAccessibleName(toggleLabel());
    m_toggle->setIcon(mode == core::RailState::auto_ ? pinIcon : autoExpandIcon);
    applyExpansion(true);
    // Reported after each change of mode, even if the form stays the same, as when a hovered
    // automatic rail is pinned open.
    if (m_options.onExpansionChanged)
        m_options.onExpansionChanged(isExpanded());
}

void HomeSideRail::pressToggle()
{
    if (!m_options.onModeChanged)
        return;
    // From automatic mode the rail is pinned in the form it has now: open while hovered, closed
    // when the toggle is pressed without hovering. This is a request to the owner; the mode
    // changes when setMode is called.
    if (m_options.mode == core::RailState::auto_)
        m_options.onModeChanged(isExpanded() ? core::RailState::pinnedOpen : core::RailState::pinnedClosed);
    else
        m_options.onModeChanged(core::RailState::auto_);
}

void HomeSideRail::setHovered(bool hovered)
{
    // While pinned, pointer movements are not even recorded, so m_hovered stays false there.
    if (m_options.mode != core::RailState::auto_ || hovered == m_hovered)
        return;
    m_hovered = hovered;
    applyExpansion(true);
    if (m_options.onExpansionChanged)
        m_options.onExpansionChanged(isExpanded());
}

void HomeSideRail::applyExpansion(bool animate)
{
    const bool expanded = isExpanded();
    const int target = targetWidth();
    const int margin = expanded ? 16 : 12;
    // Margins and button forms switch at once; the animation covers the width alone.
    for (QVBoxLayout *layout : std::as_const(m_marginLayouts))
        layout->setContentsMargins(margin, 0, margin, 0);
    auto extend = [expanded](core::AppRailButton *button) {
        button->setExtended(expanded);
        if (QLayout *layout = button->parentWidget() ? button->parentWidget()->layout() : nullptr)
            layout->setAlignment(button, expanded ? Qt::Alignment() : Qt::AlignHCenter);
    };
    for (core::AppRailButton *b : std::as_const(m_itemButtons))
        extend(b);
    for (core::AppRailButton *b : std::as_const(m_supportButtons))
        extend(b);
    if (m_toggle) {
        extend(m_toggle);
        if (QLayout *layout = this->layout())
            layout->setAlignment(m_toggle, expanded ? Qt::Alignment() : Qt::AlignHCenter);
    }
    // A running animation would go on setting widths towards its old target, so it is stopped
    // before the new width is chosen.
    m_widthAnimation->stop();
    if (!animate || m_options.reducedMotion || width() == target) {
        setFixedWidth(target);
    } else {
        // Starts from the present width, so a rail turned round at 140 moves back from 140 without
        // a jump.
        m_widthAnimation->setStartValue(width());
        m_widthAnimation->setEndValue(target);
        m_widthAnimation->start();
    }
    // Called by hand because the form can change before the width does: on collapsing the labels
    // vanish at once, while on expanding they wait until the width reaches 120. The null event
    // skips the base class.
    resizeEvent(nullptr);
}

void HomeSideRail::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    // Labels only from 120 wide and while expanded.
    const bool roomy = isExpanded() && width() >= minLabelWidth;
    // An expanded rail 119 wide still shows the gap; at 120 the name and the title appear and the
    // gap goes.
    if (m_brandName)
        m_brandName->setVisible(roomy);
    if (m_supportTitle)
        m_supportTitle->setVisible(roomy);
    if (m_supportGap)
        m_supportGap->setVisible(!roomy);
}

bool HomeSideRail::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::Resize && m_scrollbar) {
        // The bar is in no layout, so it is laid along the edge by hand and raised above the
        // viewport.
        m_scrollbar->placeAlong(m_scroll->rect());
        m_scrollbar->raise();
    }
    // A list entry the focus reaches from outside the list (Tab round the window, Shift+Tab from the
    // bottom entries) scrolls into view as one reached from within does.
    if (event->type() == QEvent::FocusIn && m_scroll)
        if (auto *entry = qobject_cast<QWidget *>(watched);
            entry && m_scroll->widget() && m_scroll->widget()->isAncestorOf(entry))
            m_scroll->ensureWidgetVisible(entry, 0, 0);
    // The events are observed and passed on, so the buttons still handle their focus themselves.
    return QWidget::eventFilter(watched, event);
}

void HomeSideRail::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void HomeSideRail::leaveEvent(QEvent *event)
{
    // Moving onto a button inside the rail does not count as leaving in Qt, so the rail stays open
    // over its entries.
    QWidget::leaveEvent(event);
    setHovered(false);
}

void HomeSideRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour comes from the options and not from the theme, so a change of theme leaves it as
    // it is until setBackground is called.
    p.fillRect(rect(), core::qc(m_options.background));
}

} // namespace home
