#pragma once

#include "core/broadcast.h"
#include "core/enums.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "features/properties/presentation/widgets/details/property_rental_terms_tab.h"
#include "features/properties/presentation/widgets/forms/property_form_mixin.h"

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
class PropertyDetailsSkeleton;
} // namespace catalogue

namespace routing {
class PageContext;
}

namespace properties {

class PropertyDetailsPager;
class PropertyLogTab;
class PropertyOwnersTab;
class PropertySegmentedTabs;

// One stored property: its form, its expenses and issues, its owners (top-level properties) and
// its rental terms, as tabs. The
// property is checked against the signed-in account when the page opens; a property that is gone
// or out of reach shows the reason with Retry. The page holds the form's values and saves them;
// with only the form it creates a property or edits the one it is given.
class PropertyDetailsPage : public QWidget, public PropertyFormMixin {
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
    // Only the form, without the tabs: a new property, or `values.stored` edited.
    PropertyDetailsPage(catalogue::PropertyBloc &bloc, PropertyFormState values, QWidget *parent = nullptr);
    ~PropertyDetailsPage() override;

    // The form's values as typed so far.
    const PropertyFormState &formValues() const override { return m_values; }
    // A picture picked and not saved yet, the stored ones to delete on save.
    const std::optional<QByteArray> &pictureFile() const override { return m_pictureFile; }
    const QStringList &removePictureUrls() const override { return m_removePictureUrls; }
    bool isPickingPicture() const override { return m_pickingPicture; }
    bool isSaving() const { return m_saving; }
    // A stored property whose form or picture holds changes not saved yet.
    bool hasUnsavedChanges() const;
    // Only the form: called once the controller has stored the property.
    std::function<void(const Property &)> onSaved;
    // Only the form: reads the stored row again just before an edit is sent, so that the edit
    // replaces only the form's fields on it; none: the property is gone.
    std::function<QCoro::Task<std::optional<Property>>()> readStored;
    // Lets the user pick the property's picture; empty: the form has no picture row.
    PropertyPicturePicker pickImage;
    // Set before the page shows (the form is built with its picture row or without).
    void setPicturePicker(PropertyPicturePicker picker);
    // Only the form: reads one stored property, for the path above the form's property; none: the
    // form shows no path.
    std::function<QCoro::Task<std::optional<PropertyModel>>(QString propertyId)> readProperty;
    // Only the form: follows the stored property through `readStored` while the page lives (a field
    // the user left takes a value written elsewhere; what the user typed stays, and the form says so),
    // and the path above it through `readProperty`.
    void followStored(const routing::PageContext &context);
    // Reads the properties above the form's property again and shows their path.
    QCoro::Task<> loadHierarchy();
    const std::vector<PropertyModel> &hierarchyProperties() const { return m_hierarchy; }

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
    // A section the host puts first in the form (the leasing workspace's property chooser); made
    // again with each build of the form.
    void setLeadingSection(std::function<QWidget *(QWidget *parent)> builder);
    const std::optional<PropertyModel> &property() const { return m_property; }
    // The stored property was changed elsewhere while the form holds input that differs from it.
    bool storedChanged() const { return m_storedChanged; }
    // Puts the stored property into the form in place of what the user typed.
    void useStoredValues();
    // The unresolved counts the expenses and issues tabs show.
    qint64 unresolvedExpenses() const { return m_unresolvedExpenses; }
    qint64 unresolvedIssues() const { return m_unresolvedIssues; }

signals:
    // Another tab shows, or the property's tabs came (then with the tab they open on).
    void tabShown(properties::PropertyDetailsPage::Tab tab);
    // A save of the form started or ended.
    void savingChanged(bool saving);

protected:
    // F5 reads the shown tab again (the property, its records or its terms), as a pull would on a
    // phone; on the page that could not open the property, the property.
    void keyPressEvent(QKeyEvent *event) override;
    bool isEditing() const override { return m_values.mode == PropertyFormState::Mode::edit; }
    std::vector<PropertyOwner> &owners() override { return m_values.owners; }
    bool isLoading() const override { return m_saving; }
    bool isRefreshing() const override { return m_refreshes > 0; }
    PropertyFormKey &formKey() override { return m_formKey; }
    catalogue::PropertyBloc &propertyBloc() override { return m_bloc; }
    QString propertyScope() const override { return m_scope; }
    bool shouldShowAddressField() const override { return m_values.isRoot(); }
    bool offersPublicListing() const override;
    // A resized form places its header's action for its new width.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The form's page inside its column's margins, at most the column's width.
    int availableFormWidth() const override
    {
        return m_form && m_form->width() > 0 ? std::min(m_form->width(), m_values.showMore ? 1180 : 760) - 32
                                             : 0;
    }
    void onSaveOrUpdateProperty() override;
    void onToggleShowMore() override;
    void onToggleExpandAll() override;
    void onExpansionItemChanged(const QString &fieldKey, bool expanded) override
    {
        m_values.expandedFields[fieldKey] = expanded;
    }
    void onOpenPublicListing() override { openPublicListing(); }
    void onMarketPropertyTypeChanged(std::optional<core::MarketPropertyType> type) override
    {
        m_values.marketType = type;
    }
    void onPropertyNameChanged(const QString &text) override { m_values.name = text; }
    void onAddressChanged(const QString &text) override { m_values.address = text; }
    void onAreaChanged(const QString &text) override { m_values.area = text; }
    void onRoomCountsChanged(const QString &bedrooms, const QString &bathrooms) override;
    void onListingPriceChanged(const QString &text) override { m_values.price = text; }
    void onPropertyTypeChanged(core::PropertyType type) override;
    void onConditionChanged(std::optional<core::AssetCondition> condition) override;
    void onListingPurposeChanged(std::optional<core::PropertyListingPurpose> purpose) override;
    void onRentPeriodChanged(std::optional<core::RentPeriod> period) override;
    void onListingCurrencyChanged(std::optional<QString> code) override;
    std::function<void(std::optional<PropertyOwner>)> onEditOwnerInline() const override { return {}; }
    void setPickingPicture(bool picking) override;
    PropertyPicturePicker picturePicker() const override { return pickImage; }
    void setPropertyPictureFile(std::optional<QByteArray> bytes) override;
    void setRemovePictureUrls(QStringList urls) override;

private:
    // Builds the form into its tab, or the whole page when only the form shows.
    void placeForm();
    void followAppearance();
    void onBlocState();
    void setSaving(bool saving);
    QCoro::Task<> sendEdit();
    std::optional<QList<QByteArray>> pictureFiles() const
    {
        return m_pictureFile ? std::optional(QList<QByteArray> {*m_pictureFile}) : std::nullopt;
    }
    std::optional<QStringList> removedPictures() const
    {
        return m_removePictureUrls.isEmpty() ? std::nullopt : std::optional(m_removePictureUrls);
    }
    // Takes the stored row as it is now (owners, terms, pictures, listing and the fields the user left,
    // written elsewhere) under what was typed, so that a save replaces only what the user changed.
    void takeStored(const Property &property);
    QCoro::Task<> readStoredAgain();
    void showProperty();
    void showError(const QString &message);
    void relabelTabs();
    QCoro::Task<> loadCounts();
    // Reads the stored row again; `report` shows a failure as a toast.
    QCoro::Task<> refreshStored(bool report = false);
    bool isRoot() const;

    // None when only the form shows.
    std::optional<Services> m_services;
    catalogue::PropertyBloc &m_bloc;
    QString m_propertyId;
    const routing::PageContext *m_context = nullptr;
    bool m_formOnly = false;
    PropertyFormState m_values;
    PropertyFormKey m_formKey;
    QString m_scope;
    bool m_saving = false;
    bool m_storedChanged = false;
    std::optional<QByteArray> m_pictureFile;
    QStringList m_removePictureUrls;
    bool m_pickingPicture = false;
    std::optional<PropertyModel> m_property;
    Tab m_tab = Tab::property;
    qint64 m_unresolvedExpenses = 0, m_unresolvedIssues = 0;
    quint64 m_loadGeneration = 0, m_countsGeneration = 0, m_refreshGeneration = 0;
    bool m_loading = false;
    int m_refreshes = 0; // reads of the stored property under way
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    void openPublicListing();

    // Opens the catalogue at an ancestor tapped in the form's path.
    void openAncestor(const PropertyModel &ancestor);
    std::vector<PropertyModel> m_hierarchy;
    std::function<QWidget *(QWidget *parent)> m_leadingSection;
    quint64 m_hierarchyGeneration = 0;

    QLabel *m_title = nullptr;
    QWidget *m_tabStrip = nullptr;
    PropertySegmentedTabs *m_segments = nullptr;
    QButtonGroup *m_tabs = nullptr;
    PropertyDetailsPager *m_stack = nullptr;
    QWidget *m_statusView = nullptr;
    // The failure last shown there, as it was given: drawn again in a new language or theme.
    QString m_failure;
    catalogue::PropertyDetailsSkeleton *m_skeleton = nullptr;
    QPointer<QWidget> m_form;
    QPointer<PropertyLogTab> m_expenses, m_issues;
    QPointer<PropertyOwnersTab> m_owners;
    QPointer<PropertyRentalTermsTab> m_rentalTerms;
};

} // namespace properties
