/*
 * Shows one property as a form and sends it as a create or an edit. build() makes the fields from
 * m_state, collect() reads them back, and submit() checks the values and sends the request, whose
 * answer reaches onBlocState() through m_scope. A rebuild makes new fields, so collect() has to
 * run first or typed text is lost. Owners live in m_state.owners; for a stored property each owner
 * change is also sent at once. Those requests share the scope with the save, and m_saving tells
 * their answers apart.
 */
#include "features/properties/presentation/pages/create/property_form_sheet.h"

#include "config/router/page_subscription.h"
#include "config/theme/app_theme.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"
#include "features/properties/presentation/widgets/forms/property_owner_editor.h"
#include "i18n/translations.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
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

// Starts hidden, so it takes no room in the layout until showError() gives it a text.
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

// Accepts null because the type and owner labels exist only while their sections are built. An
// empty text hides the label again, which is how an old error is cleared.
void showError(QLabel *label, const QString &text)
{
    if (!label)
        return;
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Adds the caption to the parent's layout but not the box: the caller fills the box and adds it
// next, so nothing else may be added in between. The parent must already have a layout.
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

// Items carry the enum value as an int, with -1 for no value, so an empty optional selects the
// "not set" entry. Without a match the selection stays as it was.
template<class E>
void selectData(QComboBox *box, const std::optional<E> &value)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toInt() == (value ? int(*value) : -1))
            box->setCurrentIndex(i);
}

// The reverse of selectData(): a negative number becomes no value. A box without items would read
// as 0, a real enum number, so boxes must be filled before this is called.
template<class E>
std::optional<E> dataOf(QComboBox *box)
{
    const int v = box->currentData().toInt();
    return v < 0 ? std::nullopt : std::optional<E>(E(v));
}

} // namespace

PropertyFormSheet::PropertyFormSheet(catalogue::PropertyBloc &bloc, PropertyFormState state, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_state(std::move(state)),
      m_scope(QStringLiteral("propertyForm-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("propertyFormSheet"));
    // build() casts layout() to this type, so the layout has to be installed before the first
    // build() and stay in place afterwards.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    build();
    routing::subscribe(this, m_bloc, [this](const catalogue::PropertyState &) { onBlocState(); });
    // A new theme or language draws the form again with what was typed so far.
    const auto redraw = [this] {
        // Has to come before build(), which makes new fields from m_state.
        collect();
        std::optional<PropertyOwner> editing;
        const bool editorOpen = m_editor != nullptr;
        if (m_editor) {
            // The unfinished owner is parked in m_typedOwner, from where openOwnerEditor() hands
            // it to the new editor.
            m_typedOwner = m_editor->draft();
            // Only an editor opened on an existing owner passes one on; without it the editor
            // reopens for adding, still with its draft.
            if (!m_editor->isAdding())
                editing = m_typedOwner->toOwner();
        }
        build();
        if (editorOpen)
            openOwnerEditor(editing);
    };
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, redraw);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, redraw);
}

PropertyFormSheet::~PropertyFormSheet() = default;

// Edit mode alone is not enough: owner requests are addressed by the property's id, so it must be
// present and not empty.
bool PropertyFormSheet::isStored() const
{
    return m_state.mode == PropertyFormState::Mode::edit && m_state.stored && m_state.stored->propertyId
        && !m_state.stored->propertyId->isEmpty();
}

// Takes over the stored copy and its owners but leaves the typed fields alone, so an edit can join
// fresh stored data with what the user entered. A property with another id is ignored, and one
// without owners empties the list.
void PropertyFormSheet::refreshStored(const Property &property)
{
    if (!isStored() || property.propertyId != m_state.stored->propertyId)
        return;
    m_state.stored = property;
    m_state.owners = property.owners.value_or(std::vector<PropertyOwner> {});
    rebuildOwners();
}

void PropertyFormSheet::build()
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    auto *outer = static_cast<QVBoxLayout *>(layout());
    // The old form is deleted later, not at once, because build() can be called from a handler of
    // a widget inside it, such as a type tile or the purpose box.
    while (QLayoutItem *item = outer->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // The tiles belong to the old form, so their pointers must not outlast it.
    m_typeTiles.clear();
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The form keeps a readable width on a wide window.
    auto *frame = new QWidget;
    auto *centre = new QHBoxLayout(frame);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(frame);
    content->setObjectName(QStringLiteral("propertyFormContent"));
    content->setMaximumWidth(760);
    centre->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // The frame was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(frame);
    outer->addWidget(scroll);

    const bool creating = m_state.mode == PropertyFormState::Mode::create;
    column->addWidget(heading(SlangUtils::tr(QStringLiteral("propertyDetails")), content));
    // The label key also forms the object name, so "area" gives property_area. Each field drops
    // its own error as soon as its text changes, without waiting for the next submit().
    const auto text = [&](const char *label, const char *hint, const QString &value, char32_t icon,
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
        connect(field, &core::CraftedTextFormField::textChanged, field,
            [field] { field->setErrorText(std::nullopt); });
        return field;
    };
    m_name = text("name", "enterPropertyName", m_state.name, 0xe892);
    column->addWidget(m_name);

    // Stays null when the type cannot be chosen, and showError() then does nothing.
    m_typeError = nullptr;
    if (creating && !m_state.typeLocked) {
        auto *typeRow = new QHBoxLayout;
        typeRow->setSpacing(8);
        for (core::PropertyType type : {core::PropertyType::site, core::PropertyType::building,
                 core::PropertyType::floor, core::PropertyType::room}) {
            const bool selected = m_state.type == type;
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
                // A tap on the selected tile changes nothing, so it is spared a rebuild that would
                // move the focus to the name.
                if (m_state.type == type)
                    return;
                // Read while the fields still fit the old type: the new one may have no address or
                // room fields, and their text then survives in m_state.
                collect();
                m_state.type = type;
                build();
            };
            auto *tile = new TileChip(o, content);
            tile->setObjectName(QStringLiteral("propertyType_") + core::enumName(type));
            tile->setAccessibleName(o.text + (selected ? QStringLiteral(" ✓") : QString()));
            tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            typeRow->addWidget(tile);
            m_typeTiles << tile;
        }
        column->addLayout(typeRow);
        m_typeError = errorLabel(content, QStringLiteral("propertyTypeError"));
        column->addWidget(m_typeError);
    }
    // Null marks a field that is not shown. collect() skips it and so keeps the value already in
    // m_state; the bedroom and bathroom fields follow the same rule.
    m_address = nullptr;
    if (m_state.isRoot()) {
        m_address = text("address", "enterPropertyAddress", m_state.address, TileIcon::location);
        column->addWidget(m_address);
    }
    // Thousand separators may be typed ("1,000" is 1000); at most two decimals.
    m_area = text("area", "enterPropertyArea", m_state.area, TileIcon::straighten,
        SlangUtils::tr(QStringLiteral("sqm")), PropertyFormState::decimalPattern(2));
    column->addWidget(m_area);
    m_bedrooms = m_bathrooms = nullptr;
    if (m_state.showsRoomDetails()) {
        auto *rooms = new QHBoxLayout;
        rooms->setSpacing(8);
        m_bedrooms = text("bedroom", "bedroom", m_state.bedrooms, TileIcon::bed,
            SlangUtils::tr(QStringLiteral("count")), PropertyFormState::decimalPattern(0));
        m_bathrooms = text("bathroom", "bathroom", m_state.bathrooms, TileIcon::bathtub,
            SlangUtils::tr(QStringLiteral("count")), PropertyFormState::decimalPattern(1));
        rooms->addWidget(m_bedrooms);
        rooms->addWidget(m_bathrooms);
        column->addLayout(rooms);
    }
    m_condition
        = choice(content, QStringLiteral("propertyCondition"), SlangUtils::tr(QStringLiteral("condition")));
    // The entry for no value, which dataOf() turns back into an empty optional.
    m_condition->addItem(SlangUtils::tr(QStringLiteral("notSet")), -1);
    for (core::AssetCondition c : {core::AssetCondition::underMaintenance,
             core::AssetCondition::underConstruction, core::AssetCondition::newConstruction,
             core::AssetCondition::toBeBuilt, core::AssetCondition::renovation,
             core::AssetCondition::updatedRemodeled, core::AssetCondition::moveInReady})
        m_condition->addItem(SlangUtils::tr(core::translationKey(c)), int(c));
    selectData(m_condition, m_state.condition);
    column->addWidget(m_condition);

    column->addSpacing(6);
    column->addWidget(heading(SlangUtils::tr(QStringLiteral("listingDetails")), content));
    m_purpose
        = choice(content, QStringLiteral("listingPurpose"), SlangUtils::tr(QStringLiteral("listingPurpose")));
    m_purpose->addItem(SlangUtils::tr(QStringLiteral("notSet")), -1);
    for (core::PropertyListingPurpose p :
        {core::PropertyListingPurpose::rent, core::PropertyListingPurpose::sale})
        m_purpose->addItem(SlangUtils::tr(core::translationKey(p)), int(p));
    selectData(m_purpose, m_state.listingPurpose);
    // activated comes only from the user's choice, not from setCurrentIndex(), so selecting the
    // value in code cannot start a rebuild. The rebuild is needed because the purpose decides the
    // price label and whether a rent period is shown.
    connect(m_purpose, &QComboBox::activated, this, [this] {
        collect();
        // Without rent there is no period box, so collect() would leave the old period in place.
        // After a change from weekly rent to sale, a return to rent starts at month.
        if (m_state.listingPurpose != core::PropertyListingPurpose::rent)
            m_state.rentPeriod = core::RentPeriod::month;
        build();
    });
    column->addWidget(m_purpose);
    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(8);
    // A purpose that is not set counts as rent for the price label, but gets no period box below.
    const bool sale = m_state.listingPurpose == core::PropertyListingPurpose::sale;
    m_price
        = text(sale ? "salePrice" : "rentPrice", "zeroAmount", m_state.price, 0xe227, m_state.currencyCode);
    m_currency = text("currency", "currency", m_state.currencyCode, 0xe263);
    m_currency->setMaximumWidth(190);
    priceRow->addWidget(m_price, 1);
    priceRow->addWidget(m_currency);
    column->addLayout(priceRow);
    m_period = nullptr;
    if (m_state.listingPurpose == core::PropertyListingPurpose::rent) {
        m_period
            = choice(content, QStringLiteral("rentPeriod"), SlangUtils::tr(QStringLiteral("rentPeriod")));
        // This box has no "not set" entry: a rent always has a period.
        for (core::RentPeriod p :
            {core::RentPeriod::day, core::RentPeriod::week, core::RentPeriod::month, core::RentPeriod::year})
            m_period->addItem(SlangUtils::tr(core::translationKey(p)), int(p));
        selectData(m_period, std::optional(m_state.rentPeriod));
        column->addWidget(m_period);
    }

    // Cleared first, so that without an owners section rebuildOwners() and showError() find null
    // and return.
    m_ownersBox = nullptr;
    m_ownersList = nullptr;
    m_ownersError = nullptr;
    if (m_state.isRoot() && m_ownersShown) {
        column->addSpacing(6);
        auto *ownersHead = new QHBoxLayout;
        ownersHead->addWidget(heading(SlangUtils::tr(QStringLiteral("owners")), content));
        ownersHead->addStretch();
        auto *add = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("addOwner")),
                                                 .icon = TileIcon::personAdd,
                                                 .style = PropertyActionStyle::tonal,
                                                 .expand = false,
                                                 .height = 36},
            content);
        add->setObjectName(QStringLiteral("addOwner"));
        connect(add, &QAbstractButton::clicked, this, [this] { openOwnerEditor(std::nullopt); });
        ownersHead->addWidget(add);
        column->addLayout(ownersHead);
        m_ownersBox = new QWidget(content);
        m_ownersList = new QVBoxLayout(m_ownersBox);
        m_ownersList->setContentsMargins(0, 0, 0, 0);
        m_ownersList->setSpacing(6);
        column->addWidget(m_ownersBox);
        m_ownersError = errorLabel(content, QStringLiteral("ownersError"));
        column->addWidget(m_ownersError);
        rebuildOwners();
    }

    // For failures that belong to no single field, such as an error answer from the catalogue.
    m_formError = errorLabel(content, QStringLiteral("propertyFormError"));
    column->addWidget(m_formError);
    column->addStretch();
    // isLoading comes from m_saving, so a redraw for a new theme or language in the middle of a
    // save still shows the button as busy.
    m_save = new PropertyActionButton(
        {.label = SlangUtils::tr(creating ? QStringLiteral("create") : QStringLiteral("save")),
            .icon = creating ? char32_t(0xe147) : TileIcon::save,
            .style = PropertyActionStyle::primary,
            .isLoading = m_saving,
            .height = 42},
        this);
    m_save->setObjectName(QStringLiteral("propertySave"));
    connect(m_save, &QAbstractButton::clicked, this, &PropertyFormSheet::submit);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 8, 16, 16);
    footer->addWidget(m_save);
    outer->addLayout(footer);
    // Each build puts the focus here. When a redraw reopens the owner editor, that editor takes
    // the focus afterwards, since it asks for it from a timer.
    m_name->setFocus();
}

// The early return spares a rebuild when nothing changes; otherwise the typed values are collected
// first, as the fields are made anew.
void PropertyFormSheet::setOwnersShown(bool shown)
{
    if (shown == m_ownersShown)
        return;
    collect();
    m_ownersShown = shown;
    build();
}

// Makes the rows again from m_state.owners, so callers change that list first. It does nothing
// while the owners section is not shown.
void PropertyFormSheet::rebuildOwners()
{
    if (!m_ownersList)
        return;
    while (QLayoutItem *item = m_ownersList->takeAt(0)) {
        // Deleted later because the click that led here may come from one of these rows, whose
        // handler is still running.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const Theme &theme = core::KitTheme::current();
    for (const PropertyOwner &owner : m_state.owners) {
        auto *row = new QWidget(m_ownersBox);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QString label = owner.name;
        // Up to six significant digits without trailing zeros: 50.0 is shown as 50 and 33.33333333
        // as 33.3333.
        if (owner.ownershipPercentage)
            label += QStringLiteral(" · %1 %").arg(QString::number(*owner.ownershipPercentage, 'g', 6));
        TileChip::Options o;
        o.icon = TileIcon::person;
        o.text = label;
        o.textStyle = theme.text.bodyLarge;
        o.foreground = theme.scheme.onSurface;
        o.background = theme.scheme.surfaceContainerLow;
        o.startRadius = o.endRadius = 10;
        // The owner is captured by value, here and for the remove button: m_state.owners may be
        // changed or replaced while the row exists, and a reference into it would dangle.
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
        connect(remove, &QAbstractButton::clicked, this, [this, owner] { removeOwner(owner); });
        line->addWidget(remove);
        m_ownersList->addWidget(row);
    }
    // After build() has made a new m_ownersBox, this moves an open editor over from the old one.
    // That works because the old form is only deleted later.
    if (m_editor)
        m_ownersList->addWidget(m_editor);
}

// Opens the editor below the rows, for a new owner when none is given and otherwise for that
// owner. One editor exists at a time, so an open one is deleted first.
void PropertyFormSheet::openOwnerEditor(std::optional<PropertyOwner> owner)
{
    // An owner request sent during a save would share its scope, and onBlocState() would take the
    // answer for that of the save.
    if (m_saving)
        return;
    delete m_editor;
    // m_typedOwner is emptied as it is handed over, so a draft kept by a redraw reaches one editor
    // and does not turn up in the next.
    m_editor = new PropertyOwnerEditor(
        m_state.owners, owner, std::exchange(m_typedOwner, std::nullopt), m_ownersBox);
    // The signal comes from the editor itself, so it is hidden at once but deleted only after its
    // handler has returned. The pointer is cleared so that rebuildOwners() does not add it again.
    connect(m_editor, &PropertyOwnerEditor::cancelled, this, [this] {
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    });
    // adding is fixed when the editor opens and decides between an add and an update request. For
    // a property that is not stored, only the list in m_state changes.
    connect(
        m_editor, &PropertyOwnerEditor::saved, this, [this, adding = !owner](const PropertyOwner &result) {
            m_editor->hide();
            m_editor->deleteLater();
            m_editor = nullptr;
            if (isStored()) {
                const QString id = *m_state.stored->propertyId;
                if (adding)
                    m_bloc.add(catalogue::PropertyAddOwner {id, result, m_scope});
                else
                    m_bloc.add(catalogue::PropertyUpdateOwner {id, result, m_scope});
            }
            // The form's list follows at once; a stored property's answer replaces it.
            const auto found = std::ranges::find(m_state.owners, result.id, &PropertyOwner::id);
            // Matched by id: an edited owner keeps its place in the list, a new one goes to the
            // end.
            if (found != m_state.owners.end())
                *found = result;
            else
                m_state.owners.push_back(result);
            // The error from the last submit() was about the old list; the next submit() checks
            // the new one.
            showError(m_ownersError, QString());
            rebuildOwners();
        });
    // Puts the new editor into the layout; until now it was only a child of the box.
    rebuildOwners();
    // The editor opens below the owners: bring it into view once it is laid out.
    QTimer::singleShot(0, m_editor, [this] {
        // The timer is bound to the editor, so it does not fire once the editor is gone.
        if (auto *scroll = findChild<QScrollArea *>(); scroll && m_editor) {
            // Applies the pending layout first, since ensureWidgetVisible() scrolls by the
            // editor's current geometry, which is not settled yet.
            scroll->widget()->layout()->activate();
            scroll->ensureWidgetVisible(m_editor, 0, 16);
            if (auto *first = m_editor->findChild<core::CraftedTextFormField *>())
                first->effectiveController()->setFocus();
        }
    });
}

// Matches by id and takes the row out at once, without waiting for the answer. For a property that
// is not stored, this changes only the form's list.
void PropertyFormSheet::removeOwner(const PropertyOwner &owner)
{
    if (m_saving)
        return;
    if (isStored())
        m_bloc.add(catalogue::PropertyRemoveOwner {*m_state.stored->propertyId, owner.id, m_scope});
    std::erase_if(m_state.owners, [&](const PropertyOwner &o) { return o.id == owner.id; });
    rebuildOwners();
}

// Copies the widgets into m_state without checking them; submit() asks for errors afterwards. The
// texts are kept as typed, so an invalid number is still there after a rebuild.
void PropertyFormSheet::collect()
{
    m_state.name = m_name->text();
    if (m_address)
        m_state.address = m_address->text();
    m_state.area = m_area->text();
    if (m_bedrooms)
        m_state.bedrooms = m_bedrooms->text();
    if (m_bathrooms)
        m_state.bathrooms = m_bathrooms->text();
    m_state.price = m_price->text();
    // The one text that is tidied on reading: " eur " becomes "EUR".
    m_state.currencyCode = m_currency->text().trimmed().toUpper();
    m_state.condition = dataOf<core::AssetCondition>(m_condition);
    m_state.listingPurpose = dataOf<core::PropertyListingPurpose>(m_purpose);
    if (m_period)
        m_state.rentPeriod = dataOf<core::RentPeriod>(m_period).value_or(core::RentPeriod::month);
}

// Collects, checks, shows the errors and sends only when there are none. The early return stops a
// second click from sending another request while one is under way.
void PropertyFormSheet::submit()
{
    if (m_saving)
        return;
    collect();
    const auto errors = m_state.errors();
    using F = PropertyFormState::Field;
    // Sets or clears, so an error corrected since the last try disappears. Fields that are not
    // shown are null and skipped.
    const auto mark = [&](core::CraftedTextFormField *field, F key) {
        if (field)
            field->setErrorText(errors.contains(key) ? std::optional(errors.value(key)) : std::nullopt);
    };
    mark(m_name, F::name);
    mark(m_area, F::area);
    mark(m_bedrooms, F::bedrooms);
    mark(m_bathrooms, F::bathrooms);
    mark(m_price, F::price);
    // value() gives an empty text for a field without an error, and showError() then hides the
    // label.
    showError(m_typeError, errors.value(F::type));
    showError(m_ownersError, errors.value(F::owners));
    showError(m_formError, QString());
    if (!errors.isEmpty())
        return;
    // Set before the request goes out, because onBlocState() needs the flag to recognise the
    // answer as that of a save.
    setSaving(true);
    if (m_state.mode == PropertyFormState::Mode::create)
        m_bloc.add(catalogue::PropertyCreate {m_state.toProperty(), std::nullopt, m_scope});
    else if (readStored)
        sendEdit();
    else
        m_bloc.add(catalogue::PropertyEdit {m_state.toProperty(), std::nullopt, std::nullopt, m_scope});
}

// Reads the property anew before sending, so that the edit is built on what is stored now and not
// on the copy from when the form was opened. The button stays busy from submit() until the answer
// or a failure.
QCoro::Task<> PropertyFormSheet::sendEdit()
{
    // The sheet may be closed while the read is waiting. After the co_await only locals are used
    // until this pointer has been checked.
    QPointer<PropertyFormSheet> self(this);
    std::optional<Property> fresh;
    QString failure;
    try {
        fresh = co_await readStored();
        // A read that finds nothing is treated like one that throws: the text goes to the form's
        // error label and no edit is sent.
        if (!fresh)
            failure = QStringLiteral("This property is unavailable or you no longer have access.");
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        setSaving(false);
        showError(m_formError, failure);
        co_return;
    }
    // Has to come before toProperty(), which reads m_state. The fields collected by submit() are
    // not touched.
    refreshStored(*fresh);
    m_bloc.add(catalogue::PropertyEdit {m_state.toProperty(), std::nullopt, std::nullopt, m_scope});
}

// Changes a copy of the button's options, so its label, icon and style stay the same. Without a
// button only the flag is set, and the next build() reads it.
void PropertyFormSheet::setSaving(bool saving)
{
    m_saving = saving;
    if (m_save) {
        auto o = m_save->options();
        o.isLoading = saving;
        m_save->setOptions(o);
    }
}

void PropertyFormSheet::onBlocState()
{
    const catalogue::PropertyState &state = m_bloc.state();
    if (catalogue::scopeOf(state) != m_scope)
        return;
    if (const auto *done = std::get_if<catalogue::PropertyOperationDone>(&state)) {
        if (done->operationType != core::OperationType::create
            && done->operationType != core::OperationType::update)
            return;
        // Remembered before setSaving() clears it, as it decides below whether this answers a save
        // or an owner change.
        const bool wasSaving = m_saving;
        setSaving(false);
        // Takes the created property if the answer has one, then the updated one, and last the
        // form's own values. The id is filled in from the answer when the chosen property has
        // none.
        Property saved = done->createdProperty.value_or(done->updatedProperty.value_or(m_state.toProperty()));
        if (done->propertyId && !saved.propertyId)
            saved.propertyId = done->propertyId;
        if (!wasSaving) {
            // An owner change of the stored property: its answer is the stored list.
            if (saved.owners)
                m_state.owners = *saved.owners;
            if (m_state.stored)
                m_state.stored->owners = saved.owners;
            rebuildOwners();
            return;
        }
        // An edit reports back directly; only a creation goes through the ad step below.
        if (done->operationType != core::OperationType::create) {
            if (onSaved)
                onSaved(saved);
            return;
        }
        // A new property may be followed by a full-window ad; the sheet goes on once it is closed.
        ads::afterInterstitial(this, [this, saved] {
            // May run after this method has returned, so saved is held by the callback as a copy.
            // onSaved is optional.
            if (onSaved)
                onSaved(saved);
        });
    } else if (const auto *error = std::get_if<catalogue::PropertyError>(&state)) {
        // Ends the busy state and leaves the fields as they are, so the user can correct them and
        // send again.
        setSaving(false);
        showError(m_formError, catalogue::PropertyBloc::userFacingPropertyError(error->message));
    }
}

} // namespace properties
