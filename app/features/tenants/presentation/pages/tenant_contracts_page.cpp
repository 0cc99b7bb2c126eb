#include "features/tenants/presentation/pages/tenant_contracts_page.h"

#include "core/data_change_notifier.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/ledger_view.h"
#include "features/tenants/presentation/widgets/list_page_parts.h"
#include "read_model/pms_data_store.h"
#include "read_model/pms_loading_data.h"
#include "shared/lease_kit/lease_notices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace lease {

namespace {

template<class T>
QList<T> listOf(const std::vector<T> &values)
{
    return QList<T>(values.begin(), values.end());
}

// The alpha part is dropped, because fromRgb makes the colour opaque: 0x80ff0000 gives "#ff0000".
QString contractsColour(QRgb colour)
{
    return QColor::fromRgb(colour).name();
}

} // namespace

// The session's scope is remembered at the start, so a later workspace change can be compared with
// it. The first read starts last, when the widgets that render fills and the connections are in
// place.
TenantContractsPage::TenantContractsPage(QString tenantId, TenantDetailsQuery &query,
    core::UserSession &session, leasing::LeaseBloc &leases, std::optional<settings::AppSettings> settings,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_tenantId(tenantId.trimmed()), m_query(query), m_session(session), m_leases(leases),
      m_settings(std::move(settings)), m_context(context), m_scope(session.scopeSignature()),
      m_memory(std::make_shared<LedgerViewMemory>())
{
    setObjectName(QStringLiteral("tenantContractsPage"));
    m_display = new LedgerDisplayCurrency(nullptr, this);
    m_display->follow(m_settings ? &*m_settings : nullptr);
    // A rate read: the ledger drawn again, where the user was.
    connect(m_display, &LedgerDisplayCurrency::changed, this, [this] { render(); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    m_back = pageBackButton(m_context.text(QStringLiteral("back")), this);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("tenantContractsTitle"));
    header->addWidget(m_back);
    header->addWidget(m_title, 1);
    column->addLayout(header);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_scroll, 1);

    connect(m_back, &QPushButton::clicked, this, [this] { m_context.pop(); });
    // The ledger's payment, receipt and contract commands: told while shown, then read again.
    connect(&m_leases, &core::ControllerBase::stateChanged, this, [this] {
        if (isVisible() && tellLedgerLeaseOutcome(this, m_context, m_leases.state()))
            std::ignore = load();
    });
    // The tenant's contracts with their payments and properties; the amounts convert to the display
    // currency and the dates follow the calendar.
    m_context.keepCurrent(this,
        {.data
            = {core::DataType::lease, core::DataType::tenant, core::DataType::property, core::DataType::log},
            .projection = true,
            .settings = {routing::PageSetting::calendar, routing::PageSetting::baseCurrency,
                routing::PageSetting::displayCurrency}},
        [this](const routing::PageChange &change) {
            // Settings are taken over before the read starts, so the render inside load already
            // uses them. Without a source from setCurrencies the page keeps the settings it was
            // built with.
            if (m_currentSettings && !change.settings.isEmpty()) {
                m_settings = m_currentSettings();
                m_display->follow(m_settings ? &*m_settings : nullptr);
            }
            if (change.workspace) {
                const QString scope = m_session.scopeSignature();
                if (scope != m_scope) {
                    m_scope = scope;
                    m_store.reset();
                    m_showingHistory = false;
                    m_memory = std::make_shared<LedgerViewMemory>();
                }
            }
            // Any number of changes during a read set one flag, and load runs once more when that
            // read ends.
            if (m_loading)
                m_reloadPending = true;
            else
                std::ignore = load();
        });
    m_context.onAppearanceChanged(this, [this] {
        restyle();
        m_title->setText(m_context.text(QStringLiteral("tenantContracts")));
        nameBackButton(m_back, m_context.text(QStringLiteral("back")));
        // The ledger's texts, dates and colours are those it was built with: it is built again.
        m_viewStore.reset();
        render();
    });
    std::ignore = load();
}

void TenantContractsPage::setCurrencies(std::shared_ptr<core::CurrencyExchangeService> exchange,
    std::function<std::optional<settings::AppSettings>()> current)
{
    m_currentSettings = std::move(current);
    if (m_currentSettings)
        m_settings = m_currentSettings();
    m_display->setExchange(std::move(exchange), m_settings ? &*m_settings : nullptr);
}

TenantContractsPage::~TenantContractsPage()
{
    ++m_generation;
}

// Runs from the page's own signals without being awaited, so the page may be gone or a newer load
// started when the answer comes. The scope is taken before the wait and compared after it, which
// keeps an answer for one workspace from being shown in another.
QCoro::Task<> TenantContractsPage::load()
{
    QPointer<TenantContractsPage> self(this);
    const quint64 generation = ++m_generation;
    const QString scope = m_session.scopeSignature();
    const QString owner = m_session.workspaceOwnerId().value_or(QString());
    const QString user = m_session.currentUserId();
    const bool landlord = m_session.user() && m_session.user()->role == core::UserRole::landlord;
    // Cleared before the read: only a change that arrives from now on asks for another pass.
    m_reloadPending = false;
    m_loading = true;
    m_error.reset();
    render();
    std::optional<pms::PmsReportReadSnapshot> snapshot;
    // Without an owner or a user no query is sent; the empty snapshot then leads to the same
    // message as a failed read.
    if (!owner.isEmpty() && !user.isEmpty()) {
        try {
            snapshot = co_await m_query.getTenantContractSnapshot(landlord, owner, m_tenantId, user);
        } catch (...) {
            snapshot.reset();
        }
    }
    // A newer load owns m_loading and the store by now, so this one leaves them alone.
    if (!self || generation != m_generation)
        co_return;
    if (m_session.scopeSignature() == scope) {
        // A snapshot without the tenant counts as a failure, even if the read itself succeeded.
        if (snapshot && !snapshot->slice.tenants.empty()) {
            pms::PMSDataStore::Inputs inputs;
            inputs.agreements = listOf(snapshot->slice.agreements);
            inputs.contracts = listOf(snapshot->slice.contracts);
            inputs.payments = listOf(snapshot->slice.payments);
            inputs.properties = listOf(snapshot->slice.properties);
            inputs.propertyLogs = listOf(snapshot->logs);
            inputs.tenants = listOf(snapshot->slice.tenants);
            m_store = pms::PMSDataStore::build(std::move(inputs));
        } else {
            // Whatever the cause: the tenant unknown, out of reach or the read failed.
            m_store.reset();
            m_error = m_context.text(QStringLiteral("tenantContractsUnavailable"));
        }
    }
    // Reached also when the scope changed during the read; the answer is then dropped without an
    // error and the pending load fetches the new workspace.
    m_loading = false;
    render();
    if (m_reloadPending)
        std::ignore = load();
}

void TenantContractsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layout()->setContentsMargins(16, 12, 16, leasing::leasePhoneBarRoom(this, 12));
}

// takeWidget gives the old widget back to the page, which must delete it. The deletion is deferred
// because the old widget may be the error card whose retry button is being handled right now.
void TenantContractsPage::showContent(QWidget *content)
{
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(content);
    // Null for the error card and for the skeleton, even though the skeleton wraps a ledger; the
    // next real ledger is then built without a place to restore from a view.
    m_view = qobject_cast<LedgerView *>(content);
    if (!m_view)
        m_viewStore.reset();
}

// The cases are tried in order: error, nothing loaded yet, a sheet open in the ledger, the same
// contracts, other contracts. An error or a dropped store therefore replaces the ledger even while
// a sheet is open, whereas new contracts wait for the sheet to close.
void TenantContractsPage::render()
{
    if (m_error) {
        LeaseStateCard::Options options;
        options.icon = 0xe2c1;
        options.accent = m_context.theme().scheme.error;
        options.title = m_context.text(QStringLiteral("tenantContracts"));
        options.message = *m_error;
        options.actionLabel = m_context.text(QStringLiteral("retry"));
        options.onAction = [this] { std::ignore = load(); };
        options.alignment = Qt::AlignTop | Qt::AlignHCenter;
        auto *card = new LeaseStateCard(options);
        for (QPushButton *button : card->findChildren<QPushButton *>())
            if (button->accessibleName().isEmpty())
                button->setAccessibleName(button->text());
        showContent(card);
        return;
    }
    if (!m_store) {
        // Until the first read ends, a stand-in contract in the ledger's shape shimmers.
        if (!m_placeholder)
            m_placeholder = pms::PmsLoadingData::ledger(
                QStringLiteral("loading-tenant-property"), core::PropertyType::room);
        auto *standIn = new LedgerView({.tenantId = pms::PmsLoadingData::tenant(0).tenant.tenantId,
                                           .store = m_placeholder,
                                           .settings = m_settings ? &*m_settings : nullptr,
                                           .session = &m_session},
            m_context.translations());
        auto *skeleton = new core::AppSkeleton(standIn, true, true);
        skeleton->setObjectName(QStringLiteral("tenantContractsLoading"));
        showContent(skeleton);
        return;
    }
    // Replacing the view now would take the open sheet's ledger away; sheetClosed makes up for the
    // render skipped here.
    if (m_view && m_view->hasOpenSheet()) {
        m_renderPending = true;
        return;
    }
    // Stores are compared by pointer, not by content.
    if (m_view && m_viewStore == m_store && m_viewHistory == m_showingHistory
        && m_viewDisplay == m_display->current()) {
        // The same contracts read again: the view stays, still while the read runs.
        if (m_loading && m_view->isEnabled())
            m_place = m_view->place();
        m_view->setRefreshing(m_loading);
        m_view->setEnabled(!m_loading);
        if (!m_loading && m_place)
            m_view->restorePlace(*std::exchange(m_place, std::nullopt));
        return;
    }
    // Other contracts of the same scope open where the user was in the view they replace.
    std::optional<LedgerView::Place> place;
    // A place in History means nothing in Active, so it is carried over only when the side is the
    // same. The one saved when the read began is preferred to the view's present one.
    if (m_view && m_viewHistory == m_showingHistory)
        place = m_place ? *m_place : m_view->place();
    m_place.reset();
    auto *view = new LedgerView({.tenantId = m_tenantId,
                                    .store = m_store,
                                    .isRefreshing = m_loading,
                                    .settings = m_settings ? &*m_settings : nullptr,
                                    .display = &m_display->current(),
                                    .leaseBloc = &m_leases,
                                    .showingHistory = m_showingHistory,
                                    .onScopeChanged =
                                        [this](bool history) {
                                            m_showingHistory = history;
                                            if (!history)
                                                m_memory->clearHistoryFilters();
                                            // Deferred to the event loop, because render replaces
                                            // the very view that is making this call.
                                            QTimer::singleShot(0, this, [this] { render(); });
                                        },
                                    .pageContext = &m_context,
                                    .memory = m_memory,
                                    .finance = m_finance,
                                    .session = &m_session,
                                    .onRetry =
                                        [this] {
                                            if (m_loading)
                                                m_reloadPending = true;
                                            else
                                                std::ignore = load();
                                        }},
        m_context.translations());
    view->setEnabled(!m_loading);
    showContent(view);
    // What this view was built from, for the comparison in the next render.
    m_viewStore = m_store;
    m_viewHistory = m_showingHistory;
    m_viewDisplay = m_display->current();
    connect(view, &LedgerView::sheetClosed, this, [this] {
        // The flag is cleared as it is read, so one postponed render follows however many were
        // skipped. It runs after the view has finished emitting its signal.
        if (std::exchange(m_renderPending, false))
            QTimer::singleShot(0, this, [this] { render(); });
    });
    if (place)
        view->restorePlace(*place);
}

void TenantContractsPage::restyle()
{
    const Theme &theme = m_context.theme();
    setStyleSheet(
        QStringLiteral("#tenantContractsPage { background: %1; } #tenantContractsTitle { color: %2; "
                       "font-size: 20px; font-weight: 700; } QScrollArea { background: transparent; }")
            .arg(contractsColour(theme.scaffoldBackground), contractsColour(theme.scheme.onSurface)));
    // A QWidget subclass paints the background of its style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
}

} // namespace lease
