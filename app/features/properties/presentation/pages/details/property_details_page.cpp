/*
 * Shows a stored property on tabs for its form, expenses, issues, owners and rental terms, or the
 * form alone, for a new or a stored property. With tabs, load() reads the property and
 * showProperty() builds the pages once; later reads pass through takeStored(), which merges the
 * fresh row under what was typed. A save becomes an event on the shared bloc, marked with this
 * page's scope, and onBlocState() picks up the answer with the same mark. The reads are
 * coroutines: after a wait they look at the shared m_alive flag before touching a member, and
 * several also carry a generation number that lets a newer call outdate an older one.
 */
#include "features/properties/presentation/pages/details/property_details_page.h"

#include "config/router/page_context.h"
#include "config/router/page_subscription.h"
#include "config/theme/app_theme.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "core/kit/stored_record_notice.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/pages/details/property_details_pager.h"
#include "features/properties/presentation/pages/details/property_segmented_tabs.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/property_log_tab.h"
#include "features/properties/presentation/widgets/details/property_owners_tab.h"
#include "features/properties/presentation/widgets/feedback/property_toast_helper.h"
#include "features/properties/presentation/widgets/forms/property_form_column.h"
#include "features/properties/presentation/widgets/forms/property_form_parts.h"
#include "features/properties/presentation/widgets/forms/property_form_state.h"
#include "features/properties/presentation/widgets/loading/property_skeletons.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/navigation_service.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace properties {

namespace {

// The key serves twice: as the tail of the segment's object name and as the translation key of its
// label. Changing it changes both.
struct TabInfo {
    PropertyDetailsPage::Tab tab;
    const char *key;
    char32_t icon;
};

// Segments are added to the strip in this order. The tab's number becomes the button id, by which
// relabelTabs() and selectTab() find the button again.
constexpr TabInfo tabInfos[] = {
    {PropertyDetailsPage::Tab::property, "property", DetailsIcon::homeWork},
    {PropertyDetailsPage::Tab::expenses, "expenses", DetailsIcon::attachMoney},
    {PropertyDetailsPage::Tab::issues, "issues", DetailsIcon::buildCircle},
    {PropertyDetailsPage::Tab::owners, "owners", DetailsIcon::people},
    {PropertyDetailsPage::Tab::rentalTerms, "rentalTerms", DetailsIcon::factCheck},
};

// ETB stands in only when the services carry no rentalCurrency function; whatever a present
// function returns is passed on as it is.
QString rentalCurrencyOf(const PropertyRecordServices &services)
{
    return services.rentalCurrency ? services.rentalCurrency() : QStringLiteral("ETB");
}

// A fresh UUID for each page lets several forms share one bloc: a page skips states that carry
// another page's scope.
QString uniqueScope()
{
    return QStringLiteral("propertyForm-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// The bloc reference is bound through the m_services member, not the moved-from argument, so
// m_services has to be declared before m_bloc in the class. The context is kept by address and
// must outlive the page.
PropertyDetailsPage::PropertyDetailsPage(
    Services services, QString propertyId, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_bloc(m_services->bloc),
      m_propertyId(std::move(propertyId)), m_context(&context), m_scope(uniqueScope())
{
    setObjectName(QStringLiteral("propertyDetailsPage"));
    const Theme &theme = m_context->theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 0);
    layout->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("propertyDetailsTitle"));
    m_title->setFont(theme.text.titleLarge.withWeight(700).font());
    m_title->setWordWrap(true);
    layout->addWidget(m_title);

    // The tab strip: a segmented control in a row that scrolls sideways when narrow.
    auto *stripScroll = new QScrollArea(this);
    stripScroll->setObjectName(QStringLiteral("asset-property-tab-scroll-hint"));
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setWidgetResizable(true);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tabStrip = new QWidget(stripScroll);
    auto *strip = new QHBoxLayout(m_tabStrip);
    strip->setContentsMargins(0, 4, 0, 4);
    m_segments = new PropertySegmentedTabs(m_tabStrip);
    m_segments->setObjectName(QStringLiteral("asset-property-selector"));
    m_segments->setBadgeRoom(true);
    m_tabs = m_segments->group();
    for (const TabInfo &info : tabInfos)
        m_segments->addSegment(
            int(info.tab), info.icon, QStringLiteral("detailsTab-") + QLatin1String(info.key));
    strip->addWidget(m_segments);
    strip->addStretch(1);
    stripScroll->setWidget(m_tabStrip);
    // Measured after the segments are in the strip, since the height is fixed here once and the
    // size hint depends on them.
    stripScroll->setFixedHeight(m_tabStrip->sizeHint().height() + 14);
    layout->addWidget(stripScroll);
    // idClicked comes from a click and not from setChecked(), so relabelTabs() can check the
    // current button without calling selectTab() again.
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { selectTab(Tab(id)); });

    m_stack = new PropertyDetailsPager(this);
    m_stack->setObjectName(QStringLiteral("asset-property-pages"));
    layout->addWidget(m_stack, 1);
    m_statusView = new QWidget(m_stack);
    // The constructor installs the layout on the widget. showError() relies on it being there and
    // being a QVBoxLayout.
    new QVBoxLayout(m_statusView);
    m_stack->addWidget(m_statusView);
    // Until the property is read, the form's shapes shimmer in its place.
    m_skeleton = new catalogue::PropertyDetailsSkeleton(nullptr, m_stack);
    m_stack->addWidget(m_skeleton);
    m_stack->setCurrentWidget(m_skeleton);
    // There are no pages to switch to yet; showProperty() enables the strip once they are built.
    m_tabStrip->setEnabled(false);
    relabelTabs();

    m_context->onAppearanceChanged(this, [this] {
        relabelTabs();
        m_segments->refresh();
        // The error card's texts are translated when it is built, so it is built again from the
        // kept message. While a load runs, the card is about to be replaced anyway.
        if (m_stack->currentWidget() == m_statusView && !m_loading)
            showError(m_failure);
    });
    followAppearance();
    // The stored property and its records' counts; a hidden page reads them when shown again. A write
    // that tells no change notice (another part of the program) reaches the page once projected.
    m_context->keepCurrent(this,
        {.data = {core::DataType::property, core::DataType::log}, .projection = true},
        [this](const routing::PageChange &change) {
            // A log change alone leaves the stored row unread and just counts again. A projection
            // names no certain type here, so it reads both.
            if (change.affects(core::DataType::property) || change.projection)
                refreshStored();
            loadCounts();
        });
    load();
}

// This mode has no services, and no context until followStored() gives one, so code shared by both
// modes has to test m_services and m_context before using them. Without a stored row in the values
// the page creates a property; the form is built at once, with nothing to load.
PropertyDetailsPage::PropertyDetailsPage(
    catalogue::PropertyBloc &bloc, PropertyFormState values, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_formOnly(true), m_values(std::move(values)), m_scope(uniqueScope())
{
    setObjectName(QStringLiteral("propertyDetailsPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_values.stored)
        m_propertyId = m_values.stored->propertyId.value_or(QString());
    m_form = new QWidget(this);
    // Resizes of the form reach eventFilter(), which places the header action again.
    m_form->installEventFilter(this);
    layout->addWidget(m_form);
    placeForm();
    followAppearance();
}

// The running coroutines hold their own reference to this flag, so it outlives the page. Once it
// is false they return without reading a member.
PropertyDetailsPage::~PropertyDetailsPage()
{
    *m_alive = false;
}

// Shared by both constructors. In the tabbed page the form does not exist until the first load
// succeeds, hence the test before redrawing.
void PropertyDetailsPage::followAppearance()
{
    routing::subscribe(this, m_bloc, [this](const catalogue::PropertyState &) { onBlocState(); });
    // A new theme or language draws the form again with what was typed so far.
    const auto redraw = [this] {
        if (m_form)
            rebuildKeepingOwnerEditor([this] { placeForm(); });
    };
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, redraw);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, redraw);
}

// Empties the form's layout and fills it again with the notice, the card, the owners and the
// footer. The m_form widget itself stays, so its place in the pager and its event filter survive a
// redraw. Values to be kept must be in the page's members, as the old controls go.
void PropertyDetailsPage::placeForm()
{
    m_form->setObjectName(QStringLiteral("propertyFormSheet"));
    if (!m_form->layout()) {
        auto *outer = new QVBoxLayout(m_form);
        outer->setContentsMargins(0, 0, 0, 0);
    }
    // The cast holds because the first call puts a QVBoxLayout on the form and later calls reuse
    // it.
    auto *outer = static_cast<QVBoxLayout *>(m_form->layout());
    // A form drawn anew on a shown page leaves the keyboard where the user has it outside the page
    // (the workspace's tabs, the side bar).
    QWidget *holder = QApplication::focusWidget();
    // On a page that is not shown yet this is false, so the first build may place the focus
    // itself.
    const bool keyboardElsewhere = isVisible() && holder && holder->isVisible() && !isAncestorOf(holder);
    while (QLayoutItem *item = outer->takeAt(0)) {
        // Out of the page at once (a control of it may be running its own signal now).
        if (QWidget *old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget; the two are released
        // separately.
        delete item;
    }
    // The control that had the keyboard gets it back in the new form.
    QString focused;
    for (QWidget *at = QApplication::focusWidget(); at && at != m_form; at = at->parentWidget())
        if (!at->objectName().isEmpty()
            && ((at->focusPolicy() & Qt::TabFocus) || at->focusProxy()
                || qobject_cast<core::ExpandableItem *>(at))) {
            focused = at->objectName();
            break;
        }
    // The save action sits in the footer's layout, which goes without its widgets.
    if (m_formKey.save) {
        m_formKey.save->hide();
        m_formKey.save->deleteLater();
    }
    auto *scroll = new QScrollArea(m_form);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *frame = new QWidget;
    QVBoxLayout *column = addPropertyFormColumn(frame, 10);
    QWidget *content = column->parentWidget();
    // Two columns of sections from 900 wide.
    if (m_values.showMore)
        content->setMaximumWidth(1180);
    // A page without a context shows no notice, as the texts come from it. The action waits for
    // the next turn of the event loop because useStoredValues() rebuilds the form and thereby
    // removes the notice whose action is still running.
    if (m_storedChanged && m_context)
        column->addWidget(new core::StoredRecordNotice(
            {.message = m_context->text(QStringLiteral("storedPropertyChanged")),
                .actionLabel = m_context->text(QStringLiteral("useStoredValues")),
                .onUseStored = [this] { QTimer::singleShot(0, this, [this] { useStoredValues(); }); }},
            content));
    column->addWidget(
        buildPropertyFormCard(content, m_hierarchy, m_leadingSection ? m_leadingSection(content) : nullptr,
            [this](const PropertyModel &ancestor) { openAncestor(ancestor); }));
    // With tabs the owners have their own.
    if (m_formOnly)
        column->addWidget(buildOwnersCard(content));
    column->addStretch();
    scroll->setWidget(frame);
    outer->addWidget(scroll);
    // In a box of its own, so that the next build takes it away with the rest.
    auto *footerBox = new QWidget(m_form);
    auto *footer = new QHBoxLayout(footerBox);
    footer->setContentsMargins(16, 8, 16, 16);
    footer->addWidget(buildPropertyFloatingAction(footerBox));
    outer->addWidget(footerBox);
    QWidget *again = focused.isEmpty() ? nullptr : m_form->findChild<QWidget *>(focused);
    if (auto *row = qobject_cast<core::ExpandableItem *>(again))
        again = row->header();
    if (keyboardElsewhere)
        return;
    if (again && again->isVisibleTo(m_form))
        again->setFocus();
    else if (m_formKey.name)
        m_formKey.name->setFocus();
}

void PropertyDetailsPage::onToggleShowMore()
{
    // The form's sections follow m_values, so the value changes first and the redraw reads it.
    m_values.toggleShowMore();
    rebuildKeepingOwnerEditor([this] { placeForm(); });
}

void PropertyDetailsPage::onToggleExpandAll()
{
    // A std::function converts to false when empty, so this tells the state whether a picture
    // picker has been set.
    m_values.toggleExpandAll(shouldShowAddressField(), bool(pickImage));
    rebuildKeepingOwnerEditor([this] { placeForm(); });
}

// Only watches: the event is handed on in either case, so the form still handles its own resize.
bool PropertyDetailsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form && event->type() == QEvent::Resize)
        placeHeaderAction();
    return QWidget::eventFilter(watched, event);
}

// The form-only page has no services and so offers no listing, whoever is signed in.
bool PropertyDetailsPage::offersPublicListing() const
{
    // Publishing is for a signed-in account that is not a guest.
    return m_services && m_services->openPublicListing
        && !m_services->records.session.currentUserId().isEmpty() && !m_services->records.session.isGuest();
}

// Follows parentId upwards one read at a time and collects the properties nearest first: for a
// room on floor F of building B on site S the chain becomes F, B, S. The reads go through the
// services or, in the form-only page, through readProperty; with neither the chain stays empty.
QCoro::Task<> PropertyDetailsPage::loadHierarchy()
{
    // When editing, the parent comes from the stored row; a new property takes the one its form
    // was opened with.
    std::optional<QString> next
        = isEditing() && m_values.stored ? m_values.stored->parentId : m_values.parentId;
    const std::shared_ptr<bool> alive = m_alive;
    // A later call raises the number, so an older walk still waiting ends without writing its
    // chain.
    const quint64 generation = ++m_hierarchyGeneration;
    std::vector<PropertyModel> chain;
    // At most a site, a building and a floor stand above a property; the bound stops a loop.
    while (next && !next->trimmed().isEmpty() && chain.size() < 8) {
        std::optional<PropertyModel> above;
        try {
            if (m_services) {
                const PropertyRecordScope scope = PropertyRecordScope::of(m_services->records.session);
                if (!scope.isValid() || !m_services->records.propertyForEdit)
                    break;
                above = co_await m_services->records.propertyForEdit(
                    scope.isLandlord, scope.ownerId, *next, scope.userId);
            } else if (readProperty) {
                above = co_await readProperty(*next);
            } else {
                break;
            }
        } catch (...) {
            // A failed read counts like a missing property: the walk stops and the ancestors found
            // so far are still shown.
            above.reset();
        }
        // Checked after each read and before the next member is used, since the page may be gone
        // or a newer walk begun. The flag is tested first because the generation is itself a
        // member.
        if (!*alive || generation != m_hierarchyGeneration)
            co_return;
        if (!above)
            break;
        chain.push_back(*above);
        next = above->parentId;
    }
    const auto same = [](const std::vector<PropertyModel> &a, const std::vector<PropertyModel> &b) {
        // Compares just the id, name, type and parent. Ranges of different length are unequal too,
        // so a shortened path is noticed.
        return std::ranges::equal(a, b, [](const PropertyModel &x, const PropertyModel &y) {
            return x.propertyId == y.propertyId && x.propertyName == y.propertyName
                && x.propertyType == y.propertyType && x.parentId == y.parentId;
        });
    };
    // An unchanged path ends here, so a change notice that alters nothing in it does not redraw
    // the form while the user is typing.
    if (same(chain, m_hierarchy))
        co_return;
    m_hierarchy = std::move(chain);
    if (m_form && m_form->layout())
        rebuildKeepingOwnerEditor([this] { placeForm(); });
}

void PropertyDetailsPage::openAncestor(const PropertyModel &ancestor)
{
    // The path from the top down to the tapped property.
    std::vector<PropertyModel> path = propertyAncestorChain(m_hierarchy, ancestor.propertyId);
    QList<HierarchyStep> steps;
    for (const PropertyModel &step : path)
        steps.append(
            {step.propertyId.value_or(QString()), step.propertyName, step.propertyType.value_or(QString())});
    NavigationService::instance().openPropertyHierarchy(this, ancestor.propertyId.value_or(QString()), steps);
}

void PropertyDetailsPage::setPicturePicker(PropertyPicturePicker picker)
{
    pickImage = std::move(picker);
    if (m_form && m_form->layout())
        rebuildKeepingOwnerEditor([this] { placeForm(); });
}

// While this is set, onSaveOrUpdateProperty() and useStoredValues() return at once, so the form is
// neither sent nor reset with a picture half chosen.
void PropertyDetailsPage::setPickingPicture(bool picking)
{
    m_pickingPicture = picking;
    rebuildKeepingOwnerEditor([this] { placeForm(); });
}

// No bytes drop the picture picked before and leave the removal list as it was.
void PropertyDetailsPage::setPropertyPictureFile(std::optional<QByteArray> bytes)
{
    m_pictureFile = std::move(bytes);
    // A new picture replaces the stored ones; what they are is said by the removal list.
    if (m_pictureFile && isEditing())
        m_removePictureUrls.clear();
    rebuildKeepingOwnerEditor([this] { placeForm(); });
}

void PropertyDetailsPage::setRemovePictureUrls(QStringList urls)
{
    m_removePictureUrls = std::move(urls);
    rebuildKeepingOwnerEditor([this] { placeForm(); });
}

// Stores the text without a redraw, which would replace the field being typed in.
void PropertyDetailsPage::onRoomCountsChanged(const QString &bedrooms, const QString &bathrooms)
{
    m_values.bedrooms = bedrooms;
    m_values.bathrooms = bathrooms;
}

void PropertyDetailsPage::onPropertyTypeChanged(core::PropertyType type)
{
    // A locked type, or the current type chosen again, stops before the redraw.
    if (m_values.typeLocked || m_values.type == type)
        return;
    m_values.type = type;
    placeForm();
}

void PropertyDetailsPage::onConditionChanged(std::optional<core::AssetCondition> condition)
{
    m_values.condition = condition;
}

void PropertyDetailsPage::onListingPurposeChanged(std::optional<core::PropertyListingPurpose> purpose)
{
    m_values.listingPurpose = purpose;
    // The period belongs to renting. Going from rent to another purpose and back therefore starts
    // at month again, whatever was chosen before.
    if (purpose != core::PropertyListingPurpose::rent)
        m_values.rentPeriod = core::RentPeriod::month;
    placeForm();
}

void PropertyDetailsPage::onRentPeriodChanged(std::optional<core::RentPeriod> period)
{
    // A cleared choice keeps the last period, as m_values.rentPeriod has no empty state here.
    if (period)
        m_values.rentPeriod = *period;
}

void PropertyDetailsPage::onListingCurrencyChanged(std::optional<QString> code)
{
    // Kept in one spelling: " etb " is stored as "ETB". No code leaves the present one in place.
    if (code)
        m_values.currencyCode = code->trimmed().toUpper();
}

// Merges a freshly read row into the form's values. A row with another id is ignored, as is any
// row while a new property is being entered. It is used by background reads, by sendEdit() and by
// the listing and terms callbacks.
void PropertyDetailsPage::takeStored(const Property &property)
{
    if (!isEditing() || !m_values.stored || property.propertyId != m_values.stored->propertyId)
        return;
    // Compared before the merge, which works on the same m_values and may change the stored row.
    const bool listingChanged = property.isPubliclyListed != m_values.stored->isPubliclyListed;
    const core::StoredMerge merged = m_values.mergeStored(property);
    // A save on its way sends what the user typed: no notice for it.
    const bool kept = merged.showsNotice(m_storedChanged) && !m_saving;
    // Notes both the notice appearing and its going away, since either one needs the form drawn
    // again.
    const bool noticeMoved = kept != m_storedChanged;
    m_storedChanged = kept;
    rebuildOwnerRows();
    // The header's listing action reads what the property is now.
    if ((listingChanged || merged.taken || noticeMoved) && m_form && m_form->layout())
        rebuildKeepingOwnerEditor([this] { placeForm(); });
}

// Gives a form without services its context and its change notices. The reads themselves depend on
// the host: readProperty refreshes the path and readStored the row, and each is skipped when not
// set.
void PropertyDetailsPage::followStored(const routing::PageContext &context)
{
    m_context = &context;
    // As projected too: a write that tells no change notice of its own reaches the form that way.
    context.keepCurrent(
        this, {.data = {core::DataType::property}, .projection = true}, [this](const routing::PageChange &) {
            // The path above the form names the properties as they are now.
            if (readProperty)
                loadHierarchy();
            readStoredAgain();
        });
}

// A background read: a failure is dropped in silence and the form stays as it is. The saving flag
// is tested before the read and again after it, as a save may begin during the wait.
QCoro::Task<> PropertyDetailsPage::readStoredAgain()
{
    if (!readStored || m_saving || !isEditing())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<Property> fresh;
    try {
        fresh = co_await readStored();
    } catch (...) {
        co_return;
    }
    // A save sent meanwhile reads the stored row itself.
    if (*alive && fresh && !m_saving)
        takeStored(*fresh);
}

// Replaces the typed values, the picked picture and the picture removals with the stored row, but
// keeps which sections are open, so that the form does not fold up under the user.
void PropertyDetailsPage::useStoredValues()
{
    if (m_saving || m_pickingPicture || !m_values.stored)
        return;
    PropertyFormState stored = PropertyFormState::forEdit(*m_values.stored);
    stored.showMore = m_values.showMore;
    stored.expandedFields = m_values.expandedFields;
    m_values = std::move(stored);
    m_pictureFile.reset();
    m_removePictureUrls.clear();
    m_storedChanged = false;
    rebuildKeepingOwnerEditor([this] { placeForm(); });
}

// A new property is sent as one create. An edit goes through sendEdit() when the stored row can be
// read first, and otherwise straight to the bloc.
void PropertyDetailsPage::onSaveOrUpdateProperty()
{
    if (m_saving || m_pickingPicture)
        return;
    // A bad price shows beside its field: the listing section comes back first.
    if (!m_values.showMore && m_values.errors().contains(PropertyFormState::Field::price)) {
        m_values.toggleShowMore();
        rebuildKeepingOwnerEditor([this] { placeForm(); });
    }
    if (!m_formKey.validate(m_values))
        return;
    // Must come before the event is added: onBlocState() takes a finished operation that arrives
    // with m_saving false for an owner change, not for this save.
    setSaving(true);
    if (!isEditing())
        m_bloc.add(catalogue::PropertyCreate {m_values.toProperty(), pictureFiles(), m_scope});
    else if (m_services || readStored)
        sendEdit();
    else
        m_bloc.add(
            catalogue::PropertyEdit {m_values.toProperty(), pictureFiles(), removedPictures(), m_scope});
}

// Reads the stored row, merges it under the typed values and only then sends the edit, so that
// what was written elsewhere since the form opened is not overwritten. A missing row or a failed
// read sends nothing.
QCoro::Task<> PropertyDetailsPage::sendEdit()
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<Property> fresh;
    QString failure;
    try {
        if (m_services) {
            PropertyRecordActions actions(m_services->records);
            const PropertyRecordScope scope = PropertyRecordScope::of(m_services->records.session);
            fresh = co_await actions.checkProperty(scope, m_propertyId);
        } else {
            fresh = co_await readStored();
        }
        if (!fresh)
            failure = QStringLiteral("propertyUnavailableNoAccess");
    } catch (...) {
        failure = propertyRecordError(std::current_exception());
    }
    // The failure and the row are locals and outlive the page; everything after this point uses
    // members.
    if (!*alive)
        co_return;
    if (!failure.isEmpty()) {
        // Ends the saving state first, so the user can try again with the typed values still in
        // the form.
        setSaving(false);
        m_formKey.showFailure(failure);
        co_return;
    }
    // The order matters: toProperty() below builds the edit from the merged values. As m_saving is
    // still true, the merge raises no notice.
    takeStored(*fresh);
    m_bloc.add(catalogue::PropertyEdit {m_values.toProperty(), pictureFiles(), removedPictures(), m_scope});
}

// The button is brought in line on each call, but the signal goes out only on a real change. The
// setSaving(false) after an owner change, for example, emits nothing.
void PropertyDetailsPage::setSaving(bool saving)
{
    const bool changed = m_saving != saving;
    m_saving = saving;
    if (m_formKey.save) {
        auto o = m_formKey.save->options();
        o.isLoading = saving;
        m_formKey.save->setOptions(o);
    }
    if (changed)
        emit savingChanged(saving);
}

// Speaks of stored properties only: a new one gives false even with text in its fields.
bool PropertyDetailsPage::hasUnsavedChanges() const
{
    if (!isEditing() || !m_values.stored)
        return false;
    // Against the stored row as the form shows it: the form fills in what the row leaves empty (the
    // listing currency) and trims what it holds, which is no change of the user's.
    return m_pictureFile || !m_removePictureUrls.isEmpty()
        || m_values.toProperty() != PropertyFormState::forEdit(*m_values.stored).toProperty();
}

// The builder is kept and called again at each redraw, with a new parent each time, so it must
// return a fresh widget per call.
void PropertyDetailsPage::setLeadingSection(std::function<QWidget *(QWidget *parent)> builder)
{
    m_leadingSection = std::move(builder);
    if (m_form)
        rebuildKeepingOwnerEditor([this] { placeForm(); });
}

void PropertyDetailsPage::onBlocState()
{
    const catalogue::PropertyState &state = m_bloc.state();
    if (catalogue::scopeOf(state) != m_scope)
        return;
    if (const auto *done = std::get_if<catalogue::PropertyOperationDone>(&state)) {
        if (done->operationType != core::OperationType::create
            && done->operationType != core::OperationType::update)
            return;
        // Read before the flag is cleared, as it is what tells the answer to a save from the
        // answer to an owner change.
        const bool wasSaving = m_saving;
        setSaving(false);
        // The first row present wins: the created one, then the updated one, then what the form
        // holds. The id reported beside them fills in for a row without one.
        Property saved
            = done->createdProperty.value_or(done->updatedProperty.value_or(m_values.toProperty()));
        if (done->propertyId && !saved.propertyId)
            saved.propertyId = done->propertyId;
        if (!wasSaving) {
            // An owner change of the stored property: its answer is the stored list.
            if (saved.owners)
                m_values.owners = *saved.owners;
            if (m_values.stored)
                m_values.stored->owners = saved.owners;
            rebuildOwnerRows();
            return;
        }
        // Only the form: no screen behind it tells of its own write, so the form does, before
        // its host moves on.
        if (m_formOnly) {
            const catalogue::ToastData toast
                = catalogue::PropertyToastHelper::forOperation(done->operationType);
            core::ToastOptions options;
            options.icon = toast.icon;
            core::CraftedToast::show(window(), SlangUtils::tr(toast.messageKey), options);
        }
        if (done->operationType != core::OperationType::create) {
            // Compared before the stored row is replaced in the next step; afterwards the two
            // names would be equal.
            const bool renamed = !m_values.stored || m_values.stored->propertyName != saved.propertyName;
            m_values.stored = saved;
            // What was typed is stored now; a section above the form that names the stored property
            // names it as saved.
            const bool noticeShown = std::exchange(m_storedChanged, false);
            if ((noticeShown || (renamed && m_leadingSection)) && m_form && m_form->layout())
                rebuildKeepingOwnerEditor([this] { placeForm(); });
            // The picture went with the save.
            if (m_pictureFile || !m_removePictureUrls.isEmpty()) {
                // Cleared after a successful save, so that the next save does not send the same
                // picture or removals again.
                m_pictureFile.reset();
                m_removePictureUrls.clear();
                rebuildKeepingOwnerEditor([this] { placeForm(); });
            }
            if (!m_formOnly) {
                m_context->showToast(this, SlangUtils::tr(QStringLiteral("propertyUpdated")));
                PropertyModel model = m_property.value_or(PropertyModel {});
                // Assigning through the base reference replaces the Property part alone; what
                // PropertyModel adds to it keeps its value.
                static_cast<Property &>(model) = saved;
                m_property = model;
                relabelTabs();
            }
            // Called last, when the page already holds the saved row, since the host may act on
            // the page from here.
            if (onSaved)
                onSaved(saved);
            return;
        }
        // A new property may be followed by a full-window ad; the page goes on once it is closed.
        ads::afterInterstitial(this, [this, saved] {
            if (onSaved)
                onSaved(saved);
        });
    } else if (const auto *error = std::get_if<catalogue::PropertyError>(&state)) {
        // An error leaves m_values untouched, so the typed input stays for another try.
        setSaving(false);
        m_formKey.showFailure(catalogue::PropertyBloc::userFacingPropertyError(error->message));
    }
}

// Brings the whole strip in line with the page's state: badges, labels, the checked segment and
// whether owners are offered. It is called after a change of tab, counts, language or property,
// and works before the property is loaded.
void PropertyDetailsPage::relabelTabs()
{
    for (const TabInfo &info : tabInfos) {
        auto *button = static_cast<PropertySegmentButton *>(m_tabs->button(int(info.tab)));
        const QString label = SlangUtils::tr(QLatin1String(info.key));
        // The unresolved records as a badge in the log type's tint.
        const qint64 unresolved = info.tab == Tab::expenses ? m_unresolvedExpenses
            : info.tab == Tab::issues                       ? m_unresolvedIssues
                                                            : 0;
        // The badge stops at 999 while the accessible description gives the full number: 1200
        // unresolved issues show as 999 and are described as 1200.
        const int badge = int(std::clamp<qint64>(unresolved, 0, 999));
        button->setCounts(badge, 0,
            info.tab == Tab::expenses     ? std::optional(core::LogType::expense)
                : info.tab == Tab::issues ? std::optional(core::LogType::issue)
                                          : std::nullopt);
        button->setText(label);
        button->setAccessibleName(label);
        button->setAccessibleDescription(unresolved > 0 ? SlangUtils::tr(QStringLiteral("unresolvedCount"),
                                             {}, {{QStringLiteral("count"), QString::number(unresolved)}})
                                                        : QString());
        button->setChecked(info.tab == m_tab);
        if (info.tab == Tab::owners)
            button->setVisible(isRoot());
    }
    m_segments->followChecked();
    if (m_property)
        m_title->setText(m_property->propertyName);
}

// False until a property is loaded, so the owners tab stays hidden at first. A parent id of spaces
// counts as none.
bool PropertyDetailsPage::isRoot() const
{
    return m_property && m_property->parentId.value_or(QString()).trimmed().isEmpty();
}

void PropertyDetailsPage::openPublicListing()
{
    if (!m_property || !m_services->openPublicListing)
        return;
    Property draft = *m_property;
    if (m_form) {
        // The listing starts from what is typed, not from the last saved row. The id and the
        // parent come from the loaded property.
        draft = m_values.toProperty();
        draft.propertyId = m_property->propertyId;
        draft.parentId = m_property->parentId;
    }
    // The answer may come after the page is closed; the guarded pointer is null by then and the
    // stored row is dropped.
    QPointer<PropertyDetailsPage> self(this);
    m_services->openPublicListing(this, draft, [self](std::optional<Property> stored) {
        if (self && stored)
            self->takeStored(*stored);
    });
}

void PropertyDetailsPage::showError(const QString &message)
{
    // Kept so that the card can be drawn again in a new theme or language.
    m_failure = message;
    auto *layout = static_cast<QVBoxLayout *>(m_statusView->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *card = new LeaseStateCard({.icon = DetailsIcon::errorOutline,
                                        .title = SlangUtils::tr(QStringLiteral("retry")),
                                        .message = RefusalTexts::shown(message),
                                        .onAction = [this] { load(); },
                                        .actionLabel = SlangUtils::tr(QStringLiteral("retry"))},
        m_statusView);
    card->setObjectName(QStringLiteral("propertyDetailsError"));
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    // Stretches of 1 above and 2 below put the card in the upper part: of 300 spare pixels, 100 go
    // above it and 200 below.
    layout->addStretch(2);
    m_stack->showPage(m_statusView, false);
}

// The first read of the property, also run by the retry action and, while there is no form, by the
// refresh key. A second call during a running one returns at once.
QCoro::Task<> PropertyDetailsPage::load()
{
    if (m_loading)
        co_return;
    if (m_propertyId.trimmed().isEmpty()) {
        showError(QStringLiteral("propertyUnavailableNoAccess"));
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = ++m_loadGeneration;
    // What a read of the stored row still under way would bring is older than this.
    ++m_refreshGeneration;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services->records.session);
    m_loading = true;
    if (!m_form)
        m_stack->setCurrentWidget(m_skeleton);
    std::optional<QString> failure;
    std::optional<PropertyModel> loaded;
    try {
        PropertyRecordActions actions(m_services->records);
        loaded = co_await actions.checkProperty(scope, m_propertyId);
    } catch (...) {
        failure = propertyRecordError(std::current_exception());
    }
    if (!*alive || generation != m_loadGeneration)
        co_return;
    m_loading = false;
    // A change of session scope during the read counts as a failure, since the row was read for
    // another scope.
    if (failure || scope.signature != m_services->records.session.scopeSignature()) {
        showError(failure.value_or(QString()));
        co_return;
    }
    // Set before showProperty(), which reads the member, and before the tabs are labelled, as
    // isRoot() depends on it.
    m_property = loaded;
    showProperty();
    loadCounts();
}

void PropertyDetailsPage::showProperty()
{
    // Built once per property; later loads only refresh the stored row under the form.
    if (m_form) {
        takeStored(*m_property);
        if (m_owners)
            m_owners->setProperty(*m_property);
        relabelTabs();
        return;
    }
    m_values = PropertyFormState::forEdit(*m_property);
    m_form = new QWidget(m_stack);
    m_form->installEventFilter(this);
    // The form is laid out before the ancestors are read, because loadHierarchy() redraws only a
    // form that already has a layout.
    placeForm();
    loadHierarchy();
    m_stack->addWidget(m_form);
    m_expenses
        = new PropertyLogTab(m_services->records, m_propertyId, core::LogType::expense, *m_context, m_stack);
    m_expenses->onChanged = [this] { loadCounts(); };
    m_stack->addWidget(m_expenses);
    m_issues
        = new PropertyLogTab(m_services->records, m_propertyId, core::LogType::issue, *m_context, m_stack);
    m_issues->onChanged = [this] { loadCounts(); };
    m_stack->addWidget(m_issues);
    m_owners = new PropertyOwnersTab(m_services->records, *m_property, *m_context, m_stack);
    // An owner change made on the tab rereads the whole property, so the form and the tab get the
    // same row; a failure is reported because the user has just acted.
    m_owners->onChanged = [this] { refreshStored(true); };
    m_stack->addWidget(m_owners);
    m_rentalTerms = new PropertyRentalTermsTab(
        m_propertyId, m_services->rentalTerms, *m_context, rentalCurrencyOf(m_services->records), m_stack);
    m_rentalTerms->onSaved = [this](const PropertyModel &saved) {
        // An answer for another property is ignored. The new terms go to the page's own copy and
        // also under the form, so a later save of the form starts from them.
        if (m_property && saved.propertyId == m_property->propertyId) {
            m_property = saved;
            takeStored(saved);
        }
    };
    m_stack->addWidget(m_rentalTerms);
    m_tabStrip->setEnabled(true);
    // Comes last, once all the pages exist. It also applies a tab that was chosen before the
    // property had loaded.
    selectTab(m_tab);
}

void PropertyDetailsPage::selectTab(Tab tab)
{
    // A property that has a parent has no owners of its own: the last tab stands in.
    if (tab == Tab::owners && m_property && !isRoot())
        tab = Tab::rentalTerms;
    m_tab = tab;
    relabelTabs();
    // A narrow strip scrolls the chosen segment into view.
    if (auto *strip = findChild<QScrollArea *>(QStringLiteral("asset-property-tab-scroll-hint")))
        if (QAbstractButton *button = m_tabs->button(int(tab)); button && button->isVisible())
            strip->ensureWidgetVisible(button, 8, 0);
    // Before the pages are built the choice is only remembered in m_tab.
    if (!m_form)
        return;
    // Indexed by the tab's number, so this list has to keep the order of the Tab values. A new tab
    // needs its page here and its entry in tabInfos.
    QWidget *pages[] = {m_form, m_expenses, m_issues, m_owners, m_rentalTerms};
    // The pages slide under the page's own tab strip; with a rail beside the page they jump.
    const QWidget *strip = findChild<QWidget *>(QStringLiteral("asset-property-tab-scroll-hint"));
    m_stack->showPage(
        pages[int(tab)], strip && !strip->isHidden() && m_stack->currentWidget() != m_statusView);
    // Carries the tab really shown, which is rentalTerms when owners was asked for on a property
    // with a parent.
    emit tabShown(tab);
}

void PropertyDetailsPage::keyPressEvent(QKeyEvent *event)
{
    if (!m_services || !event->matches(QKeySequence::Refresh)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The key is taken even when nothing is read, as during a save, so it does not travel on to
    // the parent.
    event->accept();
    if (m_saving)
        return;
    if (!m_form) {
        load();
        return;
    }
    // The records tabs read theirs themselves; the terms only while nothing is edited.
    if (m_tab == Tab::rentalTerms) {
        if (m_rentalTerms && !m_rentalTerms->isDirty() && !m_rentalTerms->isSaving())
            m_rentalTerms->load();
    } else if (m_tab == Tab::property || m_tab == Tab::owners) {
        refreshStored(true);
        loadCounts();
    }
}

// Gives the position among the tabs offered. Without the owners tab the rental terms move up into
// its place, so they report the owners' number.
int PropertyDetailsPage::section() const
{
    return m_tab == Tab::rentalTerms && !isRoot() ? int(Tab::owners) : int(m_tab);
}

// The reverse of section(): the last position means the rental terms whether or not owners are
// offered. Numbers out of range go to the nearest end.
void PropertyDetailsPage::selectSection(int section)
{
    const int last = isRoot() ? int(Tab::rentalTerms) : int(Tab::owners);
    const int shown = std::clamp(section, 0, last);
    selectTab(shown == last ? Tab::rentalTerms : Tab(shown));
}

bool PropertyDetailsPage::showsTabs() const
{
    return m_form != nullptr;
}

// Hiding the strip also makes selectTab() change pages without the slide.
void PropertyDetailsPage::setTabStripShown(bool shown)
{
    if (auto *strip = findChild<QWidget *>(QStringLiteral("asset-property-tab-scroll-hint")))
        strip->setVisible(shown);
}

// Reads the loaded property again and puts it under the form, the owners tab and the strip. With
// report set a failure shows as a toast; otherwise it passes in silence and the old row stays.
QCoro::Task<> PropertyDetailsPage::refreshStored(bool report)
{
    if (!m_property || m_loading)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services->records.session);
    // A read that answers after a newer one (a notice's read before the projection's) is dropped.
    const quint64 generation = ++m_refreshGeneration;
    // Counts the reads under way, so that two overlapping ones go 2, 1, 0 and the first to finish
    // does not end the refreshing state of the other.
    ++m_refreshes;
    showRefreshing();
    bool counted = true;
    // Takes this read off the count at most once. The exchange makes a second call harmless, as
    // when a later step throws after the read was already settled.
    const auto settled = [this, alive, &counted] {
        if (!*alive || !std::exchange(counted, false))
            return;
        --m_refreshes;
        showRefreshing();
    };
    try {
        PropertyRecordActions actions(m_services->records);
        PropertyModel fresh = co_await actions.checkProperty(scope, m_propertyId);
        if (!*alive || generation != m_refreshGeneration
            || scope.signature != m_services->records.session.scopeSignature()) {
            settled();
            co_return;
        }
        settled();
        m_property = fresh;
        takeStored(fresh);
        if (m_owners)
            m_owners->setProperty(fresh);
        // The fresh row may have gained or lost its parent, which decides whether the owners tab
        // exists, so the current tab is chosen again.
        selectTab(m_tab);
    } catch (...) {
        settled();
        // The flag stands before the generation and the session in this test, so that members are
        // not read once the page is gone.
        if (report && *alive && generation == m_refreshGeneration
            && scope.signature == m_services->records.session.scopeSignature())
            m_context->showToast(this, propertyRecordError(std::current_exception()), {.isError = true});
    }
}

// Reads the issues and then the expenses, and sets both numbers together after the second read, so
// the badges do not mix two rounds. A failure keeps the earlier counts.
QCoro::Task<> PropertyDetailsPage::loadCounts()
{
    const std::shared_ptr<bool> alive = m_alive;
    // Raised before the scope is checked, so a call with an invalid scope still outdates a read
    // begun earlier.
    const quint64 generation = ++m_countsGeneration;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services->records.session);
    if (!scope.isValid())
        co_return;
    pms::PropertyRecordFilter filter;
    filter.propertyId = m_propertyId;
    try {
        const pms::PropertyRecordSummary issues
            = co_await m_services->records.records.getPropertyRecordSummary(
                scope.isLandlord, PropertyRecordKind::issues, scope.ownerId, scope.userId, filter);
        // The page (and its services) may have gone while the first read ran.
        if (!*alive || generation != m_countsGeneration)
            co_return;
        const pms::PropertyRecordSummary expenses
            = co_await m_services->records.records.getPropertyRecordSummary(
                scope.isLandlord, PropertyRecordKind::expenses, scope.ownerId, scope.userId, filter);
        if (!*alive || generation != m_countsGeneration
            || scope.signature != m_services->records.session.scopeSignature())
            co_return;
        m_unresolvedIssues = issues.unresolved;
        m_unresolvedExpenses = expenses.unresolved;
        relabelTabs();
    } catch (...) {
    }
}

} // namespace properties
