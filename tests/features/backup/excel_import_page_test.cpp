// The spreadsheet import page's placement card over a property controller whose reads fail.

#include "config/router/router.h"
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

#include <gtest/gtest.h>

namespace {

class ExcelImportPageTest : public ::testing::Test {
protected:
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
    core::User landlord;
    landlord.userId = QStringLiteral("owner-1");
    landlord.role = core::UserRole::landlord;
    session.updateUser(landlord);
    repository.failure
        = core::Failure::generic(QStringLiteral("This record has been removed. Refresh the page."));
    backup::ExcelImportPage page(bloc, properties, router.context(), {});
    page.resize(1000, 800);
    page.show();
    const auto notices = [&] {
        drainEvents();
        QStringList shown;
        for (auto *label : page.findChildren<QLabel *>(QStringLiteral("importNotice")))
            if (label->isVisible())
                shown << label->text();
        return shown;
    };
    const auto choose = [&](const char *mode) {
        for (auto *button :
            page.findChildren<QPushButton *>(QStringLiteral("importMode_") + QLatin1String(mode)))
            if (button->isVisible())
                QTest::mouseClick(button, Qt::LeftButton);
    };
    for (const char *mode : {"existing_site", "existing_building"}) {
        SCOPED_TRACE(mode);
        choose(mode);
        ASSERT_TRUE(waitUntil([&] { return !notices().contains(QStringLiteral("Loading…")); }));
        EXPECT_TRUE(notices().contains(QStringLiteral("This record has been removed. Refresh the page.")))
            << notices().join(QLatin1Char('|')).toStdString();
    }
    repository.failure.reset();
    choose("existing_site");
    EXPECT_TRUE(waitUntil([&] {
        const auto *sites = page.findChild<QWidget *>(QStringLiteral("importSite"));
        return notices().isEmpty() && sites && sites->isVisible();
    })) << notices().join(QLatin1Char('|')).toStdString();
}

} // namespace
