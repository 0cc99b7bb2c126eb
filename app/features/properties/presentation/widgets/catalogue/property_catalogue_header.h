#pragma once

#include "features/properties/presentation/controllers/property_filter/property_filter_cubit.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVariantAnimation;
class QVBoxLayout;

namespace catalogue {

class PropertyCatalogueSearchBar;

// The path from home to the level shown, one step per level; a click on any step but the last
// calls the tap operation with its index. While a search or the unresolved-expenses filter is on
// it folds away to nothing (animated), the level moving up under the search bar.
class PropertyCatalogueBreadcrumbWrapper final : public QWidget {
    Q_OBJECT
public:
    static constexpr int foldMs = 240;

    PropertyCatalogueBreadcrumbWrapper(
        PropertyFilterCubit &filters, std::function<void(int)> onTap, QWidget *parent = nullptr);

    // The step labels, home first; the last one is the level shown.
    void setPath(const QStringList &labels);
    void setBarAccessibleName(const QString &name);
    // Whether the path is out of the way for a search or the unresolved-expenses filter.
    bool isFolded() const { return m_folded; }
    QWidget *bar() const { return m_bar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void foldChanged(bool folded);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeBar();
    void follow(const PropertyFilterState &state);

    std::function<void(int)> m_onTap;
    QWidget *m_bar = nullptr;
    QHBoxLayout *m_crumbs = nullptr;
    QVariantAnimation *m_fold = nullptr;
    double m_open = 1; // 1 unfolded, 0 folded
    bool m_folded = false;
};

// The search bar and, under it, the path to the level shown: 8 px above the path, none while it
// is folded away.
class PropertyCatalogueHeader final : public QWidget {
    Q_OBJECT
public:
    // Takes both over.
    PropertyCatalogueHeader(PropertyCatalogueSearchBar *searchBar,
        PropertyCatalogueBreadcrumbWrapper *breadcrumbs, QWidget *parent = nullptr);

    PropertyCatalogueSearchBar *searchBar() const { return m_searchBar; }
    PropertyCatalogueBreadcrumbWrapper *breadcrumbs() const { return m_breadcrumbs; }
    // Searching or the unresolved-expenses filter is on.
    bool isSearchingOrFiltering() const;

private:
    void place();

    PropertyCatalogueSearchBar *m_searchBar;
    PropertyCatalogueBreadcrumbWrapper *m_breadcrumbs;
    QVBoxLayout *m_column;
};

} // namespace catalogue
