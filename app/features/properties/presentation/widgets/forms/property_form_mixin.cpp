#include "features/properties/presentation/widgets/forms/property_form_mixin.h"

#include "config/theme/app_theme.h"
#include "core/kit/adaptive_media_image.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"
#include "features/properties/presentation/widgets/forms/property_owner_editor.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"

#include <QComboBox>
#include <QHBoxLayout>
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

QComboBox *choice(QWidget *parent, const QString &name, const QString &accessible)
{
    auto *caption = new QLabel(accessible, parent);
    const Theme &theme = core::KitTheme::current();
    caption->setFont(theme.text.labelMedium.font());
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurfaceVariant));
    caption->setPalette(pal);
    parent->layout()->addWidget(caption);
    auto *box = new QComboBox(parent);
    caption->setBuddy(box);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    box->setMinimumHeight(40);
    return box;
}

template<class E>
void selectData(QComboBox *box, const std::optional<E> &value)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toInt() == (value ? int(*value) : -1))
            box->setCurrentIndex(i);
}

template<class E>
std::optional<E> dataOf(QComboBox *box)
{
    const int v = box->currentData().toInt();
    return v < 0 ? std::nullopt : std::optional<E>(E(v));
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

bool PropertyFormKey::validate(const PropertyFormState &values) const
{
    const auto errors = values.errors();
    using F = PropertyFormState::Field;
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

QWidget *PropertyFormMixin::buildPropertyFormCard(QWidget *parent, QWidget *leadingSection)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const PropertyFormState &values = formValues();
    PropertyFormKey &key = formKey();
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("propertyFormContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (leadingSection) {
        leadingSection->setParent(content);
        column->addWidget(leadingSection);
    }

    const bool creating = formMode() == PropertyFormMode::create;
    column->addWidget(heading(SlangUtils::tr(QStringLiteral("propertyDetails")), content));
    const auto text = [&](const char *label, const char *hint, const QString &value, char32_t icon,
                          std::function<void(core::CraftedTextFormField *)> changed,
                          const QString &suffix = {}, const QString &pattern = {}) {
        core::CraftedTextFormField::Options o;
        o.labelText = SlangUtils::tr(QString::fromLatin1(label));
        o.hintText = SlangUtils::tr(QString::fromLatin1(hint));
        o.initialValue = value;
        o.prefixIcon = icon;
        o.suffixText = suffix;
        o.inputPattern = pattern;
        auto *field = new core::CraftedTextFormField(o, nullptr, content);
        field->setObjectName(QStringLiteral("property_") + QString::fromLatin1(label));
        QObject::connect(field, &core::CraftedTextFormField::textChanged, field, [field, changed] {
            field->setErrorText(std::nullopt);
            changed(field);
        });
        return field;
    };
    key.name = text("name", "enterPropertyName", values.name, 0xe892,
        [this](core::CraftedTextFormField *f) { onPropertyNameChanged(f->text()); });
    column->addWidget(key.name);

    key.typeError = nullptr;
    if (creating && !values.typeLocked) {
        auto *typeRow = new QHBoxLayout;
        typeRow->setSpacing(8);
        for (core::PropertyType type : {core::PropertyType::site, core::PropertyType::building,
                 core::PropertyType::floor, core::PropertyType::room}) {
            const bool selected = values.type == type;
            TileChip::Options o;
            o.icon = TileIcon::ofLevel(type, TileIcon::cottage);
            o.iconSize = 20;
            o.text = SlangUtils::tr(core::enumName(type));
            o.textStyle = theme.text.labelLarge.withWeight(selected ? 800 : 600);
            o.foreground = selected ? s.primary : s.onSurface;
            o.iconColor = selected ? s.primary : s.onSurfaceVariant;
            o.background = selected ? withAlpha(s.primary, 0.1) : s.surfaceContainerLow;
            o.border = selected ? withAlpha(s.primary, 0.7) : s.outlineVariant;
            o.startRadius = o.endRadius = 12;
            o.padding = {12, 12, 12, 12};
            o.onTap = [this, type] {
                if (formValues().type != type)
                    onPropertyTypeChanged(type);
            };
            auto *tile = new TileChip(o, content);
            tile->setObjectName(QStringLiteral("propertyType_") + core::enumName(type));
            tile->setAccessibleName(o.text + (selected ? QStringLiteral(" ✓") : QString()));
            tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            typeRow->addWidget(tile);
        }
        column->addLayout(typeRow);
        key.typeError = errorLabel(content, QStringLiteral("propertyTypeError"));
        column->addWidget(key.typeError);
    }
    key.address = nullptr;
    if (shouldShowAddressField()) {
        key.address = text("address", "enterPropertyAddress", values.address, TileIcon::location,
            [this](core::CraftedTextFormField *f) { onAddressChanged(f->text()); });
        column->addWidget(key.address);
    }
    // Thousand separators may be typed ("1,000" is 1000); at most two decimals.
    key.area = text(
        "area", "enterPropertyArea", values.area, TileIcon::straighten,
        [this](core::CraftedTextFormField *f) { onAreaChanged(f->text()); },
        SlangUtils::tr(QStringLiteral("sqm")), PropertyFormState::decimalPattern(2));
    column->addWidget(key.area);
    key.bedrooms = key.bathrooms = nullptr;
    if (values.showsRoomDetails()) {
        auto *rooms = new QHBoxLayout;
        rooms->setSpacing(8);
        const auto counts = [this](core::CraftedTextFormField *) {
            const PropertyFormKey &k = formKey();
            onRoomCountsChanged(
                k.bedrooms ? k.bedrooms->text() : QString(), k.bathrooms ? k.bathrooms->text() : QString());
        };
        key.bedrooms = text("bedroom", "bedroom", values.bedrooms, TileIcon::bed, counts,
            SlangUtils::tr(QStringLiteral("count")), PropertyFormState::decimalPattern(0));
        key.bathrooms = text("bathroom", "bathroom", values.bathrooms, TileIcon::bathtub, counts,
            SlangUtils::tr(QStringLiteral("count")), PropertyFormState::decimalPattern(1));
        rooms->addWidget(key.bedrooms);
        rooms->addWidget(key.bathrooms);
        column->addLayout(rooms);
    }
    auto *condition
        = choice(content, QStringLiteral("propertyCondition"), SlangUtils::tr(QStringLiteral("condition")));
    condition->addItem(SlangUtils::tr(QStringLiteral("notSet")), -1);
    for (core::AssetCondition c : {core::AssetCondition::underMaintenance,
             core::AssetCondition::underConstruction, core::AssetCondition::newConstruction,
             core::AssetCondition::toBeBuilt, core::AssetCondition::renovation,
             core::AssetCondition::updatedRemodeled, core::AssetCondition::moveInReady})
        condition->addItem(SlangUtils::tr(core::translationKey(c)), int(c));
    selectData(condition, values.condition);
    QObject::connect(condition, &QComboBox::activated, condition,
        [this, condition] { onConditionChanged(dataOf<core::AssetCondition>(condition)); });
    column->addWidget(condition);

    column->addSpacing(6);
    column->addWidget(heading(SlangUtils::tr(QStringLiteral("listingDetails")), content));
    auto *purpose
        = choice(content, QStringLiteral("listingPurpose"), SlangUtils::tr(QStringLiteral("listingPurpose")));
    purpose->addItem(SlangUtils::tr(QStringLiteral("notSet")), -1);
    for (core::PropertyListingPurpose p :
        {core::PropertyListingPurpose::rent, core::PropertyListingPurpose::sale})
        purpose->addItem(SlangUtils::tr(core::translationKey(p)), int(p));
    selectData(purpose, values.listingPurpose);
    QObject::connect(purpose, &QComboBox::activated, purpose,
        [this, purpose] { onListingPurposeChanged(dataOf<core::PropertyListingPurpose>(purpose)); });
    column->addWidget(purpose);
    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(8);
    const bool sale = values.listingPurpose == core::PropertyListingPurpose::sale;
    key.price = text(
        sale ? "salePrice" : "rentPrice", "zeroAmount", values.price, 0xe227,
        [this](core::CraftedTextFormField *f) { onListingPriceChanged(f->text()); }, values.currencyCode);
    key.currency = text("currency", "currency", values.currencyCode, 0xe263,
        [this](core::CraftedTextFormField *f) { onListingCurrencyChanged(f->text()); });
    key.currency->setMaximumWidth(190);
    priceRow->addWidget(key.price, 1);
    priceRow->addWidget(key.currency);
    column->addLayout(priceRow);
    if (values.listingPurpose == core::PropertyListingPurpose::rent) {
        auto *period
            = choice(content, QStringLiteral("rentPeriod"), SlangUtils::tr(QStringLiteral("rentPeriod")));
        for (core::RentPeriod p :
            {core::RentPeriod::day, core::RentPeriod::week, core::RentPeriod::month, core::RentPeriod::year})
            period->addItem(SlangUtils::tr(core::translationKey(p)), int(p));
        selectData(period, std::optional(values.rentPeriod));
        QObject::connect(period, &QComboBox::activated, period,
            [this, period] { onRentPeriodChanged(dataOf<core::RentPeriod>(period)); });
        column->addWidget(period);
    }
    key.pictureError = nullptr;
    if (picturePicker()) {
        column->addSpacing(6);
        column->addWidget(buildPictureSection(content));
    }
    key.formError = errorLabel(content, QStringLiteral("propertyFormError"));
    column->addWidget(key.formError);
    return content;
}

QWidget *PropertyFormMixin::buildPictureSection(QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const PropertyFormState &values = formValues();
    // The stored pictures not marked for removal.
    QStringList kept;
    if (isEditing() && values.stored)
        for (const QString &url : values.stored->propertyPictureUrls.value_or(QStringList {}))
            if (!removePictureUrls().contains(url))
                kept << url;
    const bool hasNew = pictureFile().has_value();
    const bool shows = hasNew || !kept.isEmpty();
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("propertyPictureSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading(SlangUtils::tr(QStringLiteral("picture")), section));
    auto *description = new QLabel(SlangUtils::tr(QStringLiteral("propertyPictureDescription")), section);
    description->setWordWrap(true);
    description->setFont(theme.text.bodySmall.font());
    QPalette pal = description->palette();
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurfaceVariant));
    description->setPalette(pal);
    column->addWidget(description);
    auto *preview = new core::KitImageView(section);
    preview->setObjectName(QStringLiteral("propertyPicturePreview"));
    preview->setFixedHeight(160);
    preview->setFit(core::ImageFit::contain);
    const QString summary = hasNew ? SlangUtils::tr(QStringLiteral("selected"))
        : isEditing() && values.stored
            && !values.stored->propertyPictureUrls.value_or(QStringList {}).isEmpty()
            && removePictureUrls().isEmpty()
        ? SlangUtils::tr(QStringLiteral("uploaded"))
        : SlangUtils::tr(QStringLiteral("notSet"));
    preview->setAccessibleName(SlangUtils::tr(QStringLiteral("picture")) + QStringLiteral(": ") + summary);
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
