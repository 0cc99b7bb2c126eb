#include "features/properties/presentation/pages/details/property_details_page.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/create/property_form_sheet.h"
#include "features/properties/presentation/pages/details/property_segmented_tabs.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/property_log_tab.h"
#include "features/properties/presentation/widgets/details/property_owners_tab.h"
#include "features/properties/presentation/widgets/forms/property_form_state.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_notices.h"

#include <algorithm>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace properties {

namespace {

struct TabInfo {
    PropertyDetailsPage::Tab tab;
    const char *key;
    char32_t icon;
};

constexpr TabInfo tabInfos[] = {
    {PropertyDetailsPage::Tab::property, "property", DetailsIcon::homeWork},
    {PropertyDetailsPage::Tab::expenses, "expenses", DetailsIcon::attachMoney},
    {PropertyDetailsPage::Tab::issues, "issues", DetailsIcon::buildCircle},
    {PropertyDetailsPage::Tab::owners, "owners", DetailsIcon::people},
    {PropertyDetailsPage::Tab::rentalTerms, "rentalTerms", DetailsIcon::factCheck},
};

QString rentalCurrencyOf(const PropertyRecordServices &services)
{
    return services.rentalCurrency ? services.rentalCurrency() : QStringLiteral("ETB");
}

} // namespace

PropertyDetailsPage::PropertyDetailsPage(
    Services services, QString propertyId, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_propertyId(std::move(propertyId)),
      m_context(context)
{
    setObjectName(QStringLiteral("propertyDetailsPage"));
    const Theme &theme = m_context.theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 0);
    layout->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("propertyDetailsTitle"));
    m_title->setFont(theme.text.titleLarge.withWeight(700).font());
    m_title->setWordWrap(true);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(m_title, 1);
    if (m_services.openPublicListing) {
        auto *listing = new QToolButton(this);
        listing->setObjectName(QStringLiteral("propertyDetailsPublicListing"));
        listing->setToolButtonStyle(Qt::ToolButtonTextOnly);
        listing->setFocusPolicy(Qt::StrongFocus);
        listing->setMinimumHeight(36);
        listing->setEnabled(false);
        connect(listing, &QToolButton::clicked, this, &PropertyDetailsPage::openPublicListing);
        m_publicListing = listing;
        head->addWidget(listing, 0, Qt::AlignTop);
    }
    layout->addLayout(head);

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
    m_tabs = m_segments->group();
    for (const TabInfo &info : tabInfos)
        m_segments->addSegment(
            int(info.tab), info.icon, QStringLiteral("detailsTab-") + QLatin1String(info.key));
    strip->addWidget(m_segments);
    strip->addStretch(1);
    stripScroll->setWidget(m_tabStrip);
    stripScroll->setFixedHeight(m_tabStrip->sizeHint().height() + 14);
    layout->addWidget(stripScroll);
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { selectTab(Tab(id)); });

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_statusView = new QWidget(m_stack);
    new QVBoxLayout(m_statusView);
    m_stack->addWidget(m_statusView);
    m_tabStrip->setEnabled(false);
    relabelTabs();

    m_context.onAppearanceChanged(this, [this] {
        relabelTabs();
        m_segments->refresh();
    });
    m_dataChanges
        = m_services.records.notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
              if (batch.affects(core::DataType::property))
                  refreshStored();
              if (batch.affectsAny({core::DataType::log, core::DataType::property}))
                  loadCounts();
          });
    load();
}

PropertyDetailsPage::~PropertyDetailsPage()
{
    *m_alive = false;
    m_dataChanges.cancel();
}

void PropertyDetailsPage::relabelTabs()
{
    for (const TabInfo &info : tabInfos) {
        auto *button = m_tabs->button(int(info.tab));
        QString label = SlangUtils::tr(QLatin1String(info.key));
        if (info.tab == Tab::expenses && m_unresolvedExpenses > 0)
            label += QStringLiteral(" · ") + QString::number(m_unresolvedExpenses);
        if (info.tab == Tab::issues && m_unresolvedIssues > 0)
            label += QStringLiteral(" · ") + QString::number(m_unresolvedIssues);
        button->setText(label);
        button->setAccessibleName(SlangUtils::tr(QLatin1String(info.key)));
        button->setChecked(info.tab == m_tab);
        if (info.tab == Tab::owners)
            button->setVisible(isRoot());
    }
    m_segments->followChecked();
    if (m_property)
        m_title->setText(m_property->propertyName);
    if (m_publicListing) {
        m_publicListing->setText(SlangUtils::tr(QStringLiteral("managePublicListing")));
        m_publicListing->setAccessibleName(m_publicListing->text());
    }
}

bool PropertyDetailsPage::isRoot() const
{
    return m_property && m_property->parentId.value_or(QString()).trimmed().isEmpty();
}

void PropertyDetailsPage::openPublicListing()
{
    if (!m_property || !m_services.openPublicListing)
        return;
    Property draft = *m_property;
    if (m_form) {
        m_form->collect();
        draft = m_form->state().toProperty();
        draft.propertyId = m_property->propertyId;
        draft.parentId = m_property->parentId;
    }
    QPointer<PropertyDetailsPage> self(this);
    m_services.openPublicListing(this, draft, [self](std::optional<Property> stored) {
        if (self && stored && self->m_form)
            self->m_form->refreshStored(*stored);
    });
}

void PropertyDetailsPage::showError(const QString &message)
{
    auto *layout = static_cast<QVBoxLayout *>(m_statusView->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *card = new LeaseStateCard({.icon = DetailsIcon::errorOutline,
                                        .title = SlangUtils::tr(QStringLiteral("retry")),
                                        .message = message,
                                        .onAction = [this] { load(); },
                                        .actionLabel = SlangUtils::tr(QStringLiteral("retry"))},
        m_statusView);
    card->setObjectName(QStringLiteral("propertyDetailsError"));
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    m_stack->setCurrentWidget(m_statusView);
}

QCoro::Task<> PropertyDetailsPage::load()
{
    if (m_loading)
        co_return;
    if (m_propertyId.trimmed().isEmpty()) {
        showError(QStringLiteral("This property is unavailable or you no longer have access."));
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = ++m_loadGeneration;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.records.session);
    m_loading = true;
    std::optional<QString> failure;
    std::optional<PropertyModel> loaded;
    try {
        PropertyRecordActions actions(m_services.records);
        loaded = co_await actions.checkProperty(scope, m_propertyId);
    } catch (...) {
        failure = propertyRecordError(std::current_exception());
    }
    if (!*alive || generation != m_loadGeneration)
        co_return;
    m_loading = false;
    if (failure || scope.signature != m_services.records.session.scopeSignature()) {
        showError(failure.value_or(QString()));
        co_return;
    }
    m_property = loaded;
    if (m_publicListing)
        m_publicListing->setEnabled(true);
    showProperty();
    loadCounts();
}

void PropertyDetailsPage::showProperty()
{
    // Built once per property; later loads only refresh the stored row under the form.
    if (m_form) {
        m_form->refreshStored(*m_property);
        if (m_owners)
            m_owners->setProperty(*m_property);
        relabelTabs();
        return;
    }
    m_form = new PropertyFormSheet(m_services.bloc, PropertyFormState::forEdit(*m_property), m_stack);
    // The owners tab lists them.
    m_form->setOwnersShown(false);
    m_form->onSaved = [this](const Property &saved) {
        m_context.showToast(this, SlangUtils::tr(QStringLiteral("propertyUpdated")));
        PropertyModel model = m_property.value_or(PropertyModel {});
        static_cast<Property &>(model) = saved;
        m_property = model;
        relabelTabs();
    };
    // An edit goes onto the row as stored now: owners, terms, pictures and listing written
    // meanwhile elsewhere stay.
    m_form->readStored = [this]() -> QCoro::Task<std::optional<Property>> {
        PropertyRecordActions actions(m_services.records);
        const PropertyRecordScope scope = PropertyRecordScope::of(m_services.records.session);
        try {
            co_return std::optional<Property>(co_await actions.checkProperty(scope, m_propertyId));
        } catch (...) {
            throw std::runtime_error(propertyRecordError(std::current_exception()).toStdString());
        }
    };
    m_stack->addWidget(m_form);
    m_expenses
        = new PropertyLogTab(m_services.records, m_propertyId, core::LogType::expense, m_context, m_stack);
    m_expenses->onChanged = [this] { loadCounts(); };
    m_stack->addWidget(m_expenses);
    m_issues = new PropertyLogTab(m_services.records, m_propertyId, core::LogType::issue, m_context, m_stack);
    m_issues->onChanged = [this] { loadCounts(); };
    m_stack->addWidget(m_issues);
    m_owners = new PropertyOwnersTab(m_services.records, *m_property, m_context, m_stack);
    m_owners->onChanged = [this] { refreshStored(true); };
    m_stack->addWidget(m_owners);
    m_rentalTerms
        = new PropertyRentalTermsTab(m_propertyId, m_services.rentalTerms, m_services.records.session,
            m_services.records.notifier, rentalCurrencyOf(m_services.records), m_stack);
    m_rentalTerms->onSaved = [this](const PropertyModel &saved) {
        if (m_property && saved.propertyId == m_property->propertyId) {
            m_property = saved;
            if (m_form)
                m_form->refreshStored(saved);
        }
    };
    m_stack->addWidget(m_rentalTerms);
    m_tabStrip->setEnabled(true);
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
    if (!m_form)
        return;
    switch (tab) {
    case Tab::property:
        m_stack->setCurrentWidget(m_form);
        break;
    case Tab::expenses:
        m_stack->setCurrentWidget(m_expenses);
        break;
    case Tab::issues:
        m_stack->setCurrentWidget(m_issues);
        break;
    case Tab::owners:
        m_stack->setCurrentWidget(m_owners);
        break;
    case Tab::rentalTerms:
        m_stack->setCurrentWidget(m_rentalTerms);
        break;
    }
    emit tabShown(tab);
}

int PropertyDetailsPage::section() const
{
    return m_tab == Tab::rentalTerms && !isRoot() ? int(Tab::owners) : int(m_tab);
}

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

void PropertyDetailsPage::setTabStripShown(bool shown)
{
    if (auto *strip = findChild<QWidget *>(QStringLiteral("asset-property-tab-scroll-hint")))
        strip->setVisible(shown);
}

QCoro::Task<> PropertyDetailsPage::refreshStored(bool report)
{
    if (!m_property || m_loading)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.records.session);
    try {
        PropertyRecordActions actions(m_services.records);
        PropertyModel fresh = co_await actions.checkProperty(scope, m_propertyId);
        if (!*alive || scope.signature != m_services.records.session.scopeSignature())
            co_return;
        m_property = fresh;
        if (m_form)
            m_form->refreshStored(fresh);
        if (m_owners)
            m_owners->setProperty(fresh);
        selectTab(m_tab);
    } catch (...) {
        if (report && *alive && scope.signature == m_services.records.session.scopeSignature())
            m_context.showToast(this, propertyRecordError(std::current_exception()), {.isError = true});
    }
}

QCoro::Task<> PropertyDetailsPage::loadCounts()
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = ++m_countsGeneration;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.records.session);
    if (!scope.isValid())
        co_return;
    pms::PropertyRecordFilter filter;
    filter.propertyId = m_propertyId;
    try {
        const pms::PropertyRecordSummary issues
            = co_await m_services.records.records.getPropertyRecordSummary(
                scope.isLandlord, PropertyRecordKind::issues, scope.ownerId, scope.userId, filter);
        const pms::PropertyRecordSummary expenses
            = co_await m_services.records.records.getPropertyRecordSummary(
                scope.isLandlord, PropertyRecordKind::expenses, scope.ownerId, scope.userId, filter);
        if (!*alive || generation != m_countsGeneration
            || scope.signature != m_services.records.session.scopeSignature())
            co_return;
        m_unresolvedIssues = issues.unresolved;
        m_unresolvedExpenses = expenses.unresolved;
        relabelTabs();
    } catch (...) {
    }
}

} // namespace properties
