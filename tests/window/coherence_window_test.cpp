// Pages kept in the window stay true to changes made elsewhere, to another account and to a new
// language.

#include "window/lease_workspace_fixture.h"

#include "config/router/route_paths.h"
#include "features/properties/presentation/pages/records/property_records_page.h"
#include "features/tenants/presentation/pages/tenant_management_page.h"

#include <QPointer>

namespace windowtest {
namespace {

// Pages kept in the window stay true to changes made elsewhere: each row makes a change on one page,
// in the settings, by a sync or (for a write another part of the program makes) through the store,
// then visits pages that were read before the change and are hidden meanwhile, and checks what each
// shows. A row fails when a page is left stale.
TEST_F(LeaseWorkspaceWindowTest, AChangeMadeOnOnePageShowsOnThePagesVisitedAfter)
{
    // The year's overdue terms in the reminders (the oldest unpaid month first); -1 until shown.
    const auto overdueReminders = [&] { return reminderRows(); };
    const bool lastYear = QDate::currentDate().addMonths(-12).year() < QDate::currentDate().year();
    // The month's income on the dashboard once its reads are over; empty while it reads.
    const auto dashboardIncome = [&]() -> QString {
        // Both flags have to be down. With a refresh still pending the card may hold the figure
        // from before a change, and a wait for a certain sum could then be met by the old one. The
        // empty text stands for "not ready" and equals none of the expected incomes.
        auto *page = object<lease::DashboardPage>(QStringLiteral("dashboardPage"));
        auto *card = object<QWidget>(QStringLiteral("dashboard-financial-income"));
        return page && !page->isReading() && !page->isRefreshPending() && card && card->isVisible()
            ? card->accessibleName()
            : QString();
    };
    // What the dashboard's yearly chart reads out once it holds its figures; empty while it reads.
    const auto chartFigures = [&]() -> QString {
        auto *chart = object<QWidget>(QStringLiteral("dashboard-yearly-chart"));
        const QString spoken = chart && chart->isVisible() ? chart->accessibleName() : QString();
        // The word for outstanding money followed by a space marks a text that holds figures.
        // Without it the chart counts as still reading, so two readings can be compared without
        // taking a placeholder for a result.
        return spoken.contains(SlangUtils::tr(QStringLiteral("outstanding")) + QLatin1Char(' ')) ? spoken
                                                                                                 : QString();
    };
    // A card, crumb or label of the window reading `text`.
    const auto textShown = [&](const QString &text) {
        // Compares whole texts, so a longer text that merely contains the name does not count.
        // Rows that need an old name to be gone rely on this: `!textShown("1st Floor")` looks for
        // that exact text on visible buttons and labels.
        if (shows(text))
            return true;
        for (auto *button : m_window->findChildren<QAbstractButton *>())
            if (button->isVisible() && (button->text() == text || button->accessibleName() == text))
                return true;
        for (auto *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    };
    // What the shown widgets of that object name read: their own names and texts and their labels'.
    const auto readsOut = [&](const QString &objectName) {
        // Joins the texts of every visible widget with that object name, so several cards of one
        // kind are read together. Callers look for parts of the result. Hidden labels and buttons
        // are left out, as a text nobody can see proves nothing about the page.
        QStringList texts;
        for (auto *widget : m_window->findChildren<QWidget *>(objectName)) {
            if (!widget->isVisible())
                continue;
            texts << widget->accessibleName();
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
            for (auto *label : widget->findChildren<QLabel *>())
                if (label->isVisible())
                    texts << label->text();
            for (auto *button : widget->findChildren<QAbstractButton *>())
                if (button->isVisible())
                    texts << button->text() << button->accessibleName();
        }
        // Empty names and texts are dropped, so that widgets without any text give an empty string
        // and not a row of separators. `ledgerDatesIn` takes an empty result as "not shown yet".
        texts.removeAll(QString());
        return texts.join(QStringLiteral(" | "));
    };
    // The rows of the shown records page as each reads aloud, its property's path first.
    const auto recordsListed = [&] {
        QStringList listed;
        auto *list = object<QListView>(QStringLiteral("recordsList"));
        // The loop condition holds the guards: a missing or hidden list runs no pass and gives an
        // empty text, which `recordsRead` keeps waiting on. Each row is read from the model, so
        // rows scrolled out of sight count too.
        for (int i = 0; list && list->isVisible() && i < list->model()->rowCount(); ++i)
            listed << list->model()->index(i, 0).data().toString();
        return listed.join(QStringLiteral(" | "));
    };
    // Goes to the page, then waits until one of its rows holds the text, for example "1st Floor /
    // 103, Leaking tap". As the path is part of the text, a row that still names an old floor or
    // room does not match.
    const auto recordsRead = [&](const QString &location, const QString &text) {
        router().go(location);
        settle();
        return waitUntil([&] { return recordsListed().contains(text); }, 15s);
    };

    // Room 103's expense and issue, for the records pages.
    for (const auto &[kind, title] : {std::pair {core::LogType::expense, QStringLiteral("Leaking tap")},
             std::pair {core::LogType::issue, QStringLiteral("Broken lock")}}) {
        properties::PropertyLog log;
        log.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        log.propertyId = m_room103;
        log.userId = m_userId;
        log.logType = kind;
        log.title = title;
        // Only the expense carries money; the currency row later needs a pending amount on the
        // expenses page to see it converted.
        log.amount = kind == core::LogType::expense ? 1500 : 0;
        log.createdAt = core::Clock::system().now();
        ASSERT_TRUE(runTask(m_registry.get<properties::PropertyLogRepository>()->createLog(log)).has_value());
    }
    // The read model is brought up to date before the first page is opened, so that the first
    // readings below already rest on both records and later differences come from the rows' own
    // changes.
    runTask(m_registry.get<pms::PmsProjectionService>()->refreshNow(user()->userId));
    drainEvents();

    // Every page of the rows read once before any change.
    router().go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return !dashboardIncome().isEmpty(); }, 15s));
    const QString incomeBefore = dashboardIncome();
    // The starting income must be zero: the room's seeded receipt is thirteen months old and does
    // not count for this month. The 3,000 ETB expected after a payment is therefore that payment
    // alone.
    ASSERT_EQ(incomeBefore, QStringLiteral("Income 0 ETB"));
    // Both pages are read now with the room's old path. They are hidden while the floor and the
    // room are renamed, and the rows below come back to see whether the path followed.
    for (const auto &[location, title] :
        {std::pair {QStringLiteral("/expenses"), QStringLiteral("Leaking tap")},
            std::pair {QStringLiteral("/issues"), QStringLiteral("Broken lock")}})
        ASSERT_TRUE(recordsRead(location, QStringLiteral("1st Floor / 103, ") + title))
            << recordsListed().toStdString();
    showYearsOverdueReminders();
    if (lastYear) {
        ASSERT_TRUE(click(QStringLiteral("Previous year")));
    }
    ASSERT_TRUE(waitUntil([&] { return overdueReminders() > 0; }, 15s));
    // Fixed here, before any change. The rows compare with this number and with one less, so they
    // hold for whatever count of months is overdue in the shown year on the day of the run.
    const int overdue = overdueReminders();
    openRoom(QStringLiteral("103"), 3, false);
    QStringList seededReceipts;
    // The ids of the receipts that exist before the test pays anything. The receipt recorded later
    // is recognised by not being in this list, and this one's date is used to check the calendar
    // in the ledger.
    for (const auto &payment : store::VadarRepository::instance().get<store::Payment>(
             store::StoreQuery::where(QStringLiteral("propertyId"), m_room103)))
        seededReceipts << payment.paymentId.value_or(QString());
    ASSERT_EQ(seededReceipts.size(), 1);
    // Room 103's name as the catalogue shows it.
    QString room = QStringLiteral("103");

    // The reminders' due terms as the read model computed them, in the calendar in force.
    const auto dueDates = [&] {
        // Reads the table of due terms directly and not through a page, so the check tells whether
        // the terms were computed again and not just shown differently. The fixed order by
        // contract and term makes two readings comparable as lists.
        core::Database &db = *runTask(m_registry.get<pms::PmsProjectionService>()->database());
        core::Statement select = db.prepare(QStringLiteral(
            "SELECT due_date FROM PmsDueTerm WHERE owner_id = ? ORDER BY contract_id, term_index"));
        select.bindAll(m_userId);
        QStringList dates;
        while (select.step())
            dates << select.columnText(0);
        return dates;
    };
    // The due terms in the Gregorian calendar, just before the switch.
    QStringList gregorian;
    auto settings = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    // Changes one setting through its dropdown on the settings page. The wait for the bloc to
    // become idle lets the change be handled before the next page is visited; otherwise that page
    // could be read under the old setting.
    const auto pickSetting = [&](const QString &field, const QString &entry) {
        router().go(QStringLiteral("/settings"));
        settle();
        auto *dropdown = router().currentPage()->findChild<core::CraftedDropdownField *>(field);
        ASSERT_TRUE(pickDropdownEntry(dropdown, entry)) << field.toStdString();
        ASSERT_TRUE(waitUntil([&] { return settings->isIdle(); }));
        settle();
    };
    // A period of the shown page named in that year.
    const auto periodShows = [&](const QString &year) {
        // A year is looked for inside longer texts, since a period names a month or a span along
        // with it. Buttons are searched first, then labels.
        for (auto *button : m_window->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->text().contains(year))
                return true;
        for (auto *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(year))
                return true;
        return false;
    };
    // This Gregorian year's December falls in the Ethiopian year seven years behind it.
    const QString ethiopianYear = QString::number(QDate::currentDate().year() - 7);
    // Room 103's contract and its first receipt begin thirteen months ago: the ledger names that
    // day's year in the calendar in force (the Ethiopian year begins in September).
    const int startYear = QDate::currentDate().addMonths(-13).year();
    // Opens the ledger and waits until both the contract's dates and the seeded receipt's date are
    // written in the wanted calendar, and in that one alone.
    const auto ledgerDatesIn = [&](bool ethiopian) {
        openRoom(room, 3, false);
        return waitUntil(
            [&] {
                for (const QString &part : {readsOut(QStringLiteral("ledger-contract-dates")),
                         readsOut(QStringLiteral("payment-date-") + seededReceipts.front())}) {
                    // With a start in 2024 the Gregorian text holds 2024, and the Ethiopian one
                    // 2017 or 2016: seven years behind from the Ethiopian new year in September
                    // on, eight before it. Both are accepted, as the start day moves with the day
                    // of the run.
                    const bool gregorianYear = part.contains(QString::number(startYear));
                    const bool ethiopianYear = part.contains(QString::number(startYear - 7))
                        || part.contains(QString::number(startYear - 8));
                    // The Gregorian year must be there exactly when the Ethiopian calendar is not
                    // wanted, and the Ethiopian year exactly when it is. For `ethiopian` true, a
                    // text with 2016 and no 2024 passes; a text holding both years, neither or
                    // nothing at all keeps the wait going.
                    if (part.isEmpty() || gregorianYear == ethiopian || ethiopianYear != ethiopian)
                        return false;
                }
                return true;
            },
            15s);
    };
    QString chartBefore;
    // The property form of the catalogue's room of that name, its name typed over and not saved.
    const auto typeOnPropertyForm = [&](const QString &name, const QString &typed) {
        // The form is reached through the card's menu, so the level with that card has to be shown
        // first. The form is left open and unsaved: callers either press save themselves or change
        // the stored property beneath it.
        showLevelOf(name);
        ASSERT_TRUE(cataloguecards::choose(*m_window, name, QStringLiteral("Edit Property")));
        settle();
        ASSERT_EQ(router().location(), QStringLiteral("/properties/edit"));
        auto *field = object<QWidget>(QStringLiteral("property_name"));
        auto *edit = field ? field->findChild<QLineEdit *>() : nullptr;
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // Selects the old name so that the typed one replaces it: "103" becomes "103 East" and not
        // "103103 East".
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        ASSERT_TRUE(typeInto(edit, typed));
    };
    // The name the shown property form holds; none without one.
    const auto propertyFormName = [&]() -> std::optional<QString> {
        auto *field = object<QWidget>(QStringLiteral("property_name"));
        auto *edit = field ? field->findChild<QLineEdit *>() : nullptr;
        // The optional keeps "no form shown" apart from a form whose name field is empty.
        // Comparing it with a text is false when it holds nothing, so a wait on a name goes on
        // until the form is there.
        return edit && edit->isVisible() ? std::optional(edit->text()) : std::nullopt;
    };
    // The property of that id as its repository reads it.
    const auto storedProperty = [&](const QString &id) -> std::optional<properties::Property> {
        // Goes through the repository and picks the property by id, which stays the same when the
        // name changes. The result is a copy, so callers can alter it and hand it back to
        // `editProperty`.
        const auto all = runTask(
            m_registry.get<properties::PropertyRepository>()->getPropertiesByUserId(*user(), false));
        // If the read gives no list, a default iterator stands in so that both branches have the
        // same type. It is not compared with anything, because the return line tests `all` first.
        const auto found = all
            ? std::ranges::find_if(*all, [&](const properties::Property &p) { return p.propertyId == id; })
            : std::vector<properties::Property>::const_iterator {};
        return all && found != all->end() ? std::optional(*found) : std::nullopt;
    };
    // The reminders showing so many overdue terms.
    const auto overdueShown = [&](int count) {
        // Returns the check to be run later by a row. `count` is copied, as the parameter is gone
        // by the time the row runs; the other names refer to locals of the test, which outlive the
        // rows.
        return [&, count] {
            if (!click(QStringLiteral("Reminders")))
                return false;
            settle();
            return waitUntil([&] { return overdueReminders() == count; }, 15s);
        };
    };
    // The dashboard's income of the month reading `income`.
    const auto incomeShown = [&](const QString &income) {
        return [&, income] {
            // `income` is copied into the returned check for the same reason as `count` above. The
            // text is compared whole, currency included, so "Income 3,000 ETB" is not met by the
            // same sum in dollars.
            router().go(QStringLiteral("/home"));
            settle();
            return waitUntil([&] { return dashboardIncome() == income; }, 15s);
        };
    };

    // Send on the catalogue, and the question's own Send.
    const auto sendFromCatalogue = [&] {
        // Needs the catalogue to be the shown page, so callers open a level first. It returns once
        // the question is confirmed and does not wait for the Send to end; callers wait for what
        // they need from it.
        ASSERT_TRUE(click(QStringLiteral("Send")));
        core::CraftedDialog *question = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (auto *dialog :
                    m_window->findChildren<core::CraftedDialog *>(QStringLiteral("cloudSendDialog")))
                    if (dialog->isVisible() && dialog->confirmButton())
                        question = dialog;
                // The dialog may be built some time after the click, so the wait ends when a
                // visible one with a confirm button is found. The button is taken from that
                // dialog, since the page has a Send of its own.
                return question != nullptr;
            },
            15s));
        QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    };
    // The folder of the picture chosen for Hanna below.
    QString pictureFolder;
    // Hanna's picture as the tenant book holds it; empty while it is not listed.
    const auto hannasPictureInBook = [&]() -> QString {
        auto *book = object<lease::TenantManagementPage>(QStringLiteral("tenantManagementPage"));
        if (!book || !book->isVisible())
            return {};
        // Reads the rows the page's reader holds and not the drawn picture, because the stored
        // address is what tells a local file from an uploaded one. A page that is missing or
        // hidden gives an empty text, which neither address check accepts.
        for (const auto &row : book->reader().state().items)
            if (row.tenant.tenantFirstName == QStringLiteral("Hanna"))
                return row.tenant.tenantPictureUrl.value_or(QString());
        return {};
    };
    const auto openTenantBook = [&] {
        router().go(QStringLiteral("/tenants"));
        settle();
        return router().location().startsWith(QStringLiteral("/tenants"));
    };
    // A picture for Hanna, a file in the program's media folder, stored as the tenant tab keeps one.
    const auto pictureHanna = [&] {
        // The picture is a real image file in the first media folder, so there is something to
        // upload in the Send of the last row. The folder's absolute path is kept to recognise the
        // address as a local one.
        const QStringList media = store::StorePaths::mediaFolders();
        ASSERT_FALSE(media.isEmpty());
        ASSERT_TRUE(QDir().mkpath(media.first()));
        pictureFolder = QDir(media.first()).absolutePath();
        // The random part of the name keeps a second run from writing over the picture of an
        // earlier one.
        const QString path
            = QDir(media.first())
                  .filePath(QStringLiteral("hanna_%1.png").arg(QUuid::createUuid().toString(QUuid::Id128)));
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(path));
        auto hanna = tenantsNamed(QStringLiteral("Hanna"));
        ASSERT_EQ(hanna.size(), 1u);
        hanna.front().tenantPictureUrl = path;
        // The time of change is moved along with the picture, so that the stored tenant carries
        // the moment of this edit.
        hanna.front().updatedAt = core::Clock::system().now();
        store::VadarRepository::instance().upsert(hanna.front());
        // A payment queued behind her: its batch goes after the tenants' in a Send.
        auto payments = store::VadarRepository::instance().get<store::Payment>(
            store::StoreQuery::where(QStringLiteral("propertyId"), m_room103));
        ASSERT_FALSE(payments.empty());
        // Nothing but the time of change differs in this payment. It is stored again just to have
        // a payment to send, the table on which the last row lets the backend fail.
        payments.front().updatedAt = core::Clock::system().now();
        store::VadarRepository::instance().upsert(payments.front());
        // Both are in the read model before the pages read them.
        runTask(m_registry.get<pms::PmsProjectionService>()->refreshNow(user()->userId));
        // The notice comes after the read model is refreshed. In the other order a page that reads
        // again on the notice could still find Hanna without her picture.
        core::DataChangeNotifier::instance().notify(core::DataType::tenant);
    };

    // `make` carries out the change and may use ASSERT; `shows` visits a page, waits and returns
    // whether it is right. `change` and `page` are used for the failure message.
    struct Row {
        const char *change;
        std::function<void()> make;
        const char *page;
        std::function<bool()> shows;
    };
    // The rows run in order and build on each other. A change in parentheses is the one made above
    // it, checked on a further page, so its `make` is mostly empty. Moving or removing a row
    // shifts the state later ones start from: the received payment, for instance, counts on the
    // first one having been deleted.
    const std::vector<Row> rows {
        {"a payment recorded in the ledger",
            [&] {
                // The overdue card opens room 103's ledger.
                ASSERT_TRUE(click(QStringLiteral("Reminders")));
                settle();
                // The list has to hold a card before its first index is used for the click.
                ASSERT_TRUE(waitUntil([&] { return overdueReminders() > 0; }, 15s));
                auto *list = named<QListView>(QStringLiteral("Reminders"));
                ASSERT_NE(list, nullptr);
                // The cards are rows of a list view and not widgets of their own, so the click is
                // aimed at a point inside the first row's rectangle, measured from its right and
                // top edges, and sent to the viewport.
                const QRect card = list->visualRect(list->model()->index(0, 0));
                QTest::mouseClick(
                    list->viewport(), Qt::LeftButton, {}, QPoint(card.right() - 30, card.top() + 100));
                settle();
                ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
                ASSERT_TRUE(click(QStringLiteral("Record Payment")));
                ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
                ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
                // The seeded receipt alone makes 3,000, so anything above that means the new
                // payment is stored. The same sum is why the deletion below waits for exactly
                // 3,000.
                ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > 3000; }, 15s));
            },
            "the reminders, one overdue month fewer", overdueShown(overdue - 1)},
        {"(the same payment)", [] {}, "the dashboard's income of the month",
            incomeShown(QStringLiteral("Income 3,000 ETB"))},
        {"the same payment's receipt deleted in the ledger",
            [&] {
                // The receipt of room 103 just recorded.
                QString recorded;
                // The ledger gave the new receipt its id, so it is found by elimination: the
                // room's one payment that is not among the seeded ones.
                for (const auto &payment : store::VadarRepository::instance().get<store::Payment>(
                         store::StoreQuery::where(QStringLiteral("propertyId"), m_room103)))
                    if (!seededReceipts.contains(payment.paymentId.value_or(QString())))
                        recorded = payment.paymentId.value_or(QString());
                ASSERT_FALSE(recorded.isEmpty());
                openRoom(QStringLiteral("103"), 3, false);
                const QString remove = QStringLiteral("payment-delete-") + recorded;
                ASSERT_TRUE(waitUntil([&] { return object<QAbstractButton>(remove) != nullptr; }, 15s));
                // A dialog still leaving from an earlier step is not the question.
                QList<QPointer<core::CraftedDialog>> earlier;
                // The dialogs that exist before the click are remembered, so the list has to be
                // made first. QPointer turns null when its dialog is destroyed; a new dialog that
                // happens to get the same address is therefore not taken for an old one.
                for (auto *dialog : m_window->findChildren<core::CraftedDialog *>())
                    earlier.append(dialog);
                // The button's object name carries the receipt's id, which makes sure that the new
                // receipt goes and not the seeded one.
                ASSERT_TRUE(clickObject(remove));
                // The question's own Delete (the contract's card has a Delete of its own).
                core::CraftedDialog *question = nullptr;
                ASSERT_TRUE(waitUntil(
                    [&] {
                        for (auto *dialog : m_window->findChildren<core::CraftedDialog *>())
                            if (dialog->isVisible() && dialog->confirmButton()
                                && !earlier.contains(QPointer<core::CraftedDialog>(dialog)))
                                question = dialog;
                        return question != nullptr;
                    },
                    15s));
                QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
                // Exactly the seeded 3,000 must be left. A plain "less than before" would also be
                // met if both receipts were gone.
                ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) == 3000; }, 15s));
            },
            "the reminders, the month overdue again", overdueShown(overdue)},
        {"(the same deletion)", [] {}, "the dashboard's income of the month as before",
            incomeShown(incomeBefore)},
        {"a floor renamed by another part of the program",
            [&] {
                // The change goes through the repository and no page takes part in it, so the
                // pages can learn of it only from what the program tells them about changed data.
                std::optional<properties::Property> renamed = storedProperty(m_floor);
                ASSERT_TRUE(renamed.has_value());
                renamed->propertyName = QStringLiteral("Ground Floor");
                ASSERT_TRUE(runTask(m_registry.get<properties::PropertyRepository>()->editProperty(*renamed))
                                .has_value());
                // The last name of the fixture's trail is this floor's. It is changed too, as it
                // would otherwise go on naming "1st Floor" after the rename.
                m_trail.back() = renamed->propertyName;
            },
            "the catalogue's trail",
            [&] {
                router().go(QStringLiteral("/properties"));
                settle();
                // The new name has to be there and the old one gone. A trail that merely gained
                // the new name, or shows both for a moment, does not end the wait.
                return waitUntil(
                    [&] {
                        return textShown(QStringLiteral("Ground Floor"))
                            && !textShown(QStringLiteral("1st Floor"));
                    },
                    15s);
            }},
        {"(the same rename)", [] {}, "the catalogue's tiles of the building",
            [&] {
                // The building's level, one up from the floor the catalogue showed last.
                if (!textShown(QStringLiteral("Tower A")) || !click(QStringLiteral("Tower A")))
                    return false;
                settle();
                return waitUntil(
                    [&] {
                        return shows(QStringLiteral("Ground Floor")) && !shows(QStringLiteral("1st Floor"));
                    },
                    15s);
            }},
        {"(the same rename)", [] {}, "the reminders' path of room 103",
            [&] {
                if (!click(QStringLiteral("Reminders")))
                    return false;
                settle();
                auto *list = named<QListView>(QStringLiteral("Reminders"));
                if (!list || !waitUntil([&] { return overdueReminders() > 0; }, 15s))
                    return false;
                // The card's path names each step of the way to its room.
                list->setFocus();
                // Home makes the first card the current one. The path is then looked for as
                // buttons with a spoken name, so the check covers what a screen reader is told as
                // well.
                QTest::keyClick(list, Qt::Key_Home);
                drainEvents();
                return waitUntil(
                    [&] {
                        return named<QAbstractButton>(QStringLiteral("Show property: Ground Floor"))
                            != nullptr;
                    },
                    15s);
            }},
        {"(the same rename)", [] {}, "the path of room 103's expense",
            [&] {
                // The second half looks at all rows of the page once the first has matched, so
                // that no other row may still carry the old floor name.
                return recordsRead(
                           QStringLiteral("/expenses"), QStringLiteral("Ground Floor / 103, Leaking tap"))
                    && !recordsListed().contains(QStringLiteral("1st Floor"));
            }},
        {"(the same rename)", [] {}, "the path of room 103's issue",
            [&] {
                return recordsRead(
                           QStringLiteral("/issues"), QStringLiteral("Ground Floor / 103, Broken lock"))
                    && !recordsListed().contains(QStringLiteral("1st Floor"));
            }},
        {"room 103 renamed on its property form",
            [&] {
                // `room` is still "103" here, the name the card shows at this moment.
                typeOnPropertyForm(room, QStringLiteral("103 East"));
                // Changed before saving, because the wait below compares the stored name with it.
                // Later rows read the same variable by reference and so open the room under its
                // new name.
                room = QStringLiteral("103 East");
                ASSERT_TRUE(clickObject(QStringLiteral("propertySave")));
                ASSERT_TRUE(waitUntil(
                    [&] {
                        // The property is fetched by id, so the query finds it under either name
                        // and the wait ends when the stored name has changed.
                        const auto stored = store::VadarRepository::instance().get<store::Property>(
                            store::StoreQuery::where(QStringLiteral("propertyId"), m_room103));
                        return stored.size() == 1 && stored.front().propertyName == room;
                    },
                    15s));
                settle();
            },
            "the ledger's header",
            [&] {
                openRoom(room, 3, false);
                // The header is one of the places that show the room's name on a page read before
                // the rename; the ledger was opened earlier as "103".
                return waitUntil(
                    [&] { return readsOut(QStringLiteral("summary-property")).contains(room); }, 15s);
            }},
        {"(the same rename)", [] {}, "the path of room 103's expense",
            [&] {
                return recordsRead(
                    QStringLiteral("/expenses"), QStringLiteral("Ground Floor / 103 East, Leaking tap"));
            }},
        {"a payment and a room made on another computer, received on the catalogue",
            [&] {
                // What this computer holds is on the backend.
                showLevelOf(room);
                // The one agreement of the room gives the id that the payment from the other
                // computer must refer to.
                const auto agreements = store::VadarRepository::instance().get<store::Agreement>(
                    store::StoreQuery::where(QStringLiteral("propertyId"), m_room103));
                ASSERT_EQ(agreements.size(), 1u);
                const QString agreementId = agreements.front().agreementId.value_or(QString());
                // The agreement and room 102 serve as signs that both tables have reached the
                // backend. The payment made below names the agreement, and room 105 is built from
                // room 102.
                const auto sent = [&] {
                    return m_server->context().store().hasRow(QStringLiteral("lease_agreements"), agreementId)
                        && m_server->context().store().hasRow(QStringLiteral("properties"), m_room102);
                };
                // The data may have gone up by itself by now, so a short wait comes first. If it
                // has not, Send is pressed and given up to 30 seconds. The assertion around the
                // call ends this row if the Send's own checks fail.
                if (!waitUntil(sent, 5s)) {
                    ASSERT_NO_FATAL_FAILURE(sendFromCatalogue());
                    ASSERT_TRUE(waitUntil(sent, 30s))
                        << m_server->context().store().hasRow(QStringLiteral("properties"), m_room102) << " "
                        << m_server->context().store().hasRow(
                               QStringLiteral("lease_agreements"), agreementId);
                }
                // The other computer pays room 103's next month today and adds room 105.
                store::NetworkHttpTransport transport;
                // A second client with a session of its own plays the other computer. What it
                // writes goes straight to the backend, so this window's store does not know of it
                // until Receive.
                store::BackendClient other(
                    transport, store::BackendSettings {standInUrl(*m_server), leasePublicKey, 10s});
                ASSERT_TRUE(runTask(other.signInWithPassword(QStringLiteral("selam@example.com"),
                                        QStringLiteral("Correct-horse-9")))
                                .session);
                // Today's date puts the 3,000 into this month's income, and the second cycle
                // settles one more overdue month. These are the two effects the following rows
                // look for, the same as after the payment recorded in the ledger.
                lease::PaymentModel payment;
                payment.paymentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                payment.agreementId = agreementId;
                payment.propertyId = m_room103;
                payment.userId = m_userId;
                payment.createdBy = m_userId;
                payment.paidAmount = 3000;
                payment.paidForCycle = 2;
                payment.actualPayedDate = core::Clock::system().now();
                payment.updatedAt = core::Clock::system().now();
                runTask(other.from(QStringLiteral("lease_payments")).upsert(payment.toJson()));
                const std::optional<properties::Property> room102 = storedProperty(m_room102);
                ASSERT_TRUE(room102.has_value());
                // A copy of room 102 with a new id and name. Everything else is taken over, its
                // place on the floor included, so the new room belongs among the same tiles.
                properties::Property room105 = *room102;
                room105.propertyId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                room105.propertyName = QStringLiteral("105");
                room105.updatedAt = core::Clock::system().now();
                // The backend's columns of the row.
                core::OrderedJson row = room105.toJson();
                const backend::TableInfo *table = backend::findTable(QStringLiteral("properties"));
                ASSERT_NE(table, nullptr);
                // Keys the table has no column for are removed before the upload. The loop header
                // does not advance: `erase` invalidates the iterator and returns the next one, so
                // both branches set `field` themselves.
                for (auto field = row.begin(); field != row.end();)
                    field = table->hasColumn(QString::fromStdString(field.key())) ? std::next(field)
                                                                                  : row.erase(field);
                runTask(other.from(QStringLiteral("properties")).upsert(row));
                // The rows must be on the backend before Receive is pressed; otherwise a failed
                // upload would look like a failure to receive.
                ASSERT_TRUE(
                    m_server->context().store().hasRow(QStringLiteral("lease_payments"), *payment.paymentId));
                ASSERT_TRUE(
                    m_server->context().store().hasRow(QStringLiteral("properties"), *room105.propertyId));
                // Received here; the question's own Receive follows the page's.
                ASSERT_TRUE(click(QStringLiteral("Receive")));
                ASSERT_TRUE(click(QStringLiteral("Receive")));
                // The deletion above brought the total back to 3,000, so a higher one can only be
                // the payment from the other computer: 3,000 and 3,000 make 6,000.
                ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > 3000; }, 30s));
            },
            "the catalogue's tiles of the floor",
            [&] { return waitUntil([&] { return shows(QStringLiteral("105")) && shows(room); }, 15s); }},
        {"(the same receipt)", [] {}, "the reminders, one overdue month fewer", overdueShown(overdue - 1)},
        {"(the same receipt)", [] {}, "the dashboard's income of the month",
            incomeShown(QStringLiteral("Income 3,000 ETB"))},
        {"the calendar switched to the Ethiopian in the settings",
            [&] {
                // Taken at this point and not at the start, because the payments and the deletion
                // above have altered the terms since. The row that switches back compares with
                // this list.
                gregorian = dueDates();
                // An empty list would make the comparison after switching back pass without any
                // term having been computed.
                ASSERT_FALSE(gregorian.isEmpty());
                // The expenses read in the old calendar first.
                router().go(QStringLiteral("/expenses"));
                settle();
                pickSetting(QStringLiteral("settings-calendar"), SlangUtils::tr(QStringLiteral("ec")));
            },
            "the reminders' due terms, computed again in it",
            [&] { return waitUntil([&] { return dueDates() != gregorian; }, 15s); }},
        {"(the same switch)", [] {}, "the dashboard's period",
            [&] {
                // The dashboard was last read in the Gregorian calendar, so the Ethiopian year can
                // appear only if its period is worked out anew.
                router().go(QStringLiteral("/home"));
                settle();
                return waitUntil([&] { return periodShows(ethiopianYear); }, 15s);
            }},
        {"(the same switch)", [] {}, "the expenses' period",
            [&] {
                // This page was opened just before the switch, so it comes back from a reading in
                // the old calendar.
                router().go(QStringLiteral("/expenses"));
                settle();
                return waitUntil([&] { return periodShows(ethiopianYear); }, 15s);
            }},
        {"(the same switch)", [] {}, "the ledger's contract dates and receipt dates",
            [&] { return ledgerDatesIn(true); }},
        {"the calendar switched back to the Gregorian",
            [&] { pickSetting(QStringLiteral("settings-calendar"), SlangUtils::tr(QStringLiteral("gc"))); },
            "the reminders' due terms as before",
            [&] { return waitUntil([&] { return dueDates() == gregorian; }, 15s); }},
        {"(the same switch)", [] {}, "the ledger's contract dates and receipt dates",
            [&] { return ledgerDatesIn(false); }},
        {"the display currency switched to the dollar in the settings",
            [&] {
                router().go(QStringLiteral("/home"));
                settle();
                // The chart is read while its figures are still in birr. If the switch came before
                // they were in, `chartBefore` would be empty and any later figures would count as
                // converted.
                ASSERT_TRUE(waitUntil(
                    [&] {
                        return dashboardIncome().contains(QStringLiteral("ETB")) && !chartFigures().isEmpty();
                    },
                    15s))
                    << dashboardIncome().toStdString();
                chartBefore = chartFigures();
                pickSetting(QStringLiteral("settings-exchange-currency"), QStringLiteral("US Dollar (USD)"));
            },
            "the dashboard's money",
            [&] {
                router().go(QStringLiteral("/home"));
                settle();
                // The wait is longer than for the other pages, 30 seconds against 15; the sum
                // itself is not compared, just the currency it is given in.
                return waitUntil([&] { return dashboardIncome().contains(QStringLiteral("USD")); }, 30s);
            }},
        {"(the same switch)", [] {}, "the yearly chart's figures, converted",
            [&] {
                // Does not go anywhere first: the row above has left the dashboard shown.
                // Unfinished figures read as empty and are excluded, as they would differ from the
                // old ones too.
                return waitUntil(
                    [&] { return !chartFigures().isEmpty() && chartFigures() != chartBefore; }, 30s);
            }},
        {"(the same switch)", [] {}, "the expenses' pending and resolved amounts, converted",
            [&] {
                router().go(QStringLiteral("/expenses"));
                settle();
                return waitUntil(
                    [&] {
                        const QString summary = readsOut(QStringLiteral("recordsMetrics"));
                        // The total of room 103's pending expenses, above them.
                        auto *page = object<properties::PropertyRecordsPage>(
                            QStringLiteral("propertyRecordsPage-expenses"));
                        // The heading belongs to the first section of the list. If the page is not
                        // there the text stays empty, and the check for dollars below keeps the
                        // wait going.
                        const QString section = page ? page->sectionHeading(0) : QString();
                        // The dollar must be present and the birr absent, so a summary in which
                        // one of the amounts was left in the old currency fails.
                        return summary.contains(QStringLiteral("USD"))
                            && !summary.contains(QStringLiteral("ETB"))
                            && section.contains(QStringLiteral("USD"));
                    },
                    30s);
            }},
        {"(the same switch)", [] {}, "the reminders' collected and outstanding money, converted",
            [&] {
                if (!click(QStringLiteral("Reminders")))
                    return false;
                settle();
                return waitUntil(
                    [&] {
                        // The same double test as on the expenses: a summary with one converted
                        // and one old amount is not accepted.
                        const QString money = readsOut(QStringLiteral("reminderSummary"));
                        return money.contains(QStringLiteral("USD"))
                            && !money.contains(QStringLiteral("ETB"));
                    },
                    30s);
            }},
        {"a payment recorded on the Ledger tab while the Lease tab holds a rent typed and not saved",
            [&] {
                openRoom(room, 3);
                ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
                // The field is found by its spoken name on the Lease tab, so the tab has to be in
                // edit mode first.
                auto *rent = named<QLineEdit>(QStringLiteral("Rent Amount per Period"));
                ASSERT_NE(rent, nullptr);
                rent->setFocus();
                QTest::keyClick(rent, Qt::Key_A, Qt::ControlModifier);
                ASSERT_TRUE(typeInto(rent, QStringLiteral("4,500")));
                // The total is read now and not written as a number, since earlier rows have
                // changed what is stored. Any rise above it is the payment recorded on the Ledger
                // tab.
                const double paid = storedPaid(m_room103);
                // Leaves the Lease tab with its rent unsaved. The payment then changes the data of
                // the very lease that tab is editing, which is when a careless reload would lose
                // the typed rent.
                ASSERT_TRUE(click(QStringLiteral("Ledger")));
                ASSERT_TRUE(click(QStringLiteral("Record Payment")));
                ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
                ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
                ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > paid; }, 15s));
            },
            "the Lease tab, the typed rent kept",
            [&] {
                // Returning to the tab must find it still in edit mode, and the field must hold
                // the typed text to the letter, grouping comma included.
                if (!click(QStringLiteral("Lease")) || !waitForMode(leasing::LeasePage::Mode::edit))
                    return false;
                auto *rent = named<QLineEdit>(QStringLiteral("Rent Amount per Period"));
                return rent && rent->text() == QStringLiteral("4,500");
            }},
        {"room 102 renamed by another part of the program while its property form holds a name typed",
            [&] {
                // The form stays open with "102 Garden" typed. The property beneath it is then
                // stored as "102 North", so three names are in play: the one first read, the typed
                // one and the stored one.
                typeOnPropertyForm(QStringLiteral("102"), QStringLiteral("102 Garden"));
                std::optional<properties::Property> renamed = storedProperty(m_room102);
                ASSERT_TRUE(renamed.has_value());
                renamed->propertyName = QStringLiteral("102 North");
                ASSERT_TRUE(runTask(m_registry.get<properties::PropertyRepository>()->editProperty(*renamed))
                                .has_value());
            },
            "the property form, the typed name kept and the notice that the property changed",
            [&] {
                // Both must hold at once: the typed name is not overwritten, and the user is told
                // that the stored one is different now.
                return waitUntil(
                    [&] {
                        return propertyFormName() == QStringLiteral("102 Garden")
                            && textShown(SlangUtils::tr(QStringLiteral("storedPropertyChanged")));
                    },
                    15s);
            }},
        {"(the same rename)", [&] { ASSERT_TRUE(click(SlangUtils::tr(QStringLiteral("useStoredValues")))); },
            "the property form, the stored name in place of the typed one and no notice",
            [&] {
                // Follows on the press of the button that takes over the stored values, the `make`
                // of this row. The typed name then gives way to "102 North", and the notice has
                // nothing left to report.
                return waitUntil(
                    [&] {
                        return propertyFormName() == QStringLiteral("102 North")
                            && !textShown(SlangUtils::tr(QStringLiteral("storedPropertyChanged")));
                    },
                    15s);
            }},
        {"a picture chosen for Hanna by another part of the program", [&] { pictureHanna(); },
            "the tenant book, the picture as chosen",
            [&] {
                // The address must still be inside the media folder, as nothing has been sent yet.
                // This is the state the next row changes, so the book is read with the local
                // address first.
                return openTenantBook()
                    && waitUntil([&] { return hannasPictureInBook().startsWith(pictureFolder); }, 15s);
            }},
        {"a Send that fails after the tenants' batch went up, the picture with it",
            [&] {
                // Send is a button of the catalogue, and the row before left the tenant book
                // shown.
                showLevelOf(room);
                // The backend answers requests for the payments table with a 500. The tenants go
                // up before the payments, so their batch is accepted and the run fails after it.
                backend::Fault refused;
                refused.table = QStringLiteral("lease_payments");
                refused.status = 500;
                refused.message = QStringLiteral("refused");
                m_server->faults().add(refused);
                ASSERT_NO_FATAL_FAILURE(sendFromCatalogue());
                // Two things are waited for: Hanna's stored address has become a web one, and the
                // sync lock is free, which means the run is over. The address alone could already
                // be there while the payments are still being sent.
                const auto uploaded = [&] {
                    const auto hanna = tenantsNamed(QStringLiteral("Hanna"));
                    return !hanna.empty()
                        && hanna.front().tenantPictureUrl.value_or(QString()).startsWith(
                            QStringLiteral("http"))
                        && !store::VadarRepository::instance().syncLock.isLocked();
                };
                ASSERT_TRUE(waitUntil(uploaded, 30s));
                settle();
                // The fault is lifted only once the run has ended. Any earlier, and the payments
                // could go through and the Send would not fail at all.
                m_server->faults().clear();
            },
            "the tenant book, the picture at its uploaded address",
            [&] {
                // The whole Send failed, yet the tenant's row changed during it. The book has to
                // show the address from the store and not the local file it read before.
                return openTenantBook()
                    && waitUntil(
                        [&] { return hannasPictureInBook().startsWith(QStringLiteral("http")); }, 15s);
            }},
    };
    // A failed ASSERT in `make` leaves the lambda alone, so the loop asks for it itself. It stops
    // there, as later rows need the state this one was to bring about. A page that shows the wrong
    // thing is an EXPECT, and the remaining rows still run.
    for (const Row &row : rows) {
        row.make();
        if (HasFatalFailure())
            break;
        // The message gathers what the window shows at the moment of failure: where it is, the
        // reminders, the dashboard and the visible names, cut to 1,500 characters to stay
        // readable.
        EXPECT_TRUE(row.shows()) << row.change << " → " << row.page << " (at "
                                 << router().location().toStdString() << "; " << overdueReminders() << " of "
                                 << overdue
                                 << " overdue shown; dashboard: " << dashboardIncome().toStdString()
                                 << "; chart: " << chartFigures().toStdString() << "; "
                                 << shownRows().toStdString() << "; " << names().toStdString().substr(0, 1500)
                                 << ")";
    }

    // Reached after a break too, so the calendar and the currency do not stay switched after a
    // failed row.
    settings->add(settings::UpdateSettingsEvent {settings::AppSettings {}});
    waitUntil([&] { return settings->isIdle(); });
    settle();
    // The calendar type is set through a static call and so is shared by the whole process. It is
    // put back by hand, in case the rows ended while the Ethiopian calendar was in force.
    core::EthiopianCalendarService::setCalendarType(false);
}

// Another account signed in on the same window: every page the first account's landlord visited
// shows the second account's data only.
TEST_F(LeaseWorkspaceWindowTest, AnotherAccountSignedInSeesNoneOfTheFirstAccountsRows)
{
    // A label, button or card of the window reading `text`.
    const auto textShown = [&](const QString &text) {
        // Looks for the text inside longer ones, unlike the helper of the same name in the test
        // above. The test is about absence, so the net is cast wide: labels, spoken names, and the
        // rows of list models by both displayed and spoken text.
        if (shows(text))
            return true;
        for (auto *widget : m_window->findChildren<QWidget *>())
            if (widget->isVisible()) {
                if (auto *label = qobject_cast<QLabel *>(widget); label && label->text().contains(text))
                    return true;
                if (widget->accessibleName().contains(text))
                    return true;
                // The cards a list draws, by what they read out.
                if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model())
                    for (int row = 0; row < view->model()->rowCount(); ++row)
                        for (int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)})
                            if (view->model()->index(row, 0).data(role).toString().contains(text))
                                return true;
            }
        return false;
    };
    // `firstAccountsText` is looked for twice: under the first account, where it has to appear if
    // `shownBefore` is set, and under the second, where it must not.
    struct Row {
        QString location;
        QString firstAccountsText;
        // Whether the first account's page shows the text (the reminders' month may show none).
        bool shownBefore;
    };
    const std::vector<Row> rows {
        {QStringLiteral("/properties"), QStringLiteral("Bole Site"), true},
        {QStringLiteral("/tenants"), QStringLiteral("Hanna"), true},
        {QStringLiteral("/reminders"), QStringLiteral("Hanna"), false},
        {QStringLiteral("/home"), QStringLiteral("6 Units"), true},
    };
    // Every page of the rows read once under the first account.
    for (const Row &row : rows) {
        // Each page is opened under the first account so that the window has its data loaded
        // before the accounts change. A page first opened by the second landlord could not show
        // leftovers.
        router().go(row.location);
        settle();
        if (row.shownBefore) {
            ASSERT_TRUE(waitUntil([&] { return textShown(row.firstAccountsText); }, 15s))
                << row.location.toStdString() << ": " << names().toStdString();
        }
    }

    // A second landlord with an account of her own, past her first start's guide.
    store::NetworkHttpTransport transport;
    // The account is made through a separate client, so the window's own session stays with the
    // first landlord until she signs out in the settings.
    store::BackendClient client(
        transport, store::BackendSettings {standInUrl(*m_server), leasePublicKey, 10s});
    core::OrderedJson metadata = {{"first_name", "Tigist"}, {"last_name", "Alemu"}, {"country_code", "ET"}};
    const store::AuthResponse second = runTask(
        client.signUp(QStringLiteral("tigist@example.com"), QStringLiteral("Other-horse-7"), metadata));
    ASSERT_TRUE(second.session && second.user);
    // Marks the setup guide as seen before the first sign-in. The test waits for the dashboard
    // afterwards, and a new account could otherwise be met by the guide.
    m_registry.get<core::PreferencesStore>()->setString(
        properties::SetupGuideController::seenKey(second.user->id, second.user->id), QStringLiteral("true"));

    router().go(QStringLiteral("/settings"));
    settle();
    ASSERT_TRUE(click(SlangUtils::tr(QStringLiteral("signOut"))));
    // The first click asks to sign out and this one confirms it; the login page appears after the
    // second.
    ASSERT_TRUE(click(SlangUtils::tr(QStringLiteral("logout"))));
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/login"); }, 20s))
        << router().location().toStdString();
    ASSERT_TRUE(type(QStringLiteral("Email"), QStringLiteral("tigist@example.com")));
    ASSERT_TRUE(type(QStringLiteral("Password"), QStringLiteral("Other-horse-7")));
    ASSERT_TRUE(click(QStringLiteral("Sign In")));
    // The location may already read "/home" while the change of page is under way, so the end of
    // the navigation is waited for as well before other pages are opened.
    ASSERT_TRUE(waitUntil(
        [&] { return router().location() == QStringLiteral("/home") && !router().isNavigating(); }, 20s))
        << router().location().toStdString();
    settle();

    for (const Row &row : rows) {
        router().go(row.location);
        settle();
        // Reads still running are finished first, so that the absence is judged on a page with the
        // second account's data and not on one still empty.
        WindowDriver::finishReads();
        drainEvents();
        // A wait that must fail: the text is looked for during 3 seconds and the check passes if
        // it does not turn up. This also catches an old row that is drawn late, at the price of
        // the full 3 seconds for each of the four pages.
        EXPECT_FALSE(waitUntil([&] { return textShown(row.firstAccountsText); }, 3s))
            << row.location.toStdString() << " shows " << row.firstAccountsText.toStdString()
            << " of the first account: " << names().toStdString();
    }
}

// A language chosen from the menu bar while a sheet is open: the sheet stays open, reads in the new
// language and keeps what was typed into it.
TEST_F(LeaseWorkspaceWindowTest, ALanguageChosenWhileASheetIsOpenKeepsTheSheetAndWhatWasTyped)
{
    openRoom(QStringLiteral("103"), 3, false);
    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    // A function and not a stored text, because the same button has to be found under its name in
    // whichever language is in force when it is called. The amount field below is looked up in the
    // same way.
    const auto confirm = [&] { return SlangUtils::tr(QStringLiteral("confirmPaymentAllocation")); };
    const auto amountField
        = [&] { return named<QLineEdit>(SlangUtils::tr(QStringLiteral("amountReceived"))); };
    ASSERT_TRUE(waitFor<QAbstractButton>(confirm()));
    // The amount is typed once the payment is chosen to be a part of what is due.
    QWidget *choice = nullptr;
    // The ways to pay are cards whose spoken name begins with the translated title, then a comma.
    // The search does not stop at the first match, so of several visible cards the last one found
    // is chosen.
    for (QWidget *card : m_window->findChildren<QWidget *>())
        for (const char *key : {"fullPayment", "partialPayment", "remainingBalance"})
            if (card->isVisible()
                && card->accessibleName().startsWith(
                    SlangUtils::tr(QString::fromLatin1(key)) + QStringLiteral(", ")))
                choice = card;
    ASSERT_NE(choice, nullptr) << names().toStdString();
    QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(20, choice->height() / 2));
    // The field does not exist until a way to pay is chosen, which is why it is waited for and not
    // just looked up.
    ASSERT_TRUE(waitUntil([&] { return amountField() != nullptr; }, 5s)) << names().toStdString();
    ASSERT_TRUE(type(SlangUtils::tr(QStringLiteral("amountReceived")), QStringLiteral("1234")));
    // Read back from the field, which may format the digits as they are typed. The comparisons
    // below are with what the user saw before the language changed.
    const QString typed = amountField()->text();
    ASSERT_FALSE(typed.isEmpty());

    // The menu is named in the current language, while the entry carries the language's own name.
    ASSERT_TRUE(chooseMenu(SlangUtils::tr(QStringLiteral("language")), QStringLiteral("አማርኛ")));
    ASSERT_TRUE(
        waitUntil([] { return LocaleSettings::instance().current().locale() == AppLocale::am; }, 15s));
    drainEvents();
    // `confirm` now gives the Amharic text. Finding a button with it shows two things at once: the
    // sheet is still open, and it has been worded anew.
    EXPECT_NE(waitFor<QAbstractButton>(confirm(), 15s), nullptr) << names().toStdString();
    // The field is found by its translated label, so this checks that the label changed too; only
    // then can its text be compared.
    ASSERT_NE(amountField(), nullptr) << names().toStdString();
    EXPECT_EQ(amountField()->text(), typed);

    // By now the menu's title is Amharic, and `tr` gives it in that language. The way back repeats
    // the same checks, as the sheet has to survive both changes.
    ASSERT_TRUE(chooseMenu(SlangUtils::tr(QStringLiteral("language")), QStringLiteral("English")));
    ASSERT_TRUE(
        waitUntil([] { return LocaleSettings::instance().current().locale() == AppLocale::en; }, 15s));
    drainEvents();
    EXPECT_NE(waitFor<QAbstractButton>(confirm(), 15s), nullptr) << names().toStdString();
    ASSERT_NE(amountField(), nullptr);
    EXPECT_EQ(amountField()->text(), typed);
}

// A language chosen from the menu bar while a page is shown: the page reads in it at once, no text
// of the other language left on it.
TEST_F(LeaseWorkspaceWindowTest, ALanguageChosenWhileAPageIsShownLeavesNoTextOfTheOtherLanguage)
{
    static const TranslationTable en = TranslationTable::fromResource(QStringLiteral(":/i18n/en.json"));
    static const TranslationTable am = TranslationTable::fromResource(QStringLiteral(":/i18n/am.json"));
    // The English texts that Amharic words otherwise, but for the seeded names.
    QSet<QString> english;
    // A text worded the same in both languages cannot show which one the page is in, so it is left
    // out. Keys missing from either table are skipped as well.
    for (const QString &key : en.keys())
        if (const QString *text = en.find(key), *amharic = am.find(key); text && amharic && *text != *amharic)
            english.insert(*text);
    // Names given by the user are not translated. If one of them equals an English text of the
    // program it would be reported in Amharic too, so it is taken out of the set.
    for (const QString &name : m_trail)
        english.remove(name);
    // The English texts of the shown labels, buttons and names.
    const auto englishShown = [&] {
        // Whole texts are compared, so a match is an exact entry of the English table. Each text
        // is listed once, however many widgets show it, which keeps the failure message short.
        QStringList found;
        for (auto *widget : m_window->findChildren<QWidget *>()) {
            if (!widget->isVisible())
                continue;
            QStringList texts {widget->accessibleName()};
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                texts << button->text();
            for (const QString &text : texts)
                if (english.contains(text) && !found.contains(text))
                    found << text;
        }
        return found;
    };
    const auto hanna = tenantsNamed(QStringLiteral("Hanna"));
    ASSERT_EQ(hanna.size(), 1u);
    // `show` brings the page up and may use ASSERT. `shown` is a translation key whose English
    // text must be among those found before the language is changed.
    struct Row {
        const char *page;
        std::function<void()> show;
        // The key of a text the page shows once read.
        QString shown;
    };
    // The order matters for the tabs: "the lease" and "the tenant tab" click a tab on the room
    // that "the ledger" has opened, so they cannot stand before it.
    const std::vector<Row> rows {
        {"the tenant's contracts",
            [&] {
                router().go(routing::RoutePaths::tenantContracts(hanna.front().tenantId.value_or(QString())));
            },
            QStringLiteral("ledgerTotalPaid")},
        {"the ledger", [&] { openRoom(QStringLiteral("103"), 3, false); }, QStringLiteral("ledgerTotalPaid")},
        {"the lease", [&] { ASSERT_TRUE(click(QStringLiteral("Lease"))); },
            QStringLiteral("rentAmountPerPeriod")},
        {"the tenant tab", [&] { ASSERT_TRUE(click(QStringLiteral("Tenant"))); },
            QStringLiteral("chooseTenant")},
        {"the reminders", [&] { router().go(QStringLiteral("/reminders")); }, QStringLiteral("completed")},
        {"the dashboard", [&] { router().go(QStringLiteral("/home")); },
            QStringLiteral("yearlyFinanceGraph")},
        {"the catalogue", [&] { router().go(QStringLiteral("/properties")); },
            QStringLiteral("advancedFilters")},
        {"the tenant book", [&] { router().go(QStringLiteral("/tenants")); }, QStringLiteral("allTenants")},
        {"the expenses", [&] { router().go(QStringLiteral("/expenses")); }, QStringLiteral("addExpense")},
        {"a new expense's editor", [&] { router().go(QStringLiteral("/expenses/new")); },
            QStringLiteral("addCustomExpense")},
        {"the guided setup", [&] { router().go(QStringLiteral("/property-setup")); },
            QStringLiteral("setupWelcome")},
        {"the settings", [&] { router().go(QStringLiteral("/settings")); }, QStringLiteral("appPreferences")},
    };
    for (const Row &row : rows) {
        row.show();
        settle();
        // An ASSERT that failed inside `show` has ended just that function. The test stops here,
        // since the tabs that follow depend on the page opened before them.
        if (HasFatalFailure())
            return;
        // The page must first be seen to hold a known English text. Otherwise an empty or unread
        // page would pass the check after the change, having no text of either language.
        ASSERT_TRUE(waitUntil([&] { return englishShown().contains(SlangUtils::tr(row.shown)); }, 15s))
            << row.page << ": " << englishShown().join(u'|').toStdString();
        ASSERT_TRUE(chooseMenu(SlangUtils::tr(QStringLiteral("language")), QStringLiteral("አማርኛ")));
        ASSERT_TRUE(
            waitUntil([] { return LocaleSettings::instance().current().locale() == AppLocale::am; }, 15s));
        // Waits until no English text is left, because the widgets may be worded anew one after
        // the other. What remains after 15 seconds is named in the message.
        EXPECT_TRUE(waitUntil([&] { return englishShown().isEmpty(); }, 15s))
            << row.page << " still reads " << englishShown().join(u'|').toStdString();
        // Back to English before the next row: the tabs are clicked by their English names, and
        // the text looked for first is an English one.
        ASSERT_TRUE(chooseMenu(SlangUtils::tr(QStringLiteral("language")), QStringLiteral("English")));
        ASSERT_TRUE(
            waitUntil([] { return LocaleSettings::instance().current().locale() == AppLocale::en; }, 15s));
        settle();
    }
}

// A lease ended on its lease page: the dashboard and the reminders read before show the room as no
// longer let and its terms as no longer due.
TEST_F(LeaseWorkspaceWindowTest, ALeaseEndedOnItsPageReachesTheDashboardTheRemindersAndTheCatalogue)
{
    // Finds the dashboard's card by the beginning of its spoken name, "3 Rooms, ". The rest of
    // that name holds the number let, so "Leased 1" can be seen to turn into "Leased 0".
    const auto rooms = [&]() -> QString {
        for (auto *widget : m_window->findChildren<QWidget *>())
            if (widget->isVisible() && widget->accessibleName().startsWith(QStringLiteral("3 Rooms, ")))
                return widget->accessibleName();
        return {};
    };
    // The status badge of room 103's card in the catalogue.
    const auto tileStatus = [&]() -> QString {
        // Gives an empty text while the card is not on the shown level or its badge is hidden, so
        // a wait for a status does not end before the card is there.
        properties::PropertyTile *tile = cataloguecards::named(*m_window, QStringLiteral("103"));
        auto *badge = tile ? tile->findChild<QWidget *>(QStringLiteral("propertyStatusBadge")) : nullptr;
        return badge && badge->isVisible() ? badge->accessibleName() : QString();
    };
    // Put in capitals because the badge's spoken name is compared as a whole and is written that
    // way.
    const QString vacant = SlangUtils::tr(QStringLiteral("vacant")).toUpper();
    router().go(QStringLiteral("/properties"));
    settle();
    // A level is opened only while room 103 is not in sight yet, so the loop works from whichever
    // level the catalogue opens on.
    for (const QString &level :
        {QStringLiteral("Bole Site"), QStringLiteral("Tower A"), QStringLiteral("1st Floor")})
        if (!shows(QStringLiteral("103")))
            openRow(level);
    ASSERT_TRUE(waitUntil([&] { return !tileStatus().isEmpty(); }, 15s)) << shownRows().toStdString();
    // The room must not read as vacant to begin with, or the last check of the test would pass
    // without the badge having changed.
    ASSERT_NE(tileStatus(), vacant);
    router().go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return rooms().contains(QStringLiteral("Leased 1")); }, 15s))
        << rooms().toStdString();
    // The year's overdue terms in the reminders.
    const auto overdue = [&] { return reminderRows(); };
    // The reminders are read with at least one overdue term before the lease ends, so that the
    // zero expected later is a change and not the first reading.
    showYearsOverdueReminders();
    ASSERT_TRUE(waitUntil([&] { return overdue() > 0; }, 15s));

    openRoom(QStringLiteral("103"), 3);
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
    // Ending the lease takes four confirmations in a row. Each button is waited for before it is
    // clicked, as it appears only after the step before.
    ASSERT_TRUE(click(QStringLiteral("Terminate")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Finish")));
    ASSERT_TRUE(click(QStringLiteral("Finish")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(click(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Collect & Terminate")));
    ASSERT_TRUE(click(QStringLiteral("Collect & Terminate")));
    // The contract is kept and marked with the day it ended, so there must still be exactly one.
    // The pages are visited after this is stored, which leaves 15 seconds for each to follow.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room103);
            return rows.size() == 1 && rows.front().contractEndedOn.has_value();
        },
        15s));

    router().go(QStringLiteral("/home"));
    settle();
    EXPECT_TRUE(waitUntil([&] { return rooms().contains(QStringLiteral("Leased 0")); }, 15s))
        << "a lease ended → the dashboard's rooms: " << rooms().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    EXPECT_TRUE(waitUntil([&] { return overdue() == 0; }, 15s))
        << "a lease ended → the reminders: " << overdue();
    router().go(QStringLiteral("/properties"));
    settle();
    // No level is opened this time: the catalogue has to come back on the floor where it was left,
    // since the card of room 103 is found nowhere else.
    EXPECT_TRUE(waitUntil([&] { return tileStatus() == vacant; }, 15s))
        << "a lease ended → the catalogue's tile: " << tileStatus().toStdString();
}

} // namespace
} // namespace windowtest
