/*
 * Offers sending, receiving and the team page, as buttons in a wide window and as one menu in a
 * narrow one. Send and Receive both go through ask(), which has the user confirm, marks the widget
 * busy, shows a toast and calls the handler. Both directions report into one progress label, and
 * m_receiveAsked tells whose text it holds. The end of a Receive is read from the property states
 * in followProperties(); finished() and sendStopped() then free the buttons. m_waiting marks a
 * transfer asked for here, and without it the end passes with no toast.
 */
#include "features/properties/presentation/pages/catalogue/catalogue_cloud_actions.h"

#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_toast.h"
#include "core/number_formatter.h"
#include "features/properties/presentation/widgets/feedback/sync_toast_helper.h"
#include "i18n/refusal_texts.h"
#include "shared/cloud_transfer_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace catalogue {

namespace {

constexpr char32_t cloudUploadIcon = 0xe2c3;
constexpr char32_t cloudDownloadIcon = 0xe2c0;
constexpr char32_t manageAccountsIcon = 0xf02e;
// Shared by the layout and the progress texts, so that the menu and the short texts appear at the
// same width.
constexpr int narrowWidth = 600;

// The translation key of a backend table's name in a Receive's counts.
QString receivedTableKey(const QString &table)
{
    static const QHash<QString, QString> keys {
        {QStringLiteral("properties"), QStringLiteral("cloudReceivedProperties")},
        {QStringLiteral("user_property_access"), QStringLiteral("cloudReceivedAccess")},
        {QStringLiteral("property_logs"), QStringLiteral("cloudReceivedPropertyLogs")},
        {QStringLiteral("lease_contracts"), QStringLiteral("cloudReceivedContracts")},
        {QStringLiteral("lease_agreements"), QStringLiteral("cloudReceivedAgreements")},
        {QStringLiteral("lease_payments"), QStringLiteral("cloudReceivedPayments")},
        {QStringLiteral("tenants"), QStringLiteral("cloudReceivedTenants")},
    };
    // An unknown table gives an empty key, and the caller then shows the table's own name.
    return keys.value(table);
}

} // namespace

CatalogueCloudActions::CatalogueCloudActions(
    Handlers handlers, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_handlers(std::move(handlers)), m_context(context)
{
    setObjectName(QStringLiteral("catalogueCloudActions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Each call also adds its button to the row, so the order of calls is the order on screen,
    // after the progress label and the stop button.
    const auto button = [&](const QString &name, bool send) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setMinimumSize(40, 40);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, [this, send] { ask(send); });
        row->addWidget(b);
        return b;
    };
    m_sendProgress = new QLabel(this);
    m_sendProgress->setObjectName(QStringLiteral("catalogueSendProgress"));
    m_sendProgress->hide();
    row->addWidget(m_sendProgress);
    m_stopSend = new QToolButton(this);
    m_stopSend->setObjectName(QStringLiteral("catalogueStopSend"));
    m_stopSend->setMinimumSize(40, 40);
    m_stopSend->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_stopSend->hide();
    // A click while the send is already stopping is ignored. The busy flag plays no part here, as
    // this button is needed just while a transfer runs.
    connect(m_stopSend, &QToolButton::clicked, this, [this] {
        if (!m_stopping && m_handlers.stopSend)
            m_handlers.stopSend();
    });
    row->addWidget(m_stopSend);
    m_send = button(QStringLiteral("catalogueSend"), true);
    m_receive = button(QStringLiteral("catalogueReceive"), false);
    m_team = new QToolButton(this);
    m_team->setObjectName(QStringLiteral("catalogueTeam"));
    m_team->setMinimumSize(40, 40);
    m_team->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_team, &QToolButton::clicked, this, [this] {
        if (!m_busy && m_handlers.team)
            m_handlers.team();
    });
    row->addWidget(m_team);
    // Read before the texts are set up, because buildMenu() needs it to decide on the team entry.
    m_teamOffered = m_handlers.offersTeam && m_handlers.offersTeam();
    // The texts of the buttons are set only here, so a change of language reaches them all. The
    // menu is built anew because its entries hold their texts; until the first run there is none,
    // hence the null checks elsewhere.
    m_context.onAppearanceChanged(this, [this] {
        for (const auto &[b, key] :
            {std::pair {m_send, QStringLiteral("push")}, std::pair {m_receive, QStringLiteral("fetch")},
                std::pair {m_team, QStringLiteral("teamManagement")}}) {
            b->setText(m_context.text(key));
            b->setAccessibleName(b->text());
            b->setToolTip(b->text());
        }
        m_stopSend->setText(m_context.text(QStringLiteral("cancel")));
        m_stopSend->setAccessibleName(m_context.text(QStringLiteral("cloudSendCancel")));
        m_stopSend->setToolTip(m_stopSend->accessibleName());
        if (m_receiveAsked)
            updateReceiveProgressText();
        else
            updateSendProgressText();
        buildMenu();
    });
}

void CatalogueCloudActions::buildMenu()
{
    // Deleting the old menu also takes it out of the layout; on the first run there is nothing to
    // delete.
    delete m_menu;
    core::CraftedMenuOptions o;
    o.tooltip = m_context.text(QStringLiteral("cloudActions"));
    o.entries = {core::CraftedMenuEntry::item(
                     m_context.text(QStringLiteral("push")), [this] { ask(true); }, cloudUploadIcon),
        core::CraftedMenuEntry::item(
            m_context.text(QStringLiteral("fetch")), [this] { ask(false); }, cloudDownloadIcon)};
    if (m_teamOffered)
        o.entries.append(core::CraftedMenuEntry::item(
            m_context.text(QStringLiteral("teamManagement")),
            [this] {
                if (!m_busy && m_handlers.team)
                    m_handlers.team();
            },
            manageAccountsIcon));
    m_menu = new core::CraftedMenu(std::move(o), this);
    m_menu->setObjectName(QStringLiteral("catalogueCloudMenu"));
    layout()->addWidget(m_menu);
    // A new menu starts enabled, so a transfer already running has to disable it again; fitWidth()
    // then decides whether it shows.
    m_menu->setEnabled(!m_busy);
    fitWidth();
}

void CatalogueCloudActions::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The width of the whole window decides the layout, so its resizes are watched. The widget may
    // have moved to another window since it was last shown, and the filter moves with it.
    if (m_watched != window()) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = window();
        m_watched->installEventFilter(this);
    }
    fitWidth();
}

bool CatalogueCloudActions::eventFilter(QObject *watched, QEvent *event)
{
    // Only looks at the resize; the event itself goes on to the window.
    if (watched == m_watched && event->type() == QEvent::Resize)
        fitWidth();
    return QWidget::eventFilter(watched, event);
}

// At 599 pixels the menu shows, at 600 the buttons. The team button also needs the team to be
// offered. The progress text is written again because its short and long forms follow the same
// limit.
void CatalogueCloudActions::fitWidth()
{
    const bool narrow = window()->width() < narrowWidth;
    m_send->setVisible(!narrow);
    m_receive->setVisible(!narrow);
    m_team->setVisible(!narrow && m_teamOffered);
    if (m_menu)
        m_menu->setVisible(narrow);
    if (m_receiveAsked)
        updateReceiveProgressText();
    else
        updateSendProgressText();
}

void CatalogueCloudActions::showSendProgress(int sent, int toSend, bool stopping)
{
    m_sent = sent;
    m_toSend = toSend;
    m_stopping = stopping;
    m_sendProgress->show();
    m_stopSend->show();
    m_stopSend->setEnabled(!stopping);
    updateSendProgressText();
}

// The counts are cleared along with the label, since a later resize would otherwise write them out
// again and bring the label back. Clearing m_stopping lets the next send be stopped.
void CatalogueCloudActions::hideProgress()
{
    m_sendProgress->hide();
    m_sendProgress->setToolTip(QString());
    m_stopSend->hide();
    m_stopping = false;
    m_received.clear();
    m_receivedFiles = 0;
}

void CatalogueCloudActions::showReceiveProgress(
    const std::vector<std::pair<QString, qsizetype>> &rowsByTable, int files)
{
    // Counts that arrive after the end, or from a read not asked for here, must not open the
    // label.
    if (!m_receiveAsked || !m_busy)
        return;
    m_received = rowsByTable;
    m_receivedFiles = files;
    updateReceiveProgressText();
}

void CatalogueCloudActions::updateReceiveProgressText()
{
    qsizetype rows = 0;
    QStringList tables;
    // The label shows the sum and the tooltip one line for each table: 3 properties and 2 tenants
    // give 5 and two lines.
    for (const auto &[table, count] : m_received) {
        rows += count;
        const QString key = receivedTableKey(table);
        tables.append(m_context.text(QStringLiteral("cloudReceivedTable"),
            {key.isEmpty() ? table : m_context.text(key), core::NumberFormatter::formatCount(count)}));
    }
    // Nothing has arrived yet, so the label stays away rather than showing a zero.
    if (rows == 0 && m_receivedFiles == 0) {
        m_sendProgress->hide();
        return;
    }
    QString text;
    if (window()->width() < narrowWidth)
        // A narrow window has room for the count alone.
        text = core::NumberFormatter::formatCount(rows);
    else if (m_receivedFiles > 0)
        text = m_context.text(QStringLiteral("cloudReceiveProgressFiles"),
            {core::NumberFormatter::formatCount(rows), core::NumberFormatter::formatCount(m_receivedFiles)});
    else
        text = m_context.text(
            QStringLiteral("cloudReceiveProgress"), {core::NumberFormatter::formatCount(rows)});
    m_sendProgress->setText(text);
    m_sendProgress->setAccessibleName(text);
    m_sendProgress->setToolTip(tables.join(QLatin1Char('\n')));
    m_sendProgress->setAccessibleDescription(m_sendProgress->toolTip());
    m_sendProgress->show();
}

// Stopping takes precedence over the counts, and with nothing known to send the text stays empty.
// 12 of 40 reads "12/40" in a narrow window.
void CatalogueCloudActions::updateSendProgressText()
{
    QString text;
    if (m_stopping)
        text = m_context.text(QStringLiteral("cloudSendStopping"));
    else if (m_toSend > 0) {
        const QString sent = core::NumberFormatter::formatCount(m_sent);
        const QString toSend = core::NumberFormatter::formatCount(m_toSend);
        // A narrow window has room for the counts alone.
        text = window()->width() < narrowWidth
            ? sent + QLatin1Char('/') + toSend
            : m_context.text(QStringLiteral("cloudSendProgress"), {sent, toSend});
    }
    m_sendProgress->setText(text);
    m_sendProgress->setAccessibleName(text);
}

QString CatalogueCloudActions::sendProgressText() const
{
    // isHidden() asks whether the label itself was hidden, so the text is also given while the
    // window is not on screen.
    return m_sendProgress->isHidden() ? QString() : m_sendProgress->text();
}

void CatalogueCloudActions::sendStopped(const QString &message)
{
    hideProgress();
    setBusy(false);
    // Reads and clears the flag in one step. A send that was not asked for here frees the buttons
    // but shows no message.
    const bool followed = std::exchange(m_waiting, false);
    if (!followed)
        return;
    // The toast about the running send goes first, so the answer takes its place.
    core::CraftedToast::dismissCurrent();
    core::ToastOptions o;
    o.isInfo = true;
    m_context.showToast(this, message, o);
}

// Nothing changes until the user confirms; a refused dialog leaves the widget as it was.
void CatalogueCloudActions::ask(bool send)
{
    if (m_busy)
        return;
    // The widget may be destroyed while the dialog is open, so the answer reaches it through a
    // guarded pointer.
    const QPointer<CatalogueCloudActions> alive(this);
    confirmCloudTransfer(
        send ? CloudTransfer::send : CloudTransfer::receive, this, m_context.theme(),
        [this](const QString &key) { return m_context.text(key); },
        [alive, send] {
            // Busy is checked a second time, because another transfer may have begun while the
            // dialog was open.
            if (!alive || alive->m_busy)
                return;
            // The flags are set before the handler runs, since a handler may report its end before
            // it returns and finished() must then find them.
            alive->m_waiting = true;
            alive->m_receiveAsked = !send;
            alive->setBusy(true);
            core::ToastOptions o;
            o.isInProgress = true;
            alive->m_context.showToast(alive,
                alive->m_context.text(
                    send ? QStringLiteral("cloudSending") : QStringLiteral("cloudReceiving")),
                o);
            const auto &handler = send ? alive->m_handlers.send : alive->m_handlers.receive;
            if (handler)
                handler();
        });
}

void CatalogueCloudActions::refreshTeam()
{
    const bool offered = m_handlers.offersTeam && m_handlers.offersTeam();
    if (offered == m_teamOffered)
        return;
    // buildMenu() ends in fitWidth(), which also shows or hides the team button, so one call
    // updates both forms.
    m_teamOffered = offered;
    buildMenu();
}

// The stop button is left out on purpose: it has to work while the others are disabled.
void CatalogueCloudActions::setBusy(bool busy)
{
    m_busy = busy;
    m_send->setEnabled(!busy);
    m_receive->setEnabled(!busy);
    m_team->setEnabled(!busy);
    if (m_menu)
        m_menu->setEnabled(!busy);
}

// Follows a remote read from its loading state to its loaded or failed one and takes its end as
// the end of the Receive. m_receiving joins the two, so an answer without a remote start before it
// is ignored.
void CatalogueCloudActions::followProperties(const PropertyState &state, const QString &scope)
{
    // Comes before the scope check, because the initial state of another account need not have the
    // scope followed here.
    if (std::holds_alternative<PropertyInitial>(state) && m_receiving) {
        // Another account: the controller dropped the read, which tells nothing more.
        m_receiving = false;
        m_waiting = false;
        m_receiveAsked = false;
        hideProgress();
        setBusy(false);
        return;
    }
    if (scopeOf(state) != scope)
        return;
    // A remote read begun elsewhere also makes the widget busy, but m_waiting stays unset and its
    // end brings no toast.
    if (const auto *loading = std::get_if<PropertyLoading>(&state); loading && loading->fromRemote) {
        m_receiving = true;
        setBusy(true);
        return;
    }
    if (!m_receiving)
        return;
    if (const auto *loaded = std::get_if<PropertyLoaded>(&state)) {
        // A reload from local data during the Receive is not its answer, so the wait goes on.
        if (!loaded->fromRemote)
            return;
        m_receiving = false;
        finished(SyncAction::fetch, std::nullopt);
    } else if (const auto *error = std::get_if<PropertyError>(&state)) {
        // A refused delete or edit of the same scope is that request's own answer.
        if (!error->fromRemote)
            return;
        m_receiving = false;
        finished(SyncAction::fetch, error->message);
    }
}

// An empty failure means success. The buttons are freed in either case, while the toast is only
// for the transfer asked for here.
void CatalogueCloudActions::finished(SyncAction action, const std::optional<QString> &failure)
{
    hideProgress();
    setBusy(false);
    if (!m_waiting)
        return;
    m_waiting = false;
    m_receiveAsked = false;
    // The toast about the running transfer is taken down even when a failed Receive shows none of
    // its own.
    core::CraftedToast::dismissCurrent();
    const auto show = [this](const QString &text, const core::ToastOptions &options) {
        m_context.showToast(this, text, options);
    };
    // A failed Receive is a failed property read, which the catalogue's listeners tell; a second
    // toast here would only replace theirs with the same words.
    if (failure && action == SyncAction::fetch)
        return;
    if (failure)
        PropertyToastHelper::showErrorToast(show, RefusalTexts::shown(m_context.translations(), *failure));
    else
        SyncToastHelper::showSuccess(
            show, [this](const QString &key) { return m_context.text(key); }, action);
}

} // namespace catalogue
