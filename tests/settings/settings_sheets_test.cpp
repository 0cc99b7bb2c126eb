/*
 * Drives the settings screens, dialogs and sheets in a real window through clicks, keys and
 * setters, then checks the widgets, the bloc's state and what was stored. The fixture chains
 * in-memory storage, data source, repository, use cases and bloc, and a test places the widget it
 * studies into the fixture's window. The bloc answers later, so a test settles it before reading
 * the outcome. Language, theme, calendar and reduced motion belong to the whole process, so tests
 * that switch them by hand switch them back at their end. The tests built on writeScreens take
 * pictures for each look instead of checking values.
 */
#include "config/router/router.h"
#include "core/ethiopian_calendar_service.h"
#include "core/event_bus.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/markdown_view.h"
#include "core/kit/preference_rows.h"
#include "core/kit/small_controls.h"
#include "core/preferences_store.h"
#include "core/service/country_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/auth/presentation/widgets/auth_shell.h"
#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/data/settings_repository_impl.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/settings/presentation/pages/info_pages.h"
#include "features/settings/presentation/widgets/property_log_templates_sheet.h"
#include "features/settings/presentation/widgets/theme_color_sheet.h"
#include "features/users/presentation/controllers/user_bloc.h"
#include "features/users/presentation/widgets/edit_profile_sheet.h"
#include "i18n/translations.h"
#include "support/dropdown_driver.h"
#include "support/event_loop.h"
#include "support/screens.h"
#include "support/unreadable_controls.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include <cstring>

#include <gtest/gtest.h>

using namespace settings;

namespace {

// Member order matters: each part refers to ones declared above it, and destruction runs
// backwards. The window comes last, so the widgets still in it are destroyed while the bloc and
// the router they use are alive.
class SheetsTest : public ::testing::Test {
protected:
    // The bloc is built in the body because its services need a lambda over the country service
    // first; the members it uses are all constructed by then.
    SheetsTest()
    {
        SettingsBlocServices services;
        // The lambda holds a plain pointer to the member. That works because countries is declared
        // before bloc and so outlives it.
        core::CountryService *countryService = &countries;
        services.countryByCode
            = [countryService](const QString &code) { return countryService->getCountryByCode(code); };
        bloc = std::make_unique<SettingsBloc>(
            std::move(services), getSettings, std::nullopt, sessionData, updateSettings, session);
        // A fixed size and no margins give the layout the same room in every test. The window must
        // really be shown, since a child of a hidden window never counts as visible.
        window.resize(1280, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    // The link opener is set for the whole process, and the help test installs one that refers to
    // its own local variables. Replacing it here keeps later tests from calling into a finished
    // one.
    ~SheetsTest() override { setExternalLinkOpener({}); }

    // Waits in two steps: first until the bloc has no work left, then until queued events are
    // handled, so that widgets have caught up with the last state. Reading a widget after the
    // first step alone could show the old value.
    void settle()
    {
        waitUntil([&] { return bloc->isIdle(); });
        drainEvents();
    }
    std::function<QString(const QString &)> text()
    {
        // The context is kept in the function, but the text is looked up at each call. A function
        // made under English therefore answers in Amharic after a switch, which the templates
        // editor test relies on.
        return [context = router.context()](const QString &key) { return context.text(key); };
    }
    // Shows `content` as the window's only child.
    template<class W>
    W *place(W *content)
    {
        // The layout makes the window the parent, so a widget that no test deletes goes with the
        // window. Deleting one earlier also takes it out of the layout, which is how tests make
        // room for the next.
        window.layout()->addWidget(content);
        // Lets the posted show and layout events run, so that geometry and visibility can be read
        // as soon as this returns.
        drainEvents();
        return content;
    }

    // Lives in memory and is new for each test, so every test begins with the default settings.
    core::InMemoryPreferencesStore preferences;
    SettingsLocalDataSourceImpl local {preferences};
    SettingsRepositoryImpl repository {local};
    GetSettings getSettings {repository};
    UpdateSettings updateSettings {repository};
    core::InMemorySecureStorage secure;
    core::AuthSessionDataSourceImpl sessionData {secure};
    core::UserSession session;
    core::CountryService countries;
    std::unique_ptr<SettingsBloc> bloc;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    QWidget window;
};

// Compares the exact name and gives null when no choice has it. The callers use the result
// unchecked, so a renamed colour has to be renamed in the tests too.
ThemeChoiceButton *choiceNamed(ThemeColorOptions &options, const QString &name)
{
    for (ThemeChoiceButton *button : options.choices())
        if (button->choice().name == name)
            return button;
    return nullptr;
}

} // namespace

TEST_F(SheetsTest, TheThemeSheetMarksTheCurrentSeedAndSendsTheChosenPair)
{
    auto *options = place(new ThemeColorOptions(*bloc, text()));
    int chosen = 0;
    QObject::connect(options, &ThemeColorOptions::chosen, [&] { ++chosen; });
    // Pins the size of the palette; adding or removing a colour means changing this number.
    ASSERT_EQ(options->choices().size(), 18);
    // Gathers every selected name instead of asking one button, so a second button marked by
    // mistake fails as well.
    QStringList selected;
    for (ThemeChoiceButton *button : options->choices())
        if (button->isSelected())
            selected << button->choice().name;
    EXPECT_EQ(selected, QStringList {QStringLiteral("Soft blue")}) << "the default seeds";

    QTest::mouseClick(choiceNamed(*options, QStringLiteral("White")), Qt::LeftButton);
    settle();
    EXPECT_EQ(chosen, 1);
    // As an unsigned number 0xFFFFFFFF is 4294967295, which a signed 32-bit integer cannot hold.
    // The settings are compared as 64-bit values so that opaque white does not turn into -1. One
    // click sets the light and the dark seed.
    EXPECT_EQ(bloc->state().settings.primaryColorLight, qint64(0xFFFFFFFF));
    EXPECT_EQ(bloc->state().settings.primaryColorDark, qint64(0xFFFFFFFF));
    // The check mark has to stand out from its swatch: black on white, white on black.
    EXPECT_EQ(choiceNamed(*options, QStringLiteral("White"))->checkColor(), 0xFF000000u);
    EXPECT_EQ(choiceNamed(*options, QStringLiteral("Black"))->checkColor(), 0xFFFFFFFFu);

    // A seed of no choice: nothing selected.
    bloc->add(ChangeThemeColor {0xFF123456, 0xFF123456});
    settle();
    for (ThemeChoiceButton *button : options->choices())
        EXPECT_FALSE(button->isSelected()) << button->choice().name.toStdString();

    // The switches stay in the open sheet and redraw the swatches; monochrome keeps its seed.
    const QRgb blueBefore = choiceNamed(*options, QStringLiteral("Blue"))->swatchColor();
    QTest::mouseClick(options->exactSwitch(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(bloc->state().settings.pinExactPrimary);
    EXPECT_TRUE(options->exactSwitch()->value());
    EXPECT_NE(choiceNamed(*options, QStringLiteral("Blue"))->swatchColor(), blueBefore);
    EXPECT_EQ(choiceNamed(*options, QStringLiteral("Black"))->swatchColor(), 0xFF000000u);
    QTest::mouseClick(options->accentsSwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(bloc->state().settings.propertyCardAccents);
    // Still one from the click on White: neither the two switches nor the seed sent straight to
    // the bloc counts as choosing a colour.
    EXPECT_EQ(chosen, 1);
}

TEST_F(SheetsTest, HelpLinksOpenOnlyWebPagesAndNumbersAndAFailureIsTold)
{
    QList<QUrl> opened;
    // The opener below reads this by reference, so setting it to false later makes the same opener
    // report failure.
    bool accept = true;
    // Stands in for the system's link handler: it records each address and answers as told, so no
    // browser or dialler starts.
    setExternalLinkOpener([&](const QUrl &url) {
        opened << url;
        return accept;
    });
    const SupportContacts &contacts = SupportContacts::standard();
    auto *page = place(new HelpAndSupportPage(contacts, router.context()));
    // The first heading stands apart from the headline above it.
    const QLabel *subtitle = page->findChild<auth::AuthShell *>()->subtitleLabel();
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("Follow Us")) {
            // Both positions are mapped into the page, as the labels may sit in different parents.
            // With a subtitle starting at 100 and 20 high, its lower edge is 120 and the heading
            // must start at 128 or below.
            const int below = subtitle->mapTo(page, QPoint(0, subtitle->height())).y();
            EXPECT_GE(label->mapTo(page, QPoint()).y() - below, 8);
        }
    }
    EXPECT_TRUE(page->phonesExpanded());
    EXPECT_EQ(page->phoneSubtitle(), QStringLiteral("2 contact options"));
    auto *head = page->findChild<core::AppPreferenceTile *>(QStringLiteral("help-call-us"));
    ASSERT_NE(head, nullptr);
    // The first click folds the list and the row then shows the first number; the second unfolds
    // it and brings the count back.
    head->click();
    EXPECT_FALSE(page->phonesExpanded());
    EXPECT_EQ(head->subtitleLabel()->text(), contacts.phones.first().number);
    head->click();
    EXPECT_EQ(head->subtitleLabel()->text(), QStringLiteral("2 contact options"));

    page->findChild<QAbstractButton *>(QStringLiteral("help-social-YouTube"))->click();
    page->findChild<core::AppPreferenceTile *>(QStringLiteral("help-phone-") + contacts.phones[1].number)
        ->click();
    // Stops the test here if a link is missing, since the next lines index into the list.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], contacts.socials[1].page);
    // A phone link has no host: "tel:" is the scheme and the number itself is the path.
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("tel"));
    EXPECT_EQ(opened[1].path(), contacts.phones[1].number);

    // From here the opener refuses, so the chat link passes the scheme check but fails to open,
    // and the page has to say so in a toast.
    accept = false;
    page->findChild<core::AppPreferenceTile *>(QStringLiteral("help-live-chat"))->click();
    drainEvents();
    ASSERT_NE(core::CraftedToast::current(), nullptr);
    EXPECT_EQ(core::CraftedToast::current()->message(), QStringLiteral("Could not open the link."));

    // Nothing but http(s) and tel reaches the opener.
    opened.clear();
    EXPECT_FALSE(openExternalLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(openExternalLink(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_TRUE(opened.isEmpty());
    // The current toast is shared by the whole process and would otherwise still be there for the
    // next test.
    core::CraftedToast::dismissCurrent();
}

namespace {

// Changes the look of the process and the page environment, then lets open widgets react before
// the caller reads them. A default ScreenVariant serves as the way back to the normal look.
void applyVariant(routing::PageEnvironment &environment, const ScreenVariant &variant)
{
    applyScreenLook(variant, environment);
    drainEvents();
}

} // namespace

TEST_F(SheetsTest, TheLegalPagesShowOurDocuments)
{
    for (LegalDocument document : {LegalDocument::privacyPolicy, LegalDocument::termsOfService}) {
        auto *page = place(new LegalPage(document, router.context()));
        // Kept to compare by address later: finding the same object after the theme change shows
        // that the document was not built and read again.
        auto *view = page->findChild<core::MarkdownView *>(QStringLiteral("legal-document"));
        ASSERT_NE(view, nullptr);
        // The document arrives after the page is built, so the theme must not change before it has
        // loaded.
        ASSERT_TRUE(waitUntil([&] { return view->status() == core::MarkdownView::Status::loaded; }));
        // A theme chosen while the page is open: the frame turns dark around the document already read.
        const auto corner = [&] { return page->grab().toImage().pixel(page->width() - 3, 3); };
        ScreenVariant dark;
        dark.dark = true;
        applyVariant(environment, dark);
        EXPECT_TRUE(waitUntil([&] { return corner() == core::KitTheme::current().scheme.surface; }))
            << std::hex << corner();
        EXPECT_EQ(page->findChild<core::MarkdownView *>(QStringLiteral("legal-document")), view);
        EXPECT_TRUE(view->isVisible());
        applyVariant(environment, ScreenVariant {});
        EXPECT_TRUE(waitUntil([&] { return corner() == core::KitTheme::current().scheme.surface; }));
        // Removed before the next document, so that each page has the window to itself.
        delete page;
    }
}

// Under Amharic the help and legal pages' headlines and labels read in Amharic (the legal documents
// themselves are English only).
TEST_F(SheetsTest, TheHelpAndLegalPagesReadInTheLanguageInUse)
{
    ScreenVariant amharic;
    amharic.amharic = true;
    applyVariant(environment, amharic);
    // Fetched after the switch to Amharic, so that it is the Amharic table.
    const Translations &am = LocaleSettings::instance().current();
    // Looks the text up in the table directly rather than through the page's context, so the
    // expected words do not come by the same route as the shown ones.
    auto said
        = [&](const QString &key, const QStringList &args = {}) { return SlangUtils::lookup(am, key, args); };
    const SupportContacts &contacts = SupportContacts::standard();
    auto *help = place(new HelpAndSupportPage(contacts, router.context()));
    auto *shell = help->findChild<auth::AuthShell *>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->titleLabel()->text(), said(QStringLiteral("helpAndSupport")));
    EXPECT_EQ(shell->subtitleLabel()->text(), said(QStringLiteral("helpSupportSubtitle")));
    // Collects the text of every label, so that a phrase is found wherever the page puts it and
    // the order of the rows does not matter.
    QStringList shown;
    for (QLabel *label : help->findChildren<QLabel *>())
        shown << label->text();
    for (const QString &key : {QStringLiteral("helpFollowUs"), QStringLiteral("helpQuickActions"),
             QStringLiteral("helpLiveChat"), QStringLiteral("helpLiveChatSubtitle"),
             QStringLiteral("helpCallUs"), QStringLiteral("helpSocialYouTube")})
        EXPECT_TRUE(shown.contains(said(key))) << key.toStdString();
    // The argument fills the number into the translated phrase, so this checks the placeholder as
    // well as the language.
    EXPECT_TRUE(shown.contains(said(QStringLiteral("helpSupportLine"), {QStringLiteral("2")})));
    EXPECT_EQ(help->phoneSubtitle(), said(QStringLiteral("helpContactOptions"), {QStringLiteral("2")}));
    delete help;
    for (LegalDocument document : {LegalDocument::privacyPolicy, LegalDocument::termsOfService}) {
        const bool privacy = document == LegalDocument::privacyPolicy;
        auto *page = place(new LegalPage(document, router.context()));
        auto *frame = page->findChild<auth::AuthShell *>();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->titleLabel()->text(),
            said(privacy ? QStringLiteral("privacyPolicy") : QStringLiteral("termsOfService")));
        EXPECT_EQ(frame->subtitleLabel()->text(),
            said(privacy ? QStringLiteral("privacyPolicySubtitle")
                         : QStringLiteral("termsOfServiceSubtitle")));
        delete page;
    }
    applyVariant(environment, ScreenVariant {});
}

TEST_F(SheetsTest, TheInfoScreensAreReadAsTheyShow)
{
    for (const AppLocale locale : {AppLocale::en, AppLocale::am}) {
        // Switching the language is a coroutine; runTask drives it to its end before the screens
        // are built, so they are made in the new language.
        runTask(LocaleSettings::setLocale(locale));
        drainEvents();
        // All three are placed together and so share the window's height, which makes this a
        // tighter fit than one screen alone.
        std::vector<QWidget *> screens {place(new AboutAppDialogContent(SupportContacts::standard(),
                                            router.context(), QStringLiteral("1.4.0"))),
            place(new HelpAndSupportPage(SupportContacts::standard(), router.context())),
            place(new LegalPage(LegalDocument::termsOfService, router.context()))};
        for (QWidget *screen : screens) {
            // Returns a description of each control that cannot be read properly. They are joined
            // into the message, so one run names them all.
            const QStringList faults = unreadableControls(*screen);
            EXPECT_TRUE(faults.isEmpty()) << screen->objectName().toStdString() << ": "
                                          << faults.join(QStringLiteral("; ")).toStdString();
            delete screen;
        }
    }
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
}

TEST_F(SheetsTest, TheAboutDialogShowsTheBuildsVersionAndTheYearOfTheCalendarInUse)
{
    // Covers a known and an unknown version; with no version a dash takes its place, so the row
    // never ends in nothing.
    const struct {
        std::optional<QString> version;
        QString shown;
    } cases[] = {{QStringLiteral("1.4.0"), QStringLiteral("Version 1.4.0")},
        {std::nullopt, QStringLiteral("Version —")}};
    for (const auto &c : cases) {
        auto *about
            = place(new AboutAppDialogContent(SupportContacts::standard(), router.context(), c.version));
        EXPECT_EQ(about->shownVersion(), c.shown);
        // Clicking the version copies it, and the clipboard must hold the very text on show, dash
        // included.
        about->findChild<QPushButton *>(QStringLiteral("about-version"))->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.shown);
        delete about;
    }
    for (bool ethiopian : {false, true}) {
        // Set before the dialog is built and before the year is asked for, so both use the same
        // calendar. The Ethiopian year runs seven or eight behind the Gregorian one, so the two
        // passes look for different numbers.
        core::EthiopianCalendarService::setCalendarType(ethiopian);
        auto *about
            = place(new AboutAppDialogContent(SupportContacts::standard(), router.context(), std::nullopt));
        const QString year = QString::number(core::EthiopianCalendarService::getCurrentDate().year());
        EXPECT_TRUE(about->findChild<QLabel *>(QStringLiteral("about-footer"))->text().contains(year));
        delete about;
    }
    core::EthiopianCalendarService::setCalendarType(false);
}

namespace {

// Answers in place of the server: it hands back the user it was given, or the failure if one is
// set. Tests read what was sent and set the failure between saves.
class FakeUserRepository final : public users::UserRepository {
public:
    QCoro::Task<core::Result<core::User>> updateUser(core::User user) override
    {
        // Recorded before the failure is looked at, so refused updates are in the list too.
        sent << user;
        if (failure)
            co_return std::unexpected(core::Failure {.customErrorMessage = *failure});
        co_return user;
    }
    QList<core::User> sent;
    std::optional<QString> failure;
};

} // namespace

TEST_F(SheetsTest, TheProfileSheetSplitsTheDialCodeChecksTheFieldsAndStoresTheRow)
{
    FakeUserRepository repository;
    users::UpdateUserUseCase update {repository};
    core::EventBus bus;
    users::UserBloc userBloc {update, bus};
    core::User user;
    user.userId = QStringLiteral("u-1");
    user.firstName = QStringLiteral("Selam");
    user.lastName = QStringLiteral("Bekele");
    // The form splits this by the country's dial code: +251 goes to the label and 911223344 stays
    // in the field.
    user.phone = QStringLiteral("+251911223344");
    user.countryCode = QStringLiteral("ET");
    user.email = QStringLiteral("selam@example.com");
    QStringList countriesSent;
    users::EditProfileServices services;
    services.bloc = &userBloc;
    services.countries = &countries;
    // Reads the local user by reference at each call, so the user has to live as long as the form
    // may ask.
    services.signedInUser = [&] { return std::optional<core::User>(user); };
    services.changeBaseCountry = [&](const QString &code) { countriesSent << code; };
    services.text = text();
    auto *form = place(new users::EditProfileForm(services));
    int saved = 0;
    QObject::connect(form, &users::EditProfileForm::saved, [&] { ++saved; });
    EXPECT_EQ(form->phoneField()->text(), QStringLiteral("911223344"));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("profile-dial-code"))->text(), QStringLiteral("+251"));

    // Letters do not get in; spaces do, and fail the check.
    QLineEdit *phone = qobject_cast<QLineEdit *>(form->phoneField()->editor());
    ASSERT_NE(phone, nullptr);
    phone->clear();
    // Typed key by key so that the field filters each one: the "a" is dropped and the space kept,
    // which leaves "911 22".
    QTest::keyClicks(phone, QStringLiteral("91a1 22"));
    EXPECT_EQ(phone->text(), QStringLiteral("911 22"));
    // The check runs inside save itself, so false comes back at once and nothing has gone to the
    // repository.
    EXPECT_FALSE(form->save());
    EXPECT_EQ(form->phoneField()->errorText(), QStringLiteral("Please enter a valid phone number"));
    EXPECT_TRUE(repository.sent.isEmpty());

    // The name and dial code come from the country service, so the test does not depend on how
    // they are spelled there.
    const std::optional<core::Country> kenya = countries.getCountryByCode(QStringLiteral("KE"));
    ASSERT_TRUE(kenya);
    ASSERT_TRUE(pickDropdownEntry(
        form->findChild<core::CraftedDropdownField *>(QStringLiteral("profile-country")), kenya->name));
    EXPECT_EQ(countriesSent, QStringList {QStringLiteral("KE")}) << "the settings follow the pick at once";
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("profile-dial-code"))->text(), kenya->dialCode);
    phone->setText(QStringLiteral("0722000111"));
    // True only means that the fields passed and the update was started; the outcome comes later
    // through the saved or failed signal, hence the wait.
    EXPECT_TRUE(form->save());
    ASSERT_TRUE(waitUntil([&] { return saved == 1; }));
    ASSERT_EQ(repository.sent.size(), 1);
    // The dial code is put before the field's text as it stands, the leading 0 included.
    EXPECT_EQ(repository.sent[0].phone, kenya->dialCode + QStringLiteral("0722000111"));
    EXPECT_EQ(repository.sent[0].countryCode, QStringLiteral("KE"));
    EXPECT_EQ(repository.sent[0].email, user.email) << "the fields the sheet does not edit go as they were";

    // Set only now, so the first save succeeded and the same valid form fails on its second try.
    repository.failure = QStringLiteral("Failed to update profile: offline");
    QString failed;
    QObject::connect(
        form, &users::EditProfileForm::failed, [&](const QString &message) { failed = message; });
    EXPECT_TRUE(form->save());
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(failed, QStringLiteral("Failed to update profile: offline"));
    // The button must be usable again after a failure, or the user could not retry without
    // reopening the sheet.
    EXPECT_TRUE(form->findChild<QPushButton *>(QStringLiteral("profile-save"))->isEnabled());
}

// Without motion the sheet closes, and its controller goes, while the controller tells of the stored
// row: the change still reaches the rest of the program, once. (The controller's memory is scrubbed
// when it goes, as a reuse would.)
TEST_F(SheetsTest, TheProfileSheetClosedByItsOwnSuccessStillTellsOfTheStoredRow)
{
    core::KitTheme::instance().setReducedMotion(true);
    FakeUserRepository repository;
    users::UpdateUserUseCase update {repository};
    core::EventBus bus;
    // Holds copies of the published users, so they can still be read once the controller and its
    // memory are gone.
    QList<core::User> published;
    core::Subscription subscription = bus.on<core::UserDataChangedEvent>().subscribe(
        [&](const core::UserDataChangedEvent &event) { published << *event.user; });
    // The controller is built in storage the test owns. Its life can then be ended by hand while
    // the bytes remain the test's to overwrite, which memory given back to the heap would not
    // allow.
    alignas(users::UserBloc) std::byte storage[sizeof(users::UserBloc)];
    auto *userBloc = new (storage) users::UserBloc(update, bus);
    core::User user;
    user.userId = QStringLiteral("u-1");
    user.firstName = QStringLiteral("Selam");
    user.lastName = QStringLiteral("Bekele");
    user.phone = QStringLiteral("+251911223344");
    user.countryCode = QStringLiteral("ET");
    users::EditProfileServices services;
    services.bloc = userBloc;
    services.countries = &countries;
    services.signedInUser = [&] { return std::optional<core::User>(user); };
    services.text = text();
    auto *opener = place(new QWidget);
    bool closed = false;
    // The callback runs when the sheet has closed. The order is fixed: close the controller,
    // destroy it, then overwrite its bytes; after that the pointer must not be used.
    users::showEditProfileSheet(opener, services, [&] {
        closed = true;
        userBloc->close();
        userBloc->~UserBloc();
        // A pattern other than zero, so that code still reading the controller meets garbage
        // instead of old values that happen to work.
        std::memset(storage, 0xA5, sizeof storage);
    });
    drainEvents();
    auto *form = opener->window()->findChild<users::EditProfileForm *>();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->save());
    // Waits for both, since the closing and the event may come in either order.
    ASSERT_TRUE(waitUntil([&] { return closed && published.size() == 1; }));
    // Gives a second event the chance to arrive before the count is checked again.
    drainEvents();
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(published.front().userId, QStringLiteral("u-1"));
    core::KitTheme::instance().setReducedMotion(false);
    delete opener;
}

TEST_F(SheetsTest, ScreensOfTheThemeColoursAndTheRecordOptions)
{
    auto apply = [&](const ScreenVariant &variant) { applyVariant(environment, variant); };
    // The sheet reads its texts as it opens: it opens anew in each variant's language.
    QPointer<ThemeColorOptions> colors;
    writeScreens(
        window, QStringLiteral("settings-theme-colors"), {.apply = [&](const ScreenVariant &variant) {
            apply(variant);
            // After the new look is applied and before the new sheet is placed, so that two sheets
            // never share the picture.
            delete colors;
            colors = place(new ThemeColorOptions(*bloc, text()));
        }});
    delete colors;
    // Placed once for all looks, unlike the colours: this sheet follows a change of language while
    // it is open.
    auto *templates = place(new PropertyLogTemplatesSheet(*bloc, text()));
    writeScreens(window, QStringLiteral("record-options"), {.apply = apply});
    delete templates;
}

TEST_F(SheetsTest, ScreensOfTheHelpAndLegalPages)
{
    auto apply = [&](const ScreenVariant &variant) { applyVariant(environment, variant); };
    auto *help = place(new HelpAndSupportPage(SupportContacts::standard(), router.context()));
    writeScreens(window, QStringLiteral("help-and-support"), {.apply = apply});
    delete help;
    auto *privacy = place(new LegalPage(LegalDocument::privacyPolicy, router.context()));
    // Without this wait the first pictures could show the page before its text has arrived.
    waitUntil([&] {
        return privacy->findChild<core::MarkdownView *>()->status() == core::MarkdownView::Status::loaded;
    });
    writeScreens(window, QStringLiteral("privacy-policy"), {.apply = apply});
    delete privacy;
}

TEST_F(SheetsTest, ScreensOfTheAboutDialog)
{
    auto apply = [&](const ScreenVariant &variant) { applyVariant(environment, variant); };
    // The dialog's content at the dialog's width (pictures of an open modal are the kit's to take),
    // opened anew in each variant's language.
    QPointer<AboutAppDialogContent> about;
    writeScreens(window, QStringLiteral("about-app"), {.apply = [&](const ScreenVariant &variant) {
        apply(variant);
        delete about;
        about = new AboutAppDialogContent(
            SupportContacts::standard(), router.context(), QStringLiteral("1.4.0"));
        // Set before the events are drained, which is why this does not go through place: the
        // first layout already has the dialog's width.
        about->setMaximumWidth(400);
        window.layout()->addWidget(about);
        // Has to follow addWidget, as a layout can only align a widget it already holds.
        window.layout()->setAlignment(about, Qt::AlignHCenter);
        drainEvents();
    }});
    delete about;
}

TEST_F(SheetsTest, ScreensOfTheProfileSheet)
{
    auto apply = [&](const ScreenVariant &variant) { applyVariant(environment, variant); };
    FakeUserRepository repository;
    users::UpdateUserUseCase update {repository};
    core::EventBus bus;
    users::UserBloc userBloc {update, bus};
    users::EditProfileServices services;
    services.bloc = &userBloc;
    services.countries = &countries;
    // Only the fields the picture needs are filled in. Nothing is picked or saved here, so
    // changeBaseCountry stays unset.
    services.signedInUser = [] {
        core::User user;
        user.firstName = QStringLiteral("Selam");
        user.lastName = QStringLiteral("Bekele");
        user.phone = QStringLiteral("+251911223344");
        return std::optional<core::User>(user);
    };
    services.text = text();
    auto *form = place(new users::EditProfileForm(services));
    writeScreens(window, QStringLiteral("edit-profile-sheet"), {.apply = apply});
    delete form;
}

TEST_F(SheetsTest, TheTemplatesSheetEditsOneListAndChecksTheFields)
{
    auto *sheet = place(new PropertyLogTemplatesSheet(*bloc, text()));
    // The local name hides the fixture's method, and does so already in its own initialiser, so
    // the method has to be reached through this.
    const auto text = this->text();
    // A default template shows its key's text; editing it stores the text as its own title.
    const PropertyLogTemplate water = bloc->state().settings.expenseTemplates[1];
    ASSERT_TRUE(water.localizationKey);
    sheet->findChild<core::AppPreferenceTile *>(QStringLiteral("record-template-") + water.id)->click();
    ASSERT_EQ(sheet->view(), PropertyLogTemplatesSheet::View::editor);
    auto *title = sheet->findChild<core::CraftedTextFormField *>(QStringLiteral("templates-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Water Bill"));
    sheet->findChild<QPushButton *>(QStringLiteral("templates-save"))->click();
    settle();
    EXPECT_EQ(sheet->view(), PropertyLogTemplatesSheet::View::list);
    // The entry keeps its place and id, but its key is gone: from now on the title is plain text
    // and no longer follows the language.
    const PropertyLogTemplate saved = bloc->state().settings.expenseTemplates[1];
    EXPECT_EQ(saved.id, water.id);
    EXPECT_EQ(saved.title, QStringLiteral("Water Bill"));
    EXPECT_EQ(saved.localizationKey, std::nullopt);

    const QList<PropertyLogTemplate> expenses = bloc->state().settings.expenseTemplates;
    // Each row is one call of the check with its expected errors, where null means none. Titles
    // are compared without regard to case, so "water bill" clashes with Water Bill among the
    // expenses but not among the issues, and "WATER BILL" passes while that very entry is being
    // edited. "1,500.50" is read as 1500.5, an empty amount is allowed, and 0, -5 and "abc" share
    // one error. The blank title with 0 shows that both fields are reported together.
    const struct {
        const char *title, *amount;
        std::optional<PropertyLogTemplate> editing;
        QList<PropertyLogTemplate> list;
        const char *titleError, *amountError;
        std::optional<double> stored;
    } cases[] = {
        {"Gardening", "1,500.50", std::nullopt, expenses, nullptr, nullptr, 1500.5},
        {"water bill", "", std::nullopt, expenses, "recordOptionAlreadyExists", nullptr, std::nullopt},
        {"WATER BILL", "", saved, expenses, nullptr, nullptr, std::nullopt},
        {"water bill", "", std::nullopt, bloc->state().settings.issueTemplates, nullptr, nullptr,
            std::nullopt},
        {"   ", "0", std::nullopt, expenses, "required", "amountMustBeGreaterThanZero", std::nullopt},
        {"Paint", "-5", std::nullopt, expenses, nullptr, "amountMustBeGreaterThanZero", std::nullopt},
        {"Paint", "abc", std::nullopt, expenses, nullptr, "amountMustBeGreaterThanZero", std::nullopt},
    };
    for (const auto &c : cases) {
        const TemplateRules::Checked checked = TemplateRules::check(
            QString::fromUtf8(c.title), QString::fromUtf8(c.amount), c.editing, c.list, text);
        // Turns an expected key into the text shown for it, as the check returns finished texts
        // and not keys.
        const auto error = [&](const char *key) {
            return key ? std::optional<QString>(text(QString::fromLatin1(key))) : std::nullopt;
        };
        EXPECT_EQ(checked.titleError, error(c.titleError)) << c.title << " " << c.amount;
        EXPECT_EQ(checked.amountError, error(c.amountError)) << c.title << " " << c.amount;
        // There is a value only when the check yields one; rows that are refused are judged by
        // their two errors.
        if (checked.value) {
            EXPECT_EQ(checked.value->defaultAmount, c.stored) << c.title;
        }
    }
    // Amounts have two forms: grouped with commas for reading, and plain for the edit field. Both
    // drop needless zeros, so 1500 has no decimals and 1500.5 has one.
    EXPECT_EQ(TemplateRules::amountText(1500.5), QStringLiteral("1,500.5"));
    EXPECT_EQ(TemplateRules::editableAmount(1500), QStringLiteral("1500"));
    EXPECT_EQ(TemplateRules::editableAmount(12.5), QStringLiteral("12.5"));

    // The lists are chosen on a track that shows which is chosen, by keyboard too; each row's
    // actions are named with the row.
    auto *kinds = sheet->findChild<core::CraftedSegmentedToggle *>(QStringLiteral("templates-kind"));
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->selectedIndex(), 0);
    kinds->setFocus();
    // Right moves to the second segment and Space settles on it.
    QTest::keyClick(kinds, Qt::Key_Right);
    QTest::keyClick(kinds, Qt::Key_Space);
    drainEvents();
    EXPECT_EQ(sheet->kind(), TemplateKind::issue);
    // Changing the list rebuilds the view, and the old toggle may still be waiting to be deleted,
    // so the one that is visible is taken for the checks below.
    for (auto *shown : sheet->findChildren<core::CraftedSegmentedToggle *>(QStringLiteral("templates-kind")))
        if (shown->isVisibleTo(sheet))
            kinds = shown;
    EXPECT_EQ(kinds->selectedIndex(), 1);
    // The focus has to pass to the new toggle, or someone using the keyboard would lose their
    // place with each change.
    EXPECT_TRUE(kinds->hasFocus());
    QStringList actionNames;
    for (const PropertyLogTemplate &issue : bloc->state().settings.issueTemplates)
        actionNames << sheet->findChild<QWidget *>(QStringLiteral("record-template-actions-") + issue.id)
                           ->accessibleName();
    ASSERT_GT(actionNames.size(), 1);
    // A set drops repeats, so equal sizes mean that all names differ. The check above for more
    // than one name keeps this from passing trivially.
    EXPECT_EQ(QSet<QString>(actionNames.begin(), actionNames.end()).size(), actionNames.size())
        << actionNames.join(u'|').toStdString();

    // Removing every issue leaves an empty list and the expenses as they were.
    const QList<PropertyLogTemplate> before = bloc->state().settings.expenseTemplates;
    for (const PropertyLogTemplate &issue : bloc->state().settings.issueTemplates) {
        // Removal takes two steps: this asks for confirmation, and the button confirms it.
        // Settling after each lets the removal finish before the next question.
        sheet->askRemoval(issue);
        sheet->findChild<QPushButton *>(QStringLiteral("templates-remove"))->click();
        settle();
    }
    EXPECT_TRUE(bloc->state().settings.issueTemplates.isEmpty());
    EXPECT_EQ(bloc->state().settings.expenseTemplates, before);
    drainEvents();
    EXPECT_NE(sheet->findChild<QLabel *>(QStringLiteral("templates-empty")), nullptr);
    // Read from the data source and not from the bloc: a stored empty list must stay distinct from
    // no stored list, which would bring the defaults back.
    EXPECT_TRUE(runTask(local.getSettings()).issueTemplates.isEmpty())
        << "stored, and the defaults stay away";
}

// A language chosen while the editor is open: its labels and a default's untouched title read in
// the new language; what was typed stays.
TEST_F(SheetsTest, TheTemplatesEditorFollowsTheLanguageAndKeepsWhatWasTyped)
{
    auto *sheet = place(new PropertyLogTemplatesSheet(*bloc, text()));
    const auto said = text();
    const PropertyLogTemplate water = bloc->state().settings.expenseTemplates[1];
    ASSERT_TRUE(water.localizationKey);
    sheet->openEditor(water);
    drainEvents();
    // The view shown: one rebuilt for the language may stand beside the one going away.
    const auto shown = [&]<class W>(W *, const char *name) -> W * {
        for (W *widget : sheet->findChildren<W *>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(sheet))
                return widget;
        return nullptr;
    };
    // Searches again at each use. A pointer kept across a change of language could belong to the
    // editor that is going away.
    const auto field
        = [&](const char *name) { return shown(static_cast<core::CraftedTextFormField *>(nullptr), name); };
    const auto save = [&] { return shown(static_cast<QPushButton *>(nullptr), "templates-save"); };
    ASSERT_NE(field("templates-title"), nullptr);
    // An amount that cannot be read keeps the editor open with an error, so the switch of language
    // has both a draft and an error to carry over. The title is left untouched on purpose.
    field("templates-amount")->setText(QStringLiteral("12x"));
    save()->click();
    ASSERT_FALSE(field("templates-amount")->errorText().isEmpty());

    ScreenVariant amharic;
    amharic.amharic = true;
    applyVariant(environment, amharic);
    EXPECT_EQ(sheet->view(), PropertyLogTemplatesSheet::View::editor);
    EXPECT_EQ(field("templates-title")->text(), said(*water.localizationKey));
    EXPECT_NE(field("templates-title")->text(), QStringLiteral("Water Bill"));
    // The draft stays letter for letter, while the error beside it is given anew in Amharic.
    EXPECT_EQ(field("templates-amount")->text(), QStringLiteral("12x"));
    EXPECT_EQ(field("templates-amount")->errorText(), said(QStringLiteral("amountMustBeGreaterThanZero")));
    EXPECT_EQ(save()->text(), said(QStringLiteral("save")));

    // Now the title has been typed over, so on the way back to English it must stay, where the
    // untouched one was translated.
    field("templates-title")->setText(QStringLiteral("Water and sewage"));
    field("templates-amount")->setText(QStringLiteral("250"));
    applyVariant(environment, ScreenVariant {});
    EXPECT_EQ(field("templates-title")->text(), QStringLiteral("Water and sewage"));
    EXPECT_EQ(field("templates-amount")->text(), QStringLiteral("250"));
    EXPECT_EQ(save()->text(), QStringLiteral("Save"));
    save()->click();
    settle();
    // The save after two rebuilds still reaches the entry that was opened, at its old place in the
    // list.
    EXPECT_EQ(bloc->state().settings.expenseTemplates[1].title, QStringLiteral("Water and sewage"));
    EXPECT_EQ(bloc->state().settings.expenseTemplates[1].defaultAmount, 250.0);
    delete sheet;
}
