#include "shared/lease_kit/lease_filters.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/kit/styled_popup_selector.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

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

LeaseManagementToolbar::LeaseManagementToolbar(const Options &options, QWidget *parent)
    : LeaseResponsiveWidget(parent), m_options(options), m_search(new QLineEdit), m_count(new QLabel)
{
    const bool narrow = isNarrow();
    auto *column = new QVBoxLayout(this);
    const int pad = narrow ? 10 : 12;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(narrow ? 8 : 10);
    m_search->setPlaceholderText(core::kitText(options.searchHint));
    m_search->setAccessibleName(core::kitText(options.searchHint));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(options.searchMinWidth);
    m_search->setMinimumHeight(44);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_options.onSearchChanged)
            m_options.onSearchChanged(text);
        if (text.isEmpty() && m_options.onSearchCleared)
            m_options.onSearchCleared();
    });
    searchRow->addWidget(m_search, 1);
    if (options.actions) {
        options.actions->setMinimumWidth(options.actionsMinWidth);
        searchRow->addWidget(options.actions);
    }
    column->addLayout(searchRow);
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
    return m_options.actions && m_options.actions->isHidden();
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

bool LeaseManagementToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && m_options.actions && m_options.collapseActionsWhileSearching
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_options.actions->setVisible(!(event->type() == QEvent::FocusIn && isNarrow()));
    return LeaseResponsiveWidget::eventFilter(watched, event);
}
