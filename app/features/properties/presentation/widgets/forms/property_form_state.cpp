/*
 * Keeps what the property form holds and converts it from and to a Property. forCreate or forEdit
 * starts a state, errors() checks it, toProperty() makes the record to save, and mergeStored()
 * takes in a newer stored record. Numbers stay as typed text until they are read, which lets
 * errors() tell an unreadable entry from a blank one. `stored` is the record that edits build on
 * and merges compare with. PropertyOwnerDraft does the same work for a single owner and shares the
 * rule that shares may not pass 100.
 */
#include "features/properties/presentation/widgets/forms/property_form_state.h"

#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"

#include "i18n/translations.h"

#include <QRegularExpression>

#include <cmath>

namespace properties {

namespace {

// Blank input becomes no value rather than an empty string.
std::optional<QString> trimmedText(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Whole numbers are shown without decimals, so 1000.0 gives "1000" and 2.5 gives "2.5". Fifteen
// digits hide binary rounding: 0.1 + 0.2 shows as "0.3".
QString numberText(const std::optional<double> &value)
{
    if (!value)
        return {};
    return *value == std::floor(*value) ? QString::number(qint64(*value)) : QString::number(*value, 'g', 15);
}

} // namespace

// A type given up front is locked: visibleFieldKeys then leaves its field out and errors() does
// not ask for it.
PropertyFormState PropertyFormState::forCreate(
    std::optional<core::PropertyType> type, std::optional<QString> parentId)
{
    PropertyFormState s;
    s.type = type;
    s.typeLocked = type.has_value();
    s.parentId = std::move(parentId);
    return s;
}

// Missing values become empty text, the same as a field left blank. mergeStored relies on this to
// bring three records into one comparable form.
PropertyFormState PropertyFormState::forEdit(const Property &property)
{
    PropertyFormState s;
    s.mode = Mode::edit;
    s.stored = property;
    s.type = core::propertyTypeFromStoredValue(property.propertyType.value_or(QString()));
    s.typeLocked = true;
    s.parentId = property.parentId;
    s.name = property.propertyName;
    s.address = property.propertyAddress.value_or(QString());
    s.area = numberText(property.propertyArea);
    s.bedrooms = numberText(property.bedroomCount);
    s.bathrooms = numberText(property.bathroomCount);
    s.price = numberText(property.listingPrice);
    s.condition = property.propertyCondition;
    s.marketType = property.marketPropertyType;
    s.listingPurpose = property.listingPurpose;
    s.rentPeriod = property.rentPeriod.value_or(core::RentPeriod::month);
    // A blank code leaves the state's initial currency in place; " etb " becomes "ETB".
    if (property.listingCurrencyCode && !property.listingCurrencyCode->trimmed().isEmpty())
        s.currencyCode = property.listingCurrencyCode->trimmed().toUpper();
    s.owners = property.owners.value_or(std::vector<PropertyOwner>());
    return s;
}

// Hands each field to StoredMerge in three versions, as typed, as last stored and as now stored,
// with a callback that puts the new stored value into the form. Returns the collected result.
core::StoredMerge PropertyFormState::mergeStored(const Property &property)
{
    // Compared as the form shows each value, so "1,000" typed and 1000 stored are one.
    const PropertyFormState typed = forEdit(toProperty());
    const PropertyFormState old = forEdit(stored.value_or(Property {}));
    const PropertyFormState fresh = forEdit(property);
    core::StoredMerge merged;
    // Takes a pointer to a member, so one lambda serves fields of different types. The callback
    // writes to this state, while `typed` is a separate copy and stays as it was.
    const auto merge = [&](auto member) {
        merged.field(typed.*member, old.*member, fresh.*member, [&] { this->*member = fresh.*member; });
    };
    merge(&PropertyFormState::name);
    merge(&PropertyFormState::address);
    merge(&PropertyFormState::area);
    merge(&PropertyFormState::bedrooms);
    merge(&PropertyFormState::bathrooms);
    merge(&PropertyFormState::price);
    merge(&PropertyFormState::condition);
    merge(&PropertyFormState::marketType);
    merge(&PropertyFormState::listingPurpose);
    merge(&PropertyFormState::rentPeriod);
    merge(&PropertyFormState::currencyCode);
    // From here on this record is the base for the next merge and for toProperty, so it may be
    // replaced only after `old` was taken from it.
    stored = property;
    // Owners are not merged: the stored list replaces the form's outright.
    owners = fresh.owners;
    return merged;
}

// A parent id of blanks alone counts as none.
bool PropertyFormState::isRoot() const
{
    return !parentId.has_value() || parentId->trimmed().isEmpty();
}

// Rooms and buildings show the details at any level, other types only at the top level and never
// for a site. A root with no type chosen yet shows them too, since an empty type is not equal to
// site.
bool PropertyFormState::showsRoomDetails() const
{
    if (type == core::PropertyType::room || type == core::PropertyType::building)
        return true;
    return isRoot() && type != core::PropertyType::site;
}

// Commas count as grouping signs and are dropped wherever they stand, so "1,000" reads 1000 and
// "1,5" reads 15. Blank and unreadable text both give no value; a caller that must tell them apart
// checks for blank first, as errors() does.
std::optional<double> PropertyFormState::readNumber(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Keeps the longest valid beginning of the text. With two decimals "1,234.567" becomes "1234.56"
// and "12abc" becomes "12", while ".5" becomes empty because a digit has to come first.
QString PropertyFormState::filterDecimal(const QString &text, int decimals)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    const QRegularExpression leading(QStringLiteral("^\\d+\\.?\\d{0,%1}").arg(decimals));
    const QRegularExpressionMatch match = leading.match(t);
    return match.hasMatch() ? match.captured(0) : QString();
}

// With two decimals the pattern admits "1,250.5", and also a half-typed "12." or nothing at all.
// With none it admits digits alone, without commas.
QString PropertyFormState::decimalPattern(int decimals)
{
    if (decimals == 0)
        return QStringLiteral("[0-9]*");
    return QStringLiteral("[0-9,]*(\\.[0-9]{0,%1})?").arg(decimals);
}

// Leaves out the owner whose id is `except`, so one being edited is not counted with both the old
// and the new share. An empty `except` leaves nobody out. An owner without a share adds 0.
double PropertyFormState::shareTotal(const std::vector<PropertyOwner> &owners, const QString &except)
{
    double total = 0;
    for (const PropertyOwner &owner : owners)
        if (except.isEmpty() || owner.id != except)
            total += owner.ownershipPercentage.value_or(0);
    return total;
}

// With owners at 60 and 30, changing the second to 40 gives 60 + 40 = 100 and fits; 41 does not.
// The small excess over 100 absorbs rounding in the sum. No share at all fits whatever the others
// hold.
bool PropertyFormState::shareFits(
    const std::vector<PropertyOwner> &owners, std::optional<double> share, const QString &except)
{
    return !share || shareTotal(owners, except) + *share <= 100.000001;
}

QMap<QString, bool> PropertyFormState::allFieldsExpanded()
{
    QMap<QString, bool> out;
    for (const QString &key : {FieldKey::name, FieldKey::type, FieldKey::address, FieldKey::area,
             FieldKey::roomDetails, FieldKey::marketType, FieldKey::condition, FieldKey::picture})
        out.insert(key, true);
    return out;
}

// Lists the sections that can be seen at the moment, and with them the ones that areAllExpanded
// and toggleExpandAll act on.
QStringList PropertyFormState::visibleFieldKeys(bool showsAddress, bool hasPicture) const
{
    QStringList keys {FieldKey::name};
    if (mode == Mode::create && !typeLocked)
        keys << FieldKey::type;
    if (showsAddress)
        keys << FieldKey::address;
    keys << FieldKey::area;
    if (showsRoomDetails())
        keys << FieldKey::roomDetails;
    if (showMore) {
        keys << FieldKey::marketType << FieldKey::condition;
        if (hasPicture)
            keys << FieldKey::picture;
    }
    return keys;
}

// A key without an entry counts as collapsed. Name and area are in the list in every case, so the
// answer never comes from an empty list.
bool PropertyFormState::areAllExpanded(bool showsAddress, bool hasPicture) const
{
    for (const QString &key : visibleFieldKeys(showsAddress, hasPicture))
        if (!expandedFields.value(key, false))
            return false;
    return true;
}

// One collapsed section is enough to open them all; they close only when all of them are open.
// Sections out of sight keep their state.
void PropertyFormState::toggleExpandAll(bool showsAddress, bool hasPicture)
{
    const bool target = !areAllExpanded(showsAddress, hasPicture);
    for (const QString &key : visibleFieldKeys(showsAddress, hasPicture))
        expandedFields[key] = target;
}

void PropertyFormState::toggleShowMore()
{
    showMore = !showMore;
    // The extra sections come up opened each time they are shown. Marking the picture does no harm
    // when there is none, because visibleFieldKeys decides whether it counts.
    if (showMore)
        for (const QString &key : {FieldKey::marketType, FieldKey::condition, FieldKey::picture})
            expandedFields[key] = true;
}

QString PropertyFormState::fieldKeyOf(Field field)
{
    switch (field) {
    case Field::name:
        return FieldKey::name;
    case Field::type:
        return FieldKey::type;
    case Field::area:
        return FieldKey::area;
    // Both counts are edited in one section. Price and owners have no section key and give an
    // empty string.
    case Field::bedrooms:
    case Field::bathrooms:
        return FieldKey::roomDetails;
    case Field::price:
    case Field::owners:
        break;
    }
    return {};
}

// Empty only when both counts are blank. If just one is, it is shown as 0: bedrooms "3" with blank
// bathrooms reads as 3 and 0.
QString PropertyFormState::roomSummary() const
{
    if (bedrooms.trimmed().isEmpty() && bathrooms.trimmed().isEmpty())
        return {};
    const auto count
        = [](const QString &text) { return text.trimmed().isEmpty() ? QStringLiteral("0") : text.trimmed(); };
    return count(bedrooms) + QLatin1Char(' ') + SlangUtils::tr(QStringLiteral("beds")) + QStringLiteral(", ")
        + count(bathrooms) + QLatin1Char(' ') + SlangUtils::tr(QStringLiteral("baths"));
}

// Codes are trimmed and put in capitals before use as keys, so "usd " and "USD" become one entry
// and the later one wins. Entries without a code are dropped.
QList<core::Currency> PropertyFormState::availableListingCurrencies(
    const QList<core::Currency> &catalogue, const QString &current)
{
    QMap<QString, core::Currency> byCode; // sorted by code, plain character order
    for (const core::Currency &currency : catalogue) {
        const QString code = currency.code.trimmed().toUpper();
        if (!code.isEmpty())
            byCode.insert(code, core::Currency {code, currency.name, currency.symbol});
    }
    const QString wanted = current.trimmed().toUpper();
    // A current code the catalogue lacks is added with the code as its name and symbol, so the
    // selected currency is still among the choices.
    if (!wanted.isEmpty() && !byCode.contains(wanted))
        byCode.insert(wanted, core::Currency {wanted, wanted, wanted});
    return byCode.values();
}

core::Currency PropertyFormState::listingCurrencyForCode(
    const QString &code, const QList<core::Currency> &options)
{
    const QString wanted = code.trimmed().toUpper();
    for (const core::Currency &option : options)
        if (option.code.toUpper() == wanted)
            return option;
    // Reached only when no option matched. A blank code falls back to the birr, and an unknown one
    // stands for its own name and symbol.
    if (wanted.isEmpty())
        return {QStringLiteral("ETB"), QStringLiteral("Ethiopian Birr"), QStringLiteral("Br")};
    return {wanted, wanted, wanted == QLatin1String("ETB") ? QStringLiteral("Br") : wanted};
}

// An empty map means the form can be saved. Each field has at most one message.
QMap<PropertyFormState::Field, QString> PropertyFormState::errors() const
{
    QMap<Field, QString> out;
    // A name of blanks alone is no name.
    if (name.trimmed().isEmpty())
        out.insert(Field::name, SlangUtils::tr(QStringLiteral("propertyNameRequired")));
    if (mode == Mode::create && !typeLocked && !type)
        out.insert(Field::type, SlangUtils::tr(QStringLiteral("propertyTypeRequired")));
    // Blank is allowed, as these fields are optional; only text that does not read as a number is
    // reported.
    const auto number = [&](Field field, const QString &text) {
        if (!text.trimmed().isEmpty() && !readNumber(text))
            out.insert(field, SlangUtils::tr(QStringLiteral("enterValidNumber")));
    };
    number(Field::area, area);
    number(Field::bedrooms, bedrooms);
    number(Field::bathrooms, bathrooms);
    if (!price.trimmed().isEmpty() && !readNumber(price))
        out.insert(Field::price, SlangUtils::tr(QStringLiteral("listingPriceInvalid")));
    // Checked for a root only, as toProperty sends no owners with a new child property. The limit
    // is the one shareFits uses.
    if (isRoot() && shareTotal(owners) > 100.000001)
        out.insert(Field::owners, SlangUtils::tr(QStringLiteral("combinedOwnershipLimit")));
    return out;
}

// Starts from the stored record, so whatever the form does not show is passed on unchanged. Type
// and parent are written only on creation; an edit keeps the stored ones.
Property PropertyFormState::toProperty() const
{
    Property p = stored.value_or(Property {});
    p.propertyName = name.trimmed();
    if (mode == Mode::create) {
        p.propertyType = type ? std::optional<QString>(core::enumName(*type)) : std::nullopt;
        p.parentId = parentId && !parentId->trimmed().isEmpty() ? parentId : std::nullopt;
    }
    p.propertyAddress = trimmedText(address);
    p.propertyArea = readNumber(area);
    p.bedroomCount = readNumber(bedrooms);
    p.bathroomCount = readNumber(bathrooms);
    p.propertyCondition = condition;
    p.marketPropertyType = marketType;
    p.listingPurpose = listingPurpose;
    p.listingPrice = readNumber(price);
    p.listingCurrencyCode = trimmedText(currencyCode.toUpper());
    // The state holds a rent period even for a sale, so it is passed on only when the purpose is
    // rent.
    p.rentPeriod
        = listingPurpose == core::PropertyListingPurpose::rent ? std::optional(rentPeriod) : std::nullopt;
    // Owners entered before the first save go with the new property; a stored property's owners are
    // changed one by one through the owner writes.
    if (mode == Mode::create)
        p.owners = isRoot() && !owners.empty() ? std::optional(owners) : std::nullopt;
    return p;
}

PropertyOwnerDraft PropertyOwnerDraft::of(const PropertyOwner &owner)
{
    PropertyOwnerDraft d;
    d.id = owner.id;
    d.name = owner.name;
    d.email = owner.email.value_or(QString());
    d.phone = owner.phone.value_or(QString());
    // No share leaves the text blank, which toOwner reads back as no share rather than 0.
    if (owner.ownershipPercentage)
        d.share = ownershipShareText(*owner.ownershipPercentage);
    d.isPrimary = owner.isPrimary;
    return d;
}

// `owners` is the whole list, which may still hold the earlier version of this owner; its id keeps
// that share out of the total.
QMap<PropertyOwnerDraft::Field, QString> PropertyOwnerDraft::errors(
    const std::vector<PropertyOwner> &owners) const
{
    QMap<Field, QString> out;
    if (name.trimmed().isEmpty())
        out.insert(Field::name, SlangUtils::tr(QStringLiteral("required")));
    static const QRegularExpression emailForm(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!email.trimmed().isEmpty() && !emailForm.match(email.trimmed()).hasMatch())
        out.insert(Field::email, SlangUtils::tr(QStringLiteral("emailInvalidError")));
    std::optional<double> value;
    if (!share.trimmed().isEmpty()) {
        bool ok = false;
        // Unlike readNumber this does not drop commas, so "12,5" is reported as an error instead
        // of being read as 125.
        const double v = share.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < 0 || v > 100)
            out.insert(Field::share, SlangUtils::tr(QStringLiteral("ownershipPercentageRange")));
        else
            value = v;
    }
    // The total is looked at only when the share itself is valid, so one entry does not raise both
    // messages.
    if (!out.contains(Field::share) && !PropertyFormState::shareFits(owners, value, id))
        out.insert(Field::total, SlangUtils::tr(QStringLiteral("combinedOwnershipLimit")));
    return out;
}

// Unreadable share text would turn into 0 here, so errors() has to be checked before the result is
// saved.
PropertyOwner PropertyOwnerDraft::toOwner() const
{
    std::optional<double> value;
    if (!share.trimmed().isEmpty())
        value = share.trimmed().toDouble();
    return PropertyOwner::create(name.trimmed(), id.isEmpty() ? std::nullopt : std::optional(id),
        trimmedText(email), trimmedText(phone), value, isPrimary);
}

} // namespace properties
