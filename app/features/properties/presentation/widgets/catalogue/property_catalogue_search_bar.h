#pragma once

#include "core/broadcast.h"
#include "features/properties/presentation/controllers/property_filter/property_filter_cubit.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
#include <QLineEdit>
class QVariantAnimation;

namespace properties {
class PropertySearchField;
} // namespace properties

namespace catalogue {

class PropertyIconAction;
class PropertyDropdownPicker;

// The catalogue's search row: what to search in, the search text, the advanced filters with the
// count of criteria in force, and the unresolved-expenses filter. It edits the shared filter
// state and asks the page to apply the search again; the page owns the text and the pause.
// While the text box has focus the controls beside it give way to it. A bar narrower than
// `narrowBelow` gives the text box a row of its own under the controls.
class PropertyCatalogueSearchBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int narrowBelow = 560;
    static constexpr int collapseMs = 220;

    // The filters and the text box must outlive the bar; `overlayVisibility` hears true while
    // the filter sheet is open or the unresolved-expenses filter is on.
    PropertyCatalogueSearchBar(PropertyFilterCubit &filters, QLineEdit *searchController,
        core::Broadcast<bool> &overlayVisibility, std::function<void()> onSearchChanged,
        QWidget *parent = nullptr);

    // Follows another text box: its text is the one reported from now on.
    void setSearchController(QLineEdit *searchController);
    QLineEdit *searchController() const { return m_search; }
    // Widgets at the end of the row (the cloud transfers); they do not give way to the text box.
    void addTrailing(QWidget *widget);
    // The controls Tab stops at, as they stand in the row.
    std::vector<QWidget *> tabStops() const;
    void retranslate();

    // The criteria in force, 0 to 10.
    static int countActiveFilters(const AdvancedFilterCriteria &criteria);
    // How far the controls beside the text box are shown: 1 in full, 0 given way.
    double sidesShown() const { return m_shown; }
    // Any width: a narrow one moves the text box to a row of its own.
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render(const PropertyFilterState &state);
    void placeField();
    void applySides();
    void collapseSides(bool collapse);
    void openAdvancedFilters();
    void toggleUnresolved();
    void textMaybeChanged();

    PropertyFilterCubit &m_filters;
    QPointer<QLineEdit> m_search;
    core::Broadcast<bool> &m_overlay;
    std::function<void()> m_onSearchChanged;
    QString m_lastSearchText;
    QMetaObject::Connection m_textConnection;

    QHBoxLayout *m_row = nullptr;
    QHBoxLayout *m_fieldRow = nullptr;
    QWidget *m_leading = nullptr;
    QWidget *m_trailing = nullptr;
    std::vector<QWidget *> m_added;
    PropertyDropdownPicker *m_searchType = nullptr;
    properties::PropertySearchField *m_field = nullptr;
    PropertyIconAction *m_advancedFilters = nullptr;
    QLabel *m_filterBadge = nullptr;
    PropertyIconAction *m_unresolved = nullptr;
    QVariantAnimation *m_collapse = nullptr;
    double m_shown = 1;
    bool m_narrow = false;
};

} // namespace catalogue
