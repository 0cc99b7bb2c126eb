// The profile page in the window.

#include "window/app_window_fixture.h"

namespace windowtest {
namespace {

// The profile page from the View menu: the names and the phone as stored, a blank one refused
// beside its field, and a save that stores the row with the country kept and goes back.
TEST_F(AppWindowTest, TheProfilePageStoresTheNamesAndPhoneAndKeepsTheCountry)
{
    start(Session::signedIn);
    auto *entry = m_window->findChild<QAction *>(QStringLiteral("desktop-view-edit-profile"));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/edit-profile"));
    ASSERT_EQ(shownPage(), QStringLiteral("editProfilePage"));
    // The pictures first: a change of theme or language builds the page's fields anew.
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("edit-profile-page"));
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    QLineEdit *first = visibleNamed<QLineEdit>(*m_window, text("firstName"));
    QLineEdit *last = visibleNamed<QLineEdit>(*m_window, text("lastName"));
    QLineEdit *phone = visibleNamed<QLineEdit>(*m_window, text("phoneNumber"));
    QAbstractButton *save = visibleNamed<QAbstractButton>(*m_window, text("saveChanges"));
    ASSERT_TRUE(first && last && phone && save);
    EXPECT_EQ(first->text(), QStringLiteral("Selam"));
    EXPECT_EQ(last->text(), QStringLiteral("Bekele"));

    // A blank phone is refused beside the field and nothing is stored.
    phone->clear();
    QTest::mouseClick(save, Qt::LeftButton);
    drainEvents();
    const auto refused = [&] {
        for (QLabel *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text("phoneNumberIsRequired"))
                return true;
        return false;
    };
    EXPECT_TRUE(refused());
    EXPECT_EQ(router().location(), QStringLiteral("/edit-profile"));

    first->setFocus();
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("  Selamawit "));
    phone->setFocus();
    QTest::keyClicks(phone, QStringLiteral("+251911223344"));
    QTest::keyClick(save, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return router().location() != QStringLiteral("/edit-profile"); }, 10s));
    settle();
    const std::optional<core::OrderedJson> row
        = m_server->context().store().row(QStringLiteral("users"), m_userId);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["first_name"], "Selamawit");
    EXPECT_EQ((*row)["last_name"], "Bekele");
    EXPECT_EQ((*row)["phone"], "+251911223344") << "as typed, dial code included";
    EXPECT_EQ((*row)["country_code"], "ET") << "the page does not edit the country";
    // The signed-in user follows the stored row.
    std::shared_ptr<auth::AuthBloc> auth = m_registry.get<auth::AuthBloc>();
    EXPECT_TRUE(waitUntil([&] {
        const auto *success = std::get_if<auth::AuthSuccess>(&auth->state());
        return success && success->user.firstName == QStringLiteral("Selamawit");
    }));
}

} // namespace
} // namespace windowtest
