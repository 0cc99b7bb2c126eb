/*
 * Reads what a tenant editor needs for the signed-in account and shows one of three stacked views:
 * a loading label, an error with back and retry, or the editor itself. load() starts each full
 * read under a new generation number, read() fetches the tenant's row and then the editor context,
 * and showEditor() builds the editor from them. Later data changes go through refresh(), which
 * feeds the open editor instead of replacing it. The awaiting code checks after a suspension that
 * the page still exists and that its own run is still the latest before it touches the view.
 */
#include "features/tenants/presentation/pages/tenant_editor_route_page.h"

#include "core/error_text.h"
#include "core/session/user_session.h"
#include "features/tenants/presentation/pages/tenant_editor_page.h"
#include "i18n/refusal_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <memory>

namespace lease {

namespace {

// The name has the form "#rrggbb", which a style sheet accepts; alpha is dropped, so 0xff1a2b3c
// gives "#1a2b3c".
QString routeColour(QRgb colour)
{
    return QColor::fromRgb(colour).name();
}

// A failed check's text without its lead-in; a second occurrence stays.
QString withoutBadState(QString text)
{
    const QString lead = QStringLiteral("Bad state: ");
    // The lead-in is looked for anywhere, not just at the start: "Error: Bad state: no lease"
    // becomes "Error: no lease".
    const qsizetype at = text.indexOf(lead);
    if (at >= 0)
        text.remove(at, lead.size());
    return text;
}

// The property the tenant stands in now: the open contract's, else the row's, else its own.
std::optional<QString> currentPropertyId(const pms::TenantManagementReadRow &row)
{
    const std::array<std::optional<QString>, 3> candidates {
        row.contract ? row.contract->propertyId : std::nullopt,
        row.property ? row.property->propertyId : std::nullopt, row.tenant.propertyId};
    // Blank ids count as missing: with a contract id of " " and a property id of "p7 ", the result
    // is "p7".
    for (const std::optional<QString> &id : candidates)
        if (id && !id->trimmed().isEmpty())
            return id->trimmed();
    return std::nullopt;
}

} // namespace

TenantEditorRoutePage::TenantEditorRoutePage(Services services, std::optional<QString> tenantId,
    std::optional<pms::TenantManagementReadRow> row, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(services), m_row(std::move(row)), m_context(context)
{
    setObjectName(QStringLiteral("tenantEditorRoutePage"));
    // A blank id leaves m_tenantId unset, so read() looks up no row and editorData() hands over no
    // tenant: the editor then adds one.
    if (tenantId && !tenantId->trimmed().isEmpty())
        m_tenantId = tenantId->trimmed();
    m_stack = new QStackedLayout(this);
    m_loading = new QLabel(this);
    m_loading->setObjectName(QStringLiteral("tenant-editor-loading"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_errorView = new QWidget(this);
    auto *column = new QVBoxLayout(m_errorView);
    column->setContentsMargins(24, 16, 24, 24);
    m_errorTitle = new QLabel(m_errorView);
    m_errorTitle->setObjectName(QStringLiteral("tenantEditorErrorTitle"));
    column->addWidget(m_errorTitle);
    column->addStretch(1);
    m_errorMessage = new QLabel(m_errorView);
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setAlignment(Qt::AlignCenter);
    column->addWidget(m_errorMessage);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_errorBack = new QPushButton(m_errorView);
    m_errorRetry = new QPushButton(m_errorView);
    buttons->addWidget(m_errorBack);
    buttons->addWidget(m_errorRetry);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(2);
    m_stack->addWidget(m_errorView);

    connect(m_errorBack, &QPushButton::clicked, this, [this] { m_context.pop(); });
    connect(m_errorRetry, &QPushButton::clicked, this, [this] { load(); });
    // Another account reads everything again; a change of the tenant or what it may be linked to
    // reaches the editor shown without taking what the user typed, also one that lands through the
    // read model's projection alone (a sync's rows).
    m_context.keepCurrent(this,
        {.data = {core::DataType::tenant, core::DataType::lease, core::DataType::property},
            .projection = true},
        [this](const routing::PageChange &change) {
            if (change.workspace) {
                // m_scope was recorded by the last load(), so a workspace notice that leaves the
                // signature the same reloads nothing and keeps the typed input.
                if (m_services.session && m_services.session->scopeSignature() != m_scope) {
                    // The row handed over belongs to the account that was signed in.
                    m_row.reset();
                    load();
                }
                return;
            }
            std::ignore = refresh();
        });
    m_context.onAppearanceChanged(this, [this] {
        restyle();
        retranslate();
    });
    load();
}

// Empty unless the error view is in front, because the label keeps its last message after a retry.
QString TenantEditorRoutePage::errorText() const
{
    return m_stack->currentWidget() == m_errorView ? m_errorMessage->text() : QString();
}

void TenantEditorRoutePage::load()
{
    // The new number makes every earlier read and time limit stale, so pressing retry during a
    // slow read cannot let the old answer win.
    const quint64 generation = ++m_generation;
    m_scope = m_services.session ? m_services.session->scopeSignature() : QString();
    m_stack->setCurrentWidget(m_loading);
    QPointer<TenantEditorRoutePage> self(this);
    // The timer is never cancelled; it acts only if this same load is still showing the loading
    // label. Once it has shown the error, read() drops a late answer because the label is no
    // longer in front.
    QTimer::singleShot(loadLimit, this, [self, generation] {
        if (self && self->m_generation == generation && self->m_stack->currentWidget() == self->m_loading)
            self->showError(self->m_context.text(QStringLiteral("tenantEditorTimedOut")));
    });
    std::ignore = read(generation);
}

// Owner, user and role are taken before the first suspension, so both queries ask for the same
// account even if the session changes in between.
QCoro::Task<> TenantEditorRoutePage::read(quint64 generation)
{
    QPointer<TenantEditorRoutePage> self(this);
    core::UserSession *session = m_services.session;
    const QString owner = session ? session->workspaceOwnerId().value_or(QString()) : QString();
    const QString user = session ? session->currentUserId() : QString();
    if (owner.isEmpty() || user.isEmpty()) {
        showError(m_context.text(QStringLiteral("tenantWorkspaceUnavailable")));
        co_return;
    }
    const bool landlord = session->user() && session->user()->role == core::UserRole::landlord;
    // A row handed over or found by an earlier attempt spares the lookup.
    if (m_tenantId && !m_row) {
        std::optional<pms::TenantManagementReadRow> found;
        try {
            found = co_await m_services.query->getTenantRow(landlord, owner, *m_tenantId, user);
        } catch (...) {
            // A failed lookup is treated like a missing row and ends in the "tenantNotResolved"
            // message below.
            found.reset();
        }
        // self must be tested first: the page may have been destroyed during the wait, and the
        // other conditions read its members.
        if (!self || generation != m_generation || m_stack->currentWidget() != m_loading)
            co_return;
        m_row = std::move(found);
    }
    // A row without an id compares as empty text and never matches, since m_tenantId is not blank
    // when set.
    if (m_tenantId && (!m_row || m_row->tenant.tenantId.value_or(QString()).trimmed() != *m_tenantId)) {
        showError(m_context.text(QStringLiteral("tenantNotResolved")));
        co_return;
    }
    const std::optional<QString> current = m_row ? currentPropertyId(*m_row) : std::nullopt;
    std::optional<pms::TenantEditorContext> answer;
    QString failure;
    // Plain locals: conditional temporaries inside a co_await expression are unsafe with GCC 12.
    std::optional<ContractModel> contract;
    std::optional<TenantModel> tenant;
    // Copies are moved into the query, because editorData() still needs the tenant in m_row
    // afterwards.
    if (m_row) {
        contract = m_row->contract;
        tenant = m_row->tenant;
    }
    try {
        answer = co_await m_services.query->getTenantEditorContext(
            std::move(contract), std::move(tenant), landlord, current, owner, user);
    } catch (...) {
        failure = withoutBadState(core::errorText(std::current_exception()));
    }
    if (!self || generation != m_generation || m_stack->currentWidget() != m_loading)
        co_return;
    if (!answer) {
        showError(failure.isEmpty() ? m_context.text(QStringLiteral("tenantEditorLoadFailed")) : failure);
        co_return;
    }
    showEditor(std::move(*answer));
}

// An editor already built stays in the stack behind the error; refresh() ignores it there, and a
// successful retry replaces it.
void TenantEditorRoutePage::showError(const QString &message)
{
    m_errorMessage->setText(RefusalTexts::shown(message));
    m_stack->setCurrentWidget(m_errorView);
}

TenantEditorData TenantEditorRoutePage::editorData(pms::TenantEditorContext context) const
{
    TenantEditorData data;
    // When adding, a row may still have been handed over; it then supplies the current property
    // and contract for the query, but its tenant is not passed to the editor as the one being
    // edited.
    if (m_tenantId && m_row)
        data.tenant = m_row->tenant;
    data.properties = std::move(context.properties);
    data.contracts = std::move(context.contracts);
    data.tenants = std::move(context.tenants);
    // Set even when the list is empty, so that "nothing may be assigned" stays distinct from "no
    // set given".
    data.assignablePropertyIds
        = QSet<QString>(context.assignablePropertyIds.begin(), context.assignablePropertyIds.end());
    return data;
}

// Updates the open editor quietly: a failed query ends the run and leaves the editor as it was,
// whereas a tenant that is no longer found brings up the error view.
QCoro::Task<> TenantEditorRoutePage::refresh()
{
    if (!m_editor || m_stack->currentWidget() != m_editor)
        co_return;
    // Counted apart from load(), so a refresh does not cancel a full read; of several overlapping
    // refreshes only the newest is applied.
    const quint64 generation = ++m_refreshGeneration;
    QPointer<TenantEditorRoutePage> self(this);
    core::UserSession *session = m_services.session;
    const QString owner = session ? session->workspaceOwnerId().value_or(QString()) : QString();
    const QString user = session ? session->currentUserId() : QString();
    if (owner.isEmpty() || user.isEmpty())
        co_return;
    const bool landlord = session->user() && session->user()->role == core::UserRole::landlord;
    const auto current = [&] { return self && generation == m_refreshGeneration && m_editor; };
    // Worked on as a local copy, so m_row changes only once both queries have succeeded.
    std::optional<pms::TenantManagementReadRow> row = m_row;
    if (m_tenantId) {
        try {
            row = co_await m_services.query->getTenantRow(landlord, owner, *m_tenantId, user);
        } catch (...) {
            co_return;
        }
        if (!current())
            co_return;
        if (!row || row->tenant.tenantId.value_or(QString()).trimmed() != *m_tenantId) {
            // Removed elsewhere: there is nothing left to save to.
            showError(m_context.text(QStringLiteral("tenantNotResolved")));
            co_return;
        }
    }
    const std::optional<QString> linkedNow = row ? currentPropertyId(*row) : std::nullopt;
    std::optional<ContractModel> contract;
    std::optional<TenantModel> tenant;
    if (row) {
        contract = row->contract;
        tenant = row->tenant;
    }
    std::optional<pms::TenantEditorContext> answer;
    try {
        answer = co_await m_services.query->getTenantEditorContext(
            std::move(contract), std::move(tenant), landlord, linkedNow, owner, user);
    } catch (...) {
        co_return;
    }
    if (!current() || !answer)
        co_return;
    // This must come before editorData(), which takes the stored tenant from m_row; in the other
    // order the editor would receive the old values.
    m_row = std::move(row);
    m_editor->takeStored(editorData(std::move(*answer)));
}

void TenantEditorRoutePage::showEditor(pms::TenantEditorContext context)
{
    TenantEditorData data = editorData(std::move(context));
    // After a reload the previous editor is taken out of the stack and deleted from the event
    // loop, along with anything typed in it.
    if (m_editor) {
        m_stack->removeWidget(m_editor);
        m_editor->deleteLater();
    }
    // The lease controller is dereferenced here, so m_services.leases must not be null by the time
    // a read succeeds.
    m_editor = new TenantEditPage(std::move(data), *m_services.leases, m_context, m_services.pickImage, this);
    connect(m_editor, &TenantEditPage::closeRequested, this, [this] {
        QPointer<TenantEditorRoutePage> self(this);
        // After this frame: the editor's own handlers finish first.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_context.pop();
        });
    });
    // The editor asks for this after holding back a read during its own write; the answer comes
    // back through takeStored().
    connect(m_editor, &TenantEditPage::storedWanted, this, [this] { std::ignore = refresh(); });
    m_stack->addWidget(m_editor);
    m_stack->setCurrentWidget(m_editor);
}

void TenantEditorRoutePage::retranslate()
{
    m_loading->setText(m_context.text(QStringLiteral("loadingContent")));
    m_errorTitle->setText(
        m_context.text(isEditing() ? QStringLiteral("editTenant") : QStringLiteral("addTenant")));
    m_errorBack->setText(m_context.text(QStringLiteral("back")));
    m_errorRetry->setText(m_context.text(QStringLiteral("retry")));
    m_errorBack->setAccessibleName(m_errorBack->text());
    m_errorRetry->setAccessibleName(m_errorRetry->text());
}

void TenantEditorRoutePage::restyle()
{
    const Theme &theme = m_context.theme();
    setStyleSheet(QStringLiteral("#tenantEditorRoutePage { background: %1; } QLabel { color: %2; } "
                                 "#tenantEditorErrorTitle { font-size: 20px; font-weight: 700; }")
                      .arg(routeColour(theme.scaffoldBackground), routeColour(theme.scheme.onSurface)));
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);
}

} // namespace lease
