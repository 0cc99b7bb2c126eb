/*
 * Wires a LedgerPage to real LedgerBloc and LeaseBloc controllers over in-memory reads and writes,
 * for tests that record, delete or inspect payments. The rows live in one place, the query's data:
 * LedgerWrites changes them by reference, and the next ledger read returns the result. A test
 * calls open() first, acts through the sheet or recordMonth(), and then compares the labels with a
 * schedule calculated from the same rows. The clock stands at 15 June 2024. The code sits in an
 * unnamed namespace, so each source file that includes it has its own copy.
 */
#pragma once

// The ledger page over one let room, with the lease controller and the writes it sends to.
#include "config/router/router.h"
#include "core/calendar_setting.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/ledger/presentation/controllers/ledger_bloc.h"
#include "features/ledger/presentation/pages/ledger_page.h"
#include "features/ledger/presentation/widgets/actions/payment_adjustment_dialogs.h"
#include "features/ledger/presentation/widgets/ledger_exports.h"
#include "features/ledger/presentation/widgets/ledger_view.h"
#include "features/ledger/presentation/widgets/payments/contract_completion_card.h"
#include "features/ledger/presentation/widgets/payments/contract_ledger_sections.h"
#include "features/ledger/presentation/widgets/payments/payment_details.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "features/ledger/presentation/widgets/payments/record_payment_sheet.h"
#include "features/reports/presentation/widgets/report_savers.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace lease {
namespace {

// The one property with rows. A read for any other id, or for none, gets an empty ledger.
const QString paymentsProperty = QStringLiteral("room-7");

core::DateTime on(int y, int m, int d)
{
    return core::DateTime::local(y, m, d);
}

// A receipt of 1,000 paid on `paid` for the month of 2024 that starts on the first of `month`.
PaymentModel monthReceipt(const QString &id, const core::DateTime &paid, int month)
{
    PaymentModel receipt;
    receipt.paymentId = id;
    receipt.agreementId = QStringLiteral("a1");
    receipt.propertyId = paymentsProperty;
    receipt.actualPayedDate = paid;
    receipt.paidAmount = 1000;
    // No cycle count is given, because the allocation below names the month that is paid.
    receipt.paidForCycle = 0;
    // For month 5 the receipt covers 1 May to 1 June, with all 1,000 of the rent paid. The end is
    // simply month + 1, so the month has to be from 1 to 11.
    receipt.allocationJson = RentalAllocation::encode(QStringLiteral("c1"),
        {{QStringLiteral("a1"), on(2024, month, 1), on(2024, month + 1, 1), 1000, 1, RentalTerms {1000, 1},
            1000}});
    return receipt;
}

// One room let at 1,000 a month from 1 April 2024; April is paid, May and June are not; seen on
// 15 June 2024.
LeaseLedgerData roomLedger()
{
    LeaseLedgerData data;
    ContractModel contract;
    contract.contractId = QStringLiteral("c1");
    contract.propertyId = paymentsProperty;
    contract.tenantId = QStringLiteral("t1");
    // The same user the fixture signs in as.
    contract.userId = QStringLiteral("owner-1");
    contract.contractStartDate = on(2024, 4, 1);
    // The agreed end only. contractEndedOn stays unset, so the contract is a running one.
    contract.contractEndDate = on(2025, 4, 1);
    data.contracts.push_back(contract);
    AgreementModel agreement;
    agreement.agreementId = QStringLiteral("a1");
    agreement.contractId = QStringLiteral("c1");
    agreement.propertyId = paymentsProperty;
    agreement.rentPrice = 1000;
    agreement.paymentCycle = 1;
    data.agreements.push_back(agreement);
    TenantModel tenant;
    tenant.tenantId = QStringLiteral("t1");
    tenant.tenantFirstName = QStringLiteral("Meron");
    tenant.tenantLastName = QStringLiteral("Tesfaye");
    tenant.propertyId = paymentsProperty;
    data.tenants.push_back(tenant);
    // With April paid, the schedule has 1,000 paid and 2 x 1,000 due on 15 June.
    data.payments.push_back(monthReceipt(QStringLiteral("r-april"), on(2024, 4, 1), 4));
    return data;
}

// Serves the rows of the room and counts the reads. A test can hold a read and choose whether it
// answers with the rows of the moment it was asked or of the moment it was let go.
class PaymentsLedgerQuery final : public LedgerDataQuery {
public:
    QCoro::Task<core::Result<LeaseLedgerData>> getLedgerData(std::optional<QString> propertyId) override
    {
        ++reads;
        // Copied before the wait, since rows may be added or erased while the read is held.
        const LeaseLedgerData asked = data;
        while (hold)
            co_await QCoro::sleepFor(1ms);
        // A missing id is unequal to any text, so a read without a property lands here too.
        if (propertyId != paymentsProperty)
            co_return LeaseLedgerData {};
        co_return answerAsAsked ? asked : data;
    }
    // LedgerWrites refers to this very object, so recorded and deleted payments show up in the
    // next read.
    LeaseLedgerData data = roomLedger();
    int reads = 0;
    bool hold = false;
    // A held read answers the rows as they were when it was asked, not as they are when let go.
    bool answerAsAsked = false;
};

// Places the room on its own or, with withFloor set, under a floor. The other queries answer with
// nothing.
class PaymentsHierarchies final : public properties::PropertyCatalogueQuery {
public:
    QCoro::Task<pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>> getPropertyPage(
        pms::PropertyPageRequest, std::optional<pms::PropertyPageCursor>) override
    {
        co_return {};
    }
    QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<properties::PropertyHierarchyList> getPropertyHierarchies(
        QString owner, QStringList ids, bool) override
    {
        properties::PropertyHierarchyList chains;
        for (const QString &id : ids) {
            properties::PropertyModel model;
            model.propertyId = id;
            model.userId = owner;
            model.propertyName = QStringLiteral("Room 7");
            model.propertyType = QStringLiteral("room");
            if (!withFloor) {
                chains.push_back({id, {model}});
                continue;
            }
            properties::PropertyModel floor;
            floor.propertyId = QStringLiteral("floor-1");
            floor.userId = owner;
            floor.propertyName = QStringLiteral("1st Floor");
            floor.propertyType = QStringLiteral("floor");
            // Set before the model is copied into the chain, which runs from the outermost
            // property to the room.
            model.parentId = floor.propertyId;
            chains.push_back({id, {floor, model}});
        }
        co_return chains;
    }
    // The room stands on a floor of its own.
    bool withFloor = false;
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
};

// The lease writes as the store would take them: a recorded payment joins the ledger's rows.
class LedgerWrites final : public LeaseWriteRepository {
public:
    // Keeps a reference, so the rows have to outlive this object.
    explicit LedgerWrites(LeaseLedgerData &data) : m_data(data) { }
    // Payments in the order they were taken, with the ids given to them here.
    QList<PaymentModel> recorded;
    QStringList deleted;
    QList<Contract> edited;
    QList<AgreementModel> editedTerms;

    QCoro::Task<core::Result<bool>> validateLeaseAssignment(
        std::optional<QString>, std::optional<QString>) override
    {
        co_return true;
    }
    // A payment waits while held.
    bool holdRecord = false;
    // Takes any payment, gives it an id and adds it to the rows. It sends out no notification
    // itself, so a new read has to be prompted by the caller.
    QCoro::Task<core::Result<void>> recordPayment(
        ContractModel, AgreementModel, PaymentModel payment) override
    {
        // The payment was passed by value, so the coroutine keeps its own copy through the wait.
        // Nothing is recorded until the flag is cleared.
        while (holdRecord)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Numbered from the count before the append, so the first is "r-new-1" and the second
        // "r-new-2".
        payment.paymentId = QStringLiteral("r-new-%1").arg(recorded.size() + 1);
        recorded.append(payment);
        m_data.payments.push_back(payment);
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> deletePayment(QString paymentId) override
    {
        deleted << paymentId;
        // An id that matches no row erases nothing, and the call is still logged and reported as
        // done.
        std::erase_if(m_data.payments, [&](const PaymentModel &p) { return p.paymentId == paymentId; });
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> updatePaymentTerms(QString, double, qint64) override { co_return {}; }
    QList<std::pair<QString, core::DateTime>> movedDates;
    QCoro::Task<core::Result<void>> updatePaymentDate(QString paymentId, core::DateTime date) override
    {
        // Only logged: the row keeps its old date, so a test checks this list and not the ledger.
        movedDates.append({paymentId, date});
        co_return {};
    }
    QStringList adjusted;
    QCoro::Task<core::Result<void>> adjustPayment(PaymentModel original, PaymentModel) override
    {
        // Logs which payment was to be adjusted, with an empty text if it has no id. The rows stay
        // as they are.
        adjusted << original.paymentId.value_or(QString());
        co_return {};
    }
    QCoro::Task<core::Result<CreatedLease>> createLease(AgreementModel agreement, ContractModel contract,
        std::optional<QByteArray>, core::User, std::optional<PaymentModel>,
        std::optional<ContractModel>) override
    {
        co_return CreatedLease {agreement, contract};
    }
    // Logs what the edit was given and then fails, so a test can check the request, while the
    // controller sees an edit that did not go through.
    QCoro::Task<core::Result<EditedLease>> editLease(Contract contract, AgreementModel terms, Payment,
        std::optional<QByteArray>, std::optional<QString>, bool, bool) override
    {
        edited.append(contract);
        editedTerms.append(terms);
        co_return std::unexpected(core::Failure::generic("not here"));
    }
    QCoro::Task<core::Result<void>> terminateContract(AgreementModel, ContractModel, PaymentModel) override
    {
        co_return {};
    }
    QStringList deletedLeases;
    QCoro::Task<core::Result<void>> deleteLease(QString contractId) override
    {
        deletedLeases << contractId;
        // Only the contract row goes. Its agreement, tenant and payments stay in the data.
        std::erase_if(m_data.contracts, [&](const ContractModel &c) { return c.contractId == contractId; });
        co_return {};
    }
    QCoro::Task<core::Result<TenantModel>> createTenant(
        core::User, std::optional<QByteArray>, std::optional<QByteArray>, TenantModel tenant) override
    {
        co_return tenant;
    }
    QCoro::Task<core::Result<TenantModel>> updateTenant(
        Tenant tenant, std::optional<QByteArray>, std::optional<QByteArray>, bool, bool) override
    {
        co_return TenantModel {tenant};
    }
    QCoro::Task<core::Result<void>> removeTenant(QString) override { co_return {}; }
    QCoro::Task<core::Result<std::optional<TenantModel>>> reassignTenantPropertyId(
        std::optional<QString>, std::optional<QString>, QString) override
    {
        co_return std::optional<TenantModel> {};
    }

private:
    LeaseLedgerData &m_data;
};

// Answers both reads successfully with empty lists, so the lease controller gets its facts about a
// lease from the events sent to it.
class NoLeaseReads final : public LeaseReadRepository {
public:
    QCoro::Task<core::Result<std::vector<LeaseRecord>>> getLease(bool) override
    {
        co_return std::vector<LeaseRecord> {};
    }
    QCoro::Task<core::Result<std::vector<Tenant>>> getAvailableTenants() override
    {
        co_return std::vector<Tenant> {};
    }
};

class LedgerPaymentsTest : public ::testing::Test {
protected:
    LedgerPaymentsTest()
    {
        core::EthiopianCalendarService::setClock(&clock);
        session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    }
    ~LedgerPaymentsTest() override
    {
        // The page goes first and its deferred deletions run next, while the controllers and the
        // clock it may still use exist. Only then is the clock taken from the service.
        page.reset();
        drainEvents();
        core::EthiopianCalendarService::setClock(nullptr);
    }

    // `adjust` changes the page's options before it opens.
    LedgerPage &open(std::optional<QString> contractToOpen = std::nullopt,
        const std::function<void(LedgerPage::Options &)> &adjust = {})
    {
        // Gives the page the same lease controller and writes that the test inspects. Deletion
        // calls the writes directly, without passing through the controller.
        LedgerPage::Options options {.propertyId = paymentsProperty,
            .initialContractIdToExpand = std::move(contractToOpen),
            .leaseBloc = &leaseBloc,
            .deleteContract = [this](QString id) { return writes.deleteLease(std::move(id)); },
            .finance = financeRecords,
            .session = &session};
        // Runs after the defaults are filled in, so a test can replace or clear any of them.
        if (adjust)
            adjust(options);
        // A second call builds the new page before the old one is destroyed, so for a moment both
        // are on the same controller.
        page = std::make_unique<LedgerPage>(ledgerBloc, router.context(), std::move(options));
        page->resize(1280, 900);
        page->show();
        // An ASSERT cannot be used in a function that returns a value, so a page that never gets
        // there is reported and still returned.
        EXPECT_TRUE(waitUntil([&] { return page->shown() == LedgerPage::Shown::ledger; }));
        return *page;
    }

    // Presses the Expenses & deposit tab of the contract's card.
    void pressExpensesTab(const QString &contractId)
    {
        QWidget *tab = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Searches the whole window and takes a visible match, since a replaced view may still
            // hold a hidden tab of the same name.
            for (QWidget *w : page->window()->findChildren<QWidget *>(
                     QStringLiteral("contract-expenses-tab-") + contractId))
                if (w->isVisible())
                    tab = w;
            return tab != nullptr;
        }));
        // The name may sit on the button itself or on a widget around it. In the second case the
        // first button inside is clicked.
        auto *button = qobject_cast<QAbstractButton *>(tab);
        (button ? button : tab->findChild<QAbstractButton *>())->click();
    }

    // Waits up to two seconds for the sheet to appear and returns null if it does not, so callers
    // check the result.
    RecordRentalPaymentSheet *sheet()
    {
        RecordRentalPaymentSheet *found = nullptr;
        waitUntil(
            [&] { return (found = page->window()->findChild<RecordRentalPaymentSheet *>()) != nullptr; }, 2s);
        return found;
    }

    // Presses the named control of the open sheet.
    void press(RecordRentalPaymentSheet *shown, const QString &name)
    {
        QWidget *card = shown->findChild<QWidget *>(name);
        ASSERT_NE(card, nullptr) << name.toStdString();
        auto *button = qobject_cast<QAbstractButton *>(card);
        if (!button)
            button = card->findChild<QAbstractButton *>();
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        // Lets the sheet take in the click before the next control is looked up.
        drainEvents();
    }

    // What the schedule of the ledger's rows says is still due and paid.
    std::pair<qint64, qint64> scheduleFigures() const
    {
        QList<Agreement> agreements(query.data.agreements.begin(), query.data.agreements.end());
        QList<Payment> payments(query.data.payments.begin(), query.data.payments.end());
        // The first contract row is c1, and it stays first because addEndedContract() appends.
        const auto schedule = RentalPaymentLedger::calculate(
            agreements, query.data.contracts.front(), payments, {false, clock.now()});
        EXPECT_TRUE(schedule.has_value());
        qint64 due = 0, paid = 0;
        // Both sums are in minor units. Paid covers all periods, due only those whose date has
        // come: the seeded rows give 100,000 paid and 200,000 due.
        for (const RentalPeriod &period : schedule->periods()) {
            paid += period.paidMinor;
            if (!period.dueDate.isAfter(clock.now()))
                due += period.remainingMinor();
        }
        return {due, paid};
    }

    // Searches the view on screen: a replaced one stays, hidden, until its deferred deletion.
    template<class T>
    T *inView(const QString &name) const
    {
        return page->ledgerView() ? page->ledgerView()->findChild<T *>(name) : nullptr;
    }

    // Contract c0 of 2023 (or the id given), ended, beside the running one.
    void addEndedContract(const QString &id = QStringLiteral("c0"))
    {
        // Starts from a copy of the running contract, so the property, tenant and owner stay the
        // same and only the id and dates differ.
        ContractModel ended = query.data.contracts.front();
        ended.contractId = id;
        ended.contractStartDate = on(2023, 1, 1);
        ended.contractEndDate = on(2024, 1, 1);
        // This is what makes it an ended contract; the end date alone would not.
        ended.contractEndedOn = on(2024, 1, 1);
        query.data.contracts.push_back(ended);
        AgreementModel terms = query.data.agreements.front();
        terms.agreementId = QStringLiteral("a0");
        terms.contractId = QStringLiteral("c0");
        query.data.agreements.push_back(terms);
    }

    // The control of the view on screen with that accessible name.
    template<class T>
    T *named(const QString &name) const
    {
        if (!page->ledgerView())
            return nullptr;
        // Skips controls that are hidden within the view, so it finds only what a user could
        // reach.
        for (T *control : page->ledgerView()->findChildren<T *>())
            if (control->accessibleName() == name && control->isVisibleTo(page->ledgerView()))
                return control;
        return nullptr;
    }

    QString shownText(const QString &name) const
    {
        auto *label = inView<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Goes the whole way a user would: opens the sheet, lets the caller fill it in, confirms, and
    // waits until the ledger is back. It needs holdRecord to be off, otherwise the payment is
    // never recorded and the wait fails.
    void recordThroughPinnedButton(const std::function<void(RecordRentalPaymentSheet *)> &choose)
    {
        auto *pinned = inView<QPushButton>(QStringLiteral("ledger-pinned-record-payment"));
        ASSERT_NE(pinned, nullptr);
        // Taken before the click, so payments recorded earlier in the test do not count.
        const int before = int(writes.recorded.size());
        pinned->click();
        RecordRentalPaymentSheet *shown = sheet();
        ASSERT_NE(shown, nullptr);
        choose(shown);
        shown->confirmButton()->click();
        ASSERT_TRUE(waitUntil([&] { return int(writes.recorded.size()) == before + 1; }));
        // The write comes before the new read and redraw. Returning once it is recorded would let
        // the caller check the old figures or find the sheet still open.
        ASSERT_TRUE(waitUntil([&] {
            return leaseBloc.isIdle() && ledgerBloc.isIdle() && page->shown() == LedgerPage::Shown::ledger
                && page->ledgerView() && !page->window()->findChild<RecordRentalPaymentSheet *>();
        }));
        drainEvents();
    }

    // A month's rent of 1,000 paid on June 14th through the lease controller, as the record sheet
    // hands it on.
    void recordMonth(int month)
    {
        PaymentModel payment = monthReceipt(QString(), on(2024, 6, 14), month);
        // The helper above filled in an empty id. A new payment has none, and LedgerWrites assigns
        // it.
        payment.paymentId.reset();
        // Only queues the event and returns, so the caller has to wait for the controllers before
        // looking at the result.
        leaseBloc.add(leasing::LeaseRecordPayment {
            query.data.contracts.front(), query.data.agreements.front(), payment, QStringLiteral("c1")});
    }

    // The variant's theme, language and calendar, for the page and the process.
    void applyLook(const ScreenVariant &variant)
    {
        applyScreenLook(variant, environment);
        // As the settings switch it: the page draws its dates anew.
        core::CalendarSetting::instance().apply(variant.ethiopianCalendar);
    }

    void expectFiguresOfTheSchedule()
    {
        // The expected amounts come from the current rows, so the check holds after any payment.
        // With the seeded rows it expects 2,000 due and 1,000 paid, formatted in the page's own
        // language.
        const auto [due, paid] = scheduleFigures();
        EXPECT_EQ(shownText(QStringLiteral("ledger-due-c1")),
            rentalMoney({router.context().translations()}, double(due) / 100));
        EXPECT_EQ(shownText(QStringLiteral("ledger-paid-c1")),
            rentalMoney({router.context().translations()}, double(paid) / 100));
    }

    core::FakeClock clock {core::DateTime::local(2024, 6, 15, 10)};
    core::UserSession session;
    core::DataChangeNotifier notifier;
    PaymentsLedgerQuery query;
    PaymentsHierarchies hierarchies;
    // Bound to the query's rows, so the query has to be declared before it.
    LedgerWrites writes {query.data};
    NoLeaseReads reads;
    LedgerBloc ledgerBloc {query, hierarchies, session, notifier};
    // Shares the session and notifier with the ledger controller, so both see the same user and
    // the same notices of changed data.
    leasing::LeaseBloc leaseBloc {session, writes, reads, notifier};
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    // The finance records the page is given; none: no Expenses tab loads.
    std::shared_ptr<ContractFinanceQuery> financeRecords;
    // Declared last and so destroyed first, before the controllers and router it was built on.
    std::unique_ptr<LedgerPage> page;
};

} // namespace
} // namespace lease
