#include "ledger_fee_records.h"

#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_modal_parts.h"
#include "support/dropdown_driver.h"
#include "support/unreadable_controls.h"
#include "support/window_driver.h"

#include <QAccessible>
#include <QApplication>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace lease {
namespace {

// The visible widget of that name in the window.
QWidget *visibleIn(QWidget *window, const QString &name)
{
    for (QWidget *w : window->findChildren<QWidget *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

// The button of that name, or the first inside the widget of that name, once it is shown.
QAbstractButton *shownButton(QWidget *window, const QString &name)
{
    QWidget *w = nullptr;
    if (!waitUntil([&] { return (w = visibleIn(window, name)) != nullptr; }))
        return nullptr;
    auto *button = qobject_cast<QAbstractButton *>(w);
    return button ? button : w->findChild<QAbstractButton *>();
}

// The accessible name of the control with the focus.
QString focused()
{
    return QApplication::focusWidget() ? WindowDriver::nameOf(QApplication::focusWidget())
                                       : QStringLiteral("nothing");
}

void key(Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget(), key);
    drainEvents();
}

// The names Tab passes, from the focus to the control given.
std::string tabTo(const QWidget *last)
{
    QStringList passed;
    for (int i = 0; i < 20 && QApplication::focusWidget() != last; ++i) {
        key(Qt::Key_Tab);
        passed << focused();
    }
    return passed.join(QStringLiteral(" > ")).toStdString();
}

// A period's amount tiles: three across from 540, two from 300, one below; never more than there are.
TEST(PaymentDetailsAmounts, TheTilesWrapByTheWidthTheyAreGiven)
{
    struct Case {
        int width, tiles, columns;
    };
    for (const Case &c : {Case {700, 3, 3}, Case {540, 3, 3}, Case {539, 3, 2}, Case {300, 3, 2},
             Case {299, 3, 1}, Case {700, 1, 1}, Case {700, 2, 2}})
        EXPECT_EQ(paymentAmountColumns(c.width, c.tiles), c.columns)
            << c.width << " wide, " << c.tiles << " tiles";
}

TEST_F(LedgerPaymentsTest, FullPartialLateAndAdvancePaymentsLeaveTheFiguresOfTheSchedule)
{
    open();
    expectFiguresOfTheSchedule();
    EXPECT_EQ(shownText(QStringLiteral("ledger-due-c1")), QStringLiteral("2,000 ETB"));

    // Full: May, the oldest balance, paid today.
    recordThroughPinnedButton([](RecordRentalPaymentSheet *) {});
    EXPECT_EQ(writes.recorded.back().paidAmount, 1000);
    EXPECT_TRUE(
        writes.recorded.back().allocationJson->contains(QStringLiteral("\"due_date\":\"2024-05-01\"")));
    expectFiguresOfTheSchedule();
    EXPECT_EQ(shownText(QStringLiteral("ledger-due-c1")), QStringLiteral("1,000 ETB"));

    // Partial: 400 of June, dated on its due day (late only by the clock, on time by its date).
    recordThroughPinnedButton([&](RecordRentalPaymentSheet *shown) {
        press(shown, QStringLiteral("payment-partial-choice"));
        QLineEdit *amount = shown->amountEditor();
        ASSERT_TRUE(amount->isVisible());
        amount->clear();
        QTest::keyClicks(amount, QStringLiteral("400"));
        EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("record-payment-balance"))->text(),
            QStringLiteral("Remaining payment: 1,000 ETB"))
            << "the balance line shows June's balance before this payment";
        // The custom date's field is named by its role, not by the date it shows.
        press(shown, QStringLiteral("custom-payment-date"));
        auto *custom = shown->findChild<QWidget *>(QStringLiteral("custom-payment-date-picker"));
        ASSERT_NE(custom, nullptr);
        EXPECT_EQ(custom->accessibleName(), QStringLiteral("Payment Date"));
        press(shown, QStringLiteral("payment-date-expected"));
    });
    EXPECT_EQ(writes.recorded.back().paidAmount, 400);
    EXPECT_EQ(writes.recorded.back().actualPayedDate, on(2024, 6, 1));
    expectFiguresOfTheSchedule();
    EXPECT_EQ(shownText(QStringLiteral("ledger-due-c1")), QStringLiteral("600 ETB"));

    // Late: the rest of June, today, two weeks after its due day.
    recordThroughPinnedButton([](RecordRentalPaymentSheet *shown) {
        EXPECT_EQ(shown->state().selected().key(), QStringLiteral("2024-06-01"));
        EXPECT_EQ(shown->state().amountInput(), QStringLiteral("600.00"));
    });
    expectFiguresOfTheSchedule();
    EXPECT_EQ(shownText(QStringLiteral("ledger-due-c1")), QStringLiteral("0 ETB"));

    // Advance: July before it is due.
    recordThroughPinnedButton([](RecordRentalPaymentSheet *shown) {
        EXPECT_EQ(shown->state().selected().key(), QStringLiteral("2024-07-01"));
    });
    EXPECT_TRUE(
        writes.recorded.back().allocationJson->contains(QStringLiteral("\"due_date\":\"2024-07-01\"")));
    expectFiguresOfTheSchedule();
    EXPECT_EQ(shownText(QStringLiteral("ledger-paid-c1")), QStringLiteral("4,000 ETB"));
    const auto *table = page->ledgerView()->paymentsTable(QStringLiteral("c1"));
    ASSERT_NE(table, nullptr);
    const auto july = std::find_if(table->rows().begin(), table->rows().end(),
        [](const PaymentTableRow &row) { return row.payment.paymentId == QStringLiteral("r-new-4"); });
    ASSERT_NE(july, table->rows().end());
    EXPECT_EQ(july->timingKey, QStringLiteral("paidInAdvance"));
}

// Beside the taller partial card, the settle-overdue card keeps its texts under its top edge.
TEST_F(LedgerPaymentsTest, AChoiceCardStretchedBesideATallerOneKeepsItsTextsAtTheTop)
{
    open();
    inView<QPushButton>(QStringLiteral("ledger-pinned-record-payment"))->click();
    RecordRentalPaymentSheet *shown = sheet();
    ASSERT_NE(shown, nullptr);
    press(shown, QStringLiteral("payment-partial-choice"));
    auto *settle = shown->findChild<PaymentChoiceCard *>(QStringLiteral("allocation-choice-allOverdue"));
    auto *partial = shown->findChild<PaymentChoiceCard *>(QStringLiteral("payment-partial-choice"));
    ASSERT_NE(settle, nullptr);
    ASSERT_NE(partial, nullptr);
    ASSERT_EQ(settle->y(), partial->y()) << "side by side";
    ASSERT_EQ(settle->height(), partial->height());
    // The title's own text height, not the height its label was stretched to.
    QLabel *title = settle->titleLabel();
    const int gap = settle->detailLabel()->mapTo(settle, QPoint(0, 0)).y()
        - (title->mapTo(settle, QPoint(0, 0)).y() + title->heightForWidth(title->width()));
    EXPECT_LE(gap, 8) << "the detail drifted " << gap << " px below its title";
}

TEST_F(LedgerPaymentsTest, ARefusedConfirmationSaysWhyInTheSheetAndSendsNothing)
{
    open();
    inView<QPushButton>(QStringLiteral("ledger-pinned-record-payment"))->click();
    RecordRentalPaymentSheet *shown = sheet();
    ASSERT_NE(shown, nullptr);
    press(shown, QStringLiteral("payment-partial-choice"));
    shown->amountEditor()->clear();
    QTest::keyClicks(shown->amountEditor(), QStringLiteral("abc"));
    shown->confirmButton()->click();
    drainEvents();
    EXPECT_TRUE(shown->errorLabel()->isVisible());
    EXPECT_EQ(shown->errorLabel()->text(), router.context().text(QStringLiteral("allocationValidation")));
    EXPECT_TRUE(writes.recorded.isEmpty());
    QTest::keyClicks(shown->amountEditor(), QStringLiteral("5"));
    EXPECT_FALSE(shown->errorLabel()->isVisible()) << "editing the amount clears the message";
}

TEST_F(LedgerPaymentsTest, ADeletedReceiptLeavesTheTableAfterItsConfirmation)
{
    open();
    auto *remove = inView<QAbstractButton>(QStringLiteral("payment-delete-r-april"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = page->window()->findChild<core::CraftedDialog *>()) != nullptr; }));
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return writes.deleted == QStringList {QStringLiteral("r-april")}; }));
    // The view read after the deletion; the one it replaced is hidden until deleted.
    ASSERT_TRUE(waitUntil([&] {
        return leaseBloc.isIdle() && ledgerBloc.isIdle() && page->ledgerView() && query.data.payments.empty()
            && !inView<QAbstractButton>(QStringLiteral("payment-delete-r-april"));
    }));
    expectFiguresOfTheSchedule();
    EXPECT_EQ(shownText(QStringLiteral("ledger-due-c1")), QStringLiteral("3,000 ETB"));
}

// Through the accessibility tree every shown button of the ledger has a name and an action, and a
// text holding "&" is read as it is, with no shortcut made of it.
TEST_F(LedgerPaymentsTest, EveryButtonOfTheLedgerIsNamedWithAnAction)
{
    query.data.payments.push_back(monthReceipt(QStringLiteral("r-may"), on(2024, 5, 3), 5));
    open();
    ASSERT_TRUE(waitUntil([&] { return page->ledgerView() && !page->ledgerView()->rowsPending(); }));
    drainEvents();
    const QStringList faults = unreadableControls(*page);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
}

// A receipt paying a period under new terms carries the marker that opens the details on the terms.
TEST_F(LedgerPaymentsTest, AReceiptUnderChangedTermsOpensTheTerms)
{
    query.data.agreements.front().termsHistoryJson = QStringLiteral(
        R"({"version":1,"items":[{"effective_from":"2024-04-01","amount":1000,"months":1},)"
        R"({"effective_from":"2024-05-01","amount":1500,"months":1,"previous_terms":{"amount":1000,"months":1}}],)"
        R"("legacy_receipts":[]})");
    query.data.agreements.front().rentPrice = 1500;
    PaymentModel may = monthReceipt(QStringLiteral("r-may"), on(2024, 5, 1), 5);
    may.paidAmount = 1500;
    may.allocationJson = RentalAllocation::encode(QStringLiteral("c1"),
        {{QStringLiteral("a1"), on(2024, 5, 1), on(2024, 6, 1), 1500, 1, RentalTerms {1500, 1}, 1500}});
    query.data.payments.push_back(may);
    open();
    EXPECT_EQ(inView<QAbstractButton>(QStringLiteral("terms-change-r-april")), nullptr);
    auto *marker = inView<QAbstractButton>(QStringLiteral("terms-change-r-may"));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->accessibleName(), QStringLiteral("Agreement changed"));
    marker->click();
    PaymentDetailsSheet *details = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (details = page->window()->findChild<PaymentDetailsSheet *>()) != nullptr; }, 5s));
    if (core::CraftedModal *modal = core::CraftedModal::of(details))
        modal->pop();
    drainEvents();
}

// While a payment of the contract is being recorded its pinned Record Payment takes no second press.
TEST_F(LedgerPaymentsTest, RecordPaymentWaitsForThePaymentUnderWay)
{
    open();
    const auto pinned = [&] {
        for (auto *button :
            page->findChildren<QAbstractButton *>(QStringLiteral("ledger-pinned-record-payment")))
            if (button->isVisible())
                return button;
        return static_cast<QAbstractButton *>(nullptr);
    };
    ASSERT_NE(pinned(), nullptr);
    EXPECT_TRUE(pinned()->isEnabled());
    writes.holdRecord = true;
    PaymentModel receipt = monthReceipt(QString(), on(2024, 5, 1), 5);
    receipt.paymentId.reset();
    leaseBloc.add(leasing::LeaseRecordPayment {
        query.data.contracts.front(), query.data.agreements.front(), receipt, QStringLiteral("c1")});
    ASSERT_TRUE(waitUntil([&] { return pinned() && !pinned()->isEnabled(); }));
    writes.holdRecord = false;
    ASSERT_TRUE(waitUntil([&] { return leaseBloc.isIdle() && pinned() && pinned()->isEnabled(); }));
}

// The Reports popup reads as a menu of items to a screen reader.
TEST_F(LedgerPaymentsTest, TheReportsPopupIsAMenu)
{
    open();
    auto *reports = inView<core::CraftedMenu>(QStringLiteral("ledger-reports"));
    ASSERT_NE(reports, nullptr);
    reports->openPopup();
    drainEvents();
    core::CraftedMenuPanel *panel = reports->panel(QStringLiteral("popup"));
    ASSERT_NE(panel, nullptr);
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(panel);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    ASSERT_FALSE(panel->rows().isEmpty());
    for (QAbstractButton *row : panel->rows()) {
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::MenuItem) << row->accessibleName().toStdString();
        EXPECT_FALSE(item->text(QAccessible::Name).isEmpty());
        ASSERT_NE(item->actionInterface(), nullptr);
        EXPECT_FALSE(item->actionInterface()->actionNames().isEmpty());
    }
    reports->closeAll();
}

// A receipt's day picked in the table goes to the lease controller as a move of that receipt.
TEST_F(LedgerPaymentsTest, ADayPickedForAReceiptMovesIt)
{
    open();
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    auto *picker = inView<core::CraftedDatePicker>(QStringLiteral("payment-date-r-april"));
    ASSERT_NE(picker, nullptr);
    picker->select();
    QPointer<core::CraftedDialog> dialog = picker->openDialog();
    ASSERT_NE(dialog, nullptr);
    drainEvents();
    auto *content = dialog->findChild<core::CraftedDateDialogContent *>();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    const core::DateTime picked = core::DateTime::localMidnight(content->grid()->focusDay());
    EXPECT_NE(picked, on(2024, 4, 1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !writes.movedDates.isEmpty(); }));
    EXPECT_EQ(writes.movedDates.front().first, QStringLiteral("r-april"));
    EXPECT_EQ(writes.movedDates.front().second, picked);
}

// A period paid in two instalments: each instalment of the unfolded row opens its own adjustment.
TEST_F(LedgerPaymentsTest, AnInstalmentOfAGroupOpensItsAdjustment)
{
    const auto part = [](const QString &id, const core::DateTime &paid) {
        PaymentModel receipt = monthReceipt(id, paid, 5);
        receipt.paidAmount = 500;
        receipt.allocationJson = RentalAllocation::encode(QStringLiteral("c1"),
            {{QStringLiteral("a1"), on(2024, 5, 1), on(2024, 6, 1), 1000, 1, RentalTerms {1000, 1}, 500}});
        return receipt;
    };
    query.data.payments.push_back(part(QStringLiteral("r-may-1"), on(2024, 5, 1)));
    query.data.payments.push_back(part(QStringLiteral("r-may-2"), on(2024, 5, 10)));
    open();
    // A press on the row itself (here its amount, which adjusts nothing) unfolds and folds it.
    auto *amountCell = inView<QLabel>(QStringLiteral("payment-amount-r-may-2"));
    ASSERT_NE(amountCell, nullptr);
    QTest::mouseClick(amountCell, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return inView<QWidget>(QStringLiteral("payment-breakdown-content-r-may-2")) != nullptr; }));
    QTest::mouseClick(amountCell, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        auto *shown = inView<QWidget>(QStringLiteral("payment-breakdown-content-r-may-2"));
        return !shown || !shown->isVisible();
    }));
    auto *unfold = inView<QAbstractButton>(QStringLiteral("payment-breakdown-r-may-2"));
    ASSERT_NE(unfold, nullptr);
    unfold->click();
    QAbstractButton *first = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (first = inView<QAbstractButton>(QStringLiteral("instalment-amount-r-may-1"))) != nullptr;
    }));
    EXPECT_NE(inView<QAbstractButton>(QStringLiteral("instalment-delete-r-may-1")), nullptr);
    EXPECT_NE(inView<core::CraftedDatePicker>(QStringLiteral("payment-date-r-may-1")), nullptr);
    first->click();
    RecordRentalPaymentSheet *shown = sheet();
    ASSERT_NE(shown, nullptr);
    auto *amount = shown->findChild<QLineEdit *>(QStringLiteral("received-amount"));
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text(), QStringLiteral("500.00"));
    press(shown, QStringLiteral("record-payment-confirm"));
    ASSERT_TRUE(waitUntil([&] { return !writes.adjusted.isEmpty(); }));
    EXPECT_EQ(writes.adjusted, QStringList {QStringLiteral("r-may-1")});
}

// The file and folder names of the exports, from the records of a site with a room let to a
// tenant whose name holds a slash.
TEST_F(LedgerPaymentsTest, ExportNamesFollowTheTenantTheUnitAndTheRootProperty)
{
    const RentalViewContext context {router.context().translations()};
    properties::PropertyModel site;
    site.propertyId = QStringLiteral("s1");
    site.propertyName = QStringLiteral("Bole Site");
    site.propertyType = QStringLiteral("site");
    properties::PropertyModel room;
    room.propertyId = QStringLiteral("r1");
    room.propertyName = QStringLiteral("101");
    room.propertyType = QStringLiteral("room");
    room.parentId = QStringLiteral("s1");
    TenantModel tenant;
    tenant.tenantId = QStringLiteral("t1");
    tenant.tenantFirstName = QStringLiteral("Abebe/Kebede");
    ContractModel onRoom;
    onRoom.contractId = QStringLiteral("c1");
    onRoom.propertyId = QStringLiteral("r1");
    onRoom.tenantId = QStringLiteral("t1");
    onRoom.contractStartDate = on(2023, 3, 1);
    ContractModel lost = onRoom;
    lost.contractId = QStringLiteral("c2");
    lost.propertyId = QStringLiteral("gone");
    const auto store = pms::PMSDataStore::build(
        {.contracts = {onRoom, lost}, .properties = {site, room}, .tenants = {tenant}});
    const core::DateTime now = on(2024, 6, 15);
    using O = LedgerExportOption;
    struct Case {
        const char *name;
        QString viewProperty;
        std::optional<QString> tenantId;
        ContractModel contract;
        O option;
        QString fileName;
        QStringList folders;
    };
    const QList<Case> cases {
        {"one contract of a room", "r1", std::nullopt, onRoom, O::currentPdf, "Ledger_Abebe_Kebede_Room 101",
            {"Managed Properties", "Bole Site", "Tenant Records", "Abebe/Kebede", "2023"}},
        {"all contracts from the root site", "s1", std::nullopt, onRoom, O::allExcel, "Ledger_All_Bole Site",
            {"Managed Properties", "Bole Site", "Occupancy History", "2024"}},
        {"all contracts from a room of the site", "r1", std::nullopt, onRoom, O::allPdf,
            "Ledger_All_Bole Site_Room 101",
            {"Managed Properties", "Bole Site", "Occupancy History", "2024"}},
        {"a property missing from the store", "r1", std::nullopt, lost, O::currentExcel,
            "Ledger_Abebe_Kebede_Unit",
            {"Managed Properties", "General Properties", "Tenant Records", "Abebe/Kebede", "2023"}},
        {"all contracts of a tenant", "", QStringLiteral("t1"), onRoom, O::allPdf,
            "Ledger_Tenant_Abebe_Kebede", {"Tenant Records", "Abebe/Kebede", "2024"}},
    };
    for (const Case &c : cases) {
        const LedgerExportTarget target = ledgerExportTarget(context,
            {.store = store, .propertyId = c.viewProperty, .tenantId = c.tenantId}, c.contract, c.option,
            now);
        EXPECT_EQ(target.fileName, c.fileName) << c.name;
        EXPECT_EQ(target.folders, c.folders) << c.name;
    }
    core::EthiopianCalendarService::setCalendarType(true);
    const LedgerExportTarget ethiopian
        = ledgerExportTarget(context, {.store = store, .propertyId = "s1"}, onRoom, O::allPdf, now);
    core::EthiopianCalendarService::setCalendarType(false);
    EXPECT_EQ(ethiopian.folders.back(), QStringLiteral("2016")) << "the current Ethiopian year";
}

TEST_F(LedgerPaymentsTest, AContractsExcelExportIsSavedUnderItsTenantsFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const reports::ReportSaveEnvironment saved = reports::ReportSaveEnvironment::current();
    const auto nothing = [](QString) -> QCoro::Task<std::expected<void, QString>> {
        co_return std::expected<void, QString>();
    };
    reports::ReportSaveEnvironment::current().root = folder.filePath(QStringLiteral("Tavenor"));
    reports::ReportSaveEnvironment::current().actions = {nothing, nothing};
    open();
    auto *menu = inView<core::CraftedMenu>(QStringLiteral("ledger-export-c1"));
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->triggers().isEmpty());
    EXPECT_FALSE(menu->triggers().front()->accessibleName().isEmpty());
    menu->triggers().front()->click();
    core::CraftedMenuPanel *panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = menu->panel(QStringLiteral("popup"))) != nullptr; }));
    QAbstractButton *excel = nullptr;
    for (QAbstractButton *row : panel->rows())
        if (row->accessibleName() == QStringLiteral("Excel") && !excel)
            excel = row;
    ASSERT_NE(excel, nullptr);
    excel->click();
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            dialog = page->window()->findChild<core::CraftedDialog *>(QStringLiteral("fileActionDialog"));
            return dialog != nullptr;
        },
        20s));
    QStringList files;
    for (QDirIterator it(
             folder.path(), {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        files << QDir(folder.path()).relativeFilePath(it.next());
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(
        files.front().startsWith(QStringLiteral("Tavenor/Managed Properties/Room 7/Tenant Records/Meron "
                                                "Tesfaye/2024/Ledger_Meron Tesfaye_Room Room 7_")))
        << files.front().toStdString();
    if (core::CraftedModal *modal = core::CraftedModal::of(dialog))
        modal->pop();
    waitUntil(
        [&] { return !page->window()->findChild<QWidget *>(QStringLiteral("ledger-export-progress")); });
    reports::ReportSaveEnvironment::current() = saved;
}

// May paid late with its fee left unpaid; the details of May settle it, first refused, then paid.
TEST_F(LedgerPaymentsTest, AnUnpaidLateFeeIsSettledFromTheDetailsAndARefusalSaysWhy)
{
    auto finance = unpaidMayFee(query.data);
    finance->refusal = QStringLiteral("Bad state: The fee is no longer unpaid.");
    financeRecords = finance;
    open();

    auto *status = inView<QAbstractButton>(QStringLiteral("payment-status-r-may"));
    ASSERT_NE(status, nullptr);
    status->click();
    QAbstractButton *collect = nullptr;
    const auto findCollect = [&] {
        return (collect
                   = page->window()->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-fee-may")))
            != nullptr
            && collect->isVisible();
    };
    ASSERT_TRUE(waitUntil(findCollect));
    const auto settleAsTenant = [&] {
        collect->click();
        QAbstractButton *tenant = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            QWidget *sheet = page->window()->findChild<QWidget *>(QStringLiteral("collect-late-fee"));
            return sheet && (tenant = sheet->findChild<QAbstractButton *>(QStringLiteral("funding-tenant")));
        }));
        EXPECT_FALSE(page->window()
                         ->findChild<QWidget *>(QStringLiteral("collect-late-fee"))
                         ->findChild<QAbstractButton *>(QStringLiteral("funding-deposit")))
            << "no deposit held, so none offered";
        auto *save = page->window()->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-save"));
        EXPECT_FALSE(save->isEnabled()) << "nothing chosen yet";
        tenant->click();
        ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
        save->click();
    };

    settleAsTenant();
    QLabel *error = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        error = page->window()->findChild<QLabel *>(QStringLiteral("collect-late-fee-error"));
        return error && error->isVisible();
    }));
    EXPECT_EQ(error->text(), *finance->refusal);
    EXPECT_EQ(finance->settled, 0);
    ASSERT_TRUE(waitUntil(findCollect)) << "the fee stays unpaid and can be settled again";

    finance->refusal.reset();
    settleAsTenant();
    ASSERT_TRUE(waitUntil([&] { return finance->settled == 1 && !findCollect(); }));
    QLabel *shown = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        shown = page->window()->findChild<QLabel *>(QStringLiteral("fee-") + rentalDayKey(on(2024, 5, 1)));
        return shown && shown->isVisible();
    }));
    EXPECT_TRUE(shown->text().contains(QStringLiteral("Tenant paid directly")))
        << shown->text().toStdString();
}

// A fee settled whose records then cannot be read again: the details say its latest status is
// unknown; they do not show the read's failure as a refusal of the settlement (which was written).
TEST_F(LedgerPaymentsTest, AFeeSettledWhoseRecordsCannotBeReadAgainIsNotShownAsRefused)
{
    auto finance = unpaidMayFee(query.data);
    finance->unreadableAfterSettling = true;
    financeRecords = finance;
    open();
    inView<QAbstractButton>(QStringLiteral("payment-status-r-may"))->click();
    for (const char *step : {"collect-late-fee-fee-may", "funding-tenant"}) {
        QAbstractButton *button = shownButton(page->window(), QString::fromLatin1(step));
        ASSERT_NE(button, nullptr) << step;
        button->click();
    }
    QAbstractButton *save = shownButton(page->window(), QStringLiteral("collect-late-fee-save"));
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    save->click();
    ASSERT_TRUE(
        waitUntil([&] { return visibleIn(page->window(), QStringLiteral("fee-status-unavailable")); }));
    EXPECT_EQ(finance->settled, 1);
    EXPECT_EQ(visibleIn(page->window(), QStringLiteral("collect-late-fee-error")), nullptr);
}

// For an Amharic landlord the store's refusal of a settlement, given in English, reads in Amharic.
TEST_F(LedgerPaymentsTest, AFeeSettlementRefusedReadsInTheLandlordsLanguage)
{
    struct EnglishAgain {
        ~EnglishAgain() { runTask(LocaleSettings::setLocale(AppLocale::en)); }
    } englishAgain;
    runTask(LocaleSettings::setLocale(AppLocale::am));
    auto finance = unpaidMayFee(query.data);
    finance->refusal = QStringLiteral("Bad state: The late fee changed. Review the payment again.");
    financeRecords = finance;
    open();
    auto *status = inView<QAbstractButton>(QStringLiteral("payment-status-r-may"));
    ASSERT_NE(status, nullptr);
    status->click();
    QWidget *window = page->window();
    ASSERT_TRUE(settleMayFeeAsTenant(window));
    const QString amharic = SlangUtils::tr(QStringLiteral("lateFeeChangedReview"));
    QLabel *error = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        error = window->findChild<QLabel *>(QStringLiteral("collect-late-fee-error"));
        return error && error->isVisible() && error->text() == amharic;
    })) << (error ? error->text().toStdString() : std::string("no refusal shown"));
    EXPECT_NE(amharic, QStringLiteral("The late fee changed. Review the payment again."));
    EXPECT_EQ(finance->settled, 0);
}

// The details of May, opened in English with a settlement refused, read in Amharic once the
// landlord switches while they are shown: the header, the rows, the refusal and the fee's button,
// which keeps the keyboard.
TEST_F(LedgerPaymentsTest, TheOpenDetailsFollowALanguageChosenWhileShown)
{
    struct EnglishAgain {
        ~EnglishAgain() { runTask(LocaleSettings::setLocale(AppLocale::en)); }
    } englishAgain;
    auto finance = unpaidMayFee(query.data);
    finance->refusal = QStringLiteral("Bad state: The late fee changed. Review the payment again.");
    financeRecords = finance;
    open();
    auto *status = inView<QAbstractButton>(QStringLiteral("payment-status-r-may"));
    ASSERT_NE(status, nullptr);
    status->click();
    QWidget *window = page->window();
    const auto collectButton
        = [&] { return shownIn<QAbstractButton>(window, QStringLiteral("collect-late-fee-fee-may")); };
    const auto shownLabel = [&](const QString &name) { return shownIn<QLabel>(window, name); };
    ASSERT_TRUE(settleMayFeeAsTenant(window));
    ASSERT_TRUE(waitUntil([&] {
        QLabel *error = shownLabel(QStringLiteral("collect-late-fee-error"));
        return error && error->text() == QStringLiteral("The late fee changed. Review the payment again.");
    }));
    ASSERT_TRUE(waitUntil([&] { return collectButton() != nullptr; }));
    collectButton()->setFocus(Qt::TabFocusReason);
    auto *host = window->findChild<QWidget *>(QStringLiteral("payment-details-host"));
    ASSERT_NE(host, nullptr);
    core::CraftedModal *modal = core::CraftedModal::of(host);
    ASSERT_NE(modal, nullptr);
    const QString englishTitle = SlangUtils::tr(QStringLiteral("paymentDetails"));
    ASSERT_EQ(modal->surface()->accessibleName(), englishTitle);

    runTask(LocaleSettings::setLocale(AppLocale::am));
    const auto amharic = [](const char *key) { return SlangUtils::tr(QString::fromLatin1(key)); };
    ASSERT_NE(amharic("paymentDetails"), englishTitle);
    EXPECT_TRUE(waitUntil([&] {
        QLabel *error = shownLabel(QStringLiteral("collect-late-fee-error"));
        return error && error->text() == amharic("lateFeeChangedReview");
    }));
    EXPECT_EQ(modal->surface()->accessibleName(), amharic("paymentDetails"));
    QAbstractButton *collect = collectButton();
    ASSERT_NE(collect, nullptr);
    EXPECT_EQ(collect->text(), amharic("collectLateFee"));
    EXPECT_TRUE(waitUntil([&] { return collect->hasFocus(); })) << "the keyboard stays on the fee's button";
    QStringList shown;
    for (QLabel *label : host->findChildren<QLabel *>())
        if (label->isVisible())
            shown << label->text();
    EXPECT_TRUE(shown.contains(amharic("amountReceived"))) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Amount received")));
}

// On a window 800 px high, the fee's sheet with the deposit and the agreement chosen still shows
// its Save whole, inside the window and the sheet.
TEST_F(LedgerPaymentsTest, TheFeeSheetShowsItsSaveWholeOnAShortWindow)
{
    auto finance = unpaidMayFeeWithDeposit(query.data);
    financeRecords = finance;
    open();
    page->resize(1280, 800);
    drainEvents();
    QWidget *sheet = feeSheetOfMay(*page);
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QAbstractButton *>(QStringLiteral("funding-deposit"))->click();
    drainEvents();
    QAbstractButton *agreed = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *button : sheet->findChildren<QAbstractButton *>())
            if (button->isVisible()
                && button->accessibleName().startsWith(
                    QStringLiteral("The landlord and tenant agreed to this charge")))
                agreed = button;
        return agreed != nullptr;
    }));
    agreed->click();
    auto *save = sheet->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-save"));
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    // Every ancestor up to the window shows the whole button, once the sheet has come to rest.
    const auto inWindow = [&] { return QRect(save->mapTo(page->window(), QPoint(0, 0)), save->size()); };
    const auto shownWhole = [&] {
        for (QWidget *up = save->parentWidget(); up && up != page->window(); up = up->parentWidget())
            if (!QRect(up->mapTo(page->window(), QPoint(0, 0)), up->size()).contains(inWindow()))
                return false;
        return page->window()->rect().contains(inWindow());
    };
    waitUntil(shownWhole);
    if (!screensFolder().isEmpty())
        page->window()->grab().save(screensFolder() + QStringLiteral("/collect-late-fee-800-light-en.png"));
    for (QWidget *up = save->parentWidget(); up && up != page->window(); up = up->parentWidget()) {
        const QRect shown(up->mapTo(page->window(), QPoint(0, 0)), up->size());
        EXPECT_TRUE(shown.contains(inWindow()))
            << up->metaObject()->className() << " " << up->objectName().toStdString() << " shows "
            << shown.y() << "+" << shown.height() << ", the button is at " << inWindow().y() << "+"
            << inWindow().height();
    }
    EXPECT_TRUE(page->window()->rect().contains(inWindow()));
    save->click();
    EXPECT_TRUE(waitUntil([&] { return finance->settled == 1; }));
}

// The money sheets by keyboard: a card or chip pressed with Space keeps the focus on the control that
// replaces it, and Tab goes on down the sheet to its Confirm or Save last (the sections made again
// went after it to the window's end, and the focus to whatever followed the pressed control).
TEST_F(LedgerPaymentsTest, AChoicePressedByKeyboardKeepsTheFocusAndTabEndsOnTheSheetsButton)
{
    auto finance = unpaidMayFeeWithDeposit(query.data);
    financeRecords = finance;
    open();
    QApplication::setActiveWindow(page->window());

    inView<QPushButton>(QStringLiteral("ledger-pinned-record-payment"))->click();
    RecordRentalPaymentSheet *shown = sheet();
    ASSERT_NE(shown, nullptr);
    auto *custom = shown->findChild<PaymentChoiceCard *>(QStringLiteral("custom-payment-date"));
    ASSERT_NE(custom, nullptr);
    custom->button()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_EQ(shown->state().dateChoice(), RentalPaymentDateChoice::custom);
    EXPECT_TRUE(focused().startsWith(QStringLiteral("Select Custom Date"))) << focused().toStdString();
    EXPECT_EQ(tabTo(shown->confirmButton()), "Payment Date > Confirm payment");
    QAbstractButton *close = nullptr;
    for (auto *button : page->window()->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->accessibleName() == QStringLiteral("Close"))
            close = button;
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(waitUntil([&] { return !page->window()->findChild<RecordRentalPaymentSheet *>(); }));

    QWidget *fee = feeSheetOfMay(*page);
    ASSERT_NE(fee, nullptr);
    auto *fromDeposit = fee->findChild<QAbstractButton *>(QStringLiteral("funding-deposit"));
    auto *save = fee->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-save"));
    fromDeposit->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    EXPECT_EQ(focused(), QStringLiteral("From security deposit"));
    // Save waits for the agreement; then it is the next stop.
    const QString agreement
        = QStringLiteral("The landlord and tenant agreed to this charge and funding source.");
    QWidget *agree = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *button : fee->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->accessibleName() == agreement)
                agree = button;
        return agree != nullptr;
    }));
    EXPECT_EQ(tabTo(agree), "Waived > " + agreement.toStdString());
    key(Qt::Key_Space);
    EXPECT_EQ(focused(), agreement);
    ASSERT_TRUE(save->isEnabled());
    EXPECT_EQ(tabTo(save), "Save Changes");
    key(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return finance->settled == 1; }));
}

// The expenses tab's sheets by keyboard: a sheet opens on its first field, a choice pressed with
// Space keeps the focus, and Tab goes down the sheet in the order it is drawn, its Save last (the
// choices drawn again went after Save to the window's end, and the focus to whatever followed the
// pressed choice).
TEST_F(LedgerPaymentsTest, TheExpensesTabsSheetsKeepTheKeyboardsPlace)
{
    auto finance = std::make_shared<FeeRecords>(query.data);
    RentalFinanceEntry received
        = roomEntry(QStringLiteral("held-1"), RentalFinanceKind::depositReceived, 2000, on(2024, 4, 1));
    const properties::PropertyLog expense = sinkExpense();
    finance->logs = {FeeRecords::logOf(received), expense};
    financeRecords = finance;
    open();
    QApplication::setActiveWindow(page->window());
    const auto visible = [&](const QString &name) { return visibleIn(page->window(), name); };
    const auto press = [&](const QString &name) {
        QAbstractButton *button = shownButton(page->window(), name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
    };
    const QString agreement
        = QStringLiteral("The landlord and tenant agreed to this charge and funding source.");

    press(QStringLiteral("contract-expenses-tab-c1"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("contract-expense-log-sink")) != nullptr; }));

    press(QStringLiteral("contract-expense-log-sink"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("expense-funding")) != nullptr; }));
    press(QStringLiteral("funding-tenant"));
    EXPECT_EQ(focused().toStdString(), "Tenant paid directly");
    QWidget *save = visible(QStringLiteral("expense-funding-save"));
    ASSERT_NE(save, nullptr);
    QWidget *agree = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (agree = visible(QStringLiteral("rental-agreement-choice"))); }));
    agree = agree->findChild<QAbstractButton *>() ? agree->findChild<QAbstractButton *>() : agree;
    EXPECT_EQ(tabTo(agree), "From security deposit > " + agreement.toStdString());
    key(Qt::Key_Space);
    EXPECT_EQ(focused().toStdString(), agreement.toStdString());
    EXPECT_EQ(tabTo(save), "Save Changes");
    core::CraftedModal::of(save)->pop();
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("expense-funding")) == nullptr; }));

    // Each deposit sheet opens on its first field: the amount of a deposit received (no required
    // deposit, so no choices above it), the first choice of a refund.
    press(QStringLiteral("deposit-record"));
    QWidget *amount = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (amount = visible(QStringLiteral("deposit-amount"))) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return amount->hasFocus(); })) << "the focus on " << focused().toStdString();
    core::CraftedModal::of(amount)->pop();
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("deposit-sheet")) == nullptr; }));
    press(QStringLiteral("deposit-refund"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("deposit-refund-amount")) != nullptr; }));
    const QString refundAll = WindowDriver::nameOf(
        visible(QStringLiteral("deposit-refund-amount"))->findChild<QAbstractButton *>());
    EXPECT_TRUE(waitUntil([&] { return focused() == refundAll; }))
        << "the focus on " << focused().toStdString();
    press(QStringLiteral("deposit-refund-amount"));
    EXPECT_EQ(focused().toStdString(), refundAll.toStdString());
    save = visible(QStringLiteral("deposit-save"));
    ASSERT_NE(save, nullptr);
    const std::string passed = tabTo(save);
    EXPECT_TRUE(passed.ends_with("Description > Save Changes")) << passed;
    EXPECT_TRUE(passed.starts_with("Custom amount")) << passed;
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return finance->deposits.size() == 1; }));
    EXPECT_DOUBLE_EQ(finance->deposits.front().amount, 2000);
}

// The completion sheet of the lease and reminder screens is the shared completion card; a choice
// closes the sheet before its flow starts.
TEST_F(LedgerPaymentsTest, TheCompletionSheetIsTheSharedCardAndClosesBeforeItsChoice)
{
    open();
    leasing::PaymentAdjustmentDialogs dialogs;
    const leasing::ContractActionHost host {page.get(), router.context(), &leaseBloc, std::nullopt, {}};
    dialogs.showContractCompletionDialog(
        host, query.data.contracts.front(), query.data.agreements.front(), {}, {});
    const auto shown = [&](const QString &name) -> QWidget * {
        for (QWidget *w : page->window()->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    ContractCompletionCard *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget *sheet = shown(QStringLiteral("contractCompletionSheet"));
        return sheet && (card = sheet->findChild<ContractCompletionCard *>());
    }));
    for (const char *name : {"finish", "extend", "renew", "newLease"})
        EXPECT_NE(
            card->findChild<QPushButton *>(QStringLiteral("completion-") + QLatin1String(name)), nullptr)
            << name;
    card->findChild<QPushButton *>(QStringLiteral("completion-extend"))->click();
    EXPECT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("extendContractSheet"))
            && !shown(QStringLiteral("contractCompletionSheet"));
    }));
}

// The completion sheet of a contract whose terms changed, handed only its current agreement: the
// months paid under the earlier one still count, so no extension ends before them.
TEST_F(LedgerPaymentsTest, TheCompletionSheetsExtensionKeepsThePeriodsPaidUnderEarlierTerms)
{
    // April to July paid under a1; a2, the terms in force, came later.
    for (int month : {5, 6, 7})
        query.data.payments.push_back(
            monthReceipt(QStringLiteral("r-%1").arg(month), on(2024, month, 1), month));
    AgreementModel current = query.data.agreements.front();
    current.agreementId = QStringLiteral("a2");
    current.updatedAt = on(2024, 6, 1);
    query.data.agreements.push_back(current);
    open();
    const QList<PaymentModel> payments(query.data.payments.begin(), query.data.payments.end());
    leasing::PaymentAdjustmentDialogs dialogs;
    const leasing::ContractActionHost host {
        page.get(), router.context(), &leaseBloc, std::nullopt, [this] { return clock.now(); }};
    QWidget *window = page->window();
    struct Case {
        const char *months;
        bool refused;
    };
    for (const Case c : {Case {"3 Months", true}, Case {"5 Months", false}}) {
        SCOPED_TRACE(c.months);
        dialogs.showContractCompletionDialog(host, query.data.contracts.front(), current, payments, {});
        QAbstractButton *extend = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (extend = shownButton(window, QStringLiteral("completion-extend"))); }));
        extend->click();
        QWidget *sheet = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (sheet = visibleIn(window, QStringLiteral("extendContractSheet"))); }));
        const auto dropdown = [&](const QString &name) -> core::CraftedDropdownField * {
            for (auto *field : sheet->findChildren<core::CraftedDropdownField *>())
                if (field->accessibleName() == name && field->isVisible())
                    return field;
            return nullptr;
        };
        ASSERT_TRUE(pickDropdownEntry(dropdown(QStringLiteral("Year")), QStringLiteral("Not Set")));
        ASSERT_TRUE(pickDropdownEntry(dropdown(QStringLiteral("Month")), QString::fromLatin1(c.months)));
        drainEvents();
        shownButton(window, QStringLiteral("applyExtension"))->click();
        drainEvents();
        if (c.refused) {
            auto *refusal = qobject_cast<QLabel *>(visibleIn(window, QStringLiteral("extendMonthsError")));
            ASSERT_NE(refusal, nullptr) << "an end before the last month paid was taken";
            EXPECT_EQ(refusal->text(), router.context().text(QStringLiteral("contractDurationConflict")));
            EXPECT_TRUE(writes.edited.isEmpty());
            core::CraftedModal::of(sheet)->pop();
        } else {
            ASSERT_TRUE(waitUntil([&] { return writes.edited.size() == 1; }));
            EXPECT_EQ(writes.edited.front().contractEndDate, on(2024, 9, 1));
        }
        ASSERT_TRUE(waitUntil([&] { return !visibleIn(window, QStringLiteral("extendContractSheet")); }));
        drainEvents();
    }
}

// The details closed at once after the fee's Save: the choice made is still written.
TEST_F(LedgerPaymentsTest, AFeeSettledAsTheDetailsCloseIsStillSettled)
{
    auto finance = unpaidMayFee(query.data);
    financeRecords = finance;
    open();
    inView<QAbstractButton>(QStringLiteral("payment-status-r-may"))->click();
    QAbstractButton *collect = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        collect = page->window()->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-fee-may"));
        return collect && collect->isVisible();
    }));
    // The details' own sheet and its Close button.
    QAbstractButton *closeDetails = nullptr;
    for (auto *button : page->window()->findChildren<QAbstractButton *>())
        if (button->accessibleName() == QStringLiteral("Close") && button->isVisible())
            closeDetails = button;
    ASSERT_NE(closeDetails, nullptr);
    collect->click();
    QAbstractButton *tenant = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget *sheet = page->window()->findChild<QWidget *>(QStringLiteral("collect-late-fee"));
        return sheet && (tenant = sheet->findChild<QAbstractButton *>(QStringLiteral("funding-tenant")));
    }));
    tenant->click();
    auto *save = page->window()->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-save"));
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    save->click();
    // The fee's sheet goes; the details are closed before its answer is taken.
    QPointer<QAbstractButton> saved(save);
    ASSERT_TRUE(waitUntil([&] { return !saved || !saved->isVisible(); }));
    closeDetails->click();
    EXPECT_TRUE(waitUntil([&] { return finance->settled == 1; })) << "the fee chosen was dropped";
}

// An overstay fee not tied to a receipt is read with the ledger: it shows on the Payments tab
// before any Expenses tab has loaded the contract's records; pressed, its sheet is named for it.
TEST_F(LedgerPaymentsTest, AnOverstayFeeShowsOnThePaymentsTabBeforeTheExpensesTabLoads)
{
    RentalFinanceEntry fee
        = roomEntry(QStringLiteral("fee-overstay"), RentalFinanceKind::overstayFee, 250, on(2024, 6, 2));
    fee.funding = RentalFunding::unpaid;
    auto finance = std::make_shared<FeeRecords>(query.data);
    finance->logs = {FeeRecords::logOf(fee)};
    financeRecords = finance;
    open();
    ASSERT_TRUE(
        waitUntil([&] { return inView<QWidget>(QStringLiteral("contract-fee-fee-overstay")) != nullptr; }));
    auto *sections = inView<ContractLedgerSections>(QStringLiteral("contract-ledger-sections-c1"));
    ASSERT_NE(sections, nullptr);
    EXPECT_FALSE(sections->showingFinance());
    EXPECT_FALSE(sections->snapshot().has_value()) << "nothing of the Expenses tab was loaded";

    inView<QWidget>(QStringLiteral("contract-fee-fee-overstay"))->findChild<QAbstractButton *>()->click();
    QWidget *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (sheet = page->window()->findChild<QWidget *>(QStringLiteral("collect-late-fee")))
            && sheet->isVisible();
    }));
    core::CraftedModal *modal = core::CraftedModal::of(sheet);
    ASSERT_NE(modal, nullptr);
    QStringList titles;
    for (QLabel *label : modal->surface()->findChildren<QLabel *>(QStringLiteral("title")))
        titles << label->text();
    for (auto *label : modal->surface()->findChildren<core::ElidedText *>(QStringLiteral("title")))
        titles << label->text();
    EXPECT_EQ(titles.join(u'|').toStdString(), "Overstay Fee");
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("collect-late-fee-amount"))->text().toStdString(),
        "250 ETB");
    sheet->findChild<QAbstractButton *>(QStringLiteral("funding-tenant"))->click();
    drainEvents();
    sheet->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-save"))->click();
    EXPECT_TRUE(waitUntil([&] { return finance->settled == 1; }));
}

// The ledger drawn again while the deposit sheet is open (a write's re-read, a sync): the deposit
// saved in the sheet is still written.
TEST_F(LedgerPaymentsTest, ADepositSavedAfterTheLedgerWasDrawnAgainIsWritten)
{
    auto finance = std::make_shared<FeeRecords>(query.data);
    financeRecords = finance;
    open();
    const auto visible = [&](const QString &name) { return visibleIn(page->window(), name); };
    QWidget *tab = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tab = visible(QStringLiteral("contract-expenses-tab-c1"))); }));
    (qobject_cast<QAbstractButton *>(tab) ? qobject_cast<QAbstractButton *>(tab)
                                          : tab->findChild<QAbstractButton *>())
        ->click();
    QAbstractButton *record = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        record = qobject_cast<QAbstractButton *>(visible(QStringLiteral("deposit-record")));
        return record && record->isEnabled();
    }));
    record->click();
    QLineEdit *amount = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (amount = qobject_cast<QLineEdit *>(visible("deposit-amount"))); }));
    for (auto *sections : page->findChildren<ContractLedgerSections *>())
        delete sections;
    drainEvents();
    QTest::keyClicks(amount, QStringLiteral("6000"));
    auto *save = qobject_cast<QAbstractButton *>(visible(QStringLiteral("deposit-save")));
    ASSERT_NE(save, nullptr);
    save->click();
    EXPECT_TRUE(waitUntil([&] { return finance->deposits.size() == 1; })) << "the deposit saved was dropped";
}

// A payment confirmed in the record sheet is written whatever became of the ledger under the sheet:
// read again (the read model's update, drawn once the sheet closes) or the page that held it
// replaced (as a guide or a workspace replaces its content), from the pinned button or the first unpaid
// period's row.
TEST_F(LedgerPaymentsTest, APaymentConfirmedWhileTheLedgerWasDrawnAgainIsWritten)
{
    const struct {
        const char *opener;
        bool pageReplaced;
    } cases[] = {{"Record Payment", false}, {"Record Payment", true}, {"Record Payment: -", false},
        {"Record Payment: -", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.opener) + (c.pageReplaced ? ", page replaced" : ", read again"));
        query.data = roomLedger();
        notifier.notify(core::DataType::lease);
        auto *host = new QWidget;
        const auto cleanup = qScopeGuard([&] {
            page.reset();
            delete host;
            drainEvents();
        });
        open();
        auto *column = new QVBoxLayout(host);
        column->addWidget(page.get());
        host->resize(1280, 900);
        host->show();
        QPushButton *opener = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (opener = named<QPushButton>(QString::fromUtf8(c.opener))); }));
        const int before = int(writes.recorded.size());
        const int reads = query.reads;
        opener->click();
        RecordRentalPaymentSheet *shown = sheet();
        ASSERT_NE(shown, nullptr);
        if (c.pageReplaced)
            page.reset();
        else {
            notifier.notify(core::DataType::lease);
            ASSERT_TRUE(waitUntil([&] { return query.reads > reads && ledgerBloc.isIdle(); }));
        }
        drainEvents();
        ASSERT_TRUE(waitUntil([&] { return shown->confirmButton()->isVisible(); }));
        shown->confirmButton()->click();
        EXPECT_TRUE(waitUntil([&] { return int(writes.recorded.size()) == before + 1; }))
            << "the confirmed payment was dropped";
        EXPECT_TRUE(
            waitUntil([&] { return leaseBloc.isIdle() && !host->findChild<RecordRentalPaymentSheet *>(); }));
        if (!c.pageReplaced) {
            // The ledger drawn once the sheet closed shows the payment.
            ASSERT_TRUE(
                waitUntil([&] { return ledgerBloc.isIdle() && page->shown() == LedgerPage::Shown::ledger; }));
            EXPECT_TRUE(waitUntil([&] {
                return shownText(QStringLiteral("ledger-due-c1")) == QStringLiteral("1,000 ETB");
            })) << shownText(QStringLiteral("ledger-due-c1")).toStdString();
        }
    }
}

// Switching to the Expenses tab opens no window of its own (a control shown before its row was
// placed flashed as one and took the window's focus from the keyboard).
TEST_F(LedgerPaymentsTest, TheExpensesTabOpensInsideTheWindow)
{
    financeRecords = std::make_shared<FeeRecords>(query.data);
    open();
    struct WindowsShown : QObject {
        QStringList names;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (auto *widget = qobject_cast<QWidget *>(watched);
                widget && event->type() == QEvent::Show && widget->isWindow())
                names << widget->objectName();
            return false;
        }
    } shown;
    qApp->installEventFilter(&shown);
    ASSERT_NO_FATAL_FAILURE(pressExpensesTab(QStringLiteral("c1")));
    EXPECT_TRUE(waitUntil([&] {
        auto *sections
            = page->findChild<ContractLedgerSections *>(QStringLiteral("contract-ledger-sections-c1"));
        return sections && sections->showingFinance();
    }));
    drainEvents();
    qApp->removeEventFilter(&shown);
    EXPECT_TRUE(shown.names.isEmpty()) << shown.names.join(u',').toStdString();
}

// The Expenses & deposit tab of a ledger hidden meanwhile (another tab of the workspace shown) reads
// nothing on a log written elsewhere; shown again, it reads the contract's records. It followed every
// change notice itself, the page hidden or not.
TEST_F(LedgerPaymentsTest, TheExpensesTabOfAHiddenLedgerReadsOnceShownAgain)
{
    auto finance = std::make_shared<FeeRecords>(query.data);
    financeRecords = finance;
    open();
    ASSERT_NO_FATAL_FAILURE(pressExpensesTab(QStringLiteral("c1")));
    const auto sections = [&] {
        return page->findChild<ContractLedgerSections *>(QStringLiteral("contract-ledger-sections-c1"));
    };
    ASSERT_TRUE(waitUntil([&] { return sections() && sections()->snapshot() && !sections()->isLoading(); }));
    drainEvents();
    const int loads = finance->loads;

    page->hide();
    core::DataChangeNotifier::instance().notify(core::DataType::log);
    auto *reads = sections()->findChild<routing::PageReads *>(
        QStringLiteral("pageReads"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(reads, nullptr);
    ASSERT_TRUE(waitUntil([&] { return reads->isStale(); }));
    drainEvents();
    EXPECT_EQ(finance->loads, loads) << "read while hidden";
    page->show();
    ASSERT_TRUE(waitUntil([&] { return finance->loads > loads; }));
}

// A new rent saved in the terms editor after the ledger was read and drawn again under it (the
// editor's card gone) still reaches the lease controller.
TEST_F(LedgerPaymentsTest, ARentSavedAfterTheLedgerWasDrawnAgainIsSent)
{
    open();
    QPointer<QAbstractButton> strip = inView<QAbstractButton>(QStringLiteral("payment-terms-strip"));
    ASSERT_NE(strip, nullptr);
    strip->click();
    QWidget *choice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (choice = page->window()->findChild<QWidget *>(QStringLiteral("terms-rent-choice")));
    }));
    (qobject_cast<QAbstractButton *>(choice) ? qobject_cast<QAbstractButton *>(choice)
                                             : choice->findChild<QAbstractButton *>())
        ->click();
    QLineEdit *amount = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto *field = page->window()->findChild<QWidget *>(QStringLiteral("terms-rent-field"));
        amount = field ? field->findChild<QLineEdit *>() : nullptr;
        return amount && amount->isVisible();
    }));
    notifier.notify(core::DataType::lease);
    ASSERT_TRUE(waitUntil([&] { return !strip && ledgerBloc.isIdle(); })) << "the ledger was not drawn again";
    amount->selectAll();
    QTest::keyClicks(amount, QStringLiteral("1200"));
    auto *save = page->window()->findChild<QPushButton *>(QStringLiteral("terms-save"));
    ASSERT_NE(save, nullptr);
    save->click();
    ASSERT_TRUE(waitUntil([&] { return writes.edited.size() == 1; })) << "the rent saved was dropped";
}

// The terms editor by keyboard: Enter in the visible field saves as the button does; an emptied
// cycle says "Required" beside its field and sends nothing.
TEST_F(LedgerPaymentsTest, TheTermsEditorSavesOnEnterAndRefusesAnEmptyField)
{
    open();
    QApplication::setActiveWindow(page->window());
    const auto field = [&](const char *choice, const char *name) -> QLineEdit * {
        QAbstractButton *card = shownButton(page->window(), QString::fromLatin1(choice));
        if (!card)
            return nullptr;
        card->click();
        QLineEdit *edit = nullptr;
        waitUntil([&] {
            QWidget *holder = visibleIn(page->window(), QString::fromLatin1(name));
            edit = holder ? holder->findChild<QLineEdit *>() : nullptr;
            return edit && edit->hasFocus();
        });
        return edit;
    };
    inView<QAbstractButton>(QStringLiteral("payment-terms-strip"))->click();
    QLineEdit *cycle = field("terms-cycle-choice", "terms-cycle-field");
    ASSERT_NE(cycle, nullptr);
    cycle->selectAll();
    QTest::keyClick(cycle, Qt::Key_Backspace);
    QTest::keyClick(cycle, Qt::Key_Return);
    QLabel *required = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *label : page->window()->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == QStringLiteral("Required"))
                required = label;
        return required != nullptr;
    }));
    EXPECT_TRUE(writes.edited.isEmpty());

    QLineEdit *rent = field("terms-rent-choice", "terms-rent-field");
    ASSERT_NE(rent, nullptr);
    rent->selectAll();
    QTest::keyClicks(rent, QStringLiteral("1250"));
    QTest::keyClick(rent, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return writes.edited.size() == 1; })) << "Enter saved nothing";
    EXPECT_DOUBLE_EQ(writes.editedTerms.front().rentPrice.value_or(0), 1250);
}

// The expenses tab of the room's contract over the test's finance records: a deposit received, a
// refund held to what the deposit holds, their history, and an expense resolved by who paid.
TEST_F(LedgerPaymentsTest, TheDepositAndTheExpensesAreKeptFromTheExpensesTab)
{
    auto finance = std::make_shared<FeeRecords>(query.data);
    const properties::PropertyLog expense = sinkExpense();
    finance->logs = {expense};
    financeRecords = finance;
    open();
    const auto visible = [&](const QString &name) { return visibleIn(page->window(), name); };
    const auto shown = [&](const QString &name) {
        auto *label = qobject_cast<QLabel *>(visible(name));
        return label ? label->text() : QStringLiteral("<none>");
    };
    const auto click = [&](const QString &name) {
        QAbstractButton *button = shownButton(page->window(), name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
    };
    const auto typeAmount = [&](const QString &text) {
        QLineEdit *field = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (field = qobject_cast<QLineEdit *>(visible("deposit-amount"))); }));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    };

    click(QStringLiteral("contract-expenses-tab-c1"));
    ASSERT_TRUE(waitUntil(
        [&] { return shown(QStringLiteral("contract-depositHeld-c1")) == QStringLiteral("0 ETB"); }));
    EXPECT_EQ(visible(QStringLiteral("payments-table-c1")), nullptr) << "the payments stay on their tab";

    // A deposit received: no required deposit, so the amount alone; 0.001 is refused.
    click(QStringLiteral("deposit-record"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("deposit-sheet")) != nullptr; }));
    EXPECT_EQ(visible(QStringLiteral("deposit-required-amount")), nullptr);
    typeAmount(QStringLiteral("0.001"));
    click(QStringLiteral("deposit-save"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("deposit-amount-error")) != nullptr; }));
    EXPECT_EQ(shown(QStringLiteral("deposit-amount-error")),
        QStringLiteral("Review the rental terms and enter valid amounts. Check the currency, rent and "
                       "payment frequency."));
    EXPECT_TRUE(finance->deposits.isEmpty());
    typeAmount(QStringLiteral("1250.5"));
    EXPECT_EQ(qobject_cast<QLineEdit *>(visible(QStringLiteral("deposit-amount")))->text(),
        QStringLiteral("1,250.5"));
    click(QStringLiteral("deposit-save"));
    ASSERT_TRUE(waitUntil([&] { return finance->deposits.size() == 1; }));
    EXPECT_DOUBLE_EQ(finance->deposits.front().amount, 1250.5);
    ASSERT_TRUE(waitUntil(
        [&] { return shown(QStringLiteral("contract-depositHeld-c1")) == QStringLiteral("1,250.5 ETB"); }));

    const auto look = [&](const ScreenVariant &variant) {
        applyLook(variant);
        drainEvents();
    };
    writeScreens(*page, QStringLiteral("ledger-deposit"), {.bothCalendars = true, .apply = look});
    // Narrowed after it was drawn wide, the deposit's section still holds its refund button whole.
    page->resize(400, 900);
    drainEvents();
    {
        QWidget *refund = visible(QStringLiteral("deposit-refund"));
        ASSERT_NE(refund, nullptr);
        QWidget *section = refund->parentWidget();
        while (section && !qobject_cast<PaymentWorkflowSection *>(section))
            section = section->parentWidget();
        ASSERT_NE(section, nullptr);
        EXPECT_GE(section->height(), refund->mapTo(section, QPoint(0, refund->height())).y())
            << "the section is cut above the button's bottom";
    }
    {
        // Scrolled to its end, the list's last card stays clear of the back-to-top button.
        LedgerView *view = page->ledgerView();
        auto *scroll = view->findChild<QScrollArea *>(QStringLiteral("ledger-scroll"));
        ASSERT_NE(scroll, nullptr);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        drainEvents();
        QWidget *toTop = visible(QStringLiteral("scrollToTop"));
        ASSERT_NE(toTop, nullptr);
        QWidget *card = visible(QStringLiteral("ledger-contract-c1"));
        ASSERT_NE(card, nullptr);
        EXPECT_LE(card->mapTo(view, QPoint(0, card->height())).y(), toTop->mapTo(view, QPoint(0, 0)).y())
            << "the button covers the end of the card";
        scroll->verticalScrollBar()->setValue(0);
    }
    page->resize(1280, 900);
    drainEvents();

    // A refund above what is held is refused beside its field; the held amount is offered.
    click(QStringLiteral("deposit-refund"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("deposit-refund-amount")) != nullptr; }));
    // The sheet opened anew over the page drawn in the variant's look.
    writeScreens(*page, QStringLiteral("deposit-refund-sheet"),
        {.bothCalendars = true, .apply = [&](const ScreenVariant &variant) {
             if (QWidget *open = visible(QStringLiteral("deposit-refund-amount")))
                 if (core::CraftedModal *modal = core::CraftedModal::of(open)) {
                     modal->pop();
                     waitUntil([&] { return !visible(QStringLiteral("deposit-refund-amount")); });
                 }
             look(variant);
             click(QStringLiteral("deposit-refund"));
             EXPECT_TRUE(
                 waitUntil([&] { return visible(QStringLiteral("deposit-refund-amount")) != nullptr; }));
         }});
    typeAmount(QStringLiteral("2000"));
    click(QStringLiteral("deposit-save"));
    ASSERT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("deposit-amount-error"))
            == QStringLiteral("The refund cannot exceed the deposit available on the selected date.");
    }));
    click(QStringLiteral("deposit-refund-amount"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("deposit-amount")) == nullptr; }));
    click(QStringLiteral("deposit-save"));
    ASSERT_TRUE(waitUntil([&] { return finance->deposits.size() == 2; }));
    EXPECT_EQ(finance->deposits.back().kind, RentalFinanceKind::depositRefunded);
    EXPECT_DOUBLE_EQ(finance->deposits.back().amount, 1250.5);
    ASSERT_TRUE(waitUntil(
        [&] { return shown(QStringLiteral("contract-depositHeld-c1")) == QStringLiteral("0 ETB"); }));

    // The history lists both records, newest first.
    click(QStringLiteral("contract-finance-history-button"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("contract-finance-history")) != nullptr; }));
    const auto entries
        = visible(QStringLiteral("contract-finance-history"))->findChildren<PaymentWorkflowSection *>();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.front()->objectName(),
        QStringLiteral("finance-history-entry-") + finance->deposits.back().id);
    // Each record's amount and who paid stand together in a tinted box.
    for (PaymentWorkflowSection *entry : entries)
        EXPECT_NE(entry->findChild<PaymentTintedBox *>(), nullptr) << entry->objectName().toStdString();
    core::CraftedModal::of(visible(QStringLiteral("contract-finance-history")))->pop();
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("contract-finance-history")) == nullptr; }));

    // The sink: nothing held, so the deposit cannot pay it even when agreed; the landlord can.
    click(QStringLiteral("contract-expense-log-sink"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("expense-funding")) != nullptr; }));
    click(QStringLiteral("funding-deposit"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("rental-agreement-choice")) != nullptr; }));
    click(QStringLiteral("rental-agreement-choice"));
    drainEvents();
    EXPECT_FALSE(
        qobject_cast<QAbstractButton *>(visible(QStringLiteral("expense-funding-save")))->isEnabled());
    click(QStringLiteral("funding-landlord"));
    ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("rental-agreement-choice")) == nullptr; }));
    click(QStringLiteral("expense-funding-save"));
    ASSERT_TRUE(waitUntil([&] { return finance->settlements.size() == 1; }));
    EXPECT_EQ(finance->settlements.front().funding, RentalFunding::landlord);
    EXPECT_EQ(finance->settlements.front().contractId, QStringLiteral("c1"));
    EXPECT_DOUBLE_EQ(finance->settlements.front().amount, 500);
}

TEST(LedgerHistory, YearsArrowsAndSearchFollowTheEndedContracts)
{
    const auto ended = [](int year, const char *tenant, const char *property) {
        LedgerContractSummary s;
        s.ended = true;
        s.startYear = year;
        s.tenantName = QString::fromUtf8(tenant);
        s.propertyName = QString::fromUtf8(property);
        return s;
    };
    LedgerContractSummary running = ended(2024, "Sara", "Room 1");
    running.ended = false;
    const QList<LedgerContractSummary> summaries {ended(2019, "Dawit", "Room 1"),
        ended(2021, "Abcde Alemu", "Room 2"), ended(2021, "Hanna", "Abc Tower"), running};
    const QList<int> years = ledgerHistoryYears(summaries);
    EXPECT_EQ(years, (QList<int> {2021, 2019}))
        << "each start year once, newest first; the running one left out";

    EXPECT_EQ(olderHistoryYear(years, std::nullopt), 2021);
    EXPECT_EQ(newerHistoryYear(years, std::nullopt), 2019);
    EXPECT_EQ(olderHistoryYear(years, 2021), 2019);
    EXPECT_EQ(newerHistoryYear(years, 2021), std::nullopt);
    EXPECT_EQ(newerHistoryYear(years, 2019), 2021);
    EXPECT_EQ(olderHistoryYear(years, 2019), std::nullopt);

    const struct {
        std::optional<int> year;
        const char *search;
        QList<bool> expected;
    } cases[] = {
        {std::nullopt, "", {true, true, true, false}},
        {2021, "", {false, true, true, false}},
        // Trimmed, case aside, in the tenant's or the property's name.
        {std::nullopt, "  ABC ", {false, true, true, false}},
        {2019, "abc", {false, false, false, false}},
        {2021, "room 2", {false, true, false, false}},
    };
    for (const auto &c : cases) {
        QList<bool> matched;
        for (const auto &s : summaries)
            matched << ledgerHistoryMatches(s, c.year, QString::fromUtf8(c.search));
        EXPECT_EQ(matched, c.expected) << c.search << " " << c.year.value_or(0);
    }
}

TEST_F(LedgerPaymentsTest, APaidUpTermOffersWhatFollowsAndAnExtensionGoesToTheLeaseController)
{
    // Every month of the year paid at once.
    query.data.payments.front().allocationJson.reset();
    query.data.payments.front().paidAmount = 12000;
    query.data.payments.front().paidForCycle = 12;
    open();
    auto *card = inView<QWidget>(QStringLiteral("ledger-completion-c1"));
    ASSERT_NE(card, nullptr);
    auto *message = card->findChild<QLabel *>(QStringLiteral("completion-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
        QStringLiteral("The contract duration has been fulfilled (12 Months). Please choose an action."));
    auto *extend = card->findChild<QPushButton *>(QStringLiteral("completion-extend"));
    ASSERT_NE(extend, nullptr);
    EXPECT_NE(card->findChild<QPushButton *>(QStringLiteral("completion-finish")), nullptr);
    extend->click();
    ExtendOptionsContent *options = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (options = page->window()->findChild<ExtendOptionsContent *>()); }));
    EXPECT_EQ(options->minimumDate().date(), QDate(2025, 4, 2)) << "the day after the end date";
    options->setDurationMode(true);
    options->setSelectedTotalMonths(18);
    options->confirm();
    ASSERT_TRUE(waitUntil([&] { return !writes.edited.isEmpty(); }));
    ASSERT_TRUE(writes.edited.front().contractEndDate.has_value());
    EXPECT_EQ(writes.edited.front().contractEndDate->date(), QDate(2025, 10, 1));

    // A running contract with months to come offers the same choices behind its Actions button.
    page.reset();
    drainEvents();
    query.data = roomLedger();
    notifier.notifyBatch({core::DataType::lease});
    open();
    EXPECT_EQ(inView<QLabel>(QStringLiteral("completion-message")), nullptr);
    auto *actions = inView<QPushButton>(QStringLiteral("completion-actions"));
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->accessibleName(), QStringLiteral("Actions"));
}

// Ten years of monthly receipts: the table builds its first screen of rows at once and the others
// on later turns, once the first screen is painted, and they stand in the table's order on screen
// and in the Tab order, before what follows the table; a breakdown opens and closes in place, the
// other rows kept.
TEST_F(LedgerPaymentsTest, ATenYearTableBuildsItsFirstScreenAtOnceAndTheRestInTurnInOrder)
{
    ContractModel contract = query.data.contracts.front();
    contract.contractStartDate = on(2014, 7, 1);
    contract.contractEndDate = on(2025, 7, 1);
    QList<Payment> receipts;
    for (int m = 0; m < 119; ++m) {
        if (m == 101)
            continue; // paid with the month before, by one receipt
        const int cycles = m == 100 ? 2 : 1;
        Payment receipt;
        receipt.paymentId = QStringLiteral("r-%1").arg(m);
        receipt.agreementId = QStringLiteral("a1");
        receipt.propertyId = paymentsProperty;
        receipt.actualPayedDate = core::DateTime::localMidnight(QDate(2014, 7, 1).addMonths(m));
        receipt.paidAmount = 1000 * cycles;
        receipt.paidForCycle = cycles;
        const auto month
            = [](int at) { return core::DateTime::localMidnight(QDate(2014, 7, 1).addMonths(at)); };
        QList<RentalAllocation> paid;
        for (int c = 0; c < cycles; ++c)
            paid.append(
                {QStringLiteral("a1"), month(m + c), month(m + c + 1), 1000, 1, RentalTerms {1000, 1}, 1000});
        receipt.allocationJson = RentalAllocation::encode(QStringLiteral("c1"), paid);
        receipts.append(receipt);
    }
    const QList<Agreement> agreements {query.data.agreements.front()};
    const auto ledger = RentalPaymentLedger::calculate(agreements, contract, receipts, {false, clock.now()});
    ASSERT_TRUE(ledger.has_value()) << ledger.error().message.toStdString();

    QWidget host;
    auto *column = new QVBoxLayout(&host);
    auto *table = new PaymentsTableWidget(
        {router.context().translations()}, {.contract = contract, .ledger = *ledger});
    EXPECT_EQ(table->builtRows(), PaymentsTableWidget::firstScreenRows);
    ASSERT_GT(table->rows().size(), PaymentsTableWidget::firstScreenRows + PaymentsTableWidget::rowsPerTurn);
    EXPECT_TRUE(table->rowsPending());
    column->addWidget(table);
    auto *after = new QPushButton(QStringLiteral("after"));
    column->addWidget(after);
    // The rows built when the table is first painted (its header with its first rows).
    struct FirstPaint final : QObject {
        PaymentsTableWidget *table;
        std::optional<int> rows;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !rows)
                rows = table->builtRows();
            return false;
        }
    } firstPaint;
    firstPaint.table = table;
    QWidget *header = table->findChild<QWidget *>(QStringLiteral("payments-header"));
    ASSERT_NE(header, nullptr);
    header->installEventFilter(&firstPaint);
    host.resize(900, 700);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return !table->rowsPending(); }));
    EXPECT_EQ(firstPaint.rows, PaymentsTableWidget::firstScreenRows);
    EXPECT_EQ(table->builtRows(), table->rows().size());
    drainEvents();

    QStringList expected;
    for (const PaymentTableRow &row : table->rows())
        expected << QStringLiteral("payment-row-") + row.payment.paymentId.value_or(QString());
    const auto rowOf = [&](QWidget *w) {
        for (; w && w != table; w = w->parentWidget())
            if (w->objectName().startsWith(QStringLiteral("payment-row-")))
                return w;
        return static_cast<QWidget *>(nullptr);
    };
    // On screen, top to bottom.
    QList<QWidget *> boxes;
    for (QWidget *w : table->findChildren<QWidget *>())
        if (w->objectName().startsWith(QStringLiteral("payment-row-")) && w->isVisible())
            boxes << w;
    std::ranges::sort(boxes, {}, [&](QWidget *w) { return w->mapTo(table, QPoint()).y(); });
    QStringList shown;
    for (QWidget *w : boxes)
        shown << w->objectName();
    EXPECT_EQ(shown, expected);
    // In the Tab order, around the window from the host: the rows' controls row by row, then the
    // button after the table.
    QStringList tabbed;
    for (QWidget *w = host.nextInFocusChain(); w != &host; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        const QString token = w == after ? QStringLiteral("after")
            : rowOf(w)                   ? rowOf(w)->objectName()
                                         : QString();
        if (!token.isEmpty() && (tabbed.isEmpty() || tabbed.back() != token))
            tabbed << token;
    }
    EXPECT_EQ(tabbed, expected + QStringList {QStringLiteral("after")});

    // The two months' receipt, well past the first screen, opens its breakdown under its row.
    const QPointer<QWidget> firstRow = boxes.front();
    auto *expand = table->findChild<QToolButton *>(QStringLiteral("payment-breakdown-r-100"));
    ASSERT_NE(expand, nullptr);
    QWidget *row = rowOf(expand);
    expand->click();
    drainEvents();
    auto *breakdown = table->findChild<QWidget *>(QStringLiteral("payment-breakdown-content-r-100"));
    ASSERT_NE(breakdown, nullptr);
    EXPECT_TRUE(breakdown->isVisible());
    EXPECT_EQ(breakdown->mapTo(table, QPoint()).y(), row->mapTo(table, QPoint()).y() + row->height());
    EXPECT_EQ(expand->accessibleName(), QStringLiteral("Collapse"));
    EXPECT_TRUE(firstRow) << "the other rows stay";
    expand->click();
    drainEvents();
    const auto *closed = table->findChild<QWidget *>(QStringLiteral("payment-breakdown-content-r-100"));
    EXPECT_TRUE(!closed || !closed->isVisible());
    EXPECT_EQ(expand->accessibleName(), QStringLiteral("Expand"));
}

// F5 reads the shown ledger again, once at a time: a receipt stored meanwhile (from another
// computer) shows, and the view says it reads while it does.
TEST_F(LedgerPaymentsTest, F5ReadsTheLedgerAgainOnceAtATime)
{
    open();
    ASSERT_EQ(shownText(QStringLiteral("ledger-paid-c1")), QStringLiteral("1,000 ETB"));
    query.data.payments.push_back(monthReceipt(QStringLiteral("r-may"), on(2024, 5, 2), 5));
    const int before = query.reads;
    query.hold = true;
    QApplication::setActiveWindow(page->window());
    page->ledgerView()->setFocus();
    QTest::keyClick(page->ledgerView(), Qt::Key_F5);
    ASSERT_TRUE(waitUntil(
        [&] { return query.reads == before + 1 && inView<QLabel>(QStringLiteral("ledger-refreshing")); }));
    QTest::keyClick(page->ledgerView(), Qt::Key_F5);
    drainEvents();
    EXPECT_EQ(query.reads, before + 1) << "one read at a time";
    query.hold = false;
    ASSERT_TRUE(waitUntil([&] {
        return shownText(QStringLiteral("ledger-paid-c1")) == QStringLiteral("2,000 ETB")
            && !inView<QLabel>(QStringLiteral("ledger-refreshing"));
    }));
    expectFiguresOfTheSchedule();
}

// Two payments recorded one right after the other: the page reads the ledger again once for each,
// the second read only after the first answered (joined to the first, it would miss the second).
// The writes' change batch, 120 ms later, has the controller read the shown ledger on its own where
// a change came after the shown read began (the second payment may, while the first read is held):
// the test lets the batch go out while the first read is held and counts those reads apart.
TEST_F(LedgerPaymentsTest, PaymentsInQuickSuccessionReadTheLedgerOnceEachInTurn)
{
    open();
    const int rereadsBefore = ledgerBloc.changeRereads();
    const auto batchReads = [&] { return ledgerBloc.changeRereads() - rereadsBefore; };
    int leaseBatches = 0;
    qint64 batchedUpTo = 0;
    const core::Subscription batches
        = notifier.batchStream().subscribe([&](const core::DataChangeBatch &batch) {
              if (batch.affects(core::DataType::lease)) {
                  ++leaseBatches;
                  batchedUpTo = batch.generation;
              }
          });
    const int before = query.reads;
    query.hold = true;
    // May, then June, each paid in full.
    recordMonth(5);
    recordMonth(6);
    ASSERT_TRUE(waitUntil([&] {
        return writes.recorded.size() == 2 && leaseBloc.isIdle() && leaseBatches > 0
            && batchedUpTo == notifier.globalGeneration() && query.reads == before + 1 + batchReads();
    }));
    EXPECT_EQ(page->queuedRefetches(), 1) << "the second read waits for the first";
    query.hold = false;
    ASSERT_TRUE(waitUntil([&] {
        return query.reads == before + 2 + batchReads() && page->queuedRefetches() == 0
            && ledgerBloc.isIdle();
    }));
    // Both receipts are in the figures shown.
    ASSERT_TRUE(waitUntil(
        [&] { return shownText(QStringLiteral("ledger-paid-c1")) == QStringLiteral("3,000 ETB"); }));
    expectFiguresOfTheSchedule();
    EXPECT_EQ(query.reads, before + 2 + batchReads()) << "no read beyond one per payment and one per batch";
}

// A payment reads the ledger once: the read its page asks for once the write is done holds it, and
// the write's change notice reads nothing more. A change recorded while that read runs (a receipt
// synced from another computer) is not in what it answers: the notice reads the ledger again.
TEST_F(LedgerPaymentsTest, APaymentReadsTheLedgerOnceAndAChangeMadeMeanwhileStillShows)
{
    open();
    qint64 batchedUpTo = 0;
    const core::Subscription batches = notifier.batchStream().subscribe(
        [&](const core::DataChangeBatch &batch) { batchedUpTo = batch.generation; });
    const auto settled = [&](const QString &paid) {
        return batchedUpTo == notifier.globalGeneration() && leaseBloc.isIdle() && ledgerBloc.isIdle()
            && page->queuedRefetches() == 0 && shownText(QStringLiteral("ledger-paid-c1")) == paid;
    };
    int before = query.reads;
    recordMonth(5);
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("2,000 ETB")); }));
    drainEvents();
    EXPECT_EQ(query.reads, before + 1) << "one read for one payment";

    before = query.reads;
    query.answerAsAsked = true;
    query.hold = true;
    recordMonth(6);
    ASSERT_TRUE(waitUntil([&] { return query.reads == before + 1; }));
    query.data.payments.push_back(monthReceipt(QStringLiteral("r-synced-july"), on(2024, 6, 14), 7));
    notifier.notify(core::DataType::lease);
    query.hold = false;
    ASSERT_TRUE(waitUntil([&] { return settled(QStringLiteral("4,000 ETB")); }))
        << shownText(QStringLiteral("ledger-paid-c1")).toStdString();
    EXPECT_EQ(query.reads, before + 2) << "the payment's read and the notice's";
}

TEST_F(LedgerPaymentsTest, Screens)
{
    open();
    const auto apply = [&](const ScreenVariant &variant) {
        if (auto *open = page->window()->findChild<RecordRentalPaymentSheet *>())
            if (core::CraftedModal *modal = core::CraftedModal::of(open)) {
                modal->pop();
                waitUntil([&] { return !page->window()->findChild<RecordRentalPaymentSheet *>(); });
            }
        applyLook(variant);
        page->setTarget(QString(), core::PropertyType::room, std::nullopt);
        page->setTarget(paymentsProperty, core::PropertyType::room, std::nullopt);
        waitUntil([&] { return page->shown() == LedgerPage::Shown::ledger; });
    };
    writeScreens(*page, QStringLiteral("ledger-payments"), {.bothCalendars = true, .apply = apply});
    writeScreens(*page, QStringLiteral("record-payment-sheet"),
        {.bothCalendars = true, .apply = [&](const ScreenVariant &variant) {
             apply(variant);
             inView<QPushButton>(QStringLiteral("ledger-pinned-record-payment"))->click();
             RecordRentalPaymentSheet *shown = sheet();
             if (shown)
                 press(shown, QStringLiteral("payment-partial-choice"));
         }});
}

} // namespace
} // namespace lease
