/*
 * Draws the kit's notices and small controls: a banner, an empty-state card, a file picker, a
 * rounded filter surface and a tab bar that changes between a plain row and a scrolling strip.
 * Constructors build the child widgets from an options struct and take their colours from
 * leaseTheme(), while the paint handlers read the theme again on each paint. Clicks are handed
 * back through the callbacks in the options, so choosing a file or a tab changes nothing here by
 * itself. The tab bar picks its form on every resize by comparing an estimate of its width with
 * the width it was given, and rebuilds its buttons only when that form changes.
 */
#include "shared/lease_kit/lease_notices.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace LeaseKitRules;
using core::KitTheme;

#include <algorithm>

namespace {

// Plain text is forced so that markup in a caller's text appears as typed instead of being
// rendered. The colour goes into WindowText, the palette role a QLabel draws its text with. The
// label has no parent until a layout takes it in.
QLabel *textLabel(const QString &text, const TextStyle &style, QRgb color)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(palette);
    return label;
}

QPushButton *iconButton(char32_t icon, const QString &text)
{
    // An "&" of the label is shown, not taken for a shortcut.
    auto *button
        = new QPushButton(QString::fromUcs4(&icon, 1) + QStringLiteral("  ") + core::literalButtonText(text));
    // Without this a screen reader would be given the button's text, which starts with the icon's
    // glyph.
    button->setAccessibleName(text);
    return button;
}

} // namespace

LeaseNoticeBanner::LeaseNoticeBanner(const Options &options, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_options(options)
{
    const Theme &t = leaseTheme();
    const bool narrow = isNarrow();
    // One tone serves the whole tile: it is passed as it is and again at 12% opacity.
    const QRgb tone = options.tone.value_or(t.scheme.primary);
    const bool message = !isBlank(options.message);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(narrow ? QMargins(10, 8, 8, 8) : QMargins(12, 10, 10, 10));
    row->setSpacing(narrow ? 8 : 10);
    // The icon plus equal room on both sides: 18 + 2 * 7 = 32 on narrow windows, 20 + 2 * 8 = 36
    // otherwise.
    const int tile = (narrow ? 18 : 20) + 2 * (narrow ? 7 : 8);
    // Beside a title and message the tile stays level with the title; beside a title alone it is
    // centred on it.
    const Qt::Alignment align = message ? Qt::AlignTop : Qt::AlignVCenter;
    row->addWidget(new LeaseIconTile(options.icon, narrow ? 18 : 20, {tile, tile}, tone,
                       colors::withAlpha(tone, 0.12), narrow ? 9 : 11),
        0, align);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto *title = textLabel(
        options.title, t.text.titleSmall.withWeight(800), options.foreground.value_or(t.scheme.onSurface));
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    if (options.onAction) {
        auto *action = new QToolButton;
        action->setText(QString::fromUcs4(&options.actionIcon, 1));
        // The button's text is a code point of the icon font, so it needs that family to show as
        // an icon.
        action->setFont(QFont(core::KitIcon::family(), 17));
        action->setToolTip(options.actionTooltip);
        // The visible text is a bare glyph, so the name comes from the tooltip, or from the
        // banner's title when there is no tooltip.
        action->setAccessibleName(options.actionTooltip.isEmpty() ? options.title : options.actionTooltip);
        action->setAutoRaise(true);
        // Reads the handler from the member, because the constructor's `options` reference can't
        // be relied on once construction is over.
        connect(action, &QToolButton::clicked, this, [this] { m_options.onAction(); });
        titleRow->addWidget(action);
        m_action = action;
    }
    column->addLayout(titleRow);
    if (message) {
        // Dereferencing is allowed here only because isBlank has ruled out a missing message.
        m_message = textLabel(
            *options.message, t.text.bodySmall, options.foreground.value_or(t.scheme.onSurfaceVariant));
        m_message->setWordWrap(true);
        column->addWidget(m_message);
    }
    row->addLayout(column, 1);
    setAccessibleName(options.title);
    // Maximum makes the size hint the upper limit of the height, so a tall parent leaves the
    // banner compact instead of stretching it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Without a background of its own the banner is filled with the primary colour at 10% over the
// surface colour. The option `tone` plays no part in this fill; it reaches only the icon tile.
void LeaseNoticeBanner::paintEvent(QPaintEvent *)
{
    const Theme &t = leaseTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(p, rect(), isNarrow() ? 12 : 14,
        m_options.background.value_or(
            colors::over(colors::withAlpha(t.scheme.primary, 0.10), t.scheme.surface)));
}

// Fills a column with tile, title, optional message and optional action, wraps it in a card and
// places the card by `options.alignment`. `compact` changes the sizes and gaps, not the structure.
LeaseStateCard::LeaseStateCard(const Options &options, QWidget *parent) : QWidget(parent)
{
    const Theme &t = leaseTheme();
    const bool compact = options.compact;
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins({});
    // Gaps are added by hand before each part, so a missing message or action leaves no empty
    // space behind.
    column->setSpacing(0);
    const int tile = compact ? 54 : 66;
    column->addWidget(
        new LeaseIconTile(options.icon, compact ? 24 : 32, {tile, tile},
            options.accent.value_or(t.scheme.primary), t.scheme.surfaceContainerHighest, compact ? 16 : 20),
        0, Qt::AlignHCenter);
    column->addSpacing(compact ? 12 : 14);
    auto *title = textLabel(options.title, t.text.titleMedium.withWeight(900), t.scheme.onSurface);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    if (!isBlank(options.message)) {
        column->addSpacing(6);
        m_message = textLabel(*options.message, t.text.bodyMedium, t.scheme.onSurfaceVariant);
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setWordWrap(true);
        column->addWidget(m_message);
    }
    // A ready-made action widget wins over the handler and label, which are then not used. A
    // button is built only when both handler and label are given; a label alone shows nothing.
    if (options.action) {
        m_action = options.action;
    } else if (options.onAction && options.actionLabel) {
        auto *button = iconButton(options.actionIcon, *options.actionLabel);
        button->setFont(t.text.labelLarge.font());
        // The handler is captured by value so that it outlives the options passed to the
        // constructor.
        connect(button, &QPushButton::clicked, this, [handler = options.onAction] { handler(); });
        m_action = button;
    }
    // Relies on m_action being null when neither branch above has set it. Adding the widget to the
    // layout also gives it to the card's widget tree, including one supplied by the caller.
    if (m_action) {
        column->addSpacing(compact ? 14 : 16);
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    auto *card = new LeaseCardSurface(inner,
        {.padding = compact ? QMargins(18, 20, 18, 20) : QMargins(26, 26, 26, 26), .borderRadius = 20});
    // Keeps the centred text to a readable line length on wide pages.
    card->setMaximumWidth(560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins({});
    outer->addWidget(card, 0, options.alignment);
    setAccessibleName(options.title);
}

namespace {

// The framed preview above the file buttons, dashed while there is no file. `tappable` decides
// focus, cursor and name, whereas the press itself depends on onPick being set: a tappable area
// with an empty handler still takes the focus but does nothing.
class PreviewArea : public QWidget {
public:
    PreviewArea(
        QWidget *preview, bool dashed, bool tappable, std::function<void()> onPick, const QString &label)
        : m_dashed(dashed), m_onPick(std::move(onPick))
    {
        setFixedHeight(160);
        auto *layout = new QVBoxLayout(this);
        if (preview)
            layout->addWidget(preview, 0, Qt::AlignCenter);
        if (tappable) {
            setToolTip(label);
            setAccessibleName(label);
            setFocusPolicy(Qt::StrongFocus);
            setCursor(Qt::PointingHandCursor);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = leaseTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        core::KitPaint::roundedBox(p, rect(), 12, t.scheme.surfaceContainerHighest);
        if (m_dashed) {
            QPen pen(core::qc(colors::withAlpha(t.scheme.primary, 0.35)), 1.5, Qt::DashLine);
            p.setPen(pen);
            // The 1.5 pen reaches 0.75 to either side of its path, so an inset of 1 keeps the
            // whole stroke inside the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        }
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (m_onPick)
            m_onPick();
    }
    // Space and Return do what a click does. Other keys, and these two when there is no handler,
    // go to the base class so that a parent can still receive them.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_onPick && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return))
            m_onPick();
        else
            QWidget::keyPressEvent(event);
    }

private:
    bool m_dashed;
    std::function<void()> m_onPick;
};

// The pick and remove buttons beside each other, or one under the other when their texts do not
// fit beside each other (a phone-wide window).
class FileButtonRow : public QWidget {
public:
    FileButtonRow()
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins({});
        m_layout->setSpacing(8);
    }
    // The equal stretch shares the width between the buttons when they stand beside each other.
    void add(QPushButton *button) { m_layout->addWidget(button, 1); }
    bool stacked() const { return m_layout->direction() == QBoxLayout::TopToBottom; }
    // Reports the widest and the tallest single button, not the sum. Buttons with minimum widths
    // of 120 and 100 give 120 rather than 228; with the sum as its minimum, a layout would keep
    // the row too wide to ever reach the stacked form.
    QSize minimumSizeHint() const override
    {
        int widest = 0;
        int height = 0;
        for (int i = 0; i < m_layout->count(); ++i)
            if (QWidget *button = m_layout->itemAt(i)->widget()) {
                widest = std::max(widest, button->minimumSizeHint().width());
                height = std::max(height, button->minimumSizeHint().height());
            }
        return {widest, height};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The width needed side by side: the buttons' hints plus a gap before each one after the
        // first. Hints of 150 and 130 need 150 + 130 + 8 = 288, so the row stacks at 287 and not
        // at 288. The hints don't depend on the current direction, so the choice doesn't swing
        // back after a change.
        int besides = 0;
        for (int i = 0; i < m_layout->count(); ++i)
            if (QWidget *button = m_layout->itemAt(i)->widget())
                besides += button->sizeHint().width() + (i ? m_layout->spacing() : 0);
        const auto direction = width() < besides ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        // Setting the direction invalidates the layout, so it is done only on a real change and
        // not on each resize.
        if (direction != m_layout->direction())
            m_layout->setDirection(direction);
    }

private:
    QBoxLayout *m_layout;
};

} // namespace

// Stacks the preview over the pick button and, when there is a file, a remove button. The buttons
// are enabled according to actionsAllowed() at construction, and their handlers ask it again when
// clicked.
LeaseFileInput::LeaseFileInput(const Options &options, QWidget *parent) : QWidget(parent), m_options(options)
{
    const Theme &t = leaseTheme();
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins({});
    column->setSpacing(12);
    // Stays empty unless the preview may be tapped and actions are allowed now. PreviewArea makes
    // no such check later, so this is where its picks are held back.
    std::function<void()> tapPick;
    if (options.previewTappable && actionsAllowed())
        tapPick = options.onPick;
    column->addWidget(new PreviewArea(
        options.preview, !options.hasFile, options.previewTappable, tapPick, options.pickLabel));
    auto *row = new FileButtonRow;
    // Kept as a plain pointer because FileButtonRow is local to this source; buttonsStacked()
    // casts it back.
    m_buttons = row;
    // Busy is tested first, so a file being replaced shows the sync icon and not the refresh one.
    const char32_t pickIcon = options.busy ? 0xe863
        : options.hasFile                  ? 0xe5d5
                                           : 0xf09b; // sync, refresh, upload
    m_pick = iconButton(pickIcon, options.pickLabel);
    m_pick->setProperty("kitVariant", QStringLiteral("outlined"));
    m_pick->setMinimumHeight(44);
    m_pick->setEnabled(actionsAllowed());
    m_pick->setProperty("busy", options.busy);
    connect(m_pick, &QPushButton::clicked, this, [this] {
        if (actionsAllowed() && m_options.onPick)
            m_options.onPick();
    });
    row->add(m_pick);
    if (options.hasFile) {
        // The icon follows what removing means: one for a destructive removal, another for merely
        // dropping the file.
        m_remove = iconButton(options.removeIsDestructive ? 0xe872 : 0xe5c9, options.removeLabel);
        m_remove->setProperty("kitVariant", QStringLiteral("outlined"));
        m_remove->setMinimumHeight(44);
        m_remove->setEnabled(actionsAllowed());
        // A stored file's deletion reads as one: the style draws a button's text in this colour.
        if (options.removeIsDestructive && actionsAllowed())
            m_remove->setProperty("kitTextColor", core::qc(t.scheme.error));
        connect(m_remove, &QPushButton::clicked, this, [this] {
            if (actionsAllowed() && m_options.onRemove)
                m_options.onRemove();
        });
        row->add(m_remove);
    }
    column->addWidget(row);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins({});
    outer->addWidget(new LeaseCardSurface(inner, {.padding = QMargins(12, 12, 12, 12), .borderRadius = 16}));
}

bool LeaseFileInput::buttonsStacked() const
{
    // The cast is unchecked: m_buttons has to remain the FileButtonRow that the constructor
    // stored.
    return static_cast<const FileButtonRow *>(m_buttons)->stacked();
}

LeaseFilterSurface::LeaseFilterSurface(QWidget *child, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(child);
}

void LeaseFilterSurface::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = leaseTheme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide outline on pixel centres, which keeps it sharp and
    // within the widget.
    core::KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, s.surfaceContainerHigh,
        colors::withAlpha(s.outlineVariant, 0.3), 1);
}

namespace {

// Used for the width estimate, the size hint and the painting alike; a different font in one of
// them would make the measured widths disagree with the drawn text.
QFont tabFont()
{
    return leaseTheme().text.labelLarge.withWeight(800).font();
}

// To assistive technology the strip is a tab list and each of its buttons a tab, selected or not.
class TabInterface : public QAccessibleWidget {
public:
    explicit TabInterface(QAbstractButton *tab) : QAccessibleWidget(tab, QAccessible::PageTab) { }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // Taken from the button's checked state, which TabButton sets from its `selected`
        // argument.
        s.selected = static_cast<QAbstractButton *>(widget())->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Goes through click(), so assistive technology reaches the same onSelected callback as the
    // mouse.
    void doAction(const QString &name) override
    {
        if (name == pressAction() && widget()->isEnabled())
            static_cast<QAbstractButton *>(widget())->click();
    }
};

// TabButton declares no meta-object of its own, so Qt reports it as QAbstractButton; the
// "leaseTab" property tells it from other buttons seen under that name. Returning null leaves an
// object to Qt's other factories.
QAccessibleInterface *tabFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QAbstractButton") && object->property("leaseTab").toBool())
        return new TabInterface(static_cast<QAbstractButton *>(object));
    if (className == QLatin1String("LeaseAdaptiveTabBar"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::PageTabList);
    return nullptr;
}

void installTabAccessibility()
{
    // The static's initialiser runs on the first call only, so the first tab made registers the
    // factory and later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(tabFactory);
        return true;
    }();
    (void)installed;
}

// A tab with its icon and label, painted by hand. Painting reads m_selected while accessibility
// reads the checked state; both come from the same constructor argument and have to agree.
class TabButton : public QAbstractButton {
public:
    TabButton(const LeaseTabItem &item, bool selected) : m_icon(item.icon), m_selected(selected)
    {
        installTabAccessibility();
        setProperty("leaseTab", true);
        setText(core::literalButtonText(item.label));
        setAccessibleName(item.label);
        setCheckable(true);
        setChecked(selected);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // The 41 matches paintEvent: the text starts at 33 (8 of margin, 18 of icon, 7 of gap) and
        // 8 remain after it. A label 60 wide gives a tab of 101, and drawing leaves it 101 - 41 =
        // 60. Change these numbers together.
        return {QFontMetrics(tabFont()).horizontalAdvance(core::shownButtonText(text())) + 41, 36};
    }

protected:
    // Checked means chosen, which the owner of the strip decides; a click only asks for it.
    void nextCheckState() override { }

    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = leaseTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRgb fill, fg;
        if (m_selected) {
            // A monochrome accent marks the chosen tab with the action colours; other accents use
            // the selection colours.
            const bool mono = AppAccentStyle::isMonochrome(t);
            fill = mono ? AppAccentStyle::actionBackground(t, t.scheme.primary)
                        : AppAccentStyle::selectionBackground(t, true);
            fg = mono ? AppAccentStyle::actionForeground(t, t.scheme.onPrimary)
                      : AppAccentStyle::selectionForeground(t, true);
        } else {
            fill = t.isDark() ? AppAccentStyle::selectionBackground(t, false) : rgb::white;
            fg = t.scheme.onSurfaceVariant;
        }
        core::KitPaint::roundedBox(p, rect(), 10, fill);
        // The focus ring has a fill of 0, fully transparent, so the tab's own fill stays visible.
        // Its inset leaves room for the 1.5 stroke.
        if (hasFocus())
            core::KitPaint::roundedBox(
                p, QRectF(rect()).adjusted(1, 1, -1, -1), 10, 0, t.scheme.primary, 1.5);
        core::KitPaint::icon(p, QRectF(8, 0, 18, height()), m_icon, 18, fg);
        p.setFont(tabFont());
        p.setPen(core::qc(fg));
        p.drawText(QRect(33, 0, width() - 41, height()), Qt::AlignVCenter | Qt::AlignLeft,
            core::shownButtonText(text()));
    }

private:
    char32_t m_icon;
    bool m_selected;
};

} // namespace

LeaseAdaptiveTabBar::LeaseAdaptiveTabBar(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starts as a plain row so that the bar has content before its first resize. m_built must hold
    // neither form until then, or build would return without making anything.
    build(false);
}

// Measures the labels alone and leaves the rest of the sum to tabBarEstimate. The result doesn't
// depend on the bar's present width or form, so rebuilding can't alter the decision that caused
// it.
double LeaseAdaptiveTabBar::estimatedWidth() const
{
    QList<double> widths;
    const QFontMetricsF metrics(tabFont());
    for (const LeaseTabItem &item : m_options.items)
        widths << metrics.horizontalAdvance(item.label);
    return tabBarEstimate(widths);
}

QSize LeaseAdaptiveTabBar::sizeHint() const
{
    // The height of 46 is a tab's 36 plus the surface's margins of 5 above and below.
    return {int(estimatedWidth()) + 16, 46};
}

void LeaseAdaptiveTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    build(!tabBarFits(estimatedWidth(), width()));
}

// Replaces the whole content with a plain row or a scrolling strip of new buttons, and returns at
// once when that form is already in place, which is the case on most resizes.
void LeaseAdaptiveTabBar::build(bool scrolling)
{
    if (m_built == scrolling)
        return;
    m_built = scrolling;
    m_scrolling = scrolling;
    // Rebuilt from inside a resize: the old strip goes once the event that led here is handled, as
    // its own deferred calls may still be queued.
    while (QLayoutItem *item = layout()->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Deletion is deferred, so without hiding it the old strip would stay visible beside
            // the new one until then.
            old->hide();
            old->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting it leaves the widget alone.
        delete item;
    }
    // The old buttons are on their way out, so their pointers are dropped before the new ones are
    // collected.
    m_tabs.clear();
    QList<QWidget *> tabs;
    for (qsizetype i = 0; i < m_options.items.size(); ++i) {
        // A selectedIndex that matches no item leaves every tab unselected.
        auto *tab = new TabButton(m_options.items[i], i == m_options.selectedIndex);
        // The keys may be fewer than the items; tabs beyond the last key get no object name.
        if (i < m_options.itemKeys.size())
            tab->setObjectName(m_options.itemKeys[i]);
        // The index is captured by value because the loop variable is gone by the time of a click.
        // The tab only reports its index; its look and checked state stay as they were.
        connect(tab, &QAbstractButton::clicked, this, [this, i] {
            if (m_options.onSelected)
                m_options.onSelected(int(i));
        });
        tabs << tab;
        m_tabs << tab;
    }
    QWidget *strip;
    // Reached only from resizeEvent, since the constructor asks for the plain row.
    if (scrolling) {
        core::ScrollHintOptions hint;
        hint.children = tabs;
        hint.spacing = 6;
        hint.fitContent = false;
        hint.height = window()->width() < 600 ? 38 : 40;
        hint.plainArrows = true;
        hint.arrowColor = leaseTheme().scheme.onSurfaceVariant;
        auto *hintStrip = new core::CraftedHorizontalScrollHint(hint);
        leaseTransparentStrip(hintStrip);
        strip = hintStrip;
    } else {
        strip = new QWidget;
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins({});
        row->setSpacing(6);
        for (QWidget *tab : tabs)
            row->addWidget(tab);
    }
    auto *surface = new LeaseFilterSurface(strip);
    // The cast gives access to addWidget with an alignment, which QLayout lacks, and holds because
    // the constructor installed a QVBoxLayout. An empty alignment lets the scrolling surface fill
    // the full width; the plain row keeps its natural width at the requested side.
    static_cast<QVBoxLayout *>(layout())->addWidget(
        surface, 0, scrolling ? Qt::Alignment() : m_options.alignment);
}
