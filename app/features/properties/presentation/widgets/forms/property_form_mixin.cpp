#include "features/properties/presentation/widgets/forms/property_form_mixin.h"

#include "config/theme/app_theme.h"
#include "core/kit/adaptive_media_image.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "core/service/country_service.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"
#include "features/properties/presentation/widgets/forms/property_form_parts.h"
#include "features/properties/presentation/widgets/forms/property_owner_editor.h"
#include "features/properties/presentation/widgets/forms/property_type_option_tile.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace properties {

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    const Theme &theme = core::KitTheme::current();
    label->setFont(theme.text.titleMedium.withWeight(700).font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
    label->setPalette(pal);
    return label;
}

QLabel *errorLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(core::KitTheme::current().scheme.error));
    label->setPalette(pal);
    label->hide();
    return label;
}

void showError(QLabel *label, const QString &text)
{
    if (!label)
        return;
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

namespace FormIcon {
constexpr char32_t arrowUp = 0xe316;
constexpr char32_t arrowDown = 0xe313;
constexpr char32_t unfoldLess = 0xe5d6;
constexpr char32_t unfoldMore = 0xe5d7;
constexpr char32_t label = 0xe892;
constexpr char32_t cottage = 0xe587;
constexpr char32_t sell = 0xf05b;
constexpr char32_t image = 0xe3f4;
constexpr char32_t key = 0xe73c;
constexpr char32_t agent = 0xe73a;
constexpr char32_t payments = 0xef63;
constexpr char32_t currency = 0xe263;
constexpr char32_t calendar = 0xebcc;
constexpr char32_t category = 0xe574;
constexpr char32_t globeFilled = 0xe80b;
constexpr char32_t errorIcon = 0xe000;
} // namespace FormIcon

QString summaryOrNotSet(const QString &summary)
{
    return summary.trimmed().isEmpty() ? SlangUtils::tr(QStringLiteral("notSet")) : summary;
}

QWidget *stackOf(QWidget *parent, int spacing)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return box;
}

QString marketTypeName(core::MarketPropertyType type)
{
    static const char *const keys[] = {"propertyTypeHouse", "propertyTypeApartment", "propertyTypeCommercial",
        "propertyTypeOffice", "propertyTypeWarehouse", "propertyTypeLand", "propertyTypeMixedUse"};
    return SlangUtils::tr(QString::fromLatin1(keys[std::size_t(type)]));
}

char32_t marketTypeIcon(std::optional<core::MarketPropertyType> type)
{
    if (!type)
        return FormIcon::category;
    // house, apartment building, storefront, briefcase, warehouse, landscape, office tower
    static constexpr char32_t icons[] = {0xea44, 0xea40, 0xea12, 0xe8f9, 0xebb8, 0xe3f7, 0xe7f1};
    return icons[std::size_t(*type)];
}

char32_t conditionIcon(core::AssetCondition condition)
{
    static constexpr char32_t icons[] = {TileIcon::healing, TileIcon::construction, TileIcon::apartment,
        TileIcon::architecture, TileIcon::homeRepair, TileIcon::autoFix, TileIcon::verified};
    return icons[std::size_t(condition)];
}

core::CraftedDropdownOptions plainDropdown(const QString &labelKey, char32_t leadingIcon)
{
    core::CraftedDropdownOptions o;
    o.label = SlangUtils::tr(labelKey);
    o.useNativeButton = true;
    o.nativeButtonStyle = core::CraftedNativeButtonStyle::materialFloatingLabel;
    o.fillWidth = true;
    o.leadingIcon = leadingIcon;
    return o;
}

core::CraftedDropdownField *namedDropdown(
    const core::CraftedDropdownOptions &options, const QString &name, QWidget *parent)
{
    auto *field = new core::CraftedDropdownField(options, parent);
    field->setObjectName(name);
    field->setAccessibleName(options.label);
    return field;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
}

QCoro::Task<std::optional<core::PreparedLocalMedia>> pickWith(std::shared_ptr<core::LocalMediaUtility> media)
{
    co_return co_await media->pickImage();
}

} // namespace

PropertyPicturePicker propertyPicturePicker(std::shared_ptr<core::LocalMediaUtility> media)
{
    return [media = std::move(media)] { return pickWith(media); };
}

bool PropertyFormKey::validate(PropertyFormState &values) const
{
    const auto errors = values.errors();
    using F = PropertyFormState::Field;
    // A message shows in an open row.
    for (const F field : errors.keys()) {
        const QString key = PropertyFormState::fieldKeyOf(field);
        if (key.isEmpty())
            continue;
        values.expandedFields[key] = true;
        if (core::ExpandableItem *row = rows.value(key))
            row->setExpanded(true);
    }
    const auto mark = [&](core::CraftedTextFormField *field, F key) {
        if (field)
            field->setErrorText(errors.contains(key) ? std::optional(errors.value(key)) : std::nullopt);
    };
    mark(name, F::name);
    mark(area, F::area);
    mark(bedrooms, F::bedrooms);
    mark(bathrooms, F::bathrooms);
    mark(price, F::price);
    showError(typeError, errors.value(F::type));
    showError(ownersError, errors.value(F::owners));
    showError(formError, QString());
    return errors.isEmpty();
}

void PropertyFormKey::showFailure(const QString &message) const
{
    showError(formError, RefusalTexts::shown(message));
}

bool PropertyFormMixin::isStoredProperty() const
{
    const PropertyFormState &values = formValues();
    return isEditing() && values.stored && values.stored->propertyId && !values.stored->propertyId->isEmpty();
}

QWidget *PropertyFormMixin::buildPropertyFormCard(QWidget *parent,
    const std::vector<PropertyModel> &hierarchyProperties, QWidget *leadingSection,
    std::function<void(const PropertyModel &)> onOpenAncestor)
{
    const PropertyFormState &values = formValues();
    PropertyFormKey &key = formKey();
    key.rows.clear();
    const bool creating = formMode() == PropertyFormMode::create;
    const bool hasPicture = bool(picturePicker());
    using Keys = PropertyFormState::FieldKey;

    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("propertyFormContent"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(4);

    // More or Less, Expand or Collapse.
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(0, 0, 0, 2);
    const auto tool = [card](const QString &label, char32_t icon, const QString &name) {
        auto *button = new PropertyActionButton({.label = label,
                                                    .icon = icon,
                                                    .style = PropertyActionStyle::outlined,
                                                    .expand = false,
                                                    .height = 34},
            card);
        button->setObjectName(name);
        return button;
    };
    auto *more = tool(SlangUtils::tr(values.showMore ? QStringLiteral("less") : QStringLiteral("more")),
        values.showMore ? FormIcon::arrowUp : FormIcon::arrowDown, QStringLiteral("propertyShowMore"));
    QObject::connect(more, &QAbstractButton::clicked, more, [this] { onToggleShowMore(); });
    const bool allOpen = values.areAllExpanded(shouldShowAddressField(), hasPicture);
    auto *expandAll = tool(SlangUtils::tr(allOpen ? QStringLiteral("collapse") : QStringLiteral("expand")),
        allOpen ? FormIcon::unfoldLess : FormIcon::unfoldMore, QStringLiteral("propertyExpandAll"));
    QObject::connect(expandAll, &QAbstractButton::clicked, expandAll, [this] { onToggleExpandAll(); });
    key.expandAll = expandAll;
    tools->addWidget(more);
    tools->addStretch(1);
    tools->addWidget(expandAll);
    cardColumn->addLayout(tools);

    // One field row: its title, description, the value shown while closed, its input.
    const auto row = [this, &key, &values](const QString &fieldKey, const char *title,
                         const char *description, const QString &summary, char32_t icon, QWidget *input,
                         QWidget *parent, bool divider = true) {
        core::ExpandableItem::Options o;
        o.title = SlangUtils::tr(QString::fromLatin1(title));
        o.description = SlangUtils::tr(QString::fromLatin1(description));
        o.value = summaryOrNotSet(summary);
        o.icon = icon;
        o.input = input;
        o.initiallyExpanded = values.expandedFields.value(fieldKey, false);
        o.showDivider = divider;
        auto *item = new core::ExpandableItem(o, parent);
        item->setObjectName(QStringLiteral("propertyRow-") + QString(fieldKey).remove(QLatin1Char(' ')));
        QObject::connect(item, &core::ExpandableItem::expansionChanged, item, [this, fieldKey](bool open) {
            onExpansionItemChanged(fieldKey, open);
            relabelExpandAll();
        });
        key.rows.insert(fieldKey, item);
        parent->layout()->addWidget(item);
        return item;
    };
    const auto text = [&](const char *label, const char *hint, const QString &value, char32_t icon,
                          std::function<void(core::CraftedTextFormField *)> changed, QWidget *parent,
                          const QString &suffix = {}, const QString &pattern = {}) {
        core::CraftedTextFormField::Options o;
        o.labelText = SlangUtils::tr(QString::fromLatin1(label));
        o.hintText = SlangUtils::tr(QString::fromLatin1(hint));
        o.initialValue = value;
        o.prefixIcon = icon;
        o.suffixText = suffix;
        o.inputPattern = pattern;
        auto *field = new core::CraftedTextFormField(o, nullptr, parent);
        field->setObjectName(QStringLiteral("property_") + QString::fromLatin1(label));
        QObject::connect(field, &core::CraftedTextFormField::textChanged, field, [field, changed] {
            field->setErrorText(std::nullopt);
            changed(field);
        });
        return field;
    };
    // A typed value shows in its closed row at once.
    const auto summarised = [this](const QString &fieldKey, std::function<QString()> summary) {
        if (auto *item = formKey().rows.value(fieldKey).data())
            item->setValue(summaryOrNotSet(summary()));
    };

    // Property details: name, level and address beside area and rooms.
    auto *mainColumn = stackOf(card, 4);
    auto *sideColumn = stackOf(card, 4);
    key.name = text(
        "name", "enterPropertyName", values.name, FormIcon::label,
        [this, summarised](core::CraftedTextFormField *f) {
            onPropertyNameChanged(f->text());
            summarised(Keys::name, [f] { return f->text(); });
        },
        card);
    row(Keys::name, "name", "propertyNameDescription", values.name, FormIcon::label, key.name, mainColumn,
        false);

    key.typeError = nullptr;
    if (creating && !values.typeLocked) {
        auto *input = new QWidget(card);
        auto *inputColumn = new QVBoxLayout(input);
        inputColumn->setContentsMargins(0, 0, 0, 0);
        inputColumn->setSpacing(8);
        QList<QWidget *> tiles;
        for (core::PropertyType type : {core::PropertyType::site, core::PropertyType::building,
                 core::PropertyType::floor, core::PropertyType::room}) {
            auto *tile = new PropertyTypeTile(TileIcon::ofLevel(type, TileIcon::cottage),
                core::enumName(type), SlangUtils::tr(core::enumName(type)), values.type == type, input);
            tile->setObjectName(QStringLiteral("propertyType_") + core::enumName(type));
            QObject::connect(tile, &QAbstractButton::clicked, tile, [this, type] {
                const PropertyFormState &now = formValues();
                if (!now.typeLocked && now.type != type)
                    onPropertyTypeChanged(type);
            });
            tiles << tile;
        }
        auto *grid = new LeaseResponsiveGrid(tiles, {.minItemWidth = 120, .maxColumns = 4}, input);
        grid->setObjectName(QStringLiteral("propertyTypeGrid"));
        inputColumn->addWidget(grid);
        key.typeError = new PropertyFormErrorBox(input);
        key.typeError->setObjectName(QStringLiteral("propertyTypeError"));
        inputColumn->addWidget(key.typeError);
        row(Keys::type, "type", "selectPropertyType",
            values.type ? SlangUtils::tr(core::enumName(*values.type)) : QString(), FormIcon::cottage, input,
            mainColumn);
    }
    key.address = nullptr;
    if (shouldShowAddressField()) {
        key.address = text(
            "address", "enterPropertyAddress", values.address, TileIcon::location,
            [this, summarised](core::CraftedTextFormField *f) {
                onAddressChanged(f->text());
                summarised(Keys::address, [f] { return f->text(); });
            },
            card);
        row(Keys::address, "address", "propertyAddressDescription", values.address, TileIcon::location,
            key.address, mainColumn);
    }
    // Thousand separators may be typed ("1,000" is 1000); at most two decimals.
    key.area = text(
        "area", "enterPropertyArea", values.area, TileIcon::straighten,
        [this, summarised](core::CraftedTextFormField *f) {
            onAreaChanged(f->text());
            summarised(Keys::area, [f] { return f->text(); });
        },
        card, SlangUtils::tr(QStringLiteral("sqm")), PropertyFormState::decimalPattern(2));
    row(Keys::area, "area", "propertyAreaDescription", values.area, TileIcon::straighten, key.area,
        sideColumn);
    key.bedrooms = key.bathrooms = nullptr;
    if (values.showsRoomDetails()) {
        auto *rooms = new QWidget(card);
        auto *roomRow = new QHBoxLayout(rooms);
        roomRow->setContentsMargins(0, 0, 0, 0);
        roomRow->setSpacing(8);
        const auto counts = [this, summarised](core::CraftedTextFormField *) {
            const PropertyFormKey &k = formKey();
            onRoomCountsChanged(
                k.bedrooms ? k.bedrooms->text() : QString(), k.bathrooms ? k.bathrooms->text() : QString());
            summarised(Keys::roomDetails, [this] { return formValues().roomSummary(); });
        };
        key.bedrooms = text("bedroom", "bedroom", values.bedrooms, TileIcon::bed, counts, rooms,
            SlangUtils::tr(QStringLiteral("count")), PropertyFormState::decimalPattern(0));
        key.bathrooms = text("bathroom", "bathroom", values.bathrooms, TileIcon::bathtub, counts, rooms,
            SlangUtils::tr(QStringLiteral("count")), PropertyFormState::decimalPattern(1));
        roomRow->addWidget(key.bedrooms);
        roomRow->addWidget(key.bathrooms);
        row(Keys::roomDetails, "roomDetails", "bedAndBathCountInfo", values.roomSummary(), TileIcon::bed,
            rooms, sideColumn);
    }
    auto *detailsColumns = new LeaseDetailsFormColumns(mainColumn, sideColumn, nullptr, card);
    core::ExpandableItemInsets::set(detailsColumns);
    auto *details = new LeaseSection(detailsColumns,
        {.heading = buildFormHeader(card, hierarchyProperties, std::move(onOpenAncestor))}, card);
    details->setObjectName(QStringLiteral("propertyDetailsSection"));

    // Listing details and the picture, while the optional sections show.
    LeaseSection *listing = nullptr;
    LeaseSection *picture = nullptr;
    key.price = nullptr;
    key.currency = nullptr;
    key.pictureError = nullptr;
    if (values.showMore) {
        auto *listingColumn = stackOf(card, 4);
        buildMarketAndConditionRows(listingColumn, row);
        listingColumn->layout()->addWidget(buildListingFields(listingColumn));
        core::ExpandableItemInsets::set(listingColumn);
        listing = new LeaseSection(listingColumn,
            {.title = SlangUtils::tr(QStringLiteral("listingDetails")), .icon = FormIcon::sell}, card);
        listing->setObjectName(QStringLiteral("propertyListingSection"));
        if (hasPicture) {
            auto *pictureColumn = stackOf(card, 4);
            row(Keys::picture, "picture", "propertyPictureDescription", pictureSummary(), FormIcon::image,
                buildPictureSection(pictureColumn), pictureColumn, false);
            core::ExpandableItemInsets::set(pictureColumn);
            picture = new LeaseSection(pictureColumn,
                {.title = SlangUtils::tr(QStringLiteral("picture")), .icon = FormIcon::image}, card);
            picture->setObjectName(QStringLiteral("propertyPictureSection"));
        }
    }
    if (leadingSection)
        leadingSection->setParent(card);
    cardColumn->addWidget(new PropertyFormColumns(leadingSection, details, listing, picture, card));
    key.formError = errorLabel(card, QStringLiteral("propertyFormError"));
    cardColumn->addWidget(key.formError);
    return card;
}

QWidget *PropertyFormMixin::buildFormHeader(QWidget *parent,
    const std::vector<PropertyModel> &hierarchyProperties, std::function<void(const PropertyModel &)> onOpen)
{
    const PropertyFormState &values = formValues();
    const char32_t typeIcon = TileIcon::ofLevel(values.type, TileIcon::homeWork);
    LeaseEntityOverviewHeader::Options header;
    header.title = SlangUtils::tr(QStringLiteral("propertyDetails"));
    header.headingIcon = typeIcon;
    header.backgroundIcon = typeIcon;
    // Inside the details section's padding, in the first of two columns from 900.
    const int card = availableFormWidth();
    header.width = std::max(0, (values.showMore && card >= 900 ? (card - 14) / 2 : card) - 36);
    header.media.style = LeaseEntityHeaderStyle::tenantProfile;
    header.media.mediaBytes = pictureFile().value_or(QByteArray());
    header.media.mediaPath = pictureFile() ? QString() : keptPictureUrls().value(0);
    header.media.mediaBusy = isPickingPicture();
    header.media.placeholderIcon = typeIcon;
    header.media.mediaTooltip = SlangUtils::tr(QStringLiteral("picture"));
    if (picturePicker() && !isLoading() && !isPickingPicture()) {
        header.media.onMediaTap = [this] { pickPropertyPicture(); };
        header.media.onMediaEdit = [this] { pickPropertyPicture(); };
    }
    // Create: the chosen parent and its ancestors; edit: those above the property.
    const std::vector<PropertyModel> chain = propertyAncestorChain(hierarchyProperties,
        isEditing() ? (values.stored ? values.stored->parentId : std::nullopt) : values.parentId);
    if (!chain.empty())
        header.details << buildPropertyBreadcrumb(chain, std::move(onOpen), parent);
    if (isStoredProperty() && offersPublicListing()) {
        const bool listed = values.stored->isPubliclyListed;
        const QString label
            = SlangUtils::tr(listed ? QStringLiteral("updatePublicListing") : QStringLiteral("listPublicly"));
        auto *action = new LeaseEntityNavigationAction(
            listed ? FormIcon::globeFilled : TileIcon::globe, label, parent);
        action->setObjectName(QStringLiteral("propertyFormPublicListing"));
        action->setAccessibleName(label);
        action->setEnabled(!isLoading());
        QObject::connect(action, &QAbstractButton::clicked, action, [this] {
            if (!isLoading())
                onOpenPublicListing();
        });
        header.action = action;
    }
    auto *widget = new LeaseEntityOverviewHeader(header, parent);
    widget->setObjectName(QStringLiteral("propertyFormHeader"));
    if (widget->tile())
        widget->tile()->setAccessibleName(header.media.mediaTooltip);
    return widget;
}

void PropertyFormMixin::buildMarketAndConditionRows(QWidget *column,
    const std::function<core::ExpandableItem *(const QString &, const char *, const char *, const QString &,
        char32_t, QWidget *, QWidget *, bool)> &row)
{
    const PropertyFormState &values = formValues();
    using Keys = PropertyFormState::FieldKey;
    // The market category.
    core::CraftedDropdownOptions market = plainDropdown(QStringLiteral("propertyType"), FormIcon::category);
    market.includeNullOption = true;
    for (core::MarketPropertyType type : core::enumValues<core::MarketPropertyType>())
        market.items << QVariant(int(type));
    market.value = values.marketType ? QVariant(int(*values.marketType)) : QVariant();
    market.itemLabel = [](const QVariant &item) -> std::optional<QString> {
        return item.isValid() ? marketTypeName(core::MarketPropertyType(item.toInt()))
                              : SlangUtils::tr(QStringLiteral("notSet"));
    };
    market.itemIcon = [](const QVariant &item) -> std::optional<char32_t> {
        return marketTypeIcon(
            item.isValid() ? std::optional(core::MarketPropertyType(item.toInt())) : std::nullopt);
    };
    market.onChanged = [this](const QVariant &item) {
        onMarketPropertyTypeChanged(
            item.isValid() ? std::optional(core::MarketPropertyType(item.toInt())) : std::nullopt);
    };
    auto *marketField = namedDropdown(market, QStringLiteral("propertyMarketType"), column);
    row(Keys::marketType, "propertyType", "propertyTypeOptionalDescription",
        values.marketType ? marketTypeName(*values.marketType) : QString(), marketTypeIcon(values.marketType),
        marketField, column, true);

    // The condition.
    core::CraftedDropdownOptions condition = plainDropdown(QStringLiteral("condition"), 0);
    condition.includeNullOption = true;
    for (core::AssetCondition c : core::enumValues<core::AssetCondition>())
        condition.items << QVariant(int(c));
    condition.value = values.condition ? QVariant(int(*values.condition)) : QVariant();
    condition.itemLabel = [](const QVariant &item) -> std::optional<QString> {
        return item.isValid() ? SlangUtils::tr(core::translationKey(core::AssetCondition(item.toInt())))
                              : SlangUtils::tr(QStringLiteral("notSet"));
    };
    condition.itemIcon = [](const QVariant &item) -> std::optional<char32_t> {
        return item.isValid() ? conditionIcon(core::AssetCondition(item.toInt())) : TileIcon::block;
    };
    condition.leadingIcon = values.condition ? conditionIcon(*values.condition) : TileIcon::homeRepair;
    condition.onChanged = [this](const QVariant &item) {
        onConditionChanged(item.isValid() ? std::optional(core::AssetCondition(item.toInt())) : std::nullopt);
    };
    auto *conditionField = namedDropdown(condition, QStringLiteral("propertyCondition"), column);
    row(Keys::condition, "condition", "propertyConditionDescription",
        values.condition ? SlangUtils::tr(core::translationKey(*values.condition)) : QString(),
        values.condition ? conditionIcon(*values.condition) : TileIcon::homeRepair, conditionField, column,
        true);
}

QWidget *PropertyFormMixin::buildListingFields(QWidget *parent)
{
    const PropertyFormState &values = formValues();
    PropertyFormKey &key = formKey();
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("propertyListingFields"));
    auto *column = new QVBoxLayout(box);
    const int side = core::ExpandableItemInsets::horizontalPaddingOf(parent).value_or(
        parent->window() && parent->window()->width() >= 600 ? 16 : 12);
    column->setContentsMargins(side, 8, side, 8);
    column->setSpacing(8);

    core::CraftedDropdownOptions purpose = plainDropdown(QStringLiteral("listingPurpose"), FormIcon::agent);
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
    purpose.onChanged = [this](const QVariant &item) {
        onListingPurposeChanged(
            item.isValid() ? std::optional(core::PropertyListingPurpose(item.toInt())) : std::nullopt);
    };
    column->addWidget(namedDropdown(purpose, QStringLiteral("listingPurpose"), box));

    // The price with its currency: side by side from 430 wide, the currency below when narrower.
    const QList<core::Currency> currencies = availableListingCurrencies();
    const core::Currency currency
        = PropertyFormState::listingCurrencyForCode(values.currencyCode, currencies);
    const bool sale = values.listingPurpose == core::PropertyListingPurpose::sale;
    key.price = new core::CraftedTextFormField(
        [&] {
            core::CraftedTextFormField::Options o;
            o.labelText = SlangUtils::tr(sale ? QStringLiteral("salePrice") : QStringLiteral("rentPrice"));
            o.hintText = SlangUtils::tr(QStringLiteral("zeroAmount"));
            o.initialValue = values.price;
            o.prefixIcon = FormIcon::payments;
            o.suffixText = currency.symbol.trimmed().isEmpty() ? currency.code : currency.symbol;
            return o;
        }(),
        nullptr, box);
    key.price->setObjectName(
        sale ? QStringLiteral("property_salePrice") : QStringLiteral("property_rentPrice"));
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
    choice.value = QVariant(currency.code);
    auto symbols = std::make_shared<QHash<QString, core::Currency>>();
    for (const core::Currency &each : currencies)
        symbols->insert(each.code, each);
    choice.itemLabel = [](const QVariant &item) -> std::optional<QString> { return item.toString(); };
    // Led by the symbol; the name and symbol are found by the search too.
    choice.listItemLabel = [symbols](const QVariant &item) -> std::optional<QString> {
        const core::Currency c = symbols->value(item.toString(), {item.toString(), item.toString(), {}});
        const QString symbol = c.symbol.trimmed().isEmpty() ? c.code : c.symbol.trimmed();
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

void PropertyFormMixin::relabelExpandAll()
{
    PropertyActionButton *button = formKey().expandAll;
    if (!button)
        return;
    const bool open = formValues().areAllExpanded(shouldShowAddressField(), bool(picturePicker()));
    auto o = button->options();
    o.label = SlangUtils::tr(open ? QStringLiteral("collapse") : QStringLiteral("expand"));
    o.icon = open ? FormIcon::unfoldLess : FormIcon::unfoldMore;
    button->setOptions(o);
}

QList<core::Currency> PropertyFormMixin::availableListingCurrencies() const
{
    static const core::CountryService countries;
    static const QList<core::Currency> catalogue = countries.getAllCurrencies();
    return PropertyFormState::availableListingCurrencies(catalogue, formValues().currencyCode);
}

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
        QObject::connect(remove, &QAbstractButton::clicked, remove, [this, hasNew] {
            if (isLoading() || isPickingPicture())
                return;
            if (hasNew) {
                // The stored pictures count again.
                setPropertyPictureFile(std::nullopt);
                setRemovePictureUrls({});
            } else {
                setRemovePictureUrls(formValues().stored->propertyPictureUrls.value_or(QStringList {}));
                setPropertyPictureFile(std::nullopt);
            }
        });
        buttons->addWidget(remove);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    formKey().pictureError = errorLabel(section, QStringLiteral("propertyPictureError"));
    column->addWidget(formKey().pictureError);
    return section;
}

QCoro::Task<> PropertyFormMixin::pickPropertyPicture()
{
    if (isPickingPicture() || isLoading())
        co_return;
    const PropertyPicturePicker picker = picturePicker();
    if (!picker)
        co_return;
    QPointer<QWidget> host(dynamic_cast<QWidget *>(this));
    setPickingPicture(true);
    QString failure;
    std::optional<core::PreparedLocalMedia> picked;
    try {
        picked = co_await picker();
    } catch (const core::LocalMediaException &error) {
        failure = error.message();
    } catch (...) {
        failure = SlangUtils::tr(QStringLiteral("imageUnprepared"));
    }
    if (!host)
        co_return;
    setPickingPicture(false);
    if (picked) {
        setPropertyPictureFile(picked->bytes);
        // A new picture replaces every stored one.
        const PropertyFormState &values = formValues();
        setRemovePictureUrls(isEditing() && values.stored
                ? values.stored->propertyPictureUrls.value_or(QStringList {})
                : QStringList {});
    }
    if (!failure.isEmpty())
        showError(formKey().pictureError, failure);
}

QWidget *PropertyFormMixin::buildPropertyFloatingAction(QWidget *parent)
{
    const bool creating = formMode() == PropertyFormMode::create;
    auto *save = new PropertyActionButton(
        {.label = SlangUtils::tr(creating ? QStringLiteral("create") : QStringLiteral("save")),
            .icon = creating ? char32_t(0xe147) : TileIcon::save,
            .style = PropertyActionStyle::primary,
            .isLoading = isLoading(),
            .height = 42},
        parent);
    save->setObjectName(QStringLiteral("propertySave"));
    QObject::connect(save, &QAbstractButton::clicked, save, [this] {
        if (!isLoading())
            onSaveOrUpdateProperty();
    });
    formKey().save = save;
    return save;
}

QWidget *PropertyFormMixin::buildOwnersCard(QWidget *parent)
{
    PropertyFormKey &key = formKey();
    key.ownersBox = nullptr;
    key.ownersList = nullptr;
    key.ownersError = nullptr;
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("propertyOwnersCard"));
    if (!formValues().isRoot()) {
        card->setFixedSize(0, 0);
        return card;
    }
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(10);
    auto *ownersHead = new QHBoxLayout;
    ownersHead->addWidget(heading(SlangUtils::tr(QStringLiteral("owners")), card));
    ownersHead->addStretch();
    auto *add = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("addOwner")),
                                             .icon = TileIcon::personAdd,
                                             .style = PropertyActionStyle::tonal,
                                             .expand = false,
                                             .height = 36},
        card);
    add->setObjectName(QStringLiteral("addOwner"));
    QObject::connect(add, &QAbstractButton::clicked, add, [this] { openOwnerEditor(std::nullopt); });
    ownersHead->addWidget(add);
    column->addLayout(ownersHead);
    key.ownersBox = new QWidget(card);
    key.ownersList = new QVBoxLayout(key.ownersBox);
    key.ownersList->setContentsMargins(0, 0, 0, 0);
    key.ownersList->setSpacing(6);
    column->addWidget(key.ownersBox);
    key.ownersError = errorLabel(card, QStringLiteral("ownersError"));
    column->addWidget(key.ownersError);
    rebuildOwnerRows();
    return card;
}

void PropertyFormMixin::rebuildKeepingOwnerEditor(const std::function<void()> &place)
{
    PropertyFormKey &key = formKey();
    std::optional<PropertyOwnerDraft> typed;
    std::optional<PropertyOwner> editing;
    if (key.ownerEditor) {
        typed = key.ownerEditor->draft();
        if (!key.ownerEditor->isAdding())
            editing = typed->toOwner();
        delete key.ownerEditor;
    }
    place();
    if (typed)
        openOwnerEditor(editing, typed);
}

void PropertyFormMixin::rebuildOwnerRows()
{
    PropertyFormKey &key = formKey();
    if (!key.ownersList)
        return;
    clearLayout(key.ownersList);
    const Theme &theme = core::KitTheme::current();
    for (const PropertyOwner &owner : owners()) {
        auto *row = new QWidget(key.ownersBox);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QString label = owner.name;
        if (owner.ownershipPercentage)
            label += QStringLiteral(" · %1 %").arg(QString::number(*owner.ownershipPercentage, 'g', 6));
        TileChip::Options o;
        o.icon = TileIcon::person;
        o.text = label;
        o.textStyle = theme.text.bodyLarge;
        o.foreground = theme.scheme.onSurface;
        o.background = theme.scheme.surfaceContainerLow;
        o.startRadius = o.endRadius = 10;
        o.onTap = [this, owner] { openOwnerEditor(owner); };
        auto *chip = new TileChip(o, row);
        chip->setObjectName(QStringLiteral("owner_") + owner.id);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        line->addWidget(chip, 1);
        auto *remove = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("delete")),
                                                    .icon = TileIcon::deleteForever,
                                                    .style = PropertyActionStyle::outlined,
                                                    .expand = false,
                                                    .height = 36,
                                                    .foregroundColor = theme.scheme.error},
            row);
        remove->setObjectName(QStringLiteral("removeOwner_") + owner.id);
        remove->setAccessibleName(SlangUtils::tr(QStringLiteral("delete")) + QLatin1Char(' ') + owner.name);
        QObject::connect(remove, &QAbstractButton::clicked, remove, [this, owner] { removeOwner(owner); });
        line->addWidget(remove);
        key.ownersList->addWidget(row);
    }
    if (key.ownerEditor)
        key.ownersList->addWidget(key.ownerEditor);
}

void PropertyFormMixin::openOwnerEditor(
    std::optional<PropertyOwner> owner, std::optional<PropertyOwnerDraft> typed)
{
    if (isLoading())
        return;
    if (const auto inline_ = onEditOwnerInline()) {
        inline_(owner);
        return;
    }
    PropertyFormKey &key = formKey();
    if (!key.ownersBox)
        return;
    delete key.ownerEditor;
    auto *editor = new PropertyOwnerEditor(owners(), owner, std::move(typed), key.ownersBox);
    key.ownerEditor = editor;
    const auto close = [this, editor] {
        formKey().ownerEditor = nullptr;
        editor->hide();
        editor->deleteLater();
    };
    QObject::connect(editor, &PropertyOwnerEditor::cancelled, editor, close);
    QObject::connect(editor, &PropertyOwnerEditor::saved, editor,
        [this, close, adding = !owner](const PropertyOwner &result) {
            close();
            if (isStoredProperty()) {
                const QString id = *formValues().stored->propertyId;
                if (adding)
                    propertyBloc().add(catalogue::PropertyAddOwner {id, result, propertyScope()});
                else
                    propertyBloc().add(catalogue::PropertyUpdateOwner {id, result, propertyScope()});
            }
            // The form's list follows at once; a stored property's answer replaces it.
            std::vector<PropertyOwner> &list = owners();
            const auto found = std::ranges::find(list, result.id, &PropertyOwner::id);
            if (found != list.end())
                *found = result;
            else
                list.push_back(result);
            showError(formKey().ownersError, QString());
            rebuildOwnerRows();
        });
    rebuildOwnerRows();
    // The editor opens below the owners: bring it into view once it is laid out.
    QTimer::singleShot(0, editor, [editor] {
        for (QWidget *up = editor->parentWidget(); up; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                scroll->widget()->layout()->activate();
                scroll->ensureWidgetVisible(editor, 0, 16);
                break;
            }
        if (auto *first = editor->findChild<core::CraftedTextFormField *>())
            first->effectiveController()->setFocus();
    });
}

void PropertyFormMixin::removeOwner(const PropertyOwner &owner)
{
    if (isLoading())
        return;
    if (isStoredProperty())
        propertyBloc().add(
            catalogue::PropertyRemoveOwner {*formValues().stored->propertyId, owner.id, propertyScope()});
    std::erase_if(owners(), [&](const PropertyOwner &o) { return o.id == owner.id; });
    rebuildOwnerRows();
}

} // namespace properties
