/*
 * Lays out the catalogue's search controls around a line edit handed in from outside, and keeps
 * them in step with the filter cubit. User choices go to the cubit, whose state change comes back
 * through render, which sets the controls and ends in retranslate. Layout follows two values:
 * whether the bar is narrow, which decides the row of the text box, and how much of the side
 * controls is shown, which focus animates between 1 and 0. Both meet in applySides, which turns
 * them into widths and opacity.
 */
#include "features/properties/presentation/widgets/catalogue/property_catalogue_search_bar.h"

#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_tab_order.h"
#include "features/properties/presentation/widgets/filters/property_filter_sheet.h"
#include "features/properties/presentation/widgets/management/property_management.h"
#include "features/properties/presentation/widgets/shared/property_search_field.h"
#include "i18n/translations.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace catalogue {

namespace {

constexpr char32_t filterGlyph = 0xef4f; // filter_alt
constexpr char32_t pendingGlyph = 0xf1bb; // pending_actions
constexpr char32_t closeGlyph = 0xe5cd;

struct SearchTypeEntry {
    PropertySearchType type;
    char32_t glyph;
    const char *name;
    const char *hint;
};

// The picker is filled in this order and retranslate looks up names and hints by the picker's
// index, so entries and items must stay in the same order.
constexpr SearchTypeEntry searchTypes[] = {
    {PropertySearchType::all, 0xe8b6, "all", "searchAll"}, // search
    {PropertySearchType::propertyName, 0xea40, "propertyName", "searchByPropertyName"}, // apartment
    {PropertySearchType::tenantName, 0xe7fd, "tenantName", "searchByTenantName"}, // person
    {PropertySearchType::ownerName, 0xe8d3, "ownerName", "searchByOwnerName"}, // supervisor_account
    {PropertySearchType::propertyArea, 0xea49, "area", "searchByPropertyArea"}, // square_foot
    {PropertySearchType::bedroomCount, 0xea45, "bedroomCount", "searchByBedroomCount"}, // king_bed
    {PropertySearchType::bathroomCount, 0xea41, "bathroomCount", "searchByBathroomCount"}, // bathtub
};

bool narrowWindow(const QWidget *widget)
{
    return widget->window() && widget->window()->width() < 600;
}

} // namespace

PropertyCatalogueSearchBar::PropertyCatalogueSearchBar(PropertyFilterCubit &filters,
    QLineEdit *searchController, core::Broadcast<bool> &overlayVisibility,
    std::function<void()> onSearchChanged, QWidget *parent)
    : QWidget(parent), m_filters(filters), m_overlay(overlayVisibility),
      m_onSearchChanged(std::move(onSearchChanged))
{
    setObjectName(QStringLiteral("catalogueSearchBar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The bar may be given less than the wide row needs: it then gives the text box a row of its own.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_row);
    m_fieldRow = new QHBoxLayout;
    m_fieldRow->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_fieldRow);

    // The side before the text box: what to search in.
    m_leading = new QWidget(this);
    m_leading->setObjectName(QStringLiteral("catalogueSearchLeading"));
    auto *leading = new QHBoxLayout(m_leading);
    leading->setContentsMargins(0, 0, 6, 0);
    leading->setSpacing(0);
    m_searchType = new PropertyDropdownPicker(m_leading);
    m_searchType->setObjectName(QStringLiteral("catalogueSearchType"));
    // The items start without text, which retranslate supplies; each carries its search type as
    // data, so the choice does not depend on its position.
    for (const auto &entry : searchTypes)
        m_searchType->addGlyphItem(entry.glyph, QString(), int(entry.type));
    leading->addWidget(m_searchType);
    m_row->addWidget(m_leading);

    // The side after it: the advanced filters with their count, and the unresolved expenses.
    m_trailing = new QWidget(this);
    m_trailing->setObjectName(QStringLiteral("catalogueSearchTrailing"));
    auto *trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(6, 0, 0, 0);
    trailing->setSpacing(6);
    m_advancedFilters = new PropertyIconAction(filterGlyph, m_trailing);
    m_advancedFilters->setObjectName(QStringLiteral("catalogueAdvancedFilters"));
    m_filterBadge = new QLabel(m_advancedFilters);
    m_filterBadge->setObjectName(QStringLiteral("catalogueFilterBadge"));
    m_filterBadge->setAlignment(Qt::AlignCenter);
    // The badge lies on top of the button, and a click on it must still reach the button.
    m_filterBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_filterBadge->hide();
    trailing->addWidget(m_advancedFilters);
    m_unresolved = new PropertyIconAction(pendingGlyph, m_trailing);
    m_unresolved->setObjectName(QStringLiteral("catalogueUnresolved"));
    m_unresolved->setCheckable(true);
    trailing->addWidget(m_unresolved);
    m_row->addWidget(m_trailing);

    m_collapse = new QVariantAnimation(this);
    m_collapse->setDuration(collapseMs);
    m_collapse->setEasingCurve(QEasingCurve::OutCubic);
    // Each step stores the shown share, 1 for fully shown and 0 for fully given way, and applies
    // it to both sides.
    connect(m_collapse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        applySides();
    });

    // The activated signal comes from a user's choice and not from setCurrentIndex, so render can
    // set the picker without reporting a new search.
    connect(m_searchType, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        m_filters.updateSearchType(PropertySearchType(m_searchType->itemData(index).toInt()));
        retranslate();
        if (m_onSearchChanged)
            m_onSearchChanged();
    });
    connect(m_advancedFilters, &QToolButton::clicked, this, &PropertyCatalogueSearchBar::openAdvancedFilters);
    connect(m_unresolved, &QToolButton::clicked, this, &PropertyCatalogueSearchBar::toggleUnresolved);
    connect(&m_filters, &core::ControllerBase::stateChanged, this, [this] { render(m_filters.state()); });
    core::followTheme(this, [this] {
        const Theme &theme = core::KitTheme::current();
        m_filterBadge->setFont(theme.text.labelSmall.withWeight(700).font());
        m_filterBadge->setFixedSize(18, 18);
        // This puts the badge in the button's top right corner; a radius of 9 on a side of 18
        // makes it a circle.
        m_filterBadge->move(PropertyIconAction::side - 18, 0);
        m_filterBadge->setStyleSheet(
            QStringLiteral("border-radius: 9px; background: %1; color: %2;")
                .arg(core::qc(theme.scheme.onSurfaceVariant).name(), core::qc(theme.scheme.surface).name()));
        render(m_filters.state());
    });
    setSearchController(searchController);
    applySides();
}

// Swaps the line edit the bar works with. The old one loses its connection and event filter first,
// so its later edits and focus changes no longer reach this bar. Null leaves the bar without a
// text box, and setting the same one again changes nothing.
void PropertyCatalogueSearchBar::setSearchController(QLineEdit *searchController)
{
    if (searchController == m_search)
        return;
    disconnect(m_textConnection);
    if (m_search)
        m_search->removeEventFilter(this);
    if (m_field) {
        m_field->hide();
        // Deletion waits for the event loop, since the swap may happen while an event of the old
        // field is still being handled.
        m_field->deleteLater();
        m_field = nullptr;
    }
    m_search = searchController;
    if (!m_search)
        return;
    m_field = new properties::PropertySearchField(m_search, {}, this);
    m_field->setMaximumWidth(1400);
    // Text already present counts as known, so attaching a filled line edit reports no search.
    m_lastSearchText = m_search->text();
    // Only a change of the text is reported, not a move of the cursor or the selection.
    m_textConnection = connect(m_search, &QLineEdit::textChanged, this, [this] { textMaybeChanged(); });
    // The filter sees the focus coming and going, which collapses and restores the sides.
    m_search->installEventFilter(this);
    m_narrow = !m_narrow;
    placeField();
    retranslate();
}

void PropertyCatalogueSearchBar::textMaybeChanged()
{
    if (!m_search || m_search->text() == m_lastSearchText)
        return;
    m_lastSearchText = m_search->text();
    if (m_onSearchChanged)
        m_onSearchChanged();
}

// Puts a widget at the end of the control row, under this bar as its parent. It stays outside the
// trailing part, so it neither fades nor shrinks when the text box has the focus.
void PropertyCatalogueSearchBar::addTrailing(QWidget *widget)
{
    widget->setParent(this);
    m_row->addWidget(widget);
    m_added.push_back(widget);
}

// The order is search type, text box, trailing buttons, then added widgets, and it stays the same
// when the text box sits on its own row below.
std::vector<QWidget *> PropertyCatalogueSearchBar::tabStops() const
{
    std::vector<QWidget *> stops = tabStopsIn(m_leading);
    for (QWidget *stop : tabStopsIn(m_field))
        stops.push_back(stop);
    std::vector<QWidget *> parts {m_trailing};
    parts.insert(parts.end(), m_added.begin(), m_added.end());
    for (QWidget *part : parts)
        for (QWidget *stop : tabStopsIn(part))
            stops.push_back(stop);
    return stops;
}

int PropertyCatalogueSearchBar::countActiveFilters(const AdvancedFilterCriteria &criteria)
{
    return PropertyFilterBottomSheet::countActiveFilters(criteria);
}

void PropertyCatalogueSearchBar::openAdvancedFilters()
{
    // The unresolved view and the advanced filters exclude each other, so the first is switched
    // off before the sheet opens; toggleUnresolved does the reverse.
    if (m_filters.state().showOnlyUnresolvedExpenses)
        m_filters.toggleUnresolvedExpensesFilter(false);
    m_overlay.send(true);
    // The sheet outlives the bar if it must: its close only asks again and tells the overlay.
    QPointer<PropertyCatalogueSearchBar> self(this);
    // The address is taken out of the bar because the close callback may run after the bar is
    // gone. The broadcast itself must therefore outlive the sheet.
    core::Broadcast<bool> *overlay = &m_overlay;
    PropertyFilterBottomSheet::open(this, m_filters, [self, overlay, changed = m_onSearchChanged] {
        if (self && changed)
            changed();
        overlay->send(false);
    });
}

void PropertyCatalogueSearchBar::toggleUnresolved()
{
    const bool on = m_filters.state().showOnlyUnresolvedExpenses;
    if (!on && m_filters.state().advancedFilters.hasActiveFilters())
        m_filters.clearAdvancedFilters();
    m_filters.toggleUnresolvedExpensesFilter(!on);
    // The overlay follows the new value: switching the unresolved view on sends true, switching it
    // off sends false.
    m_overlay.send(!on);
}

void PropertyCatalogueSearchBar::render(const PropertyFilterState &state)
{
    m_searchType->setCurrentIndex(m_searchType->findData(int(state.searchType)));
    m_unresolved->setChecked(state.showOnlyUnresolvedExpenses);
    m_unresolved->setGlyph(state.showOnlyUnresolvedExpenses ? closeGlyph : pendingGlyph);
    const int active = countActiveFilters(state.advancedFilters);
    m_filterBadge->setVisible(active > 0);
    m_filterBadge->setText(QString::number(active));
    const Theme &theme = core::KitTheme::current();
    // In the dark theme both buttons have the same fill whether active or not. In the light theme
    // an active one gets the primary colour at 6 percent over the lowest surface.
    const auto fill = [&theme](bool activeControl) {
        if (theme.isDark())
            return theme.scheme.surfaceContainerLow;
        const QRgb lowest = theme.scheme.surfaceContainerLowest;
        return activeControl ? colors::over(colors::withAlpha(theme.scheme.primary, 0.06), lowest) : lowest;
    };
    m_advancedFilters->setColors(theme.scheme.onSurface, fill(state.advancedFilters.hasActiveFilters()));
    m_unresolved->setColors(theme.scheme.onSurface, fill(state.showOnlyUnresolvedExpenses));
    // This comes last because it reads the picker's index and the badge's text and visibility set
    // above.
    retranslate();
}

void PropertyCatalogueSearchBar::retranslate()
{
    for (int i = 0; i < m_searchType->count(); ++i)
        m_searchType->setItemText(i, SlangUtils::tr(QString::fromLatin1(searchTypes[i].name)));
    m_searchType->setAccessibleName(SlangUtils::tr(QStringLiteral("catalogueSearchType")));
    m_searchType->setToolTip(m_searchType->currentText());
    if (m_search) {
        // The index is -1 when nothing is selected; the first entry's hint then stands in, and the
        // table is not read out of bounds.
        const int typeIndex = std::max(0, m_searchType->currentIndex());
        QString hint = SlangUtils::tr(QString::fromLatin1(searchTypes[typeIndex].hint));
        // A hint that ends a sentence drops its stop before the ellipsis.
        while (hint.endsWith(QLatin1Char('.')) || hint.endsWith(QChar(0x1362)))
            hint.chop(1);
        // A hint such as "Find a flat." has lost its stop by now and shows as "Find a flat...".
        m_search->setPlaceholderText(hint + QStringLiteral("..."));
        m_search->setAccessibleName(SlangUtils::tr(QStringLiteral("catalogueSearchHint")));
    }
    const bool unresolvedOn = m_filters.state().showOnlyUnresolvedExpenses;
    m_unresolved->setTooltipText(
        SlangUtils::tr(unresolvedOn ? QStringLiteral("close") : QStringLiteral("unresolved")));
    m_advancedFilters->setTooltipText(SlangUtils::tr(QStringLiteral("advancedFilters")));
    // Visibility is asked relative to the button, so the count is also described while the bar
    // itself is hidden.
    m_advancedFilters->setAccessibleDescription(
        m_filterBadge->isVisibleTo(m_advancedFilters) ? m_filterBadge->text() : QString());
    // New item texts change the width the picker asks for, so the layout has to ask again.
    m_searchType->updateGeometry();
}

void PropertyCatalogueSearchBar::placeField()
{
    if (!m_field)
        return;
    const bool narrow = width() < narrowBelow;
    // A new field is in neither row yet and is placed even when the width has not crossed the
    // limit. Otherwise a resize on the same side of the limit ends here.
    if (narrow == m_narrow && (m_row->indexOf(m_field) >= 0 || m_fieldRow->indexOf(m_field) >= 0))
        return;
    m_narrow = narrow;
    // Removing from both rows is harmless, as a layout ignores a widget it does not hold.
    m_row->removeWidget(m_field);
    m_fieldRow->removeWidget(m_field);
    if (narrow)
        m_fieldRow->addWidget(m_field, 1);
    else
        m_row->insertWidget(m_row->indexOf(m_leading) + 1, m_field, 1);
    // On its own row the text box takes nothing from the controls; the choice of what to search
    // in then takes the room left beside the buttons.
    m_searchType->setSizePolicy(narrow ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
    // An ignored size policy disregards the picker's own hint, so a floor of 72 keeps it from
    // being squeezed to nothing.
    m_searchType->setMinimumWidth(narrow ? 72 : 0);
    m_row->setStretchFactor(m_leading, narrow ? 1 : 0);
    m_leading->setSizePolicy(narrow ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The side needs the picker's 72 plus 6 for its right margin, 78 in all.
    m_leading->setMinimumWidth(narrow ? 72 + 6 : 0);
    // If the bar turns narrow in the middle of a collapse, the animation is stopped and the sides
    // come back in full, since the text box no longer shares their row.
    if (narrow && m_shown < 1) {
        m_collapse->stop();
        m_shown = 1;
    }
    applySides();
}

void PropertyCatalogueSearchBar::applySides()
{
    // The gap depends on the window's width and not the bar's: a window 599 wide gets 5, one 600
    // wide gets 6.
    const int gap = narrowWindow(this) ? 5 : 6;
    static_cast<QHBoxLayout *>(m_leading->layout())->setContentsMargins(0, 0, gap, 0);
    static_cast<QHBoxLayout *>(m_trailing->layout())->setContentsMargins(gap, 0, 0, 0);
    m_trailing->layout()->setSpacing(gap);
    const bool givingWay = m_shown < 1;
    for (QWidget *side : {m_leading, m_trailing}) {
        if (m_narrow) {
            side->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            // A side that asks for 120 may take 30 when the share is 0.25. At 1 the limit is
            // lifted altogether, so that longer texts can still widen the side.
            side->setMaximumWidth(givingWay ? int(side->sizeHint().width() * m_shown) : QWIDGETSIZE_MAX);
        }
        if (givingWay) {
            // The effect is made once at the first step of a collapse and reused by the later
            // ones.
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(side->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(side);
                side->setGraphicsEffect(effect);
            }
            effect->setOpacity(m_shown);
        } else {
            // Clearing the effect also deletes it, so a fully shown side is painted directly
            // again.
            side->setGraphicsEffect(nullptr);
        }
    }
}

void PropertyCatalogueSearchBar::collapseSides(bool collapse)
{
    // On its own row the text box has nothing to give way to.
    const bool focused = collapse && !m_narrow;
    // The sides stop taking the mouse as soon as the collapse begins, so a button that is fading
    // out cannot be clicked by mistake.
    for (QWidget *side : {m_leading, m_trailing})
        side->setAttribute(Qt::WA_TransparentForMouseEvents, focused);
    const double target = focused ? 0.0 : 1.0;
    m_collapse->stop();
    const int duration = core::KitTheme::instance().duration(collapseMs);
    // Without animation time, or while the bar is hidden, the end state is applied at once.
    if (duration == 0 || !isVisible()) {
        m_shown = target;
        applySides();
        return;
    }
    m_collapse->setDuration(duration);
    // Starting from the current share makes a reversal smooth: if the focus leaves at 0.4, the
    // sides grow from 0.4 to 1 without a jump.
    m_collapse->setStartValue(m_shown);
    m_collapse->setEndValue(target);
    m_collapse->start();
}

bool PropertyCatalogueSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        collapseSides(event->type() == QEvent::FocusIn);
    // The event is only observed and goes on to the line edit, which needs it for its own focus
    // handling.
    return QWidget::eventFilter(watched, event);
}

void PropertyCatalogueSearchBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The base class has handled the resize; the field then changes rows if the new width crossed
    // the limit.
    placeField();
}

} // namespace catalogue
