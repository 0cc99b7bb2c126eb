#include "shared/lease_kit/lease_filters.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/kit_motion.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/kit/styled_popup_selector.h"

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

constexpr char32_t filterListIcon = 0xe152;

} // namespace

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
    return option ? option->icon : filterListIcon;
}

void LeaseFilterBar::relayout()
{
    const FilterBarForm form
        = filterBarForm(window()->width(), m_options.narrowMode, m_options.narrowBreakpoint);
    if (m_form == form)
        return;
    m_form = form;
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
    core::StyledPopupSelectorOptions selector;
    selector.value = m_options.selected;
    for (const LeaseFilterOption &option : m_options.options)
        selector.options << option.value;
    selector.onSelected = [this](const QVariant &value) {
        if (m_options.onSelected)
            m_options.onSelected(value);
    };
    selector.labelOf = [this](const QVariant &value) {
        const auto option = optionFor(value);
        return option ? option->label : core::kitText("filter");
    };
    selector.triggerLabel = triggerLabel();
    selector.leadingIcon = triggerIcon();
    selector.showLeadingIcon = true;
    selector.triggerRadius = popup ? 14 : 12;
    selector.itemHeight = isNarrow() ? 42 : 44;
    selector.tooltip = core::kitText("filter");
    auto *control = new core::StyledPopupSelector(selector);
    control->setAccessibleName(core::kitText("filter"));
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins({});
    row->addWidget(control);
    row->addStretch(1);
    return box;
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
        m_clip->setGraphicsEffect(effect);
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(220);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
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
        if (m_options.collapseTrailingOnFocus)
            m_field->installEventFilter(this);
        setTabOrder(m_field, m_options.trailing);
    }
}

bool LeaseToolbarSearchRow::stacksAt(int width) const
{
    return m_options.trailing
        && width < m_options.searchMinWidth + m_options.trailingMinWidth + m_options.gap;
}

bool LeaseToolbarSearchRow::trailingFolded() const
{
    return m_folded && m_factor <= 0;
}

int LeaseToolbarSearchRow::trailingWidthAt(int width, bool stacked) const
{
    const int natural = m_options.trailing->sizeHint().width();
    const int most = !m_options.collapseTrailingOnFocus ? std::max(natural, m_options.trailingMinWidth)
        : stacked                                       ? width
                  : std::max(0, width - m_options.searchMinWidth - m_options.gap);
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
        const int shown = int(std::lround((m_options.gap + trailingHeight) * m_factor));
        m_clip->setGeometry(0, fieldHeight, w, shown);
        m_options.trailing->setGeometry(0, m_options.gap, trailingWidth, trailingHeight);
    } else {
        const int shown = int(std::lround((m_options.gap + trailingWidth) * m_factor));
        const int rowHeight = std::max(fieldHeight, trailingHeight);
        m_field->setGeometry(0, (rowHeight - fieldHeight) / 2, w - shown, fieldHeight);
        m_clip->setGeometry(w - shown, 0, shown, rowHeight);
        m_options.trailing->setGeometry(
            m_options.gap, (rowHeight - trailingHeight) / 2, trailingWidth, trailingHeight);
    }
    updateGeometry();
}

void LeaseToolbarSearchRow::fold(bool folded)
{
    if (folded == m_folded)
        return;
    m_folded = folded;
    // While folding the actions take no clicks; they show again before unfolding.
    m_clip->setAttribute(Qt::WA_TransparentForMouseEvents, folded);
    if (!folded)
        m_clip->setVisible(true);
    if (core::KitTheme::instance().reducedMotion()) {
        m_animation->stop();
        m_factor = folded ? 0 : 1;
        static_cast<QGraphicsOpacityEffect *>(m_clip->graphicsEffect())->setOpacity(m_factor);
        m_clip->setVisible(!folded);
        arrange();
        return;
    }
    core::restartAnimation(m_animation, m_factor, folded ? 0.0 : 1.0);
}

bool LeaseToolbarSearchRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        fold(event->type() == QEvent::FocusIn && m_options.collapseTrailingOnFocus);
    return QWidget::eventFilter(watched, event);
}

LeaseManagementToolbar::LeaseManagementToolbar(const Options &options, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_options(options), m_search(new QLineEdit), m_count(new QLabel)
{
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
    const bool filtered = options.filtered;
    core::followTextLook(
        m_count, [](const Theme &t) { return t.text.labelMedium.withWeight(700); },
        [filtered](const Theme &t) { return filtered ? t.scheme.onSurface : t.scheme.onSurfaceVariant; });
    status->addWidget(m_count, 1);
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

void LeaseManagementToolbar::relayout()
{
    if (!m_clear)
        return;
    const QFontMetrics button(leaseTheme().text.labelLarge.font());
    const QFontMetrics count(leaseTheme().text.labelMedium.withWeight(700).font());
    const int line = width() - 2 * (isNarrow() ? 10 : 12);
    const double full
        = button.horizontalAdvance(core::kitText("clearFilters")) + 17 + 8 + (isNarrow() ? 20 : 24);
    const double countWidth = count.horizontalAdvance(m_count->text()) + 20 + 15 + 6;
    const QString label = core::kitText(clearButtonShort(line, full, countWidth) ? "clear" : "clearFilters");
    if (m_clear->text() != label)
        m_clear->setText(label);
    m_clear->setMaximumWidth(int(line * 0.65));
}

void LeaseManagementToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(p, rect(), isNarrow() ? 16 : 18, leaseTheme().scheme.surfaceContainerLow);
}
