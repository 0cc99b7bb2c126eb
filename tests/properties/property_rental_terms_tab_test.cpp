// The rental terms of one property as a user edits them: what each term reads as, what the value
// fields let through, and the tab that loads, edits and saves a policy.

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/kit/stored_record_notice.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/properties/presentation/widgets/details/property_rental_terms_tab.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"

#include "lease/lease_fixture.h"
#include "support/event_loop.h"
#include "support/screens.h"
#include "support/window_driver.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace rentaltermstest {

using lease::RentalAmountBasis;
using lease::RentalPolicy;
using lease::RentalTermKind;
using lease::RentalTermMode;
using lease::RentalTermSetting;
using namespace std::chrono_literals;

RentalTermSetting custom(double value, RentalAmountBasis basis = RentalAmountBasis::fixed,
    std::optional<QString> currency = QStringLiteral("ETB"))
{
    return {.mode = RentalTermMode::custom, .value = value, .basis = basis, .currency = currency};
}

TEST(RentalTermTexts, ValuesReadAsTheUserSeesThem)
{
    struct Case {
        RentalTermKind kind;
        RentalTermSetting setting;
        const char *text;
    };
    const Case cases[] = {
        {RentalTermKind::lateFee, custom(5, RentalAmountBasis::percentage), "5% · of rent due"},
        {RentalTermKind::securityDeposit, custom(15000, RentalAmountBasis::fixed, std::nullopt),
            "15,000 ETB"},
        {RentalTermKind::securityDeposit, custom(1234.5), "1,234.5 ETB"},
        {RentalTermKind::securityDeposit, custom(2, RentalAmountBasis::monthlyRent), "2 × Monthly rent"},
        {RentalTermKind::gracePeriod, custom(3), "3 Days"},
        {RentalTermKind::lateFee, RentalTermSetting::none(), "None"},
        {RentalTermKind::lateFee, RentalTermSetting::inherited(), "None"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(properties::rentalTermValue(c.kind, c.setting), QString::fromUtf8(c.text)) << c.text;
}

TEST(RentalTermTexts, ValueFieldsKeepOnlyValidTerms)
{
    struct Case {
        RentalTermKind kind;
        const char *text;
        RentalAmountBasis basis;
        bool valid;
    };
    const Case cases[] = {
        {RentalTermKind::gracePeriod, "0", RentalAmountBasis::fixed, true},
        {RentalTermKind::gracePeriod, "365", RentalAmountBasis::fixed, true},
        {RentalTermKind::gracePeriod, "366", RentalAmountBasis::fixed, false},
        {RentalTermKind::lateFee, "100", RentalAmountBasis::percentage, true},
        {RentalTermKind::lateFee, "101", RentalAmountBasis::percentage, false},
        {RentalTermKind::lateFee, "12.5", RentalAmountBasis::fixed, false},
        {RentalTermKind::securityDeposit, "0", RentalAmountBasis::fixed, false},
        {RentalTermKind::securityDeposit, "12.345", RentalAmountBasis::fixed, false},
        {RentalTermKind::securityDeposit, "12.345", RentalAmountBasis::monthlyRent, true},
        {RentalTermKind::securityDeposit, "15,000.50", RentalAmountBasis::fixed, true},
        {RentalTermKind::securityDeposit, "", RentalAmountBasis::fixed, false},
    };
    for (const Case &c : cases) {
        const auto error = properties::rentalTermInputError(
            c.kind, QString::fromUtf8(c.text), c.basis, QStringLiteral("ETB"));
        EXPECT_EQ(!error.has_value(), c.valid) << core::enumName(c.kind).toStdString() << " " << c.text;
    }
    EXPECT_EQ(
        properties::rentalTermInputText(RentalTermKind::securityDeposit, 1000), QStringLiteral("1000.0"));
    EXPECT_EQ(properties::rentalTermInputText(RentalTermKind::lateFee, 5), QStringLiteral("5"));
}

// Terms kept in memory as a stored property would keep them; a save after another device changed
// them is refused.
class MemoryTerms final : public properties::PropertyRentalTermsAccess {
public:
    QCoro::Task<properties::RentalTermsSnapshot> load(QString propertyId) override
    {
        ++loads;
        if (failLoad)
            throw std::runtime_error("no access");
        properties::RentalTermsSnapshot snapshot;
        snapshot.property.propertyId = propertyId;
        snapshot.property.propertyName = QStringLiteral("Room 101");
        snapshot.property.parentId = parentId;
        snapshot.property.rentalTermsJson = json;
        snapshot.inherited = inherited;
        co_return snapshot;
    }
    QCoro::Task<properties::PropertyModel> save(
        QString propertyId, RentalPolicy policy, std::optional<QString> expectedJson) override
    {
        if (expectedJson != json)
            throw std::runtime_error("terms changed");
        saved = policy;
        json = lease::RentalTermsPolicy::encode(policy).value();
        properties::PropertyModel model;
        model.propertyId = propertyId;
        model.rentalTermsJson = json;
        co_return model;
    }

    std::optional<QString> parentId = QStringLiteral("floor-1");
    std::optional<QString> json;
    RentalPolicy inherited;
    std::optional<RentalPolicy> saved;
    bool failLoad = false;
    int loads = 0;
};

class RentalTermsTabTest : public ::testing::Test {
protected:
    RentalTermsTabTest()
    {
        session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
        environment.changes().followData(notifier);
        environment.changes().followSession(session);
        terms->inherited.lateFee = custom(5, RentalAmountBasis::percentage);
        terms->inherited.lateFee.sourcePropertyName = QStringLiteral("Tower A");
    }

    void open()
    {
        tab = std::make_unique<properties::PropertyRentalTermsTab>(
            QStringLiteral("room-1"), [this] { return terms; }, context, QStringLiteral("ETB"));
        tab->resize(1280, 720);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return !tab->isLoading(); }, 5s));
        drainEvents();
    }

    template<class W>
    W *find(const QString &name)
    {
        return tab->findChild<W *>(name);
    }

    void click(const QString &name)
    {
        auto *button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
    }

    // A term's value field as the user types in it.
    QLineEdit *valueField(const QString &name)
    {
        auto *field = find<QWidget>(name);
        return field ? field->findChild<QLineEdit *>() : nullptr;
    }
    // Another screen stores these terms and tells of it.
    void storeElsewhere(const RentalPolicy &policy)
    {
        terms->json = lease::RentalTermsPolicy::encode(policy).value();
        notifier.notify(core::DataType::property);
    }
    core::StoredRecordNotice *notice()
    {
        for (auto *shown : tab->findChildren<core::StoredRecordNotice *>())
            if (shown->isVisible())
                return shown;
        return nullptr;
    }

    core::UserSession session;
    core::DataChangeNotifier notifier;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    const routing::PageContext context {environment, router};
    std::shared_ptr<MemoryTerms> terms = std::make_shared<MemoryTerms>();
    std::unique_ptr<properties::PropertyRentalTermsTab> tab;
};

TEST_F(RentalTermsTabTest, AnInheritedTermNamesWhereItComesFrom)
{
    open();
    auto *value = find<QLabel>(QStringLiteral("rental-term-inherited-lateFee"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("5% · of rent due"));
    EXPECT_EQ(
        find<QLabel>(QStringLiteral("rental-term-source-lateFee"))->text(), QStringLiteral("From: Tower A"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("rental-term-source-gracePeriod"))->text(),
        QStringLiteral("No parent default is set."));
}

TEST_F(RentalTermsTabTest, ARootOffersNoInheritAndSavesItsTermsAsNone)
{
    terms->parentId.reset();
    open();
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("rental-term-lateFee-inherit")), nullptr);
    EXPECT_EQ(tab->editedPolicy().lateFee.mode, RentalTermMode::none);
    // Setting a deposit makes the tab dirty; saving writes the others as none.
    click(QStringLiteral("rental-term-securityDeposit-custom"));
    auto *field = tab->findChild<QWidget *>(QStringLiteral("rental-term-input-securityDeposit-fixed"));
    ASSERT_NE(field, nullptr);
    auto *edit = field->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("5000"));
    EXPECT_TRUE(tab->isDirty());
    click(QStringLiteral("rentalTermsSave"));
    ASSERT_TRUE(waitUntil([&] { return terms->saved.has_value() && !tab->isSaving(); }, 5s));
    EXPECT_EQ(terms->saved->gracePeriod.mode, RentalTermMode::none);
    EXPECT_EQ(terms->saved->securityDeposit.value, 5000);
    EXPECT_EQ(terms->saved->securityDeposit.currency, QStringLiteral("ETB"));
    EXPECT_FALSE(tab->isDirty());
}

TEST_F(RentalTermsTabTest, AnInvalidValueBlocksTheSave)
{
    open();
    click(QStringLiteral("rental-term-gracePeriod-custom"));
    auto *edit = tab->findChild<QWidget *>(QStringLiteral("rental-term-input-gracePeriod-fixed"))
                     ->findChild<QLineEdit *>();
    QTest::keyClicks(edit, QStringLiteral("366"));
    click(QStringLiteral("rentalTermsSave"));
    drainEvents();
    EXPECT_FALSE(terms->saved.has_value());
    EXPECT_TRUE(tab->isDirty());
}

// Terms stored elsewhere while the user edits: the terms the user left take them, the one changed
// stays and the tab says so; a save then writes the user's change over the terms as stored now. The
// tab did not read while anything was edited, so the terms left showed the old values and the save
// was refused as stale.
TEST_F(RentalTermsTabTest, TermsStoredElsewhereKeepTheEditAndTakeTheTermsLeft)
{
    open();
    click(QStringLiteral("rental-term-lateFee-none"));
    ASSERT_TRUE(tab->isDirty());
    storeElsewhere({.gracePeriod = custom(2), .lateFee = custom(7)});
    ASSERT_TRUE(waitUntil([&] { return tab->editedPolicy().gracePeriod == custom(2); }, 5s))
        << "the term the user left was not read again";
    drainEvents();
    EXPECT_EQ(tab->editedPolicy().lateFee.mode, RentalTermMode::none);
    EXPECT_TRUE(tab->isDirty());
    EXPECT_TRUE(tab->storedChanged());
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->message(), SlangUtils::tr(QStringLiteral("storedRentalTermsChanged")));
    ASSERT_NE(valueField(QStringLiteral("rental-term-input-gracePeriod-fixed")), nullptr);
    EXPECT_EQ(valueField(QStringLiteral("rental-term-input-gracePeriod-fixed"))->text(), QStringLiteral("2"));
    writeScreens(*tab, QStringLiteral("property-rental-terms-changed-elsewhere"),
        {.apply = [this](const ScreenVariant &variant) {
            applyScreenVariant(variant);
            environment.setTheme(core::KitTheme::current());
        }});
    ASSERT_NE(notice(), nullptr) << "the notice stays in every look";

    click(QStringLiteral("rentalTermsSave"));
    ASSERT_TRUE(waitUntil([&] { return terms->saved.has_value() && !tab->isSaving(); }, 5s));
    EXPECT_EQ(tab->errorKey(), std::nullopt);
    EXPECT_EQ(terms->saved->gracePeriod, custom(2));
    EXPECT_EQ(terms->saved->lateFee.mode, RentalTermMode::none);
    EXPECT_FALSE(tab->storedChanged());
    EXPECT_EQ(notice(), nullptr);

    // Changed again, then the stored terms taken in place of the change.
    click(QStringLiteral("rental-term-gracePeriod-none"));
    storeElsewhere({.gracePeriod = custom(4)});
    ASSERT_TRUE(waitUntil([&] { return notice() != nullptr; }, 5s));
    QTest::mouseClick(notice()->useStoredButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tab->storedChanged() && notice() == nullptr; }, 5s));
    EXPECT_EQ(tab->editedPolicy().gracePeriod, custom(4));
    EXPECT_FALSE(tab->isDirty());
}

// A write elsewhere that leaves these terms as they were is read without touching the editor: the
// value being typed, its field and the focus stay, and no notice shows.
TEST_F(RentalTermsTabTest, AReadAgainOfUnchangedTermsLeavesWhatIsTyped)
{
    open();
    QApplication::setActiveWindow(tab.get());
    click(QStringLiteral("rental-term-securityDeposit-custom"));
    QLineEdit *edit = valueField(QStringLiteral("rental-term-input-securityDeposit-fixed"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("12."));
    const int loads = terms->loads;
    notifier.notify(core::DataType::property);
    ASSERT_TRUE(waitUntil([&] { return terms->loads > loads && !tab->isLoading(); }, 5s));
    drainEvents();
    EXPECT_EQ(valueField(QStringLiteral("rental-term-input-securityDeposit-fixed")), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("12."));
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_FALSE(tab->storedChanged());
    EXPECT_EQ(notice(), nullptr);
}

// A hidden tab reads nothing on a change; shown again it reads once and shows the stored terms. It
// read on every property change while hidden.
TEST_F(RentalTermsTabTest, AHiddenTabReadsOnceShownAgain)
{
    open();
    tab->hide();
    const int loads = terms->loads;
    storeElsewhere({.gracePeriod = custom(3)});
    auto *reads = tab->findChild<routing::PageReads *>(QStringLiteral("pageReads"));
    ASSERT_NE(reads, nullptr);
    ASSERT_TRUE(waitUntil([&] { return reads->isStale(); }, 5s));
    drainEvents();
    EXPECT_EQ(terms->loads, loads);
    tab->show();
    ASSERT_TRUE(waitUntil([&] { return tab->editedPolicy().gracePeriod == custom(3); }, 5s));
    EXPECT_EQ(terms->loads, loads + 1);
}

// Another account signed in: nothing edited for the first one stays, and the terms are read anew.
TEST_F(RentalTermsTabTest, AnotherAccountForgetsTheEditAndReadsAgain)
{
    open();
    click(QStringLiteral("rental-term-lateFee-none"));
    ASSERT_TRUE(tab->isDirty());
    const int loads = terms->loads;
    session.updateUser(leasetest::landlord(QStringLiteral("owner-2")));
    ASSERT_TRUE(waitUntil([&] { return terms->loads > loads && !tab->isLoading(); }, 5s));
    EXPECT_FALSE(tab->isDirty());
    EXPECT_EQ(tab->editedPolicy().lateFee.mode, RentalTermMode::inherit);
}

// The terms changed elsewhere without a word to this tab: its save is refused and says so.
TEST_F(RentalTermsTabTest, ASaveOverTermsChangedUnseenShowsTheSaveError)
{
    open();
    click(QStringLiteral("rental-term-lateFee-none"));
    terms->json = lease::RentalTermsPolicy::encode(RentalPolicy {.gracePeriod = custom(2)}).value();
    click(QStringLiteral("rentalTermsSave"));
    ASSERT_TRUE(waitUntil([&] { return tab->errorKey().has_value(); }, 5s));
    EXPECT_EQ(*tab->errorKey(), QStringLiteral("rentalTermsSaveError"));
    EXPECT_TRUE(tab->isDirty());
}

// Tab from the control before the tab walks each term's controls as they read, then Save once there
// is something to save (it stands after the terms), then leaves for the control after; a choice pressed by
// keyboard keeps the focus and the order (its section made again went to the window's end, Save stood before
// the terms).
TEST_F(RentalTermsTabTest, TabWalksTheTermsAsTheyReadThenSaveAlsoAfterAChoiceIsPressed)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("Before"), &window);
    column->addWidget(before);
    tab = std::make_unique<properties::PropertyRentalTermsTab>(
        QStringLiteral("room-1"), [this] { return terms; }, context, QStringLiteral("ETB"), &window);
    const auto release = qScopeGuard([&] { tab.reset(); });
    column->addWidget(tab.get(), 1);
    column->addWidget(new QPushButton(QStringLiteral("After"), &window));
    window.resize(1280, 900);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return !tab->isLoading(); }, 5s));
    drainEvents();
    // The names the focus passes through, one Tab after another, up to the control after the tab.
    const auto walk = [] {
        QStringList passed;
        for (int i = 0; i < 30 && passed.value(passed.size() - 1) != QStringLiteral("After"); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            drainEvents();
            passed << (QApplication::focusWidget() ? WindowDriver::nameOf(QApplication::focusWidget())
                                                   : QStringLiteral("nothing"));
        }
        return passed.join(QStringLiteral(" > ")).toStdString();
    };
    const auto chips = [](const QString &term) {
        QStringList names;
        for (const char *mode : {"Inherit", "Custom", "None"})
            names << term + QStringLiteral(": ") + QString::fromLatin1(mode);
        return names;
    };
    const auto read
        = [](const QStringList &names) { return names.join(QStringLiteral(" > ")).toStdString(); };
    // Save is unavailable, and so out of the Tab order, until something changed.
    before->setFocus();
    EXPECT_EQ(walk(),
        read(chips(QStringLiteral("Grace period")) + chips(QStringLiteral("Late fee"))
            + chips(QStringLiteral("Security deposit")) + QStringList {QStringLiteral("After")}));

    before->setFocus();
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(WindowDriver::nameOf(QApplication::focusWidget()), QStringLiteral("Late fee: Custom"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    drainEvents();
    ASSERT_EQ(tab->editedPolicy().lateFee.mode, RentalTermMode::custom);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(WindowDriver::nameOf(QApplication::focusWidget()), QStringLiteral("Late fee: Custom"));
    EXPECT_EQ(walk(),
        read(QStringList {QStringLiteral("Late fee: None"), QStringLiteral("Late fee: Include in lease"),
                 QStringLiteral("Late fee: Fixed amount"), QStringLiteral("Late fee: Percentage"),
                 QStringLiteral("Late fee")}
            + chips(QStringLiteral("Security deposit"))
            + QStringList {QStringLiteral("Save Changes"), QStringLiteral("After")}));
}

// A stored deposit shows as its shortest decimal text; typing that text again and saving stores the
// very same number, and the saved terms read back the same text.
TEST_F(RentalTermsTabTest, AStoredDepositReadsBackAsTypedAndSavesTheSameNumber)
{
    struct Case {
        double value;
        RentalAmountBasis basis;
        const char *shown;
    };
    const Case cases[] = {
        {6000, RentalAmountBasis::fixed, "6000.0"},
        {6000.5, RentalAmountBasis::fixed, "6000.5"},
        {0.07, RentalAmountBasis::fixed, "0.07"},
        {1234567.89, RentalAmountBasis::fixed, "1234567.89"},
        {999999999.99, RentalAmountBasis::fixed, "999999999.99"},
        {1000000000, RentalAmountBasis::fixed, "1000000000.0"},
        {1.5, RentalAmountBasis::monthlyRent, "1.5"},
        {12.345, RentalAmountBasis::monthlyRent, "12.345"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        tab.reset();
        terms->saved.reset();
        terms->json
            = lease::RentalTermsPolicy::encode(RentalPolicy {.securityDeposit = custom(c.value, c.basis)})
                  .value();
        open();
        const QString fieldName
            = QStringLiteral("rental-term-input-securityDeposit-") + core::enumName(c.basis);
        const auto edit = [&] {
            auto *field = find<QWidget>(fieldName);
            return field ? field->findChild<QLineEdit *>() : nullptr;
        };
        ASSERT_NE(edit(), nullptr);
        EXPECT_EQ(edit()->text(), QString::fromLatin1(c.shown));
        edit()->setFocus();
        edit()->selectAll();
        QTest::keyClicks(edit(), QString::fromLatin1(c.shown));
        ASSERT_TRUE(tab->isDirty());
        click(QStringLiteral("rentalTermsSave"));
        ASSERT_TRUE(waitUntil([&] { return terms->saved.has_value() && !tab->isSaving(); }, 5s));
        EXPECT_EQ(terms->saved->securityDeposit.value, c.value);
        EXPECT_EQ(terms->saved->securityDeposit.basis, c.basis);
        ASSERT_TRUE(waitUntil([&] { return !tab->isLoading() && edit(); }, 5s));
        EXPECT_EQ(edit()->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(RentalTermsTabTest, AFailedLoadOffersRetry)
{
    terms->failLoad = true;
    open();
    EXPECT_EQ(tab->errorKey(), QStringLiteral("rentalTermsLoadError"));
    terms->failLoad = false;
    click(QStringLiteral("rentalTermsRetry"));
    ASSERT_TRUE(waitUntil([&] { return !tab->isLoading() && !tab->errorKey(); }, 5s));
}

TEST_F(RentalTermsTabTest, Screens)
{
    terms->json
        = lease::RentalTermsPolicy::encode(RentalPolicy {
                                               .gracePeriod = custom(5),
                                               .securityDeposit = custom(2, RentalAmountBasis::monthlyRent),
                                           })
              .value();
    open();
    ScreenOptions options;
    options.apply = [this](const ScreenVariant &variant) {
        applyScreenVariant(variant);
        environment.setTheme(core::KitTheme::current());
    };
    for (const QString &file : writeScreens(*tab, QStringLiteral("property-rental-terms"), options))
        EXPECT_TRUE(QFile::exists(file));
}

// Terms whose read waits while `held` is set. The read keeps what it needs in its own frame, so
// that a store gone meanwhile is seen (`destroyedWhileReading`) rather than touched.
class HeldTerms final : public properties::PropertyRentalTermsAccess {
public:
    HeldTerms(bool &held, bool &reading, bool &destroyedWhileReading)
        : m_held(&held), m_reading(&reading), m_destroyedWhileReading(&destroyedWhileReading)
    {
    }
    ~HeldTerms() override
    {
        if (*m_reading)
            *m_destroyedWhileReading = true;
    }
    QCoro::Task<properties::RentalTermsSnapshot> load(QString propertyId) override
    {
        bool *held = m_held;
        bool *reading = m_reading;
        *reading = true;
        while (*held)
            co_await QCoro::sleepFor(5ms);
        *reading = false;
        properties::RentalTermsSnapshot snapshot;
        snapshot.property.propertyId = propertyId;
        co_return snapshot;
    }
    QCoro::Task<properties::PropertyModel> save(QString, RentalPolicy, std::optional<QString>) override
    {
        co_return properties::PropertyModel {};
    }

private:
    bool *m_held, *m_reading, *m_destroyedWhileReading;
};

// The tab closed while its terms are read (the window closed, another property chosen): the store
// it reads through stays until the read is over. The tab held the only reference, so the read went
// on in a store already gone.
TEST(RentalTermsTabLifetime, TheStoreOutlivesAReadStillRunningWhenTheTabGoes)
{
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    const routing::PageContext context {environment, router};
    bool held = true, reading = false, destroyedWhileReading = false;
    auto tab = std::make_unique<properties::PropertyRentalTermsTab>(
        QStringLiteral("room-1"),
        [&] { return std::make_shared<HeldTerms>(held, reading, destroyedWhileReading); }, context,
        QStringLiteral("ETB"));
    ASSERT_TRUE(waitUntil([&] { return reading; }, 5s));
    tab.reset();
    EXPECT_FALSE(destroyedWhileReading);
    held = false;
    EXPECT_TRUE(waitUntil([&] { return !reading; }, 5s));
    drainEvents();
    EXPECT_FALSE(destroyedWhileReading);
}

} // namespace rentaltermstest
