// The contract cards of the ledger: the Active and History scopes, folded ended contracts and
// their deletion, and cards made as the list reaches them.
#include "ledger_payments_fixture.h"

#include "core/kit/bulk_selection_actions.h"
#include "core/kit/bulk_selection_item.h"
#include "core/service/bulk_selection_controller.h"

#include <QLayout>

namespace lease {
namespace {

// The room's ledger of the payments tests, for the cards' own suite.
class LedgerCardsTest : public LedgerPaymentsTest { };

// An ended contract moves the ledger into two scopes: the running contract under Active, the ended
// one under History, chosen from the keyboard.
TEST_F(LedgerCardsTest, EndedContractsAreShownUnderHistory)
{
    addEndedContract();
    open();
    auto *tabs = inView<QWidget>(QStringLiteral("ledger-scope-tabs"));
    ASSERT_NE(tabs, nullptr);
    for (const char *scope : {"active", "history"})
        EXPECT_FALSE(inView<QAbstractButton>(QStringLiteral("ledger-scope-") + QLatin1String(scope))
                         ->accessibleName()
                         .isEmpty());
    EXPECT_NE(inView<QWidget>(QStringLiteral("ledger-contract-c1")), nullptr);
    EXPECT_EQ(inView<QWidget>(QStringLiteral("ledger-contract-c0")), nullptr);

    // The arrow moves the choice from Active to History.
    QTest::keyClick(inView<QAbstractButton>(QStringLiteral("ledger-scope-active")), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] {
        return inView<QWidget>(QStringLiteral("ledger-contract-c0"))
            && !inView<QWidget>(QStringLiteral("ledger-contract-c1"));
    }));
    EXPECT_EQ(inView<QPushButton>(QStringLiteral("ledger-pinned-record-payment")), nullptr)
        << "nothing to record on ended contracts";

    tabs = inView<QWidget>(QStringLiteral("ledger-scope-tabs"));
    ASSERT_NE(tabs, nullptr);
    // The keyboard stays on the choice in the ledger drawn again.
    EXPECT_TRUE(waitUntil([&] {
        return page->window()->focusWidget()
            == inView<QAbstractButton>(QStringLiteral("ledger-scope-history"));
    }));
    auto *active = inView<QAbstractButton>(QStringLiteral("ledger-scope-active"));
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->accessibleName(), QStringLiteral("Active"));
    EXPECT_TRUE(inView<QAbstractButton>(QStringLiteral("ledger-scope-history"))->isChecked());
    QTest::keyClick(active, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        return inView<QWidget>(QStringLiteral("ledger-contract-c1"))
            && !inView<QWidget>(QStringLiteral("ledger-contract-c0"));
    }));
}

// A running contract's card is headed by its document header: the header line with its dates,
// the summary of what was collected and for how long, and the payment actions under them; in a
// tenant's ledger the summary shows the path to the contract's property instead.
TEST_F(LedgerCardsTest, ARunningContractIsHeadedByItsDocumentHeader)
{
    open();
    auto *head = inView<QWidget>(QStringLiteral("document-header-c1"));
    ASSERT_NE(head, nullptr);
    EXPECT_NE(head->findChild<QWidget *>(QStringLiteral("ledger-contract-header-c1")), nullptr);
    EXPECT_NE(head->findChild<PaymentActionsWidget *>(), nullptr) << "the payment actions are its footer";
    const auto value = [&](QWidget *root, const QString &name) {
        auto *label = root->findChild<QLabel *>(name + QStringLiteral("-value"));
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(value(head, QStringLiteral("summary-collected")), QStringLiteral("1,000 ETB"));
    EXPECT_EQ(value(head, QStringLiteral("summary-paid-duration")), QStringLiteral("1/12 Months"));
    EXPECT_EQ(head->findChild<QWidget *>(QStringLiteral("summary-property-breadcrumb")), nullptr);

    LedgerView tenants({.tenantId = QStringLiteral("t1"),
                           .store = page->ledgerView()->exportScope().store,
                           .session = &session},
        router.context().translations());
    tenants.resize(1100, 900);
    tenants.show();
    ASSERT_TRUE(
        waitUntil([&] { return tenants.findChild<QWidget *>(QStringLiteral("document-header-c1")); }));
    auto *path = tenants.findChild<QWidget *>(QStringLiteral("summary-property-breadcrumb"));
    ASSERT_NE(path, nullptr);
    EXPECT_NE(path->findChild<QWidget *>(QStringLiteral("tenant-contract-path-c1")), nullptr);
}

// A tenant's ledger shows the path to each contract's property (the property first, then the
// steps above it); a step opens for the landlord, and for a team member when it or a step above
// it was granted.
TEST_F(LedgerCardsTest, TheTenantsPropertyPathOpensTheStepsTheUserMayReach)
{
    hierarchies.withFloor = true;
    open();
    const struct {
        const char *name;
        bool landlord;
        QStringList granted;
        bool floorOpens, roomOpens;
    } cases[] = {
        {"landlord", true, {}, true, true},
        {"member granted the room", false, {paymentsProperty}, false, true},
        {"member granted the floor", false, {QStringLiteral("floor-1")}, true, true},
        {"member granted nothing", false, {}, false, false},
    };
    // The whole store of the reading: the page's own keeps only the room and what stands on it.
    const auto *loaded = std::get_if<LedgerLoaded>(&ledgerBloc.state());
    ASSERT_NE(loaded, nullptr);
    const auto store = loaded->dataStore;
    for (const auto &c : cases) {
        core::UserSession viewer;
        viewer.updateUser(c.landlord ? leasetest::landlord(QStringLiteral("owner-1"))
                                     : leasetest::member(QStringLiteral("m1"), QStringLiteral("owner-1")));
        viewer.updatePropertyAccess(c.granted);
        LedgerView tenants({.tenantId = QStringLiteral("t1"), .store = store, .session = &viewer},
            router.context().translations());
        tenants.resize(1100, 900);
        tenants.show();
        QWidget *path = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return (path = tenants.findChild<QWidget *>(QStringLiteral("tenant-contract-path-c1")));
        })) << c.name;
        auto *floor = path->findChild<QWidget *>(QStringLiteral("record-breadcrumb-floor-1"));
        auto *room = path->findChild<QWidget *>(QStringLiteral("record-breadcrumb-") + paymentsProperty);
        ASSERT_NE(floor, nullptr) << c.name;
        ASSERT_NE(room, nullptr) << c.name;
        EXPECT_LT(room->x(), floor->x()) << c.name << ": the property first, then its parent";
        EXPECT_EQ(floor->isEnabled(), c.floorOpens) << c.name;
        EXPECT_EQ(room->isEnabled(), c.roomOpens) << c.name;
    }
}

// A running contract's head and its payments stand side by side (5 : 7) from 1,120 px of card
// width and stacked below; a wide window reaches the two columns.
TEST_F(LedgerCardsTest, ARunningContractStandsInTwoColumnsFrom1120)
{
    open();
    page->resize(1400, 900);
    drainEvents();
    auto *columns = inView<LedgerContractColumns>(QStringLiteral("ledger-contract-columns-c1"));
    ASSERT_NE(columns, nullptr);
    EXPECT_TRUE(columns->sideBySide()) << "a 1,400 px window, card " << columns->width() << " px";
    auto *head = inView<QWidget>(QStringLiteral("document-header-c1"));
    auto *sections = inView<QWidget>(QStringLiteral("contract-ledger-sections-c1"));
    ASSERT_NE(head, nullptr);
    ASSERT_NE(sections, nullptr);
    const auto placeOf = [&](QWidget *w) { return w->mapTo(columns, QPoint(0, 0)); };
    for (const int width : {1120, 1119}) {
        columns->resize(width, columns->height());
        columns->layout()->activate();
        const bool side = width >= 1120;
        EXPECT_EQ(columns->sideBySide(), side) << width;
        if (side) {
            EXPECT_EQ(placeOf(sections).y(), placeOf(head).y()) << "top-aligned";
            EXPECT_GT(placeOf(sections).x(), placeOf(head).x() + head->width());
            EXPECT_NEAR(sections->width() * 5.0 / (head->width() * 7.0), 1.0, 0.05);
        } else {
            EXPECT_EQ(placeOf(sections).x(), placeOf(head).x());
            EXPECT_GT(placeOf(sections).y(), placeOf(head).y() + head->height() - 1);
        }
    }
    page->resize(800, 900);
    drainEvents();
    EXPECT_FALSE(columns->sideBySide()) << "an 800 px window stacks them";
}

// A fulfilled contract's New Lease asks, ends the contract and then opens the property's
// workspace on its tenant tab, where the next tenancy starts.
TEST_F(LedgerCardsTest, ANewLeaseFromTheCompletionCardOpensTheWorkspaceOnItsTenantTab)
{
    QVariantMap opened;
    routing::RouteDefinition workspace;
    workspace.path = QStringLiteral("/tabview");
    workspace.page = [&](const routing::PageRequest &request) {
        opened = request.route.extraMap();
        return new QLabel(request.parent);
    };
    router.addRoute(std::move(workspace));
    // Every month paid, seen on the contract's last day.
    const auto month = [](int fromApril) {
        const int m = 3 + fromApril; // months since January 2024
        return on(2024 + m / 12, m % 12 + 1, 1);
    };
    QList<RentalAllocation> months;
    for (int i = 1; i < 12; ++i)
        months.append({QStringLiteral("a1"), month(i), month(i + 1), 1000, 1, RentalTerms {1000, 1}, 1000});
    PaymentModel rest;
    rest.paymentId = QStringLiteral("r-rest");
    rest.agreementId = QStringLiteral("a1");
    rest.propertyId = paymentsProperty;
    rest.actualPayedDate = on(2024, 5, 1);
    rest.paidAmount = 11000;
    rest.paidForCycle = 0;
    rest.allocationJson = RentalAllocation::encode(QStringLiteral("c1"), months);
    query.data.payments.push_back(rest);
    clock.setNow(core::DateTime::local(2025, 3, 31, 10));
    open();
    QPushButton *newLease = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto *card = inView<QWidget>(QStringLiteral("ledger-completion-c1"));
        return card && (newLease = card->findChild<QPushButton *>(QStringLiteral("completion-newLease")));
    }));
    newLease->click();
    QWidget *question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (question = page->window()->findChild<QWidget *>(QStringLiteral("contractActionConfirm")));
    }));
    EXPECT_TRUE(opened.isEmpty()) << "nothing opens before the answer";
    question->findChild<QAbstractButton *>(QStringLiteral("confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 5s));
    EXPECT_EQ(opened.value(QStringLiteral("propertyId")).toString(), paymentsProperty);
    EXPECT_EQ(opened.value(QStringLiteral("propertyType")).toString(), QStringLiteral("room"));
    EXPECT_EQ(opened.value(QStringLiteral("initialTab")).toInt(), 1) << "the tenant tab";
    // A new lease: a contract not stored yet from now, with an end date, no terms or payment yet.
    const auto contract
        = routing::RouteState::valueOf<ContractModel>(opened.value(QStringLiteral("contract")));
    ASSERT_TRUE(contract.has_value());
    EXPECT_FALSE(contract->contractId.has_value());
    EXPECT_FALSE(contract->tenantId.has_value());
    EXPECT_EQ(contract->contractStartDate, clock.now());
    EXPECT_FALSE(contract->isDurationPreferred);
    const auto agreement
        = routing::RouteState::valueOf<AgreementModel>(opened.value(QStringLiteral("agreement")));
    ASSERT_TRUE(agreement.has_value());
    EXPECT_FALSE(agreement->agreementId.has_value());
    EXPECT_FALSE(agreement->rentPrice.has_value());
    const auto payment = routing::RouteState::valueOf<PaymentModel>(opened.value(QStringLiteral("payment")));
    ASSERT_TRUE(payment.has_value());
    EXPECT_FALSE(payment->paymentId.has_value());
}

// An ended contract's card folds its payments away until unfolded; its header deletes the
// contract after the question, and Cancel keeps it.
TEST_F(LedgerCardsTest, AnEndedContractUnfoldsItsPaymentsAndIsDeletedAfterTheQuestion)
{
    addEndedContract();
    open();
    auto *tabs = inView<QWidget>(QStringLiteral("ledger-scope-tabs"));
    ASSERT_NE(tabs, nullptr);
    QTest::keyClick(inView<QAbstractButton>(QStringLiteral("ledger-scope-active")), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>(QStringLiteral("Expand #1")) != nullptr; }));
    EXPECT_NE(inView<QWidget>(QStringLiteral("ledger-paid-c0")), nullptr) << "the figures show folded";
    EXPECT_EQ(inView<QWidget>(QStringLiteral("contract-ledger-sections-c0")), nullptr);

    named<QAbstractButton>(QStringLiteral("Expand #1"))->click();
    ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>(QStringLiteral("Collapse #1")) != nullptr; }));
    EXPECT_NE(inView<QWidget>(QStringLiteral("contract-ledger-sections-c0")), nullptr);
    EXPECT_EQ(page->window()->focusWidget(), named<QAbstractButton>(QStringLiteral("Collapse #1")))
        << "the keyboard stays on the toggle";
    EXPECT_EQ(page->ledgerView()->paymentActions(QStringLiteral("c0")), nullptr) << "nothing to record";
    named<QAbstractButton>(QStringLiteral("Collapse #1"))->click();
    ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>(QStringLiteral("Expand #1")) != nullptr; }));
    EXPECT_EQ(inView<QWidget>(QStringLiteral("contract-ledger-sections-c0")), nullptr);

    const auto shownDialog = [&]() -> core::CraftedDialog * {
        for (auto *dialog : page->window()->findChildren<core::CraftedDialog *>())
            if (dialog->isVisible() && dialog->confirmButton())
                return dialog;
        return nullptr;
    };
    const auto ask = [&] {
        auto *remove = named<QAbstractButton>(QStringLiteral("Delete Contract #1"));
        EXPECT_NE(remove, nullptr);
        if (remove)
            remove->click();
        core::CraftedDialog *dialog = nullptr;
        waitUntil([&] { return (dialog = shownDialog()) != nullptr; });
        return dialog;
    };
    core::CraftedDialog *dialog = ask();
    ASSERT_NE(dialog, nullptr);
    dialog->cancelButton()->click();
    drainEvents();
    EXPECT_TRUE(writes.deletedLeases.isEmpty());
    // The closed dialog goes (a second one asking the same is refused while it stays).
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->window()->findChildren<core::CraftedDialog *>().isEmpty();
    }));
    dialog = ask();
    ASSERT_NE(dialog, nullptr);
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return writes.deletedLeases == QStringList {QStringLiteral("c0")}; }));
}

// History deletes the ended contracts chosen on their cards, after the question; another search
// drops the selection first.
TEST_F(LedgerCardsTest, HistoryDeletesTheChosenEndedContractsAndASearchDropsTheChoice)
{
    addEndedContract(QStringLiteral("c0"));
    addEndedContract(QStringLiteral("c00"));
    open();
    auto *tabs = inView<QWidget>(QStringLiteral("ledger-scope-tabs"));
    ASSERT_NE(tabs, nullptr);
    QTest::keyClick(inView<QAbstractButton>(QStringLiteral("ledger-scope-active")), Qt::Key_Right);
    ASSERT_TRUE(
        waitUntil([&] { return named<QAbstractButton>(QStringLiteral("Select records")) != nullptr; }));
    const auto choose = [&](const QString &id) {
        named<QAbstractButton>(QStringLiteral("Select records"))->click();
        for (auto *item : page->ledgerView()->findChildren<core::BulkSelectionItem *>())
            if (item->id() == id && item->checkSurface())
                item->checkSurface()->click();
    };
    choose(QStringLiteral("c0"));
    auto *actions = inView<core::BulkSelectionActions>(QStringLiteral("ledger-selection-actions"));
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->statusText().startsWith(QStringLiteral("1 selected")))
        << actions->statusText().toStdString();
    auto *search = inView<QLineEdit>(QStringLiteral("ledger-history-search"));
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, QStringLiteral("Meron"));
    EXPECT_FALSE(actions->statusText().startsWith(QStringLiteral("1 selected")))
        << "the choice went with the search";
    search->clear();

    choose(QStringLiteral("c0"));
    for (auto *item : page->ledgerView()->findChildren<core::BulkSelectionItem *>())
        if (item->id() == QStringLiteral("c00"))
            item->checkSurface()->click();
    EXPECT_TRUE(actions->statusText().startsWith(QStringLiteral("2 selected")))
        << actions->statusText().toStdString();
    QList<core::DataChangeBatch> announced;
    const core::Subscription listening = core::DataChangeNotifier::instance().batchStream().subscribe(
        [&](const core::DataChangeBatch &batch) { announced.append(batch); });
    actions->deleteButton()->click();
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *shown : page->window()->findChildren<core::CraftedDialog *>())
            if (shown->isVisible() && shown->confirmButton())
                dialog = shown;
        return dialog != nullptr;
    }));
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return writes.deletedLeases.size() == 2; }));
    EXPECT_EQ(writes.deletedLeases, (QStringList {QStringLiteral("c0"), QStringLiteral("c00")}));
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    EXPECT_TRUE(announced.front().affects(core::DataType::lease));
    EXPECT_EQ(announced.front().source, QStringLiteral("contract-bulk-delete"));
    // Read again: nothing ended is left, so the ledger is back on its running contract.
    notifier.notifyBatch({core::DataType::lease});
    ASSERT_TRUE(waitUntil([&] {
        return ledgerBloc.isIdle() && page->ledgerView()
            && inView<QWidget>(QStringLiteral("ledger-scope-tabs")) == nullptr
            && inView<QWidget>(QStringLiteral("ledger-contract-c1")) != nullptr;
    }));
}

// A ledger opened on an ended contract shows History with that contract unfolded, once: a later
// reading keeps what the user chose.
TEST_F(LedgerCardsTest, ALedgerOpenedOnAnEndedContractUnfoldsItUnderHistory)
{
    addEndedContract();
    open(QStringLiteral("c0"));
    ASSERT_TRUE(
        waitUntil([&] { return inView<QWidget>(QStringLiteral("contract-ledger-sections-c0")) != nullptr; }));
    EXPECT_NE(inView<QWidget>(QStringLiteral("ledger-history-search")), nullptr);
    EXPECT_EQ(inView<QWidget>(QStringLiteral("ledger-contract-c1")), nullptr);

    named<QAbstractButton>(QStringLiteral("Collapse #1"))->click();
    ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>(QStringLiteral("Expand #1")) != nullptr; }));
    const LedgerView *before = page->ledgerView();
    notifier.notifyBatch({core::DataType::lease});
    ASSERT_TRUE(waitUntil([&] { return page->ledgerView() != before && ledgerBloc.isIdle(); }));
    ASSERT_TRUE(waitUntil([&] { return named<QAbstractButton>(QStringLiteral("Expand #1")) != nullptr; }));
    EXPECT_EQ(inView<QWidget>(QStringLiteral("contract-ledger-sections-c0")), nullptr);
}

// Cards are made for the contracts near the view; the others as the list reaches them, and the
// pinned button records on its contract whatever has been made.
TEST_F(LedgerCardsTest, AManyContractPropertyMakesTheCardsTheListReaches)
{
    for (int i = 2; i <= 20; ++i) {
        ContractModel contract = query.data.contracts.front();
        contract.contractId = QStringLiteral("c%1").arg(i);
        contract.contractStartDate = on(2024, 3, 31 - i);
        query.data.contracts.push_back(contract);
        AgreementModel terms = query.data.agreements.front();
        terms.agreementId = QStringLiteral("a%1").arg(i);
        terms.contractId = contract.contractId;
        query.data.agreements.push_back(terms);
    }
    open();
    LedgerView *view = page->ledgerView();
    ASSERT_NE(view, nullptr);
    drainEvents();
    EXPECT_GE(view->builtCards(), LedgerView::eagerCards);
    EXPECT_LT(view->builtCards(), 20);
    // Oldest start last: c20 is number 1, at the bottom.
    EXPECT_EQ(inView<QWidget>(QStringLiteral("ledger-contract-c20")), nullptr);
    auto *scroll = inView<QScrollArea>(QStringLiteral("ledger-scroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return inView<QWidget>(QStringLiteral("ledger-contract-c20")) != nullptr;
    }));
    EXPECT_EQ(page->ledgerView(), view);
    // Far down the list, its button takes the user back to the top and goes.
    auto *toTop = named<QAbstractButton>(QStringLiteral("Scroll to top"));
    ASSERT_NE(toTop, nullptr);
    toTop->click();
    EXPECT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->value() == 0 && toTop->isHidden(); }));

    // The ledger read again after a payment starts from the top with the first cards.
    recordThroughPinnedButton([](RecordRentalPaymentSheet *) {});
    EXPECT_EQ(writes.recorded.front().agreementId, QStringLiteral("a1"));
    ASSERT_TRUE(waitUntil([&] { return page->ledgerView() && page->ledgerView()->builtCards() > 0; }));
    EXPECT_NE(inView<QWidget>(QStringLiteral("ledger-contract-c1")), nullptr);
}

// History with the ended contract unfolded, under the pinned scope bar.
TEST_F(LedgerCardsTest, HistoryScreens)
{
    addEndedContract();
    open();
    writeScreens(*page, QStringLiteral("ledger-history"),
        {.bothCalendars = true, .apply = [&](const ScreenVariant &variant) {
             applyLook(variant);
             page->setTarget(QString(), core::PropertyType::room, std::nullopt);
             page->setTarget(paymentsProperty, core::PropertyType::room, std::nullopt);
             waitUntil([&] { return page->shown() == LedgerPage::Shown::ledger; });
             auto *tabs = inView<QWidget>(QStringLiteral("ledger-scope-tabs"));
             ASSERT_NE(tabs, nullptr);
             QTest::keyClick(inView<QAbstractButton>(QStringLiteral("ledger-scope-active")), Qt::Key_Right);
             ASSERT_TRUE(waitUntil([&] { return inView<QWidget>(QStringLiteral("ledger-expand-c0")); }));
             qobject_cast<QAbstractButton *>(inView<QWidget>(QStringLiteral("ledger-expand-c0")))->click();
             ASSERT_TRUE(waitUntil(
                 [&] { return inView<QWidget>(QStringLiteral("contract-ledger-sections-c0")) != nullptr; }));
         }});
}

} // namespace
} // namespace lease
