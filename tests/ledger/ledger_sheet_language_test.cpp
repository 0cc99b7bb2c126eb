#include "ledger_fee_records.h"

#include "features/ledger/presentation/widgets/actions/contract_action_handler.h"
#include "i18n/translations.h"

#include <QApplication>
#include <QRadioButton>

#include <functional>

namespace lease {
namespace {

QString amharic(const char *key)
{
    return SlangUtils::tr(QString::fromLatin1(key));
}

// The texts of the labels and buttons shown in `sheet`.
QStringList shownTexts(const QWidget *sheet)
{
    QStringList shown;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (label->isVisible())
            shown << label->text();
    for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>())
        if (button->isVisible())
            shown << button->text() << button->accessibleName();
    return shown;
}

class LedgerSheetLanguageTest : public LedgerPaymentsTest {
protected:
    ~LedgerSheetLanguageTest() override { runTask(LocaleSettings::setLocale(AppLocale::en)); }

    // After the landlord switches to Amharic with `sheet` open: its header reads `titleKey`, each
    // of `keys` shows in Amharic and none of `english` is left, and what `focused` finds keeps the
    // keyboard.
    void expectFollowsAmharic(QWidget *sheet, const char *titleKey, const QList<const char *> &keys,
        const QStringList &english, const std::function<QWidget *()> &focused)
    {
        core::CraftedModal *modal = core::CraftedModal::of(sheet);
        ASSERT_NE(modal, nullptr);
        const QString englishTitle = modal->surface()->accessibleName();
        runTask(LocaleSettings::setLocale(AppLocale::am));
        ASSERT_NE(amharic(titleKey), englishTitle);
        EXPECT_TRUE(waitUntil([&] { return modal->surface()->accessibleName() == amharic(titleKey); }))
            << modal->surface()->accessibleName().toStdString();
        drainEvents();
        const QStringList shown = shownTexts(sheet);
        for (const char *key : keys)
            EXPECT_TRUE(shown.contains(amharic(key))) << key << " in " << shown.join(u'|').toStdString();
        for (const QString &text : english)
            EXPECT_FALSE(shown.contains(text)) << text.toStdString();
        EXPECT_TRUE(waitUntil([&] { return focused() && focused()->hasFocus(); }))
            << "the keyboard moved to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "nothing");
    }
};

// A refused partial payment, its amount being typed, read in Amharic with the amount kept.
TEST_F(LedgerSheetLanguageTest, TheRecordPaymentSheetFollowsALanguageChosenWhileShown)
{
    open();
    QApplication::setActiveWindow(page->window());
    inView<QPushButton>(QStringLiteral("ledger-pinned-record-payment"))->click();
    RecordRentalPaymentSheet *shown = sheet();
    ASSERT_NE(shown, nullptr);
    press(shown, QStringLiteral("payment-partial-choice"));
    QLineEdit *amount = shown->amountEditor();
    amount->setFocus(Qt::TabFocusReason);
    amount->clear();
    QTest::keyClicks(amount, QStringLiteral("0"));
    const QString typed = amount->text();
    shown->confirmButton()->click();
    drainEvents();
    ASSERT_TRUE(shown->errorLabel()->isVisible()) << "nothing received is refused";
    ASSERT_EQ(shown->errorLabel()->text(), SlangUtils::tr(QStringLiteral("allocationValidation")));
    amount->setFocus(Qt::TabFocusReason);

    expectFollowsAmharic(shown, "recordPayment",
        {"allocationValidation", "confirmPaymentAllocation", "paymentAllocation", "paymentDate", "today"},
        {QStringLiteral("Payment Allocation"), QStringLiteral("Confirm payment"), QStringLiteral("Today")},
        [amount] { return amount; });
    EXPECT_EQ(shown->amountEditor(), amount);
    EXPECT_EQ(amount->text(), typed) << "what was typed stays";
    EXPECT_EQ(amount->accessibleName(), amharic("amountReceived"));
    EXPECT_TRUE(shown->state().partial());
    EXPECT_TRUE(writes.recorded.isEmpty());
}

// The renewal's start day chosen as today, read in Amharic with the choice and the keyboard kept.
TEST_F(LedgerSheetLanguageTest, TheRenewalStartDateSheetFollowsALanguageChosenWhileShown)
{
    open();
    QApplication::setActiveWindow(page->window());
    const leasing::ContractActionHost host {page.get(), router.context(), &leaseBloc, std::nullopt, {}};
    leasing::ContractActionHandler::renewWithConfirmation(
        host, query.data.agreements.front(), {}, query.data.contracts.front());
    QAbstractButton *renew = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QAbstractButton *button : page->window()->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->text() == QStringLiteral("Renew"))
                renew = button;
        return renew != nullptr;
    }));
    renew->click();
    QWidget *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = page->window()->findChild<QWidget *>(QStringLiteral("renewStartDateSheet"));
        return sheet && sheet->isVisible();
    }));
    // The second choice: the day after the old end, then today.
    const auto today = [sheet]() -> QRadioButton * {
        QList<QRadioButton *> shown;
        for (QRadioButton *choice : sheet->findChildren<QRadioButton *>())
            if (choice->isVisible())
                shown << choice;
        return shown.size() == 2 ? shown.back() : nullptr;
    };
    ASSERT_NE(today(), nullptr);
    today()->click();
    today()->setFocus(Qt::TabFocusReason);
    expectFollowsAmharic(sheet, "selectRenewalStartDate",
        {"renewalStartDateInfo", "contractStartDate", "actualPaidDateDescription", "today", "confirm"},
        {QStringLiteral("The previous contract has ended. Please select when the new contract starts."),
            QStringLiteral("Contract Start Date"), QStringLiteral("Confirm")},
        today);
    EXPECT_TRUE(today()->isChecked()) << "the day chosen stays";
}

// The deposit chosen for May's fee, its agreement still open, read in Amharic with the choice kept.
TEST_F(LedgerSheetLanguageTest, TheFeeSettlementSheetFollowsALanguageChosenWhileShown)
{
    auto finance = unpaidMayFeeWithDeposit(query.data);
    financeRecords = finance;
    open();
    QApplication::setActiveWindow(page->window());
    QWidget *fee = feeSheetOfMay(*page);
    ASSERT_NE(fee, nullptr);
    fee->findChild<QAbstractButton *>(QStringLiteral("funding-deposit"))->click();
    const auto deposit = [&] { return shownIn<QAbstractButton>(fee, QStringLiteral("funding-deposit")); };
    ASSERT_TRUE(waitUntil([&] {
        return deposit() && shownTexts(fee).contains(SlangUtils::tr(QStringLiteral("tenantLandlordAgreed")));
    }));
    deposit()->setFocus(Qt::TabFocusReason);
    auto *save = fee->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-save"));
    ASSERT_FALSE(save->isEnabled());

    expectFollowsAmharic(fee, "collectLateFee",
        {"fromSecurityDeposit", "tenantPaidDirectly", "feeWaived", "tenantLandlordAgreed", "saveChanges"},
        {QStringLiteral("From security deposit"), QStringLiteral("Save Changes"),
            QStringLiteral("The landlord and tenant agreed to this charge and funding source.")},
        deposit);
    EXPECT_FALSE(save->isEnabled()) << "the deposit stays chosen and still waits for the agreement";
    EXPECT_EQ(finance->settled, 0);
}

// May's details, its late fee left unpaid, in every look (opened anew over the page drawn anew).
TEST_F(LedgerSheetLanguageTest, PaymentDetailsScreens)
{
    financeRecords = unpaidMayFee(query.data);
    open();
    const auto collect = [&]() -> QAbstractButton * {
        for (auto *button :
            page->window()->findChildren<QAbstractButton *>(QStringLiteral("collect-late-fee-fee-may")))
            if (button->isVisible())
                return button;
        return nullptr;
    };
    const auto showDetails = [&] {
        auto *status = inView<QAbstractButton>(QStringLiteral("payment-status-r-may"));
        if (status)
            status->click();
        return waitUntil([&] { return collect() != nullptr; });
    };
    ASSERT_TRUE(showDetails());
    // The amounts of May are tiles of their own, not rows of the section.
    QLabel *received = nullptr;
    for (QLabel *label : page->window()->findChildren<QLabel *>())
        if (label->isVisible() && label->objectName().startsWith(QStringLiteral("received-")))
            received = label;
    ASSERT_NE(received, nullptr);
    EXPECT_NE(qobject_cast<PaymentTintedBox *>(received->parentWidget()), nullptr);
    writeScreens(*page, QStringLiteral("payment-details"), {.apply = [&](const ScreenVariant &variant) {
        if (QAbstractButton *shown = collect())
            if (core::CraftedModal *modal = core::CraftedModal::of(shown)) {
                modal->pop();
                waitUntil([&] { return collect() == nullptr; });
            }
        applyLook(variant);
        page->setTarget(QString(), core::PropertyType::room, std::nullopt);
        page->setTarget(paymentsProperty, core::PropertyType::room, std::nullopt);
        waitUntil([&] { return page->shown() == LedgerPage::Shown::ledger; });
        EXPECT_TRUE(showDetails());
    }});
}

} // namespace
} // namespace lease
