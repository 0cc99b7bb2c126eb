/*
 * Shows the owners of a root property as rows with an inline editor below them, and applies
 * adding, changing and removing an owner. owners() is the list all of this works from: saving in
 * the editor or removing an owner changes it, sends a write to the bloc when the property is
 * already stored, and then has rebuildOwnerRows draw the rows again. The widgets are reached
 * through formKey(), which buildOwnersCard has to fill before rows or the inline editor can
 * appear.
 */
#include "features/properties/presentation/widgets/forms/property_form_mixin.h"

#include "config/theme/app_theme.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"
#include "features/properties/presentation/widgets/forms/property_form_support.h"
#include "features/properties/presentation/widgets/forms/property_owner_editor.h"
#include "i18n/translations.h"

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

// Deleting an item frees only the layout's record of a widget, so the widget is deleted as well.
// It goes through deleteLater because a rebuild can start from a click on one of these very rows,
// whose handler is still running.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
}

} // namespace

QWidget *PropertyFormMixin::buildOwnersCard(QWidget *parent)
{
    PropertyFormKey &key = formKey();
    // Cleared before the root check, so for a child property they stay null, and rebuildOwnerRows
    // and openOwnerEditor then return early.
    key.ownersBox = nullptr;
    key.ownersList = nullptr;
    key.ownersError = nullptr;
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("propertyOwnersCard"));
    if (!formValues().isRoot()) {
        // A child property has no owners card, but the caller still gets a widget it can place,
        // one that takes no room.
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
    // Needs ownersBox and ownersList, so it comes after both are set.
    rebuildOwnerRows();
    return card;
}

// Runs `place`, which may replace the widgets around the editor, without losing what is typed in
// it. The draft is read first, the editor is deleted, and a new one is opened from the draft
// afterwards. With no editor open, only `place` runs.
void PropertyFormMixin::rebuildKeepingOwnerEditor(const std::function<void()> &place)
{
    PropertyFormKey &key = formKey();
    std::optional<PropertyOwnerDraft> typed;
    std::optional<PropertyOwner> editing;
    if (key.ownerEditor) {
        typed = key.ownerEditor->draft();
        // `editing` stays empty while an owner is being added, so the reopened editor is again one
        // for a new owner and saving it sends an add, not an update.
        if (!key.ownerEditor->isAdding())
            editing = typed->toOwner();
        delete key.ownerEditor;
    }
    place();
    if (typed)
        openOwnerEditor(editing, typed);
}

// "Edit" and "Delete" for one owner, behind a button named after the owner.
QWidget *PropertyFormMixin::ownerMenu(const PropertyOwner &owner, QWidget *parent)
{
    core::CraftedMenuOptions options;
    // Both actions hold their own copy of the owner, because the entries of owners() can move or
    // disappear while the menu is still there.
    options.entries = {
        core::CraftedMenuEntry::item(
            QStringLiteral("edit"), [this, owner] { openOwnerEditor(owner); }, TileIcon::edit, false, false,
            QStringLiteral("ownerEdit")),
        core::CraftedMenuEntry::item(
            QStringLiteral("delete"), [this, owner] { removeOwner(owner); }, TileIcon::deleteForever, false,
            true, QStringLiteral("ownerDelete")),
    };
    options.triggerIcon = TileIcon::moreVertical;
    options.tooltip = QStringLiteral("ownerActions");
    auto *menu = new core::CraftedMenu(std::move(options), parent);
    menu->setObjectName(QStringLiteral("ownerActions_") + owner.id);
    // The tooltip is the same in each row; the owner's name tells the buttons apart for a screen
    // reader.
    for (QAbstractButton *trigger : menu->triggers())
        trigger->setAccessibleName(
            SlangUtils::tr(QStringLiteral("ownerActions")) + QLatin1Char(' ') + owner.name);
    return menu;
}

// Draws the rows afresh from owners() rather than patching single ones. openOwnerEditor also
// relies on it to put a newly made editor below the last row.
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
        // Six significant digits without trailing zeros: 50 reads "50" and 33.333333 reads
        // "33.3333". An owner without a share shows the name alone.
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
        line->addWidget(ownerMenu(owner, row));
        key.ownersList->addWidget(row);
    }
    if (key.ownerEditor)
        key.ownersList->addWidget(key.ownerEditor);
}

// Opens the editor for `owner`, or for a new owner when it is empty; `typed` refills it with an
// earlier draft. An editor that is already open is deleted first, so there is one at a time.
void PropertyFormMixin::openOwnerEditor(
    std::optional<PropertyOwner> owner, std::optional<PropertyOwnerDraft> typed)
{
    if (isLoading())
        return;
    // A form with its own handler takes over completely: it receives the owner but not the draft,
    // and no editor is made here.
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
    // The pointer is cleared first so that the next rebuildOwnerRows does not add the closing
    // editor again. The editor is emitting the signal that runs this, so it must not be deleted on
    // the spot.
    const auto close = [this, editor] {
        formKey().ownerEditor = nullptr;
        editor->hide();
        editor->deleteLater();
    };
    QObject::connect(editor, &PropertyOwnerEditor::cancelled, editor, close);
    QObject::connect(editor, &PropertyOwnerEditor::saved, editor,
        [this, close, adding = !owner](const PropertyOwner &result) {
            close();
            // Only a stored property has an id to write to; otherwise the change stays in the list
            // below.
            if (isStoredProperty()) {
                const QString id = *formValues().stored->propertyId;
                if (adding)
                    propertyBloc().add(catalogue::PropertyAddOwner {id, result, propertyScope()});
                else
                    propertyBloc().add(catalogue::PropertyUpdateOwner {id, result, propertyScope()});
            }
            // The form's list follows at once; a stored property's answer replaces it.
            std::vector<PropertyOwner> &list = owners();
            // Matched by id, so an edited owner keeps its place: the second of three stays second.
            // An id not found is appended.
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
                // Brings the geometry up to date before scrolling, as the scroll position is
                // worked out from where the editor lies now.
                scroll->widget()->layout()->activate();
                scroll->ensureWidgetVisible(editor, 0, 16);
                break;
            }
        if (auto *first = editor->findChild<core::CraftedTextFormField *>())
            first->effectiveController()->setFocus();
    });
}

// Takes the owner out of the list at once, without waiting for the answer to the write. `owner`
// must not refer to an entry of owners(), since erase_if moves entries while it still compares
// ids; the menu passes its own copy.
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
