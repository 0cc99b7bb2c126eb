/*
 * Feeds the shared drawer a plain state value and checks what it shows and which signals it emits.
 * setState decides the entries, the profile card, the footer and whether the controls respond. A
 * click reports a request, such as navigateRequested or languageChosen, and the tests bring in a
 * new state by calling setState again. An entry that navigates asks for the drawer to be closed
 * before it names its route. Signing out goes through a dialog in the window, while a guest is
 * sent to the account options instead.
 */
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/drawer_list_tile.h"
#include "core/kit/kit_text.h"
#include "core/kit/shared_drawer.h"
#include "kit_window_test.h"
#include "support/unreadable_controls.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using core::SharedDrawer;
using core::SharedDrawerState;

class SharedDrawerTest : public KitWindowTest {
protected:
    SharedDrawerTest() : KitWindowTest({390, 800}) { }
    // A complete landlord state that tests copy and then change in a field or two. What is not set
    // here, such as guest, language and themeMode, keeps the default of SharedDrawerState.
    SharedDrawerState signedIn(QString path = "/home")
    {
        return {.auth = SharedDrawerState::Auth::signedIn,
            .landlord = true,
            .firstName = "Abebe",
            .lastName = "Kebede",
            .email = "abebe@example.com",
            .path = std::move(path)};
    }
    // The window owns the drawer, so a test can hold several at once and need not delete them. The
    // state goes in before the size hint is read, so that the hint is taken from a filled drawer.
    SharedDrawer *drawer(const SharedDrawerState &state)
    {
        auto *d = new SharedDrawer(window.get());
        d->setState(state);
        d->resize(d->sizeHint());
        d->show();
        drainEvents();
        return d;
    }
};

TEST_F(SharedDrawerTest, RecordEntriesSelectOnTheirPathAndBelow)
{
    struct Case {
        QString entry, path;
        bool selected;
    };
    // Matching goes by whole path segments: /expenses/abc selects expenses, but /expensesx does
    // not, although it begins the same way. A route need not resemble the entry's name: tenants
    // belongs to /tenant-management, so /tenants/1 does not select it, and leasing belongs to
    // /tabview. A trailing slash makes no difference.
    const Case cases[] = {
        {"expenses", "/expenses", true},
        {"expenses", "/expenses/abc", true},
        {"expenses", "/expensesx", false},
        {"tenants", "/tenant-management", true},
        {"tenants", "/tenants/1", false},
        {"leasing", "/tabview", true},
        {"owners", "/owners/", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SharedDrawer::selects(c.entry, c.path), c.selected)
            << c.entry.toStdString() << c.path.toStdString();
    auto *d = drawer(signedIn("/issues/42"));
    EXPECT_TRUE(d->entry("issues")->isSelected());
    EXPECT_FALSE(d->entry("expenses")->isSelected());
}

TEST_F(SharedDrawerTest, TeamManagementOnlyForALandlord)
{
    auto *landlord = drawer(signedIn());
    // The list is compared whole and in order, so adding or moving an entry means changing it
    // here. The 9 expected below is these ten without teamManagement.
    EXPECT_EQ(landlord->entryNames(),
        (QStringList {"teamManagement", "leasing", "tenants", "expenses", "issues", "owners", "theme",
            "language", "calendar", "helpAndSupport"}));
    SharedDrawerState member = signedIn();
    member.landlord = false;
    auto *manager = drawer(member);
    // entry returns nullptr for a name that is not shown, so a test has to know the entry is there
    // before it uses the result.
    EXPECT_EQ(manager->entry("teamManagement"), nullptr);
    EXPECT_EQ(manager->entryNames().size(), 9);
}

TEST_F(SharedDrawerTest, NavigatingEntriesCloseFirstThenGoOrPush)
{
    auto *d = drawer(signedIn());
    QList<std::pair<QString, bool>> routes;
    // Both handlers append to this one list, which makes the order of two different signals
    // visible; separate spies would give only their counts.
    QStringList order;
    QObject::connect(d, &SharedDrawer::closeRequested, [&] { order << "close"; });
    QObject::connect(d, &SharedDrawer::navigateRequested, [&](const QString &r, bool push) {
        order << "navigate";
        routes.append({r, push});
    });
    QTest::mouseClick(d->entry("leasing"), Qt::LeftButton, {}, QPoint(60, 26));
    d->entry("owners")->setFocus();
    QTest::keyClick(d->entry("owners"), Qt::Key_Space);
    ASSERT_EQ(routes.size(), 2);
    // The flag tells the receiver whether to push the route: leasing is pushed, owners is not.
    EXPECT_EQ(routes[0], std::make_pair(QString("/tabview"), true));
    EXPECT_EQ(routes[1], std::make_pair(QString("/owners"), false));
    EXPECT_EQ(order, (QStringList {"close", "navigate", "close", "navigate"}));
}

TEST_F(SharedDrawerTest, ProfileCardPlaceholders)
{
    auto *d = drawer({.auth = SharedDrawerState::Auth::signedIn});
    EXPECT_EQ(d->displayName(), "John Doe");
    // The placeholder name is for display only. The initials are not taken from it, so the avatar
    // text is empty and not "JD".
    EXPECT_EQ(d->avatarText(), "");
    EXPECT_EQ(d->findChild<QLabel *>("drawer-email")->text(), "No email provided");
    EXPECT_EQ(d->avatarButton()->accessibleName(), "Edit Profile");
    auto *named = drawer(signedIn());
    EXPECT_EQ(named->displayName(), "Abebe Kebede");
    EXPECT_EQ(named->avatarText(), "AK");
    QSignalSpy edit(named, &SharedDrawer::editProfileRequested);
    QTest::mouseClick(static_cast<QAbstractButton *>(named->avatarButton()), Qt::LeftButton);
    EXPECT_EQ(edit.count(), 1);
}

TEST_F(SharedDrawerTest, LanguageChipAndToggles)
{
    SharedDrawerState state = signedIn();
    state.language = "am";
    auto *d = drawer(state);
    bool chipSaysAmharic = false;
    // Every label in the row is looked at and the results are combined, so it does not matter
    // which of them is the chip.
    for (auto *l : d->entry("language")->findChildren<QLabel *>())
        chipSaysAmharic |= l->text() == QString::fromUtf8("አማ");
    EXPECT_TRUE(chipSaysAmharic);
    QSignalSpy languages(d, &SharedDrawer::languageChosen);
    QSignalSpy calendar(d, &SharedDrawer::calendarToggled);
    QTest::mouseClick(d->entry("language"), Qt::LeftButton, {}, QPoint(60, 26));
    ASSERT_EQ(languages.count(), 1);
    EXPECT_EQ(languages[0][0].toString(), "en");
    // Both "am" and "fr", which is neither of the two languages offered, lead to "en", and "en"
    // leads to "am". Since a click only reports the choice, the test has to set the state itself
    // before the next one.
    state.language = "fr";
    d->setState(state);
    drainEvents();
    QTest::mouseClick(d->entry("language"), Qt::LeftButton, {}, QPoint(60, 26));
    EXPECT_EQ(languages[1][0].toString(), "en");
    state.language = "en";
    d->setState(state);
    drainEvents();
    QTest::mouseClick(d->entry("language"), Qt::LeftButton, {}, QPoint(60, 26));
    EXPECT_EQ(languages[2][0].toString(), "am");
    QTest::mouseClick(d->entry("calendar"), Qt::LeftButton, {}, QPoint(60, 26));
    EXPECT_EQ(calendar.count(), 1);
}

TEST_F(SharedDrawerTest, PickingTheCurrentThemeModeDoesNothing)
{
    SharedDrawerState state = signedIn();
    state.themeMode = core::ThemeMode::light;
    auto *d = drawer(state);
    QSignalSpy modes(d, &SharedDrawer::themeModeChosen);
    // Setting the mode from code and picking the one already shown must both stay silent. Calling
    // onChanged stands in for a pick, without opening the popup.
    d->themeDropdown()->setValue(QVariant::fromValue(core::ThemeMode::light));
    d->themeDropdown()->options().onChanged(QVariant::fromValue(core::ThemeMode::light));
    EXPECT_EQ(modes.count(), 0);
    d->themeDropdown()->options().onChanged(QVariant::fromValue(core::ThemeMode::dark));
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].value<core::ThemeMode>(), core::ThemeMode::dark);
}

// The theme chooser keeps its name through opening and closing; nothing reads out a key or a bare value.
TEST_F(SharedDrawerTest, EveryControlIsNamedAsItReads)
{
    auto *d = drawer(signedIn());
    d->themeDropdown()->requestOpen();
    d->themeDropdown()->closePopup();
    drainEvents();
    EXPECT_EQ(d->themeDropdown()->accessibleName(), core::kitText(QStringLiteral("theme")));
    const QStringList faults = unreadableControls(*d);
    // The faults are joined into the failure message, so a failing run says what was found.
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("; ")).toStdString();
}

TEST_F(SharedDrawerTest, WhileBusyEntriesShowButDoNotReact)
{
    SharedDrawerState state = signedIn();
    // Only auth differs from the signed-in state, so the entries are still listed and there is
    // something to click.
    state.auth = SharedDrawerState::Auth::busy;
    auto *d = drawer(state);
    EXPECT_EQ(d->footerText(), "Signing Out...");
    EXPECT_FALSE(d->footerButton()->isEnabled());
    QSignalSpy nav(d, &SharedDrawer::navigateRequested);
    QTest::mouseClick(d->entry("tenants"), Qt::LeftButton, {}, QPoint(60, 26));
    // Qt discards mouse events sent to a disabled widget, so the click on the entry goes nowhere.
    EXPECT_EQ(nav.count(), 0);
    EXPECT_FALSE(d->entry("tenants")->isEnabled());
    EXPECT_FALSE(d->avatarButton()->isEnabled());
    EXPECT_FALSE(d->themeDropdown()->options().enabled);
    // Signed out, the drawer is empty.
    state.auth = SharedDrawerState::Auth::signedOut;
    d->setState(state);
    EXPECT_TRUE(d->entryNames().isEmpty());
}

TEST_F(SharedDrawerTest, FooterSignsOutThroughTheDialogOrOpensGuestOptions)
{
    // A guest still counts as signed in; the separate guest flag is what changes the footer's text
    // and where it leads.
    SharedDrawerState guest = signedIn();
    guest.guest = true;
    auto *g = drawer(guest);
    EXPECT_EQ(g->footerText(), "Exit Guest Mode");
    QSignalSpy nav(g, &SharedDrawer::navigateRequested);
    QTest::mouseClick(g->footerButton(), Qt::LeftButton);
    // Pending events are run before counting, as the navigation may follow the click rather than
    // happen within it.
    drainEvents();
    ASSERT_EQ(nav.count(), 1);
    EXPECT_EQ(nav[0][0].toString(), "/guest/account-options");

    auto *d = drawer(signedIn());
    EXPECT_EQ(d->footerText(), "Sign Out");
    QSignalSpy logout(d, &SharedDrawer::logoutConfirmed);
    QSignalSpy close(d, &SharedDrawer::closeRequested);
    QTest::mouseClick(d->footerButton(), Qt::LeftButton);
    // This is counted before events are drained, so the request to close must be sent during the
    // click itself; the dialog is looked for only afterwards.
    EXPECT_EQ(close.count(), 1);
    drainEvents();
    // Searching from the window finds the dialog wherever it hangs in the tree, so the test does
    // not depend on which widget is its parent.
    core::CraftedDialog *dialog = window->findChild<core::CraftedDialog *>("logoutDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(logout.count(), 1);
}

// The host widget has no parent and is left to the caller, and it owns the drawer placed in it.
QWidget *drawerGallery(SharedDrawerState state)
{
    auto *w = new QWidget;
    w->resize(320, 820);
    auto *d = new SharedDrawer(w);
    d->setState(state);
    d->setGeometry(0, 0, 320, 820);
    return w;
}

TEST_F(SharedDrawerTest, Gallery)
{
    window.reset();
    SharedDrawerState state = signedIn("/expenses");
    Gallery::capture("shared-drawer-narrow", [&] { return drawerGallery(state); });
    // The builders capture state by reference, so this change has to stay after the first capture,
    // or both pictures would show the busy drawer.
    state.auth = SharedDrawerState::Auth::busy;
    state.ethiopianCalendar = true;
    Gallery::capture("shared-drawer-busy", [&] { return drawerGallery(state); });
}

} // namespace
