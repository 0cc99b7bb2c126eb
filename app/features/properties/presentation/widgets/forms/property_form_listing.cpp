/*
 * Builds the listing fields and the picture section of the property form, and runs the picking of
 * a picture. Widgets are filled from formValues() and report edits through the on...Changed
 * methods. Pointers to the price, currency and picture error widgets go into formKey(), so that
 * later steps can reach them. The picture state has two parts, the newly picked file and the
 * stored pictures marked for removal, and the remove button and pickPropertyPicture() set both
 * together. Neither starts while the form is loading or another pick is running.
 */
#include "features/properties/presentation/widgets/forms/property_form_mixin.h"

#include "config/theme/app_theme.h"
#include "core/kit/adaptive_media_image.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "core/service/country_service.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/forms/property_form_parts.h"
#include "features/properties/presentation/widgets/forms/property_form_support.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

namespace properties {

namespace {

// A free coroutine with the pointer as a by-value parameter: the parameter lives in the
// coroutine's frame, so the media object stays alive until the pick has finished.
QCoro::Task<std::optional<core::PreparedLocalMedia>> pickWith(std::shared_ptr<core::LocalMediaUtility> media)
{
    co_return co_await media->pickImage();
}

} // namespace

PropertyPicturePicker propertyPicturePicker(std::shared_ptr<core::LocalMediaUtility> media)
{
    // This lambda is not a coroutine itself. The captures of a coroutine lambda live in the lambda
    // object and would be gone if that were destroyed during the wait.
    return [media = std::move(media)] { return pickWith(media); };
}

// The fields are laid out for the values held at the time of the call. Labels, object names and
// the rent period do not adapt afterwards, so a change of purpose needs a new box. `parent` must
// not be null.
QWidget *PropertyFormMixin::buildListingFields(QWidget *parent)
{
    const PropertyFormState &values = formValues();
    PropertyFormKey &key = formKey();
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("propertyListingFields"));
    auto *column = new QVBoxLayout(box);
    // Takes the side padding of a surrounding expandable item so that the edges line up; without
    // one it is 16 in a window at least 600 wide and 12 in a narrower one.
    const int side = core::ExpandableItemInsets::horizontalPaddingOf(parent).value_or(
        parent->window() && parent->window()->width() >= 600 ? 16 : 12);
    column->setContentsMargins(side, 8, side, 8);
    column->setSpacing(8);

    core::CraftedDropdownOptions purpose = plainDropdown(QStringLiteral("listingPurpose"), FormIcon::agent);
    // An invalid QVariant stands for "not set" throughout this dropdown. It keeps the empty choice
    // apart from an enum value of 0, since the purposes are carried as ints.
    purpose.includeNullOption = true;
    purpose.items = {
        QVariant(int(core::PropertyListingPurpose::rent)), QVariant(int(core::PropertyListingPurpose::sale))};
    purpose.value = values.listingPurpose ? QVariant(int(*values.listingPurpose)) : QVariant();
    purpose.itemLabel = [](const QVariant &item) -> std::optional<QString> {
        return item.isValid()
            ? SlangUtils::tr(core::translationKey(core::PropertyListingPurpose(item.toInt())))
            : SlangUtils::tr(QStringLiteral("notSet"));
    };
    purpose.itemIcon = [](const QVariant &item) -> std::optional<char32_t> {
        if (!item.isValid())
            return TileIcon::block;
        return core::PropertyListingPurpose(item.toInt()) == core::PropertyListingPurpose::rent
            ? FormIcon::key
            : FormIcon::sell;
    };
    // Turns the item back into the enum, and the empty choice into nullopt.
    purpose.onChanged = [this](const QVariant &item) {
        onListingPurposeChanged(
            item.isValid() ? std::optional(core::PropertyListingPurpose(item.toInt())) : std::nullopt);
    };
    column->addWidget(namedDropdown(purpose, QStringLiteral("listingPurpose"), box));

    // The price with its currency: side by side from 430 wide, the currency below when narrower.
    const QList<core::Currency> currencies = availableListingCurrencies();
    const core::Currency currency
        = PropertyFormState::listingCurrencyForCode(values.currencyCode, currencies);
    // False also when no purpose is set, so the price then has the label and object name of a rent
    // price.
    const bool sale = values.listingPurpose == core::PropertyListingPurpose::sale;
    key.price = new core::CraftedTextFormField(
        [&] {
            core::CraftedTextFormField::Options o;
            o.labelText = SlangUtils::tr(sale ? QStringLiteral("salePrice") : QStringLiteral("rentPrice"));
            o.hintText = SlangUtils::tr(QStringLiteral("zeroAmount"));
            o.initialValue = values.price;
            o.prefixIcon = FormIcon::payments;
            // A currency without a visible symbol is shown by its code.
            o.suffixText = currency.symbol.trimmed().isEmpty() ? currency.code : currency.symbol;
            o.isLoading = isEditing() && isRefreshing();
            return o;
        }(),
        nullptr, box);
    key.price->setObjectName(
        sale ? QStringLiteral("property_salePrice") : QStringLiteral("property_rentPrice"));
    // The old error is removed as soon as the text changes, before the new text is passed on. The
    // field is looked up through formKey() at that moment.
    QObject::connect(key.price, &core::CraftedTextFormField::textChanged, key.price, [this] {
        formKey().price->setErrorText(std::nullopt);
        onListingPriceChanged(formKey().price->text());
    });
    core::CraftedDropdownOptions choice;
    choice.label = SlangUtils::tr(QStringLiteral("currency"));
    choice.mode = core::DropdownMode::search;
    choice.useNativeButton = true;
    choice.fillWidth = true;
    for (const core::Currency &each : currencies)
        choice.items << QVariant(each.code);
    // Uses the resolved currency and not the code in the form values, so the dropdown agrees with
    // the suffix in the price field.
    choice.value = QVariant(currency.code);
    // Shared ownership, because the label function below is called after this method has returned
    // and may be copied.
    auto symbols = std::make_shared<QHash<QString, core::Currency>>();
    for (const core::Currency &each : currencies)
        symbols->insert(each.code, each);
    choice.itemLabel = [](const QVariant &item) -> std::optional<QString> { return item.toString(); };
    // Led by the symbol; the name and symbol are found by the search too.
    choice.listItemLabel = [symbols](const QVariant &item) -> std::optional<QString> {
        // A code that is not in the table is still shown by the code itself.
        const core::Currency c = symbols->value(item.toString(), {item.toString(), item.toString(), {}});
        const QString symbol = c.symbol.trimmed().isEmpty() ? c.code : c.symbol.trimmed();
        // The symbol is padded to 4 characters to line up the codes: "€" becomes "€" with three
        // spaces, then two more, then "EUR · Euro". A longer symbol is not cut, and a name equal
        // to the code is left out.
        return symbol.leftJustified(4, QLatin1Char(' ')) + QStringLiteral("  ") + c.code
            + (c.name != c.code ? QStringLiteral(" · ") + c.name : QString());
    };
    choice.showItemIcons = false;
    choice.leadingIcon = FormIcon::currency;
    choice.onChanged = [this](const QVariant &item) {
        onListingCurrencyChanged(item.isValid() ? std::optional(item.toString()) : std::nullopt);
    };
    key.currency = namedDropdown(choice, QStringLiteral("property_currency"), box);
    column->addWidget(new PropertyPriceRow(key.price, key.currency, box));

    // Only a rent has a period; for a sale or an unset purpose the field is not built.
    if (values.listingPurpose == core::PropertyListingPurpose::rent) {
        core::CraftedDropdownOptions period = plainDropdown(QStringLiteral("rentPeriod"), FormIcon::calendar);
        for (core::RentPeriod p :
            {core::RentPeriod::day, core::RentPeriod::week, core::RentPeriod::month, core::RentPeriod::year})
            period.items << QVariant(int(p));
        period.value = QVariant(int(values.rentPeriod));
        period.itemLabel = [](const QVariant &item) -> std::optional<QString> {
            return SlangUtils::tr(core::translationKey(core::RentPeriod(item.toInt())));
        };
        period.showItemIcons = false;
        period.onChanged = [this](const QVariant &item) {
            onRentPeriodChanged(
                item.isValid() ? std::optional(core::RentPeriod(item.toInt())) : std::nullopt);
        };
        column->addWidget(namedDropdown(period, QStringLiteral("rentPeriod"), box));
    }
    auto *note = new QLabel(SlangUtils::tr(QStringLiteral("listingFieldsRequiredOnlyWhenPublishing")), box);
    note->setObjectName(QStringLiteral("propertyListingNote"));
    note->setWordWrap(true);
    const Theme &theme = core::KitTheme::current();
    note->setFont(theme.text.bodySmall.font());
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurfaceVariant));
    note->setPalette(pal);
    column->addWidget(note);
    return box;
}

// The full catalogue is built on the first call and then shared by all forms, while the selection
// for the form's current code is made on each call. The service is declared first because the
// catalogue is initialised from it.
QList<core::Currency> PropertyFormMixin::availableListingCurrencies() const
{
    static const core::CountryService countries;
    static const QList<core::Currency> catalogue = countries.getAllCurrencies();
    return PropertyFormState::availableListingCurrencies(catalogue, formValues().currencyCode);
}

// The stored pictures without those marked for removal: with a and b stored and a marked, b
// remains. The list is empty for a new property and for a form without stored data.
QStringList PropertyFormMixin::keptPictureUrls() const
{
    const PropertyFormState &values = formValues();
    QStringList kept;
    if (isEditing() && values.stored)
        for (const QString &url : values.stored->propertyPictureUrls.value_or(QStringList {}))
            if (!removePictureUrls().contains(url))
                kept << url;
    return kept;
}

// A new file takes precedence. The stored pictures count as uploaded only while none is marked for
// removal; in the remaining cases the text is empty.
QString PropertyFormMixin::pictureSummary() const
{
    const PropertyFormState &values = formValues();
    if (pictureFile())
        return SlangUtils::tr(QStringLiteral("selected"));
    if (isEditing() && values.stored && !values.stored->propertyPictureUrls.value_or(QStringList {}).isEmpty()
        && removePictureUrls().isEmpty())
        return SlangUtils::tr(QStringLiteral("uploaded"));
    return {};
}

// Draws the picture state as it is now. The preview, the button labels and the handler of the
// remove button are fixed at this point, so the section has to be built again when that state
// changes.
QWidget *PropertyFormMixin::buildPictureSection(QWidget *parent)
{
    const QStringList kept = keptPictureUrls();
    const bool hasNew = pictureFile().has_value();
    const bool shows = hasNew || !kept.isEmpty();
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("propertyPictureInput"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const Theme &theme = core::KitTheme::current();
    auto *preview = new core::KitImageView(section);
    preview->setObjectName(QStringLiteral("propertyPicturePreview"));
    preview->setFixedHeight(160);
    preview->setFit(core::ImageFit::contain);
    preview->setAccessibleName(
        SlangUtils::tr(QStringLiteral("picture")) + QStringLiteral(": ") + summaryOrNotSet(pictureSummary()));
    // Captures by value, since the builder can be called after this method has returned. `shows`
    // tells a picture that failed to load from there being none.
    preview->setErrorBuilder([theme, shows](const QString &) {
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        const char32_t glyph = shows ? char32_t(0xe3ad) : char32_t(0xe3f4); // broken image, image
        icon->setText(QString::fromUcs4(&glyph, 1));
        QFont font(core::KitIcon::family());
        font.setPixelSize(72);
        icon->setFont(font);
        QPalette p = icon->palette();
        p.setColor(QPalette::WindowText, core::qc(theme.scheme.outline));
        icon->setPalette(p);
        return icon;
    });
    // Hands over the new picture's bytes and the first kept picture. value(0) gives an empty
    // string when nothing is kept, where at(0) would be out of range.
    preview->setSource(core::adaptiveMediaSource(pictureFile().value_or(QByteArray()), kept.value(0)), 800,
        QStringLiteral("none"));
    column->addWidget(preview);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const bool busy = isLoading() || isPickingPicture();
    auto *pick = new PropertyActionButton(
        {.label = SlangUtils::tr(shows ? QStringLiteral("change") : QStringLiteral("selectImage")),
            .enabled = !busy,
            .icon = char32_t(0xe3f4),
            .style = PropertyActionStyle::tonal,
            .isLoading = isPickingPicture(),
            .expand = false,
            .height = 36},
        section);
    pick->setObjectName(QStringLiteral("propertyPicturePick"));
    QObject::connect(pick, &QAbstractButton::clicked, pick, [this] { pickPropertyPicture(); });
    buttons->addWidget(pick);
    if (shows) {
        // One button with two roles: it cancels a newly picked picture, or deletes the stored
        // ones, and only the latter is drawn in the error colour.
        auto *remove = new PropertyActionButton(
            {.label = SlangUtils::tr(hasNew ? QStringLiteral("cancel") : QStringLiteral("delete")),
                .enabled = !busy,
                .icon = hasNew ? char32_t(0xe5c9) : TileIcon::deleteForever,
                .style = PropertyActionStyle::outlined,
                .expand = false,
                .height = 36,
                .foregroundColor = hasNew ? std::optional<QRgb>() : std::optional(theme.scheme.error)},
            section);
        remove->setObjectName(QStringLiteral("propertyPictureRemove"));
        remove->setAccessibleName(
            remove->options().label + QLatin1Char(' ') + SlangUtils::tr(QStringLiteral("picture")));
        // hasNew is captured as it was when the button was built, so a click does what the label
        // says.
        QObject::connect(remove, &QAbstractButton::clicked, remove, [this, hasNew] {
            // Checked again on the click, because the enabled state dates from when the button was
            // built.
            if (isLoading() || isPickingPicture())
                return;
            if (hasNew) {
                // The stored pictures count again.
                setPropertyPictureFile(std::nullopt);
                setRemovePictureUrls({});
            } else {
                // Marks all stored pictures, including those marked before. `stored` must be set
                // here; it was when the button was built, since without it nothing would be kept
                // and, with no new file, there would be no button.
                setRemovePictureUrls(formValues().stored->propertyPictureUrls.value_or(QStringList {}));
                setPropertyPictureFile(std::nullopt);
            }
        });
        buttons->addWidget(remove);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    // Kept in formKey() so that pickPropertyPicture() can show its failure here.
    formKey().pictureError = errorLabel(section, QStringLiteral("propertyPictureError"));
    column->addWidget(formKey().pictureError);
    return section;
}

// Waits for the picker, then updates the form. The form may be closed during the wait, so nothing
// of `this` may be touched after it until the host has been checked.
QCoro::Task<> PropertyFormMixin::pickPropertyPicture()
{
    if (isPickingPicture() || isLoading())
        co_return;
    // A local copy, which stays alive in the coroutine's frame even if the form goes away during
    // the wait.
    const PropertyPicturePicker picker = picturePicker();
    if (!picker)
        co_return;
    // Becomes null when the widget is destroyed. The class that uses this mixin must itself be a
    // QWidget, as a null host ends the method after the wait.
    QPointer<QWidget> host(dynamic_cast<QWidget *>(this));
    // Set before the wait, so that a second click in the meantime is turned away by the check at
    // the top.
    setPickingPicture(true);
    // Failures are only noted inside the handlers and shown at the end, once it is known that the
    // form still exists.
    QString failure;
    std::optional<core::PreparedLocalMedia> picked;
    try {
        picked = co_await picker();
    } catch (const core::LocalMediaException &error) {
        failure = RefusalTexts::shown(error.message());
    } catch (...) {
        failure = SlangUtils::tr(QStringLiteral("imageUnprepared"));
    }
    if (!host)
        co_return;
    setPickingPicture(false);
    // Empty when nothing was picked; the current picture and the marks for removal then stay as
    // they are.
    if (picked) {
        setPropertyPictureFile(picked->bytes);
        // A new picture replaces every stored one.
        const PropertyFormState &values = formValues();
        // With the stored pictures marked, keptPictureUrls() is empty and the preview depends on
        // the new file alone. Cancelling clears the marks and brings them back. A new property has
        // nothing to mark.
        setRemovePictureUrls(isEditing() && values.stored
                ? values.stored->propertyPictureUrls.value_or(QStringList {})
                : QStringList {});
    }
    // The label is read from formKey() only now, so it is the current one and not one remembered
    // from before the wait.
    if (!failure.isEmpty())
        showError(formKey().pictureError, failure);
}

} // namespace properties
