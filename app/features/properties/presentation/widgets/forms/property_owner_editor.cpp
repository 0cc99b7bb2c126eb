/*
 * Lets the user add or edit one owner, and hands the result on only when it passes the checks. The
 * constructor fills the inputs from a starting draft, `draft()` reads them back into the same
 * structure, and `save()` runs the draft's own checks against the owner list given at
 * construction. A failed check leaves its message in the form and the user can go on typing; a
 * passed one emits `saved`. The editor changes no list itself, so storing the owner is left to
 * whoever receives the signal.
 */
#include "features/properties/presentation/widgets/forms/property_owner_editor.h"

#include "config/theme/app_theme.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "i18n/translations.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace properties {

// Whether this is an add or an edit depends on `owner` alone; `typed` changes what the fields
// hold, not the title or the button label.
PropertyOwnerEditor::PropertyOwnerEditor(std::vector<PropertyOwner> owners,
    std::optional<PropertyOwner> owner, std::optional<PropertyOwnerDraft> typed, QWidget *parent)
    : QWidget(parent), m_owners(std::move(owners)), m_adding(!owner)
{
    setObjectName(QStringLiteral("propertyOwnerEditor"));
    const Theme &theme = core::KitTheme::current();
    // Typed text goes before the stored owner, so an editor rebuilt halfway through an edit shows
    // what the user had entered. With neither, the fields start blank.
    const PropertyOwnerDraft start = typed ? *typed
        : owner                            ? PropertyOwnerDraft::of(*owner)
                                           : PropertyOwnerDraft {};
    // The id has no input of its own, so it is kept here and put back by `draft()`; without it an
    // edited owner would come out as a new one.
    m_id = start.id;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new QLabel(
        SlangUtils::tr(m_adding ? QStringLiteral("addOwner") : QStringLiteral("editOwner")), this);
    title->setFont(theme.text.titleMedium.withWeight(700).font());
    column->addWidget(title);
    const auto field = [&](const char *label, const QString &value, char32_t icon) {
        core::CraftedTextFormField::Options o;
        o.labelText = SlangUtils::tr(QString::fromLatin1(label));
        o.initialValue = value;
        o.prefixIcon = icon;
        auto *f = new core::CraftedTextFormField(o, nullptr, this);
        f->setObjectName(QStringLiteral("owner_") + QString::fromLatin1(label));
        column->addWidget(f);
        connect(f, &core::CraftedTextFormField::textChanged, this, [this, f] {
            // A change clears this field's message and the one about the combined share; messages
            // at the other fields stay until the next save.
            f->setErrorText(std::nullopt);
            m_error->hide();
        });
        return f;
    };
    // Made before the fields because their change handlers use `m_error`, but added to the column
    // later, so that it stands below the checkbox.
    m_error = new QLabel(this);
    m_name = field("name", start.name, TileIcon::person);
    m_email = field("email", start.email, 0xe0be);
    m_phone = field("phone", start.phone, 0xe0cd);
    m_share = field("ownershipPercentage", start.share, 0xe8e5);
    m_primary = new QCheckBox(SlangUtils::tr(QStringLiteral("primaryContact")), this);
    m_primary->setChecked(start.isPrimary);
    column->addWidget(m_primary);
    m_error->setObjectName(QStringLiteral("ownerError"));
    m_error->setWordWrap(true);
    QPalette pal = m_error->palette();
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.error));
    m_error->setPalette(pal);
    m_error->hide();
    column->addWidget(m_error);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("cancel")),
                                                .style = PropertyActionStyle::outlined,
                                                .expand = false,
                                                .height = 40},
        this);
    cancel->setObjectName(QStringLiteral("ownerCancel"));
    auto *save = new PropertyActionButton(
        {.label = SlangUtils::tr(m_adding ? QStringLiteral("addOwner") : QStringLiteral("save")),
            .icon = TileIcon::save,
            .style = PropertyActionStyle::primary,
            .expand = false,
            .height = 40},
        this);
    save->setObjectName(QStringLiteral("ownerSave"));
    actions->addWidget(cancel);
    actions->addWidget(save);
    column->addLayout(actions);
    connect(cancel, &QAbstractButton::clicked, this, &PropertyOwnerEditor::cancelled);
    connect(save, &QAbstractButton::clicked, this, &PropertyOwnerEditor::save);
}

PropertyOwnerDraft PropertyOwnerEditor::draft() const
{
    PropertyOwnerDraft d;
    d.id = m_id;
    d.name = m_name->text();
    d.email = m_email->text();
    d.phone = m_phone->text();
    d.share = m_share->text();
    d.isPrimary = m_primary->isChecked();
    return d;
}

void PropertyOwnerEditor::save()
{
    const PropertyOwnerDraft d = draft();
    // No message is tied to the phone number, as the draft's error fields have none for it.
    const auto errors = d.errors(m_owners);
    using F = PropertyOwnerDraft::Field;
    // Each save sets or clears all the messages, so one from an earlier attempt does not outlast
    // its cause.
    m_name->setErrorText(errors.contains(F::name) ? std::optional(errors.value(F::name)) : std::nullopt);
    m_email->setErrorText(errors.contains(F::email) ? std::optional(errors.value(F::email)) : std::nullopt);
    m_share->setErrorText(errors.contains(F::share) ? std::optional(errors.value(F::share)) : std::nullopt);
    m_error->setVisible(errors.contains(F::total));
    m_error->setText(errors.value(F::total));
    if (!errors.isEmpty())
        return;
    emit saved(d.toOwner());
}

} // namespace properties
