// The tenant book in the window.

#include "window/app_window_fixture.h"

namespace windowtest {
namespace {

// The row of the tenants list whose screen-reader text names the tenant; -1 when none does.
int tenantRow(QListView &list, const QString &name)
{
    // The match is on the end of the text, so whatever a row says before the name is ignored, and
    // the first matching row wins. Row numbers shift as tenants come and go, so callers look the
    // row up again instead of keeping it.
    for (int row = 0; row < list.model()->rowCount(); ++row)
        if (list.model()->index(row, 0).data(Qt::AccessibleTextRole).toString().endsWith(name))
            return row;
    return -1;
}

// The tenant book as a landlord keeps it: a tenant added from the tenants tab with its names
// trimmed, edited on its own page, its contracts opened from its card, and removed after the
// confirmation.
TEST_F(AppWindowTest, TheTenantBookAddsEditsAndRemovesATenant)
{
    start(Session::signedIn);
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    QTest::mouseClick(shell->findChild<QAbstractButton *>(QStringLiteral("rail_item_4")), Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tenants"));
    // Controls are looked up below by the text the app gives for a key, not by words written out
    // here.
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    const auto button = [&](const char *key) {
        QAbstractButton *found = nullptr;
        // A page may still be building when this is called, so the button is polled for; the
        // result is null if the wait runs out.
        waitUntil([&] { return (found = visibleNamed<QAbstractButton>(*m_window, text(key))) != nullptr; });
        return found;
    };
    const auto type = [&](const char *key, const QString &typed) {
        QLineEdit *field = nullptr;
        waitUntil([&] { return (field = visibleNamed<QLineEdit>(*m_window, text(key))) != nullptr; });
        EXPECT_NE(field, nullptr) << key;
        // EXPECT_NE records the failure but does not stop, so this return keeps the null field
        // from being used.
        if (!field)
            return;
        field->setFocus();
        field->selectAll();
        // The old text goes before any typing, so it cannot survive when the first typed key is
        // refused, as the leading space of " Girma" is.
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, typed);
    };

    QTest::mouseClick(button("addTenant"), Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tenants/new"));
    // A blank first name is refused beside the field, and nothing is stored.
    QTest::mouseClick(button("saveTenant"), Qt::LeftButton);
    // Only a visible label counts, since a form can hold its error label hidden until it is
    // needed.
    const auto refusal = [&] {
        for (QLabel *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text("tenantFirstNameIsRequired"))
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(refusal));
    EXPECT_EQ(router().location(), QStringLiteral("/tenants/new"));
    // Spaces cannot be typed into a name; the business name keeps inner ones and loses the rest.
    type("firstName", QStringLiteral("Hanna "));
    type("lastName", QStringLiteral(" Girma"));
    type("phone", QStringLiteral("+251 911 123 456"));
    type("businessName", QStringLiteral("  Hanna Shop  "));
    QTest::mouseClick(button("saveTenant"), Qt::LeftButton);
    // Storing finishes some time after the click, and the move back to the list is the sign that
    // it succeeded.
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/tenants"); }, 10s));
    settle();

    auto *list = router().currentPage()->findChild<QListView *>();
    ASSERT_NE(list, nullptr);
    // The route changes before the rows are certain to be there, so both the list's visibility and
    // the new row are waited for. The row is found by "Hanna Girma", which also shows that the
    // stray spaces typed around both names are gone.
    ASSERT_TRUE(waitUntil(
        [&] { return list->isVisible() && tenantRow(*list, QStringLiteral("Hanna Girma")) >= 0; }, 10s));
    // Rows are not widgets that could be clicked themselves, so the click goes to the viewport at
    // the middle of the row's rectangle, which visualRect() gives in viewport coordinates. A
    // failed ASSERT in here leaves just the lambda, and the test goes on.
    const auto pick = [&](const QString &name) {
        const int row = tenantRow(*list, name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    };
    pick(QStringLiteral("Hanna Girma"));
    QTest::mouseClick(button("editTenant"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(router().location().endsWith(QStringLiteral("/edit"))) << router().location().toStdString();
    auto *businessField = visibleNamed<QLineEdit>(*m_window, text("businessName"));
    ASSERT_NE(businessField, nullptr);
    EXPECT_EQ(businessField->text(), QStringLiteral("Hanna Shop"));
    EXPECT_EQ(visibleNamed<QLineEdit>(*m_window, text("phone"))->text(), QStringLiteral("+251 911 123 456"));
    type("businessName", QStringLiteral("Girma Trading "));
    // The pictures are written only when a screens folder is set; they show the new business name
    // typed but not yet saved.
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("tenant-editor")).isEmpty());
    }
    // Phone-wide, Save stands above the shell's phone bar.
    {
        const QSize wide = m_window->size();
        m_window->resize(400, 800);
        settle();
        QWidget *bar = nullptr;
        // More than one widget may carry this object name, so the visible one is taken.
        for (auto *candidate : m_window->findChildren<QWidget *>(QStringLiteral("phone-navigation-bar")))
            if (candidate->isVisible())
                bar = candidate;
        ASSERT_NE(bar, nullptr);
        QAbstractButton *save = button("saveChanges");
        ASSERT_NE(save, nullptr);
        // The two widgets may have different parents, so both edges are compared in global
        // coordinates: Save's bottom must not lie below the bar's top. With Save starting at y 600
        // and 48 high, its bottom is 648, which passes for a bar at 648 or lower.
        EXPECT_LE(save->mapToGlobal(QPoint(0, save->height())).y(), bar->mapToGlobal(QPoint()).y());
        // The earlier size comes back before saving, so the rest of the test runs in the wide
        // layout it began in.
        m_window->resize(wide);
        settle();
    }
    QTest::mouseClick(button("saveChanges"), Qt::LeftButton);
    // An edit keeps the page open once it is stored.
    ASSERT_TRUE(waitUntil([&] { return button("saveChanges") && button("saveChanges")->isEnabled(); }, 10s));
    EXPECT_TRUE(router().location().endsWith(QStringLiteral("/edit")));
    QTest::mouseClick(button("back"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/tenants"); }, 10s));
    settle();
    // The same list object must still be there, because the lambdas above and below go on using
    // this pointer.
    ASSERT_EQ(router().currentPage()->findChild<QListView *>(), list);
    // The list shows the stored edit, trimmed.
    const auto business = [&]() -> QString {
        // A model of another type, a missing row and an absent business name all give an empty
        // string, so the wait below fails with a readable value instead of crashing.
        const auto *model = dynamic_cast<lease::TenantListModel *>(list->model());
        const int row = tenantRow(*list, QStringLiteral("Hanna Girma"));
        return model && row >= 0 ? model->rowAt(row).tenant.businessName.value_or(QString()) : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return business() == QStringLiteral("Girma Trading"); }, 10s))
        << business().toStdString();
    settle();

    // The card's contracts button, reached by Tab from the card and pressed by Space, opens the
    // tenant's contracts.
    pick(QStringLiteral("Hanna Girma"));
    // Tab moves on from whatever has the focus, so the list must hold it first. The first Tab
    // lands on the card's photo and the third on its contracts button; checking the names makes a
    // changed tab order fail here, before Space presses some other control.
    list->setFocus();
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab));
    ASSERT_EQ(WindowDriver::nameOf(QApplication::focusWidget()), text("tenantCardPhoto"));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab));
    ASSERT_EQ(WindowDriver::nameOf(QApplication::focusWidget()), text("tenantContracts"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return router().location().endsWith(QStringLiteral("/contracts")); }, 10s))
        << router().location().toStdString();
    QTest::mouseClick(button("back"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/tenants"); }, 10s));
    settle();

    pick(QStringLiteral("Hanna Girma"));
    // A click on a disabled button does nothing, so this check fails here rather than at the wait
    // for the dialog.
    ASSERT_TRUE(button("removeTenant")->isEnabled());
    QTest::mouseClick(button("removeTenant"), Qt::LeftButton);
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = m_window->findChild<core::CraftedDialog *>()) != nullptr; }));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return tenantRow(*list, QStringLiteral("Hanna Girma")) < 0; }, 10s));
    // Either sign of an empty book is enough: the notice on screen or a model without rows.
    EXPECT_TRUE(waitUntil([&] {
        return visibleNamed<QLabel>(*m_window, text("noTenantsYet")) != nullptr
            || list->model()->rowCount() == 0;
    }));
}

// Several tenants removed at once from the tenant book: chosen on their cards in selection mode,
// deleted after the one question, gone from the list and the store; the tenant left alone stays.
TEST_F(AppWindowTest, TheTenantBookRemovesSeveralChosenTenantsAtOnce)
{
    start(Session::signedIn);
    auto writes = m_registry.get<lease::LeaseWriteRepository>();
    const auto user = m_registry.get<core::UserSession>()->user();
    ASSERT_NE(user, nullptr);
    for (const char *name : {"Hanna", "Kebede", "Lulit"}) {
        lease::TenantModel tenant;
        // With no last name set, the row's text is expected to end in the first name, which is
        // what tenantRow() is given below.
        tenant.tenantFirstName = QString::fromLatin1(name);
        ASSERT_TRUE(runTask(writes->createTenant(*user, std::nullopt, std::nullopt, tenant)).has_value());
    }
    // The tenants were written straight to the repository, not through the form, so the user's
    // projection is refreshed here before the tenants page is opened.
    runTask(m_registry.get<pms::PmsProjectionService>()->refreshNow(user->userId));
    drainEvents();
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    QTest::mouseClick(shell->findChild<QAbstractButton *>(QStringLiteral("rail_item_4")), Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tenants"));
    auto *list = router().currentPage()->findChild<QListView *>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            return list->isVisible() && tenantRow(*list, QStringLiteral("Hanna")) >= 0
                && tenantRow(*list, QStringLiteral("Kebede")) >= 0
                && tenantRow(*list, QStringLiteral("Lulit")) >= 0;
        },
        10s));
    // Unlike the first test's button(), this takes the shown text itself and also waits for the
    // button to be enabled.
    const auto press = [&](const QString &name) {
        QAbstractButton *found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            found = visibleNamed<QAbstractButton>(*m_window, name);
            return found && found->isEnabled();
        })) << name.toStdString();
        if (found)
            QTest::mouseClick(found, Qt::LeftButton);
    };
    const auto pick = [&](const QString &name) {
        const int row = tenantRow(*list, name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    };
    // Selection mode has to come first: in it a click on a card adds that tenant to the choice, so
    // Lulit joins Hanna instead of replacing her.
    press(core::kitText(QStringLiteral("selectRecords")));
    pick(QStringLiteral("Hanna"));
    pick(QStringLiteral("Lulit"));
    press(core::kitText(QStringLiteral("deleteSelected")));
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = m_window->findChild<core::CraftedDialog *>()) != nullptr; }));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] {
            return tenantRow(*list, QStringLiteral("Hanna")) < 0
                && tenantRow(*list, QStringLiteral("Lulit")) < 0;
        },
        15s));
    // Looked at only once the other two have gone, so the list has already taken in the removal.
    EXPECT_GE(tenantRow(*list, QStringLiteral("Kebede")), 0);
    QStringList stored;
    for (const store::Tenant &tenant : m_registry.get<store::VadarRepository>()->get<store::Tenant>())
        stored << tenant.tenantFirstName;
    // The store is read directly, not through the list. The exact comparison fails both when a
    // removed tenant is left behind and when Kebede is lost.
    EXPECT_EQ(stored, QStringList {"Kebede"});
}

} // namespace
} // namespace windowtest
