/*
 * Builds the widgets of the property create and edit form and connects them to the host's state
 * and operations. A build reads the host's values, makes each input and wraps it in an expandable
 * row, while pointers to the widgets go into the host's PropertyFormKey. An edit then flows back:
 * the input calls a host operation, and the closed row's summary is refreshed through the key.
 * Validation, failure messages, the spinner and the Expand or Collapse label also reach the
 * widgets through that key, so pointers a new build doesn't set must be cleared, and inputs that
 * were not built are skipped as null.
 */
#include "features/properties/presentation/widgets/forms/property_form_mixin.h"

#include "config/theme/app_theme.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"
#include "features/properties/presentation/widgets/forms/property_form_parts.h"
#include "features/properties/presentation/widgets/forms/property_form_support.h"
#include "features/properties/presentation/widgets/forms/property_type_option_tile.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace properties {

// The label starts hidden, so it takes no room in its layout until showError gives it a text. The
// error colour is read from the current theme once, here; a label that already exists keeps the
// colour it was made with.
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

// Text and visibility change together, so an empty text both clears and hides the label. A null
// label is accepted because the type error exists only while its row is built, yet validate passes
// it on each run.
void showError(QLabel *label, const QString &text)
{
    if (!label)
        return;
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Trimming serves only the test: "   " counts as not set, while " Villa " is returned with its
// spaces as typed.
QString summaryOrNotSet(const QString &summary)
{
    return summary.trimmed().isEmpty() ? SlangUtils::tr(QStringLiteral("notSet")) : summary;
}

// Holds the look that the form's dropdowns share. The items, the value and the handlers are left
// for the caller to fill in before the options go to namedDropdown.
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

// The translated label doubles as the accessible name, so the options need their label before this
// call. The field belongs to `parent` through Qt's ownership.
core::CraftedDropdownField *namedDropdown(
    const core::CraftedDropdownOptions &options, const QString &name, QWidget *parent)
{
    auto *field = new core::CraftedDropdownField(options, parent);
    field->setObjectName(name);
    field->setAccessibleName(options.label);
    return field;
}

namespace {

// The box carries its own column layout, and the row builder relies on that: it adds rows through
// parent->layout(). A plain QWidget passed there instead would have a null layout.
QWidget *stackOf(QWidget *parent, int spacing)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return box;
}

// The enum's numeric value is the index, so the order of the keys must follow the enum: value 1
// gives "propertyTypeApartment". A new enumerator needs its entry at the same position here and in
// marketTypeIcon.
QString marketTypeName(core::MarketPropertyType type)
{
    static const char *const keys[] = {"propertyTypeHouse", "propertyTypeApartment", "propertyTypeCommercial",
        "propertyTypeOffice", "propertyTypeWarehouse", "propertyTypeLand", "propertyTypeMixedUse"};
    return SlangUtils::tr(QString::fromLatin1(keys[std::size_t(type)]));
}

// No type gives the general category icon, which returns before the table is read. The table is
// indexed by enum value like the one in marketTypeName, and the two must stay in the same order.
char32_t marketTypeIcon(std::optional<core::MarketPropertyType> type)
{
    if (!type)
        return FormIcon::category;
    // house, apartment building, storefront, briefcase, warehouse, landscape, office tower
    static constexpr char32_t icons[] = {0xea44, 0xea40, 0xea12, 0xe8f9, 0xebb8, 0xe3f7, 0xe7f1};
    return icons[std::size_t(*type)];
}

// Indexed by the enum's value, so the seven icons must stand in the order of AssetCondition.
// Callers choose their own icon for a condition that is not set.
char32_t conditionIcon(core::AssetCondition condition)
{
    static constexpr char32_t icons[] = {TileIcon::healing, TileIcon::construction, TileIcon::apartment,
        TileIcon::architecture, TileIcon::homeRepair, TileIcon::autoFix, TileIcon::verified};
    return icons[std::size_t(condition)];
}

} // namespace

// The errors are taken once and then spread over the widgets: rows first, then text fields, then
// the separate labels. Though const, it changes `values` and the widgets the key points to, since
// only the pointers themselves belong to the key.
bool PropertyFormKey::validate(PropertyFormState &values) const
{
    const auto errors = values.errors();
    using F = PropertyFormState::Field;
    // A message shows in an open row.
    for (const F field : errors.keys()) {
        // An empty key means the field has no row to open; its message is still shown by the steps
        // below.
        const QString key = PropertyFormState::fieldKeyOf(field);
        if (key.isEmpty())
            continue;
        // The open state is written to the values as well as to the widget. A row that is not
        // built now has no entry to expand, but the next build reads expandedFields and opens it.
        values.expandedFields[key] = true;
        if (core::ExpandableItem *row = rows.value(key))
            row->setExpanded(true);
    }
    // Sets or clears in one step: a field without an entry in `errors` gets nullopt, which removes
    // a message left by an earlier check. Null fields are skipped, as bedrooms and bathrooms are
    // when their row is not built.
    const auto mark = [&](core::CraftedTextFormField *field, F key) {
        if (field)
            field->setErrorText(errors.contains(key) ? std::optional(errors.value(key)) : std::nullopt);
    };
    mark(name, F::name);
    mark(area, F::area);
    mark(bedrooms, F::bedrooms);
    mark(bathrooms, F::bathrooms);
    mark(price, F::price);
    // A missing entry yields an empty string, which showError turns into a hidden label, so no
    // separate test is needed for the labels.
    showError(typeError, errors.value(F::type));
    showError(ownersError, errors.value(F::owners));
    // The message of an earlier failed save goes away on every new check, whether or not the
    // values pass.
    showError(formError, QString());
    return errors.isEmpty();
}

// The message goes through RefusalTexts::shown before it is displayed, so callers hand over the
// message as they received it.
void PropertyFormKey::showFailure(const QString &message) const
{
    showError(formError, RefusalTexts::shown(message));
}

// The checks run from left to right: `stored` and its id are tested before they are dereferenced.
// A true result therefore proves that values.stored is set, which buildFormHeader relies on when
// it reads isPubliclyListed.
bool PropertyFormMixin::isStoredProperty() const
{
    const PropertyFormState &values = formValues();
    return isEditing() && values.stored && values.stored->propertyId && !values.stored->propertyId->isEmpty();
}

// Builds a whole new card and points the form key at the new widgets. Conditional inputs are set
// to null before their condition is tested; a QPointer clears itself only when its widget is
// destroyed, so an old card still alive would otherwise receive errors and loading states.
// `leadingSection` may be null.
QWidget *PropertyFormMixin::buildPropertyFormCard(QWidget *parent,
    const std::vector<PropertyModel> &hierarchyProperties, QWidget *leadingSection,
    std::function<void(const PropertyModel &)> onOpenAncestor)
{
    const PropertyFormState &values = formValues();
    PropertyFormKey &key = formKey();
    // Rows depend on the mode, the type and the More state, so entries of the last build could
    // name rows this one leaves out.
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
    // The mixin is no QObject, so the button itself is the connection's context: the handler ends
    // with the button. The host must outlive the widgets, because the handlers hold a plain
    // `this`.
    QObject::connect(more, &QAbstractButton::clicked, more, [this] { onToggleShowMore(); });
    // Address and picture are passed in because those rows may be absent, which matters when
    // deciding whether everything is open. relabelExpandAll asks with the same two arguments, so a
    // built label and an updated one agree.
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
        // A key the host has not recorded counts as closed. This is how rows keep their open state
        // from one build to the next.
        o.initiallyExpanded = values.expandedFields.value(fieldKey, false);
        o.showDivider = divider;
        auto *item = new core::ExpandableItem(o, parent);
        // Spaces are taken out of the object name only, on a copy; the map and the host keep using
        // the key unchanged.
        item->setObjectName(QStringLiteral("propertyRow-") + QString(fieldKey).remove(QLatin1Char(' ')));
        // The host is told first, because relabelExpandAll reads the open state back from the
        // host's values. Reversed, the button would show the state before this click. The key is
        // captured by value since the handler outlives the build.
        QObject::connect(item, &core::ExpandableItem::expansionChanged, item, [this, fieldKey](bool open) {
            onExpansionItemChanged(fieldKey, open);
            relabelExpandAll();
        });
        key.rows.insert(fieldKey, item);
        parent->layout()->addWidget(item);
        return item;
    };
    // Makes one text input and leaves its place in the form to the caller. `changed` is copied
    // into the handler, so it must capture by value whatever it needs after the build has
    // returned.
    const auto text = [&](const char *label, const char *hint, const QString &value, char32_t icon,
                          std::function<void(core::CraftedTextFormField *)> changed, QWidget *parent,
                          const QString &suffix = {}, const QString &pattern = {}, bool sharesRow = false) {
        core::CraftedTextFormField::Options o;
        o.labelText = SlangUtils::tr(QString::fromLatin1(label));
        o.hintText = SlangUtils::tr(QString::fromLatin1(hint));
        o.initialValue = value;
        o.prefixIcon = icon;
        o.suffixText = suffix;
        o.inputPattern = pattern;
        // Half a phone's width: the hint takes the suffix's room until a value is typed, and two
        // lines where one is too short.
        o.wrapHint = o.suffixWithTextOnly = sharesRow;
        // Covers a field that is built while the stored property is already being read again;
        // showRefreshing handles fields that exist when that starts or ends.
        o.isLoading = isEditing() && isRefreshing();
        auto *field = new core::CraftedTextFormField(o, nullptr, parent);
        field->setObjectName(QStringLiteral("property_") + QString::fromLatin1(label));
        // Typing removes the field's message at once, before the host hears of the change; the
        // next validate decides whether it returns. The connection is made after construction, so
        // filling in the initial value does not count as an edit.
        QObject::connect(field, &core::CraftedTextFormField::textChanged, field, [field, changed] {
            field->setErrorText(std::nullopt);
            changed(field);
        });
        return field;
    };
    // A typed value shows in its closed row at once.
    const auto summarised = [this](const QString &fieldKey, std::function<QString()> summary) {
        // The row is looked up when the text changes, not when the field is made: the field is
        // created first and then handed to its row as input. A missing row gives null and is
        // skipped.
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
    // The type can be chosen only while creating, and not when it is locked. Otherwise there is
    // neither a row nor an error box, and typeError stays null.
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
            // The host's values are read again at the click, since the lock or the type may have
            // changed after the build. Clicking the type already chosen does nothing.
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
    // Both stay null for a property whose values show no room details, and the code that goes
    // through the key skips them.
    key.bedrooms = key.bathrooms = nullptr;
    if (values.showsRoomDetails()) {
        auto *rooms = new QWidget(card);
        auto *roomRow = new QHBoxLayout(rooms);
        roomRow->setContentsMargins(0, 0, 0, 0);
        roomRow->setSpacing(8);
        // Both inputs share this handler, which ignores the field it is given and reports the two
        // counts together. The null tests are needed because bedrooms is connected before
        // bathrooms exists.
        const auto counts = [this, summarised](core::CraftedTextFormField *) {
            const PropertyFormKey &k = formKey();
            onRoomCountsChanged(
                k.bedrooms ? k.bedrooms->text() : QString(), k.bathrooms ? k.bathrooms->text() : QString());
            // The summary comes from the host's values, so it must follow onRoomCountsChanged;
            // read earlier, it would show the previous counts.
            summarised(Keys::roomDetails, [this] { return formValues().roomSummary(); });
        };
        // The pattern's argument is the number of decimals: none for bedrooms, one for bathrooms,
        // so 1.5 can be typed there. The last argument marks inputs that share a row's width.
        key.bedrooms = text("bedroom", "bedroom", values.bedrooms, TileIcon::bed, counts, rooms,
            SlangUtils::tr(QStringLiteral("count")), PropertyFormState::decimalPattern(0), true);
        key.bathrooms = text("bathroom", "bathroom", values.bathrooms, TileIcon::bathtub, counts, rooms,
            SlangUtils::tr(QStringLiteral("count")), PropertyFormState::decimalPattern(1), true);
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
    // Cleared before the test of showMore, so that with the optional sections hidden the key holds
    // no inputs from an earlier build.
    key.price = nullptr;
    key.currency = nullptr;
    key.pictureError = nullptr;
    if (values.showMore) {
        auto *listingColumn = stackOf(card, 4);
        // The row builder is passed on as a std::function, which drops default arguments; the
        // callee has to give the divider explicitly. It refers to locals of this method and may be
        // called only during the build.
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
    // The card takes over ownership of the caller's section, which is then deleted along with the
    // card.
    if (leadingSection)
        leadingSection->setParent(card);
    cardColumn->addWidget(new PropertyFormColumns(leadingSection, details, listing, picture, card));
    key.formError = errorLabel(card, QStringLiteral("propertyFormError"));
    cardColumn->addWidget(key.formError);
    return card;
}

// Gives the header's width in pixels for a given form width. At 1000 with the optional sections
// shown it is (1000 - 14) / 2 - 36 = 457; with them hidden, 1000 - 36 = 964. At 899 the form
// counts as one column either way, giving 863. An unknown width of 0 would give -36 and is raised
// to 0.
int PropertyFormMixin::headerWidth() const
{
    // Inside the details section's padding, in the first of two columns from 900.
    const int card = availableFormWidth();
    return std::max(0, (formValues().showMore && card >= 900 ? (card - 14) / 2 : card) - 36);
}

// Uses the same width calculation as the build, so a resize and a new build place the action
// alike. Before the first build, or after the header is destroyed, the pointer is null and nothing
// happens.
void PropertyFormMixin::placeHeaderAction()
{
    if (LeaseEntityOverviewHeader *header = formKey().header)
        header->placeAction(headerWidth());
}

// Fills the options first and creates the header last, because picture, breadcrumb and action are
// handed over together. The new header is stored in the form key for placeHeaderAction.
QWidget *PropertyFormMixin::buildFormHeader(QWidget *parent,
    const std::vector<PropertyModel> &hierarchyProperties, std::function<void(const PropertyModel &)> onOpen)
{
    const PropertyFormState &values = formValues();
    const char32_t typeIcon = TileIcon::ofLevel(values.type, TileIcon::homeWork);
    LeaseEntityOverviewHeader::Options header;
    header.title = SlangUtils::tr(QStringLiteral("propertyDetails"));
    header.headingIcon = typeIcon;
    header.backgroundIcon = typeIcon;
    header.width = headerWidth();
    header.media.style = LeaseEntityHeaderStyle::tenantProfile;
    // A newly picked picture wins over the stored ones: its bytes are set and the path stays
    // empty. Without one, the first stored picture not marked for removal is used; value(0) gives
    // an empty path when there is none.
    header.media.mediaBytes = pictureFile().value_or(QByteArray());
    header.media.mediaPath = pictureFile() ? QString() : keptPictureUrls().value(0);
    header.media.mediaBusy = isPickingPicture();
    header.media.placeholderIcon = typeIcon;
    header.media.mediaTooltip = SlangUtils::tr(QStringLiteral("picture"));
    // Without these handlers the picture can't be tapped to start a second choice during a load or
    // a running pick. The condition is read at build time, so a change takes effect with the next
    // header.
    if (picturePicker() && !isLoading() && !isPickingPicture()) {
        header.media.onMediaTap = [this] { pickPropertyPicture(); };
        header.media.onMediaEdit = [this] { pickPropertyPicture(); };
    }
    // Create: the chosen parent and its ancestors; edit: those above the property.
    const std::vector<PropertyModel> chain = propertyAncestorChain(hierarchyProperties,
        isEditing() ? (values.stored ? values.stored->parentId : std::nullopt) : values.parentId);
    if (!chain.empty())
        header.details << buildPropertyBreadcrumb(chain, std::move(onOpen), parent);
    // isStoredProperty has to come first: it guarantees the stored record that the next line
    // dereferences.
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
            // Checked again at the click, because setEnabled reflects only the loading state at
            // build time.
            if (!isLoading())
                onOpenPublicListing();
        });
        header.action = action;
    }
    auto *widget = new LeaseEntityOverviewHeader(header, parent);
    widget->setObjectName(QStringLiteral("propertyFormHeader"));
    formKey().header = widget;
    if (widget->tile())
        widget->tile()->setAccessibleName(header.media.mediaTooltip);
    return widget;
}

// Both dropdowns carry the enum value as an int in a QVariant, and an invalid QVariant stands for
// "not set". Every callback tests isValid() before the cast; without it the null option would
// convert to 0 and pass for the first enum value.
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
    // Choosing the null option reaches the host as nullopt, so a type once set can be cleared
    // again.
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
        // The null option has its own icon in the list, while the row and the closed field show
        // homeRepair when no condition is set.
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

// Changes the label and icon of the existing button in place, so opening a row needs no new build.
// It reads the host's values, so they must already hold the change. The options are copied,
// altered and set back, which keeps the button's style and height.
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

QWidget *PropertyFormMixin::buildPropertyFloatingAction(QWidget *parent)
{
    const bool creating = formMode() == PropertyFormMode::create;
    auto *save = new PropertyActionButton(
        {.label = SlangUtils::tr(creating ? QStringLiteral("create") : QStringLiteral("save")),
            // No save while a picture is being chosen.
            .enabled = !isPickingPicture(),
            .icon = creating ? char32_t(0xe147) : TileIcon::save,
            .style = PropertyActionStyle::primary,
            .isLoading = isLoading(),
            .height = 42},
        parent);
    save->setObjectName(QStringLiteral("propertySave"));
    // The loading state is asked for at the click, not taken from the build, so a second click
    // during a running save doesn't start another one.
    QObject::connect(save, &QAbstractButton::clicked, save, [this] {
        if (!isLoading())
            onSaveOrUpdateProperty();
    });
    formKey().save = save;
    return save;
}

// Updates the existing inputs without a new build, so their text and focus are not replaced. In
// create mode `busy` is false whatever isRefreshing says.
void PropertyFormMixin::showRefreshing()
{
    const bool busy = isEditing() && isRefreshing();
    const PropertyFormKey &key = formKey();
    for (core::CraftedTextFormField *field :
        {key.name, key.address, key.area, key.bedrooms, key.bathrooms, key.price})
        if (field && field->isLoading() != busy)
            field->setLoading(busy);
}

} // namespace properties
