/*
 * Drives a whole ReminderPage over the test database and compares its rows, counters, buttons,
 * accessibility tree and opened links with hand-worked schedules and with the repository's own
 * answers. The fixture builds the leases, signs a landlord in and gives the tests a router and
 * page environment. A test then shows the page, works a control or applies view parameters, waits
 * and compares. Reads run asynchronously, so state is checked after waitUntil or shownKeys, and
 * finish lets open reads end before the page goes. Locale, theme and calendar are shared by the
 * process, so a change left behind reaches the next test.
 */
#include "read_model/reminder_reads_fixture.h"

#include "config/router/router.h"
#include "config/theme/app_theme.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_expansion_tile.h"
#include "core/kit/crafted_input_dialog.h"
#include "core/kit/floating_controls.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_theme.h"
#include "core/service/desktop_header_controller.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/widgets/card_grid_view.h"
#include "features/reminders/presentation/pages/reminder_page.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_surfaces.h"
#include "support/screens.h"

#include <QAccessible>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace readmodeltest;

namespace {

// Gives the first visible descendant of the wanted type with exactly this accessible name, or
// null. Hidden widgets are passed over, so null also means "there but not shown", which tests use
// to show that a button has gone. Accessible names are translated: look them up in the language
// the page has at that moment.
template<class Widget>
Widget *byName(QWidget &root, const QString &name)
{
    for (Widget *widget : root.findChildren<Widget *>())
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    return nullptr;
}

// Picks an entry of a closed dropdown with the arrow keys, as a keyboard user does.
void choose(QComboBox &box, int index)
{
    box.setFocus();
    // One key press moves one entry, so the entries in between are chosen on the way and the page
    // sees them too. The index must be one the box has; past the last entry the key changes
    // nothing and the loop would not end.
    while (box.currentIndex() < index)
        QTest::keyClick(&box, Qt::Key_Down);
    while (box.currentIndex() > index)
        QTest::keyClick(&box, Qt::Key_Up);
}

// Takes the addresses the desktop would have been asked to open.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// The repository's reads, for a test to override the one it changes.
struct ForwardingQuery : lease::ReminderQuery {
    // Held by reference and not owned, so the wrapped query must outlive this one.
    lease::ReminderQuery &inner;
    explicit ForwardingQuery(lease::ReminderQuery &query) : inner(query) { }
    QCoro::Task<pms::CursorPage<pms::ReminderReadRow, pms::ReminderPageCursor>> getReminderPage(
        pms::ReminderReadRequest request, std::optional<pms::ReminderPageCursor> after) override
    {
        // No coroutine of its own: the inner task is passed straight on, and with it the result or
        // the error.
        return inner.getReminderPage(std::move(request), std::move(after));
    }
    QCoro::Task<pms::ReminderDashboardCounts> getReminderDashboardCounts(
        bool isLandlord, QString ownerId, pms::ReminderReadRequest request, QString userId) override
    {
        return inner.getReminderDashboardCounts(isLandlord, ownerId, std::move(request), userId);
    }
    QCoro::Task<pms::FinancialAggregate> getReminderAggregate(pms::ReminderReadRequest request) override
    {
        return inner.getReminderAggregate(std::move(request));
    }
};

} // namespace

// Holds what the page tests share: the leases of buildLeases, a session with reminderOwner signed
// in as landlord, and the router whose context a page is built with. Each test gets a new fixture,
// so data changed in one doesn't reach another.
class ReminderPageTest : public ReminderReadsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the lines after it work on its database and on
        // m_repository.
        ReminderReadsTest::SetUp();
        buildLeases();
        core::User landlord;
        landlord.userId = reminderOwner;
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
        environment.changes().followSession(session);
        environment.changes().followProjection(m_repository->reminderUpdates());
    }

    // Every row the page's list holds once it has scrolled to its end.
    QStringList shownKeys(lease::ReminderPage &page)
    {
        auto &model = page.listModel();
        waitUntil([&] { return page.reader().state().hasResolved && !model.isLoading(); });
        // Reads page after page until the model says nothing more can come. A query that keeps
        // promising more would keep this loop going, so it suits sources that come to an end.
        while (model.canFetchMore({})) {
            model.fetchMore({});
            waitUntil([&] { return !model.isLoading(); });
        }
        return reminderKeys(model.rows());
    }
    // The theme, language and (with `calendar`) the calendar of a picture.
    void applyVariant(const ScreenVariant &variant, bool calendar = false)
    {
        // Font, primary pinning and seed are carried over from the current theme, so variants
        // differ in light or dark and not in their base values.
        const Theme &now = core::KitTheme::current();
        const Theme theme = variant.dark ? AppTheme::dark(now.font, now.pinExactPrimary, now.seed)
                                         : AppTheme::light(now.font, now.pinExactPrimary, now.seed);
        core::KitTheme::instance().setTheme(theme);
        runTask(LocaleSettings::setLocale(variant.amharic ? AppLocale::am : AppLocale::en));
        if (calendar) {
            core::EthiopianCalendarService::setCalendarType(variant.ethiopianCalendar);
            // The calendar has no signal of its own: a change of theme redraws the page with it.
            environment.setTheme(variant.dark ? AppTheme::light(now.font, now.pinExactPrimary, now.seed)
                                              : AppTheme::dark(now.font, now.pinExactPrimary, now.seed));
        }
        // The wanted theme is set last. With a calendar, a dark variant has just been given the
        // light theme, so this call is a real change even if the page was dark before.
        environment.setTheme(theme);
    }
    // The reads still running end before the read model goes with the fixture.
    static void finish(lease::ReminderPage &page)
    {
        // The reader and the list load separately, so both must be idle; the drain then delivers
        // what they left in the event queue.
        waitUntil([&] { return !page.reader().isReading() && !page.listModel().isLoading(); });
        drainEvents();
    }

    core::UserSession session;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    // Built from registry and environment, so it is declared after them: members are made in this
    // order and destroyed in the reverse one.
    routing::Router router {registry, environment};
};

TEST_F(ReminderPageTest, DueAndOverdueListsAreTheRentSchedulesOfTheDay)
{
    // Today is 10 March 2024. By the leases' schedules: A, B and C (monthly from 15 January,
    // nothing paid) owe January and February; D starts today; E's last term is in two days; G is
    // paid in full.
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 720);
    page.show();
    const QString monthly = router.context().text(QStringLiteral("reminderPeriodKind"));
    const QString view = router.context().text(QStringLiteral("reminderView"));
    auto *kinds = byName<QComboBox>(page, monthly);
    auto *views = byName<QComboBox>(page, view);
    ASSERT_NE(kinds, nullptr);
    ASSERT_NE(views, nullptr);
    // The page opens on the current month. The five unpaid terms of March stand by due date and
    // then by lease; G is missing because nothing of it is left to pay.
    EXPECT_EQ(shownKeys(page),
        (QStringList {"D@2024-03-10", "E@2024-03-12", "A@2024-03-15", "B@2024-03-15", "C@2024-03-15"}));

    choose(*kinds, 1); // the year
    struct Case {
        int view;
        QStringList expected;
    };
    // The view numbers are positions in the chooser: 2 takes the terms before 10 March, 3 those of
    // that day, 4 those coming soon. E, two days off, counts as soon; A, B and C, five days off,
    // don't.
    const std::vector<Case> cases {
        {2, {"A@2024-01-15", "B@2024-01-15", "C@2024-01-15", "A@2024-02-15", "B@2024-02-15", "C@2024-02-15"}},
        {3, {"D@2024-03-10"}},
        {4, {"E@2024-03-12"}},
    };
    for (const Case &c : cases) {
        choose(*views, c.view);
        const QStringList shown = shownKeys(page);
        EXPECT_EQ(shown, c.expected) << c.view;
        // The list above is worked out by hand; this one asks the repository with the page's own
        // request, so a row lost, doubled or moved on its way into the list shows up too.
        EXPECT_EQ(shown, reminderKeys(allReminders(page.reader().state().request))) << c.view;
    }
    // The view chooser's first entry is every term of the period the period chooser names; the
    // two never read alike.
    choose(*views, 0);
    // The first entry has no view type of its own. It takes the one of the period chooser, which
    // is on the year here, so the request reads yearly.
    EXPECT_EQ(page.reader().state().request.viewType, ReminderViewType::yearly);
    EXPECT_EQ(views->currentText(), router.context().text(QStringLiteral("reminderEveryTerm")));
    for (int i = 0; i < views->count(); ++i)
        for (int k = 0; k < kinds->count(); ++k)
            EXPECT_NE(views->itemText(i), kinds->itemText(k));
    shownKeys(page);
    finish(page);
}

// The header's tiles count the period's overdue, due-today and finished terms; the result line says
// how many the view shows of all, and Clear Filters goes back to every due term.
TEST_F(ReminderPageTest, TheHeaderCountsTheTermsAndClearFiltersShowsEveryDueTerm)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 720);
    page.show();
    shownKeys(page);
    // Looks the key up at each call and not once, so the texts follow the language the page has at
    // that moment.
    const auto text = [&](const char *key) { return router.context().text(QString::fromLatin1(key)); };
    // findChildren keeps the order of the children, so the comparison below checks the order of
    // the tiles as well as their names. Cards that aren't shown are left out.
    const auto tiles = [&] {
        QStringList names;
        for (auto *card : page.findChildren<LeaseMetricCard *>())
            if (card->isVisible())
                names << card->accessibleName();
        return names;
    };
    // The counters and sums are read beside the rows.
    ASSERT_TRUE(waitUntil([&] { return page.reader().state().dashboard.totalCount > 0; }));
    drainEvents();
    // A copy, so a read that ends later can't change the figures being compared.
    const auto counts = page.reader().state().dashboard;
    EXPECT_EQ(tiles(),
        (QStringList {QString::number(counts.overdueCount) + u' ' + text("overdue"),
            QString::number(counts.dueTodayCount) + u' ' + text("dueToday"),
            QString::number(counts.finishedCount) + u' ' + text("finished")}));
    EXPECT_EQ(counts.dueTodayCount, 1);
    auto *result = page.findChild<QLabel *>(QStringLiteral("reminderResultCount"));
    ASSERT_NE(result, nullptr);
    // The month is the view: five of all the terms.
    const QString total = QString::number(counts.totalCount);
    // The line may be written after the rows have come, so it is polled instead of being read
    // once. A failure prints the text it had at the end.
    EXPECT_TRUE(waitUntil([&] {
        return result->text() == QStringLiteral("5 of ") + total + QStringLiteral(" results");
    })) << result->text().toStdString();
    auto *clear = byName<QPushButton>(page, text("clearFilters"));
    ASSERT_NE(clear, nullptr);
    // Clearing goes to every due term and not back to the month the page opened with. With nothing
    // narrowed any more, the line drops its "of" form and gives just the total.
    QTest::mouseClick(clear, Qt::LeftButton);
    shownKeys(page);
    EXPECT_EQ(page.reader().state().request.viewType, ReminderViewType::allDue);
    EXPECT_TRUE(waitUntil([&] { return result->text() == total + QStringLiteral(" total"); }))
        << result->text().toStdString();
    // The button goes away once there is no filter left to clear; byName sees visible widgets
    // only, so null is the expected answer.
    EXPECT_EQ(byName<QPushButton>(page, text("clearFilters")), nullptr);
    auto *views = byName<QComboBox>(page, text("reminderView"));
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->currentText(), text("allDue"));
    finish(page);
}

// The result line's first figure is the number of cards the view shows, in every view and period
// and with a search, also when the view's own count could not be read (its old figure stays).
TEST_F(ReminderPageTest, TheResultLineCountsTheCardsShown)
{
    // The repository whose money and count reads fail after the first.
    struct CountsFailing final : ForwardingQuery {
        // Off at first, so the page opens with good figures and has an old count to hold on to.
        // Only the aggregate fails later: rows and dashboard counts still come from the
        // repository.
        bool failing = false;
        using ForwardingQuery::ForwardingQuery;
        QCoro::Task<pms::FinancialAggregate> getReminderAggregate(pms::ReminderReadRequest request) override
        {
            // This override is not a coroutine, so the error leaves the call itself and isn't kept
            // in a task until someone awaits it. The page has to cope with it at the point of the
            // call.
            if (failing)
                throw std::runtime_error("database is locked");
            return inner.getReminderAggregate(std::move(request));
        }
    } query(*m_repository);
    lease::ReminderPage page({&query, &session, {}}, router.context());
    page.resize(1280, 720);
    page.show();
    shownKeys(page);
    const auto text = [&](const char *key) { return router.context().text(QString::fromLatin1(key)); };
    auto *result = page.findChild<QLabel *>(QStringLiteral("reminderResultCount"));
    auto *search = byName<QLineEdit>(page, text("searchReminders"));
    ASSERT_NE(result, nullptr);
    ASSERT_NE(search, nullptr);
    const QVariant year = QVariant::fromValue(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    struct Case {
        QVariantMap view;
        QString search;
        bool failing;
    };
    // With the aggregate failing, the last count read belongs to an earlier view. A first figure
    // taken from it would then be wrong in the last three cases, which is what they look for.
    const std::vector<Case> cases {
        {{{"initialViewType", "monthly"}}, {}, false},
        {{{"initialViewType", "yearly"}, {"initialSelectedYear", year}}, {}, false},
        {{{"initialViewType", "overdue"}, {"initialPeriodViewType", "yearly"}}, {}, true},
        {{{"initialViewType", "finished"}, {"initialPeriodViewType", "yearly"}}, {}, true},
        {{{"initialViewType", "yearly"}}, QStringLiteral("Bole"), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Set before the view changes, so that the read started by the change already meets it.
        query.failing = cases[i].failing;
        page.applyViewChange(cases[i].view);
        if (!cases[i].search.isEmpty()) {
            QTest::keyClicks(search, cases[i].search);
            // The search goes out after a pause in typing. Without this wait shownKeys could find
            // the page idle and return the rows from before the search.
            waitUntil([&] { return page.reader().state().request.search == cases[i].search; });
        }
        const QStringList shown = shownKeys(page);
        // Put together anew at each poll, because the total can still change while the wait runs.
        // The first figure is the number of rows counted in the list itself.
        const auto line = [&] {
            return QString::number(shown.size()) + QStringLiteral(" of ")
                + QString::number(page.reader().state().dashboard.totalCount) + QStringLiteral(" results");
        };
        EXPECT_TRUE(waitUntil([&] { return result->text() == line(); }))
            << i << ": " << result->text().toStdString() << ", not " << line().toStdString();
        search->clear();
    }
    finish(page);
}

// A view asked for from elsewhere (the dashboard) becomes the page's view and period; a lone month
// or year chooses the period type, both dates leave it.
TEST_F(ReminderPageTest, AViewAskedForFromElsewhereBecomesTheViewAndPeriod)
{
    const QVariant january = QVariant::fromValue(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    const QVariant year2023 = QVariant::fromValue(QDateTime(QDate(2023, 1, 1), QTime(0, 0)));
    struct Case {
        QVariantMap params;
        ReminderViewType view;
        ReminderViewType period;
        int month; // of the selected month
        int year; // of the selected year
    };
    // What a case leaves out stays as the page had it, which is March 2024 by month. So a lone
    // year 2023 leaves month 3 and the monthly view but turns the period to yearly, and a lone
    // January leaves the year at 2024.
    const std::vector<Case> cases {
        {{{"initialViewType", "overdue"}, {"initialPeriodViewType", "yearly"},
             {"initialSelectedMonth", january}, {"initialSelectedYear", year2023}},
            ReminderViewType::overdue, ReminderViewType::yearly, 1, 2023},
        {{{"initialSelectedYear", year2023}}, ReminderViewType::monthly, ReminderViewType::yearly, 3, 2023},
        {{{"initialSelectedMonth", january}, {"initialSelectedYear", year2023}}, ReminderViewType::monthly,
            ReminderViewType::monthly, 1, 2023},
        {{{"initialViewType", "yearly"}, {"initialSelectedYear", year2023}}, ReminderViewType::yearly,
            ReminderViewType::yearly, 3, 2023},
        {{{"initialViewType", "monthly"}, {"initialSelectedMonth", january}}, ReminderViewType::monthly,
            ReminderViewType::monthly, 1, 2024},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new page for each case, so that each starts from the current month and none takes over
        // dates or a period from the case before.
        lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
        page.resize(1280, 720);
        page.show();
        shownKeys(page);
        page.applyViewChange(cases[i].params);
        const QStringList shown = shownKeys(page);
        const pms::ReminderReadRequest &request = page.reader().state().request;
        EXPECT_EQ(request.viewType, cases[i].view) << i;
        EXPECT_EQ(request.periodViewType, cases[i].period) << i;
        EXPECT_EQ(request.selectedMonth.date().month(), cases[i].month) << i;
        EXPECT_EQ(request.selectedYear.date().year(), cases[i].year) << i;
        EXPECT_TRUE(request.searchWithinView) << i;
        // The rows must also belong to the request just checked; a page that changed its request
        // but kept its old rows would fail here.
        EXPECT_EQ(shown, reminderKeys(allReminders(request))) << i;
        finish(page);
    }
}

// Typing sends one search after the pause; its clear button sends the empty search.
TEST_F(ReminderPageTest, ASearchIsSentOnceTypingPauses)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 720);
    page.show();
    shownKeys(page);
    // The searches the reader was asked for, in turn, from the empty one on.
    QStringList searched {QString()};
    // The signal doesn't say what has changed, so a search is noted only if it differs from the
    // last one. Otherwise rows coming in would fill the list with repeats.
    QObject::connect(&page.reader(), &core::ControllerBase::stateChanged, &page, [&] {
        const QString search = page.reader().state().request.search;
        if (searched.back() != search)
            searched << search;
    });
    auto *search = byName<QLineEdit>(page, router.context().text(QStringLiteral("searchReminders")));
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, QStringLiteral("Pia"));
    // Right after three keys the starting empty search is still the only one. "P" and "Pi" must
    // not turn up later either, as the full comparison below shows.
    EXPECT_EQ(searched.size(), 1);
    // Clear Filters is offered at once.
    EXPECT_NE(byName<QPushButton>(page, router.context().text(QStringLiteral("clearFilters"))), nullptr);
    ASSERT_TRUE(waitUntil([&] { return searched.size() > 1; }));
    const QStringList shown = shownKeys(page);
    EXPECT_EQ(searched, (QStringList {"", "Pia"}));
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown, reminderKeys(allReminders(page.reader().state().request)));
    search->clear();
    // The list grows to three because the empty search differs from "Pia", though it equals the
    // first one; only neighbours are compared.
    ASSERT_TRUE(waitUntil([&] { return searched.size() > 2; }));
    EXPECT_EQ(searched, (QStringList {"", "Pia", ""}));
    finish(page);
}

// An empty list says what would be there: the month's or a view's terms, or that the search found
// nothing.
TEST_F(ReminderPageTest, AnEmptyListSaysWhatItWouldHold)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 720);
    page.show();
    // Placeholder cards stand in for the first page while it comes.
    auto *placeholders = page.findChild<QWidget *>(QStringLiteral("reminderPlaceholders"));
    ASSERT_NE(placeholders, nullptr);
    // Checked straight after show, before shownKeys gives the first read time to end.
    EXPECT_TRUE(placeholders->isVisible());
    EXPECT_EQ(placeholders->accessibleName(), router.context().text(QStringLiteral("remindersLoading")));
    shownKeys(page);
    drainEvents();
    EXPECT_FALSE(placeholders->isVisible());
    // A date from before the leases begin, so it empties the view both as a month and as a year.
    const QVariant longAgo = QVariant::fromValue(QDateTime(QDate(2022, 1, 1), QTime(0, 0)));
    const auto text = [&](const char *key) { return router.context().text(QString::fromLatin1(key)); };
    struct Case {
        QVariantMap view;
        QString search;
        QString title;
        QString message;
    };
    // The third case changes no view. It searches within the empty due-today view that the second
    // one left, so it also shows that the search message goes before the view's own.
    const std::vector<Case> cases {
        {{{"initialViewType", "monthly"}, {"initialSelectedMonth", longAgo}}, {}, text("noActivityForMonth"),
            text("reminderEmptyMonthMessage")},
        {{{"initialViewType", "dueToday"}, {"initialPeriodViewType", "yearly"},
             {"initialSelectedYear", longAgo}},
            {}, text("noPaymentsDueToday"), text("reminderEmptyTodayMessage")},
        {{}, QStringLiteral("nobody"), text("noSearchResults"), text("reminderEmptySearchMessage")},
    };
    auto *search = byName<QLineEdit>(page, text("searchReminders"));
    ASSERT_NE(search, nullptr);
    for (const Case &c : cases) {
        if (!c.view.isEmpty())
            page.applyViewChange(c.view);
        if (!c.search.isEmpty()) {
            QTest::keyClicks(search, c.search);
            // Waits until the request carries the text, since the list was empty before the search
            // as well and its rows can't tell the two apart.
            waitUntil([&] { return page.reader().state().request.search == c.search; });
        }
        EXPECT_TRUE(shownKeys(page).isEmpty()) << c.title.toStdString();
        drainEvents();
        QLabel *shown = nullptr;
        // Title and message share one label, parted by a line break, so the label is found by its
        // title and then compared as a whole.
        for (auto *label : page.findChildren<QLabel *>())
            if (label->isVisible() && label->text().startsWith(c.title))
                shown = label;
        ASSERT_NE(shown, nullptr) << c.title.toStdString();
        EXPECT_EQ(shown->text(), c.title + u'\n' + c.message);
    }
    finish(page);
}

// A page that reads an empty month before it is shown (as the router builds it) shows the message
// alone once shown, not an empty list beside it.
TEST_F(ReminderPageTest, AnEmptyMonthReadBeforeThePageIsShownShowsOnlyItsMessage)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 720);
    page.applyViewChange({{"initialViewType", "monthly"},
        {"initialSelectedMonth", QVariant::fromValue(QDateTime(QDate(2022, 1, 1), QTime(0, 0)))}});
    // The page has not been shown yet, so applyViewChange alone has to bring this read about. Both
    // the reader and the list must have ended with nothing in them.
    ASSERT_TRUE(waitUntil([&] {
        return page.reader().state().hasResolved && !page.reader().isReading()
            && !page.listModel().isLoading() && page.reader().state().items.empty();
    }));
    drainEvents();
    // Shown before the checks, as children of a hidden window count as not visible and the check
    // on the list would then pass by itself.
    page.show();
    drainEvents();
    auto *list = page.findChild<lease::CardGridView *>(QStringLiteral("reminderList"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible());
    const QString title = router.context().text(QStringLiteral("noActivityForMonth"));
    bool message = false;
    for (auto *label : page.findChildren<QLabel *>())
        message = message || (label->isVisible() && label->text().startsWith(title));
    EXPECT_TRUE(message);
    finish(page);
}

// The current card's parts are buttons over their drawing, inside the card and the window at every
// width, in the Tab order after the list: the tenant, its editor, the path's chips, message, call
// and the payment. A chip opens its step of the chain in the catalogue.
TEST_F(ReminderPageTest, TheCurrentCardsPartsAreButtonsOnItsDrawingInTheTabOrder)
{
    // Gives D's tenant a phone number, so that message and call are among the buttons expected
    // below.
    setColumn(QStringLiteral("Tenant"), QStringLiteral("tenant_id"), QStringLiteral("TD"),
        QStringLiteral("tenant_phone"), QStringLiteral("0911223344"));
    QStringList opened;
    lease::ReminderPageServices services {m_repository.get(), &session, {}};
    // Notes the id and the names along the chain, as "R3:Piassa/R3", where the running application
    // would open the property.
    services.openProperty = [&](QObject *, const QString &propertyId, const QList<HierarchyStep> &chain) {
        QStringList names;
        for (const HierarchyStep &step : chain)
            names << step.name;
        opened << propertyId + u':' + names.join(u'/');
    };
    lease::ReminderPage page(std::move(services), router.context());
    const auto text = [&](const char *key) { return router.context().text(QString::fromLatin1(key)); };
    // One page goes through the three rounds, so the buttons must also follow a new width and a
    // new language, not just come out right when first built.
    for (const auto &[width, amharic] : {std::pair {1280, false}, {400, false}, {400, true}}) {
        runTask(LocaleSettings::setLocale(amharic ? AppLocale::am : AppLocale::en));
        page.resize(width, 800);
        page.show();
        // March's first card is D's, in room R3 of the site Piassa.
        ASSERT_EQ(shownKeys(page).value(0), QStringLiteral("D@2024-03-10"));
        auto *list = page.findChild<lease::CardGridView *>();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->columns(), width > 1000 ? 3 : 1) << width;
        list->setFocus();
        // Home makes the first card current in each round, wherever the round before left the
        // list.
        QTest::keyClick(list, Qt::Key_Home);
        drainEvents();
        ASSERT_EQ(list->currentIndex().row(), 0);
        const QRect card = list->visualRect(list->currentIndex());
        // What Tab reaches after the list, up to the first control outside the card.
        QStringList order;
        // Follows the focus chain as Tab does. The chain is a ring, so meeting the list again ends
        // the walk; widgets that Tab would pass over are skipped, and the first one that is no
        // button on the list's viewport breaks it off.
        for (QWidget *next = list->nextInFocusChain(); next != list; next = next->nextInFocusChain()) {
            if (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(&page) || !next->isEnabled())
                continue;
            auto *button = qobject_cast<QAbstractButton *>(next);
            if (!button || next->parentWidget() != list->viewport())
                break;
            order << button->accessibleName();
            // Both rectangles are in the viewport's coordinates, because the buttons are its
            // children. The check against the window below has to map to the page first.
            EXPECT_TRUE(card.contains(button->geometry())) << width << button->accessibleName().toStdString();
            EXPECT_LE(button->mapTo(&page, QPoint(button->width(), 0)).x(), width) << width;
        }
        // The leased room comes before the site that holds it, as on the drawn path. The names are
        // filled into the {0} of the translated text, so the same list serves both languages.
        EXPECT_EQ(order,
            (QStringList {text("tenantDetails"), text("editTenant"),
                text("reminderShowPlace").replace(QStringLiteral("{0}"), QStringLiteral("R3")),
                text("reminderShowPlace").replace(QStringLiteral("{0}"), QStringLiteral("Piassa")),
                text("message"), text("call"), text("recordPayment")}))
            << width;
    }
    // Back to English first: the button names from here on are written out and not looked up.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    auto *site = byName<QAbstractButton>(page, QStringLiteral("Show property: Piassa"));
    ASSERT_NE(site, nullptr);
    // One chip is pressed by key and the other by mouse, so both ways are covered.
    site->setFocus();
    QTest::keyClick(site, Qt::Key_Space);
    auto *room = byName<QAbstractButton>(page, QStringLiteral("Show property: R3"));
    ASSERT_NE(room, nullptr);
    QTest::mouseClick(room, Qt::LeftButton);
    // The chain ends at the step that was opened: the site's holds the site alone, the room's runs
    // from the site down to the room.
    EXPECT_EQ(opened, (QStringList {QStringLiteral("S2:Piassa"), QStringLiteral("R3:Piassa/R3")}));
    finish(page);
}

// A screen reader browses each card as a list item whose children are its parts, named as their
// buttons are, and presses one by its action as a click would.
TEST_F(ReminderPageTest, EachCardIsAListItemWhosePartsAreItsNamedChildren)
{
    setColumn(QStringLiteral("Tenant"), QStringLiteral("tenant_id"), QStringLiteral("TD"),
        QStringLiteral("tenant_phone"), QStringLiteral("0911223344"));
    QStringList opened;
    lease::ReminderPageServices services {m_repository.get(), &session, {}};
    // The id alone is noted here; the chain that comes with it is checked in the test of the
    // buttons.
    services.openProperty
        = [&](QObject *, const QString &propertyId, const QList<HierarchyStep> &) { opened << propertyId; };
    lease::ReminderPage page(std::move(services), router.context());
    const auto text = [&](const char *key) { return router.context().text(QString::fromLatin1(key)); };
    page.resize(1280, 800);
    page.show();
    ASSERT_EQ(shownKeys(page).value(0), QStringLiteral("D@2024-03-10"));
    auto *list = page.findChild<lease::CardGridView *>();
    ASSERT_NE(list, nullptr);
    // The interface stays in Qt's own cache and belongs to it, so the test must not delete it.
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::List);
    // One child for each row. Buttons laid over a card must not show up as further children of the
    // list.
    ASSERT_EQ(view->childCount(), list->model()->rowCount());
    QAccessibleInterface *card = view->child(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::ListItem);
    // Checked in both directions, parent from child and index from parent, since a screen reader
    // moves both ways and would lose its place if they disagreed.
    EXPECT_EQ(card->parent(), view);
    EXPECT_EQ(view->indexOfChild(card), 0);
    EXPECT_EQ(
        card->text(QAccessible::Name), list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString());
    QStringList parts;
    QAccessibleInterface *site = nullptr;
    // The test makes no card current first: the parts have to be found on a card that is merely
    // browsed. Their order must be the Tab order of the buttons.
    for (int i = 0; i < card->childCount(); ++i) {
        QAccessibleInterface *part = card->child(i);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->role(), QAccessible::Button);
        EXPECT_EQ(part->parent(), card);
        parts << part->text(QAccessible::Name);
        if (parts.last() == QStringLiteral("Show property: Piassa"))
            site = part;
    }
    EXPECT_EQ(parts,
        (QStringList {text("tenantDetails"), text("editTenant"),
            text("reminderShowPlace").replace(QStringLiteral("{0}"), QStringLiteral("R3")),
            text("reminderShowPlace").replace(QStringLiteral("{0}"), QStringLiteral("Piassa")),
            text("message"), text("call"), text("recordPayment")}));
    ASSERT_NE(site, nullptr);
    // Checked for null on its own, as an accessible object may have no actions, and the lines
    // below call through this pointer.
    ASSERT_NE(site->actionInterface(), nullptr);
    EXPECT_EQ(
        site->actionInterface()->actionNames(), QStringList {QAccessibleActionInterface::pressAction()});
    // Pressing through the interface needs neither focus nor a mouse position. The events are
    // drained before the result is read, so a press that is delivered later counts too.
    site->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    drainEvents();
    EXPECT_EQ(opened, QStringList {QStringLiteral("S2")});
    finish(page);
}

// A long list offers its way back to the top once scrolled past its first card's top part.
TEST_F(ReminderPageTest, ALongListScrolledDownOffersTheWayBackToTheTop)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(400, 800);
    page.show();
    ASSERT_FALSE(shownKeys(page).isEmpty());
    auto *list = page.findChild<lease::CardGridView *>();
    ASSERT_NE(list, nullptr);
    auto *top = page.findChild<core::ScrollToTopButton *>();
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->isVisible());
    // A scroll bar cuts a value off at its maximum. With less than 150 to scroll, the button might
    // rightly stay away and the wait below would fail for the wrong reason.
    ASSERT_GT(list->verticalScrollBar()->maximum(), 150);
    list->verticalScrollBar()->setValue(150);
    ASSERT_TRUE(waitUntil([&] { return top->isVisible(); }));
    EXPECT_FALSE(top->accessibleName().isEmpty());
    QTest::mouseClick(top, Qt::LeftButton);
    // Waited for and not read at once, so a scroll that takes some time to reach the top passes as
    // well.
    EXPECT_TRUE(waitUntil([&] { return list->verticalScrollBar()->value() == 0; }));
    finish(page);
}

// On a short window the header gives the cards its room once they scroll, and comes back at their
// top; a tall window keeps it.
TEST_F(ReminderPageTest, AShortWindowsHeaderScrollsAwayWithTheCards)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    auto *header = page.findChild<QWidget *>(QStringLiteral("reminderSummary"));
    ASSERT_NE(header, nullptr);
    for (const int height : {720, 1100}) {
        page.resize(800, height);
        page.show();
        auto *kinds = byName<QComboBox>(page, router.context().text(QStringLiteral("reminderPeriodKind")));
        ASSERT_NE(kinds, nullptr);
        // The year has more terms than the month, so that there is something to scroll even in the
        // tall window; the ASSERT on the scroll bar makes sure of it.
        choose(*kinds, 1);
        shownKeys(page);
        drainEvents();
        auto *bar = page.findChild<lease::CardGridView *>()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << height;
        bar->setValue(bar->maximum() / 2);
        drainEvents();
        // The expectation comes from the page's own limit and not from the two heights. If
        // shortPageHeight is moved past one of them, the test still passes but no longer covers
        // both sides.
        EXPECT_EQ(header->isVisible(), height >= lease::ReminderPage::shortPageHeight) << height;
        bar->setValue(0);
        drainEvents();
        EXPECT_TRUE(header->isVisible()) << height;
    }
    finish(page);
}

// The period's received payments in the collection summary: read when it unfolds and shown per
// contract in the order of their newest payment, with each contract's total; gone when it folds.
TEST_F(ReminderPageTest, TheCollectionSummaryShowsThePeriodsPaymentsPerContract)
{
    lease::ReminderPageServices services {m_repository.get(), &session, {}};
    // The source the summary reads its payments from; the other tests of the page don't set one.
    services.history = m_repository.get();
    lease::ReminderPage page(std::move(services), router.context());
    page.resize(1280, 720);
    page.show();
    shownKeys(page);
    auto *card = page.findChild<lease::ReminderSummaryCard *>();
    ASSERT_NE(card, nullptr);
    // Gives an empty text while the label isn't there, so it can be polled before the card has
    // been filled.
    const auto label = [&](const char *name) {
        auto *found = card->findChild<QLabel *>(QString::fromLatin1(name));
        return found ? found->text() : QString();
    };
    const auto text = [&](const char *key) { return router.context().text(QString::fromLatin1(key)); };
    // March: G's payment of 5 March.
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(label("reminderSummaryTitle"), text("monthlyCollectionSummary"));
    EXPECT_EQ(label("reminderSummaryCount"), QStringLiteral("1 payment"));

    auto *kinds = byName<QComboBox>(page, text("reminderPeriodKind"));
    ASSERT_NE(kinds, nullptr);
    choose(*kinds, 1);
    shownKeys(page);
    ASSERT_TRUE(waitUntil([&] { return label("reminderSummaryCount") == QStringLiteral("2 payments"); }));
    EXPECT_EQ(label("reminderSummaryTitle"), text("yearlyCollectionSummary"));
    // The sum of the two contracts' totals checked further down, 12,000 and 3,000. It is there
    // while the card is still folded, when no group has been made yet.
    EXPECT_EQ(label("reminderSummaryCollected"), QStringLiteral("15,000 ETB"));
    EXPECT_TRUE(card->findChildren<lease::ReminderSummaryTenantGroup *>().isEmpty());

    // Direct children only, so a tile nested deeper in the card can't be taken for the card's own.
    auto *tile = card->findChild<core::CraftedExpansionTile *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile->trigger(), Qt::LeftButton);
    // Looks the groups up again at each use. They go when the card folds, so pointers kept from an
    // earlier look could be dead.
    const auto groups = [&] { return card->findChildren<lease::ReminderSummaryTenantGroup *>(); };
    ASSERT_TRUE(waitUntil([&] { return groups().size() == 2; }));
    QStringList totals;
    for (auto *group : groups())
        totals << group->findChild<QLabel *>(QStringLiteral("reminderSummaryGroupTotal"))->text();
    EXPECT_EQ(totals, (QStringList {"12,000 ETB", "3,000 ETB"}));
    // The leased room first on the path, then what holds it.
    QStringList places;
    for (auto *chip : groups().front()->findChildren<QPushButton *>(QStringLiteral("reminderSummaryPlace"))) {
        places << chip->text();
        // With the icon of its kind; the steps above it without.
        EXPECT_FALSE(chip->icon().isNull());
    }
    EXPECT_EQ(places, QStringList {"R3"});
    for (auto *step : groups().front()->findChildren<QPushButton *>(QStringLiteral("reminderSummaryStep")))
        EXPECT_TRUE(step->icon().isNull()) << step->text().toStdString();
    EXPECT_EQ(card->columnCount(), 3);
    ScreenOptions options;
    options.apply = [this](const ScreenVariant &variant) { applyVariant(variant); };
    const QStringList files = writeScreens(page, QStringLiteral("reminders-summary"), options);
    // Files are counted only if a folder for the pictures is set. One calendar gives 8; the
    // Screens test draws both and expects 16.
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(files.size(), 8);
    }
    // The pictures took the page through other themes and languages. The groups must be there
    // again before the click that folds the card, or their absence afterwards would show nothing.
    ASSERT_TRUE(waitUntil([&] { return groups().size() == 2; }));

    QTest::mouseClick(tile->trigger(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return groups().isEmpty(); }));
    finish(page);
}

TEST(ReminderSummaryLayoutTest, PaymentsGroupPerContractAndGroupsTakeTheColumnsInTurn)
{
    // The limits belong to the smaller count: 600 is still one column and 1100 still two, and the
    // next pixel adds a column.
    for (const auto &[width, columns] : {std::pair {600, 1}, {601, 2}, {1100, 2}, {1101, 3}})
        EXPECT_EQ(lease::summaryColumnCount(width), columns) << width;
    // Group number modulo column count gives the column. Of five groups in three columns, 0 and 3
    // share the first, 1 and 4 the second, and 2 stands alone in the third.
    EXPECT_EQ(lease::summaryColumns(5, 3), (std::vector<std::vector<int>> {{0, 3}, {1, 4}, {2}}));
    EXPECT_EQ(lease::summaryColumns(5, 2), (std::vector<std::vector<int>> {{0, 2, 4}, {1, 3}}));

    const auto payment = [](const char *contract, std::optional<double> amount) {
        pms::PaymentHistoryReadRow row;
        row.contract.contractId = QString::fromLatin1(contract);
        row.payment.paidAmount = amount;
        return row;
    };
    // Rows of one contract join up even with another's between them, and the groups stand in the
    // order their contracts first appear. The payment without an amount is counted but adds
    // nothing, so Y has three payments and 100 + 25 = 125.
    const auto groups = lease::groupPaymentHistory(
        {payment("Y", 100), payment("X", 50), payment("Y", std::nullopt), payment("Y", 25)});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].contractId, QStringLiteral("Y"));
    EXPECT_EQ(groups[0].payments.size(), 3u);
    EXPECT_EQ(groups[0].total, 125.0);
    EXPECT_EQ(groups[1].contractId, QStringLiteral("X"));
    EXPECT_EQ(groups[1].total, 50.0);
    // The lookup has an "s" ready for the plural key, so a plural used for a count of one would
    // read "1 payments".
    EXPECT_EQ(lease::ReminderSummaryCard::countText(1,
                  [](const QString &key) {
                      return key == QLatin1String("s") ? QStringLiteral("s") : QStringLiteral("payment");
                  }),
        QStringLiteral("1 payment"));
}

TEST_F(ReminderPageTest, TheMonthPickedInTheSheetBecomesThePeriod)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 720);
    page.show();
    shownKeys(page);
    // Named with the month it shows, as a reader hears it.
    const QString select = router.context().text(QStringLiteral("selectMonth"));
    // The accessible name joins the prompt and the month, while the text on the button is the
    // month alone. Both have to change with a pick, as checked further down.
    auto *period = byName<QPushButton>(page, select + QStringLiteral(": March 2024"));
    ASSERT_NE(period, nullptr);
    EXPECT_EQ(period->text(), QStringLiteral("March 2024"));
    QTest::mouseClick(period, Qt::LeftButton);
    QPushButton *january = nullptr;
    // The assignment inside the condition keeps the button as soon as it is found, so it needn't
    // be looked up again after the wait.
    waitUntil([&] { return (january = byName<QPushButton>(page, QStringLiteral("January"))) != nullptr; });
    ASSERT_NE(january, nullptr);
    // The sheet marks the month in force by a checked button, so March must be checked and January
    // not until it is picked.
    EXPECT_TRUE(byName<QPushButton>(page, QStringLiteral("March"))->isChecked());
    EXPECT_FALSE(january->isChecked());
    QTest::mouseClick(january, Qt::LeftButton);
    EXPECT_EQ(period->text(), QStringLiteral("January 2024"));
    EXPECT_EQ(period->accessibleName(), select + QStringLiteral(": January 2024"));
    // A picked month is kept as its first day at midnight, whatever day the page started from.
    EXPECT_EQ(page.reader().state().request.selectedMonth, core::DateTime::local(2024, 1, 1));
    const QStringList shown = shownKeys(page);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.contains(QStringLiteral("A@2024-01-15")));
    EXPECT_EQ(shown, reminderKeys(allReminders(page.reader().state().request)));
    finish(page);
}

// On a narrow window the year grid is taller than its room: it scrolls, so every one of its years
// can be reached and picked.
TEST_F(ReminderPageTest, ANarrowYearPickerScrollsToEveryYear)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(400, 800);
    page.show();
    shownKeys(page);
    // The year view turns the period button into one for years, named with 2024, and that button
    // opens the year grid.
    page.applyViewChange({{"initialViewType", "yearly"}});
    shownKeys(page);
    const QString select = router.context().text(QStringLiteral("selectYear"));
    auto *period = byName<QPushButton>(page, select + QStringLiteral(": 2024"));
    ASSERT_NE(period, nullptr);
    QTest::mouseClick(period, Qt::LeftButton);
    QPushButton *last = nullptr;
    // The grid runs twelve years to either side of the one shown, so for 2024 its ends are 2012
    // and 2036.
    ASSERT_TRUE(
        waitUntil([&] { return (last = byName<QPushButton>(page, QStringLiteral("2036"))) != nullptr; }));
    EXPECT_NE(byName<QPushButton>(page, QStringLiteral("2012")), nullptr);
    QScrollArea *grid = nullptr;
    // Climbs from the button to the scroll area around it. If there is none the climb ends at the
    // top with null, and the ASSERT reports it.
    for (QWidget *up = last->parentWidget(); up && !grid; up = up->parentWidget())
        grid = qobject_cast<QScrollArea *>(up);
    ASSERT_NE(grid, nullptr) << "the grid scrolls";
    // 360 is the greatest height reminderPeriodGridMetrics gives below a width of 600. What
    // doesn't fit has to scroll.
    EXPECT_LE(grid->height(), 360);
    // Once the sheet has come up.
    ASSERT_TRUE(
        waitUntil([&] { return grid->mapTo(&page, QPoint(0, grid->height())).y() <= page.height(); }));
    grid->ensureWidgetVisible(last);
    // A widget scrolled out of sight still counts as visible to isVisible, but its visible region
    // is empty. So this shows that the button can really be seen and clicked.
    EXPECT_FALSE(last->visibleRegion().isEmpty()) << "the last year is reached";
    // The rows must keep their full height; squeezing them together would also bring the last year
    // into view.
    EXPECT_GE(last->height(), last->minimumHeight());
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(page.reader().state().request.selectedYear.date().year(), 2036);
    finish(page);
}

TEST_F(ReminderPageTest, MessageOfASelectedTermGoesToTheTenantsNumberInTheWorkspaceCurrency)
{
    // A number as people type it, with brackets, dashes and text behind it. The address at the end
    // must hold just +251911223344.
    setColumn(QStringLiteral("Tenant"), QStringLiteral("tenant_id"), QStringLiteral("TD"),
        QStringLiteral("tenant_phone"), QStringLiteral("+251 (911) 22-33-44; x"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("sms"), &catcher, "open");
    // Without settings the amount would read in Birr, so USD in the text shows that the page read
    // these settings and passed them on.
    const auto dollars = []() -> QCoro::Task<settings::AppSettings> {
        settings::AppSettings values;
        values.baseCurrencyCode = QStringLiteral("USD");
        co_return values;
    };
    lease::ReminderPage page({m_repository.get(), &session, dollars}, router.context());
    page.resize(1280, 720);
    page.show();
    // The first card of March is D's, due today.
    ASSERT_EQ(shownKeys(page).value(0), QStringLiteral("D@2024-03-10"));
    auto *list = page.findChild<QListView *>();
    ASSERT_NE(list, nullptr);
    // The buttons lie on the current card, so D's card is made current before its message button
    // is looked up.
    list->setCurrentIndex(page.listModel().index(0));
    auto *message = byName<QAbstractButton>(page, router.context().text(QStringLiteral("message")));
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->isEnabled());
    QTest::mouseClick(message, Qt::LeftButton);
    core::CraftedInputDialog *dialog = nullptr;
    // The button doesn't send at once: it opens a dialog with the text for editing, found below
    // the page's window. The address goes to the desktop when the dialog is confirmed.
    waitUntil([&] { return (dialog = page.window()->findChild<core::CraftedInputDialog *>()) != nullptr; });
    ASSERT_NE(dialog, nullptr);
    const QString text = dialog->editor()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("USD 1,000 is due today"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Birr")));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    waitUntil([&] { return !catcher.opened.isEmpty(); });
    // Taken back before the number of addresses is checked, as a failed ASSERT returns at once and
    // would skip it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("sms"));
    ASSERT_EQ(catcher.opened.size(), 1);
    // Compared in encoded form and just as far as the greeting; the wording was checked in the
    // dialog.
    EXPECT_TRUE(catcher.opened[0]
                    .toString(QUrl::FullyEncoded)
                    .startsWith(QStringLiteral("sms:+251911223344?body=Hi%20Abebe")))
        << catcher.opened[0].toString().toStdString();
    finish(page);
}

// The chosen term stays chosen, with its actions, through a change of theme, language or calendar
// that keeps it in the list.
TEST_F(ReminderPageTest, TheChosenTermOutlivesAChangeOfThemeAndLanguage)
{
    // The language and theme are settings too: each change hands the page new settings.
    auto settings = std::make_shared<settings::AppSettings>();
    // Each read hands out a copy of the shared settings as they are then, so a value changed below
    // reaches the page with its next read.
    const auto read = [settings]() -> QCoro::Task<settings::AppSettings> { co_return *settings; };
    lease::ReminderPage page({m_repository.get(), &session, read}, router.context());
    page.resize(1280, 720);
    page.show();
    // The year's terms: the Ethiopian year 2016 ends in September, so it reads other rows.
    auto *kinds = byName<QComboBox>(page, router.context().text(QStringLiteral("reminderPeriodKind")));
    ASSERT_NE(kinds, nullptr);
    choose(*kinds, 1);
    // The third row is chosen below, so there must be at least three.
    ASSERT_GE(shownKeys(page).size(), 3);
    auto *list = page.findChild<QListView *>();
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(page.listModel().index(2));
    // Kept as the term's key and not as its row number, since the Ethiopian year reads other rows
    // and the same term may then stand elsewhere.
    const QString chosen = reminderKeys({page.listModel().rowAt(2)}).front();
    const Theme &now = core::KitTheme::current();
    // Each change builds on what the one before it left. Light and dark, the two languages and the
    // two calendars are each gone through and back, so the run ends in English and in the
    // Gregorian calendar.
    const auto changes = std::vector<std::function<void()>> {
        [&] {
            settings->themeMode = core::ThemeMode::dark;
            environment.setTheme(AppTheme::dark(now.font, now.pinExactPrimary, now.seed));
        },
        [&] {
            settings->preferredLanguage = QStringLiteral("am");
            runTask(LocaleSettings::setLocale(AppLocale::am));
        },
        [&] {
            settings->preferredLanguage = QStringLiteral("en");
            runTask(LocaleSettings::setLocale(AppLocale::en));
        },
        [&] {
            settings->themeMode = core::ThemeMode::light;
            environment.setTheme(AppTheme::light(now.font, now.pinExactPrimary, now.seed));
        },
        // Another calendar reads the year again: the term of January is in both.
        [&] {
            settings->useEthiopianCalendar = true;
            core::EthiopianCalendarService::setCalendarType(true);
            environment.setTheme(AppTheme::dark(now.font, now.pinExactPrimary, now.seed));
        },
        [&] {
            settings->useEthiopianCalendar = false;
            core::EthiopianCalendarService::setCalendarType(false);
            environment.setTheme(now);
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        // Called before the events are drained, so reading the settings can overlap with the
        // redraw for the new theme or language. The choice has to survive both together.
        page.settingsChanged();
        drainEvents();
        shownKeys(page);
        const QModelIndex current = list->currentIndex();
        ASSERT_TRUE(current.isValid()) << i;
        EXPECT_EQ(reminderKeys({page.listModel().rowAt(current.row())}).front(), chosen) << i;
        // Current and selected are two separate states in Qt. A model filled anew could bring back
        // one and not the other, so both are checked.
        EXPECT_TRUE(list->selectionModel()->isSelected(current)) << i;
        auto *payment = byName<QAbstractButton>(page, router.context().text(QStringLiteral("recordPayment")));
        ASSERT_NE(payment, nullptr) << i;
        // The button must have moved along with the card: after another calendar the term can sit
        // in another place, and a button left behind would belong to a different card.
        EXPECT_TRUE(list->visualRect(current).contains(payment->geometry())) << i;
    }
    finish(page);
}

// A payment recorded elsewhere while the reminders were hidden is read when they are shown again.
TEST_F(ReminderPageTest, APaymentMadeWhileThePageWasHiddenIsReadWhenItIsShownAgain)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 720);
    page.show();
    ASSERT_TRUE(shownKeys(page).contains(QStringLiteral("A@2024-03-15")));
    page.hide();
    // A pays January to March.
    addPayment(reminderOwner, QStringLiteral("pA"), QStringLiteral("gA"), QStringLiteral("R1"),
        QStringLiteral("2024-03-09T00:00:00.000000"), 3000, 3);
    // Lets the read model take in the payment while the page is hidden. The check below then shows
    // that the hidden page did not start a read for it.
    settle();
    drainEvents();
    EXPECT_FALSE(page.reader().isReading());
    page.show();
    // Polled, because the first look may still find the rows held from before the page was hidden.
    // Three months paid clear A's March term from the list.
    EXPECT_TRUE(waitUntil([&] { return !shownKeys(page).contains(QStringLiteral("A@2024-03-15")); }));
    finish(page);
}

TEST_F(ReminderPageTest, AnotherCalendarReadsThePeriodAgain)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 720);
    page.show();
    auto *kinds = byName<QComboBox>(page, router.context().text(QStringLiteral("reminderPeriodKind")));
    ASSERT_NE(kinds, nullptr);
    choose(*kinds, 1);
    const QStringList gregorian = shownKeys(page);
    core::EthiopianCalendarService::setCalendarType(true);
    // The calendar choice reaches pages with the appearance they redraw in.
    const Theme &now = core::KitTheme::current();
    environment.setTheme(AppTheme::dark(now.font, now.pinExactPrimary, now.seed));
    const QStringList ethiopian = shownKeys(page);
    // The repository is asked while the Ethiopian calendar is still on, so both sides work with
    // the same limits of the year. After the calendar is set back, the same request could mean a
    // different span.
    const QStringList expected = reminderKeys(allReminders(page.reader().state().request));
    core::EthiopianCalendarService::setCalendarType(false);
    environment.setTheme(now);
    EXPECT_EQ(ethiopian, expected);
    // Shows that the two calendars really give different terms here. If they gave the same ones, a
    // page that never read again would pass as well.
    EXPECT_NE(ethiopian, gregorian);
    finish(page);
}

TEST_F(ReminderPageTest, AFailedRefreshIsShownAndTheRowsStayUsable)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(400, 800);
    page.show();
    ASSERT_EQ(shownKeys(page).size(), 5);
    // The read model's file goes away under the page.
    exec(QStringLiteral("ALTER TABLE PmsDueTerm RENAME TO PmsDueTermGone"));
    auto *retry = byName<QPushButton>(page, router.context().text(QStringLiteral("tryAgain")));
    // No Retry before the failure, so the one found later must come from it.
    EXPECT_EQ(retry, nullptr);
    // The returned task is dropped on purpose; the waits below follow the refresh through the
    // reader's state.
    std::ignore = page.reader().refresh();
    waitUntil([&] { return page.reader().state().error.has_value(); });
    drainEvents();
    retry = byName<QPushButton>(page, router.context().text(QStringLiteral("tryAgain")));
    ASSERT_NE(retry, nullptr);
    // A failed refresh must not empty the list: the five rows read before stay and the list keeps
    // its place beside the error.
    EXPECT_EQ(page.listModel().rowCount(), 5);
    auto *list = page.findChild<QListView *>();
    ASSERT_TRUE(list && list->isVisible());
    exec(QStringLiteral("ALTER TABLE PmsDueTermGone RENAME TO PmsDueTerm"));
    QTest::mouseClick(retry, Qt::LeftButton);
    // hasResolved can still be true from the first read, so the end of the error is waited for as
    // well.
    waitUntil([&] { return page.reader().state().hasResolved && !page.reader().state().error; });
    drainEvents();
    EXPECT_FALSE(page.reader().state().error.has_value());
    EXPECT_EQ(shownKeys(page).size(), 5);
    finish(page);
}

// In Amharic a failed read reads as a sentence in Amharic: a known refusal after the line's lead, a
// lower layer's raw English (SQLite's) as a plain sentence, with the raw text kept to the tooltip.
TEST_F(ReminderPageTest, AFailedReadInAmharicReadsInAmharic)
{
    // Passes reads through while reason is empty and throws its text otherwise, so one page can go
    // from good to failing and back without being built again.
    struct Failing final : ForwardingQuery {
        QString reason;
        using ForwardingQuery::ForwardingQuery;
        QCoro::Task<pms::CursorPage<pms::ReminderReadRow, pms::ReminderPageCursor>> getReminderPage(
            pms::ReminderReadRequest request, std::optional<pms::ReminderPageCursor> after) override
        {
            if (!reason.isEmpty())
                throw std::runtime_error(reason.toStdString());
            return inner.getReminderPage(std::move(request), std::move(after));
        }
    } query(*m_repository);
    runTask(LocaleSettings::setLocale(AppLocale::am));
    lease::ReminderPage page({&query, &session, {}}, router.context());
    page.resize(400, 800);
    page.show();
    ASSERT_EQ(shownKeys(page).size(), 5);
    const auto text
        = [&](const QString &key, const QStringList &args = {}) { return router.context().text(key, args); };
    // The reason is taken from the English table, since the page must recognise a known refusal by
    // its English text and put the Amharic one in its place.
    const QString refused
        = (*LocaleSettings::instance().translations(AppLocale::en))[u"requestFailedTryAgain"].value_or(
            QString());
    // An empty reason would let the read through, and the second case would then wait for an error
    // that can't come.
    ASSERT_FALSE(refused.isEmpty());
    struct Case {
        QString reason;
        QString shown;
        QString tooltip;
    };
    const std::vector<Case> cases {
        {QStringLiteral("database is locked"), text(QStringLiteral("remindersReadFailed")),
            QStringLiteral("database is locked")},
        {refused,
            text(QStringLiteral("remindersRefreshFailed"), {text(QStringLiteral("requestFailedTryAgain"))}),
            QString()},
    };
    auto *bar = page.findChild<QWidget *>(QStringLiteral("reminderError"));
    ASSERT_NE(bar, nullptr);
    auto *line = bar->findChild<QLabel *>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        query.reason = c.reason;
        std::ignore = page.reader().refresh();
        // The reader's state keeps the reason in its raw form. Only the line on the page is
        // translated, so the two are checked apart.
        ASSERT_TRUE(waitUntil([&] { return page.reader().state().error == c.reason && bar->isVisible(); }));
        drainEvents();
        EXPECT_EQ(line->text(), c.shown);
        // Not one Latin letter may be left, which catches a sentence translated by half as well as
        // raw text passed through.
        EXPECT_FALSE(line->text().contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
            << line->text().toStdString();
        EXPECT_EQ(line->toolTip(), c.tooltip);
        // Back to a good read, until the bar has gone, so that the next case can't pass on a bar
        // left over from this one.
        query.reason.clear();
        std::ignore = page.reader().refresh();
        ASSERT_TRUE(waitUntil([&] { return !page.reader().state().error && !bar->isVisible(); }));
    }
    finish(page);
    runTask(LocaleSettings::setLocale(AppLocale::en));
}

// Under the cards: a further page that fails is told there with its Retry (the cards stay, the
// page's own error bar stays away); while more may come, Load more reads the next page.
TEST_F(ReminderPageTest, AFurtherPageIsLoadedByTheButtonAndItsFailureToldUnderTheCards)
{
    // The first page says more follow; later pages fail while `failing`, else come empty, the first
    // of them saying more follow still.
    struct Paged final : ForwardingQuery {
        bool failing = true;
        // Counts the later pages that came through. A failing read throws before it gets here, so
        // the figure stays 0 until failing is turned off.
        int later = 0;
        using ForwardingQuery::ForwardingQuery;
        QCoro::Task<pms::CursorPage<pms::ReminderReadRow, pms::ReminderPageCursor>> getReminderPage(
            pms::ReminderReadRequest request, std::optional<pms::ReminderPageCursor> after) override
        {
            if (!after) {
                auto page = co_await inner.getReminderPage(std::move(request), std::nullopt);
                // The repository's page already holds the five terms; that more follow is only
                // claimed. The cursor is blank, which is enough because later reads here look at
                // whether one is given and not at what it says.
                page.hasMore = true;
                page.nextCursor = pms::ReminderPageCursor {};
                co_return page;
            }
            // Here the function is a coroutine, so the error is kept in the task and comes out
            // where the page awaits it.
            if (failing)
                throw std::runtime_error("database is locked");
            ++later;
            pms::CursorPage<pms::ReminderReadRow, pms::ReminderPageCursor> page;
            // An empty page that still says more follow keeps the Load more button up without
            // adding rows, and the next one ends the list.
            page.hasMore = later == 1;
            if (page.hasMore)
                page.nextCursor = pms::ReminderPageCursor {};
            co_return page;
        }
    } query(*m_repository);
    lease::ReminderPage page({&query, &session, {}}, router.context());
    page.resize(1280, 900);
    page.show();
    const auto text = [&](const char *key) { return router.context().text(QString::fromLatin1(key)); };
    auto &model = page.listModel();
    // Waits for the first page itself, since shownKeys would go on fetching as long as the model
    // says more can come.
    waitUntil([&] { return page.reader().state().hasResolved && model.rowCount() > 0; });
    // The list may have asked for the next page already by itself, so this asks only if the model
    // still allows it.
    if (model.canFetchMore({}))
        model.fetchMore({});
    QPushButton *retry = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (retry = byName<QPushButton>(page, text("retryLoadingMoreReminders"))); }));
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_TRUE(page.findChild<QListView *>()->isVisible());
    auto *told = page.findChild<QWidget *>(QStringLiteral("reminderMoreError"));
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->findChild<QLabel *>()->text(), text("couldNotLoadMoreReminders"));
    EXPECT_EQ(told->findChild<QLabel *>()->toolTip(), QStringLiteral("database is locked"));
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("reminderError"))->isVisible());
    // Retry takes the place of Load more while the failure stands, so the two are not offered
    // together.
    EXPECT_EQ(byName<QPushButton>(page, text("loadMoreReminders")), nullptr);
    ScreenOptions options;
    options.apply = [this](const ScreenVariant &variant) { applyVariant(variant); };
    page.findChild<QListView *>()->scrollToBottom();
    writeScreens(page, QStringLiteral("reminders-more-failed"), options);
    // Phone-wide, the failure takes the row and its Retry stands under the reason.
    page.resize(400, 800);
    drainEvents();
    const auto *reason = told->findChild<QLabel *>();
    // Measured against the list, because the message lies under the cards and should take nearly
    // their full width on a narrow page.
    EXPECT_GE(told->width(), page.findChild<QListView *>()->width() - 16);
    EXPECT_GE(retry->geometry().top(), reason->geometry().bottom());
    page.resize(1280, 900);
    drainEvents();
    EXPECT_LT(retry->geometry().top(), reason->geometry().bottom()) << "beside the reason on a wide page";

    query.failing = false;
    QTest::mouseClick(retry, Qt::LeftButton);
    QPushButton *more = nullptr;
    // The page read by Retry was empty but said more follow, so later is 1, the failure is gone
    // and the button to go on appears.
    ASSERT_TRUE(waitUntil([&] { return (more = byName<QPushButton>(page, text("loadMoreReminders"))); }));
    EXPECT_FALSE(told->isVisible());
    EXPECT_EQ(query.later, 1);
    more->setFocus();
    QTest::keyClick(more, Qt::Key_Space);
    // The second empty page says nothing follows. That takes the button away, and the five cards
    // are still the ones of the first page.
    ASSERT_TRUE(waitUntil([&] { return query.later == 2 && !model.isLoading(); }));
    drainEvents();
    EXPECT_EQ(byName<QPushButton>(page, text("loadMoreReminders")), nullptr) << "nothing more to load";
    EXPECT_EQ(model.rowCount(), 5);
    finish(page);
}

// The ad stands in the first cell of the cards, the cards after it, and above the empty state of a
// view without terms.
TEST_F(ReminderPageTest, TheAdTakesTheFirstCellOfTheCardsAndStandsAboveAnEmptyView)
{
    lease::ReminderPage page({m_repository.get(), &session, {}}, router.context());
    page.resize(1280, 900);
    page.show();
    shownKeys(page);
    drainEvents();
    // An ad came: the slot shows its card.
    auto *slot = page.findChild<QWidget *>(QStringLiteral("promotionSlot"));
    ASSERT_NE(slot, nullptr);
    // The slot is the parent and deletes the label; the test keeps the pointer just to put it into
    // the layout.
    auto *ad = new QLabel(QStringLiteral("Ad"), slot);
    slot->layout()->addWidget(ad);
    slot->show();
    drainEvents();
    auto *list = page.findChild<lease::CardGridView *>(QStringLiteral("reminderList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    // The slot changes its parent with the view: the list's viewport while there are cards, so it
    // scrolls with them, and the page itself when the list is hidden.
    EXPECT_EQ(slot->parentWidget(), list->viewport());
    EXPECT_EQ(list->leadingCells(), 1);
    const QRect first = list->visualRect(page.listModel().index(0));
    // After the ad means to its right on the same line or, where one column is all there is, below
    // it. Either is accepted.
    EXPECT_TRUE(list->visualRect(page.listModel().index(0)).left() >= slot->geometry().right()
        || first.top() >= slot->geometry().bottom())
        << "the first card after the ad";
    EXPECT_LT(slot->geometry().top(), list->gridSize().height());
    // The ad's cell belongs to no row, so a click there can't choose a reminder.
    EXPECT_EQ(list->indexAt(slot->geometry().center()), QModelIndex());
    // A click on the first card acts on the first row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(first.center().x(), first.top() + 30));
    // The cards are drawn one cell later but keep their row numbers. A hit test that forgot the
    // leading cell would give row 1 here.
    EXPECT_EQ(list->currentIndex().row(), 0);

    // A month without terms: the ad above its empty state.
    page.applyViewChange({{"initialViewType", "monthly"},
        {"initialSelectedMonth", QVariant::fromValue(QDateTime(QDate(2022, 1, 1), QTime(0, 0)))}});
    ASSERT_TRUE(waitUntil([&] { return !list->isVisible() && page.reader().state().hasResolved; }));
    drainEvents();
    EXPECT_EQ(slot->parentWidget(), &page);
    EXPECT_TRUE(slot->isVisible());
    // The leading cell goes along with the slot, or the next view with cards would begin with an
    // empty place.
    EXPECT_EQ(list->leadingCells(), 0);
    finish(page);
}

TEST_F(ReminderPageTest, ADesktopReportRequestRunsOnceAndOnlyOnTheShownPage)
{
    int asked = 0;
    lease::ReminderPageServices services {m_repository.get(), &session, {}};
    services.reports.session = &session;
    services.reports.selectable
        = [&asked](bool, QString, QString) -> QCoro::Task<std::vector<properties::PropertyModel>> {
        // The count of calls stands for the number of report runs. The empty list of properties it
        // returns is enough for that.
        ++asked;
        co_return std::vector<properties::PropertyModel> {};
    };
    services.reports.snapshot = [](bool, std::function<void(const QString &)>, QString, QStringList,
                                    QString) -> QCoro::Task<pms::PmsReportReadSnapshot> { co_return {}; };
    lease::ReminderPage page(std::move(services), router.context());
    page.resize(1280, 720);
    // Asked while the page is not on screen: it waits.
    auto request = std::make_shared<core::DesktopReportRequest>(core::DesktopReportAction::yearlyExcel);
    page.setDesktopReportRequest(request);
    drainEvents();
    EXPECT_EQ(asked, 0);
    // The request must stay unused while it waits; once consumed, it could no longer run when the
    // page is shown.
    EXPECT_FALSE(request->isConsumed());

    page.show();
    waitUntil([&] { return asked > 0; });
    // Gives a second run the chance to start before the count is checked, so that "once" isn't
    // read too early.
    drainEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(request->isConsumed());
    // Handed again (a rebuild, a second navigation with the same request): nothing more.
    page.setDesktopReportRequest(request);
    // Showing the page is what set the waiting request going the first time, so it is done again
    // with the consumed one.
    page.hide();
    page.show();
    drainEvents();
    EXPECT_EQ(asked, 1);
    // The menu of the page runs the report road too.
    auto *reports = page.findChild<QWidget *>(QStringLiteral("reminderReports"));
    ASSERT_NE(reports, nullptr);
    EXPECT_TRUE(reports->isVisible());
    finish(page);
}

TEST_F(ReminderPageTest, Screens)
{
    // One tenant with a photo: a head and shoulders.
    QTemporaryDir media;
    core::KitImageLoader &loader = core::KitImageLoader::instance();
    // Lets the loader find the photo in the temporary folder. The loader is one for the whole
    // process, so the folder is taken out again at the end of the test.
    loader.setLocalFolders({media.path()});
    QImage portrait(120, 120, QImage::Format_RGB32);
    portrait.fill(QColor(0xd9, 0xb8, 0x8f));
    {
        // The painter has its own block because it must have ended before the image is saved.
        QPainter painter(&portrait);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x7a, 0x5c, 0x3e));
        // The shoulders reach from 78 down to 148, past the edge at 120, so the image cuts them
        // off; the head is drawn over them from 22 to 72.
        painter.drawEllipse(QRectF(20, 78, 80, 70));
        painter.drawEllipse(QRectF(38, 22, 44, 50));
    }
    const QString photo = media.path() + QStringLiteral("/abebe.png");
    ASSERT_TRUE(portrait.save(photo));
    // The tenant's picture address is set to the plain path of the file. The read model takes the
    // change in with settle, before the page is built and reads its rows.
    exec(QStringLiteral("UPDATE Tenant SET tenant_picture_url = ? WHERE tenant_id = 'TA'"), {photo});
    settle();
    lease::ReminderPageServices services {m_repository.get(), &session, {}};
    // The Reports menu shows with a report road behind it.
    services.reports.selectable
        = [](bool, QString, QString) -> QCoro::Task<std::vector<properties::PropertyModel>> { co_return {}; };
    lease::ReminderPage page(std::move(services), router.context());
    page.resize(1280, 720);
    page.show();
    auto *kinds = byName<QComboBox>(page, router.context().text(QStringLiteral("reminderPeriodKind")));
    ASSERT_NE(kinds, nullptr);
    choose(*kinds, 1);
    shownKeys(page);
    // A chosen term: its actions in force.
    page.findChild<QListView *>()->setCurrentIndex(page.listModel().index(0));
    ScreenOptions options;
    options.bothCalendars = true;
    options.apply = [this](const ScreenVariant &variant) { applyVariant(variant, true); };
    // Noted before the repaint, so the wait ends with an image decoded after it. Pictures taken
    // earlier could show the card without its photo.
    const int decodes = loader.decodeCount();
    page.findChild<QListView *>()->viewport()->repaint();
    waitUntil([&] { return loader.decodeCount() > decodes; });
    drainEvents();
    const QStringList files = writeScreens(page, QStringLiteral("reminders"), options);
    if (!screensFolder().isEmpty()) {
        // Twice the 8 files of a run with one calendar, as each variant is drawn in both.
        EXPECT_EQ(files.size(), 16);
    }
    finish(page);
    loader.setLocalFolders({});
}

#include "reminder_page_test.moc"
