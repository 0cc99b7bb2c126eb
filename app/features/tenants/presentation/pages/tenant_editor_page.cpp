/*
 * Shows and edits one tenant: text details, property link, picture and identity image, all drawn
 * from a data snapshot and written through the lease controller. A user action marks an operation
 * as running, redraws the controls as locked and sends an event; onLeaseState later matches the
 * controller's answer to that operation and settles the page. Fresh data enters through
 * takeStored, which merges it with what the user typed, or holds it while a write runs.
 * retranslate refills the texts and the property list and ends in renderProperty, which derives
 * the enabled and visible state from the shared fields.
 */
#include "features/tenants/presentation/pages/tenant_editor_page.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/stored_record_notice.h"
#include "core/stored_merge.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/tenants/presentation/widgets/list_page_parts.h"
#include "features/tenants/presentation/widgets/tenant_media_card.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace lease {

namespace {

// Turns blank input into no value, so a field holding just spaces is sent as absent and not as an
// empty string.
std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Treats a missing id and a blank one alike, which lets callers compare ids as optionals.
std::optional<QString> trimmedId(const std::optional<QString> &id)
{
    return id ? trimmedOrNone(*id) : std::nullopt;
}

// Trims the stored ids but not the argument, so callers pass an id that is already trimmed. The
// first match wins. The result points into the given vector and is valid just as long as that
// vector is neither changed nor destroyed.
const properties::PropertyModel *propertyById(
    const std::vector<properties::PropertyModel> &properties, const QString &id)
{
    for (const auto &property : properties)
        if (property.propertyId && property.propertyId->trimmed() == id)
            return &property;
    return nullptr;
}

// Names the controller action whose answer ends the given operation. Editing matters for
// saveTenant alone, where it tells an update from a creation; linkProperty leaves the switch and
// falls to assignTenant. It has to agree with the events sent by submit and linkOrUnlink, or
// onLeaseState would wait for an answer that never matches.
LeaseAction leaseActionOf(TenantEditPage::Operation operation, bool editing)
{
    switch (operation) {
    case TenantEditPage::Operation::saveTenant:
        return editing ? LeaseAction::updateTenant : LeaseAction::createTenant;
    case TenantEditPage::Operation::unlinkProperty:
        return LeaseAction::unassignTenant;
    case TenantEditPage::Operation::linkProperty:
        break;
    }
    return LeaseAction::assignTenant;
}

// Compares without regard to case. A null property, a missing type and an unrecognised one all end
// as site, so a tenant without a property is also sent with that type.
core::PropertyType propertyTypeOf(const properties::PropertyModel *property)
{
    const QString type = property ? property->propertyType.value_or(QString()).toLower() : QString();
    if (type == QLatin1String("building"))
        return core::PropertyType::building;
    if (type == QLatin1String("floor"))
        return core::PropertyType::floor;
    if (type == QLatin1String("room"))
        return core::PropertyType::room;
    return core::PropertyType::site;
}

QString editorColour(QRgb colour)
{
    return QColor::fromRgb(colour).name();
}

} // namespace

// Climbs from the property through its parents and puts each name in front of the earlier ones: a
// room "R1" on floor "F2" of building "B" gives "B > F2 > R1". A parent that isn't in the list
// ends the path there. An unknown starting id gives an empty string, which callers replace with a
// text built from the id.
QString tenantPropertyPath(
    const std::vector<properties::PropertyModel> &properties, const QString &propertyId)
{
    QStringList names;
    QSet<QString> seen;
    const properties::PropertyModel *step = propertyById(properties, propertyId.trimmed());
    while (step) {
        const QString id = step->propertyId.value_or(QString()).trimmed();
        // Parent ids are plain data and may form a ring, such as A under B under A; without this
        // stop the climb would never end.
        if (seen.contains(id))
            break;
        seen.insert(id);
        names.prepend(step->propertyName);
        const QString parent = step->parentId.value_or(QString()).trimmed();
        step = parent.isEmpty() ? nullptr : propertyById(properties, parent);
    }
    return names.join(QStringLiteral(" > "));
}

// Picks the properties the chooser may offer, in their stored order and without those lacking an
// id. tenantId and selectedId are compared with trimmed ids, so both must come in trimmed. A new
// tenant has no tenantId, so every tenant already placed, and every open contract that names a
// tenant, counts as somebody else's.
std::vector<properties::PropertyModel> assignableTenantProperties(const TenantEditorData &data,
    const std::optional<QString> &tenantId, const std::optional<QString> &selectedId)
{
    std::vector<properties::PropertyModel> kept;
    for (const auto &property : data.properties) {
        const QString id = property.propertyId.value_or(QString()).trimmed();
        if (id.isEmpty())
            continue;
        // A given set of assignable ids decides alone: the contract and placement checks below are
        // skipped, and even the selected property is left out when the set lacks it. retranslate
        // adds such a property back to the list itself.
        if (data.assignablePropertyIds) {
            if (data.assignablePropertyIds->contains(id))
                kept.push_back(property);
            continue;
        }
        // The tenant's present property stays on offer without the checks below, so the current
        // link can still be shown when another tenant is recorded there too.
        if (selectedId && *selectedId == id) {
            kept.push_back(property);
            continue;
        }
        // A contract blocks its property while it has no end date and belongs to another tenant;
        // an ended one leaves the property free.
        const bool leasedByOther
            = std::any_of(data.contracts.begin(), data.contracts.end(), [&](const auto &c) {
                  return c.propertyId && c.propertyId->trimmed() == id && !c.contractEndedOn
                      && trimmedId(c.tenantId) != tenantId;
              });
        // A tenant can be placed on a property without a contract, so the tenants' own property
        // ids are checked as well.
        const bool placedOther = std::any_of(data.tenants.begin(), data.tenants.end(), [&](const auto &t) {
            return trimmedId(t.tenantId) != tenantId && t.propertyId && t.propertyId->trimmed() == id;
        });
        if (!leasedByOther && !placedOther)
            kept.push_back(property);
    }
    return kept;
}

// Builds the widgets once and without most of their texts, which retranslate supplies. m_tenant is
// copied from m_data, and members are initialised in the order they are declared, so m_data has to
// be declared ahead of m_tenant.
TenantEditPage::TenantEditPage(TenantEditorData data, leasing::LeaseBloc &leases,
    const routing::PageContext &context, ImagePicker pickImage, QWidget *parent)
    : QWidget(parent), m_data(std::move(data)), m_leases(leases), m_context(context), m_tenant(m_data.tenant),
      m_pickImage(std::move(pickImage))
{
    setObjectName(QStringLiteral("tenantEditPage"));
    findLink();

    auto *outer = new QVBoxLayout(this);
    m_outer = outer;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 4);
    m_back = pageBackButton(m_context.text(QStringLiteral("back")), this);
    header->addWidget(m_back);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("tenantEditorTitle"));
    header->addWidget(m_title, 1);
    outer->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("tenantEditorBody"));
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 8, 16, 16);
    bodyColumn->setSpacing(0);
    // Details above the linked property, the files beside them on a wide window, below on a narrow one.
    m_sections = new QBoxLayout(QBoxLayout::TopToBottom);
    m_sections->setSpacing(12);
    auto *main = new QWidget(body);
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *details = new QWidget(main);
    details->setObjectName(QStringLiteral("tenantEditorSection"));
    buildDetails(details);
    column->addWidget(details);
    auto *property = new QWidget(main);
    property->setObjectName(QStringLiteral("tenantEditorSection"));
    buildProperty(property);
    column->addWidget(property);
    column->addStretch(1);
    m_sections->addWidget(main, 1);
    m_filesSection = new QWidget(body);
    m_filesSection->setObjectName(QStringLiteral("tenantEditorSection"));
    buildFiles(m_filesSection);
    m_sections->addWidget(m_filesSection, 1, Qt::AlignTop);
    bodyColumn->addLayout(m_sections);
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 8, 16, 12);
    m_remove = new QPushButton(this);
    m_remove->setVisible(isEditing());
    actions->addWidget(m_remove);
    actions->addStretch(1);
    m_save = new QPushButton(this);
    m_save->setDefault(true);
    m_save->setObjectName(QStringLiteral("tenantEditorSave"));
    actions->addWidget(m_save);
    outer->addLayout(actions);
    m_actions = actions;

    // The filled-in details are also kept as m_applied, the base against which takeStored later
    // tells the user's edits from untouched fields.
    if (m_tenant) {
        m_applied = detailsOf(*m_tenant);
        fillDetails(m_applied);
    }

    // m_closing lets a second click pass without a second close request. The signal carries
    // m_changed, which tells the receiver whether a write succeeded while the editor was open.
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (!m_closing) {
            m_closing = true;
            emit closeRequested(m_changed);
        }
    });
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_link, &QPushButton::clicked, this, [this] { linkOrUnlink(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeTenant(); });
    connect(m_propertyChoice, &QComboBox::currentIndexChanged, this, [this] { renderProperty(); });
    // textEdited fires for the user's typing but not for setText, so filling the field from code
    // leaves the error as it is; fillDetails' caller useStoredValues hides it by itself.
    connect(m_firstName, &QLineEdit::textEdited, this, [this] { m_firstNameError->hide(); });
    connect(m_pictureCard, &TenantMediaCard::pickRequested, this, [this] { pick(true); });
    connect(m_idCard, &TenantMediaCard::pickRequested, this, [this] { pick(false); });
    connect(m_pictureCard, &TenantMediaCard::removeRequested, this, [this] { removeImage(true); });
    connect(m_idCard, &TenantMediaCard::removeRequested, this, [this] { removeImage(false); });
    connect(&m_leases, &core::ControllerBase::stateChanged, this, [this] { onLeaseState(); });
    m_context.onAppearanceChanged(this, [this] {
        restyle();
        retranslate();
    });
}

// Works out the link afresh from m_data and m_tenant, so it must run after either is replaced. The
// first contract of this tenant without an end date becomes the active one and locks the property.
// If there is none, or its property id is blank, the property recorded on the tenant is used.
void TenantEditPage::findLink()
{
    m_activeContract.reset();
    m_linkedPropertyId.reset();
    if (!m_tenant)
        return;
    for (const auto &contract : m_data.contracts)
        if (contract.tenantId == m_tenant->tenantId && !contract.contractEndedOn) {
            m_activeContract = contract;
            break;
        }
    m_linkedPropertyId = m_activeContract ? trimmedId(m_activeContract->propertyId) : std::nullopt;
    if (!m_linkedPropertyId)
        m_linkedPropertyId = trimmedId(m_tenant->propertyId);
}

// Trims the values just as typedDetails does, so a stray space doesn't count as an edit. Both fill
// Details by position: first name, last name, phone, business.
TenantEditPage::Details TenantEditPage::detailsOf(const TenantModel &tenant)
{
    return {tenant.tenantFirstName.trimmed(), tenant.tenantLastName.value_or(QString()).trimmed(),
        tenant.tenantPhone.value_or(QString()).trimmed(), tenant.businessName.value_or(QString()).trimmed()};
}

TenantEditPage::Details TenantEditPage::typedDetails() const
{
    return {m_firstName->text().trimmed(), m_lastName->text().trimmed(), m_phone->text().trimmed(),
        m_business->text().trimmed()};
}

void TenantEditPage::fillDetails(const Details &details)
{
    m_firstName->setText(details.first);
    m_lastName->setText(details.last);
    m_phone->setText(details.phone);
    m_business->setText(details.business);
}

// Brings in newly read data without losing edits. A closing page ignores it. While a write or
// removal runs, the data is held, a later read replacing an earlier one, and onLeaseState decides
// its fate. Details merge just when the data is about the same tenant; otherwise the tenant
// already being edited is kept and only the surrounding data changes.
void TenantEditPage::takeStored(TenantEditorData data)
{
    if (m_closing)
        return;
    if (m_pending || m_removing) {
        m_heldStored = std::move(data);
        return;
    }
    m_heldStored.reset();
    if (m_tenant && data.tenant && data.tenant->tenantId == m_tenant->tenantId) {
        const Details stored = detailsOf(*data.tenant);
        const Details typed = typedDetails();
        // Each field the user left takes the stored value; the cursor stays in the others.
        const std::array<std::tuple<QLineEdit *, QString Details::*>, 4> fields {{
            {m_firstName, &Details::first},
            {m_lastName, &Details::last},
            {m_phone, &Details::phone},
            {m_business, &Details::business},
        }};
        // A three-way comparison per field. With "Ann" applied and "Anna" now stored, a field
        // still showing "Ann" becomes "Anna", while one where the user typed "Annie" keeps it.
        core::StoredMerge merged;
        for (const auto &[edit, member] : fields)
            merged.field(typed.*member, m_applied.*member, stored.*member,
                [edit = edit, &value = stored.*member] { edit->setText(value); });
        // Moves the base forward after the merge, not before it: the merge needs the old base to
        // recognise edits, and the next read has to compare with what is stored now.
        m_applied = stored;
        // The stored pictures and the rest of the row are what a save builds on.
        m_tenant = data.tenant;
        m_storedChanged = merged.showsNotice(m_storedChanged);
    }
    // data is moved from here, so everything needed from its tenant must have been copied above.
    // The tenant is then put back into m_data, because the read may have carried none or a
    // different one.
    m_data = std::move(data);
    if (m_tenant)
        m_data.tenant = m_tenant;
    // The new contracts may have opened or closed a lease. findLink comes first because restyle
    // picks the badge's colours by m_activeContract and retranslate builds the chooser around the
    // link.
    findLink();
    restyle();
    retranslate();
}

// Gives up the user's edits in favour of m_applied, which takeStored has already advanced to the
// newest stored details. Picked images and removal marks go too. It does nothing while an image is
// being prepared, as that image would arrive after the reset and undo part of it.
void TenantEditPage::useStoredValues()
{
    if (m_pending || m_removing || isPreparingImage() || !m_tenant)
        return;
    fillDetails(m_applied);
    m_firstNameError->hide();
    m_pictureBytes.reset();
    m_idBytes.reset();
    m_removePicture = false;
    m_removeId = false;
    m_storedChanged = false;
    retranslate();
}

// Replaces the notice on each call, so its text follows the current language, and leaves none once
// m_storedChanged is false.
void TenantEditPage::renderNotice()
{
    if (m_notice) {
        // deleteLater waits for the event loop, so the old notice is hidden at once to keep it
        // from showing beside its replacement.
        m_notice->hide();
        m_notice->deleteLater();
        m_notice = nullptr;
    }
    if (!m_storedChanged)
        return;
    QPointer<TenantEditPage> self(this);
    // Within the body's side margins.
    m_notice = new QWidget(this);
    auto *holder = new QVBoxLayout(m_notice);
    holder->setContentsMargins(16, 4, 16, 4);
    holder->addWidget(
        new core::StoredRecordNotice({.message = m_context.text(QStringLiteral("storedTenantChanged")),
                                         .actionLabel = m_context.text(QStringLiteral("useStoredValues")),
                                         .onUseStored =
                                             [self] {
                                                 // useStoredValues ends in renderNotice, which takes
                                                 // down the notice whose button is being handled;
                                                 // waiting one turn of the event loop lets that
                                                 // handler return first. The page may be gone by
                                                 // then, hence the guarded pointer.
                                                 QTimer::singleShot(0, self, [self] {
                                                     if (self)
                                                         self->useStoredValues();
                                                 });
                                             }},
            m_notice));
    // Position 1 of the outer column lies between the header and the scroll area, so the notice
    // stays in sight while the body scrolls.
    m_outer->insertWidget(1, m_notice);
}

void TenantEditPage::buildDetails(QWidget *host)
{
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);
    m_detailsTitle = new QLabel(host);
    m_detailsTitle->setObjectName(QStringLiteral("tenantEditorHeading"));
    m_detailsNote = new QLabel(host);
    m_detailsNote->setWordWrap(true);
    column->addWidget(m_detailsTitle);
    column->addWidget(m_detailsNote);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    // Takes the member pointers by reference and fills them in. The buddy ties the label to its
    // field for keyboard shortcuts.
    const auto field = [host](QLabel *&label, QLineEdit *&edit) {
        label = new QLabel(host);
        edit = new QLineEdit(host);
        label->setBuddy(edit);
    };
    field(m_firstNameLabel, m_firstName);
    field(m_lastNameLabel, m_lastName);
    field(m_phoneLabel, m_phone);
    field(m_businessLabel, m_business);
    // Names are one word each; a phone holds digits and the usual punctuation.
    m_firstName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\S*")), m_firstName));
    m_lastName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\S*")), m_lastName));
    m_phone->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+() -]*")), m_phone));
    // Row 2 of the grid below is kept for this message, directly under the first name; phone and
    // business therefore start at row 3.
    m_firstNameError = new QLabel(host);
    m_firstNameError->setObjectName(QStringLiteral("tenantEditorError"));
    m_firstNameError->hide();
    grid->addWidget(m_firstNameLabel, 0, 0);
    grid->addWidget(m_firstName, 1, 0);
    grid->addWidget(m_firstNameError, 2, 0);
    grid->addWidget(m_lastNameLabel, 0, 1);
    grid->addWidget(m_lastName, 1, 1);
    grid->addWidget(m_phoneLabel, 3, 0);
    grid->addWidget(m_phone, 4, 0);
    grid->addWidget(m_businessLabel, 3, 1);
    grid->addWidget(m_business, 4, 1);
    column->addLayout(grid);
}

// Creates both the fixed text for a property locked by a contract and the chooser with its button;
// renderProperty shows one or the other.
void TenantEditPage::buildProperty(QWidget *host)
{
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);
    auto *heading = new QHBoxLayout;
    m_propertyTitle = new QLabel(host);
    m_propertyTitle->setObjectName(QStringLiteral("tenantEditorHeading"));
    m_propertyBadge = new QLabel(host);
    m_propertyBadge->setObjectName(QStringLiteral("tenantEditorBadge"));
    heading->addWidget(m_propertyTitle);
    heading->addStretch(1);
    heading->addWidget(m_propertyBadge);
    column->addLayout(heading);
    m_propertyNote = new QLabel(host);
    m_propertyNote->setWordWrap(true);
    column->addWidget(m_propertyNote);
    m_lockedProperty = new QLabel(host);
    m_lockedProperty->setObjectName(QStringLiteral("tenantEditorLocked"));
    m_lockedProperty->setWordWrap(true);
    column->addWidget(m_lockedProperty);
    auto *row = new QHBoxLayout;
    m_propertyChoice = new QComboBox(host);
    m_propertyChoice->setObjectName(QStringLiteral("tenant-property-selector"));
    m_propertyChoice->setMinimumContentsLength(12);
    // Sizes the chooser by the 12 characters set above and not by its longest entry, since a full
    // property path could otherwise force the page wide.
    m_propertyChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_link = new QPushButton(host);
    row->addWidget(m_propertyChoice, 1);
    row->addWidget(m_link);
    column->addLayout(row);
}

void TenantEditPage::buildFiles(QWidget *host)
{
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);
    m_filesTitle = new QLabel(host);
    m_filesTitle->setObjectName(QStringLiteral("tenantEditorHeading"));
    m_filesNote = new QLabel(host);
    m_filesNote->setWordWrap(true);
    column->addWidget(m_filesTitle);
    column->addWidget(m_filesNote);
    m_cards = new QBoxLayout(QBoxLayout::TopToBottom);
    m_cards->setSpacing(12);
    m_pictureCard = new TenantMediaCard(0xe853, QStringLiteral("tenantPictureCard"), host);
    m_idCard = new TenantMediaCard(0xea67, QStringLiteral("tenantIdCard"), host);
    m_cards->addWidget(m_pictureCard, 1);
    m_cards->addWidget(m_idCard, 1);
    column->addLayout(m_cards);
}

// Hands both cards their whole state, so it can be called after any change. Both lock together:
// preparing one image also blocks the other card.
void TenantEditPage::renderFiles()
{
    const bool locked = m_pending.has_value() || m_removing || isPreparingImage();
    TenantMediaCard::Content picture;
    picture.picked = m_pictureBytes;
    picture.existingUrl = m_tenant ? m_tenant->tenantPictureUrl.value_or(QString()) : QString();
    picture.removed = m_removePicture;
    picture.preparing = m_preparingPicture;
    picture.locked = locked;
    m_pictureCard->setContent(picture);
    TenantMediaCard::Content id;
    id.picked = m_idBytes;
    id.existingUrl = m_tenant ? m_tenant->tenantIdUrl.value_or(QString()) : QString();
    id.removed = m_removeId;
    id.preparing = m_preparingId;
    id.locked = locked;
    m_idCard->setContent(id);
}

// Sets the preparing flag and redraws before the picker starts, so no save or second pick can
// begin meanwhile. The returned task is dropped on purpose: a QCoro task starts at once and runs
// on without its handle.
void TenantEditPage::pick(bool picture)
{
    if (m_pending || m_removing || isPreparingImage() || !m_pickImage)
        return;
    (picture ? m_preparingPicture : m_preparingId) = true;
    renderProperty();
    std::ignore = runPick(this, picture);
}

// Static, with a guarded pointer, because the page can be destroyed while the picker is open; self
// must be checked after the await before any use. Failures become a text key, shown as a toast
// once the flag is cleared.
QCoro::Task<> TenantEditPage::runPick(QPointer<TenantEditPage> self, bool picture)
{
    std::optional<core::PreparedLocalMedia> picked;
    QString problem;
    try {
        // The picker is called inside the try, so an error thrown while starting it is caught like
        // one raised while waiting. The identity document gets the larger limits, 2400 and
        // 1'048'576 against 1920 and 655'360.
        QCoro::Task<std::optional<core::PreparedLocalMedia>> picking
            = picture ? self->m_pickImage(1920, 655'360) : self->m_pickImage(2400, 1'048'576);
        picked = co_await std::move(picking);
    } catch (const core::LocalMediaException &error) {
        problem = error.message();
    } catch (...) {
        problem = picture ? QStringLiteral("imageUnprepared") : QStringLiteral("idImageUnprepared");
    }
    if (!self)
        co_return;
    (picture ? self->m_preparingPicture : self->m_preparingId) = false;
    // Without a result, whether by cancelling or by failure, the earlier pick and removal mark
    // stay. A new image clears the mark, so a save never asks to store and remove the same image.
    if (picked) {
        (picture ? self->m_pictureBytes : self->m_idBytes) = picked->bytes;
        (picture ? self->m_removePicture : self->m_removeId) = false;
    }
    self->renderProperty();
    if (!problem.isEmpty())
        self->m_context.showToast(self, self->m_context.text(problem), {.isError = true});
}

// Drops a fresh pick and marks the stored image for removal. Nothing is sent here: the mark
// travels with the next update, and picking another image first takes it back.
void TenantEditPage::removeImage(bool picture)
{
    if (m_pending || m_removing || isPreparingImage())
        return;
    (picture ? m_pictureBytes : m_idBytes).reset();
    (picture ? m_removePicture : m_removeId) = true;
    renderProperty();
}

// Chooses the two directions by width. A page 1056 wide leaves 1024, so the files move beside the
// details with (1024 - 12) / 2 = 506 for them, and the cards stack. The cards lie side by side on
// pages of 732 to 1055, where the files have the full width, and again from 1444, where (1412 -
// 12) / 2 reaches 700.
void TenantEditPage::placeSections()
{
    const int width = this->width() - 32; // the body's side margins
    m_sections->setDirection(width >= 1024 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    const int filesWidth = width >= 1024 ? (width - 12) / 2 : width;
    m_cards->setDirection(filesWidth >= 700 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// The chooser's first entry is the prompt and carries no id, so it reads as no selection.
std::optional<QString> TenantEditPage::selectedPropertyId() const
{
    const QString id = m_propertyChoice->currentData().toString();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// Asks the active contract first, then the recorded link, and for a new tenant the chooser. For an
// existing tenant the chooser is left out, since a choice there is no link until the link button
// has been used.
std::optional<QString> TenantEditPage::effectiveLinkedPropertyId() const
{
    if (m_activeContract)
        if (auto id = trimmedId(m_activeContract->propertyId))
            return id;
    if (m_linkedPropertyId)
        return m_linkedPropertyId;
    if (!isEditing())
        return selectedPropertyId();
    return std::nullopt;
}

QString TenantEditPage::firstNameError() const
{
    // isHidden reports whether the label itself was hidden, whereas isVisible would also be false
    // while the page around it isn't shown.
    return m_firstNameError->isHidden() ? QString() : m_firstNameError->text();
}

// Derives everything that depends on the link or on a running operation, files included, from the
// fields. Call it after changing any of m_pending, m_removing, the preparing flags, the link or
// the choice. It changes none of them itself, so repeated calls do no harm.
void TenantEditPage::renderProperty()
{
    const std::optional<QString> linked = effectiveLinkedPropertyId();
    const bool busy = m_pending.has_value() || m_removing || isPreparingImage();
    m_propertyBadge->setVisible(linked.has_value());
    m_propertyBadge->setText(
        m_context.text(m_activeContract ? QStringLiteral("locked") : QStringLiteral("linked")));
    QString note = QStringLiteral("tenantPropertyChooseAndLink");
    if (m_activeContract)
        note = QStringLiteral("tenantPropertyLocked");
    else if (!isEditing())
        note = QStringLiteral("tenantPropertyLinkedOnSave");
    else if (linked)
        note = QStringLiteral("tenantPropertyUnlinkNow");
    m_propertyNote->setText(m_context.text(note));
    m_lockedProperty->setVisible(m_activeContract.has_value());
    m_propertyChoice->setVisible(!m_activeContract);
    // A contract without a property id can leave nothing linked, so both are tested before the
    // path is built.
    if (m_activeContract && linked) {
        const QString path = tenantPropertyPath(m_data.properties, *linked);
        m_lockedProperty->setText(
            path.isEmpty() ? m_context.text(QStringLiteral("propertyWithId"), {*linked}) : path);
    }
    // An existing tenant who is linked must be unlinked before another property can be chosen; a
    // new tenant may change the choice until saving.
    m_propertyChoice->setEnabled(!busy && (!isEditing() || !linked));
    m_link->setVisible(isEditing() && !m_activeContract);
    QString linkKey = linked ? QStringLiteral("unlink") : QStringLiteral("link");
    if (m_pending == Operation::linkProperty)
        linkKey = QStringLiteral("linking");
    else if (m_pending == Operation::unlinkProperty)
        linkKey = QStringLiteral("unlinking");
    m_link->setText(m_context.text(linkKey));
    m_link->setAccessibleName(m_link->text());
    m_link->setToolTip(m_link->text());
    m_link->setEnabled(!busy && (linked || selectedPropertyId()));
    m_save->setEnabled(!busy);
    m_remove->setEnabled(!busy);
    m_save->setText(m_context.text(m_pending == Operation::saveTenant ? QStringLiteral("saving")
            : isEditing()                                             ? QStringLiteral("saveChanges")
                                                                      : QStringLiteral("saveTenant")));
    m_save->setAccessibleName(m_save->text());
    renderFiles();
}

// Sets the texts and rebuilds the chooser, whose entries depend on both language and data.
// Finishes with renderProperty and renderNotice, so callers need no further redraw.
void TenantEditPage::retranslate()
{
    m_title->setText(
        m_context.text(isEditing() ? QStringLiteral("editTenant") : QStringLiteral("addTenant")));
    nameBackButton(m_back, m_context.text(QStringLiteral("back")));
    m_detailsTitle->setText(m_context.text(QStringLiteral("tenantDetails")));
    m_detailsNote->setText(m_context.text(QStringLiteral("tenantDetailsNote")));
    const std::array<std::tuple<QLabel *, QLineEdit *, const char *, const char *>, 4> fields {{
        {m_firstNameLabel, m_firstName, "firstName", "enterTenantFirstName"},
        {m_lastNameLabel, m_lastName, "lastName", "enterTenantLastName"},
        {m_phoneLabel, m_phone, "phone", "enterTenantPhone"},
        {m_businessLabel, m_business, "businessName", "enterBusinessName"},
    }};
    for (const auto &[label, edit, title, hint] : fields) {
        label->setText(m_context.text(QString::fromLatin1(title)));
        edit->setAccessibleName(label->text());
        edit->setPlaceholderText(m_context.text(QString::fromLatin1(hint)));
    }
    m_firstNameError->setText(m_context.text(QStringLiteral("tenantFirstNameIsRequired")));
    m_propertyTitle->setText(m_context.text(QStringLiteral("property")));
    m_filesTitle->setText(m_context.text(QStringLiteral("tenantFiles")));
    m_filesNote->setText(m_context.text(QStringLiteral("tenantFilesNote")));
    const auto cardTexts = [this](const char *title) {
        return TenantMediaCard::Texts {m_context.text(QString::fromLatin1(title)),
            m_context.text(QStringLiteral("chooseImage")),
            m_context.text(QStringLiteral("replaceImageShort")),
            m_context.text(QStringLiteral("preparingImage")), m_context.text(QStringLiteral("remove"))};
    };
    m_pictureCard->setTexts(cardTexts("tenantPictureTitle"));
    m_idCard->setTexts(cardTexts("governmentIdTitle"));
    m_remove->setText(m_context.text(QStringLiteral("removeTenant")));
    m_remove->setAccessibleName(m_remove->text());

    // Read before the list is cleared, so a choice not yet linked survives a change of language or
    // data.
    const QString keep = m_propertyChoice->currentData().toString();
    {
        // Clearing and refilling would change the current index and run renderProperty on a
        // half-built list; the block ends with the scope, and renderProperty runs once afterwards.
        const QSignalBlocker quiet(m_propertyChoice);
        m_propertyChoice->clear();
        m_propertyChoice->addItem(m_context.text(QStringLiteral("selectProperty")), QString());
        const auto offered = assignableTenantProperties(
            m_data, m_tenant ? trimmedId(m_tenant->tenantId) : std::nullopt, m_linkedPropertyId);
        for (const auto &property : offered) {
            const QString id = property.propertyId->trimmed();
            m_propertyChoice->addItem(tenantPropertyPath(m_data.properties, id), id);
        }
        // The user's current choice goes before the recorded link. If the offered list lacks the
        // wanted property, it is added at the end, so that rebuilding doesn't silently drop it.
        const QString wanted = keep.isEmpty() ? m_linkedPropertyId.value_or(QString()) : keep;
        if (!wanted.isEmpty() && m_propertyChoice->findData(wanted) < 0) {
            const QString path = tenantPropertyPath(m_data.properties, wanted);
            m_propertyChoice->addItem(
                path.isEmpty() ? m_context.text(QStringLiteral("propertyWithId"), {wanted}) : path, wanted);
        }
        // findData gives -1 when nothing matches, which max turns into 0, the prompt.
        m_propertyChoice->setCurrentIndex(std::max(0, m_propertyChoice->findData(wanted)));
    }
    m_propertyChoice->setAccessibleName(m_context.text(QStringLiteral("selectProperty")));
    renderProperty();
    renderNotice();
}

// Builds the style sheet from the current theme. The badge's colours depend on m_activeContract,
// so a change of contract needs this call as well as a change of theme.
void TenantEditPage::restyle()
{
    const Theme &theme = m_context.theme();
    const ColorScheme &s = theme.scheme;
    setStyleSheet(QStringLiteral(
        "#tenantEditPage, #tenantEditorBody { background: %1; } QLabel { color: %2; } "
        "#tenantEditorTitle { font-size: 20px; font-weight: 700; } "
        "#tenantEditorSection { background: %3; border-radius: 16px; } "
        "#tenantEditorHeading { font-size: 16px; font-weight: 700; } "
        "#tenantEditorError { color: %4; } "
        "#tenantEditorBadge { background: %5; color: %6; border-radius: 8px; padding: 2px 8px; } "
        "#tenantEditorLocked { font-weight: 700; }")
                      .arg(editorColour(theme.scaffoldBackground), editorColour(s.onSurface),
                          editorColour(s.surfaceContainerLow), editorColour(s.error),
                          editorColour(m_activeContract ? s.tertiaryContainer : s.primaryContainer),
                          editorColour(m_activeContract ? s.onTertiaryContainer : s.onPrimaryContainer)));
    // Asks Qt to paint the style sheet's background on these plain widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    for (QWidget *section : findChildren<QWidget *>(QStringLiteral("tenantEditorSection")))
        section->setAttribute(Qt::WA_StyledBackground, true);
    findChild<QWidget *>(QStringLiteral("tenantEditorBody"))->setAttribute(Qt::WA_StyledBackground, true);
}

void TenantEditPage::setPending(std::optional<Operation> operation)
{
    m_pending = operation;
    renderProperty();
}

// Checks the first name, the one required field, then sends a creation or an update. The outcome
// isn't known here: the page stays locked until onLeaseState sees the matching answer.
void TenantEditPage::submit()
{
    if (m_pending || m_removing || isPreparingImage())
        return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    const QString first = m_firstName->text().trimmed();
    if (first.isEmpty()) {
        m_firstNameError->show();
        m_firstName->setFocus();
        return;
    }
    m_firstNameError->hide();
    // Set before the event is added, so that onLeaseState already knows what it is waiting for,
    // however soon the answer comes.
    setPending(Operation::saveTenant);
    // An active contract fixes the property, and a new tenant takes the chosen one. An existing
    // tenant keeps the recorded link: a property chosen but not yet linked isn't saved along with
    // the details.
    std::optional<QString> propertyId;
    if (m_activeContract)
        propertyId = trimmedId(m_activeContract->propertyId);
    else if (!isEditing())
        propertyId = selectedPropertyId();
    else
        propertyId = m_linkedPropertyId;
    TenantModel model;
    // Carries over the stored values this page has no fields for. They come from m_tenant, which
    // takeStored and a finished update keep current.
    if (m_tenant) {
        model.tenantId = m_tenant->tenantId;
        model.userId = m_tenant->userId;
        model.tenantPictureUrl = m_tenant->tenantPictureUrl;
        model.tenantIdUrl = m_tenant->tenantIdUrl;
        model.updatedAt = m_tenant->updatedAt;
        model.createdBy = m_tenant->createdBy;
    }
    model.tenantFirstName = first;
    model.tenantLastName = trimmedOrNone(m_lastName->text());
    model.tenantPhone = trimmedOrNone(m_phone->text());
    model.businessName = trimmedOrNone(m_business->text());
    model.propertyId = propertyId;
    if (!isEditing()) {
        m_leases.add(leasing::LeaseCreateTenant {propertyId, model, m_pictureBytes, m_idBytes});
        return;
    }
    // propertyId is trimmed by each of the branches above, as propertyById needs. Without a match
    // the type sent is site.
    const properties::PropertyModel *selected
        = propertyId ? propertyById(m_data.properties, *propertyId) : nullptr;
    m_leases.add(leasing::LeaseUpdateTenant {
        model, m_pictureBytes, m_idBytes, propertyTypeOf(selected), m_removePicture, m_removeId});
}

// One button does both, depending on the present link. It works for an existing tenant without an
// active contract; for a new tenant the link is made by saving.
void TenantEditPage::linkOrUnlink()
{
    if (m_pending || m_removing || m_activeContract || !isEditing())
        return;
    const std::optional<QString> tenantId = trimmedId(m_tenant->tenantId);
    if (!tenantId)
        return;
    // The tenant id goes in the second place to take the tenant off the property and in the third,
    // below, to put the tenant on it.
    if (const std::optional<QString> linked = effectiveLinkedPropertyId()) {
        setPending(Operation::unlinkProperty);
        m_leases.add(leasing::LeaseReassignTenant {*linked, tenantId, std::nullopt});
        return;
    }
    const std::optional<QString> selected = selectedPropertyId();
    if (!selected)
        return;
    setPending(Operation::linkProperty);
    m_leases.add(leasing::LeaseReassignTenant {*selected, std::nullopt, tenantId});
}

// Asks for confirmation first; nothing is marked or sent until the dialog's callback runs.
void TenantEditPage::removeTenant()
{
    if (m_pending || m_removing || !m_tenant || !trimmedId(m_tenant->tenantId))
        return;
    core::CraftedDialogOptions options;
    options.title = m_context.text(QStringLiteral("removeTenant"));
    options.message = m_context.text(QStringLiteral("removeTenantConfirmation"));
    options.confirmText = m_context.text(QStringLiteral("remove"));
    options.cancelText = m_context.text(QStringLiteral("cancel"));
    options.icon = 0xe7fd;
    options.accentColor = m_context.theme().scheme.error;
    QPointer<TenantEditPage> self(this);
    // The page may have closed or begun another operation while the dialog was open, so the
    // conditions are tested again. Property and contract are also read now and not when the dialog
    // opened, as a read in between may have changed them.
    options.onConfirm = [self] {
        if (!self || self->m_pending || self->m_removing)
            return;
        self->m_removing = true;
        self->renderProperty();
        const TenantModel &tenant = *self->m_tenant;
        self->m_leases.add(leasing::LeaseRemoveTenant {tenant.tenantId->trimmed(),
            self->effectiveLinkedPropertyId().value_or(QString()),
            self->m_activeContract ? self->m_activeContract->contractId : std::optional<QString> {}});
    };
    core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
}

// Settles the running operation. States are ignored while nothing runs here, and so are answers
// for a different action, because the controller can report work this page isn't waiting for.
void TenantEditPage::onLeaseState()
{
    const leasing::LeaseState &state = m_leases.state();
    std::optional<LeaseAction> wanted;
    if (m_removing)
        wanted = LeaseAction::removeTenant;
    else if (m_pending)
        wanted = leaseActionOf(*m_pending, isEditing());
    if (!wanted)
        return;
    // A failure unlocks the page and keeps all input, so the user can try again. Data held during
    // the attempt is then merged; the flags must be cleared first, or takeStored would simply hold
    // it again.
    if (const auto *error = std::get_if<leasing::LeaseError>(&state); error && error->action == *wanted) {
        m_removing = false;
        setPending(std::nullopt);
        m_context.showToast(this, m_context.text(error->message), {.isError = true});
        // Nothing was written: what was read meanwhile stands.
        if (m_heldStored)
            takeStored(std::move(*std::exchange(m_heldStored, std::nullopt)));
        return;
    }
    const auto *done = std::get_if<leasing::LeaseDone>(&state);
    if (!done || done->action != *wanted)
        return;
    // Kept aside because m_pending is cleared before the branches below need to know which
    // operation ended.
    const std::optional<Operation> finished = m_pending;
    if (m_removing) {
        m_removing = false;
        m_changed = true;
        m_context.showToast(this, m_context.text(QStringLiteral("tenantRemovedSuccessfully")));
        m_closing = true;
        emit closeRequested(true);
        return;
    }
    m_changed = true;
    // Cleared without a redraw, as retranslate at the end redraws for the branches that keep the
    // page open.
    m_pending.reset();
    if (finished == Operation::linkProperty) {
        // The chooser was disabled while the write ran, so its selection is still the property
        // that was sent.
        m_linkedPropertyId = selectedPropertyId();
        m_context.showToast(this, m_context.text(QStringLiteral("tenantAssignedSuccessfully")));
    } else if (finished == Operation::unlinkProperty) {
        m_linkedPropertyId.reset();
        {
            // Resets the choice as well, since retranslate would otherwise keep the property just
            // unlinked selected. Signals are blocked because that final redraw covers it.
            const QSignalBlocker quiet(m_propertyChoice);
            m_propertyChoice->setCurrentIndex(0);
        }
        m_context.showToast(this, m_context.text(QStringLiteral("tenantUnassignedSuccessfully")));
    } else if (!isEditing()) {
        m_context.showToast(this, m_context.text(QStringLiteral("tenantCreatedSuccessfully")));
        // Set before the ad, so the back button can't request a second close and takeStored
        // ignores data while the ad is up.
        m_closing = true;
        // A new tenant may be followed by a full-window ad; the editor closes after it.
        ads::afterInterstitial(this, [this] { emit closeRequested(true); });
        return;
    } else {
        // Adopts the saved row when the answer brings one, and makes it the new base for merging.
        // Picks and removal marks have now been carried out; left in place, they would be sent
        // again with the next save.
        if (done->tenant)
            m_tenant = done->tenant;
        m_applied = m_tenant ? detailsOf(*m_tenant) : typedDetails();
        m_storedChanged = false;
        m_pictureBytes.reset();
        m_idBytes.reset();
        m_removePicture = false;
        m_removeId = false;
        m_context.showToast(this, m_context.text(QStringLiteral("tenantUpdatedSuccessfully")));
    }
    // What was read while the write ran may predate it: read again.
    if (std::exchange(m_heldStored, std::nullopt))
        emit storedWanted();
    retranslate();
}

// Changes the bottom margin alone, to leave the room the phone bar needs below the buttons, and
// then arranges the sections for the new width.
void TenantEditPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QMargins margins = m_actions->contentsMargins();
    margins.setBottom(leasing::leasePhoneBarRoom(this, 12));
    m_actions->setContentsMargins(margins);
    placeSections();
}

} // namespace lease
