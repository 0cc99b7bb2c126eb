#pragma once

#include "core/country.h"
#include "core/enums.h"
#include "core/stored_merge.h"
#include "features/properties/domain/entities/property.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace properties {

// What the property form holds between edits, its checks and the property it saves.
struct PropertyFormState {
    enum class Mode { create, edit };
    // The fields a message can stand beside.
    enum class Field { name, type, area, bedrooms, bathrooms, price, owners };

    Mode mode = Mode::create;
    std::optional<Property> stored; // the property edited
    std::optional<core::PropertyType> type;
    std::optional<QString> parentId;
    bool typeLocked = false;
    QString name, address, area, bedrooms, bathrooms, price;
    std::optional<core::AssetCondition> condition;
    std::optional<core::MarketPropertyType> marketType;
    std::optional<core::PropertyListingPurpose> listingPurpose;
    core::RentPeriod rentPeriod = core::RentPeriod::month;
    QString currencyCode = QStringLiteral("ETB");
    std::vector<PropertyOwner> owners;
    // The market type, condition, listing and picture sections show.
    bool showMore = true;
    // Whether each field row is open, by its key; a missing key reads as closed.
    QMap<QString, bool> expandedFields = allFieldsExpanded();

    // The keys of the field rows, in the order they stand.
    struct FieldKey {
        static inline const QString name = QStringLiteral("Property Name");
        static inline const QString type = QStringLiteral("Property Type");
        static inline const QString address = QStringLiteral("Property Address");
        static inline const QString area = QStringLiteral("Property Area");
        static inline const QString roomDetails = QStringLiteral("Room Details");
        static inline const QString marketType = QStringLiteral("Property Item Type");
        static inline const QString condition = QStringLiteral("Property Condition");
        static inline const QString picture = QStringLiteral("Property Picture");
    };
    static QMap<QString, bool> allFieldsExpanded();
    // The rows shown now; `showsAddress` and `hasPicture` are the host's rules.
    QStringList visibleFieldKeys(bool showsAddress, bool hasPicture) const;
    bool areAllExpanded(bool showsAddress, bool hasPicture) const;
    // Opens every shown row when one is closed, else closes them all.
    void toggleExpandAll(bool showsAddress, bool hasPicture);
    // Shows or hides the optional sections; shown again, they open.
    void toggleShowMore();
    // The row a message stands in, empty for none.
    static QString fieldKeyOf(Field field);
    // "3 Beds, 0 Baths"; empty when neither count is typed.
    QString roomSummary() const;

    static PropertyFormState forCreate(
        std::optional<core::PropertyType> type, std::optional<QString> parentId);
    static PropertyFormState forEdit(const Property &property);
    // The edited property as stored anew (written elsewhere): each field left as the old stored row
    // had it takes the new value, what the user changed stays.
    core::StoredMerge mergeStored(const Property &property);

    // Owners belong to properties without a parent.
    bool isRoot() const;
    bool showsRoomDetails() const;

    // The message of every field that would not save, by key; empty when the form saves.
    QMap<Field, QString> errors() const;
    // The property to send: names and texts trimmed, numbers read with their thousand separators
    // removed, the owners entered so far included when creating.
    Property toProperty() const;

    // A number as typed: thousand separators removed; none for empty text, or text that is no number.
    static std::optional<double> readNumber(const QString &text);
    // What the area and bathroom inputs keep of a text: the digits with at most `decimals` after one
    // dot; "1,000" keeps 1000.
    static QString filterDecimal(const QString &text, int decimals);
    // What a number input lets through while typing: digits and thousand separators, then at most
    // `decimals` decimals after one dot.
    static QString decimalPattern(int decimals);
    // The sum of the owners' shares without the one whose id is `except`; a missing share counts 0.
    static double shareTotal(const std::vector<PropertyOwner> &owners, const QString &except = {});
    // Whether `share` fits beside the others (a tolerance of 0.000001 above 100).
    static bool shareFits(
        const std::vector<PropertyOwner> &owners, std::optional<double> share, const QString &except);

    // The currencies a price may be in: the catalogue's by trimmed upper-case code (a later one of
    // a code wins, blank codes skipped), `current` added under its own code when missing, by code.
    static QList<core::Currency> availableListingCurrencies(
        const QList<core::Currency> &catalogue, const QString &current);
    // The option of `code`; the Ethiopian birr for a blank code, else the code as its own currency.
    static core::Currency listingCurrencyForCode(const QString &code, const QList<core::Currency> &options);
};

// The add or edit form of one owner.
struct PropertyOwnerDraft {
    enum class Field { name, email, share, total };
    QString id; // empty while adding
    QString name, email, phone, share;
    bool isPrimary = false;

    static PropertyOwnerDraft of(const PropertyOwner &owner);
    // Messages by field; `owners` are those the combined share is taken over.
    QMap<Field, QString> errors(const std::vector<PropertyOwner> &owners) const;
    // The owner to keep; a new id when adding.
    PropertyOwner toOwner() const;
};

} // namespace properties
