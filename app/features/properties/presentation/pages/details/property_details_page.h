#pragma once

#include "core/broadcast.h"
#include "core/enums.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "features/properties/presentation/widgets/details/property_rental_terms_tab.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace catalogue {
class PropertyBloc;
}

namespace routing {
class PageContext;
}

namespace properties {

class PropertyFormSheet;
class PropertyLogTab;
class PropertyOwnersTab;
class PropertySegmentedTabs;

// One stored property: its form, its expenses and issues, its owners (top-level properties) and
// its rental terms, as tabs. The
// property is checked against the signed-in account when the page opens; a property that is gone
// or out of reach shows the reason with Retry.
class PropertyDetailsPage : public QWidget {
    Q_OBJECT
public:
    struct Services {
        catalogue::PropertyBloc &bloc;
        PropertyRecordServices records;
        PropertyRentalTermsTab::StoreFactory rentalTerms;
        // Opens the public listing sheet of the form's values; `closed` gets the stored property
        // when publishing changed it. None: no listing action.
        std::function<void(
            QWidget *from, const Property &draft, std::function<void(std::optional<Property>)> closed)>
            openPublicListing = {};
    };
    // The owners tab shows for a property without a parent only.
    enum class Tab { property, expenses, issues, owners, rentalTerms };

    PropertyDetailsPage(Services services, QString propertyId, const routing::PageContext &context,
        QWidget *parent = nullptr);
    ~PropertyDetailsPage() override;

    QCoro::Task<> load();
    void selectTab(Tab tab);
    Tab selectedTab() const { return m_tab; }
    // Whether the property and its tabs are shown (not a loading or error state).
    bool showsTabs() const;
    // Whether the owners tab shows: a property without a parent.
    bool showsOwners() const { return isRoot(); }
    // The shown tab as the workspace numbers its sections: owners 3 when shown, rental terms last.
    int section() const;
    void selectSection(int section);
    // Hides the page's own tab strip while a list beside the page offers the tabs.
    void setTabStripShown(bool shown);
    const std::optional<PropertyModel> &property() const { return m_property; }
    // The unresolved counts the expenses and issues tabs show.
    qint64 unresolvedExpenses() const { return m_unresolvedExpenses; }
    qint64 unresolvedIssues() const { return m_unresolvedIssues; }

signals:
    // Another tab shows, or the property's tabs came (then with the tab they open on).
    void tabShown(properties::PropertyDetailsPage::Tab tab);

private:
    void showProperty();
    void showError(const QString &message);
    void relabelTabs();
    QCoro::Task<> loadCounts();
    // Reads the stored row again; `report` shows a failure as a toast.
    QCoro::Task<> refreshStored(bool report = false);
    bool isRoot() const;

    Services m_services;
    QString m_propertyId;
    const routing::PageContext &m_context;
    std::optional<PropertyModel> m_property;
    Tab m_tab = Tab::property;
    qint64 m_unresolvedExpenses = 0, m_unresolvedIssues = 0;
    quint64 m_loadGeneration = 0, m_countsGeneration = 0;
    bool m_loading = false;
    core::Subscription m_dataChanges;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    void openPublicListing();

    QLabel *m_title = nullptr;
    QAbstractButton *m_publicListing = nullptr;
    QWidget *m_tabStrip = nullptr;
    PropertySegmentedTabs *m_segments = nullptr;
    QButtonGroup *m_tabs = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_statusView = nullptr;
    QPointer<PropertyFormSheet> m_form;
    QPointer<PropertyLogTab> m_expenses, m_issues;
    QPointer<PropertyOwnersTab> m_owners;
    QPointer<PropertyRentalTermsTab> m_rentalTerms;
};

} // namespace properties
