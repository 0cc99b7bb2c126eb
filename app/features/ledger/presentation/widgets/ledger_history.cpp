/*
 * Narrows the ended contracts of a ledger by start year and search text, and builds the controls
 * for it. Each control writes its choice into the view's shared memory and then runs
 * applyHistoryFilters, which hides or shows the cards and sets the count, the year box, the arrows
 * and the clear button from that memory. The free functions work on plain summaries and years
 * without touching a widget. The year list has to be filled before historyControls reads it, and
 * the cards have to be registered before the filters first run.
 */
#include "features/ledger/presentation/widgets/ledger_view.h"

#include "core/kit/bulk_selection_actions.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/kit_theme.h"
#include "core/service/bulk_selection_controller.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The History scope of the ledger: its years, search and the filters applied to the cards.
namespace lease {

// Ongoing contracts add no year, and a year is listed once: ended contracts that started in 2014,
// 2016 and 2014 give 2016, 2014. The arrow functions below rely on this newest-first order.
QList<int> ledgerHistoryYears(const QList<LedgerContractSummary> &summaries)
{
    QList<int> years;
    for (const LedgerContractSummary &summary : summaries)
        if (summary.ended && !years.contains(summary.startYear))
            years.append(summary.startYear);
    std::sort(years.begin(), years.end(), std::greater<>());
    return years;
}

// An ongoing contract fails whatever the filters are. Without a year any start year passes, and a
// search of spaces counts as no search; otherwise the text may be anywhere in the tenant or
// property name, in either case.
bool ledgerHistoryMatches(
    const LedgerContractSummary &summary, std::optional<int> year, const QString &search)
{
    if (!summary.ended || (year && summary.startYear != *year))
        return false;
    const QString needle = search.trimmed().toLower();
    return needle.isEmpty() || summary.tenantName.toLower().contains(needle)
        || summary.propertyName.toLower().contains(needle);
}

// The years run downwards, so the first one below the selected year is its nearest older
// neighbour: of 2016, 2014, 2011, a selected 2016 gives 2014 and 2011 gives none. With no year
// selected the newest is returned.
std::optional<int> olderHistoryYear(const QList<int> &years, std::optional<int> selected)
{
    for (int year : years)
        if (!selected || year < *selected)
            return year;
    return std::nullopt;
}

// Walks the same list from its oldest end, so 2011 leads to 2014 and not straight to 2016. With no
// year selected it starts at the oldest.
std::optional<int> newerHistoryYear(const QList<int> &years, std::optional<int> selected)
{
    for (auto it = years.crbegin(); it != years.crend(); ++it)
        if (!selected || *it > *selected)
            return *it;
    return std::nullopt;
}

QWidget *LedgerView::historyControls()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("ledger-history-controls"));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *yearRow = new QHBoxLayout;
    yearRow->setSpacing(8);
    m_historyYear = new QComboBox;
    m_historyYear->setObjectName(QStringLiteral("ledger-history-year"));
    m_historyYear->setAccessibleName(m_context.text(QStringLiteral("historyYear")));
    // The entry for all years has to stay at index 0 with an invalid value: applyHistoryFilters
    // selects it by that index, and the handler below reads the invalid value as no year.
    m_historyYear->addItem(m_context.text(QStringLiteral("allYears")), QVariant());
    for (int year : std::as_const(m_historyYears))
        m_historyYear->addItem(QString::number(year), year);
    m_historyYear->setMinimumWidth(122);
    m_historyYear->setMaximumWidth(220);
    yearRow->addWidget(m_historyYear);
    yearRow->addStretch(1);
    auto *older
        = new core::KitIconButton(0xe5cb, m_context.text(QStringLiteral("previousYear"))); // chevron left
    older->setObjectName(QStringLiteral("ledger-history-older"));
    auto *newer
        = new core::KitIconButton(0xe5cc, m_context.text(QStringLiteral("nextYear"))); // chevron right
    newer->setObjectName(QStringLiteral("ledger-history-newer"));
    m_olderYear = older;
    m_newerYear = newer;
    yearRow->addWidget(older);
    yearRow->addWidget(newer);
    column->addLayout(yearRow);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("ledger-history-search"));
    search->setPlaceholderText(m_context.text(QStringLiteral("searchTenantOrProperty")));
    search->setAccessibleName(search->placeholderText());
    search->setClearButtonEnabled(true);
    search->setMinimumWidth(180);
    search->setMinimumHeight(38);
    // Set before textChanged is connected, so that bringing back the remembered search does not
    // run the filters while the bar is still being built.
    search->setText(m_options.memory->historySearch);
    searchRow->addWidget(search, 1);
    column->addLayout(searchRow);
    // The count and Clear Filters on a line of their own, so that the search keeps the width
    // for its hint on a narrow window.
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(12);
    m_historyCount = new QLabel(bar);
    core::followTextLook(
        m_historyCount, [](const Theme &t) { return t.text.labelMedium; },
        [](const Theme &t) { return t.scheme.onSurfaceVariant; });
    m_historyCount->setObjectName(QStringLiteral("ledger-history-count"));
    m_historyCount->setWordWrap(true);
    statusRow->addWidget(m_historyCount, 1);
    auto *clear = new QPushButton(m_context.text(QStringLiteral("clearFilters")));
    clear->setObjectName(QStringLiteral("ledger-history-clear"));
    clear->setAccessibleName(clear->text());
    clear->setProperty("kitVariant", QStringLiteral("text"));
    m_historyClear = clear;
    statusRow->addWidget(clear);
    column->addLayout(statusRow);
    // activated comes from the user's choice alone, so the setCurrentIndex call in
    // applyHistoryFilters does not lead back here.
    connect(m_historyYear, &QComboBox::activated, this, [this](int index) {
        const QVariant year = m_historyYear->itemData(index);
        selectHistoryYear(year.isValid() ? std::optional(year.toInt()) : std::nullopt);
    });
    connect(older, &QAbstractButton::clicked, this,
        [this] { selectHistoryYear(olderHistoryYear(m_historyYears, m_options.memory->historyYear)); });
    connect(newer, &QAbstractButton::clicked, this,
        [this] { selectHistoryYear(newerHistoryYear(m_historyYears, m_options.memory->historyYear)); });
    connect(search, &QLineEdit::textChanged, this, &LedgerView::setHistorySearch);
    connect(clear, &QPushButton::clicked, this, [this, search] {
        search->clearFocus();
        search->clear();
        clearHistoryFilters();
    });
    return bar;
}

void LedgerView::selectHistoryYear(std::optional<int> year)
{
    m_options.memory->historyYear = year;
    applyHistoryFilters();
}

void LedgerView::setHistorySearch(const QString &text)
{
    m_options.memory->historySearch = text;
    applyHistoryFilters();
}

// The memory is emptied before the field. Clearing the field can emit textChanged and so run the
// filters through setHistorySearch, which then already finds the year reset.
void LedgerView::clearHistoryFilters()
{
    m_options.memory->historyYear.reset();
    m_options.memory->historySearch.clear();
    if (auto *search = findChild<QLineEdit *>(QStringLiteral("ledger-history-search")))
        search->clear();
    applyHistoryFilters();
}

// isHidden tells what setVisible asked for, so the count is right even before the view is on
// screen, when isVisible would be false for each card.
int LedgerView::visibleHistoryContracts() const
{
    return int(std::ranges::count_if(
        m_historyCards, [](const auto &entry) { return entry.first && !entry.first->isHidden(); }));
}

void LedgerView::applyHistoryFilters()
{
    // Another year or search drops the selection.
    if (m_bulkActions && m_options.selection)
        m_options.selection->bindScope(selectionScope());
    // A remembered year that no ended contract has any more, as after a deletion, falls back to
    // all years; otherwise each card would be hidden with no entry in the year box to explain it.
    const std::optional<int> year = m_options.memory->historyYear;
    if (year && !m_historyYears.contains(*year))
        m_options.memory->historyYear.reset();
    for (auto &[card, summary] : m_historyCards)
        if (card)
            card->setVisible(ledgerHistoryMatches(
                *summary, m_options.memory->historyYear, m_options.memory->historySearch));
    const int shown = visibleHistoryContracts();
    if (m_historyEmpty)
        m_historyEmpty->setVisible(shown == 0);
    if (m_historyCount)
        m_historyCount->setText(m_context.text(QStringLiteral("ledgerHistoryCount"))
                                    .replace(QStringLiteral("{0}"), QString::number(shown))
                                    .replace(QStringLiteral("{1}"), QString::number(m_historyCards.size())));
    // Clear Filters only while something is filtered.
    if (m_historyClear)
        m_historyClear->setVisible(
            m_options.memory->historyYear || !m_options.memory->historySearch.trimmed().isEmpty());
    if (m_historyYear) {
        // findData gives -1 for a value it does not hold, which the next line raises to 0, the
        // entry for all years.
        const int index
            = m_options.memory->historyYear ? m_historyYear->findData(*m_options.memory->historyYear) : 0;
        m_historyYear->setCurrentIndex(std::max(0, index));
    }
    if (m_olderYear)
        m_olderYear->setEnabled(olderHistoryYear(m_historyYears, m_options.memory->historyYear).has_value());
    if (m_newerYear)
        m_newerYear->setEnabled(newerHistoryYear(m_historyYears, m_options.memory->historyYear).has_value());
    if (m_bulkActions)
        m_bulkActions->refresh();
}

} // namespace lease
