// The spreadsheet import page's placement card over a property controller whose reads fail.

#include "config/router/router.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/backup/presentation/pages/excel_import_page.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "properties/property_fakes.h"
#include "support/event_loop.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Drives the spreadsheet import page by clicking its mode buttons and reading the choosers and
// notices on screen, over a property controller fed by a fake repository. The fixture's repository
// is shared by the controller and the test body, so a test changes what the next read returns by
// changing that object. Reads finish on the event loop, so after a click or a published change
// each test polls with waitUntil instead of checking at once.
class ExcelImportPageTest : public ::testing::Test {
protected:
    void signIn()
    {
        core::User landlord;
        landlord.userId = QStringLiteral("owner-1");
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
    }
    // The entries of the shown chooser of that name.
    QStringList offered(QWidget &page, const QString &name)
    {
        drainEvents();
        // Several fields may carry the same name, and the first one not hidden within the page is
        // used. An empty result means either that no such chooser is shown or that it has no
        // entries.
        for (auto *field : page.findChildren<core::CraftedDropdownField *>(name))
            if (field->isVisibleTo(&page)) {
                QStringList labels;
                for (const QVariant &item : field->optionList())
                    labels << field->listLabel(item);
                return labels;
            }
        return {};
    }
    // The mode completes the button's object name: "existing_site" looks for
    // "importMode_existing_site". Nothing fails here when no visible button matches, so callers
    // must check the outcome, and the page must be shown first.
    void choose(QWidget &page, const char *mode)
    {
        for (auto *button :
            page.findChildren<QPushButton *>(QStringLiteral("importMode_") + QLatin1String(mode)))
            if (button->isVisible())
                QTest::mouseClick(button, Qt::LeftButton);
    }

    // Members are built in this order and destroyed in reverse. The property controller is built
    // from the three above it, and the router from the registry and environment, so those must
    // stay declared first.
    core::UserSession session;
    core::DataChangeNotifier notifier;
    propfakes::FakePropertyRepository repository;
    catalogue::PropertyBloc properties {repository, session, notifier};
    backup::BackupBloc bloc {backup::BackupBloc::Dependencies {}};
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
};

// A list of sites or buildings that cannot be read says why, and is asked for again with its mode.
TEST_F(ExcelImportPageTest, AListThatCannotBeReadSaysWhyInPlaceOfLoading)
{
    signIn();
    // Set before the page exists, so a read started while it is being built fails as well.
    repository.failure
        = core::Failure::generic(QStringLiteral("This record has been removed. Refresh the page."));
    backup::ExcelImportPage page(bloc, properties, router.context(), {});
    page.resize(1000, 800);
    page.show();
    // Hidden labels of the same name are left out, so an empty list means that no notice is on
    // screen.
    const auto notices = [&] {
        drainEvents();
        QStringList shown;
        for (auto *label : page.findChildren<QLabel *>(QStringLiteral("importNotice")))
            if (label->isVisible())
                shown << label->text();
        return shown;
    };
    // Inside this lambda the plain name would mean the lambda itself, so the fixture's method is
    // reached through this.
    const auto choose = [&](const char *mode) { this->choose(page, mode); };
    for (const char *mode : {"existing_site", "existing_building"}) {
        SCOPED_TRACE(mode);
        choose(mode);
        ASSERT_TRUE(waitUntil([&] { return !notices().contains(QStringLiteral("Loading…")); }));
        EXPECT_TRUE(notices().contains(QStringLiteral("This record has been removed. Refresh the page.")))
            << notices().join(QLatin1Char('|')).toStdString();
    }
    // The page stands on existing_building by now, so the click below is a change of mode and not
    // a second click on the current one.
    repository.failure.reset();
    choose("existing_site");
    EXPECT_TRUE(waitUntil([&] {
        const auto *sites = page.findChild<QWidget *>(QStringLiteral("importSite"));
        return notices().isEmpty() && sites && sites->isVisible();
    })) << notices().join(QLatin1Char('|')).toStdString();
}

// A site or building added or renamed elsewhere reaches the chooser of the mode on screen, and one
// made while the page was hidden is there when it shows again; the choice made stays.
TEST_F(ExcelImportPageTest, TheChoosersFollowPropertiesChangedElsewhere)
{
    signIn();
    backup::ExcelImportPage page(bloc, properties, router.context(), {});
    page.resize(1000, 800);
    page.show();
    choose(page, "existing_site");
    // The first list must have arrived before anything is added, or "Hill Site" could come from
    // the first read and prove nothing about following changes. The list matches whole entries, so
    // "Site" and "Hill Site" are not confused.
    ASSERT_TRUE(waitUntil([&] { return offered(page, QStringLiteral("importSite")).contains("Site"); }))
        << offered(page, QStringLiteral("importSite")).join(QLatin1Char('|')).toStdString();

    // Adding to the fake's storage tells nobody; the page can learn of it only through the change
    // published next.
    repository.stored.push_back(
        propfakes::named(QStringLiteral("s-2"), QStringLiteral("Hill Site"), QStringLiteral("site")));
    environment.changes().publish({.data = {core::DataType::property}});
    EXPECT_TRUE(waitUntil([&] { return offered(page, QStringLiteral("importSite")).contains("Hill Site"); }))
        << offered(page, QStringLiteral("importSite")).join(QLatin1Char('|')).toStdString();

    choose(page, "existing_building");
    // The building list must finish its first read before the page is hidden, so that "Tower B"
    // can come only from a later one.
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        return std::ranges::none_of(page.findChildren<QLabel *>(QStringLiteral("importNotice")),
            [](QLabel *l) { return l->isVisible() && l->text() == QStringLiteral("Loading…"); });
    }));
    page.hide();
    repository.stored.push_back(
        propfakes::named(QStringLiteral("b-1"), QStringLiteral("Tower B"), QStringLiteral("building")));
    environment.changes().publish({.data = {core::DataType::property}});
    page.show();
    EXPECT_TRUE(
        waitUntil([&] { return offered(page, QStringLiteral("importBuilding")).contains("Tower B"); }));
}

} // namespace
