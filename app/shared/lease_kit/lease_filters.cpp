/*
 * Provides the filter controls and the search toolbar of a record list. The filter bar picks
 * chips, a popup or a dropdown from the window width and rebuilds its single child when that form
 * changes; the popup and dropdown translate their options into those of a shared selector. The
 * search row places a field and trailing actions side by side or stacked, and can fold the actions
 * while the field has focus, with m_factor running from 1 (open) to 0 (folded). The toolbar puts
 * the search row, the filters and a result count in a column. Choices are reported through
 * callbacks in the options.
 */
#include "shared/lease_kit/lease_filters.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_motion.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace LeaseKitRules;

namespace {

// Used when the selection matches no option, and in the dropdown also for options without an icon.
constexpr char32_t filterListIcon = 0xe152;

} // namespace

// Any state other than hover and focus gets the press opacity. Destructive entries use the error
// colour, slightly stronger in each state: 0.08 against 0.075 on hover, for example.
QRgb LeaseManagementPopup::interactionColor(const Theme &theme, Interaction state, bool destructive)
{
    const double opacity = destructive ? (state == Interaction::hover ? 0.08
                                   : state == Interaction::focus      ? 0.10
                                                                      : 0.14)
                                       : (state == Interaction::hover        ? 0.075
                                               : state == Interaction::focus ? 0.09
                                                                             : 0.13);
    return colors::withAlpha(destructive ? theme.scheme.error : theme.scheme.primary, opacity);
}

namespace {

// A free function, because its result is needed for the base class constructor, before the popup's
// own members exist.
core::StyledPopupSelectorOptions popupOptions(const LeaseManagementPopup::Options &o, bool narrow)
{
    using Interaction = LeaseManagementPopup::Interaction;
    core::StyledPopupSelectorOptions selector;
    selector.value = o.selected;
    selector.options = o.items;
    selector.onSelected = o.onSelected;
    selector.labelOf = o.labelOf;
    selector.itemBuilder = o.entryBuilder;
    selector.triggerLabel = o.triggerLabel;
    selector.leadingIcon = o.triggerIcon;
    // An icon of 0 means none, so the trigger keeps no place for it.
    selector.showLeadingIcon = o.triggerIcon != 0;
    selector.highlightSelected = o.markSelected;
    selector.triggerRadius = o.triggerRadius;
    selector.itemHeight = narrow ? 36 : 38;
    selector.itemPadding = narrow ? QMargins(6, 5, 6, 5) : QMargins(8, 6, 8, 6);
    selector.tooltip = o.semanticLabel;
    // Copied out of the options, since the colour callbacks outlive this call and the reference it
    // was given.
    const auto destructive = o.isDestructive;
    // Makes one colour callback per state. The theme is read when the callback runs, so a later
    // theme is picked up. Without an isDestructive test every entry counts as ordinary.
    const auto tint = [destructive](Interaction state) {
        return [destructive, state](const QVariant &value) -> std::optional<QRgb> {
            return LeaseManagementPopup::interactionColor(
                leaseTheme(), state, destructive && destructive(value));
        };
    };
    selector.itemHoverColorOf = tint(Interaction::hover);
    selector.itemFocusColorOf = tint(Interaction::focus);
    selector.itemSplashColorOf = tint(Interaction::press);
    return selector;
}

core::StyledPopupSelectorOptions dropdownOptions(const LeaseContentSizedDropdown::Options &o)
{
    core::StyledPopupSelectorOptions selector;
    selector.value = o.value;
    selector.options = o.items;
    // Drops invalid values and tolerates a missing handler, so onChanged receives valid values
    // alone.
    selector.onSelected = [onChanged = o.onChanged](const QVariant &value) {
        if (onChanged && value.isValid())
            onChanged(value);
    };
    selector.labelOf = o.itemLabel;
    selector.triggerLabel = o.itemLabel ? o.itemLabel(o.value) : QString();
    // Without an icon callback this is 0, which also switches the leading icon off on the next
    // line.
    selector.leadingIcon = o.itemIcon ? o.itemIcon(o.value) : 0;
    selector.showLeadingIcon = selector.leadingIcon != 0;
    if (o.itemColor)
        selector.accentColor = o.itemColor(o.value);
    selector.extraWidth = 26;
    selector.tooltip = o.semanticLabel;
    return selector;
}

} // namespace

LeaseManagementPopup::LeaseManagementPopup(const Options &options, bool narrow, QWidget *parent)
    : core::StyledPopupSelector(popupOptions(options, narrow), parent)
{
    setAccessibleName(options.semanticLabel);
}

LeaseContentSizedDropdown::LeaseContentSizedDropdown(const Options &options, QWidget *parent)
    : core::StyledPopupSelector(dropdownOptions(options), parent), m_dropdown(options)
{
    setAccessibleName(options.semanticLabel);
    // Maximum lets a layout squeeze the dropdown below its desired width, down to minimumSizeHint,
    // but not stretch it beyond.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_desired = measureDesiredWidth();
}

// Measures the widest label of all items and not just the selected one, so the width does not
// depend on the choice. With no items, or no label callback, the widest text counts as 0.
double LeaseContentSizedDropdown::measureDesiredWidth() const
{
    const QFontMetricsF fm(leaseTheme().text.labelLarge.withWeight(700).font());
    double widest = 0;
    for (const QVariant &item : m_dropdown.items)
        widest = std::max(
            widest, fm.horizontalAdvance(m_dropdown.itemLabel ? m_dropdown.itemLabel(item) : QString()));
    return dropdownDesiredWidth(widest);
}

QSize LeaseContentSizedDropdown::sizeHint() const
{
    // Rounded up, so a fraction of a pixel does not cut the longest label.
    return {int(std::ceil(m_desired)), core::StyledPopupSelector::sizeHint().height()};
}

QSize LeaseContentSizedDropdown::minimumSizeHint() const
{
    // At most 48 wide: a desired width of 130 gives 48, while one of 40 stays 40.
    return {std::min(int(std::ceil(m_desired)), 48), core::StyledPopupSelector::sizeHint().height()};
}

LeaseFilterBar::LeaseFilterBar(const Options &options, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_options(options)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    setAccessibleName(core::kitText("filter"));
    relayout();
}

std::optional<LeaseFilterOption> LeaseFilterBar::optionFor(const QVariant &value) const
{
    // The first match wins when two options carry the same value. The option is returned as a
    // copy, and nullopt means that nothing matches.
    for (const LeaseFilterOption &option : m_options.options)
        if (option.value == value)
            return option;
    return std::nullopt;
}

QString LeaseFilterBar::triggerLabel() const
{
    const auto option = optionFor(m_options.selected);
    return option ? option->label : core::kitText("filter");
}

char32_t LeaseFilterBar::triggerIcon() const
{
    const auto option = optionFor(m_options.selected);
    // A matched option without an icon yields 0 here, and the popup then shows no leading icon.
    return option ? option->icon : filterListIcon;
}

void LeaseFilterBar::relayout()
{
    // The form depends on the width of the whole window and not on the bar's own, so a narrow
    // column in a wide window can still get chips.
    const FilterBarForm form
        = filterBarForm(window()->width(), m_options.narrowMode, m_options.narrowBreakpoint);
    // An unchanged form keeps the existing control; rebuilding on every call would throw away its
    // state, such as how far the chips are scrolled.
    if (m_form == form)
        return;
    m_form = form;
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted here.
    while (QLayoutItem *item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout()->addWidget(
        form == FilterBarForm::chips ? buildChips() : buildNarrow(form == FilterBarForm::popup));
}

QWidget *LeaseFilterBar::buildChips()
{
    QList<QWidget *> chips;
    for (const LeaseFilterOption &option : m_options.options) {
        auto *chip = new core::CraftedChip(option.label, option.icon);
        chip->setSelected(option.value == m_options.selected);
        chip->setAccessibleName(option.label);
        chip->setFixedHeight(44);
        // The value is captured by copy because the loop's reference ends with each pass. The
        // handler reports the choice and leaves m_options.selected as it is.
        connect(chip, &QAbstractButton::clicked, this, [this, value = option.value] {
            if (m_options.onSelected)
                m_options.onSelected(value);
        });
        chips << chip;
    }
    return new LeaseHorizontalScroll(chips);
}

QWidget *LeaseFilterBar::buildNarrow(bool popup)
{
    QList<QVariant> values;
    for (const LeaseFilterOption &option : m_options.options)
        values << option.value;
    // These callbacks capture the bar itself. That holds because the control ends up as a
    // descendant of the bar and goes away with it.
    const auto picked = [this](const QVariant &value) {
        if (m_options.onSelected)
            m_options.onSelected(value);
    };
    const auto labelOf = [this](const QVariant &value) {
        const auto option = optionFor(value);
        return option ? option->label : core::kitText("filter");
    };
    QWidget *control = nullptr;
    if (popup) {
        LeaseManagementPopup::Options o;
        o.items = values;
        o.selected = m_options.selected;
        o.onSelected = picked;
        o.labelOf = labelOf;
        o.entryBuilder
            = [this](const QVariant &value, bool selected) { return buildPopupEntry(value, selected); };
        o.triggerLabel = triggerLabel();
        o.triggerIcon = triggerIcon();
        o.markSelected = true;
        o.triggerRadius = 14;
        o.semanticLabel = core::kitText("filter");
        control = new LeaseManagementPopup(o, isNarrow());
    } else {
        LeaseContentSizedDropdown::Options o;
        o.items = values;
        o.value = m_options.selected;
        o.onChanged = picked;
        o.itemLabel = labelOf;
        // Unlike triggerIcon, this replaces a missing icon with the list icon, so the dropdown's
        // trigger shows one for any value.
        o.itemIcon = [this](const QVariant &value) {
            const auto option = optionFor(value);
            return option && option->icon ? option->icon : filterListIcon;
        };
        // Gives a colour in every case: the option's own if it has one, otherwise the primary
        // colour.
        o.itemColor = [this](const QVariant &value) -> std::optional<QRgb> {
            const auto option = optionFor(value);
            return option && option->color ? *option->color : leaseTheme().scheme.primary;
        };
        o.semanticLabel = core::kitText("filter");
        control = new LeaseContentSizedDropdown(o);
    }
    // The stretch after the control takes the spare width, so the control stays at the leading
    // edge at its own size.
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins({});
    row->addWidget(control);
    row->addStretch(1);
    return box;
}

QWidget *LeaseFilterBar::buildPopupEntry(const QVariant &value, bool selected) const
{
    const Theme &theme = leaseTheme();
    const auto option = optionFor(value);
    auto *entry = new QWidget;
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins({});
    row->setSpacing(8);
    if (option && option->icon) {
        // An option's own colour takes precedence over the selected look; the label below still
        // shows the selection through weight and colour.
        const QRgb tint
            = option->color.value_or(selected ? theme.scheme.primary : theme.scheme.onSurfaceVariant);
        row->addWidget(new LeaseIconTile(option->icon, 17, {17, 17}, tint, 0, 0, entry));
    }
    auto *label = new core::ElidedText(option ? option->label : core::kitText("filter"),
        theme.text.labelLarge.withWeight(selected ? 800 : 600),
        selected ? theme.scheme.primary : theme.scheme.onSurfaceVariant, 1, entry);
    row->addWidget(label, 1);
    return entry;
}

LeaseToolbarSearchRow::LeaseToolbarSearchRow(QWidget *field, const Options &options, QWidget *parent)
    : QWidget(parent), m_field(field), m_options(options)
{
    m_field->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (m_options.trailing) {
        // The actions and their gap fold inside a box that clips them.
        m_clip = new QWidget(this);
        m_clip->setObjectName(QStringLiteral("searchRowTrailing"));
        m_options.trailing->setParent(m_clip);
        auto *effect = new QGraphicsOpacityEffect(m_clip);
        effect->setOpacity(1);
        // The widget takes ownership of its effect. The animation's handler can hold the plain
        // pointer because both live under this row.
        m_clip->setGraphicsEffect(effect);
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(220);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        // Each step fades the actions and lays the row out again, so opacity and size follow the
        // same factor.
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant &value) {
            m_factor = value.toDouble();
            effect->setOpacity(m_factor);
            arrange();
        });
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            // Folded away: out of the tab order and of what screen readers find.
            m_clip->setVisible(!m_folded);
            updateGeometry();
        });
        // Without the filter no focus change reaches fold, and the actions stay open.
        if (m_options.collapseTrailingOnFocus)
            m_field->installEventFilter(this);
        setTabOrder(m_field, m_options.trailing);
    }
}

// With minimum widths of 200 and 120 and a gap of 10, the row stacks below 330; at exactly 330
// both parts still fit side by side.
bool LeaseToolbarSearchRow::stacksAt(int width) const
{
    return m_options.trailing
        && width < m_options.searchMinWidth + m_options.trailingMinWidth + m_options.gap;
}

bool LeaseToolbarSearchRow::trailingFolded() const
{
    // m_folded flips as soon as folding starts, so the factor is checked too: the actions count as
    // folded once the animation has reached zero.
    return m_folded && m_factor <= 0;
}

int LeaseToolbarSearchRow::trailingWidthAt(int width, bool stacked) const
{
    const int natural = m_options.trailing->sizeHint().width();
    // Without collapsing, the actions get their natural width or their minimum, whichever is
    // larger, whatever the row's width. With collapsing they are limited to the row when stacked,
    // or to what the field's minimum leaves. At width 400, a search minimum of 200 and a gap of 10
    // allow 190, so a natural 260 becomes 190.
    const int most = !m_options.collapseTrailingOnFocus ? std::max(natural, m_options.trailingMinWidth)
        : stacked                                       ? width
                  : std::max(0, width - m_options.searchMinWidth - m_options.gap);
    // Keeping the lower bound within the upper one matters, as std::clamp is undefined when they
    // cross.
    const int least = std::clamp(m_options.trailingMinWidth, 0, most);
    return std::clamp(natural, least, most);
}

int LeaseToolbarSearchRow::heightForWidth(int width) const
{
    const int field = m_field->sizeHint().height();
    if (!m_options.trailing)
        return field;
    const int trailing = m_options.trailing->sizeHint().height();
    if (!stacksAt(width))
        return std::max(field, trailing);
    // While stacked the height follows the fold. A field of 44, a gap of 10 and actions of 40 at
    // half fold give 44 + 25 = 69. Side by side the height stays the same throughout.
    return field + int(std::lround((m_options.gap + trailing) * m_factor));
}

QSize LeaseToolbarSearchRow::sizeHint() const
{
    const int fieldWidth = std::max(m_options.searchMinWidth, m_field->sizeHint().width());
    if (!m_options.trailing)
        return {fieldWidth, m_field->sizeHint().height()};
    const int width = fieldWidth + m_options.gap + m_options.trailing->sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize LeaseToolbarSearchRow::minimumSizeHint() const
{
    // Anything narrower than both parts stacks, so the row never asks for more than the wider one.
    const int least = std::max(m_field->minimumSizeHint().width(),
        m_options.trailing ? std::min(m_options.trailingMinWidth, m_options.searchMinWidth) : 0);
    return {least, m_field->minimumSizeHint().height()};
}

void LeaseToolbarSearchRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void LeaseToolbarSearchRow::arrange()
{
    const int w = width();
    const int fieldHeight = m_field->sizeHint().height();
    if (!m_options.trailing) {
        m_field->setGeometry(0, 0, w, fieldHeight);
        return;
    }
    const bool stacked = stacksAt(w);
    const int trailingWidth = trailingWidthAt(w, stacked);
    const int trailingHeight = m_options.trailing->sizeHint().height();
    if (stacked) {
        m_field->setGeometry(0, 0, w, fieldHeight);
        // Just the clip shrinks; the actions keep their full size inside it, so folding cuts them
        // off instead of squeezing them.
        const int shown = int(std::lround((m_options.gap + trailingHeight) * m_factor));
        m_clip->setGeometry(0, fieldHeight, w, shown);
        m_options.trailing->setGeometry(0, m_options.gap, trailingWidth, trailingHeight);
    } else {
        // The gap folds along with the actions. In a row 400 wide with actions of 150 and a gap of
        // 10, a factor of 0.5 shows 80 and leaves 320 to the field.
        const int shown = int(std::lround((m_options.gap + trailingWidth) * m_factor));
        const int rowHeight = std::max(fieldHeight, trailingHeight);
        m_field->setGeometry(0, (rowHeight - fieldHeight) / 2, w - shown, fieldHeight);
        m_clip->setGeometry(w - shown, 0, shown, rowHeight);
        m_options.trailing->setGeometry(
            m_options.gap, (rowHeight - trailingHeight) / 2, trailingWidth, trailingHeight);
    }
    // The stacked height depends on the factor, so the parent layout has to ask for it again after
    // each step.
    updateGeometry();
}

void LeaseToolbarSearchRow::fold(bool folded)
{
    // Without this, a repeated focus event in the same direction would restart the animation.
    if (folded == m_folded)
        return;
    m_folded = folded;
    // While folding the actions take no clicks; they show again before unfolding.
    m_clip->setAttribute(Qt::WA_TransparentForMouseEvents, folded);
    if (!folded)
        m_clip->setVisible(true);
    // With reduced motion the end state is set directly. Stopping the animation does not emit
    // finished, so the opacity, visibility and layout that its handlers would have updated are set
    // here by hand.
    if (core::KitTheme::instance().reducedMotion()) {
        m_animation->stop();
        m_factor = folded ? 0 : 1;
        static_cast<QGraphicsOpacityEffect *>(m_clip->graphicsEffect())->setOpacity(m_factor);
        m_clip->setVisible(!folded);
        arrange();
        return;
    }
    // Starts from the current factor, so a change of focus halfway through turns back from there
    // without a jump.
    core::restartAnimation(m_animation, m_factor, folded ? 0.0 : 1.0);
}

bool LeaseToolbarSearchRow::eventFilter(QObject *watched, QEvent *event)
{
    // Focus entering the field folds the actions and focus leaving it unfolds them. The event
    // still goes on to the field.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        fold(event->type() == QEvent::FocusIn && m_options.collapseTrailingOnFocus);
    return QWidget::eventFilter(watched, event);
}

LeaseManagementToolbar::LeaseManagementToolbar(const Options &options, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_options(options), m_search(new QLineEdit), m_count(new QLabel)
{
    // Read once: the paddings, the gap and whether the actions may collapse keep the values chosen
    // at construction.
    const bool narrow = isNarrow();
    auto *column = new QVBoxLayout(this);
    const int pad = narrow ? 10 : 12;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);
    m_search->setPlaceholderText(core::kitText(options.searchHint));
    m_search->setAccessibleName(core::kitText(options.searchHint));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(options.searchMinWidth);
    m_search->setMinimumHeight(44);
    // textEdited reports the user's edits and not text set by setText. Emptying the field calls
    // onSearchChanged first, then onSearchCleared.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_options.onSearchChanged)
            m_options.onSearchChanged(text);
        if (text.isEmpty() && m_options.onSearchCleared)
            m_options.onSearchCleared();
    });
    m_searchRow = new LeaseToolbarSearchRow(m_search,
        {.trailing = options.actions,
            .trailingMinWidth = options.actionsMinWidth,
            .searchMinWidth = options.searchMinWidth,
            .gap = narrow ? 8 : 10,
            .collapseTrailingOnFocus = options.collapseActionsWhileSearching && narrow},
        this);
    column->addWidget(m_searchRow);
    if (options.showFilters && options.filters) {
        column->addSpacing(narrow ? 10 : 12);
        column->addWidget(options.filters);
    }
    column->addSpacing(options.showFilters ? 4 : 8);
    auto *status = new QHBoxLayout;
    status->setSpacing(12);
    m_count->setText(
        resultCountText(options.countLabel, options.totalRecords, options.visibleRecords, options.filtered));
    m_count->setAccessibleName(m_count->text());
    // The look callback keeps this copy, since the options reference ends with the constructor.
    const bool filtered = options.filtered;
    core::followTextLook(
        m_count, [](const Theme &t) { return t.text.labelMedium.withWeight(700); },
        [filtered](const Theme &t) { return filtered ? t.scheme.onSurface : t.scheme.onSurfaceVariant; });
    status->addWidget(m_count, 1);
    // The button exists just when there is a filter to clear and a handler for it. That is why the
    // click calls the handler unchecked, and why relayout has to test m_clear.
    if (options.filtered && options.onClearFilters) {
        m_clear = new QPushButton(core::kitText("clearFilters"));
        m_clear->setToolTip(core::kitText("clearFilters"));
        m_clear->setAccessibleName(core::kitText("clearFilters"));
        m_clear->setMinimumHeight(36);
        connect(m_clear, &QPushButton::clicked, this, [this] { m_options.onClearFilters(); });
        status->addWidget(m_clear);
    }
    column->addLayout(status);
}

bool LeaseManagementToolbar::actionsCollapsed() const
{
    return m_searchRow->trailingFolded();
}

// Chooses between the long and the short button text for the current width. The tooltip and
// accessible name keep the long wording either way.
void LeaseManagementToolbar::relayout()
{
    if (!m_clear)
        return;
    const QFontMetrics button(leaseTheme().text.labelLarge.font());
    const QFontMetrics count(leaseTheme().text.labelMedium.withWeight(700).font());
    const int line = width() - 2 * (isNarrow() ? 10 : 12);
    // Measured from the long text and not from the one on display; otherwise switching to the
    // short text would change the input of the next decision.
    const double full
        = button.horizontalAdvance(core::kitText("clearFilters")) + 17 + 8 + (isNarrow() ? 20 : 24);
    const double countWidth = count.horizontalAdvance(m_count->text()) + 20 + 15 + 6;
    const QString label = core::kitText(clearButtonShort(line, full, countWidth) ? "clear" : "clearFilters");
    // Setting the text asks for a new layout, so it is skipped when nothing changes.
    if (m_clear->text() != label)
        m_clear->setText(label);
    // Leaves the count at least about a third of the line: a toolbar 400 wide in the narrow form
    // has a line of 380, which caps the button at 247.
    m_clear->setMaximumWidth(int(line * 0.65));
}

void LeaseManagementToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(p, rect(), isNarrow() ? 16 : 18, leaseTheme().scheme.surfaceContainerLow);
}
