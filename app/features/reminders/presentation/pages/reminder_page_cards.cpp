// The reminder cards' actions: opening a card's contract, calling, messaging and editing its tenant.
#include "features/reminders/presentation/pages/reminder_page.h"

#include "config/router/route_paths.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_input_dialog.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/ledger_display_currency.h"
#include "features/reminders/presentation/widgets/reminder_actions.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <QKeyEvent>
#include <QListView>
#include <QTextDocument>

namespace lease {

// The pointer leads into the model, so use it at once and don't keep it across anything that may
// read the list again. It is null when no row is current or the current one lies past the rows.
const pms::ReminderReadRow *ReminderPage::selectedRow() const
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return nullptr;
    return &m_model->rowAt(index.row());
}

bool ReminderPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return and the keypad's Enter both open the current term's ledger tab. The key is
        // consumed even when no row is current; other keys go on to the base class.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (const pms::ReminderReadRow *row = selectedRow())
                openContractWorkspace(row->contract, 3);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReminderPage::actOn(int index, ReminderCardPart part, int step)
{
    // A press can carry a row the list no longer has, and is then ignored. The step matters only
    // for the property part.
    if (index < 0 || index >= m_model->rowCount())
        return;
    // A copy: an action may read the list again.
    const pms::ReminderReadRow row = m_model->rowAt(index);
    // Remembered before the action runs, so that restoreChosenTerm can select the term again if
    // the action leads to a new read.
    m_chosenTerm = reminderTermKey(row);
    switch (part) {
    case ReminderCardPart::card:
        openContractWorkspace(row.contract, 3);
        return;
    case ReminderCardPart::tenant:
        openContractWorkspace(row.contract, 1);
        return;
    case ReminderCardPart::editTenant:
        editTenant(row);
        return;
    case ReminderCardPart::property:
        openProperty(row, step);
        return;
    case ReminderCardPart::message:
        message(row);
        return;
    case ReminderCardPart::call:
        call(row);
        return;
    case ReminderCardPart::payment:
        // The task is not awaited: it runs up to its first wait here and finishes later on its own
        // copy of the row.
        recordPayment(row);
        return;
    case ReminderCardPart::pathBack:
    case ReminderCardPart::pathForward:
        // The delegate scrolls the path itself.
        return;
    }
}

// m_display must exist by now, while m_settings may still be empty and is then passed as null. The
// display currency is looked up on each call, so a text made earlier has to be made again after it
// changes.
QString ReminderPage::money(double amount) const
{
    return rentalDisplayMoney(
        {m_context.translations(), m_settings ? &*m_settings : nullptr, &m_display->current()}, amount);
}

void ReminderPage::call(const pms::ReminderReadRow &row)
{
    // A missing phone goes in as an empty string. Without a dialable number the user gets a toast
    // and no dialog opens.
    const auto number = dialablePhone(row.tenant.tenantPhone.value_or(QString()));
    if (!number) {
        m_context.showToast(this, m_context.text(QStringLiteral("reminderNoPhone")));
        return;
    }
    core::CraftedDialogOptions options;
    options.title = m_context.text(QStringLiteral("confirmCall"));
    options.message = m_context.text(QStringLiteral("callNumberQuestion"), {*number});
    options.confirmText = m_context.text(QStringLiteral("call"));
    options.cancelText = m_context.text(QStringLiteral("cancel"));
    // Copied for the callback, which runs on confirmation, when the row passed in may no longer
    // exist.
    const QString phone = *number;
    options.onConfirm = [phone] { openCall(phone); };
    core::CraftedDialog::open(new core::CraftedDialog(options, this), this);
}

// Drafts the reminder's text and opens it for editing; what is sent on is the body as the user
// left it.
void ReminderPage::message(const pms::ReminderReadRow &row)
{
    const QString phone = row.tenant.tenantPhone.value_or(QString());
    // dialablePhone serves only as the test here; openMessage gets the number as it is stored.
    if (!dialablePhone(phone)) {
        m_context.showToast(this, m_context.text(QStringLiteral("reminderNoPhone")));
        return;
    }
    const RentalViewContext texts {m_context.translations(), m_settings ? &*m_settings : nullptr};
    // A pro-rated amount goes before the full one: 4500 pro-rated of 9000 is asked for as 4500,
    // and without it the text says 9000.
    const ReminderMessage message = reminderMessage(
        texts, row.dueDate, row.tenant.tenantFirstName, row.proRatedAmount.value_or(row.amount));
    // The page owns the document, so it goes with the page at the latest. Deleting it when the
    // dialog closes keeps the documents from piling up on a page that lives long.
    auto *document = new QTextDocument(message.text, this);
    auto *dialog = new core::CraftedInputDialog(
        m_context.text(QStringLiteral("sendMessage")), document,
        [phone](const QString &body) { openMessage(phone, body); }, this);
    connect(dialog, &core::CraftedDialog::closed, document, &QObject::deleteLater);
    core::CraftedDialog::open(dialog, this);
}

void ReminderPage::openContractWorkspace(const ContractModel &contract, int tab)
{
    // The workspace is opened by property, so a contract without a property id opens nothing.
    const QString propertyId = contract.propertyId.value_or(QString()).trimmed();
    if (propertyId.isEmpty())
        return;
    QVariantMap extra;
    extra.insert(QStringLiteral("propertyId"), propertyId);
    // A contract without a property type opens as a room.
    extra.insert(QStringLiteral("propertyType"),
        core::enumName(contract.propertyType.value_or(core::PropertyType::room)));
    extra.insert(QStringLiteral("initialTab"), tab);
    // Left out rather than sent empty when the contract has no id.
    if (contract.contractId)
        extra.insert(QStringLiteral("initialContractIdToExpand"), *contract.contractId);
    m_context.push(QStringLiteral("/tabview"), extra);
}

// The ended contract gives only its property. Unlike openContractWorkspace, this passes a new
// contract, agreement and payment, and names no contract to expand.
void ReminderPage::openNextTenancy(const ContractModel &ended)
{
    const QString propertyId = ended.propertyId.value_or(QString()).trimmed();
    if (propertyId.isEmpty())
        return;
    // The tenant tab first, then a fresh lease from today with no terms and no payment yet.
    QVariantMap extra;
    extra.insert(QStringLiteral("propertyId"), propertyId);
    extra.insert(QStringLiteral("propertyType"),
        core::enumName(ended.propertyType.value_or(core::PropertyType::room)));
    extra.insert(QStringLiteral("contract"),
        QVariant::fromValue(freshLeaseContract(core::EthiopianCalendarService::clock().now())));
    extra.insert(QStringLiteral("agreement"), QVariant::fromValue(AgreementModel {}));
    extra.insert(QStringLiteral("payment"), QVariant::fromValue(PaymentModel {}));
    extra.insert(QStringLiteral("initialTab"), 1);
    m_context.push(QStringLiteral("/tabview"), extra);
}

// Builds the tenant's row from what the reminder already holds and passes it along with the route,
// so nothing is read here. The id becomes part of the route, so a blank one ends in an error
// toast.
void ReminderPage::editTenant(const pms::ReminderReadRow &row)
{
    const QString tenantId = row.tenant.tenantId.value_or(QString()).trimmed();
    if (tenantId.isEmpty()) {
        m_context.showToast(
            this, m_context.text(QStringLiteral("reminderTenantUnavailable")), {.isError = true});
        return;
    }
    // The editor takes the tenant as the book would list it: an ended contract is no lease.
    pms::TenantManagementReadRow book;
    book.tenant = row.tenant;
    // Left empty for an ended contract, which also moves the status rank below.
    if (!row.contract.contractEndedOn)
        book.contract = row.contract;
    book.hierarchy = row.hierarchy;
    // A property without a usable id gives way to the last place of the chain, the deepest one.
    // With neither, the row has no property.
    if (row.property.propertyId && !row.property.propertyId->trimmed().isEmpty())
        book.property = row.property;
    else if (!row.hierarchy.empty())
        book.property = row.hierarchy.back();
    // A running contract ranks 0, a property without one 1, and a tenant with neither 2.
    book.statusRank = book.contract ? 0 : (book.property ? 1 : 2);
    QStringList names;
    // The first name is wrapped because the list needs one type and the other two are optional.
    // Blank parts are skipped, so "First ", no last name and "Shop" give "first shop".
    for (const std::optional<QString> &part : {std::optional<QString>(row.tenant.tenantFirstName),
             row.tenant.tenantLastName, row.tenant.businessName})
        if (part && !part->trimmed().isEmpty())
            names << part->trimmed();
    book.sortName = names.join(QLatin1Char(' ')).toLower();
    m_context.push(routing::RoutePaths::tenantEdit(tenantId), QVariant::fromValue(book));
}

} // namespace lease
