#include "dashboard_portfolio.h"

#include "config/router/router.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "core/service/country_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/presentation/reports/period_report_actions.h"
#include "features/lease/presentation/reports/report_savers.h"
#include "features/lease/presentation/reports/tax_calculation_sheet.h"
#include "support/event_loop.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The report road over the seeded portfolio: the properties offered, the chosen ones read, the
// document written on its worker and saved in a temporary reports folder.
class DashboardReportsTest : public DashboardPortfolioTest {
protected:
    void SetUp() override
    {
        DashboardPortfolioTest::SetUp();
        seedAsLandlord(session);
        core::KitTheme::instance().setReducedMotion(true);
        saved = reports::ReportSaveEnvironment::current();
        reports::ReportSaveEnvironment::current().root = folder.path();
        reports::ReportSaveEnvironment::current().actions
            = reports::ReportFileActions {[](QString) -> QCoro::Task<std::expected<void, QString>> {
                                              co_return std::expected<void, QString>();
                                          },
                [](QString) -> QCoro::Task<std::expected<void, QString>> {
                    co_return std::expected<void, QString>();
                }};
        services = reportServices(session);
        services.countries = countries.getCountries();
        window.resize(1000, 720);
        window.show();
    }
    void TearDown() override
    {
        reports::ReportSaveEnvironment::current() = saved;
        core::KitTheme::instance().setReducedMotion(false);
        drainEvents();
        DashboardPortfolioTest::TearDown();
    }

    template<class W = QAbstractButton>
    W *waitFor(const QString &name)
    {
        W *found = nullptr;
        waitUntil(
            [&] {
                found = window.findChild<W *>(name);
                return found && found->isVisible();
            },
            20s);
        return found;
    }
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QFileInfo(it.next()).fileName());
        return out;
    }

    core::UserSession session;
    core::ServiceRegistry registry;
    core::CountryService countries;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    QWidget window;
    QTemporaryDir folder;
    reports::ReportSaveEnvironment saved;
    reports::ReportServices services;
    QCoro::Task<> running;
};

TEST_F(DashboardReportsTest, TheMonthlyReportOfThePickedPropertiesIsWrittenAndSaved)
{
    running = (reports::exportPeriodReport(
        &window, router.context(), services, true, core::DateTime::localMidnight(QDate(2024, 3, 1)), true));
    auto *list = waitFor<QListWidget>(QStringLiteral("report-property-list"));
    ASSERT_NE(list, nullptr);
    // Every property the landlord may report on, all chosen.
    EXPECT_EQ(list->count(), 5);
    QTest::mouseClick(waitFor(QStringLiteral("report-selection-confirm")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return files().size() == 1; }, 60s))
        << files().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(files().first().startsWith(QStringLiteral("Monthly_Report_2024_3")))
        << files().first().toStdString();
    EXPECT_TRUE(files().first().endsWith(QStringLiteral(".pdf")));
}

TEST_F(DashboardReportsTest, NoPropertyChosenCannotBeConfirmedAndCancelWritesNothing)
{
    running = (reports::exportPeriodReport(
        &window, router.context(), services, false, core::DateTime::localMidnight(QDate(2024, 3, 1)), false));
    auto *all = waitFor(QStringLiteral("report-select-all"));
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(4, all->height() / 2));
    EXPECT_FALSE(waitFor(QStringLiteral("report-selection-confirm"))->isEnabled());
    QTest::mouseClick(waitFor(QStringLiteral("report-selection-cancel")), Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DashboardReportsTest, TheTaxSheetOpensOnThePickedRecordsAndItsReportIsSaved)
{
    running = (reports::startTaxReport(
        &window, router.context(), services, core::DateTime::localMidnight(QDate(2024, 3, 10))));
    QTest::mouseClick(waitFor(QStringLiteral("report-selection-confirm")), Qt::LeftButton);
    auto *sheet = waitFor<tax::TaxCalculationBottomSheet>(QStringLiteral("tax-calculation-sheet"));
    ASSERT_NE(sheet, nullptr);
    // The year's payment of 2,000 and the settled expense of 200.
    EXPECT_EQ(sheet->fields().totalIncome, QStringLiteral("2000.00"));
    EXPECT_EQ(sheet->fields().propertyExpenses, QStringLiteral("200.00"));
    sheet->setPreview(true);
    QTest::mouseClick(waitFor(QStringLiteral("tax-generate")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return files().size() == 1; }, 60s))
        << files().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(files().first().startsWith(QStringLiteral("Tax_Report_2024")))
        << files().first().toStdString();
}

} // namespace
