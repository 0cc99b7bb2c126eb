/*
 * Builds a sheet on which a month or a year is picked. The constructor lays out the fixed parts
 * once, and rebuild() fills the grid from m_visibleYear and m_selected, so the grid, its scroll
 * area and, for months, the year label must exist before it first runs. The navigator buttons
 * change just the visible year and rebuild. Pressing a cell passes its date to the callback and
 * leaves the sheet's own state as it was.
 */
#include "features/reminders/presentation/widgets/reminder_period_picker.h"

#include "core/ethiopian_calendar_service.h"
#include "features/reminders/presentation/widgets/reminder_period.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lease {

using core::EthiopianCalendarService;

ReminderPeriodPickerSheet::ReminderPeriodPickerSheet(ReminderViewType type, const core::DateTime &selected,
    const Theme &theme, Texts texts, int screenWidth, std::function<void(const core::DateTime &)> chosen,
    QWidget *parent)
    : QWidget(parent), m_type(type), m_selected(selected),
      m_visibleYear(EthiopianCalendarService::getFirstDayOfYear(selected)), m_theme(theme),
      m_screenWidth(screenWidth), m_chosen(std::move(chosen))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The year view has no navigator, as its grid already spans many years; m_year then stays
    // null.
    if (m_type == ReminderViewType::monthly) {
        auto *navigator = new QWidget(this);
        navigator->setObjectName(QStringLiteral("periodNavigator"));
        auto *row = new QHBoxLayout(navigator);
        row->setContentsMargins(6, 4, 6, 4);
        auto *previous = new QPushButton(QStringLiteral("‹"), navigator);
        auto *next = new QPushButton(QStringLiteral("›"), navigator);
        previous->setAccessibleName(texts.previousYear);
        previous->setToolTip(texts.previousYear);
        next->setAccessibleName(texts.nextYear);
        next->setToolTip(texts.nextYear);
        m_year = new QLabel(navigator);
        m_year->setAlignment(Qt::AlignCenter);
        QFont bold = m_year->font();
        bold.setBold(true);
        m_year->setFont(bold);
        row->addWidget(previous);
        row->addWidget(m_year, 1);
        row->addWidget(next);
        // The id selector keeps the border on the navigator itself and off the label and buttons
        // inside it.
        navigator->setStyleSheet(
            QStringLiteral("#periodNavigator { border: 1px solid %1; border-radius: 12px; }")
                .arg(QColor::fromRgb(m_theme.scheme.outlineVariant).name()));
        column->addWidget(navigator);
        connect(previous, &QPushButton::clicked, this, [this] {
            // m_selected is left alone, so its month is marked again on coming back to its year.
            m_visibleYear = EthiopianCalendarService::changeYear(m_visibleYear, -1);
            rebuild();
        });
        connect(next, &QPushButton::clicked, this, [this] {
            m_visibleYear = EthiopianCalendarService::changeYear(m_visibleYear, 1);
            rebuild();
        });
    }
    // Created without a parent because setWidget() below takes ownership. The layout has to be in
    // place before that call, or the cells would not show.
    auto *cells = new QWidget;
    m_grid = new QGridLayout(cells);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(8);
    m_gridScroll = new QScrollArea(this);
    m_gridScroll->setObjectName(QStringLiteral("periodGrid"));
    m_gridScroll->setWidgetResizable(true);
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    m_gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridScroll->setWidget(cells);
    m_gridScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    column->addWidget(m_gridScroll);
    // Takes up spare height so that the grid stays at the top.
    column->addStretch(1);
    rebuild();
}

void ReminderPeriodPickerSheet::rebuild()
{
    if (m_year)
        m_year->setText(EthiopianCalendarService::formatYear(m_visibleYear));
    // A layout does not delete the widgets it placed, so both the button and its item are freed
    // here. Deleting at once works because rebuild() runs from the constructor and the navigator,
    // not from the click of a cell.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool months = m_type == ReminderViewType::monthly;
    const PeriodGridMetrics metrics = reminderPeriodGridMetrics(months, m_screenWidth);
    const auto cells = months ? reminderMonthCells(m_visibleYear, m_selected)
                              : reminderYearCells(m_visibleYear, m_selected);
    const ColorScheme &s = m_theme.scheme;
    const int cellWidth = 96;
    // The width of 96 serves only to derive a minimum height, as the layout sets the real width: a
    // ratio of 1.9 gives 50 and 2.25 gives 42.
    const int cellHeight = int(cellWidth / metrics.aspectRatio);
    QPushButton *selected = nullptr;
    for (int i = 0; i < int(cells.size()); ++i) {
        const PeriodChoiceCell &cell = cells[std::size_t(i)];
        auto *button = new QPushButton(cell.label, m_gridScroll->widget());
        button->setAccessibleName(cell.label);
        button->setCheckable(true);
        button->setChecked(cell.selected);
        button->setMinimumHeight(cellHeight);
        button->setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 13px; border: none; background: %1; color: %2; "
                           "font-weight: %3; padding: 4px; }")
                .arg(QColor::fromRgb(cell.selected ? s.secondaryContainer : s.surfaceContainerHigh).name(),
                    QColor::fromRgb(cell.selected ? s.onSurface : s.onSurfaceVariant).name(),
                    cell.selected ? QStringLiteral("800") : QStringLiteral("600")));
        // The lambda keeps its own copy, since the cells vector ends with this method.
        const core::DateTime date = cell.date;
        connect(button, &QPushButton::clicked, this, [this, date] {
            if (m_chosen)
                m_chosen(date);
        });
        // Fills row by row: with 4 columns, cell 7 lands in row 1, column 3.
        m_grid->addWidget(button, i / metrics.columns, i % metrics.columns);
        if (cell.selected)
            selected = button;
    }
    // Brings the layout up to date before its height is read. The 25 years in 3 columns make 9
    // rows of at least 48 with 8 gaps of 8, so at least 496, which is cut to 360; 13 months in 4
    // columns need far less than their 430 and normally show whole.
    m_grid->activate();
    m_gridScroll->setFixedHeight(std::min(m_grid->sizeHint().height(), metrics.maxHeight));
    // Has to follow the height change, since what is visible depends on it. Without a marked cell,
    // as in another year's months, nothing is scrolled to.
    if (selected)
        m_gridScroll->ensureWidgetVisible(selected);
}

} // namespace lease
