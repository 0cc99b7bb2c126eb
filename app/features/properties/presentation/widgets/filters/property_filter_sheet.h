#pragma once

#include "features/properties/presentation/controllers/property_filter/property_filter_cubit.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace core {
class CraftedChip;
}

namespace properties {
class PropertyActionButton;
}

namespace catalogue {

class FilterRangeSlider;

// The catalogue's advanced filters in nine sections. The sheet edits a copy of the filters taken
// when it opens; only Apply Filters hands it to the filter state, so closing the sheet otherwise
// changes nothing.
class PropertyFilterBottomSheet final : public QWidget {
    Q_OBJECT
public:
    explicit PropertyFilterBottomSheet(PropertyFilterCubit &filters, QWidget *parent = nullptr);

    const AdvancedFilterCriteria &criteria() const { return m_criteria; }
    // 0 to 10: one for each criterion that filters something.
    static int countActiveFilters(const AdvancedFilterCriteria &criteria);
    // The range as the section's row shows it: "0 - 10", "0 sqm - 10000 sqm".
    static QString rangeText(const FilterRange &range, bool area);
    QSize sizeHint() const override;

    // Opens the sheet in the adaptive modal over `context`; `onClosed` runs once it is gone,
    // however it was closed.
    static void open(QWidget *context, PropertyFilterCubit &filters, std::function<void()> onClosed = {});

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Chip {
        core::CraftedChip *chip;
        std::function<bool(const AdvancedFilterCriteria &)> selected;
    };
    struct Range {
        FilterRange AdvancedFilterCriteria::*field;
        FilterRange defaults;
        bool area;
        QLabel *text;
        QToolButton *clear;
        FilterRangeSlider *slider;
    };
    void build();
    QWidget *chipSection(const QString &title,
        const QList<
            std::tuple<QString, QString, char32_t, std::function<bool(const AdvancedFilterCriteria &)>,
                std::function<void(AdvancedFilterCriteria &)>>> &options);
    QWidget *rangeSection(const QString &titleKey, char32_t icon, FilterRange AdvancedFilterCriteria::*field,
        FilterRange defaults, double maximum, int divisions, bool area);
    void edit(const std::function<void(AdvancedFilterCriteria &)> &change);
    void render();
    void apply();

    PropertyFilterCubit &m_filters;
    AdvancedFilterCriteria m_criteria;
    QWidget *m_body = nullptr;
    QList<Chip> m_chips;
    QList<Range> m_ranges;
    properties::PropertyActionButton *m_clearAll = nullptr;
    properties::PropertyActionButton *m_apply = nullptr;
    bool m_narrow = false; // a window under 600 wide: Apply Filters takes the row
};

} // namespace catalogue
