/*
 * Turns ledger data into the state of the tenant form, turns that state into commands, and builds
 * the widgets that show it. loadFromLedger sets the baseline, the plan functions read the state
 * without changing it and return an action with its event, and buildTenantDetailsCard lays out the
 * chooser, text and file rows. The widgets take their values from the state while being built and
 * report user input to TenantDetailsHost instead of writing the state themselves. Their handlers
 * hold the host by reference, so it must outlive the card.
 */
#include "features/tenants/presentation/widgets/tenant_details_form.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace leasing {

using lease::TenantModel;

namespace {

// An absent value and a blank one both become an empty string, so callers can compare ids or test
// for text without looking at the optional first.
QString trimmedOf(const std::optional<QString> &text)
{
    return text.value_or(QString()).trimmed();
}

// Keeps blank input from being stored as an empty value: "  " gives none, while " Lee " gives
// "Lee".
std::optional<QString> noneWhenBlank(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Identity is the trimmed id alone, so a changed name or phone still counts as the same tenant.
// Two absent tenants are the same; one absent and one present are not.
bool sameTenant(const std::optional<TenantModel> &a, const std::optional<TenantModel> &b)
{
    if (!a || !b)
        return !a && !b;
    return trimmedOf(a->tenantId) == trimmedOf(b->tenantId);
}

QString joinedName(const TenantModel &tenant)
{
    // The outer trim removes the joining space when one part is missing: an empty first name with
    // last name "Lee" gives "Lee", and two empty parts give an empty string that callers can test
    // for.
    return (tenant.tenantFirstName.trimmed() + QLatin1Char(' ')
        + tenant.tenantLastName.value_or(QString()).trimmed())
        .trimmed();
}

} // namespace

TenantDetailsState::TenantDetailsState()
{
    // Rows start open. A lookup in expandedFields falls back to collapsed, so a row whose key is
    // missing from this list would start closed.
    for (const QString &key : tenantFormRowKeys)
        expandedFields.insert(key, true);
}

QStringList TenantDetailsState::visibleRowKeys() const
{
    // The cut at three has to match the number of text rows that buildTenantDetailsCard adds
    // without "more"; otherwise the expand button would judge rows that are not on screen.
    return showMore ? tenantFormRowKeys : tenantFormRowKeys.mid(0, 3);
}

bool TenantDetailsState::areAllExpanded() const
{
    // Hidden rows do not count: with "more" off, a collapsed "Picture" row still lets this return
    // true.
    for (const QString &key : visibleRowKeys())
        if (!expandedFields.value(key, false))
            return false;
    return true;
}

// Leaves initialInputs alone, so texts that differ from the last baseline make isDirty() true. A
// caller that wants a clean form has to copy texts into initialInputs afterwards, as
// loadFromLedger does.
void TenantDetailsState::applyTenantTexts(const std::optional<TenantModel> &tenant)
{
    texts = tenant
        ? std::array<QString, 4> {tenant->tenantFirstName, tenant->tenantLastName.value_or(QString()),
            tenant->tenantPhone.value_or(QString()), tenant->businessName.value_or(QString())}
        : std::array<QString, 4> {};
    // Picks and removal marks belong to the tenant shown before. Left in place, they would go out
    // with the next update of whichever tenant is now committed.
    pictureFile.reset();
    idFile.reset();
    removePictureUrl.reset();
    removeIdUrl.reset();
}

// Discards typed texts, picked files and the chooser's selection in favour of the ledger. The list
// of available tenants, the expanded rows and a pending action stay as they are.
void TenantDetailsState::loadFromLedger(const lease::LeaseLedgerData &data, const QString &propertyId,
    core::PropertyType propertyType, const core::DateTime &now)
{
    std::optional<TenantModel> tenant;
    // The first row assigned to the property wins; rows without a property are skipped.
    for (const auto &row : data.tenants)
        if (row.propertyId && *row.propertyId == propertyId) {
            tenant = row;
            break;
        }
    // Cleared first so that a contract from an earlier load cannot remain when the property has no
    // tenant now.
    tenantContract.reset();
    if (tenant) {
        // A contract without an end date counts as open, and the first open one of this tenant is
        // taken, whatever its property.
        for (const auto &contract : data.contracts)
            if (contract.tenantId == tenant->tenantId && !contract.contractEndedOn) {
                tenantContract = contract;
                break;
            }
        // This second pass looks at the property alone, so a contract that has already ended can
        // be chosen here.
        if (!tenantContract)
            for (const auto &contract : data.contracts)
                if (contract.propertyId == propertyId) {
                    tenantContract = contract;
                    break;
                }
        // With the placeholder, tenantContract is set whenever a tenant was found and empty
        // otherwise.
        if (!tenantContract) {
            lease::ContractModel placeholder;
            placeholder.propertyId = propertyId;
            placeholder.propertyType = propertyType;
            placeholder.contractStartDate = now;
            placeholder.isDurationPreferred = false;
            tenantContract = placeholder;
        }
    }
    // Committed and selected start out equal, which makes planUpdateTenant treat a save as an edit
    // until another entry is chosen.
    committedTenant = tenant;
    selectedTenant = tenant;
    hasTenant = tenant.has_value();
    applyTenantTexts(tenant);
    // Has to follow applyTenantTexts, which fills texts. Copied earlier, the baseline would hold
    // the previous texts and an untouched form could report itself as dirty.
    initialInputs = texts;
    isInitialLoading = false;
    firstNameError.reset();
}

// Reads committedTenant, so the list has to be set again when the assigned tenant changes;
// otherwise the new one may be missing from it.
void TenantDetailsState::setAvailableTenants(const std::vector<lease::Tenant> &tenants)
{
    availableTenants.clear();
    bool holdsCommitted = false;
    for (const auto &tenant : tenants) {
        availableTenants.push_back(TenantModel {tenant});
        if (committedTenant && trimmedOf(tenant.tenantId) == trimmedOf(committedTenant->tenantId))
            holdsCommitted = true;
    }
    // The list passed in may leave out the assigned tenant. Adding it at the front gives it a
    // fixed place, where chooserRow would otherwise append it at the end as long as it is
    // selected.
    if (committedTenant && !holdsCommitted)
        availableTenants.insert(availableTenants.begin(), *committedTenant);
    // The chooser stays disabled while this flag is set, so it is cleared even when the list is
    // empty.
    isLoadingAvailableTenants = false;
}

QString tenantDropdownLabel(const std::optional<TenantModel> &tenant, const routing::PageContext &context)
{
    if (!tenant)
        return context.text(QStringLiteral("none"));
    // The fallbacks run in order: a tenant with no name but business name "Lee Co" is labelled
    // "Lee Co", and one with neither gets the generic text.
    QString label = joinedName(*tenant);
    if (label.isEmpty())
        label = trimmedOf(tenant->businessName);
    return label.isEmpty() ? context.text(QStringLiteral("tenantName")) : label;
}

QString tenantOptionLabel(const std::optional<TenantModel> &tenant, const routing::PageContext &context)
{
    const QString label = tenantDropdownLabel(tenant, context);
    if (!tenant)
        return label;
    QString line = label;
    const QString business = trimmedOf(tenant->businessName);
    const QString phone = trimmedOf(tenant->tenantPhone);
    // Skips what the label already says. "Ann Lee" with business "Lee Co" and phone "555" gives
    // "Ann Lee · Lee Co · 555"; without a name the label is already "Lee Co", so the line becomes
    // "Lee Co · 555".
    if (!business.isEmpty() && business != label && business != phone)
        line += QStringLiteral(" · ") + business;
    if (!phone.isEmpty() && phone != label && phone != business)
        line += QStringLiteral(" · ") + phone;
    return line;
}

// Returns a command in either case and does not check the first name: a blank one goes out as an
// empty string, so the caller has to refuse it beforehand if it must be filled.
TenantCommand planAddTenant(const TenantDetailsState &state, const QString &propertyId)
{
    // A chosen tenant that has an id takes precedence over the form: typed texts and picked files
    // are not part of this command. The empty middle value says that no tenant is being replaced.
    if (state.selectedTenant && state.selectedTenant->tenantId)
        return {LeaseAction::assignTenant,
            LeaseReassignTenant {propertyId, std::nullopt, state.selectedTenant->tenantId}};
    TenantModel tenant;
    tenant.tenantFirstName = state.texts[0].trimmed();
    tenant.tenantLastName = noneWhenBlank(state.texts[1]);
    tenant.tenantPhone = noneWhenBlank(state.texts[2]);
    tenant.businessName = noneWhenBlank(state.texts[3]);
    tenant.propertyId = propertyId;
    return {
        LeaseAction::createTenant, LeaseCreateTenant {propertyId, tenant, state.pictureFile, state.idFile}};
}

// Compares the chooser with the committed tenant to decide between reassigning, unassigning and
// editing; the result is none when there is nothing assigned to update.
std::optional<TenantCommand> planUpdateTenant(const TenantDetailsState &state, const QString &propertyId,
    core::PropertyType propertyType, const core::DateTime &now)
{
    if (!state.committedTenant)
        return std::nullopt;
    const TenantModel &committed = *state.committedTenant;
    // A changed selection comes before edits, so texts and files in the form are not sent with a
    // reassignment.
    if (!sameTenant(state.selectedTenant, state.committedTenant)) {
        // Without a selection, or with one that has no id, next is empty and the command becomes
        // an unassignment.
        const std::optional<QString> next
            = state.selectedTenant ? state.selectedTenant->tenantId : std::optional<QString>();
        return TenantCommand {next ? LeaseAction::assignTenant : LeaseAction::unassignTenant,
            LeaseReassignTenant {propertyId, committed.tenantId, next}};
    }
    // Starts from a copy of the committed tenant so that fields the form does not edit keep their
    // values; building a new model would lose them.
    TenantModel tenant = committed;
    tenant.tenantFirstName = state.texts[0].trimmed();
    tenant.tenantLastName = noneWhenBlank(state.texts[1]);
    tenant.tenantPhone = noneWhenBlank(state.texts[2]);
    tenant.businessName = noneWhenBlank(state.texts[3]);
    tenant.updatedAt = now;
    // Removal marks travel as flags: a marked url becomes true, and the url itself is not passed
    // separately. The tenant copy still holds its stored urls.
    return TenantCommand {LeaseAction::updateTenant,
        LeaseUpdateTenant {tenant, state.pictureFile, state.idFile, propertyType,
            state.removePictureUrl.has_value(), state.removeIdUrl.has_value()}};
}

// Works from the committed tenant and ignores the chooser, so an unsaved selection does not change
// who is unassigned.
std::optional<TenantCommand> planUnassignTenant(const TenantDetailsState &state, const QString &propertyId)
{
    if (!state.committedTenant)
        return std::nullopt;
    return TenantCommand {LeaseAction::unassignTenant,
        LeaseReassignTenant {propertyId, state.committedTenant->tenantId, std::nullopt}};
}

std::optional<TenantCommand> planRemoveTenant(const TenantDetailsState &state, const QString &propertyId)
{
    // Trimming an absent id gives an empty string, so this one test covers absent and blank ids
    // and guarantees a value for the dereference below.
    if (!state.committedTenant || trimmedOf(state.committedTenant->tenantId).isEmpty())
        return std::nullopt;
    return TenantCommand {LeaseAction::removeTenant,
        LeaseRemoveTenant {*state.committedTenant->tenantId, propertyId,
            state.tenantContract ? state.tenantContract->contractId : std::nullopt}};
}

namespace {

// The returned box already has its layout, so callers add children through box->layout().
QWidget *column(QWidget *parent, int spacing)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

QPushButton *toolButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = leaseActionButton(text, name, parent);
    button->setMinimumHeight(32);
    button->setFlat(true);
    return button;
}

// key names the row in expandedFields and in onRowExpanded, while titleKey is a text key:
// "firstName" also looks up "firstNameDescription". Confusing the two would leave the row
// collapsed or its title untranslated.
core::ExpandableItem *row(TenantDetailsHost &host, const QString &key, const QString &titleKey,
    const QString &value, char32_t icon, QWidget *input, QWidget *parent)
{
    const routing::PageContext &context = host.formContext();
    core::ExpandableItem::Options options;
    options.title = context.text(titleKey);
    options.description = context.text(titleKey + QStringLiteral("Description"));
    options.value = value.trimmed().isEmpty() ? context.text(QStringLiteral("notSet")) : value;
    options.icon = icon;
    options.input = input;
    options.initiallyExpanded = host.formState().expandedFields.value(key, false);
    auto *item = new core::ExpandableItem(options, parent);
    // Works on a copy because remove() changes the string in place, and key is still needed below.
    // "First Name" gives "tenantRow-FirstName".
    item->setObjectName(QStringLiteral("tenantRow-") + QString(key).remove(QLatin1Char(' ')));
    // key is captured by value since the reference ends with this call. Using the item as context
    // drops the connection when the item is destroyed.
    QObject::connect(item, &core::ExpandableItem::expansionChanged, item,
        [&host, key](bool expanded) { host.onRowExpanded(key, expanded); });
    return item;
}

// index runs from 0 to 3 and picks the same position in each table below, in state.texts and in
// onTextEdited. Reordering one of them alone would pair a label with another field's text.
QWidget *textRow(TenantDetailsHost &host, int index, QWidget *parent)
{
    static const std::array<const char *, 4> keys {"First Name", "Last Name", "Phone", "Business Name"};
    static const std::array<const char *, 4> titles {"firstName", "lastName", "phone", "businessName"};
    static const std::array<const char *, 4> hints {
        "enterTenantFirstName", "enterTenantLastName", "enterTenantPhone", "enterBusinessName"};
    static const std::array<const char *, 4> names {
        "tenantFirstName", "tenantLastName", "tenantPhone", "tenantBusinessName"};
    static const std::array<char32_t, 4> icons {0xe7fd, 0xe7ff, 0xe0cd, 0xeb3f};
    // Names take no spaces as typed; the phone digits, a leading "+" of the international form and
    // the usual punctuation; the business name anything.
    static const std::array<const char *, 4> patterns {"\\S*", "\\S*", "[0-9+() -]*", ""};
    const routing::PageContext &context = host.formContext();
    const TenantDetailsState &state = host.formState();
    core::CraftedTextFormField::Options options;
    options.hintText = context.text(QString::fromLatin1(hints[index]));
    options.labelText = context.text(QString::fromLatin1(titles[index]));
    options.prefixIcon = icons[index];
    options.inputPattern = QString::fromLatin1(patterns[index]);
    auto *field = new core::CraftedTextFormField(options, nullptr, parent);
    field->setObjectName(QString::fromLatin1(names[index]));
    // Filled before textChanged is connected, so building the form is not reported to the host as
    // an edit.
    field->setText(state.texts[index]);
    if (index == 0 && state.firstNameError)
        field->setErrorText(state.firstNameError);
    QObject::connect(field, &core::CraftedTextFormField::textChanged, field,
        [&host, index](const QString &text) { host.onTextEdited(index, text); });
    return row(host, QString::fromLatin1(keys[index]), QString::fromLatin1(titles[index]), state.texts[index],
        icons[index], field, parent);
}

// Bytes win over the path. When neither yields a picture, an icon stands in, so the result is a
// usable widget in each case.
QWidget *filePreview(
    const QByteArray &bytes, const QString &path, bool pdf, char32_t emptyIcon, bool hasFile, QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    QPixmap picture;
    if (!pdf) {
        if (!bytes.isEmpty())
            picture.loadFromData(bytes);
        else if (!path.isEmpty())
            picture.load(path);
    }
    // Also reached when loading failed. hasFile then separates a file that cannot be drawn from an
    // empty slot, which shows the caller's icon.
    if (picture.isNull()) {
        const char32_t icon = pdf ? 0xe415 : (hasFile ? 0xe3ad : emptyIcon);
        return new LeaseIconTile(icon, 40, QSize(96, 72), theme.scheme.onSurfaceVariant,
            theme.scheme.surfaceContainerHighest, 12, parent);
    }
    auto *label = new QLabel(parent);
    // Fits the picture inside 160 by 120 without distortion: 800 by 400 becomes 160 by 80. Smaller
    // pictures are enlarged to the same limits.
    label->setPixmap(picture.scaled(160, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The picture or the identity document: its preview, pick or change, and cancel or delete.
QWidget *fileInput(TenantDetailsHost &host, bool picture, QWidget *parent)
{
    const routing::PageContext &context = host.formContext();
    const TenantDetailsState &state = host.formState();
    // A picked file hides the stored one throughout this function: in the preview, the labels and
    // the effect of the remove button.
    const std::optional<QByteArray> &picked = picture ? state.pictureFile : state.idFile;
    const std::optional<QString> stored = state.committedTenant
        ? (picture ? state.committedTenant->tenantPictureUrl : state.committedTenant->tenantIdUrl)
        : std::nullopt;
    const bool marked = picture ? state.removePictureUrl.has_value() : state.removeIdUrl.has_value();
    // A stored picture needs a path; a stored document only its field.
    const bool holdsStored = stored && (!picture || !stored->trimmed().isEmpty()) && !marked;
    const bool hasFile = picked || holdsStored;
    // Judged by the stored name, ignoring case, so "SCAN.PDF" counts. Picked bytes carry no name
    // to judge by and go to the picture loader.
    const bool pdf = !picked && holdsStored && !picture && stored->toLower().endsWith(QStringLiteral(".pdf"));
    LeaseFileInput::Options options;
    options.preview = filePreview(picked.value_or(QByteArray()), holdsStored ? stored->trimmed() : QString(),
        pdf, picture ? 0xe3f4 : 0xea67, hasFile, parent);
    options.pickLabel = context.text(hasFile ? QStringLiteral("change")
            : picture                        ? QStringLiteral("selectImage")
                                             : QStringLiteral("uploadID"));
    options.onPick = [&host, picture] { picture ? host.pickPicture() : host.pickId(); };
    options.hasFile = hasFile;
    options.busy = picture ? state.isPickingPicture : state.isPickingId;
    options.enabled = !state.pendingTenantAction;
    // Cancel drops the pick, after which a stored file that is not marked shows again. Delete
    // instead passes the stored url to the host as a removal mark, which planUpdateTenant later
    // turns into a flag.
    if (picked) {
        options.removeLabel = context.text(QStringLiteral("cancel"));
        options.onRemove = [&host, picture] {
            picture ? host.setPictureFile(std::nullopt) : host.setIdFile(std::nullopt);
        };
    } else if (holdsStored) {
        options.removeLabel = context.text(QStringLiteral("delete"));
        options.removeIsDestructive = true;
        // Copied because the handler runs after this function has returned and its local value is
        // gone.
        const QString url = *stored;
        options.onRemove = [&host, picture, url] {
            if (picture) {
                host.setRemovePictureUrl(url);
                host.setPictureFile(std::nullopt);
            } else {
                host.setRemoveIdUrl(url);
                host.setIdFile(std::nullopt);
            }
        };
    }
    auto *input = new LeaseFileInput(options, parent);
    input->setObjectName(picture ? QStringLiteral("tenantPictureInput") : QStringLiteral("tenantIdInput"));
    const QString what
        = context.text(picture ? QStringLiteral("picture") : QStringLiteral("governmentIssuedId"));
    // The picture and the document use the same short button texts, so the accessible name adds
    // which file is meant. Either button may be absent.
    if (input->pickButton())
        input->pickButton()->setAccessibleName(options.pickLabel + QStringLiteral(" · ") + what);
    if (input->removeButton())
        input->removeButton()->setAccessibleName(options.removeLabel + QStringLiteral(" · ") + what);
    // An empty summary makes row() show the "notSet" text.
    const QString summary = picked ? context.text(QStringLiteral("selected"))
        : holdsStored              ? context.text(QStringLiteral("uploaded"))
                                   : QString();
    return row(host, picture ? QStringLiteral("Picture") : QStringLiteral("ID"),
        picture ? QStringLiteral("picture") : QStringLiteral("governmentIssuedId"), summary,
        picture ? 0xe3f4 : 0xea67, input, parent);
}

QWidget *chooserRow(TenantDetailsHost &host, QWidget *parent)
{
    const routing::PageContext &context = host.formContext();
    const TenantDetailsState &state = host.formState();
    auto *box = new QWidget(parent);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Entries by position: the available tenants, then the chosen one when it is not among them.
    auto entries = std::make_shared<std::vector<TenantModel>>(state.availableTenants);
    int selected = -1;
    for (std::size_t i = 0; i < entries->size(); ++i)
        if (state.selectedTenant && sameTenant((*entries)[i], state.selectedTenant))
            selected = int(i);
    // A selection outside the list still needs a position to be shown: with three entries it is
    // added as number 3.
    if (state.selectedTenant && selected < 0) {
        entries->push_back(*state.selectedTenant);
        selected = int(entries->size()) - 1;
    }
    // Both the none entry, an invalid QVariant, and a position outside the list come back as no
    // tenant.
    const auto tenantAt = [entries](const QVariant &item) -> std::optional<TenantModel> {
        if (!item.isValid())
            return std::nullopt;
        const int index = item.toInt();
        return index >= 0 && index < int(entries->size()) ? std::optional((*entries)[std::size_t(index)])
                                                          : std::nullopt;
    };
    const routing::PageContext *texts = &context;
    core::CraftedDropdownOptions options;
    for (int i = 0; i < int(entries->size()); ++i)
        options.items << QVariant(i);
    // Choosing none hands the host an empty tenant; for an assigned tenant, a later save then
    // becomes an unassignment in planUpdateTenant.
    options.includeNullOption = true;
    options.value = selected >= 0 ? QVariant(selected) : QVariant();
    options.mode = core::DropdownMode::search;
    options.useNativeButton = true;
    options.fillWidth = true;
    options.enabled = !state.isLoadingAvailableTenants && !state.pendingTenantAction;
    // The hint appears while nothing is chosen. If a tenant is still assigned at that point, it
    // tells the user that the unassignment waits for a save.
    options.hint = state.hasTenant ? context.text(QStringLiteral("pressSaveToUnassign"))
        : entries->empty()         ? context.text(QStringLiteral("noAvailableTenant"))
                                   : context.text(QStringLiteral("chooseTenant"));
    // The closed field shows the hint while none is chosen; the open list names the none entry.
    options.itemLabel = [tenantAt, texts](const QVariant &item) -> std::optional<QString> {
        if (!item.isValid())
            return std::nullopt;
        return tenantDropdownLabel(tenantAt(item), *texts);
    };
    options.listItemLabel = [tenantAt, texts](const QVariant &item) -> std::optional<QString> {
        return tenantOptionLabel(tenantAt(item), *texts);
    };
    options.itemIcon = [](const QVariant &item) -> std::optional<char32_t> {
        return item.isValid() ? char32_t(0xe7fd) : char32_t(0xe7fe);
    };
    options.leadingIcon = state.committedTenant ? 0xe7fd : 0xe7fe;
    const Theme &theme = core::KitTheme::current();
    options.leadingIconColor = entries->empty() ? theme.scheme.outline : theme.scheme.primary;
    options.onChanged
        = [&host, tenantAt](const QVariant &item) { host.onAvailableTenantSelected(tenantAt(item)); };
    auto *field = new core::CraftedDropdownField(options, box);
    field->setObjectName(QStringLiteral("leasing-select-tenant"));
    field->setAccessibleName(context.text(QStringLiteral("chooseTenant")));
    field->setCaption(context.text(QStringLiteral("chooseTenant")));
    line->addWidget(field, 1);
    // Unlinking asks the host directly and needs no prior change in the chooser, so the button
    // exists just for an assigned tenant.
    if (state.hasTenant) {
        auto *unlink
            = leaseActionButton(context.text(QStringLiteral("unlink")), QStringLiteral("tenantUnlink"), box);
        unlink->setToolTip(context.text(QStringLiteral("unassign")));
        unlink->setEnabled(!state.pendingTenantAction);
        QObject::connect(unlink, &QPushButton::clicked, unlink, [&host] { host.unassignTenant(); });
        line->addWidget(unlink);
    }
    return box;
}

} // namespace

QWidget *buildTenantDetailsCard(TenantDetailsHost &host, QWidget *header, QWidget *parent)
{
    const routing::PageContext &context = host.formContext();
    const TenantDetailsState &state = host.formState();
    auto *more = toolButton(context.text(state.showMore ? QStringLiteral("less") : QStringLiteral("more")),
        QStringLiteral("tenantShowMore"), parent);
    QObject::connect(more, &QPushButton::clicked, more, [&host] { host.onToggleShowMore(); });
    // The label follows the visible rows: one collapsed row among them is enough to offer
    // "expand".
    auto *expand = toolButton(
        context.text(state.areAllExpanded() ? QStringLiteral("collapse") : QStringLiteral("expand")),
        QStringLiteral("tenantExpandAll"), parent);
    QObject::connect(expand, &QPushButton::clicked, expand, [&host] { host.onToggleExpandAll(); });

    auto *main = column(parent, 12);
    auto *import = leaseActionButton(
        context.text(QStringLiteral("import")), QStringLiteral("tenant-chooser-import"), main);
    import->setAccessibleName(context.text(QStringLiteral("importTenants")));
    import->setEnabled(!state.isImporting && !state.pendingTenantAction);
    QObject::connect(import, &QPushButton::clicked, import, [&host] { host.openTenantImport(); });
    LeaseSection::Options chooser;
    chooser.title = context.text(QStringLiteral("chooseTenant"));
    chooser.icon = 0xe7fe;
    chooser.trailing = import;
    auto *chooserSection = new LeaseSection(chooserRow(host, main), chooser, main);
    chooserSection->setObjectName(QStringLiteral("tenant-chooser-section"));
    main->layout()->addWidget(chooserSection);

    auto *details = column(main, 4);
    // The three or four rows follow visibleRowKeys(); the two file rows below bring the count to
    // six when "more" is on.
    for (int index = 0; index < (state.showMore ? 4 : 3); ++index)
        details->layout()->addWidget(textRow(host, index, details));
    LeaseSection::Options detailsOptions;
    detailsOptions.heading = header;
    auto *detailsSection = new LeaseSection(details, detailsOptions, main);
    detailsSection->setObjectName(QStringLiteral("tenantDetailsSection"));
    main->layout()->addWidget(detailsSection);

    // Stays null without "more", and the columns are then built from the main part alone.
    QWidget *side = nullptr;
    if (state.showMore) {
        auto *files = column(parent, 4);
        files->layout()->addWidget(fileInput(host, true, files));
        files->layout()->addWidget(fileInput(host, false, files));
        LeaseSection::Options filesOptions;
        filesOptions.title = context.text(QStringLiteral("tenantFiles"));
        filesOptions.icon = 0xe2c7;
        side = new LeaseSection(files, filesOptions, parent);
        side->setObjectName(QStringLiteral("tenantFilesSection"));
    }
    auto *columns = new LeaseDetailsFormColumns(main, side, nullptr, parent);
    core::ExpandableItemInsets::set(columns);
    auto *card = new LeaseDetailsFormLayout({more, expand}, {columns}, parent);
    card->setObjectName(QStringLiteral("tenantDetailsCard"));
    return card;
}

} // namespace leasing
