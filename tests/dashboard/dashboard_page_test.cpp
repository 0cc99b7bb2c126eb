/*
 * Runs the whole dashboard page over the read model of a small seeded portfolio and checks what a
 * user sees, hears and can reach by mouse and keyboard. The fixture wires the session, change
 * notifier, router environment and totals bloc to the page and hands it to a test only after its
 * first reads have ended, so tests can count reads from there. Changes reach the page through the
 * notifier, the session or a call of settingsChanged, and their results are awaited by running the
 * event loop. The calendar type, theme and locale are shared by the process, and reads run beyond
 * the call that starts them, so both the restoring of settings and the order of destruction
 * matter.
 */
#include "dashboard_portfolio.h"

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/service/country_service.h"
#include "core/service/currency_exchange_service.h"
#include "core/service/currency_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/dashboard/presentation/pages/dashboard_page.h"
#include "features/dashboard/presentation/widgets/dashboard_card.h"
#include "features/dashboard/presentation/widgets/dashboard_discover_view.h"
#include "features/dashboard/presentation/widgets/dashboard_pie_chart.h"
#include "features/dashboard/presentation/widgets/yearly_financial_chart.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"
#include "features/summary/data/repositories/summary_counts_repository_impl.h"
#include "shared/lease_kit/lease_notices.h"
#include "support/canned_rates.h"
#include "support/event_loop.h"
#include "support/screens.h"
#include "support/unreadable_controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The dashboard over the read model of the seeded portfolio, signed in as its landlord.
class DashboardPageTest : public DashboardPortfolioTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first: the repository used further down is its own.
        DashboardPortfolioTest::SetUp();
        seedAsLandlord(session);
        // The environment is the context object of both connections, so they end when it is
        // destroyed and the shared theme and locale objects are left with no call into a fixture
        // that is gone.
        QObject::connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, &environment,
            [this] { environment.setTheme(core::KitTheme::current()); });
        QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, &environment,
            [this] { emit environment.textsChanged(); });
        totalsRepository
            = std::make_unique<summary::SummaryCountTotalsRepositoryImpl>(*m_repository, session);
        totalsUseCase = std::make_unique<summary::GetTotalSummaryCountsUseCase>(*totalsRepository);
        totals = std::make_unique<summary::TotalSummaryBloc>(*totalsUseCase, session, notifier);
        lease::DashboardPage::Options options;
        options.totals = totals.get();
        options.reports = reportServices(session);
        // From here on a batch sent to the notifier and a change of the user reach the page
        // through the environment.
        environment.changes().followData(notifier);
        environment.changes().followSession(session);
        page = std::make_unique<lease::DashboardPage>(session, *m_repository, router.context(), options);
        page->resize(1280, 720);
        page->show();
        ASSERT_TRUE(waitUntil(
            [&] {
                // isReading() is also false before the first read starts, so the count is asked as
                // well. The chart and the totals load separately from the cards and are waited for
                // on their own.
                return page->readsStarted() > 0 && !page->isReading()
                    && page->chartModel().status() == lease::YearlyFinancialChartModel::Status::loaded
                    && std::holds_alternative<summary::TotalSummaryLoaded>(totals->state());
            },
            10s));
        drainEvents();
    }
    void TearDown() override
    {
        // A read in flight holds the fixture's session and repository: it ends before they go.
        waitUntil(
            [&] {
                // A test may have destroyed the page already, in which case there is nothing to
                // wait for.
                return !page
                    || (!page->isReading()
                        && page->chartModel().status() != lease::YearlyFinancialChartModel::Status::loading);
            },
            10s);
        // The page goes before the totals it was given a pointer to. Then the workers end, the
        // events they left behind are run, and only after that does the base fixture take the
        // repository down.
        page.reset();
        totals.reset();
        QThreadPool::globalInstance()->waitForDone(10000);
        drainEvents();
        DashboardPortfolioTest::TearDown();
    }

    // What a screen reader hears of the card: its title and value.
    QString shown(const QString &name) const
    {
        auto *card = page->findChild<lease::DashboardCard *>(name);
        // A missing card gives a text that matches no expectation, so the test fails with a
        // readable message and does not crash.
        return card ? card->accessibleName() : QStringLiteral("<none>");
    }
    void click(const QString &name)
    {
        auto *button = page->findChild<QAbstractButton *>(name);
        // A failed ASSERT here leaves only this helper; the test itself goes on.
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // February pressed on the yearly graph by keyboard (January, then one to the right).
    bool openFebruaryOfTheGraph()
    {
        auto *graph
            = page->findChild<lease::YearlyFinancialChart *>(QStringLiteral("dashboard-yearly-chart"));
        if (!graph)
            return false;
        graph->setFocus();
        QTest::keyClick(graph, Qt::Key_Right);
        QTest::keyClick(graph, Qt::Key_Right);
        QTest::keyClick(graph, Qt::Key_Return);
        return true;
    }
    QString label(const QString &section) const
    {
        auto *button = page->findChild<QAbstractButton *>(section + QStringLiteral("-label"));
        return button ? button->text() : QString();
    }

    // Members are destroyed from the bottom up, so each one stands below those it refers to: the
    // router below its registry and environment, the bloc below its use case, the page last.
    core::UserSession session;
    core::DataChangeNotifier notifier;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::unique_ptr<summary::SummaryCountTotalsRepositoryImpl> totalsRepository;
    std::unique_ptr<summary::GetTotalSummaryCountsUseCase> totalsUseCase;
    std::unique_ptr<summary::TotalSummaryBloc> totals;
    std::unique_ptr<lease::DashboardPage> page;
};

TEST_F(DashboardPageTest, ShowsTheYearsRemindersAndTheMonthsMoneyOfThePortfolio)
{
    // Both sections start on this month and year: one read serves them.
    EXPECT_EQ(page->readsStarted(), 1);
    EXPECT_EQ(label(QStringLiteral("dashboard-reminders")), QStringLiteral("2024"));
    EXPECT_EQ(label(QStringLiteral("dashboard-financial")), QStringLiteral("March 2024"));
    struct Case {
        const char *card;
        const char *shows;
    };
    for (const Case c : {
             // The reminders cover the whole of 2024 and the money only March, the periods each
             // section starts with.
             Case {"dashboard-reminders-overdue", "Overdue 2"},
             Case {"dashboard-reminders-dueToday", "Due Today 0"},
             Case {"dashboard-reminders-dueSoon", "Due Soon 1"},
             Case {"dashboard-reminders-unresolvedExpenses", "Pending Expenses 1"},
             Case {"dashboard-financial-outstanding", "Outstanding 500 ETB"},
             Case {"dashboard-financial-expenses", "Expenses 200 ETB"},
             Case {"dashboard-financial-income", "Income 2,000 ETB"},
             Case {"dashboard-financial-unresolvedExpenses", "Pending Expenses 50 ETB"},
         })
        EXPECT_EQ(shown(QString::fromLatin1(c.card)), QString::fromUtf8(c.shows)) << c.card;
    // The donuts: rooms let, vacant and promised; the units of the hierarchy and the tenants.
    auto chart = [&](const char *name) {
        // As with the cards, the charts are compared by what a screen reader is told, so the
        // figures are checked without looking at pixels.
        auto *widget = page->findChild<lease::DashboardPieChart *>(QString::fromLatin1(name));
        return widget ? widget->accessibleName() : QStringLiteral("<none>");
    };
    // The rooms add up: 2 leased, 1 vacant and 1 pending are 4. In the units chart one site and
    // four rooms are the 5 units, and the tenants are counted beside them, not among them.
    EXPECT_EQ(chart("dashboard-rooms-chart"), QStringLiteral("4 Rooms, Leased 2, Vacant 1, Pending 1"));
    EXPECT_EQ(chart("dashboard-units-chart"),
        QStringLiteral("5 Units, Site 1, Building 0, Floor 0, Room 4, Tenants 3"));
    // The yearly graph: March's payment, the rent due by today and the expenses of the year.
    const lease::YearlyFinanceData &year = page->chartModel().data();
    // Months are counted from 0, so index 2 is March.
    ASSERT_EQ(year.months.size(), 12);
    EXPECT_EQ(year.collected[2], 2000);
    EXPECT_EQ(year.resolvedExpenses[2], 200);
    EXPECT_EQ(year.unresolved[2], 50);
    // February and March each leave 500 outstanding, which makes 1,000 for the year.
    EXPECT_EQ(year.totalOutstanding, 500 * 2);
    // The carousel's cards tell the same figures.
    auto *discover = page->discoverView();
    ASSERT_NE(discover, nullptr);
    auto *carousel = discover->findChild<QWidget *>(QStringLiteral("dashboard-carousel"));
    ASSERT_NE(carousel, nullptr);
    EXPECT_EQ(
        carousel->accessibleName(), QStringLiteral("Financial Summary: Income 2,000 ETB \u00B7 March 2024"));
}

// The Reports menu by keyboard: the tax report first, the downloads in a submenu of a wide window
// and in a sheet of a narrow one; each download starts with the choice of properties.
// Through the accessibility tree every control of the dashboard has a name and an action.
TEST_F(DashboardPageTest, EveryControlIsReadAndPressable)
{
    // The helper returns one line for each control at fault, and the failure message lists them
    // all.
    const QStringList faults = unreadableControls(*page);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
}

TEST_F(DashboardPageTest, TheReportsMenuLeadsToThePropertyChoice)
{
    const auto focused = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString();
    };
    // Sent to whichever widget has the focus at that moment, so a sequence of keys follows the
    // focus from the trigger into the menu and its submenu.
    const auto key = [](int k) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(k)); };
    // Waits for the property dialog, counts its rows, cancels it and waits until it is gone. The
    // result is the number of rows, or -1 when the dialog did not open in time.
    const auto choiceOpens = [&] {
        properties::MultiPropertySelectionDialog *choice = nullptr;
        const bool shown = waitUntil(
            [&] {
                choice = page->window()->findChild<properties::MultiPropertySelectionDialog *>();
                // The rows are counted only once the dialog is no longer busy; before that the
                // tree could still be incomplete.
                return choice && choice->isVisible() && !choice->isBusy();
            },
            20s);
        if (!shown)
            return -1;
        int count = 0;
        const QAbstractItemModel *model = choice->view()->model();
        // A std::function and not a plain lambda because it calls itself. It counts each row and
        // then goes into its children, so nested properties are counted too.
        const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int i = 0; i < model->rowCount(parent); ++i) {
                ++count;
                walk(model->index(i, 0, parent));
            }
        };
        walk({});
        if (auto *cancel = page->window()->findChild<QAbstractButton *>(QStringLiteral("cancel")))
            QTest::mouseClick(cancel, Qt::LeftButton);
        waitUntil(
            [&] {
                // A widget released with deleteLater lives until its deferred delete event is
                // delivered, so those events are sent here. Otherwise the next call could find the
                // old dialog and count that one.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !page->window()->findChild<properties::MultiPropertySelectionDialog *>();
            },
            10s);
        return count;
    };
    const routing::PageContext context = router.context();
    auto *menu = page->findChild<core::CraftedMenu *>(QStringLiteral("report-menu-popup"));
    ASSERT_NE(menu, nullptr);
    // Held only until the window is resized: the triggers are built anew then, and the pointer is
    // fetched again.
    QAbstractButton *trigger = menu->triggers().front();
    EXPECT_EQ(trigger->accessibleName(), context.text(QStringLiteral("reports")));

    trigger->setFocus();
    key(Qt::Key_Space);
    drainEvents();
    ASSERT_TRUE(menu->openMenus().contains(QStringLiteral("popup")));
    EXPECT_EQ(focused(), context.text(QStringLiteral("taxReport")));
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), context.text(QStringLiteral("downloadReport")));
    // In the wide window the downloads open to the side as a submenu, and the focus lands on its
    // first entry.
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), context.text(QStringLiteral("monthlyReportPdf")));
    key(Qt::Key_Return);
    drainEvents();
    // Every property of the landlord is offered.
    EXPECT_EQ(choiceOpens(), 5);

    // A narrow window: the menu's entries (and its trigger) are built anew.
    page->resize(500, 720);
    drainEvents();
    trigger = menu->triggers().front();
    trigger->setFocus();
    key(Qt::Key_Space);
    drainEvents();
    // One step down from the tax report is the download entry; in the narrow window Return opens a
    // sheet with the downloads in place of a submenu.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QAbstractButton *yearlyExcel = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            yearlyExcel = page->findChild<QAbstractButton *>(QStringLiteral("report-download-yearlyExcel"));
            return yearlyExcel && yearlyExcel->isVisible();
        },
        10s));
    EXPECT_EQ(yearlyExcel->text(), context.text(QStringLiteral("yearlyReportExcel")));
    QTest::mouseClick(yearlyExcel, Qt::LeftButton);
    EXPECT_EQ(choiceOpens(), 5);
}

TEST_F(DashboardPageTest, AMonthOfTheGraphOpensBothSectionsOnThatMonth)
{
    ASSERT_TRUE(openFebruaryOfTheGraph());
    // The reminders started on the year, so a month of the graph changes their period type as well
    // as their month.
    EXPECT_EQ(page->remindersPeriodType(), lease::PeriodType::monthly);
    EXPECT_EQ(page->financialPeriodType(), lease::PeriodType::monthly);
    EXPECT_EQ(page->financialMonth().date(), QDate(2024, 2, 1));
    EXPECT_EQ(page->remindersMonth().date(), QDate(2024, 2, 1));
    EXPECT_EQ(label(QStringLiteral("dashboard-reminders")), QStringLiteral("February 2024"));
}

// A monthly section's month label opens the date dialog of the user's calendar; any day picked
// shows its month in that section alone (the label did nothing).
TEST_F(DashboardPageTest, AMonthLabelOpensTheDateDialogAndADayPickedShowsItsMonth)
{
    // Declared first, so that the Gregorian calendar comes back even when an ASSERT leaves the
    // test early. The guard runs at the end of the body, before TearDown, while the page still
    // exists.
    const auto gregorianAgain = qScopeGuard([&] {
        core::EthiopianCalendarService::setCalendarType(false);
        page->settingsChanged();
    });
    QApplication::setActiveWindow(page.get());
    // Both sections monthly, on February, as a month of the graph opens them.
    ASSERT_TRUE(openFebruaryOfTheGraph());
    ASSERT_EQ(page->financialPeriodType(), lease::PeriodType::monthly);
    ASSERT_EQ(page->remindersPeriodType(), lease::PeriodType::monthly);
    const auto monthOf
        = [&](bool financial) { return financial ? page->financialMonth() : page->remindersMonth(); };
    // Four rounds, each calendar with each section. A section goes on from the month the round
    // before left it on, which is why the expected month is worked out anew in each round.
    for (const bool ethiopian : {false, true}) {
        core::EthiopianCalendarService::setCalendarType(ethiopian);
        page->settingsChanged();
        for (const bool financial : {true, false}) {
            const QString section
                = financial ? QStringLiteral("dashboard-financial") : QStringLiteral("dashboard-reminders");
            const core::DateTime before = monthOf(financial);
            // Remembered before the dialog opens, to show at the end of the round that the other
            // section has not moved.
            const core::DateTime other = monthOf(!financial);
            EXPECT_EQ(page->findChild<QAbstractButton *>(section + QStringLiteral("-label"))
                          ->accessibleDescription()
                          .toStdString(),
                "Select month");
            click(section + QStringLiteral("-label"));
            core::CraftedDateDialogContent *content = nullptr;
            // The keys below go to the focused widget, so it is not enough that the dialog is
            // visible: the focus must be inside it. A dialog of an earlier round may still exist,
            // so only a visible one counts.
            ASSERT_TRUE(waitUntil([&] {
                for (auto *shownContent : page->window()->findChildren<core::CraftedDateDialogContent *>())
                    if (shownContent->isVisible())
                        content = shownContent;
                return content && QApplication::focusWidget()
                    && content->isAncestorOf(QApplication::focusWidget());
            })) << section.toStdString()
                << " " << ethiopian;
            // A day in the middle of the next month.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            // Page Down has moved to the next month; nine more days lead away from the day it
            // landed on, so the page has to reduce the picked day to its month for the comparison
            // below to hold.
            for (int i = 0; i < 9; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Computed with the calendar now in force, so in the Ethiopian rounds this is the next
            // Ethiopian month, not the next Gregorian one.
            const core::DateTime next = core::EthiopianCalendarService::changeMonth(before, 1);
            ASSERT_TRUE(waitUntil([&] { return monthOf(financial) == next; }))
                << section.toStdString() << " " << ethiopian << " "
                << monthOf(financial).date().toString(Qt::ISODate).toStdString();
            EXPECT_EQ(label(section), core::EthiopianCalendarService::formatMonthYear(next));
            EXPECT_EQ(monthOf(!financial), other) << "the other section keeps its month";
        }
    }
}

// The read model failing the first read: both metric panels show the error card with Retry and
// the Income and Overdue cards a dash; Retry once it reads again brings the figures.
TEST_F(DashboardPageTest, AFailedFirstReadShowsItsErrorCardsAndRetryReadsAgain)
{
    // Stands between the page and the real repository. Only the aggregate read can be made to
    // fail; the cover images and the chart's periods are passed on, so the failure stays with the
    // two metric panels.
    class Failing final : public lease::DashboardQuery {
    public:
        explicit Failing(lease::DashboardQuery &inner) : m_inner(inner) { }
        QCoro::Task<pms::DashboardReadAggregate> getDashboardAggregate(int dueSoonDays, bool isLandlord,
            QString ownerId, core::DateTime month, core::DateTime year, QString userId) override
        {
            // Thrown inside a coroutine, so it is kept in the task and reaches the page when the
            // page awaits it, as a failure of a real read would.
            if (failing)
                throw std::runtime_error("disk I/O error");
            auto reading
                = m_inner.getDashboardAggregate(dueSoonDays, isLandlord, ownerId, month, year, userId);
            co_return co_await std::move(reading);
        }
        QCoro::Task<QStringList> getDashboardCoverImages(
            bool isLandlord, QString ownerId, QString userId) override
        {
            auto reading = m_inner.getDashboardCoverImages(isLandlord, ownerId, userId);
            co_return co_await std::move(reading);
        }
        QCoro::Task<std::vector<pms::DashboardFinancialPeriod>> getDashboardFinancialPeriods(bool isLandlord,
            QString ownerId, std::vector<std::pair<core::DateTime, core::DateTime>> periods,
            QString userId) override
        {
            auto reading = m_inner.getDashboardFinancialPeriods(isLandlord, ownerId, periods, userId);
            co_return co_await std::move(reading);
        }
        // Looked at on each call, so clearing it lets the next read through on the same page.
        bool failing = true;

    private:
        lease::DashboardQuery &m_inner;
    } query(*m_repository);
    page->hide();
    lease::DashboardPage::Options options;
    options.totals = totals.get();
    // Declared after the query it refers to, so it is destroyed before it.
    lease::DashboardPage failed(session, query, router.context(), options);
    failed.resize(1280, 720);
    failed.show();
    const auto cards = [&] {
        QList<LeaseStateCard *> shownCards;
        for (auto *card : failed.findChildren<LeaseStateCard *>())
            if (card->isVisible())
                shownCards.append(card);
        return shownCards;
    };
    // Two error cards, one for the reminders and one for the money, although a single read failed:
    // both sections start on the same month and year and share it.
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 2 && !failed.isReading(); }, 10s));
    const QList<lease::DashboardFeature> pages = failed.discoverView()->pages();
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(pages[0].value, QStringLiteral("\u2014")) << "Income";
    EXPECT_EQ(pages[1].value, QStringLiteral("\u2014")) << "Overdue";
    // Retry is pressed on one card only, and the wait below expects both to go, since one new read
    // serves both panels.
    auto *retry = qobject_cast<QAbstractButton *>(cards().front()->actionControl());
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
    query.failing = false;
    retry->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *overdue
                = failed.findChild<lease::DashboardCard *>(QStringLiteral("dashboard-reminders-overdue"));
            return cards().isEmpty() && overdue && overdue->accessibleName() == QStringLiteral("Overdue 2");
        },
        10s));
    EXPECT_TRUE(failed.discoverView()->pages()[0].value.startsWith(QStringLiteral("2,000 ETB")));
    // A read still running would use the local query after the test has left, so the test ends
    // only when none is.
    ASSERT_TRUE(waitUntil([&] { return !failed.isReading(); }, 10s));
}

// Chip 0 shows all five panels; chip 3 carries one title and leaves the two panels that belong to
// it.
TEST_F(DashboardPageTest, TheChipsShowThePanelsOfOneTitle)
{
    auto panels = [&] {
        int shownPanels = 0;
        // The panels keep these names after loading, so they can be counted at any time.
        // isVisibleTo asks whether a panel would show within the page and does not depend on the
        // state of the window.
        for (const char *name : {"dashboard-reminders-loading", "dashboard-financial-loading",
                 "dashboard-chart-loading", "dashboard-units-loading", "dashboard-rooms-loading"})
            if (auto *w = page->findChild<QWidget *>(QString::fromLatin1(name));
                w && w->isVisibleTo(page.get()))
                ++shownPanels;
        return shownPanels;
    };
    EXPECT_EQ(panels(), 5);
    click(QStringLiteral("dashboard-chip-3"));
    EXPECT_EQ(
        page->discoverView()->selectedPanelTitle(), std::optional<QString>(QStringLiteral("Properties")));
    EXPECT_EQ(panels(), 2);
    // A later rebuild keeps the chip.
    click(QStringLiteral("dashboard-financial-previous"));
    EXPECT_EQ(panels(), 2);
    click(QStringLiteral("dashboard-chip-0"));
    EXPECT_EQ(panels(), 5);
}

TEST_F(DashboardPageTest, TheArrowsMoveOneSectionAndTheChipShowsNetIncome)
{
    click(QStringLiteral("dashboard-financial-previous"));
    // The label changes with the click itself; only the figures have to wait for the read.
    EXPECT_EQ(label(QStringLiteral("dashboard-financial")), QStringLiteral("February 2024"));
    ASSERT_TRUE(waitUntil(
        [&] { return shown("dashboard-financial-income") == QStringLiteral("Income 0 ETB"); }, 10s));
    EXPECT_EQ(shown("dashboard-financial-outstanding"), QStringLiteral("Outstanding 500 ETB"));
    // The reminders keep their year and figures.
    EXPECT_EQ(shown("dashboard-reminders-overdue"), QStringLiteral("Overdue 2"));
    // One read from the start and one for February. The reminders did not move and needed none.
    EXPECT_EQ(page->readsStarted(), 2);

    click(QStringLiteral("dashboard-financial-next"));
    ASSERT_TRUE(waitUntil(
        [&] { return shown("dashboard-financial-income") == QStringLiteral("Income 2,000 ETB"); }, 10s));
    auto *income = page->findChild<lease::DashboardCard *>(QStringLiteral("dashboard-financial-income"));
    ASSERT_NE(income, nullptr);
    // The click has to land on the chip inside the card, so its own rectangle gives the point. Net
    // income is 2,000 less the 200 of resolved expenses; the 50 still pending is not taken off.
    QTest::mouseClick(income, Qt::LeftButton, {}, income->chipRect().center().toPoint());
    EXPECT_EQ(shown("dashboard-financial-income"), QStringLiteral("Income 1,800 ETB"));
    // Back on March the reminders' read serves again; net and gross come from the figures held.
    EXPECT_EQ(page->readsStarted(), 2);
}

TEST_F(DashboardPageTest, ABurstOfChangesIsOneReadAndAHiddenPageReadsWhenShownAgain)
{
    // Counts are compared with this starting point, so the test does not depend on how many reads
    // the page made while opening.
    const int before = page->readsStarted();
    for (int i = 0; i < 10; ++i)
        notifier.notifyBatch({core::DataType::lease});
    // No read starts with a change itself; one starts after the burst (a loaded machine may take
    // longer than the quiet time to run the queued events, so only this moment is checked).
    EXPECT_EQ(page->readsStarted(), before);
    ASSERT_TRUE(waitUntil([&] { return page->readsStarted() == before + 1; }, 5s));
    // Time for a second read to start if the burst had been taken as more than one change.
    QTest::qWait(400);
    EXPECT_EQ(page->readsStarted(), before + 1);
    // The shown figures stay on screen while the new read runs.
    EXPECT_EQ(shown("dashboard-reminders-overdue"), QStringLiteral("Overdue 2"));

    // Nothing may be pending before the page is hidden. Otherwise the pending refresh checked
    // further down could be one left from the burst and would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !page->isRefreshPending(); }, 5s));
    settle();
    page->hide();
    notifier.notifyBatch({core::DataType::tenant});
    QTest::qWait(400);
    EXPECT_EQ(page->readsStarted(), before + 1);
    // The change is remembered, not dropped: hidden, the page holds it back and reads once it is
    // shown.
    EXPECT_TRUE(page->isRefreshPending());
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->readsStarted() == before + 2; }, 5s));
}

// A read again gives the focus back to the control that held it, but only when the focus is still
// on the page: one taken since by a menu or a sheet over the page stays there.
TEST_F(DashboardPageTest, AReadAgainLeavesTheFocusWhereItWentOutsideThePage)
{
    QWidget window;
    window.resize(1280, 760);
    page->setParent(&window);
    // The fixture owns the page, while the window would delete it as its child. The guard runs
    // before the window's destructor and takes the page out.
    const auto release = qScopeGuard([&] { page->setParent(nullptr); });
    auto *outside = new QPushButton(QStringLiteral("Outside"), &window);
    // Below the 720 pixels of the page, in a window 760 high, so that it is a sibling of the page
    // and not covered by it.
    outside->move(0, 730);
    window.show();
    QApplication::setActiveWindow(&window);
    auto *chart = page->findChild<lease::YearlyFinancialChart *>(QStringLiteral("dashboard-yearly-chart"));
    ASSERT_NE(chart, nullptr);
    chart->setFocus(Qt::TabFocusReason);
    const auto readAgain = [&] {
        const int before = page->readsStarted();
        notifier.notifyBatch({core::DataType::lease});
        // Both conditions are needed: straight after the change the page is not reading yet, and
        // only the higher count tells that the new read has been and gone.
        return waitUntil([&] { return page->readsStarted() == before + 1 && !page->isReading(); }, 10s);
    };
    ASSERT_TRUE(readAgain());
    settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Compared by name and not by pointer, because the read may put a new chart in the place of
    // the one that had the focus.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("dashboard-yearly-chart"));

    outside->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(readAgain());
    settle();
    EXPECT_EQ(QApplication::focusWidget(), outside);
}

TEST_F(DashboardPageTest, TheCardsTakeTheWorkspacesPicturesInTurn)
{
    // value() gives an empty feature for a card that is not there, so a missing page shows as a
    // wrong address and not as a crash.
    const auto pictureOf = [this](int card) { return page->discoverView()->pages().value(card).imageUrl; };
    EXPECT_TRUE(page->coverImages().isEmpty());
    EXPECT_EQ(pictureOf(0), QString());
    // Written straight to the database, where the page does not notice it; the batch below is what
    // makes it read again.
    setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R1"),
        QStringLiteral("property_picture_urls"), QStringLiteral("[\"https://example.com/r1.jpg\"]"));
    setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R2"),
        QStringLiteral("property_picture_urls"), QStringLiteral("[\"https://example.com/r2.jpg\"]"));
    notifier.notifyBatch({core::DataType::property});
    ASSERT_TRUE(waitUntil([&] { return page->coverImages().size() == 2 && !page->isReading(); }, 10s));
    EXPECT_EQ(pictureOf(0), QStringLiteral("https://example.com/r1.jpg"));
    EXPECT_EQ(pictureOf(1), QStringLiteral("https://example.com/r2.jpg"));
    // Two pictures for more than two cards: the third card starts again with the first picture.
    EXPECT_EQ(pictureOf(2), QStringLiteral("https://example.com/r1.jpg"));
    // Another account's workspace drops them at once.
    core::User other;
    other.userId = QStringLiteral("someone-else");
    other.role = core::UserRole::landlord;
    session.updateUser(other);
    // Checked with no wait in between, so the pictures of one account are gone before anything can
    // be drawn for the next.
    EXPECT_TRUE(page->coverImages().isEmpty());
}

TEST_F(DashboardPageTest, AReadOutlivingItsPageAndItsSessionEndsQuietly)
{
    // The window goes while a read runs: what the read uses stays until it ends, then goes too.
    auto owned = std::make_shared<core::UserSession>();
    core::User landlord;
    landlord.userId = dashboardPortfolioOwner;
    landlord.role = core::UserRole::landlord;
    owned->updateUser(landlord);
    // A weak pointer does not keep the session alive, so it can tell when the last owner has let
    // go.
    const std::weak_ptr<core::UserSession> watched = owned;
    lease::DashboardPage::Options options;
    // The options carry a share of the session, which is how a read that outlives the page still
    // has a session to use.
    options.keepAlive = owned;
    auto other
        = std::make_unique<lease::DashboardPage>(*owned, *m_repository, router.context(), std::move(options));
    other->resize(1280, 720);
    other->show();
    ASSERT_TRUE(waitUntil([&] { return other->readsStarted() > 0; }, 5s));
    // The page goes first, while its read may still be running, then the test's own share. What
    // remains is held for the read, and the session expires when that ends; had something kept it
    // for good, the wait would run out.
    other.reset();
    owned.reset();
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }, 10s));
    drainEvents();
}

TEST_F(DashboardPageTest, ACalendarSwitchThereAndBackKeepsTheMonth)
{
    // Several rounds, since an error in converting there and back could add up and move the month
    // a little further each time.
    for (int round = 0; round < 3; ++round) {
        core::EthiopianCalendarService::setCalendarType(true);
        // The first of March lies in the Ethiopian month before this one, so converting just the
        // start of the Gregorian month would show the wrong month here and carry the error into
        // the way back.
        page->settingsChanged();
        // 10 March 2024 lies in Megabit 2016, which starts on the 10th.
        EXPECT_EQ(page->financialMonth().date(), QDate(2024, 3, 10));
        core::EthiopianCalendarService::setCalendarType(false);
        page->settingsChanged();
        EXPECT_EQ(page->financialMonth().date(), QDate(2024, 3, 1));
    }
    // The switches start reads of their own; the figures are compared only after the last one has
    // ended.
    ASSERT_TRUE(waitUntil([&] { return !page->isReading(); }, 10s));
    drainEvents();
    EXPECT_EQ(label(QStringLiteral("dashboard-financial")), QStringLiteral("March 2024"));
    EXPECT_EQ(shown("dashboard-financial-income"), QStringLiteral("Income 2,000 ETB"));
}

TEST_F(DashboardPageTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    ScreenOptions options;
    options.bothCalendars = true;
    options.apply = [this](const ScreenVariant &variant) {
        core::EthiopianCalendarService::setCalendarType(variant.ethiopianCalendar);
        const Theme &now = core::KitTheme::current();
        // Only light and dark change; the font, the seed and the pinned primary colour are carried
        // over from the theme in force.
        core::KitTheme::instance().setTheme(variant.dark
                ? AppTheme::dark(now.font, now.pinExactPrimary, now.seed)
                : AppTheme::light(now.font, now.pinExactPrimary, now.seed));
        // Waits until the locale is set, so that the page rebuilds its texts in the new language
        // in the line below.
        runTask(LocaleSettings::setLocale(variant.amharic ? AppLocale::am : AppLocale::en));
        page->settingsChanged();
    };
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("dashboard"), options).isEmpty());
    // The charts further down.
    options.apply = [this, apply = options.apply](const ScreenVariant &variant) {
        // This is the earlier function, copied in the capture before the option is replaced; a
        // reference to the option would make it call itself.
        apply(variant);
        // Running events can still change the height of the content after a variant, and with it
        // the end of the scroll bar. Each pass lets the layout go on and then scrolls to the end
        // as it is now.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            auto *scroll = page->findChild<QScrollArea *>();
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
    };
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("dashboard-charts"), options).isEmpty());
}

} // namespace

// The money of the cards and the yearly chart is in the user's currencies: a base currency of
// dollars reads as dollars, a display currency other than the base converts by its rate, and a
// change of the display currency converts them anew (the chart reads its year again for it).
TEST_F(DashboardPageTest, MoneyIsShownInTheUsersCurrencies)
{
    // Rates for one birr: 0.5 dollars or 0.25 euros. The income of 2,000 therefore reads as 1,000
    // USD or 500 EUR when the base is ETB.
    CannedRates rates(R"({"rates": {"ETB": 1, "USD": 0.5, "EUR": 0.25}})");
    core::CurrencyService currencyService({rates.url(), 5000ms, nullptr});
    core::CountryService countries;
    // Read by reference both by the exchange service and by the page's options, so one assignment
    // changes the two together. It is declared before them because it has to outlive them.
    core::CurrencyDisplaySettings inForce {QStringLiteral("USD"), QStringLiteral("USD")};
    core::CurrencyExchangeService exchange(
        [&]() -> QCoro::Task<core::CurrencyDisplaySettings> {
            // A copy: the compiler may move a captured variable that co_return names.
            core::CurrencyDisplaySettings now = inForce;
            co_return now;
        },
        currencyService, countries);
    // The fixture's page was built without an exchange. It may not be destroyed in the middle of a
    // read, so the read ends first and the page is then built again with the currencies.
    waitUntil([&] { return !page->isReading(); }, 10s);
    page.reset();
    lease::DashboardPage::Options options;
    options.exchange = &exchange;
    options.currencies = [&] { return inForce; };
    page = std::make_unique<lease::DashboardPage>(session, *m_repository, router.context(), options);
    page->resize(1280, 720);
    page->show();
    const auto settled = [&] {
        return waitUntil(
            [&] {
                // The cards and the chart finish separately, and a card whose text still holds an
                // ellipsis (U+2026) does not show its amount yet.
                return !page->isReading()
                    && page->chartModel().status() == lease::YearlyFinancialChartModel::Status::loaded
                    && !shown(QStringLiteral("dashboard-financial-income")).contains(QChar(0x2026));
            },
            10s);
    };
    struct Case {
        const char *base, *display;
        const char *income;
        double chartCollected;
    };
    // The stored amount is the same 2,000 throughout. With dollars as base and display nothing is
    // converted and only the unit differs; the other two cases go through the rates.
    for (const Case c : {Case {"USD", "USD", "Income 2,000 USD", 2000},
             Case {"ETB", "USD", "Income 1,000 USD", 1000}, Case {"ETB", "EUR", "Income 500 EUR", 500}}) {
        // Assigned before the page is told, since it asks for the settings in force when it
        // handles the change.
        inForce = {QString::fromLatin1(c.base), QString::fromLatin1(c.display)};
        page->settingsChanged();
        ASSERT_TRUE(settled()) << c.display;
        drainEvents();
        EXPECT_EQ(shown(QStringLiteral("dashboard-financial-income")), QString::fromLatin1(c.income))
            << c.display;
        EXPECT_EQ(page->chartModel().data().collected[2], c.chartCollected) << c.display;
    }
    waitUntil([&] { return !page->isReading(); }, 10s);
    // The exchange service is local to this test and ends before TearDown runs, so the page that
    // points to it has to be destroyed here.
    page.reset();
}
