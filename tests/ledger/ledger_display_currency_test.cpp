// The ledger's payment amounts in the display currency, the overstay fee's tile, the renewal's
// start-date card and the agreement mark of the deposit and fee history.
#include "ledger_fee_records.h"

#include "config/router/page_reads.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_expansion_tile.h"
#include "core/service/country_service.h"
#include "core/service/currency_exchange_service.h"
#include "core/service/currency_service.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/lease_rules.h"
#include "features/ledger/presentation/widgets/actions/contract_action_handler.h"
#include "features/ledger/presentation/widgets/ledger_display_currency.h"
#include "i18n/translations.h"
#include "support/canned_rates.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace lease {
namespace {

// What the amount cell of a payment row reads: a button's text or a label's.
QString amountOf(QWidget *view, const QString &paymentId)
{
    QWidget *cell
        = view ? view->findChild<QWidget *>(QStringLiteral("payment-amount-") + paymentId) : nullptr;
    if (auto *button = qobject_cast<QAbstractButton *>(cell))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(cell))
        return label->text();
    return QStringLiteral("<none>");
}

// Presses the visible button of the window whose text is the key's English text.
bool pressTextOf(QWidget *window, const char *key)
{
    const QString text = SlangUtils::tr(QString::fromLatin1(key));
    QAbstractButton *found = nullptr;
    waitUntil([&] {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->text() == text)
                found = button;
        return found != nullptr;
    });
    if (found)
        found->click();
    return found != nullptr;
}

// Birr as base, rates of the birr served by a stand-in; its answers wait while held.
class LedgerDisplayCurrencyTest : public LedgerPaymentsTest {
protected:
    LedgerDisplayCurrencyTest()
    {
        inForce.baseCurrencyCode = QStringLiteral("ETB");
        inForce.selectedCurrencyCode = QStringLiteral("USD");
        rates.hold();
    }
    ~LedgerDisplayCurrencyTest() override
    {
        // The page and its sheets go before the exchange they read.
        rates.release();
        page.reset();
        frame.reset();
        drainEvents();
    }

    // The open page inside a window of its own, as the application shows it: the sheets of its flows
    // stand over the page, also while it draws its ledger again.
    QWidget &framed()
    {
        frame = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(frame.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(page.get());
        frame->resize(1280, 900);
        frame->show();
        drainEvents();
        return *frame;
    }

    // The variant's look, for the pictures of a sheet that follows it while open.
    ScreenOptions inEveryLook()
    {
        return {.apply = [this](const ScreenVariant &variant) { applyLook(variant); }};
    }

    LedgerPage &openConverting()
    {
        return open(std::nullopt, [this](LedgerPage::Options &options) {
            options.settings = inForce;
            options.currentSettings = [this] { return std::optional(inForce); };
            options.exchange = exchange;
        });
    }

    CannedRates rates {R"({"rates": {"ETB": 1, "USD": 0.5, "EUR": 0.25}})"};
    core::CurrencyService currencies {{rates.url(), 5000ms, nullptr}};
    core::CountryService countries;
    std::unique_ptr<QWidget> frame;
    settings::AppSettings inForce;
    std::shared_ptr<core::CurrencyExchangeService> exchange = std::make_shared<core::CurrencyExchangeService>(
        [this]() -> QCoro::Task<core::CurrencyDisplaySettings> {
            core::CurrencyDisplaySettings now {inForce.baseCurrencyCode, inForce.selectedCurrencyCode};
            co_return now;
        },
        currencies, countries);
};

// A receipt's amount reads "…" while the rate is read, then converted into the currency chosen;
// another display currency converts it anew where the user was, one the same as the base shows
// the amount as it is; the contract's sums stay in the base currency.
TEST_F(LedgerDisplayCurrencyTest, PaymentAmountsFollowTheDisplayCurrencyChosen)
{
    openConverting();
    EXPECT_EQ(amountOf(page->ledgerView(), QStringLiteral("r-april")), QString(QChar(0x2026)));
    EXPECT_EQ(shownText(QStringLiteral("ledger-paid-c1")), QStringLiteral("1,000 ETB"));
    rates.release();
    ASSERT_TRUE(waitUntil([&] {
        return amountOf(page->ledgerView(), QStringLiteral("r-april")) == QStringLiteral("500 USD");
    })) << amountOf(page->ledgerView(), QStringLiteral("r-april")).toStdString();
    EXPECT_EQ(shownText(QStringLiteral("ledger-paid-c1")), QStringLiteral("1,000 ETB"));
    EXPECT_EQ(amountOf(page->ledgerView(), QStringLiteral("expected_c1_") + rentalDayKey(on(2024, 5, 1))),
        QStringLiteral("-"))
        << "an unpaid period has no amount to convert";
    // The terms editor names the rent in the same currency.
    auto *strip = inView<QAbstractButton>(QStringLiteral("payment-terms-strip"));
    ASSERT_NE(strip, nullptr);
    strip->click();
    QWidget *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (editor = shownIn<QWidget>(page->window(), QStringLiteral("payment-terms-editor"))) != nullptr;
    }));
    QStringList editorTexts;
    for (QWidget *w : editor->findChildren<QWidget *>())
        if (w->isVisible())
            editorTexts << w->accessibleName();
    EXPECT_TRUE(editorTexts.join(u'|').contains(QStringLiteral("500 USD")))
        << editorTexts.join(u'|').toStdString();
    core::CraftedModal::of(editor)->pop();
    ASSERT_TRUE(
        waitUntil([&] { return !shownIn<QWidget>(page->window(), QStringLiteral("payment-terms-editor")); }));

    struct Case {
        const char *display;
        const char *shown;
    };
    for (const Case c : {Case {"EUR", "250 EUR"}, Case {"ETB", "1,000 ETB"}, Case {"USD", "500 USD"}}) {
        inForce.selectedCurrencyCode = QString::fromLatin1(c.display);
        environment.changes().settingsChanged({routing::PageSetting::displayCurrency});
        ASSERT_TRUE(waitUntil([&] {
            return amountOf(page->ledgerView(), QStringLiteral("r-april")) == QString::fromUtf8(c.shown);
        })) << c.display
            << ": " << amountOf(page->ledgerView(), QStringLiteral("r-april")).toStdString();
        EXPECT_EQ(shownText(QStringLiteral("ledger-paid-c1")), QStringLiteral("1,000 ETB")) << c.display;
    }
    EXPECT_EQ(page->displayCurrency().ratesRead(), 3) << "one read per pair that converts";
    writeScreens(*page, QStringLiteral("ledger-display-currency"), inEveryLook());
    EXPECT_EQ(amountOf(page->ledgerView(), QStringLiteral("r-april")), QStringLiteral("500 USD"));
    // Another base currency names the sums and the amounts no longer converted.
    inForce.baseCurrencyCode = QStringLiteral("USD");
    environment.changes().settingsChanged({routing::PageSetting::baseCurrency});
    EXPECT_TRUE(waitUntil([&] {
        return shownText(QStringLiteral("ledger-paid-c1")) == QStringLiteral("1,000 USD");
    })) << shownText(QStringLiteral("ledger-paid-c1")).toStdString();
    EXPECT_EQ(amountOf(page->ledgerView(), QStringLiteral("r-april")), QStringLiteral("1,000 USD"));
}

// Without an exchange service, or with the display currency equal to the base, nothing is read and
// the amounts are in the base currency at once.
TEST_F(LedgerDisplayCurrencyTest, WithoutAnExchangeTheAmountsStayInTheBaseCurrency)
{
    exchange.reset();
    openConverting();
    EXPECT_EQ(amountOf(page->ledgerView(), QStringLiteral("r-april")), QStringLiteral("1,000 ETB"));
    EXPECT_EQ(page->displayCurrency().ratesRead(), 0);
    EXPECT_EQ(rates.requests(), 0);
}

// The overstay fee's tile shows the fee in the display currency ("…" until its rate is read); the
// amount to record stays in the base currency.
TEST_F(LedgerDisplayCurrencyTest, TheOverstayFeeTileShowsTheFeeInTheDisplayCurrency)
{
    registry.registerSingleton<core::CurrencyExchangeService>(exchange);
    // The tenancy ended on June 1st, paid through May; it is June 15th.
    ContractModel contract = query.data.contracts.front();
    contract.contractEndDate = on(2024, 6, 1);
    query.data.contracts.front() = contract;
    query.data.payments.push_back(monthReceipt(QStringLiteral("r-may"), on(2024, 5, 1), 5));
    const QList<PaymentModel> payments(query.data.payments.begin(), query.data.payments.end());
    open();
    QWidget &window = framed();
    QApplication::setActiveWindow(&window);
    const leasing::ContractActionHost host {
        page.get(), router.context(), &leaseBloc, inForce, [this] { return clock.now(); }};
    leasing::ContractActionHandler::terminateWithConfirmation(
        host, query.data.agreements.front(), payments, contract);
    ASSERT_TRUE(pressTextOf(&window, "finish"));
    const auto tile = [&] {
        return shownIn<leasing::LeaseOutstandingMetric>(&window, QStringLiteral("overstayFeeAmount"));
    };
    ASSERT_TRUE(waitUntil([&] { return tile() != nullptr; }));
    const leasing::OverstayFee fee = leasing::overstayFee(contract.contractEndDate, clock.now(), 100000, 1);
    ASSERT_GT(fee.amountMinor, 0);
    EXPECT_EQ(tile()->value(), QString(QChar(0x2026)));
    rates.release();
    const QString converted = rentalAmountText(double(fee.amountMinor) / 200) + QStringLiteral(" USD");
    EXPECT_TRUE(waitUntil([&] { return tile()->value() == converted; })) << tile()->value().toStdString();
    auto *field = shownIn<QWidget>(&window, QStringLiteral("overstayFeeField"));
    ASSERT_NE(field, nullptr);
    auto *typed = field->findChild<QLineEdit *>();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text(), rentalAmountText(double(fee.amountMinor) / 100))
        << "recorded in the base currency";
    writeScreens(window, QStringLiteral("overstay-fee-sheet"), inEveryLook());
    ASSERT_NE(tile(), nullptr);
    EXPECT_EQ(tile()->value(), converted) << "drawn again in another look, the fee stays converted";
    core::CraftedModal::of(tile())->pop();
    drainEvents();
}

// The renewal's start day is picked in a card of its own that says what the date is for and folds
// away; an option chosen while it is folded shows in the picker when it opens again.
TEST_F(LedgerDisplayCurrencyTest, TheRenewalsStartDateIsPickedInAFoldingCard)
{
    open();
    QWidget &window = framed();
    QApplication::setActiveWindow(&window);
    const leasing::ContractActionHost host {
        page.get(), router.context(), &leaseBloc, std::nullopt, [this] { return clock.now(); }};
    leasing::ContractActionHandler::renewWithConfirmation(
        host, query.data.agreements.front(), {}, query.data.contracts.front());
    ASSERT_TRUE(pressTextOf(&window, "renew"));
    core::CraftedExpansionTile *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (card = shownIn<core::CraftedExpansionTile>(&window, QStringLiteral("renewStartDateCard")));
    }));
    const QString meaning = SlangUtils::tr(QStringLiteral("actualPaidDateDescription"));
    EXPECT_EQ(card->titleText(), QStringLiteral("Contract Start Date"));
    auto *explained = card->findChild<QLabel *>(QStringLiteral("renewStartDateDescription"));
    ASSERT_NE(explained, nullptr);
    EXPECT_TRUE(explained->isVisible());
    EXPECT_EQ(explained->text(), meaning);
    EXPECT_EQ(explained->toolTip(), meaning);
    auto *picker = card->findChild<core::CraftedDatePicker *>(QStringLiteral("renewStartDate"));
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible()) << "the card opens unfolded";
    ASSERT_NE(card->trigger(), nullptr);
    card->trigger()->click();
    drainEvents();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(explained->isVisible()) << "the line stays with the folded card";
    auto *today = shownIn<QRadioButton>(&window, QStringLiteral("renewStartToday"));
    ASSERT_NE(today, nullptr);
    today->click();
    drainEvents();
    card->trigger()->click();
    drainEvents();
    EXPECT_TRUE(picker->isVisible());
    ASSERT_TRUE(picker->options().selectedDate.has_value());
    EXPECT_EQ(picker->options().selectedDate->toLocal().date(), clock.now().toLocal().date());
    writeScreens(window, QStringLiteral("renewal-start-date"), inEveryLook());
    // Drawn again in each look, the card keeps its day.
    card = shownIn<core::CraftedExpansionTile>(&window, QStringLiteral("renewStartDateCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(shownIn<QRadioButton>(&window, QStringLiteral("renewStartToday"))->isChecked());
    core::CraftedModal::of(card)->pop();
    drainEvents();
}

// A deposit-funded fee the landlord and tenant agreed to is marked so in the history: the
// verified icon before the line that says so.
TEST_F(LedgerDisplayCurrencyTest, AnAgreedFeeCarriesTheVerifiedMarkInTheHistory)
{
    auto finance = std::make_shared<FeeRecords>(query.data);
    RentalFinanceEntry fee
        = roomEntry(QStringLiteral("fee-agreed"), RentalFinanceKind::lateFee, 100, on(2024, 5, 20));
    fee.funding = RentalFunding::deposit;
    fee.agreed = true;
    fee.settledAt = on(2024, 5, 20);
    RentalFinanceEntry plain
        = roomEntry(QStringLiteral("fee-plain"), RentalFinanceKind::lateFee, 50, on(2024, 5, 21));
    plain.funding = RentalFunding::tenant;
    plain.settledAt = on(2024, 5, 21);
    finance->logs = {FeeRecords::logOf(roomEntry(QStringLiteral("deposit-1"),
                         RentalFinanceKind::depositReceived, 3000, on(2024, 4, 1))),
        FeeRecords::logOf(fee), FeeRecords::logOf(plain)};
    financeRecords = finance;
    open();
    QWidget &window = framed();
    const auto press = [&](const QString &name) {
        QAbstractButton *button = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            QWidget *w = shownIn<QWidget>(&window, name);
            button = qobject_cast<QAbstractButton *>(w);
            if (!button && w)
                button = w->findChild<QAbstractButton *>();
            return button && button->isEnabled();
        })) << name.toStdString();
        if (button)
            button->click();
    };
    press(QStringLiteral("contract-expenses-tab-c1"));
    press(QStringLiteral("contract-finance-history-button"));
    QWidget *history = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (history = shownIn<QWidget>(&window, QStringLiteral("contract-finance-history"))) != nullptr;
    }));
    QWidget *agreed = history->findChild<QWidget *>(QStringLiteral("finance-history-agreed-fee-agreed"));
    ASSERT_NE(agreed, nullptr);
    auto *icon = agreed->findChild<QLabel *>(QStringLiteral("finance-history-agreed-fee-agreed-icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->text(), QString(QChar(0xef76)));
    EXPECT_EQ(
        icon->palette().color(QPalette::WindowText), core::qc(core::KitTheme::current().scheme.primary));
    QStringList lines;
    for (QLabel *label : agreed->findChildren<QLabel *>())
        lines << label->text();
    EXPECT_TRUE(lines.contains(SlangUtils::tr(QStringLiteral("tenantLandlordAgreed"))));
    EXPECT_EQ(history->findChild<QWidget *>(QStringLiteral("finance-history-agreed-fee-plain")), nullptr);
    writeScreens(window, QStringLiteral("finance-history-agreed"), inEveryLook());
    core::CraftedModal::of(history)->pop();
    drainEvents();
}

} // namespace
} // namespace lease
