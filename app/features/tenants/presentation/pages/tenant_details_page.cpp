/*
 * Runs the tenant tab of one property: a form whose contents live in m_state and whose widgets
 * build recreates from it. Ledger reads fill the form through runRead, and the list for the
 * chooser arrives as a state of the lease bloc. A button turns the state into a planned command,
 * send marks it as pending and hands it to the bloc, and reactToLease takes the answer and starts
 * the read that ends the command. While a command is pending, other commands, file picks and
 * refreshes are refused. Answers of older reads are dropped by m_readGeneration.
 */
#include "features/tenants/presentation/pages/tenant_details_page.h"

#include "core/clock.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/leasing/presentation/widgets/lease_action_toasts.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/workspace_tab_states.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_skeletons.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace leasing {

using lease::TenantModel;

namespace {

// The outcomes reactToLease may treat as the end of a command of this page; other finished lease
// actions pass by.
bool isTenantCommand(LeaseAction action)
{
    return action == LeaseAction::createTenant || action == LeaseAction::updateTenant
        || action == LeaseAction::assignTenant || action == LeaseAction::unassignTenant
        || action == LeaseAction::removeTenant;
}

} // namespace

TenantDetailsPage::TenantDetailsPage(LeaseBloc &leases, lease::LedgerDataQuery &ledger,
    const routing::PageContext &context, Options options, QWidget *parent)
    : QWidget(parent), m_leases(leases), m_ledger(ledger), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("tenantDetailsPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // A single shot with no delay: several changes made in one turn of the event loop are drawn
    // once, and the drawing starts after the handler of the widget that build will delete has
    // returned.
    m_redraw = new QTimer(this);
    m_redraw->setSingleShot(true);
    m_redraw->setInterval(0);
    connect(m_redraw, &QTimer::timeout, this, [this] { build(); });
    // Changes come in bursts: one read after them.
    m_refreshCoalesce = new QTimer(this);
    m_refreshCoalesce->setSingleShot(true);
    // Each start restarts the wait, so changes at 0, 50 and 100 ms give one read at 220 ms.
    m_refreshCoalesce->setInterval(120);
    connect(m_refreshCoalesce, &QTimer::timeout, this, [this] {
        // A plain read here would take a newer generation, and the read that follows the command
        // would then be dropped without clearing the pending action.
        if (m_state.pendingTenantAction)
            return;
        loadAvailableTenants();
        readLedger();
    });
    // The property's tenants and their ledger; a stale tab reads when it is shown again.
    m_context.keepCurrent(this, {.data = {core::DataType::lease, core::DataType::tenant}},
        [this](const routing::PageChange &) { m_refreshCoalesce->start(); });
    connect(&m_leases, &core::ControllerBase::stateChanged, this, [this] { reactToLease(m_leases.state()); });
    // The desktop's pull to refresh: the tenant and the chooser read again; typed edits stay.
    auto *refreshKey = new QShortcut(QKeySequence::Refresh, this);
    // Works while the focus is in any field of this page, and not from widgets outside it.
    refreshKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshKey, &QShortcut::activated, this, [this] {
        if (m_state.pendingTenantAction)
            return;
        loadAvailableTenants();
        readLedger();
    });
    m_context.onAppearanceChanged(this, [this] { build(); });
    readLedger();
    loadAvailableTenants();
}

TenantDetailsPage::~TenantDetailsPage() = default;

core::DateTime TenantDetailsPage::now() const
{
    // The options may supply the clock; the system clock is used otherwise.
    return m_options.now ? m_options.now() : core::Clock::system().now();
}

void TenantDetailsPage::readLedger()
{
    // Raising the generation makes the answer of any earlier read stale, so only the latest one
    // reaches the form.
    runRead(this, ++m_readGeneration, false);
}

// Works through self instead of this, because the page may be destroyed while the query runs. With
// afterCommand set, the read also ends the pending command, whether it succeeds or fails, so the
// buttons come back in both cases.
QCoro::Task<> TenantDetailsPage::runRead(QPointer<TenantDetailsPage> self, int generation, bool afterCommand)
{
    const QString propertyId = self->m_options.propertyId;
    lease::LedgerDataQuery *query = &self->m_ledger;
    QCoro::Task<core::Result<lease::LeaseLedgerData>> reading = query->getLedgerData(propertyId);
    core::Result<lease::LeaseLedgerData> result = co_await std::move(reading);
    if (!self || generation != self->m_readGeneration)
        co_return;
    TenantDetailsPage *page = self.data();
    if (afterCommand)
        page->m_state.pendingTenantAction.reset();
    if (!result) {
        // Only the first load turns a failure into the error view. Later the form stays as it is,
        // with what the user typed.
        if (page->m_state.isInitialLoading) {
            page->m_errorMessage = result.error().customErrorMessage;
            page->m_mode = Mode::error;
        }
        page->build();
        co_return;
    }
    // Leaves the error view even when the answer itself is not put into the form below.
    page->m_mode = Mode::ready;
    // What the user picked, marked or is sending is never overwritten by a read.
    const TenantDetailsState &state = page->m_state;
    if (!state.pendingTenantAction && !state.isDirty()) {
        page->m_state.loadFromLedger(*result, propertyId, page->m_options.propertyType, page->now());
        // The chooser lists the assigned tenant even when the controller's list lacks it.
        std::vector<lease::Tenant> available(state.availableTenants.begin(), state.availableTenants.end());
        // The flag is put back after the call, so a list request that is still out goes on showing
        // as loading.
        const bool loading = state.isLoadingAvailableTenants;
        page->m_state.setAvailableTenants(available);
        page->m_state.isLoadingAvailableTenants = loading;
    }
    page->build();
}

// Returns at once; the list, or its error, comes back through reactToLease.
void TenantDetailsPage::loadAvailableTenants()
{
    m_leases.add(LeaseGetAvailableTenants {});
}

// Sorts the bloc's states by kind. The available list is taken whenever it arrives, while command
// errors and results count only if their action equals the pending one, so that actions sent from
// elsewhere do not end a command of this page.
void TenantDetailsPage::reactToLease(const LeaseState &state)
{
    if (const auto *loading = std::get_if<LeaseLoading>(&state)) {
        if (loading->action == LeaseAction::getAvailableTenants && !m_state.isLoadingAvailableTenants) {
            m_state.isLoadingAvailableTenants = true;
            redraw();
        }
        return;
    }
    if (const auto *available = std::get_if<LeaseAvailableTenantsLoaded>(&state)) {
        m_state.setAvailableTenants(available->tenants);
        redraw();
        return;
    }
    if (const auto *error = std::get_if<LeaseError>(&state)) {
        // A failed list frees the chooser and says why, instead of leaving it disabled for good.
        if (error->action == LeaseAction::getAvailableTenants) {
            // An error for a list the chooser is not waiting for gives neither a redraw nor a
            // toast.
            if (m_state.isLoadingAvailableTenants) {
                m_state.isLoadingAvailableTenants = false;
                redraw();
                LeaseActionToasts::showErrorToast(this, m_context, error->message);
            }
            return;
        }
        // An error of another action is not this page's to report.
        if (!m_state.pendingTenantAction || *m_state.pendingTenantAction != error->action)
            return;
        // The edits, picked files and marks stay for another try.
        m_state.pendingTenantAction.reset();
        redraw();
        LeaseActionToasts::showErrorToast(this, m_context, error->message);
        return;
    }
    const auto *done = std::get_if<LeaseDone>(&state);
    if (!done || !m_state.pendingTenantAction || *m_state.pendingTenantAction != done->action
        || !isTenantCommand(done->action))
        return;
    // Copied out first: the read started below clears the pending action, and does so at once if
    // its answer needs no wait.
    const LeaseAction sent = *m_state.pendingTenantAction;
    // The returned tenant becomes both the stored and the selected one, and its texts become the
    // form's starting values, so the form matches the command's result before the ledger answers.
    // Without a tenant in the answer, the read alone brings the change.
    if (done->tenant) {
        m_state.committedTenant = *done->tenant;
        m_state.selectedTenant = *done->tenant;
        m_state.hasTenant = true;
        m_state.applyTenantTexts(*done->tenant);
        m_state.initialInputs = m_state.texts;
    }
    // The command is done once the ledger data has been read again.
    runRead(this, ++m_readGeneration, true);
    // Without feedback ownership the page still reads its ledger, but shows no toast and does not
    // switch tabs.
    if (!LeaseActionToasts::isFeedbackOwner(this, m_context))
        return;
    LeaseActionToasts::showToast(this, m_context, done->action);
    // Assigning a tenant, or creating one that the answer contains, leads on to tab 2. Updating,
    // unassigning and removing stay here.
    const bool toLease
        = (sent == LeaseAction::createTenant && done->tenant) || sent == LeaseAction::assignTenant;
    const auto next = [this, toLease] {
        if (toLease && m_options.onNavigateToTab)
            m_options.onNavigateToTab(2, std::nullopt, std::nullopt);
    };
    // A new tenant may be followed by a full-window ad; the lease tab opens after it.
    if (sent == LeaseAction::createTenant && done->tenant)
        ads::afterInterstitial(this, next);
    else
        next();
    loadAvailableTenants();
}

// A first name of spaces alone counts as missing. On failure the row is expanded as well, since
// the message would not be seen in a collapsed one; an earlier message is cleared once the name is
// there.
bool TenantDetailsPage::validateFirstName()
{
    if (!m_state.texts[0].trimmed().isEmpty()) {
        m_state.firstNameError.reset();
        return true;
    }
    m_state.firstNameError = m_context.text(QStringLiteral("tenantFirstNameIsRequired"));
    m_state.expandedFields[QStringLiteral("First Name")] = true;
    build();
    return false;
}

// The pending action is set before the event goes out, because reactToLease recognises the answer
// by it and the answer may come during the call. build then shows the buttons as busy. The visit
// hands the bloc the concrete event held in the variant.
void TenantDetailsPage::send(const TenantCommand &command)
{
    m_state.pendingTenantAction = command.pending;
    m_state.firstNameError.reset();
    build();
    std::visit([this](const auto &event) { m_leases.add(event); }, command.event);
}

// The main button's action while the property has no tenant, for a typed tenant as well as for one
// picked in the chooser; the plan says which action becomes pending.
void TenantDetailsPage::addTenant()
{
    if (m_state.pendingTenantAction || !validateFirstName())
        return;
    send(planAddTenant(m_state, m_options.propertyId));
}

void TenantDetailsPage::updateTenant()
{
    if (m_state.pendingTenantAction || !m_state.committedTenant || !validateFirstName())
        return;
    // The plan may come back empty; then nothing is sent and the form stays ready.
    if (const auto command = planUpdateTenant(m_state, m_options.propertyId, m_options.propertyType, now()))
        send(*command);
}

// Asks for no confirmation, unlike removeTenant; an empty plan sends nothing.
void TenantDetailsPage::unassignTenant()
{
    if (m_state.pendingTenantAction)
        return;
    if (const auto command = planUnassignTenant(m_state, m_options.propertyId))
        send(*command);
}

// Plans the command before asking, so a confirmation sends exactly what was planned when the
// dialog opened, even if the form was redrawn meanwhile.
void TenantDetailsPage::removeTenant()
{
    if (m_state.pendingTenantAction)
        return;
    const auto command = planRemoveTenant(m_state, m_options.propertyId);
    if (!command) {
        qWarning("Cannot remove tenant: tenantId is null.");
        return;
    }
    core::CraftedDialogOptions options;
    options.title = m_context.text(QStringLiteral("removeTenant"));
    options.message = m_context.text(QStringLiteral("removeTenantConfirmation"));
    options.confirmText = m_context.text(QStringLiteral("remove"));
    options.cancelText = m_context.text(QStringLiteral("cancel"));
    options.icon = 0xe15c;
    options.accentColor = core::KitTheme::current().scheme.error;
    QPointer<TenantDetailsPage> self(this);
    const TenantCommand planned = *command;
    // Checked again on confirmation, as the page may be gone or another command under way by then.
    options.onConfirm = [self, planned] {
        if (self && !self->m_state.pendingTenantAction)
            self->send(planned);
    };
    core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
}

void TenantDetailsPage::pickPicture()
{
    if (m_state.isPickingPicture || m_state.pendingTenantAction || !m_options.pickImage)
        return;
    // Set before the pick starts: it refuses a second pick and, through build, disables the main
    // button until the file is there.
    m_state.isPickingPicture = true;
    build();
    runPick(this, true);
}

void TenantDetailsPage::pickId()
{
    if (m_state.isPickingId || m_state.pendingTenantAction || !m_options.pickImage)
        return;
    m_state.isPickingId = true;
    build();
    runPick(this, false);
}

// Serves both the picture and the ID, which differ in their limits, the fields they fill and one
// error text. A pick that gives neither a file nor a problem changes nothing but the busy flag.
QCoro::Task<> TenantDetailsPage::runPick(QPointer<TenantDetailsPage> self, bool picture)
{
    std::optional<core::PreparedLocalMedia> picked;
    QString problem;
    try {
        QCoro::Task<std::optional<core::PreparedLocalMedia>> picking
            = picture ? self->m_options.pickImage(1920, 655'360) : self->m_options.pickImage(2400, 1'048'576);
        picked = co_await std::move(picking);
    } catch (const core::LocalMediaException &error) {
        problem = error.message();
    } catch (const std::exception &) {
        // Other exceptions get a general message key, and the ID has its own version of that key
        // below. Catching them here lets the code after the wait run, so the busy flag is cleared
        // after a failure too.
        problem = QStringLiteral("imageUnprepared");
    }
    if (!self)
        co_return;
    TenantDetailsState &state = self->m_state;
    (picture ? state.isPickingPicture : state.isPickingId) = false;
    if (picked) {
        // A new file replaces the stored one, so an earlier mark to remove that one is withdrawn.
        if (picture) {
            state.pictureFile = picked->bytes;
            state.removePictureUrl.reset();
        } else {
            state.idFile = picked->bytes;
            state.removeIdUrl.reset();
        }
        // Both the further section and the file's own row are opened, so the picked file is in
        // view.
        state.showMore = true;
        state.expandedFields[picture ? QStringLiteral("Picture") : QStringLiteral("ID")] = true;
    }
    self->build();
    if (problem == QLatin1String("imageUnprepared") && !picture)
        problem = QStringLiteral("idImageUnprepared");
    if (!problem.isEmpty())
        LeaseActionToasts::showErrorToast(self, self->m_context, problem);
}

void TenantDetailsPage::setPictureFile(std::optional<QByteArray> file)
{
    m_state.pictureFile = std::move(file);
    redraw();
}

void TenantDetailsPage::setIdFile(std::optional<QByteArray> file)
{
    m_state.idFile = std::move(file);
    redraw();
}

// Only marks the stored picture and sends nothing. While the mark is set, buildHeader and
// showPicturePreview pass over the stored picture, but a newly picked file is still shown.
void TenantDetailsPage::setRemovePictureUrl(const QString &url)
{
    m_state.removePictureUrl = url;
    redraw();
}

// Sends nothing either; the header's badge for an uploaded ID disappears while the mark is set.
void TenantDetailsPage::setRemoveIdUrl(const QString &url)
{
    m_state.removeIdUrl = url;
    redraw();
}

// The selected tenant takes precedence over the stored one in the header. If the property has no
// tenant yet, a selection also changes the main button from adding to assigning.
void TenantDetailsPage::onAvailableTenantSelected(const std::optional<TenantModel> &tenant)
{
    m_state.selectedTenant = tenant;
    // None leaves the texts as they stand.
    if (tenant)
        m_state.applyTenantTexts(tenant);
    redraw();
}

void TenantDetailsPage::onToggleShowMore()
{
    m_state.showMore = !m_state.showMore;
    // Opening the section also expands its three rows. Closing it leaves their flags alone.
    if (m_state.showMore)
        for (const QString &key :
            {QStringLiteral("Business Name"), QStringLiteral("Picture"), QStringLiteral("ID")})
            m_state.expandedFields[key] = true;
    redraw();
}

void TenantDetailsPage::onToggleExpandAll()
{
    // Collapses only when everything is expanded: with three of five rows open, the first call
    // opens all five and the next closes them. Rows that are not visible keep their flag.
    const bool target = !m_state.areAllExpanded();
    for (const QString &key : m_state.visibleRowKeys())
        m_state.expandedFields[key] = target;
    redraw();
}

void TenantDetailsPage::onRowExpanded(const QString &key, bool expanded)
{
    m_state.expandedFields[key] = expanded;
    redraw();
}

// No redraw here, since it would replace the field being typed in. The index must lie within
// texts, where 0 is the first name.
void TenantDetailsPage::onTextEdited(int index, const QString &text)
{
    m_state.texts[std::size_t(index)] = text;
}

void TenantDetailsPage::openTenantImport()
{
    if (m_state.isImporting || m_state.pendingTenantAction || !m_options.importTenants)
        return;
    // Set before the import starts, so a second one is refused until runImport clears the flag.
    m_state.isImporting = true;
    redraw();
    runImport(this);
}

// Only self is used after the wait, as the page can be closed while the import is open.
QCoro::Task<> TenantDetailsPage::runImport(QPointer<TenantDetailsPage> self)
{
    QCoro::Task<> importing = self->m_options.importTenants(self.data());
    co_await std::move(importing);
    if (!self)
        co_return;
    self->m_state.isImporting = false;
    self->redraw();
}

// For changes that can wait for the next turn of the event loop. Code that needs the new widgets
// at once calls build itself.
void TenantDetailsPage::redraw()
{
    m_redraw->start();
}

// Throws away all widgets of the page and makes them again from m_mode and m_state, so whatever
// must survive a redraw has to be in the state or be captured here first. The error view and the
// skeleton return early and have no action bar.
void TenantDetailsPage::build()
{
    // This build already shows what a waiting redraw would show.
    m_redraw->stop();
    // Drawn again, the form stays where the user is: the focus, the cursor and the place scrolled to.
    const LeaseFocusMemory focused = LeaseFocusMemory::capture(this);
    const int place = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    leaseClearLayout(m_layout);
    if (m_mode == Mode::error) {
        m_layout->addWidget(workspaceTabFailure(
            m_context.text(QStringLiteral("errorLoadingData")),
            m_context.text(QStringLiteral("tenantInformationNotLoaded")),
            m_context.text(QStringLiteral("refresh")),
            [this] {
                // Back to the skeleton first, so the user sees that the retry has begun; runRead
                // then sets the mode to ready or to error.
                m_mode = Mode::loading;
                build();
                readLedger();
            },
            this));
        return;
    }
    if (m_mode == Mode::loading || m_state.isInitialLoading) {
        m_layout->addWidget(workspaceTabSkeleton(1, m_context.text(QStringLiteral("loadingContent")), this));
        return;
    }
    // Without a property the card is still drawn, but disabled and faded under a block that asks
    // for the property first, and the action bar is left out.
    const bool noProperty = m_options.propertyId.trimmed().isEmpty();
    auto *holder = new QWidget;
    QList<QWidget *> blocks;
    if (noProperty) {
        // Stays empty when the page has no way to switch tabs.
        std::function<void()> go;
        if (m_options.onNavigateToTab)
            go = [this] { m_options.onNavigateToTab(0, std::nullopt, std::nullopt); };
        blocks << workspaceTabPrerequisite(0xe88a, m_context.text(QStringLiteral("createPropertyFirst")),
            m_context.text(QStringLiteral("createPropertyFirstDescription")),
            m_context.text(QStringLiteral("goToPropertyDetails")), std::move(go),
            QStringLiteral("createPropertyFirst"), holder);
    }
    QWidget *card = buildTenantDetailsCard(*this, buildHeader(holder), holder);
    if (noProperty) {
        card->setEnabled(false);
        auto *fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(0.5);
        card->setGraphicsEffect(fade);
    }
    blocks << card;
    QScrollArea *scroll = leaseWorkspaceScroll(holder, blocks, this);
    scroll->setObjectName(QStringLiteral("tenantDetailsScroll"));
    m_layout->addWidget(scroll, 1);
    m_scroll = scroll;
    // The bar is added beside the scroll area, not inside it, so it stays in view while the form
    // scrolls.
    if (!noProperty) {
        m_actions = buildActions(this);
        m_layout->addWidget(m_actions);
        placeActions();
    }
    focused.restore(this);
    // Again once the new form is shown: a part shown later takes the focus only then.
    if (!focused.objectName.isEmpty())
        QTimer::singleShot(0, scroll, [this, focused] { focused.restore(this); });
    if (place > 0) {
        scroll->verticalScrollBar()->setValue(place);
        // Again once the new form has its height.
        QTimer::singleShot(0, scroll, [scroll, place] { scroll->verticalScrollBar()->setValue(place); });
    }
}

// Builds the overview from the state on each redraw. The picture is the newly picked file if there
// is one, else the stored picture of the shown tenant unless it is marked for removal, else a
// placeholder.
QWidget *TenantDetailsPage::buildHeader(QWidget *parent)
{
    const TenantDetailsState &state = m_state;
    const std::optional<TenantModel> &shown
        = state.selectedTenant ? state.selectedTenant : state.committedTenant;
    QString path;
    if (!state.pictureFile && !state.removePictureUrl && shown)
        path = shown->tenantPictureUrl.value_or(QString()).trimmed();
    const bool hasPicture = state.pictureFile || !path.isEmpty();
    LeaseEntityOverviewHeader::Options header;
    header.title = m_context.text(QStringLiteral("tenantDetails"));
    header.headingIcon = 0xe7fd;
    header.backgroundIcon = 0xe7fd;
    header.media.style = LeaseEntityHeaderStyle::tenantProfile;
    header.media.mediaBytes = state.pictureFile.value_or(QByteArray());
    header.media.mediaPath = state.pictureFile ? QString() : path;
    header.media.mediaBusy = state.isPickingPicture;
    header.media.placeholderIcon = state.hasTenant ? 0xe7fd : 0xe7fe;
    // The invitation to add a picture appears only while the property has neither a picture nor a
    // tenant.
    header.media.showAddPlaceholder = !hasPicture && !state.hasTenant;
    header.media.mediaTooltip = m_context.text(
        hasPicture ? QStringLiteral("viewTenantPicture") : QStringLiteral("addTenantPicture"));
    header.media.onMediaTap = [this] { showPicturePreview(); };
    header.media.onMediaEdit = [this] { pickPicture(); };
    QString business = shown ? shown->businessName.value_or(QString()).trimmed() : QString();
    if (business.isEmpty())
        business = m_context.text(QStringLiteral("notSet"));
    auto *businessChip
        = leaseEntityFeaturedDetail(0xeb3f, m_context.text(QStringLiteral("businessName")), business);
    businessChip->setObjectName(QStringLiteral("tenantBusinessChip"));
    businessChip->setAccessibleName(
        m_context.text(QStringLiteral("businessName")) + QLatin1Char(' ') + business);
    header.featuredDetails << businessChip;
    // Only the stored tenant's ID counts here, whereas the picture and the business name follow
    // the selected one. A picked file reads "selected" and takes precedence over a stored
    // "uploaded" one.
    const bool storedId = state.committedTenant
        && !state.committedTenant->tenantIdUrl.value_or(QString()).trimmed().isEmpty() && !state.removeIdUrl;
    if (state.idFile || storedId) {
        const QString text = m_context.text(QStringLiteral("governmentIssuedId")) + QStringLiteral(": ")
            + m_context.text(state.idFile ? QStringLiteral("selected") : QStringLiteral("uploaded"));
        auto *badge = leaseEntityBadge(text);
        badge->setObjectName(QStringLiteral("tenantIdBadge"));
        badge->setAccessibleName(text);
        header.badges << badge;
    }
    // The link to the lease tab exists only if the page was given a way to switch tabs.
    if (m_options.onNavigateToTab) {
        auto *lease
            = new LeaseEntityNavigationAction(0xe873, m_context.text(QStringLiteral("lease")), parent);
        lease->setAccessibleName(m_context.text(QStringLiteral("lease")));
        connect(lease, &QAbstractButton::clicked, this,
            [this] { m_options.onNavigateToTab(2, std::nullopt, std::nullopt); });
        header.action = lease;
    }
    auto *widget = new LeaseEntityOverviewHeader(header, parent);
    widget->setObjectName(QStringLiteral("tenantOverviewHeader"));
    if (widget->tile())
        widget->tile()->setAccessibleName(header.media.mediaTooltip);
    return widget;
}

// Offers removal only when the property has a tenant. The main button reads save with a tenant,
// assign with one chosen from the list, and add otherwise.
QWidget *TenantDetailsPage::buildActions(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("tenantActions"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    const TenantDetailsState &state = m_state;
    const bool busy = state.pendingTenantAction.has_value();
    // A pick in progress blocks only the main button, so the form is not sent before the file has
    // arrived; a pending command blocks removal too.
    const bool picking = state.isPickingPicture || state.isPickingId;
    if (state.hasTenant) {
        auto *remove = leaseActionButton(
            m_context.text(QStringLiteral("removeTenant")), QStringLiteral("tenantRemove"), bar);
        remove->setEnabled(!busy);
        connect(remove, &QPushButton::clicked, this, &TenantDetailsPage::removeTenant);
        row->addWidget(remove);
    }
    row->addStretch();
    const bool chosen = state.selectedTenant.has_value();
    const QString label = state.hasTenant ? m_context.text(QStringLiteral("save"))
        : chosen                          ? m_context.text(QStringLiteral("assignTenant"))
                                          : m_context.text(QStringLiteral("addTenant"));
    auto *main = leaseActionButton(
        busy ? m_context.text(QStringLiteral("saving")) : label, QStringLiteral("tenantMainAction"), bar);
    // The accessible name stays the action's own while the visible text says it is saving.
    main->setAccessibleName(label);
    main->setDefault(true);
    main->setEnabled(!busy && !picking);
    connect(main, &QPushButton::clicked, this, [this] {
        if (m_state.hasTenant)
            updateTenant();
        else
            addTenant();
    });
    row->addWidget(main);
    return bar;
}

void TenantDetailsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeActions();
}

// Runs after each build that makes a bar and on every resize, because the room needed for the
// phone bar can change with the size. There may be no bar, as before the first load or without a
// property.
void TenantDetailsPage::placeActions()
{
    if (m_actions && m_actions->layout())
        m_actions->layout()->setContentsMargins(12, 8, 12, leasePhoneBarRoom(this));
}

// Uses the same order as the header: picked file, then stored picture unless marked for removal.
// If no image can be loaded from either, the tap opens the file picker instead.
void TenantDetailsPage::showPicturePreview()
{
    const std::optional<TenantModel> &shown
        = m_state.selectedTenant ? m_state.selectedTenant : m_state.committedTenant;
    QPixmap picture;
    if (m_state.pictureFile)
        picture.loadFromData(*m_state.pictureFile);
    else if (!m_state.removePictureUrl && shown && shown->tenantPictureUrl)
        picture.load(shown->tenantPictureUrl->trimmed());
    if (picture.isNull()) {
        pickPicture();
        return;
    }
    auto *image = new QLabel;
    // Within 980 × 980 and the window, never enlarged.
    const QSize room = QSize(980, 980).boundedTo(window()->size() * 0.8).boundedTo(picture.size());
    image->setPixmap(picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    image->setAlignment(Qt::AlignCenter);
    image->setAccessibleName(m_context.text(QStringLiteral("viewTenantPicture")));
    core::CraftedDialogOptions options;
    options.title = m_context.text(QStringLiteral("viewTenantPicture"));
    options.content = image;
    options.showCloseButton = true;
    options.showActions = false;
    options.maxWidth = 1000;
    core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
}

} // namespace leasing
