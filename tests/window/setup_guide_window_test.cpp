// The guided setup in the window.

#include "window/app_window_fixture.h"

namespace windowtest {
namespace {

// The guided setup as a new landlord meets it: opened by itself at the first start, a building
// complex created in its bulk sheet, a room chosen among the new properties, the tenant step
// checked, the room's rental terms kept from the workspace's asset tab, and the structure found in
// the catalogue after Resume later.
class SetupGuideWindowTest : public AppWindowTest {
protected:
    // The visible control of that accessible name, once it shows and can be used.
    template<class W = QAbstractButton>
    W *accessible(const QString &name, std::chrono::milliseconds wait = 10s)
    {
        W *found = nullptr;
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                found = nullptr;
                for (W *widget : m_window->findChildren<W *>())
                    if (widget->accessibleName() == name && widget->isVisible() && widget->isEnabled())
                        found = widget;
                return found != nullptr;
            },
            wait);
        return found;
    }

    bool press(const QString &name)
    {
        QWidget *button = accessible(name, 2s);
        if (!button)
            button = accessible<QWidget>(name);
        if (!button) {
            ADD_FAILURE() << "no button " << name.toStdString();
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
        return true;
    }

    // The shown widget of that name (a section drawn again leaves its old one going), or a hidden
    // one not shown yet.
    QWidget *named(const QString &objectName)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *found = nullptr;
        for (QWidget *widget : m_window->findChildren<QWidget *>(objectName)) {
            if (widget->isVisible())
                return widget;
            found = found ? found : widget;
        }
        return found;
    }

    void type(const QString &objectName, const QString &text)
    {
        QWidget *field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = named(objectName)) != nullptr; }, 5s))
            << objectName.toStdString();
        // A count is a counter's slider, moved by keys.
        if (field->findChild<QAbstractSlider *>()) {
            ASSERT_TRUE(WindowDriver::slideTo(field, text.toInt())) << objectName.toStdString();
            return;
        }
        auto *edit = qobject_cast<QLineEdit *>(field) ? qobject_cast<QLineEdit *>(field)
                                                      : field->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr) << objectName.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        drainEvents();
    }

    properties::SetupGuideController *guide()
    {
        auto *page
            = m_window->findChild<properties::PropertySetupGuide *>(QStringLiteral("propertySetupGuide"));
        return page ? page->controller() : nullptr;
    }

    // The picker's rows as shown.
    QStringList pickerRows()
    {
        auto *list = accessible<QListWidget>(SlangUtils::tr(QStringLiteral("selectPropertyList")), 0ms);
        QStringList rows;
        for (int i = 0; list && i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }

    // Enter on the picker's row that starts with the text (browses into it).
    bool enterRow(const QString &start)
    {
        QListWidget *list = nullptr;
        int row = -1;
        waitUntil(
            [&] {
                list = accessible<QListWidget>(SlangUtils::tr(QStringLiteral("selectPropertyList")), 0ms);
                row = -1;
                for (int i = 0; list && i < list->count(); ++i)
                    if (list->item(i)->text().startsWith(start) && row < 0)
                        row = i;
                return row >= 0;
            },
            10s);
        if (row < 0) {
            ADD_FAILURE() << "no row " << start.toStdString() << ": "
                          << pickerRows().join(", ").toStdString();
            return false;
        }
        list->setFocus();
        list->setCurrentRow(row);
        QTest::keyClick(list, Qt::Key_Return);
        drainEvents();
        return true;
    }
};

TEST_F(SetupGuideWindowTest, ANewLandlordIsGuidedToAFirstRoomWhoseTermsAndStructureAreKept)
{
    m_offerGuide = true;
    start(Session::signedIn);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/property-setup"); }, 15s))
        << router().location().toStdString();
    settle();
    ASSERT_NE(guide(), nullptr);
    EXPECT_EQ(guide()->step(), 0);
    // The desktop frame's title bar names the guide.
    QLabel *framed = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            framed = qobject_cast<QLabel *>(named(QStringLiteral("setup-desktop-header-title")));
            return framed && framed->isVisible();
        },
        5s));
    EXPECT_EQ(framed->text(), SlangUtils::tr(QStringLiteral("setupGuide")));
    EXPECT_EQ(m_registry.get<core::PreferencesStore>()->getString(
                  properties::SetupGuideController::seenKey(m_userId, m_userId)),
        QStringLiteral("true"));
    // Each step's icon stands on the middle of its title's first line.
    int steps = 0;
    for (QWidget *surface : m_window->findChildren<QWidget *>()) {
        if (!surface->objectName().startsWith(QLatin1String("setup-step-surface-")) || !surface->isVisible())
            continue;
        ++steps;
        auto *icon = surface->findChild<QLabel *>(QStringLiteral("setup-step-icon"));
        auto *title = surface->findChild<QLabel *>(QStringLiteral("setup-step-title"));
        ASSERT_TRUE(icon && title) << surface->objectName().toStdString();
        const int iconMiddle = icon->mapTo(surface, QPoint(0, icon->height() / 2)).y();
        const int lineMiddle
            = title->mapTo(surface, title->contentsRect().topLeft()).y() + title->fontMetrics().height() / 2;
        EXPECT_LE(std::abs(iconMiddle - lineMiddle), 2) << title->text().toStdString();
        EXPECT_EQ(surface->accessibleName(), title->text());
    }
    EXPECT_EQ(steps, 7);
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("info"))));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("setup-guide-welcome")).isEmpty());
    }

    // A building complex in the bulk sheet: one site, a building of two floors of three rooms.
    ASSERT_TRUE(press(properties::AddPropertyOptionsSheet::bulkOptionData(core::PropertyType::site).title));
    type(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
    type(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    type(QStringLiteral("bulk_floor_0"), QStringLiteral("2"));
    type(QStringLiteral("bulk_room_0"), QStringLiteral("3"));
    auto *create = named(QStringLiteral("bulkCreate"));
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create, Qt::LeftButton, {}, QPoint(create->width() / 2, 12));
    ASSERT_TRUE(waitUntil([&] { return guide() && guide()->step() == 2; }, 15s));

    // Choosing the room: through the site, the building and a floor, by the keyboard.
    ASSERT_TRUE(enterRow(QStringLiteral("Bole")));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("setup-guide-choose")).isEmpty());
    }
    ASSERT_TRUE(enterRow(QStringLiteral("Tower A")));
    ASSERT_TRUE(waitUntil([&] { return pickerRows().size() == 2; }, 10s))
        << pickerRows().join(", ").toStdString();
    ASSERT_TRUE(enterRow(pickerRows().front()));
    ASSERT_TRUE(waitUntil([&] { return pickerRows().size() == 3; }, 10s))
        << pickerRows().join(", ").toStdString();
    auto *list = accessible<QListWidget>(SlangUtils::tr(QStringLiteral("selectPropertyList")));
    list->setCurrentRow(0);
    drainEvents();
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("selectProperty"))));
    ASSERT_TRUE(waitUntil([&] { return guide()->step() == 3; }, 10s));
    const QString room = guide()->roomId().value_or(QString());
    ASSERT_FALSE(room.isEmpty());

    // The tenant step is checked only when asked, and says what is missing.
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("setupCheckProgress"))));
    ASSERT_TRUE(
        waitUntil([&] { return guide()->messageKey() == QStringLiteral("setupTaskIncomplete"); }, 10s));
    EXPECT_EQ(guide()->step(), 3);
    EXPECT_NE(accessible<QWidget>(SlangUtils::tr(QStringLiteral("setupTaskIncomplete"))), nullptr);
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("setup-guide-tenant")).isEmpty());
    }

    // The workspace's asset tab moves the guide back a step and holds the room's own page, where
    // its rental terms are kept.
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("info"))));
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("asset"))));
    ASSERT_TRUE(waitUntil([&] { return guide()->step() == 2; }, 5s));
    QWidget *termsTab = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (termsTab = named(QStringLiteral("detailsTab-rentalTerms"))) != nullptr; }, 10s));
    QTest::mouseClick(termsTab, Qt::LeftButton, {}, termsTab->rect().center());
    QWidget *custom = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (custom = named(QStringLiteral("rental-term-lateFee-custom"))) != nullptr; }, 10s));
    QTest::mouseClick(custom, Qt::LeftButton, {}, custom->rect().center());
    QWidget *basis = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (basis = named(QStringLiteral("rental-term-basis-lateFee-percentage"))) != nullptr; },
        10s));
    QTest::mouseClick(basis, Qt::LeftButton, {}, basis->rect().center());
    drainEvents();
    type(QStringLiteral("rental-term-input-lateFee-percentage"), QStringLiteral("5"));
    QWidget *save = named(QStringLiteral("rentalTermsSave"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    const auto storedTerms = [&] {
        const auto property = runTask(m_registry.get<properties::PropertyReadSide>()->getPropertyForEdit(
            true, m_userId, room, m_userId));
        return property ? property->rentalTermsJson.value_or(QString()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return storedTerms().contains(QStringLiteral("percentage")); }, 10s))
        << storedTerms().toStdString();

    // Resume later keeps the step; the catalogue holds the structure.
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("setupSaveAndExit"))));
    ASSERT_TRUE(waitUntil([&] { return router().location() != QStringLiteral("/property-setup"); }, 10s));
    settle();
    EXPECT_EQ(properties::SetupGuideController(
                  *m_registry.get<core::PreferencesStore>(), *m_registry.get<core::UserSession>())
                  .step(),
        2);
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    const auto names = [&] { return cataloguecards::names(*m_window); };
    const auto openRow = [&](const QString &name) {
        ASSERT_TRUE(waitUntil([&] { return names().contains(name); }, 10s))
            << names().join(", ").toStdString();
        ASSERT_TRUE(cataloguecards::click(*m_window, name));
        settle();
    };
    openRow(QStringLiteral("Bole"));
    openRow(QStringLiteral("Tower A"));
    EXPECT_TRUE(waitUntil([&] { return names().size() == 2; }, 10s)) << names().join(", ").toStdString();

    // Offered once: the home page no longer opens the guide by itself.
    ASSERT_EQ(open(QStringLiteral("/home")), QStringLiteral("/home"));
    drainEvents();
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/home"));

    // A structure whose creation was stored but not finished shows what it holds for review.
    m_registry.get<core::PreferencesStore>()->setString(
        QStringLiteral("property_setup_v1_") + m_userId + QLatin1Char('_') + m_userId,
        QStringLiteral(
            R"({"plan":{"multiple":true,"siteName":"Bole","buildings":[{"name":"Tower B","floors":3,)"
            R"("basements":1,"equalRooms":true,"rooms":4,"roomCounts":[4]}]},"step":2,)"
            R"("attempted":true})"));
    ASSERT_EQ(open(QStringLiteral("/property-setup")), QStringLiteral("/property-setup"));
    QWidget *summary = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (summary = named(QStringLiteral("setup-layout-summary"))) != nullptr; }, 10s));
    EXPECT_EQ(summary->accessibleName(),
        router().context().text(QStringLiteral("setupStructureSummary"), {"22", "1", "3", "1", "16"}));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("setup-guide-review")).isEmpty());
    }
}

TEST_F(SetupGuideWindowTest, ALandlordSigningInOnANewComputerIsNotGuidedWhenTheBackendHoldsTheirProperties)
{
    // Sent from another computer; nothing received here yet.
    m_onBackend = [](store::BackendClient &client, const QString &userId) {
        runTask(client.from(QStringLiteral("properties"))
                    .upsert({{"property_id", "elsewhere-1"}, {"user_id", core::toStdString(userId)},
                        {"property_name", "Bole"}, {"property_type", "site"}}));
    };
    m_offerGuide = true;
    start(Session::signedIn);
    const QString seen = properties::SetupGuideController::seenKey(m_userId, m_userId);
    ASSERT_TRUE(waitUntil(
        [&] { return m_registry.get<core::PreferencesStore>()->getString(seen).has_value(); }, 15s));
    drainEvents();
    settle();
    EXPECT_NE(router().location(), QStringLiteral("/property-setup"));
    EXPECT_EQ(m_registry.get<core::PreferencesStore>()->getString(seen), QStringLiteral("true"));
}

} // namespace
} // namespace windowtest
