/*
 * Builds the export menus of a ledger and carries out the chosen export as a PDF or an Excel file.
 * A menu entry keeps its own copies of the context, scope and contract and starts one coroutine
 * with them. That coroutine settles the file name and folders, lays a spinner over the window,
 * gathers the property logs, has the document made and saves it. It suspends several times, so it
 * holds the view through a guarded pointer and tests that before each later use.
 */
#include "features/ledger/presentation/widgets/ledger_exports.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/reports/data/ledger_pdf.h"
#include "features/reports/data/ledger_workbook.h"
#include "features/reports/data/report_render_context.h"
#include "features/reports/presentation/widgets/report_savers.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorofuture.h>

namespace lease {
namespace {

constexpr char32_t exportDownloadIcon = 0xf090; // download
constexpr char32_t exportPdfIcon = 0xe415; // picture as pdf
constexpr char32_t exportTableIcon = 0xe265; // table chart
constexpr char32_t exportReportIcon = 0xe85c; // assessment

// Stands in as the root name when a contract has no property id, or when no name can be found for
// it.
const QString generalProperties = QStringLiteral("General Properties");

QString exportFormatLabel(LedgerExportOption option)
{
    return isPdfExport(option) ? QStringLiteral("PDF") : QStringLiteral("Excel");
}

QString tenantNameFor(const pms::PMSDataStore &store, const ContractModel &contract)
{
    return ledgerTenantName(store.getTenant(contract.tenantId.value_or(QString())));
}

// "Room 101": the translated type, then the name.
std::optional<QString> unitLabel(
    const RentalViewContext &context, const pms::PMSDataStore &store, const QString &id)
{
    const properties::PropertyModel *property = store.getProperty(id);
    if (!property)
        return std::nullopt;
    const QString type = context.text(property->propertyType.value_or(QStringLiteral("property")));
    return (type + QLatin1Char(' ') + property->propertyName).trimmed();
}

// Tries the last entry of the ancestors first, then the property itself, so a property without
// ancestors is its own root. An empty name counts as missing at both steps.
QString rootPropertyName(const pms::PMSDataStore &store, const std::optional<QString> &propertyId)
{
    if (!propertyId || propertyId->isEmpty())
        return generalProperties;
    const auto &ancestors = store.getAncestors(*propertyId);
    if (!ancestors.isEmpty() && !ancestors.back()->propertyName.isEmpty())
        return ancestors.back()->propertyName;
    const properties::PropertyModel *property = store.getProperty(*propertyId);
    return property && !property->propertyName.isEmpty() ? property->propertyName : generalProperties;
}

// Gives an empty string for an unknown id, unlike rootPropertyName(), which falls back to a fixed
// name.
QString propertyNameOf(const pms::PMSDataStore &store, const QString &id)
{
    const properties::PropertyModel *property = store.getProperty(id);
    return property ? property->propertyName : QString();
}

// A centred card with a spinner over the whole window while a document is made.
class LedgerExportProgress final : public QWidget {
public:
    explicit LedgerExportProgress(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("ledger-export-progress"));
        // Keeps mouse events that the overlay leaves unhandled from passing on to the window
        // beneath it.
        setAttribute(Qt::WA_NoMousePropagation);
        auto *card = new LeaseCardSurface(new core::LoadingSpinner(28));
        auto *layout = new QHBoxLayout(this);
        layout->addWidget(card, 0, Qt::AlignCenter);
        // No layout of the window manages the overlay, so it watches the window's resize events to
        // go on covering it.
        window->installEventFilter(this);
        setGeometry(window->rect());
        show();
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only observed; returning true would keep the window from handling its own
        // resize.
        return false;
    }
};

// Labels match options by index. A missing or empty label falls back to the format name, so an
// empty list gives plain "PDF" and "Excel" entries.
QList<core::CraftedMenuEntry> exportEntries(QWidget *view, const RentalViewContext &context,
    const LedgerExportScope &scope, const ContractModel &contract, const QList<LedgerExportOption> &options,
    const QStringList &labels)
{
    QList<core::CraftedMenuEntry> entries;
    QPointer<QWidget> guard(view);
    for (int i = 0; i < options.size(); ++i) {
        const LedgerExportOption option = options[i];
        const QString label = labels.value(i).isEmpty() ? exportFormatLabel(option) : labels[i];
        entries.append(core::CraftedMenuEntry::item(
            label,
            [guard, context, scope, contract, option] {
                if (guard)
                    std::ignore = performLedgerExport(guard, context, scope, contract, option);
            },
            isPdfExport(option) ? exportPdfIcon : exportTableIcon));
    }
    return entries;
}

} // namespace

// A business name that is not blank wins over the personal name. Trimming at the end removes the
// joining space when there is no last name: "Sara" and nothing give "Sara", not "Sara ". A null
// tenant gives an empty string.
QString ledgerTenantName(const TenantModel *tenant)
{
    if (!tenant)
        return {};
    if (tenant->businessName && !tenant->businessName->trimmed().isEmpty())
        return tenant->businessName->trimmed();
    return (tenant->tenantFirstName + QLatin1Char(' ') + tenant->tenantLastName.value_or(QString()))
        .trimmed();
}

// Replaces each forbidden character with one underscore and then trims the ends, so "Room 3/4 "
// becomes "Room 3_4".
QString sanitizeLedgerFileName(const QString &text)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString result = text;
    for (QChar &c : result)
        if (forbidden.contains(c))
            c = u'_';
    return result.trimmed();
}

// Picks the names from two choices: one contract or all, and a tenant's ledger or a property's.
// One contract of tenant "Sara Bek" in "Room 101" gives "Ledger_Sara Bek_Room 101", filed under
// the year the contract starts. Exports of all contracts are filed under the year of `now`, as
// they belong to no single start date.
LedgerExportTarget ledgerExportTarget(const RentalViewContext &context, const LedgerExportScope &scope,
    const ContractModel &contract, LedgerExportOption option, const core::DateTime &now)
{
    const pms::PMSDataStore &store = *scope.store;
    const bool tenantMode = scope.tenantId.has_value();
    const QString tenant = tenantNameFor(store, contract);
    const QString unit
        = unitLabel(context, store, contract.propertyId.value_or(QString())).value_or(QStringLiteral("Unit"));
    const QString root = rootPropertyName(store, contract.propertyId);
    const QString viewName = propertyNameOf(store, scope.propertyId);
    const QString viewContext = unitLabel(context, store, scope.propertyId).value_or(viewName);
    const QString startYear
        = QString::number(core::EthiopianCalendarService::getYear(contract.contractStartDate));
    const QString currentYear = QString::number(core::EthiopianCalendarService::getYear(now));
    LedgerExportTarget target;
    if (!exportsAllContracts(option)) {
        target.fileName = QStringLiteral("Ledger_") + sanitizeLedgerFileName(tenant) + QLatin1Char('_')
            + sanitizeLedgerFileName(unit);
        target.folders = tenantMode ? QStringList {QStringLiteral("Tenant Records"), tenant, startYear}
                                    : QStringList {QStringLiteral("Managed Properties"), root,
                                        QStringLiteral("Tenant Records"), tenant, startYear};
    } else if (tenantMode) {
        target.fileName = QStringLiteral("Ledger_Tenant_") + sanitizeLedgerFileName(tenant);
        target.folders = {QStringLiteral("Tenant Records"), tenant, currentYear};
    } else {
        target.fileName = QStringLiteral("Ledger_All_") + sanitizeLedgerFileName(root);
        // The viewed property is added only when it differs from the root, which tells exports of
        // parts of one root apart: "Ledger_All_Tower" for the root itself, "Ledger_All_Tower_Room
        // 101" for a room in it.
        if (root != viewName)
            target.fileName += QLatin1Char('_') + sanitizeLedgerFileName(viewContext);
        target.folders
            = {QStringLiteral("Managed Properties"), root, QStringLiteral("Occupancy History"), currentYear};
    }
    return target;
}

core::CraftedMenu *ledgerExportMenu(QWidget *view, const RentalViewContext &context, LedgerExportScope scope,
    const ContractModel &contract, int contractNumber)
{
    using O = LedgerExportOption;
    QList<core::CraftedMenuEntry> entries;
    entries.append(core::CraftedMenuEntry::section(
        context.text(QStringLiteral("contract")) + QStringLiteral(" #") + QString::number(contractNumber)));
    entries.append(exportEntries(view, context, scope, contract, {O::currentPdf, O::currentExcel}, {}));
    entries.append(core::CraftedMenuEntry::divider());
    entries.append(core::CraftedMenuEntry::section(context.text(QStringLiteral("allContracts"))));
    entries.append(exportEntries(view, context, scope, contract, {O::allPdf, O::allExcel}, {}));
    core::CraftedMenuOptions options;
    options.entries = std::move(entries);
    options.triggerIcon = exportDownloadIcon;
    options.tooltip = context.text(QStringLiteral("exportReport"));
    auto *menu = new core::CraftedMenu(std::move(options), view);
    menu->setObjectName(QStringLiteral("ledger-export-") + contract.contractId.value_or(QString()));
    return menu;
}

// Returns null when the scope has no contracts, so the caller must test the result. The first
// contract only supplies the tenant and root property for the file name; the export itself covers
// all contracts of the scope.
core::CraftedMenu *ledgerReportsMenu(QWidget *view, const RentalViewContext &context, LedgerExportScope scope)
{
    if (scope.contracts.isEmpty())
        return nullptr;
    using O = LedgerExportOption;
    const ContractModel first = scope.contracts.front();
    const QString all = context.text(QStringLiteral("allContracts"));
    core::CraftedMenuOptions options;
    options.entries = exportEntries(view, context, scope, first, {O::allPdf, O::allExcel},
        {all + QStringLiteral(" • PDF"), all + QStringLiteral(" • Excel")});
    options.triggerIcon = exportReportIcon;
    options.triggerText = context.text(QStringLiteral("reports"));
    options.tooltip = context.text(QStringLiteral("reports"));
    auto *menu = new core::CraftedMenu(std::move(options), view);
    menu->setObjectName(QStringLiteral("ledger-reports"));
    return menu;
}

// The arguments are taken by value because references could dangle once the coroutine has
// suspended and its caller has gone on.
QCoro::Task<> performLedgerExport(QWidget *view, RentalViewContext context, LedgerExportScope scope,
    ContractModel contract, LedgerExportOption option)
{
    QPointer<QWidget> guard(view);
    const core::DateTime now = core::EthiopianCalendarService::getCurrentDate();
    const LedgerExportTarget target = ledgerExportTarget(context, scope, contract, option, now);
    // The overlay is a child of the window and can be destroyed with it during a wait, so it is
    // held by a guarded pointer too.
    QPointer<QWidget> progress = new LedgerExportProgress(view->window());
    // Clears the pointer after scheduling the deletion, so the paths below may call it more than
    // once.
    const auto dismiss = [&progress] {
        if (progress)
            progress->deleteLater();
        progress = nullptr;
    };
    const QList<ContractModel> contracts
        = exportsAllContracts(option) ? scope.contracts : QList<ContractModel> {contract};
    core::UserSession *const session = scope.session;
    // Remembered before the first wait, to notice below whether the session's scope changed while
    // the logs were being read.
    const QString signature = session ? session->scopeSignature() : QString();
    try {
        // The logs of each property, with only the finance records of the exported contracts.
        QStringList propertyIds;
        // Groups contract ids by property so that each property is read once: contracts 1 and 2 in
        // room A and 3 in room B give two reads, A with {1, 2} and B with {3}. The separate id
        // list keeps the order of first appearance, which a hash does not.
        QHash<QString, QSet<QString>> contractIds;
        for (const ContractModel &c : contracts) {
            // A contract without a property has no logs to read, but it stays in the list that is
            // exported.
            if (!c.propertyId || c.propertyId->isEmpty())
                continue;
            if (!propertyIds.contains(*c.propertyId))
                propertyIds.append(*c.propertyId);
            contractIds[*c.propertyId].insert(c.contractId.value_or(QString()));
        }
        QList<properties::PropertyLog> logs;
        const std::shared_ptr<ContractFinanceQuery> finance = scope.finance;
        for (const QString &id : propertyIds) {
            // The contract ids narrow the logs only when there is a finance query; otherwise the
            // logs the store returns for the property are copied as they are.
            if (finance) {
                auto reading = finance->propertyLogs(id, contractIds.value(id));
                logs.append(co_await std::move(reading));
            } else
                for (const properties::PropertyLogModel *log : scope.store->getPropertyLogs(id))
                    logs.append(*log);
        }
        // Logs read under one scope must not end up in a document made under another. The export
        // stops here without a message.
        if (!guard || (session && session->scopeSignature() != signature)) {
            dismiss();
            co_return;
        }
        const pms::PMSDataStore &store = *scope.store;
        QList<properties::Property> propertyList(store.properties().begin(), store.properties().end());
        reports::ReportRenderContext::Options captureOptions;
        captureOptions.primaryColor = core::qc(core::KitTheme::current().scheme.primary);
        // The PDF assets are requested only for a PDF; a workbook is made without them.
        captureOptions.withPdfAssets = isPdfExport(option);
        auto capturing = reports::ReportRenderContext::capture(
            guard.data(), context.texts, propertyList, context.settings, std::move(captureOptions));
        reports::LedgerReportJob job;
        job.context = co_await std::move(capturing);
        job.now = now;
        job.input.agreements = QList<Agreement>(store.agreements().begin(), store.agreements().end());
        job.input.properties = propertyList;
        job.input.contracts = QList<Contract>(contracts.begin(), contracts.end());
        job.input.currency = rentalCurrencyCode(context);
        job.input.payments = QList<Payment>(store.payments().begin(), store.payments().end());
        job.input.logs = logs;
        job.input.tenants = QList<Tenant>(store.tenants().begin(), store.tenants().end());
        const bool pdf = isPdfExport(option);
        QFuture<RentalResult<QByteArray>> making
            = pdf ? reports::generateLedgerPdf(std::move(job)) : reports::generateLedgerExcel(std::move(job));
        const RentalResult<QByteArray> bytes = co_await std::move(making);
        // The document is finished, or has failed, so the spinner goes before the save or the
        // error message begins.
        dismiss();
        if (!guard)
            co_return;
        // A failure to make the document arrives as a result value, while exceptions end in the
        // handler below. Both lead to an error toast.
        if (!bytes) {
            core::CraftedToast::show(guard, bytes.error().text(), {.isError = true});
            co_return;
        }
        auto saving = pdf ? reports::downloadPdfFile(target.fileName, *bytes, guard, target.folders)
                          : reports::downloadExcelFile(target.fileName, *bytes, guard, target.folders);
        const core::Result<QString> saved = co_await std::move(saving);
        // The view may have closed during the save, so it is tested once more. A successful save
        // shows no message from here.
        if (!saved && guard)
            core::CraftedToast::show(guard, saved.error().customErrorMessage, {.isError = true});
    } catch (const std::exception &error) {
        // The exception may have come while the spinner was still up, which would otherwise go on
        // covering the window.
        dismiss();
        qWarning().noquote() << "Ledger export error:" << error.what();
        if (guard)
            core::CraftedToast::show(guard, QString::fromUtf8(error.what()), {.isError = true});
    }
    dismiss();
}

} // namespace lease
