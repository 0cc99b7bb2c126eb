#pragma once

#include "core/service/local_media_utility.h"
#include "features/properties/models/property_model.h"
#include "features/properties/presentation/widgets/forms/property_form_state.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class LeaseEntityOverviewHeader;
class QComboBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace catalogue {
class PropertyBloc;
}

namespace core {
class CraftedDropdownField;
class CraftedTextFormField;
class ExpandableItem;
} // namespace core

namespace properties {

class PropertyActionButton;
class PropertyOwnerEditor;

using PropertyFormMode = PropertyFormState::Mode;
// Lets the user choose a picture and hands it back prepared for upload; none when cancelled.
using PropertyPicturePicker = std::function<QCoro::Task<std::optional<core::PreparedLocalMedia>>()>;
// A property picture through `media`, prepared as a property picture is (kept alive while it runs).
PropertyPicturePicker propertyPicturePicker(std::shared_ptr<core::LocalMediaUtility> media);

// The inputs of the form as last built; the host keeps it and checks the form through it.
struct PropertyFormKey {
    QPointer<core::CraftedTextFormField> name, address, area, bedrooms, bathrooms, price;
    QPointer<core::CraftedDropdownField> currency;
    QPointer<QLabel> typeError, ownersError, formError, pictureError;
    // The field rows by their key.
    QMap<QString, QPointer<core::ExpandableItem>> rows;
    QPointer<PropertyActionButton> expandAll;
    QPointer<QWidget> ownersBox;
    QPointer<QVBoxLayout> ownersList;
    QPointer<PropertyOwnerEditor> ownerEditor;
    QPointer<PropertyActionButton> save;
    QPointer<LeaseEntityOverviewHeader> header;

    // Puts each message beside its field and clears the others, opening the rows that hold one;
    // true when the values save.
    bool validate(PropertyFormState &values) const;
    // A failed save, under the form; empty text hides it.
    void showFailure(const QString &message) const;
};

// The create and edit form of one property. It holds nothing of its own: every build reads the
// host's values, and every change goes to a host operation, or for a stored property's owners to
// the property controller. The host places the card, the save action and the owners card.
class PropertyFormMixin {
public:
    virtual ~PropertyFormMixin() = default;

    PropertyFormMode formMode() const
    {
        return isEditing() ? PropertyFormMode::edit : PropertyFormMode::create;
    }

protected:
    // The header (level icon, picture, the path of `hierarchyProperties` above the property, whose
    // steps `onOpenAncestor` opens, the public listing), the field rows in their sections with More
    // or Less and Expand or Collapse; `leadingSection` above the details.
    QWidget *buildPropertyFormCard(QWidget *parent,
        const std::vector<PropertyModel> &hierarchyProperties = {}, QWidget *leadingSection = nullptr,
        std::function<void(const PropertyModel &)> onOpenAncestor = {});
    // "Create" or "Save"; busy while a save runs and then without a handler.
    QWidget *buildPropertyFloatingAction(QWidget *parent);
    // The owners of a property without a parent, with add, edit and remove; none otherwise.
    QWidget *buildOwnersCard(QWidget *parent);
    // Builds again through `place`, keeping an open owner editor and what was typed into it.
    void rebuildKeepingOwnerEditor(const std::function<void()> &place);
    // Places the header's action for the form's width now; the host calls it on a resize.
    void placeHeaderAction();
    // Turns the spinner in the text fields on while an edited property is re-read, off after.
    void showRefreshing();

    // The host's state.
    virtual bool isEditing() const = 0;
    virtual const PropertyFormState &formValues() const = 0;
    virtual std::vector<PropertyOwner> &owners() = 0;
    virtual bool isLoading() const = 0;
    // The stored property is being read again: the text fields wait for it.
    virtual bool isRefreshing() const { return false; }
    virtual PropertyFormKey &formKey() = 0;
    virtual catalogue::PropertyBloc &propertyBloc() = 0;
    virtual QString propertyScope() const = 0;
    virtual bool shouldShowAddressField() const = 0;
    // The width the form's card is given; 0 while unknown (the header then stacks its action).
    virtual int availableFormWidth() const { return 0; }
    // The stored property may be listed publicly from the form's header.
    virtual bool offersPublicListing() const { return false; }

    // The picture: one newly picked and not saved yet, the stored ones to delete on save.
    virtual const std::optional<QByteArray> &pictureFile() const = 0;
    virtual const QStringList &removePictureUrls() const = 0;
    virtual bool isPickingPicture() const = 0;
    virtual void setPickingPicture(bool picking) = 0;
    // Empty: the form has no picture row.
    virtual PropertyPicturePicker picturePicker() const = 0;

    // The host's operations.
    virtual void onSaveOrUpdateProperty() = 0;
    virtual void onToggleShowMore() = 0;
    virtual void onToggleExpandAll() = 0;
    virtual void onExpansionItemChanged(const QString &fieldKey, bool expanded) = 0;
    virtual void onOpenPublicListing() { }
    virtual void onPropertyNameChanged(const QString &text) = 0;
    virtual void onAddressChanged(const QString &text) = 0;
    virtual void onAreaChanged(const QString &text) = 0;
    virtual void onRoomCountsChanged(const QString &bedrooms, const QString &bathrooms) = 0;
    virtual void onListingPriceChanged(const QString &text) = 0;
    virtual void onPropertyTypeChanged(core::PropertyType type) = 0;
    virtual void onConditionChanged(std::optional<core::AssetCondition> condition) = 0;
    virtual void onMarketPropertyTypeChanged(std::optional<core::MarketPropertyType> type) = 0;
    virtual void onListingPurposeChanged(std::optional<core::PropertyListingPurpose> purpose) = 0;
    virtual void onRentPeriodChanged(std::optional<core::RentPeriod> period) = 0;
    virtual void onListingCurrencyChanged(std::optional<QString> code) = 0;
    virtual void setPropertyPictureFile(std::optional<QByteArray> bytes) = 0;
    virtual void setRemovePictureUrls(QStringList urls) = 0;
    // The page's own owner editor (none: add); empty: the form's editor serves.
    virtual std::function<void(std::optional<PropertyOwner>)> onEditOwnerInline() const = 0;

    // Lists the host's owners again in the owners card, when it shows.
    void rebuildOwnerRows();

private:
    // One owner's actions menu.
    QWidget *ownerMenu(const PropertyOwner &owner, QWidget *parent);
    bool isStoredProperty() const;
    // The header's width within the details section.
    int headerWidth() const;
    QWidget *buildFormHeader(QWidget *parent, const std::vector<PropertyModel> &hierarchyProperties,
        std::function<void(const PropertyModel &)> onOpen);
    void buildMarketAndConditionRows(QWidget *column,
        const std::function<core::ExpandableItem *(const QString &, const char *, const char *,
            const QString &, char32_t, QWidget *, QWidget *, bool)> &row);
    QWidget *buildListingFields(QWidget *parent);
    QWidget *buildPictureSection(QWidget *parent);
    // The stored pictures not marked for removal.
    QStringList keptPictureUrls() const;
    // "Selected", "Uploaded" or empty.
    QString pictureSummary() const;
    QList<core::Currency> availableListingCurrencies() const;
    void relabelExpandAll();
    QCoro::Task<> pickPropertyPicture();
    void openOwnerEditor(std::optional<PropertyOwner> owner, std::optional<PropertyOwnerDraft> typed = {});
    void removeOwner(const PropertyOwner &owner);
};

} // namespace properties
