// The record editor: the number of records a save writes, a retry after a half-done save, the inline
// host's answers, a record gone meanwhile, the unsaved-input question, a change of account, and the
// owner's and log's field checks and layouts.

#include "config/router/router.h"
#include "core/broadcast.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/bulk_selection_item.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "core/kit/small_controls.h"
#include "core/kit/stored_record_notice.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/domain/repositories/property_log_repository.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/controllers/property_logs/property_log_entry_controller.h"
#include "features/properties/presentation/pages/details/property_details_page.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/pages/records/property_record_form_skeleton.h"
#include "features/properties/presentation/pages/records/property_record_row_delegate.h"
#include "features/properties/presentation/pages/records/property_records_page.h"
#include "features/properties/presentation/widgets/details/property_log_tab.h"
#include "features/properties/presentation/widgets/details/property_owners_tab.h"
#include "features/properties/presentation/widgets/details/property_rental_terms_tab.h"
#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"
#include "features/properties/presentation/widgets/loading/property_skeletons.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "shared/lease_kit/lease_surfaces.h"
#include "support/event_loop.h"
#include "support/printers.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace recordeditortest {

using properties::PropertyRecordEditorConfig;
using properties::PropertyRecordEditorPage;

// Each property belongs to owner-1, the account the fixture signs in.
properties::PropertyModel property(const QString &id, const QString &name, const QString &type)
{
    properties::PropertyModel model;
    model.propertyId = id;
    model.propertyName = name;
    model.propertyType = type;
    model.userId = QStringLiteral("owner-1");
    return model;
}

// Records by property and record id; the path of each property above it.
class Records final : public properties::PropertyRecordsQuery {
public:
    // Tests add and change rows here after a page is open. The page sees the change only when it
    // reads again, so a test follows it with a notice, a projection or a reload.
    std::vector<pms::PropertyRecordRow> rows;
    // A path runs from the outermost property down to the property itself. The flag of each step
    // tells whether the user may open it.
    QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> paths;
    // While set, a read of records waits.
    bool held = false;
    // The next reads of the list that fail, and whether the summary's do.
    int failingReads = 0;
    // Stays in force until a test clears it, unlike failingReads, which is used up by the reads
    // that fail.
    bool failingSummary = false;
    // Counted when a summary read starts, before any wait, while summariesRead counts those past
    // the wait. The two are equal when no summary read is under way.
    int summaryReads = 0;
    // While set, a read of the summary waits; the reads of it that ended.
    bool heldSummary = false;
    int summariesRead = 0;
    // While set, the reads of logs honour the search, the period, the status and the page's bounds.
    bool filtered = false;
    // Counts each read of records once it is past the hold, whether it then fails or succeeds. It
    // rises before the page has its answer, so a test must still wait for the rows or fields to
    // change.
    int pageReads = 0;

    QCoro::Task<pms::PropertyRecordPage> getPropertyRecords(
        bool, PropertyRecordKind, QString, QString, pms::PropertyRecordFilter filter) override
    {
        // Looks again every 5 ms, so clearing held lets the read go on without a signal. The
        // object must live until then.
        while (held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ++pageReads;
        // Only reads of the list use up a failure. A read of one record, which has recordId set,
        // passes by and leaves the count for the next list read.
        if (!filter.recordId && failingReads > 0) {
            --failingReads;
            throw std::runtime_error("read failed");
        }
        // Owners, and rows read while filtered is off, always pass. A log must lie in the
        // half-open period from createdFrom up to but not including createdBefore, match the
        // status if one is asked for, and hold the search in its title. An empty search is
        // contained in every title.
        const auto within = [&](const pms::PropertyRecordRow &row) {
            if (!filtered || !row.log)
                return true;
            const qint64 at = row.log->createdAt.microsecondsSinceEpoch();
            return (!filter.createdFrom || at >= filter.createdFrom->microsecondsSinceEpoch())
                && (!filter.createdBefore || at < filter.createdBefore->microsecondsSinceEpoch())
                && (!filter.resolved || row.log->resolvedAt.has_value() == *filter.resolved)
                && row.log->title.contains(filter.search, Qt::CaseInsensitive);
        };
        pms::PropertyRecordPage page;
        for (const auto &row : rows) {
            // A row holds an owner or a log. With neither it has an empty id and is not found by
            // recordId.
            const QString id = row.owner ? row.owner->id : row.log ? row.log->id : QString();
            if ((!filter.propertyId || row.property.propertyId == filter.propertyId)
                && (!filter.recordId || id == *filter.recordId) && within(row))
                page.rows.push_back(row);
        }
        // Cuts one page out of the matches, with both ends held within the list. For 60 matches
        // and a limit of 50, offset 0 gives rows 0 to 49 with more to come, since 50 < 60. Offset
        // 50 gives the last ten, since 100 is cut to 60, and no more.
        if (filtered) {
            const auto all = std::move(page.rows);
            page.rows.assign(all.begin() + std::min<std::size_t>(filter.offset, all.size()),
                all.begin() + std::min<std::size_t>(filter.offset + filter.limit, all.size()));
            page.hasMore = std::size_t(filter.offset + filter.limit) < all.size();
        }
        co_return page;
    }
    // Given back as it stands whatever the filter asks for. A test sets figures that suit its
    // rows, and a count that changes with the status must come from the page picking another
    // field.
    pms::PropertyRecordSummary summary;
    QCoro::Task<pms::PropertyRecordSummary> getPropertyRecordSummary(
        bool, PropertyRecordKind, QString, QString, pms::PropertyRecordFilter) override
    {
        ++summaryReads;
        while (heldSummary)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ++summariesRead;
        if (failingSummary)
            throw std::runtime_error("summary failed");
        co_return summary;
    }
    QCoro::Task<std::vector<pms::PropertyRecordRow>> getRecordProperties(
        bool, bool, int, int, QString, std::optional<QString>, QString, QString) override
    {
        co_return {};
    }
    QCoro::Task<QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>>> getRecordPropertyHierarchies(
        bool, QString, QStringList ids, QString) override
    {
        QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> found;
        // An id without a path is left out of the answer instead of getting an empty one.
        for (const QString &id : ids)
            if (paths.contains(id))
                found.insert(id, paths.value(id));
        co_return found;
    }
};

// Every write in order; the write numbered failAt fails once.
class Logs final : public properties::PropertyLogRepository {
public:
    // Successful writes as text: "create p-1 Title id" or "update p-1 Title id", and "delete id".
    // Failed writes are not listed.
    QStringList writes;
    // Counted from 0 over creations and updates together, so 2 fails the third. The default -1
    // matches none, and deletions are not counted.
    int failAt = -1;
    // The last entry written; while set, a deletion waits.
    std::optional<properties::PropertyLog> last;
    bool holdDeletes = false;

    QCoro::Task<core::Result<std::vector<properties::PropertyLog>>> getLogs(std::optional<QString>) override
    {
        co_return std::vector<properties::PropertyLog> {};
    }
    QCoro::Task<core::Result<properties::PropertyLog>> createLog(properties::PropertyLog log) override
    {
        co_return write(QStringLiteral("create"), log);
    }
    QCoro::Task<core::Result<properties::PropertyLog>> updateLog(properties::PropertyLog log) override
    {
        co_return write(QStringLiteral("update"), log);
    }
    QCoro::Task<core::Result<void>> deleteLog(QString id) override
    {
        // The wait comes before the entry in writes, so a held deletion shows up there only after
        // holdDeletes is cleared.
        while (holdDeletes)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        writes << QStringLiteral("delete ") + id;
        co_return {};
    }

private:
    core::Result<properties::PropertyLog> write(const QString &what, const properties::PropertyLog &log)
    {
        // The attempt is counted even when it fails. The repeat therefore has a higher number and
        // goes through without failAt being reset.
        if (int(attempts++) == failAt)
            return std::unexpected(core::Failure {});
        writes << QStringLiteral("%1 %2 %3 %4").arg(what, log.propertyId, log.title, log.id);
        last = log;
        return log;
    }
    int attempts = 0;
};

// One expense or issue of a property, recorded now.
pms::PropertyRecordRow logRow(
    const properties::PropertyModel &of, const QString &id, core::LogType type, bool resolved = false)
{
    pms::PropertyRecordRow row;
    row.property = of;
    properties::PropertyLogModel log;
    log.id = id;
    log.propertyId = *of.propertyId;
    log.userId = QStringLiteral("owner-1");
    log.title = QStringLiteral("Record ") + id;
    log.logType = type;
    log.amount = 300;
    log.createdAt = core::Clock::system().now();
    // no
    if (resolved)
        log.resolvedAt = log.createdAt;
    row.log = log;
    return row;
}

// Puts a signed-in landlord, two properties and the fake queries and repositories behind the real
// pages. Tests act on a page as a user would, or change the fakes and then send a notice. What
// happened is read from logs.writes, opened, logChanges and the counters in records.
class RecordEditorTest : public ::testing::Test {
protected:
    RecordEditorTest()
    {
        session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
        for (const auto &p :
            {property(QStringLiteral("p-1"), QStringLiteral("Tower A"), QStringLiteral("building")),
                property(QStringLiteral("p-2"), QStringLiteral("Room 101"), QStringLiteral("room"))})
            stored.insert(*p.propertyId, p);
        // The room p-2 lies in the building p-1, and the user may open both. Tests of breadcrumbs
        // rely on this path of two steps.
        records.paths.insert(QStringLiteral("p-2"),
            {{stored.value(QStringLiteral("p-1")), true}, {stored.value(QStringLiteral("p-2")), true}});
        for (const char *path : {"/owners", "/expenses", "/issues"})
            router.addRoute({.path = QString::fromLatin1(path),
                .name = QString::fromLatin1(path),
                .page = [this](const routing::PageRequest &request) -> QWidget * {
                    opened << request.route.location;
                    return new QWidget(request.parent);
                }});
        // The environment is told of theme and language changes here, so pages see them while they
        // are open.
        QObject::connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, &environment,
            [this] { environment.setTheme(core::KitTheme::current()); });
        QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, &environment,
            [this] { emit environment.textsChanged(); });
        // Counts batches, not records. A save of six records that publishes once adds 1, which is
        // how tests tell one signal for a whole run from one per write.
        m_logChanges = notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
            if (batch.affects(core::DataType::log))
                ++logChanges;
        });
        // Three sources reach open pages through the environment: notices of changed data, a
        // change of the signed-in user, and projected rows. A test can set off each one by itself.
        environment.changes().followData(notifier);
        environment.changes().followSession(session);
        environment.changes().followProjection(projected.stream());
    }
    ~RecordEditorTest() override
    {
        // The page goes first, while its services are still alive. The events left over are run
        // last, so that nothing queued by the page reaches a later test.
        page.reset();
        m_logChanges.cancel();
        drainEvents();
    }

    // The records page of that kind, shown at the window's size.
    std::unique_ptr<properties::PropertyRecordsPage> shownRecords(
        PropertyRecordKind kind, properties::PropertyRecordServices pageServices)
    {
        // Returns at once, with the first read perhaps still under way, so the caller waits for
        // the rows it expects.
        auto page = std::make_unique<properties::PropertyRecordsPage>(
            kind, std::move(pageServices), router.context());
        page->resize(1280, 720);
        page->show();
        return page;
    }
    properties::PropertyRecordServices services()
    {
        // Built anew on each call. A test can take the result and replace single functions, such
        // as pickPeriod or askFunding, before handing it to a page.
        return {
            .session = session,
            .propertyForEdit = [this](bool, QString, QString id,
                                   QString) -> QCoro::Task<std::optional<properties::PropertyModel>> {
                // An unknown id is answered with nothing, as for a property that is gone.
                if (!stored.contains(id))
                    co_return std::nullopt;
                co_return stored.value(id);
            },
            .refreshPropertyRows = {},
            .records = records,
            .properties = repository,
            .logs = logs,
            .notifier = notifier,
            .refreshLogRows = {},
            .rentalCurrency = [] { return QStringLiteral("ETB"); },
            .selectableProperties
            = [this](bool, QString, QString) -> QCoro::Task<std::vector<properties::PropertyModel>> {
                // The values come out of a hash, so their order is not fixed and a test must not
                // rely on it.
                co_return std::vector<properties::PropertyModel>(stored.cbegin(), stored.cend());
            },
            .pickPeriod = [](QWidget *, bool, core::DateTime) -> QCoro::Task<std::optional<core::DateTime>> {
                // Answers as if the picker had been dismissed. A test that needs a chosen period
                // puts its own function here.
                co_return std::nullopt;
            },
        };
    }

    // Replaces the page held by the fixture and waits until it has loaded. A reference returned by
    // an earlier call is dead once this is called again, so tests that open two editors use the
    // new reference from there on.
    PropertyRecordEditorPage &open(PropertyRecordEditorConfig config, QSize size = {1280, 720})
    {
        page = std::make_unique<PropertyRecordEditorPage>(services(), std::move(config), router.context());
        page->resize(size);
        page->show();
        settle();
        return *page;
    }

    // The editor of expense l-1 of the building p-1, as stored.
    PropertyRecordEditorPage &openExpense()
    {
        // The row goes to the end, so a test can change the stored record through
        // records.rows.back() while the editor is open.
        records.rows.push_back(
            logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-1"), core::LogType::expense));
        return open({.kind = PropertyRecordKind::expenses,
            .propertyId = QStringLiteral("p-1"),
            .recordId = QStringLiteral("l-1")});
    }

    // Waits until the page neither loads nor saves, then runs what is still queued. Running into
    // the limit of 5 seconds is not reported here; the checks after it show it. While records.held
    // is set, a loading page cannot get there.
    void settle()
    {
        waitUntil(
            [this] { return page && !page->isLoading() && !page->isSaving(); }, std::chrono::seconds(5));
        drainEvents();
    }

    // Looks at visible widgets only, since hidden ones can carry the same name. Gives null when
    // none is shown, which tests also use to check that something is absent.
    template<class T = QWidget>
    T *named(const QString &name) const
    {
        for (T *each : page->findChildren<T *>(name))
            if (each->isVisible())
                return each;
        return nullptr;
    }

    // Types key by key, so the text goes through the field's own handling and counts as user
    // input. It is added to what the field holds: " fixed" after "Record l-1" gives "Record l-1
    // fixed". A missing field fails the test but only ends this helper, not its caller.
    void type(const QString &fieldName, const QString &text)
    {
        auto *field = named<core::CraftedTextFormField>(fieldName);
        ASSERT_NE(field, nullptr) << fieldName.toStdString();
        QWidget *editor = field->editor();
        editor->setFocus();
        QTest::keyClicks(editor, text);
        drainEvents();
    }

    // Gives each draft of the page a title and an amount, as typed.
    void fillDrafts(const QStringList &titles)
    {
        // The editor starts with a draft, so the button is pressed only for the ones missing. Each
        // amount is typed as 1500 and has to read 1,500.
        auto &entries = page->logEntries();
        while (int(entries.entries().size()) < titles.size())
            QTest::mouseClick(named<QAbstractButton>(QStringLiteral("add-custom-log-entry")), Qt::LeftButton);
        drainEvents();
        for (int i = 0; i < titles.size(); ++i) {
            const QString id = entries.entries()[i].id;
            type(QStringLiteral("log-title-") + id, titles[i]);
            type(QStringLiteral("log-amount-") + id, QStringLiteral("1500"));
            EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("log-amount-") + id)->text(),
                QStringLiteral("1,500"))
                << "grouped while typed";
        }
    }

    // Which of the property section's subtitles it shows.
    QStringList propertySubtitles() const
    {
        // Collects all of the three that are visible. Comparing with a list of one text therefore
        // also proves that the other two are not shown.
        QStringList shown;
        const QWidget *section = named(QStringLiteral("record-property-section"));
        for (const char *key : {"choosePropertyFirst", "recordPropertyFixed", "recordPropertyChangeable"})
            for (const QLabel *label : section->findChildren<QLabel *>())
                if (label->isVisible() && label->text() == SlangUtils::tr(QString::fromLatin1(key)))
                    shown << label->text();
        return shown;
    }

    // Searches the page's whole window, not just the page, because questions such as the one about
    // discarding are laid over it. The name is the translated one, so it must be asked for in the
    // language in force.
    QAbstractButton *visibleButton(const QString &accessibleName) const
    {
        for (auto *button : page->window()->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->accessibleName() == accessibleName)
                return button;
        return nullptr;
    }

    core::UserSession session;
    core::DataChangeNotifier notifier;
    propfakes::FakePropertyRepository repository;
    Records records;
    Logs logs;
    // The properties as the read model holds them now. Changing an entry does not tell an open
    // page; that takes a notice or a projection.
    QHash<QString, properties::PropertyModel> stored;
    core::ServiceRegistry registry;
    // Declared after the registry and before the router, which is built from both of them.
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    // Declared after the fakes and the router it uses.
    std::unique_ptr<PropertyRecordEditorPage> page;
    // Locations opened through the router, in order.
    QStringList opened;
    int logChanges = 0;
    core::Subscription m_logChanges;
    // Sends the ids of the accounts whose rows were projected, without a notice from the notifier.
    core::Broadcast<QSet<QString>> projected;
};

// Follows a save from typed drafts to written records: the label tells how many records a save
// would write, a click writes them, the lists are told once and the page leaves.
TEST_F(RecordEditorTest, ANewExpenseIsWrittenForEveryDraftOnEveryChosenProperty)
{
    auto &editor = open({.kind = PropertyRecordKind::expenses});
    ASSERT_TRUE(editor.multiProperty());
    EXPECT_FALSE(editor.canSave() && editor.chosenProperty()) << "nothing chosen yet";
    EXPECT_EQ(propertySubtitles(), QStringList {SlangUtils::tr(QStringLiteral("choosePropertyFirst"))});
    fillDrafts({QStringLiteral("Water bill"), QStringLiteral("Gate repair"), QStringLiteral("Sink repair")});
    // Three drafts on two properties make 3 x 2 = 6 records, the number in the save label. With
    // one property chosen below, the label falls to 3.
    runTask(editor.chooseProperties({QStringLiteral("p-1"), QStringLiteral("p-2")}));
    EXPECT_EQ(propertySubtitles(), QStringList {SlangUtils::tr(QStringLiteral("recordPropertyChangeable"))});
    EXPECT_EQ(editor.saveLabel(), SlangUtils::tr(QStringLiteral("save")) + QStringLiteral(" (6)"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("record-property-label"))->text(),
        QStringLiteral("2 ") + SlangUtils::tr(QStringLiteral("selected")));
    runTask(editor.chooseProperties({QStringLiteral("p-2")}));
    EXPECT_EQ(editor.saveLabel(), SlangUtils::tr(QStringLiteral("save")) + QStringLiteral(" (3)"));
    runTask(editor.chooseProperties({QStringLiteral("p-1"), QStringLiteral("p-2")}));

    auto *save = named<QAbstractButton>(QStringLiteral("record-save"));
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    settle();
    ASSERT_EQ(logs.writes.size(), 6) << logs.writes.join('\n').toStdString();
    // Draft by draft, each on the first property under its own id, on the second under a new one.
    const auto drafts = editor.logEntries().entries();
    // Two properties per draft put draft n at writes 2n and 2n + 1: writes 0 and 1 are the first
    // draft, and write 5 is the third draft on p-2.
    EXPECT_EQ(logs.writes[0], QStringLiteral("create p-1 Water bill ") + drafts[0].id);
    EXPECT_TRUE(logs.writes[1].startsWith(QStringLiteral("create p-2 Water bill ")));
    EXPECT_FALSE(logs.writes[1].endsWith(drafts[0].id));
    EXPECT_TRUE(logs.writes[5].startsWith(QStringLiteral("create p-2 Sink repair")));
    EXPECT_TRUE(waitUntil([&] { return logChanges > 0; }));
    // Events are run once more before the count is compared, so that a second signal still queued
    // would be seen.
    drainEvents();
    EXPECT_EQ(logChanges, 1) << "one change for the whole save";
    // A page opened directly has nothing to go back to: it goes to its list.
    EXPECT_TRUE(waitUntil([&] { return opened.contains(QStringLiteral("/expenses")); }));
}

TEST_F(RecordEditorTest, ASaveThatFailedHalfWayLocksThePropertiesAndIsRepeatedForTheRestOnly)
{
    auto &editor = open({.kind = PropertyRecordKind::issues});
    fillDrafts({QStringLiteral("Leaking roof"), QStringLiteral("Broken window")});
    runTask(editor.chooseProperties({QStringLiteral("p-1"), QStringLiteral("p-2")}));
    // Attempts 0 and 1 write Leaking roof on both properties. Attempt 2, Broken window on p-1,
    // fails and ends the save, so two of the four records are missing.
    logs.failAt = 2;
    runTask(editor.save());
    settle();
    ASSERT_EQ(logs.writes.size(), 2);
    EXPECT_TRUE(waitUntil([&] { return logChanges == 1; }))
        << "the written part of the failed save is signalled";
    ASSERT_TRUE(editor.errorText().has_value());
    EXPECT_EQ(*editor.errorText(), QStringLiteral("Unable to complete this request. Please try again."));
    // Part of the records exist on the chosen properties. Another choice now would leave the
    // drafts on different sets of properties, so the choice is locked.
    EXPECT_TRUE(editor.propertyLocked());
    EXPECT_EQ(editor.saveLabel(), SlangUtils::tr(QStringLiteral("save")) + QStringLiteral(" (2)"));
    auto *card = named<QLabel>(QStringLiteral("record-editor-error"));
    ASSERT_NE(card, nullptr);
    // Choosing other properties now changes nothing.
    runTask(editor.chooseProperties({QStringLiteral("p-2")}));
    EXPECT_EQ(editor.chosenProperties().size(), 2);

    runTask(editor.save());
    settle();
    // Two writes from the first attempt and two from the repeat. Leaking roof is not written
    // again.
    ASSERT_EQ(logs.writes.size(), 4) << logs.writes.join('\n').toStdString();
    EXPECT_TRUE(logs.writes[2].startsWith(QStringLiteral("create p-1 Broken window")));
    EXPECT_TRUE(logs.writes[3].startsWith(QStringLiteral("create p-2 Broken window")));
    // The repeat adds one signal of its own to the one sent for the failed attempt.
    EXPECT_TRUE(waitUntil([&] { return logChanges == 2; }));
}

TEST_F(RecordEditorTest, AnInlineEditorKeepsItsPropertyAndTellsItsHostWhetherItSaved)
{
    // Empty until the host is told, so a host that was never called can be told from one told
    // false.
    std::optional<bool> closed;
    auto &editor = open({.kind = PropertyRecordKind::expenses,
        .propertyId = QStringLiteral("p-2"),
        .isInline = true,
        .onClose = [&](bool changed) { closed = changed; }});
    EXPECT_FALSE(editor.multiProperty());
    EXPECT_TRUE(editor.propertyLocked());
    ASSERT_TRUE(editor.chosenProperty().has_value());
    // The two steps are the building and the room itself, taken from the path set up in the
    // fixture.
    EXPECT_EQ(editor.chosenProperty()->hierarchy.size(), 2u);
    EXPECT_NE(named(QStringLiteral("record-breadcrumb-p-1")), nullptr);
    EXPECT_EQ(editor.saveLabel(), SlangUtils::tr(QStringLiteral("save")));
    // The property section says the record stays with its property, not to choose one.
    EXPECT_EQ(propertySubtitles(), QStringList {SlangUtils::tr(QStringLiteral("recordPropertyFixed"))});

    QTest::mouseClick(named<QAbstractButton>(QStringLiteral("record-inline-cancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
    EXPECT_FALSE(*closed);

    // Cleared before the second editor opens, so the answer to the cancelled one cannot pass for
    // the answer to the save.
    closed.reset();
    auto &again = open({.kind = PropertyRecordKind::expenses,
        .propertyId = QStringLiteral("p-2"),
        .isInline = true,
        .onClose = [&](bool changed) { closed = changed; }});
    fillDrafts({QStringLiteral("Water bill")});
    runTask(again.save());
    ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
    EXPECT_TRUE(*closed);
    EXPECT_EQ(logs.writes.size(), 1);
}

// The record id is not among the rows, so the read succeeds but finds nothing. The page must then
// offer no fields and no save, only the reason and a way to read again.
TEST_F(RecordEditorTest, ARecordGoneMeanwhileShowsWhyAndOnlyRetry)
{
    auto &editor = open({.kind = PropertyRecordKind::issues,
        .propertyId = QStringLiteral("p-1"),
        .recordId = QStringLiteral("gone")});
    ASSERT_TRUE(editor.errorText().has_value());
    EXPECT_EQ(
        *editor.errorText(), QStringLiteral("This record is unavailable or you no longer have access."));
    EXPECT_NE(named(QStringLiteral("record-editor-retry")), nullptr);
    EXPECT_EQ(named(QStringLiteral("record-details-section")), nullptr);
    EXPECT_FALSE(editor.canSave());
    // Read in the landlord's language, also after a switch while shown.
    const auto shownError = [&] {
        auto *label = named<QLabel>(QStringLiteral("record-editor-error"));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(shownError(), *editor.errorText());
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    // Looked up while Amharic is in force, since the lookup answers in the current language.
    const QString amharic = SlangUtils::tr(QStringLiteral("recordUnavailableNoAccess"));
    const QString shownInAmharic = shownError();
    // English is set again before the comparisons. The language is shared by the whole process,
    // and the checks after this one expect English.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    EXPECT_EQ(shownInAmharic, amharic);
    // Makes sure the two languages differ here; with equal texts the check of the switch would
    // prove nothing.
    EXPECT_NE(amharic, *editor.errorText());
    EXPECT_EQ(shownError(), *editor.errorText());

    // Retry reads again and finds it once it is there.
    pms::PropertyRecordRow row;
    row.property = stored.value(QStringLiteral("p-1"));
    properties::PropertyLogModel log;
    log.id = QStringLiteral("gone");
    log.propertyId = QStringLiteral("p-1");
    log.title = QStringLiteral("Mold growth");
    log.logType = core::LogType::issue;
    row.log = log;
    // The record appears under the id the editor was opened with, so pressing Retry is enough to
    // fill the form.
    records.rows.push_back(row);
    QTest::mouseClick(named<QAbstractButton>(QStringLiteral("record-editor-retry")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(editor.errorText().has_value());
    EXPECT_NE(named(QStringLiteral("record-details-section")), nullptr);
    EXPECT_TRUE(editor.logEntries().editingExisting());
    EXPECT_EQ(named(QStringLiteral("add-custom-log-entry")), nullptr) << "one existing log, no more drafts";
}

TEST_F(RecordEditorTest, AnOwnerIsShownAsStoredAndSavedUnderOneIdWhateverTheAttempts)
{
    pms::PropertyRecordRow row;
    row.property = stored.value(QStringLiteral("p-1"));
    properties::PropertyOwner owner;
    owner.id = QStringLiteral("o-1");
    owner.name = QStringLiteral("Almaz Bekele");
    owner.ownershipPercentage = 25;
    row.owner = owner;
    records.rows.push_back(row);
    open({.kind = PropertyRecordKind::owners,
        .propertyId = QStringLiteral("p-1"),
        .recordId = QStringLiteral("o-1")});
    auto *share = named<core::CraftedTextFormField>(QStringLiteral("owner-percentage"));
    ASSERT_NE(share, nullptr);
    // The stored number 25 is shown without a decimal part.
    EXPECT_EQ(share->text(), QStringLiteral("25")) << "as the landlord typed it";
    EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("owner-name"))->text(),
        QStringLiteral("Almaz Bekele"));

    // A new owner: both attempts write the same id (the repository fake records the calls).
    repository.failure = core::Failure {};
    // The fake fails while failure is set but still records the owner it was given. Both attempts
    // can therefore be compared afterwards.
    auto &editor = open({.kind = PropertyRecordKind::owners, .propertyId = QStringLiteral("p-1")});
    EXPECT_FALSE(editor.multiProperty());
    type(QStringLiteral("owner-name"), QStringLiteral("Kebede Alemu"));
    runTask(editor.save());
    settle();
    ASSERT_TRUE(editor.errorText().has_value());
    repository.failure.reset();
    runTask(editor.save());
    settle();
    EXPECT_EQ(repository.calls, (QStringList {"add owner p-1", "add owner p-1"}));
    ASSERT_EQ(repository.addedOwners.size(), 2u);
    // The id belongs to the form, not to the attempt. If the first write had reached the store and
    // only its answer was lost, a new id would make a second owner.
    EXPECT_EQ(repository.addedOwners[0].id, repository.addedOwners[1].id);
    EXPECT_EQ(repository.addedOwners[1].name, QStringLiteral("Kebede Alemu"));
    EXPECT_EQ(repository.addedOwners[1].ownershipPercentage, std::nullopt)
        << "an empty share is stored as none";
}

// Saved with no property, the page asks for one in the language the landlord reads, also after a
// switch of language.
TEST_F(RecordEditorTest, AMissingPropertyIsAskedForInTheLanguageShown)
{
    // No property is given, so the save stops at that check and shows its message instead of
    // writing.
    auto &editor = open({.kind = PropertyRecordKind::owners});
    type(QStringLiteral("owner-name"), QStringLiteral("Almaz"));
    runTask(editor.save());
    drainEvents();
    const auto shownError = [&] {
        auto *label = named<QLabel>(QStringLiteral("record-editor-error"));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(shownError(), SlangUtils::tr(QStringLiteral("choosePropertyFirst")));
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    const QString amharic = SlangUtils::tr(QStringLiteral("choosePropertyFirst"));
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    // Guards the comparison after the next switch: if the Amharic text were the English one, an
    // error left untranslated would pass.
    EXPECT_NE(amharic, QStringLiteral("Choose a property first."));
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    // The error was raised in English and must follow the language while it is shown, not keep the
    // words it was raised with.
    EXPECT_EQ(shownError(), amharic);
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    EXPECT_EQ(shownError(), QStringLiteral("Choose a property first."));
}

TEST_F(RecordEditorTest, LeavingWithUnsavedInputAsksFirst)
{
    auto &editor = open({.kind = PropertyRecordKind::owners});
    type(QStringLiteral("owner-name"), QStringLiteral("Almaz"));
    // One typed field is enough to make leaving ask first.
    ASSERT_TRUE(editor.isDirty());
    editor.back();
    drainEvents();
    QAbstractButton *cancel = visibleButton(SlangUtils::tr(QStringLiteral("cancel")));
    ASSERT_NE(cancel, nullptr) << "the discard question";
    QTest::mouseClick(cancel, Qt::LeftButton);
    drainEvents();
    // Cancelling keeps both the page and its text: no list was opened.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(
        named<core::CraftedTextFormField>(QStringLiteral("owner-name"))->text(), QStringLiteral("Almaz"));

    // Once the first question has gone, the second is asked.
    QAbstractButton *discard = nullptr;
    // The answered question is removed by a deferred deletion, which is run by hand here. back()
    // is called only while no cancel button is visible, so a question already shown is not asked a
    // second time. The condition also stores the discard button it finds.
    waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!visibleButton(SlangUtils::tr(QStringLiteral("cancel"))))
            editor.back();
        drainEvents();
        return (discard = visibleButton(SlangUtils::tr(QStringLiteral("discard")))) != nullptr;
    });
    ASSERT_NE(discard, nullptr);
    QTest::mouseClick(discard, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return opened.contains(QStringLiteral("/owners")); }));
}

TEST_F(RecordEditorTest, AChangeOfAccountEmptiesTheFormAndStopsIt)
{
    auto &editor = open({.kind = PropertyRecordKind::owners, .propertyId = QStringLiteral("p-1")});
    type(QStringLiteral("owner-name"), QStringLiteral("Almaz"));
    ASSERT_TRUE(editor.canSave());
    // Another landlord signs in while the form holds the first one's input. Both the text and the
    // chosen property have to go, or they could be saved for the wrong account.
    session.updateUser(leasetest::landlord(QStringLiteral("owner-2")));
    drainEvents();
    ASSERT_TRUE(editor.errorText().has_value());
    EXPECT_EQ(*editor.errorText(),
        QStringLiteral("Your account or access changed. Return to the list and open this form again."));
    EXPECT_FALSE(editor.canSave());
    EXPECT_FALSE(editor.chosenProperty().has_value());
    EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("owner-name"))->text(), QString());
    // Saving is tried in spite of canSave() being false, and still nothing may reach the
    // repository.
    runTask(editor.save());
    EXPECT_TRUE(repository.calls.isEmpty());
}

// The editor's property choice is the shared picker on its cards, locked once another account signs in.
TEST_F(RecordEditorTest, ThePropertiesOfANewExpenseAreChosenInTheSharedPickerOfTheAccount)
{
    auto &editor = open({.kind = PropertyRecordKind::expenses});
    QTest::mouseClick(named(QStringLiteral("record-property-selector")), Qt::LeftButton);
    properties::MultiPropertySelectionDialog *picker = nullptr;
    // The picker opens and loads on its own time. The test goes on only once it exists and has
    // stopped being busy.
    ASSERT_TRUE(waitUntil([&] {
        picker = editor.window()->findChild<properties::MultiPropertySelectionDialog *>();
        return picker && !picker->isBusy();
    }));
    EXPECT_TRUE(picker->showsGrid());
    auto *dialog = editor.window()->findChild<core::CraftedDialog *>(QStringLiteral("multiPropertyPicker"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->confirmButton()->text(), SlangUtils::tr(QStringLiteral("selectProperties")));
    EXPECT_TRUE(picker->selection().selectedIds().isEmpty()) << "nothing chosen yet";

    // The picker was opened for owner-1, so its properties do not belong to the new account. It
    // says so and its choice can no longer be confirmed.
    session.updateUser(leasetest::landlord(QStringLiteral("owner-2")));
    drainEvents();
    EXPECT_EQ(picker->errorText(), SlangUtils::tr(QStringLiteral("pickerScopeChanged")));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    dialog->dismiss();
}

// Several rows chosen on the records page go in one run after one question, with one change signalled.
TEST_F(RecordEditorTest, RowsChosenTogetherOnTheRecordsPageAreDeletedInOneRun)
{
    for (const char *id : {"l-1", "l-2", "l-3"}) {
        pms::PropertyRecordRow row;
        row.property = stored.value(QStringLiteral("p-1"));
        properties::PropertyLogModel log;
        log.id = QString::fromLatin1(id);
        log.propertyId = QStringLiteral("p-1");
        log.title = QStringLiteral("Issue ") + log.id;
        log.logType = core::LogType::issue;
        log.createdAt = core::Clock::system().now();
        row.log = log;
        records.rows.push_back(row);
    }
    auto list = shownRecords(PropertyRecordKind::issues, services());
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 3; }));
    auto *many = list->findChild<QAbstractButton *>(QStringLiteral("recordsDeleteSelected"));
    EXPECT_FALSE(many->isVisible()) << "offered from two rows on";
    view->setFocus();
    // Picks the first and the third row and leaves out the one between. A run that deleted a range
    // instead of the chosen rows would show up as "delete l-2".
    view->setCurrentIndex(view->model()->index(0, 0));
    view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::Select);
    drainEvents();
    ASSERT_TRUE(many->isVisible());
    EXPECT_TRUE(many->text().endsWith(QStringLiteral("(2)")));
    QTest::mouseClick(many, Qt::LeftButton);
    drainEvents();
    QAbstractButton *confirm = nullptr;
    // Several buttons may be named "delete". The button pressed above and the one for a single
    // record are left out, so what remains is the one that confirms the question.
    for (auto *button : list->window()->findChildren<QAbstractButton *>())
        if (button->isVisible() && button != many
            && button->accessibleName() == SlangUtils::tr(QStringLiteral("delete"))
            && button->objectName() != QStringLiteral("recordsDelete"))
            confirm = button;
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logs.writes.size() == 2; }));
    // The deletions follow the order of the list, one after the other.
    EXPECT_EQ(logs.writes, (QStringList {"delete l-1", "delete l-3"}));
    EXPECT_TRUE(waitUntil([&] { return logChanges == 1; }));
    // Run after the first signal was seen, so that a second one, sent per record, would still be
    // counted.
    drainEvents();
    EXPECT_EQ(logChanges, 1);
}

// The record edited changed elsewhere while the form is open: the fields the user left take the
// change, what the user typed stays and the page says so, with a way back to the stored record; the
// save builds on the stored record (it wrote the record as opened, undoing a resolution made meanwhile).
TEST_F(RecordEditorTest, AChangeOfTheRecordMadeElsewhereKeepsWhatIsTyped)
{
    const auto notice = [&]() -> core::StoredRecordNotice * {
        for (auto *shown : page->findChildren<core::StoredRecordNotice *>())
            if (shown->isVisible())
                return shown;
        return nullptr;
    };
    auto &expense = openExpense();
    // Only the title is touched. The amount and the status stay as the user left them and may
    // follow the stored record.
    type(QStringLiteral("log-title-l-1"), QStringLiteral(" fixed"));
    // The stored record changes behind the open editor, and the notice below makes the editor read
    // it again.
    records.rows.back().log->amount = 450;
    records.rows.back().log->resolvedAt = core::Clock::system().now();
    notifier.notify(core::DataType::log);
    ASSERT_TRUE(waitUntil([&] { return expense.storedChanged(); }));
    drainEvents();
    // The amount was not typed here, so it takes the stored 450 in place of the 300 it was opened
    // with.
    EXPECT_EQ(
        named<core::CraftedTextFormField>(QStringLiteral("log-amount-l-1"))->text(), QStringLiteral("450"));
    EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("log-title-l-1"))->text(),
        QStringLiteral("Record l-1 fixed"));
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->message(), SlangUtils::tr(QStringLiteral("storedRecordChanged")));
    writeScreens(expense, QStringLiteral("record-editor-changed-elsewhere"));
    ASSERT_NE(notice(), nullptr) << "the notice stays in every look";
    runTask(expense.save());
    settle();
    ASSERT_TRUE(logs.last.has_value()) << logs.writes.join('\n').toStdString();
    // The write joins both sides: the title from the form, the amount and the resolution from the
    // record as stored now.
    EXPECT_EQ(logs.last->title, QStringLiteral("Record l-1 fixed"));
    EXPECT_EQ(logs.last->amount, 450.0);
    EXPECT_TRUE(logs.last->resolvedAt.has_value()) << "the resolution made elsewhere stays";

    // An owner: the share changed elsewhere, the e-mail typed here; then the stored owner taken.
    pms::PropertyRecordRow row;
    row.property = stored.value(QStringLiteral("p-1"));
    properties::PropertyOwner owner;
    owner.id = QStringLiteral("o-1");
    owner.name = QStringLiteral("Almaz Bekele");
    owner.ownershipPercentage = 25;
    row.owner = owner;
    records.rows.push_back(row);
    auto &owners = open({.kind = PropertyRecordKind::owners,
        .propertyId = QStringLiteral("p-1"),
        .recordId = QStringLiteral("o-1")});
    type(QStringLiteral("owner-email"), QStringLiteral("almaz@example.com"));
    // The share changes elsewhere while the email was typed here, so the two sides touch different
    // fields and neither may be lost.
    records.rows.back().owner->ownershipPercentage = 40;
    notifier.notify(core::DataType::property);
    ASSERT_TRUE(waitUntil([&] { return owners.storedChanged(); }));
    drainEvents();
    EXPECT_EQ(
        named<core::CraftedTextFormField>(QStringLiteral("owner-percentage"))->text(), QStringLiteral("40"));
    EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("owner-email"))->text(),
        QStringLiteral("almaz@example.com"));
    ASSERT_NE(notice(), nullptr);
    // Taking the stored record drops the typed email, since the stored owner has none. The share
    // was already the stored one and stays 40, and the notice goes.
    QTest::mouseClick(notice()->useStoredButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !owners.storedChanged() && notice() == nullptr; }));
    EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("owner-email"))->text(), QString());
    EXPECT_EQ(
        named<core::CraftedTextFormField>(QStringLiteral("owner-percentage"))->text(), QStringLiteral("40"));
}

// The record read again as it was (another record written) is no change made elsewhere: what the
// user typed brings no notice. A change that reaches the page only as projected rows (a sync tells
// no change of the logs it received) fills the fields the user left. The form said the record had
// changed on every re-read while anything was typed, and never heard of a log received by a sync.
TEST_F(RecordEditorTest, ARecordReadAgainUnchangedBringsNoNoticeAndAProjectedChangeReachesTheForm)
{
    auto &expense = openExpense();
    type(QStringLiteral("log-title-l-1"), QStringLiteral(" fixed"));
    int reads = records.pageReads;
    notifier.notify(core::DataType::log);
    // Waiting for a further read matters: without it the check that nothing changed would pass
    // simply because nothing had been read yet.
    ASSERT_TRUE(waitUntil([&] { return records.pageReads > reads; }));
    drainEvents();
    EXPECT_FALSE(expense.storedChanged());

    reads = records.pageReads;
    records.rows.back().log->amount = 450;
    // No notice goes out for this change. The projected rows alone must make the form read again.
    projected.send({QStringLiteral("owner-1")});
    ASSERT_TRUE(waitUntil([&] { return records.pageReads > reads; }));
    // The read count rises before the answer is in the form, so the field itself is waited for.
    ASSERT_TRUE(waitUntil([&] {
        auto *amount = named<core::CraftedTextFormField>(QStringLiteral("log-amount-l-1"));
        return amount && amount->text() == QStringLiteral("450");
    }));
    EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("log-title-l-1"))->text(),
        QStringLiteral("Record l-1 fixed"));
    EXPECT_TRUE(expense.storedChanged()) << "typed and changed elsewhere";
}

// No rental terms: the property page's last tab reads nothing.
class NoRentalTerms final : public properties::PropertyRentalTermsAccess {
public:
    QCoro::Task<properties::RentalTermsSnapshot> load(QString propertyId) override
    {
        properties::RentalTermsSnapshot snapshot;
        snapshot.property.propertyId = propertyId;
        co_return snapshot;
    }
    QCoro::Task<properties::PropertyModel> save(QString, lease::RentalPolicy, std::optional<QString>) override
    {
        co_return properties::PropertyModel {};
    }
};

// The property's page closed while it counts its open issues (the window closed, another property
// chosen): the count stops there. The expenses were then read through the services of the page gone.
TEST_F(RecordEditorTest, APropertyPageClosedWhileItCountsItsRecordsReadsNoFurther)
{
    catalogue::PropertyBloc bloc(repository, session, notifier);
    auto details = std::make_unique<properties::PropertyDetailsPage>(
        properties::PropertyDetailsPage::Services {.bloc = bloc,
            .records = services(),
            .rentalTerms = [] { return std::make_shared<NoRentalTerms>(); }},
        QStringLiteral("p-1"), router.context());
    details->resize(1280, 720);
    details->show();
    ASSERT_TRUE(waitUntil([&] { return details->showsTabs(); }));
    drainEvents();
    // Starts from a quiet page: each summary read that began has also ended, so the next one to
    // start is the one caused by F5.
    ASSERT_TRUE(waitUntil([&] { return records.summariesRead == records.summaryReads; }));
    records.heldSummary = true;
    const int reads = records.summaryReads;
    QTest::keyClick(details.get(), Qt::Key_F5);
    // One summary read is under way and held. The page is destroyed exactly here, in the middle of
    // its counting.
    ASSERT_TRUE(waitUntil([&] { return records.summaryReads == reads + 1; }));
    details.reset();
    records.heldSummary = false;
    ASSERT_TRUE(waitUntil([&] { return records.summariesRead == reads + 1; }));
    drainEvents();
    // A page that went on counting would have asked for the next summary, making reads + 2.
    EXPECT_EQ(records.summaryReads, reads + 1);
}

// A property renamed elsewhere tells its notice before the read model holds the new row, and the
// projection follows: the page ends on the row as projected, also when the read the notice started
// answers last. That older answer replaced the newer one, so the page kept the old name.
TEST_F(RecordEditorTest, APropertyPageEndsOnTheRowProjectedAfterTheNoticeWhicheverReadAnswersLast)
{
    catalogue::PropertyBloc bloc(repository, session, notifier);
    bool holdNext = false, released = false;
    int asked = 0, answered = 0;
    // A copy of the services with one function replaced. The other functions still lead to the
    // fixture's fakes.
    properties::PropertyRecordServices reads = services();
    // The row as the read model holds it when asked; the read held answers once released.
    reads.propertyForEdit
        = [&](bool, QString, QString id, QString) -> QCoro::Task<std::optional<properties::PropertyModel>> {
        // Counts reads that started, while answered counts those that ended. They are equal when
        // no read is waiting.
        ++asked;
        // The row is copied before the wait. That makes a held read answer with the old name even
        // though the stored property has changed in the meantime.
        const std::optional<properties::PropertyModel> now
            = stored.contains(id) ? std::optional(stored.value(id)) : std::nullopt;
        // Takes the flag and clears it in one step, so one read is held and those after it answer
        // at once.
        const bool held = std::exchange(holdNext, false);
        while (held && !released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ++answered;
        co_return now;
    };
    auto details = std::make_unique<properties::PropertyDetailsPage>(
        properties::PropertyDetailsPage::Services {
            .bloc = bloc, .records = reads, .rentalTerms = [] { return std::make_shared<NoRentalTerms>(); }},
        QStringLiteral("p-1"), router.context());
    details->resize(1280, 720);
    details->show();
    ASSERT_TRUE(waitUntil([&] { return details->showsTabs(); }));
    drainEvents();
    const auto title
        = [&] { return details->findChild<QLabel *>(QStringLiteral("propertyDetailsTitle"))->text(); };
    ASSERT_EQ(title(), QStringLiteral("Tower A"));

    holdNext = true;
    const int before = asked;
    notifier.notify(core::DataType::property);
    // The held read has taken its copy by now. Only then may the name change, otherwise both reads
    // would carry the new one and the order would not matter.
    ASSERT_TRUE(waitUntil([&] { return asked == before + 1; }));
    stored[QStringLiteral("p-1")].propertyName = QStringLiteral("Tower Alpha");
    projected.send({QStringLiteral("owner-1")});
    // The newer read overtakes the held one, and the page shows the new name first.
    ASSERT_TRUE(waitUntil([&] { return title() == QStringLiteral("Tower Alpha"); }))
        << "the projected row was not read";
    released = true;
    // The held read now answers last with "Tower A". The title, the property and the form values
    // must all ignore it.
    ASSERT_TRUE(waitUntil([&] { return answered == asked; }));
    drainEvents();
    EXPECT_EQ(title(), QStringLiteral("Tower Alpha"));
    EXPECT_EQ(details->property()->propertyName, QStringLiteral("Tower Alpha"));
    EXPECT_EQ(details->formValues().name, QStringLiteral("Tower Alpha"));
}

// A new record's property renamed elsewhere while the form is open: the form names it anew and
// keeps the drafts typed.
TEST_F(RecordEditorTest, ANewRecordsPropertyRenamedElsewhereIsNamedAnewAndTheDraftsStay)
{
    // Looks for the text inside any visible label, since the property's name may stand within a
    // longer one. Before the change "Room 101A" is nowhere, so finding it proves the new name
    // arrived.
    const auto shows = [&](const QString &text) {
        for (const QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(text))
                return true;
        return false;
    };
    auto &editor = open({.kind = PropertyRecordKind::expenses, .propertyId = QStringLiteral("p-2")});
    ASSERT_TRUE(shows(QStringLiteral("Room 101")));
    fillDrafts({QStringLiteral("Paint")});
    // The id is kept to find the same draft's fields afterwards. If the form had been filled anew,
    // the draft would have another id and the lookup would give null.
    const QString draft = editor.logEntries().entries().front().id;

    stored[QStringLiteral("p-2")].propertyName = QStringLiteral("Room 101A");
    // The name stands in two places, in the property and in the last step of its path. Both are
    // changed, as a real read would give them.
    records.paths[QStringLiteral("p-2")].back().property = stored.value(QStringLiteral("p-2"));
    notifier.notify(core::DataType::property);
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("Room 101A")); }));
    EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("log-title-") + draft)->text(),
        QStringLiteral("Paint"));
    EXPECT_EQ(named<core::CraftedTextFormField>(QStringLiteral("log-amount-") + draft)->text(),
        QStringLiteral("1,500"));
}

// Closing the page while a bulk deletion waits on a write: the run stops there, reads nothing of the
// page gone, and what it deleted is still published once.
TEST_F(RecordEditorTest, ClosingTheRecordsPageDuringABulkDeletionStopsItAndPublishesWhatItDeleted)
{
    for (const char *id : {"l-1", "l-2", "l-3"})
        records.rows.push_back(
            logRow(stored.value(QStringLiteral("p-1")), QString::fromLatin1(id), core::LogType::issue));
    auto list = shownRecords(PropertyRecordKind::issues, services());
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 3; }));
    view->setFocus();
    view->selectAll();
    drainEvents();
    auto *many = list->findChild<QAbstractButton *>(QStringLiteral("recordsDeleteSelected"));
    ASSERT_TRUE(many->isVisible());
    // Makes the first deletion wait, so the page can be closed while the run is in the middle of
    // it.
    logs.holdDeletes = true;
    QTest::mouseClick(many, Qt::LeftButton);
    drainEvents();
    QAbstractButton *confirm = nullptr;
    for (auto *button : list->window()->findChildren<QAbstractButton *>())
        if (button->isVisible() && button != many
            && button->accessibleName() == SlangUtils::tr(QStringLiteral("delete"))
            && button->objectName() != QStringLiteral("recordsDelete"))
            confirm = button;
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The button is disabled while the run is going, which shows that the first deletion has
    // begun.
    ASSERT_TRUE(waitUntil([&] { return !many->isEnabled(); })) << "the run started";
    drainEvents();
    // The page goes while its run waits. The deletion already started may finish; the other two
    // must not start.
    list.reset();
    logs.holdDeletes = false;
    EXPECT_TRUE(waitUntil([&] { return logChanges == 1; }));
    drainEvents();
    // The one finished deletion is real, so it has to be signalled although the page that started
    // it is gone.
    EXPECT_EQ(logs.writes, QStringList {"delete l-1"});
    EXPECT_EQ(logChanges, 1);
}

// A failed read says why beside Retry, which reads the page again; a failed summary takes the
// metrics strip away instead of leaving its placeholder figures, and the results line then counts
// the rows read.
TEST_F(RecordEditorTest, AFailedReadOfTheRecordsPageSaysWhyBesideRetry)
{
    records.rows.push_back(
        logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-1"), core::LogType::issue));
    // One list read fails and the next succeeds, while the summary keeps failing. Retry therefore
    // brings the rows but not the metrics.
    records.failingReads = 1;
    records.failingSummary = true;
    auto list = shownRecords(PropertyRecordKind::issues, services());
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    auto *retry = list->findChild<QAbstractButton *>(QStringLiteral("recordsRetry"));
    auto *metrics = list->findChild<QWidget *>(QStringLiteral("recordsMetrics"));
    auto *results = list->findChild<QLabel *>(QStringLiteral("recordsResults"));
    ASSERT_TRUE(retry && metrics && results);
    // Retry shows for the failed rows, and the metrics hide for the failed summary. Both answers
    // are waited for together, since either may come first.
    ASSERT_TRUE(waitUntil([&] { return retry->isVisible() && !metrics->isVisible(); }));
    EXPECT_EQ(retry->accessibleName(), SlangUtils::tr(QStringLiteral("retry")));
    EXPECT_FALSE(list->findChild<QLabel *>(QStringLiteral("recordsError"))->text().isEmpty());
    EXPECT_EQ(view->model()->rowCount(), 0);

    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 1 && !retry->isVisible(); }));
    drainEvents();
    EXPECT_FALSE(metrics->isVisible()) << "the summary failed again";
    // Without a summary no total is known, so the line tells only how many rows are loaded.
    EXPECT_EQ(results->text(),
        SlangUtils::tr(
            QStringLiteral("loadedResultsCount"), {}, {{QStringLiteral("count"), QStringLiteral("1")}}));

    // With a summary: the rows read of those that match.
    records.failingSummary = false;
    records.summary = {.total = 4, .unresolved = 3, .resolved = 1, .properties = 1};
    list->reload();
    ASSERT_TRUE(waitUntil([&] { return metrics->isVisible() && list->summary().has_value(); }));
    drainEvents();
    // One row is loaded and the summary speaks of four, so the line reads 1 of 4.
    EXPECT_EQ(results->text(),
        SlangUtils::tr(QStringLiteral("resultsCount"), {},
            {{QStringLiteral("visible"), QStringLiteral("1")},
                {QStringLiteral("total"), QStringLiteral("4")}}));
}

// The status filter and the search are cleared by one press, shown while either is set; the
// period's name opens its picker; a new record can be added to the selected record's property.
TEST_F(RecordEditorTest, TheRecordsPageClearsItsFiltersPicksItsPeriodAndAddsToAGroupsProperty)
{
    router.addRoute({.path = QStringLiteral("/expenses/new"),
        .name = QStringLiteral("expenses-new"),
        .page = [this](const routing::PageRequest &request) -> QWidget * {
            opened << request.route.location;
            return new QWidget(request.parent);
        }});
    records.rows.push_back(
        logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-1"), core::LogType::expense));
    records.summary = {.total = 3, .unresolved = 2, .resolved = 1, .properties = 1};
    std::optional<bool> pickedMonthly;
    // A day with no time part in local time. The period taken from it is the first day of its
    // month in the Ethiopian calendar, worked out by the same service in the check below.
    const core::DateTime chosen = core::DateTime::fromQDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // Replaces the picker with one that notes whether months were asked for and answers with the
    // chosen day.
    properties::PropertyRecordServices withPicker = services();
    withPicker.pickPeriod
        = [&](QWidget *, bool monthly, core::DateTime) -> QCoro::Task<std::optional<core::DateTime>> {
        pickedMonthly = monthly;
        co_return chosen;
    };
    auto list = shownRecords(PropertyRecordKind::expenses, std::move(withPicker));
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    auto *clear = list->findChild<QAbstractButton *>(QStringLiteral("recordsClearFilters"));
    auto *results = list->findChild<QLabel *>(QStringLiteral("recordsResults"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 1 && list->summary().has_value(); }));
    drainEvents();
    const auto resultsOf = [](int visible, int total) {
        return SlangUtils::tr(QStringLiteral("resultsCount"), {},
            {{QStringLiteral("visible"), QString::number(visible)},
                {QStringLiteral("total"), QString::number(total)}});
    };
    EXPECT_EQ(results->text(), resultsOf(1, 3));
    EXPECT_FALSE(clear->isVisible());

    QTest::mouseClick(
        list->findChild<QAbstractButton *>(QStringLiteral("recordsStatus-true")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return clear->isVisible() && list->summary().has_value(); }));
    // The fake's summary is the same as before, so the total of 1 instead of 3 comes from the page
    // taking the resolved figure for this status.
    EXPECT_EQ(results->text(), resultsOf(1, 1)) << "the resolved ones";
    auto *search = list->findChild<QLineEdit *>(QStringLiteral("recordsSearch"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("roof"));
    // One press has to undo both the status and the typed search.
    EXPECT_EQ(clear->accessibleName(), SlangUtils::tr(QStringLiteral("clearFilters")));
    QTest::mouseClick(clear, Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(list->statusFilter(), std::nullopt);
    EXPECT_FALSE(clear->isVisible());

    // The period's button is used after the monthly view is chosen, and its name then asks for a
    // month. The picker must be told the same, which pickedMonthly checks.
    QTest::mouseClick(list->findChild<QAbstractButton *>(QStringLiteral("recordsMonthly")), Qt::LeftButton);
    auto *period = list->findChild<QAbstractButton *>(QStringLiteral("recordsPeriod"));
    ASSERT_TRUE(period->isEnabled());
    EXPECT_TRUE(period->accessibleName().startsWith(SlangUtils::tr(QStringLiteral("selectMonth"))));
    QTest::mouseClick(period, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pickedMonthly.has_value(); }));
    EXPECT_TRUE(*pickedMonthly);
    EXPECT_TRUE(waitUntil(
        [&] { return list->periodStart() == core::EthiopianCalendarService::getFirstDayOfMonth(chosen); }));

    // The new period is read before a record is chosen. A read that arrives later could take the
    // choice away again.
    ASSERT_TRUE(
        waitUntil([&] { return view->model()->rowCount() == 1 && !view->model()->canFetchMore({}); }));
    view->setCurrentIndex(view->model()->index(0, 0));
    drainEvents();
    auto *here = list->findChild<QAbstractButton *>(QStringLiteral("recordsAddHere"));
    ASSERT_TRUE(here->isVisible());
    EXPECT_TRUE(here->accessibleName().contains(QStringLiteral("Tower A")));
    QTest::mouseClick(here, Qt::LeftButton);
    drainEvents();
    ASSERT_FALSE(opened.isEmpty());
    // The new record is opened with the property of the chosen row already filled in.
    EXPECT_EQ(opened.last(), QStringLiteral("/expenses/new?propertyId=p-1"));
}

// The records page reads again when the calendar changes (its period is bounded in the calendar in
// force), and reads nothing while hidden: what changed meanwhile is read when it is shown again.
TEST_F(RecordEditorTest, TheRecordsPageReadsAgainForAnotherCalendarAndNotWhileHidden)
{
    records.rows.push_back(
        logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-1"), core::LogType::expense));
    auto list = shownRecords(PropertyRecordKind::expenses, services());
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 1 && list->summary().has_value(); }));
    drainEvents();

    int before = records.summaryReads;
    // Only the calendar setting is announced, with no change of data. The summary must still be
    // read again, because the bounds of the period differ between calendars.
    environment.changes().settingsChanged({routing::PageSetting::calendar});
    EXPECT_TRUE(waitUntil([&] { return records.summaryReads > before; })) << "another calendar";

    ASSERT_TRUE(waitUntil([&] { return list->summary().has_value(); }));
    drainEvents();
    list->hide();
    before = records.summaryReads;
    // A notice and a projection both arrive while the page is hidden; either would make a visible
    // page read.
    notifier.notifyBatch({core::DataType::log});
    environment.changes().publish({.projection = true});
    // That nothing is read cannot be waited for as an event, so the test gives a delayed read time
    // to start before it compares.
    QTest::qWait(400);
    EXPECT_EQ(records.summaryReads, before) << "read while hidden";
    list->show();
    // Showing the page makes up for what was announced while it was hidden, without a further
    // notice.
    EXPECT_TRUE(waitUntil([&] { return records.summaryReads > before; })) << "shown again";
    ASSERT_TRUE(waitUntil([&] { return list->summary().has_value(); }));
    drainEvents();
}

// A record changed elsewhere while the page is shown: the rows are read again in place, and the
// record the landlord chose stays chosen with its actions (a fresh read dropped the choice).
TEST_F(RecordEditorTest, AChangeElsewhereReadsTheRecordsAgainAndKeepsTheChosenOne)
{
    for (const char *id : {"l-1", "l-2"})
        records.rows.push_back(
            logRow(stored.value(QStringLiteral("p-1")), QString::fromLatin1(id), core::LogType::issue));
    auto list = shownRecords(PropertyRecordKind::issues, services());
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 2 && list->summary().has_value(); }));
    drainEvents();
    // The second row is chosen, not the first. A list that was simply filled anew and went back to
    // its start would be noticed.
    view->setCurrentIndex(view->model()->index(1, 0));
    drainEvents();
    auto *remove = list->findChild<QAbstractButton *>(QStringLiteral("recordsDelete"));
    ASSERT_TRUE(remove && remove->isEnabled());

    records.rows[0].log->title = QStringLiteral("Leaking roof");
    const int before = records.pageReads;
    notifier.notifyBatch({core::DataType::log});
    // Both are needed: a new read has started, and its rows have replaced the old ones in the
    // list.
    ASSERT_TRUE(waitUntil([&] {
        return records.pageReads > before && !list->rows().empty()
            && list->rows().front().log->title == QStringLiteral("Leaking roof");
    }));
    drainEvents();
    EXPECT_EQ(view->currentIndex().row(), 1);
    EXPECT_TRUE(remove->isEnabled());
}

// Resolving an expense or an issue first asks who paid: a dismissed question writes nothing, a
// tenancy's payment goes to the contract finances, the landlord's resolves the record.
TEST_F(RecordEditorTest, ResolvingARecordAsksWhoPaidFirst)
{
    records.rows.push_back(
        logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-1"), core::LogType::issue));
    // The answers are taken from the front, one per question: dismissed, paid by the tenant, paid
    // by the landlord. A fourth question would find the list empty.
    QList<std::optional<lease::RentalExpenseSettlement>> answers;
    lease::RentalExpenseSettlement tenant;
    tenant.contractId = QStringLiteral("c-1");
    tenant.tenantId = QStringLiteral("t-1");
    tenant.funding = lease::RentalFunding::tenant;
    tenant.amount = 300;
    tenant.agreed = true;
    lease::RentalExpenseSettlement landlord;
    landlord.funding = lease::RentalFunding::landlord;
    landlord.amount = 300;
    answers << std::nullopt << tenant << landlord;
    int asked = 0;
    QStringList throughTenancy;
    properties::PropertyRecordServices withFunding = services();
    withFunding.askFunding
        = [&](QWidget *,
              properties::PropertyLog) -> QCoro::Task<std::optional<lease::RentalExpenseSettlement>> {
        ++asked;
        co_return answers.takeFirst();
    };
    // Stands for the contract finances. It notes the record and the contract and writes no log, so
    // logs.writes shows only what the page writes itself.
    withFunding.resolveThroughTenancy
        = [&](properties::PropertyLog shown, lease::RentalExpenseSettlement settlement) -> QCoro::Task<> {
        throughTenancy << shown.id + QStringLiteral(" by ") + settlement.contractId;
        co_return;
    };
    auto list = shownRecords(PropertyRecordKind::issues, std::move(withFunding));
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 1 && list->summary().has_value(); }));
    view->setCurrentIndex(view->model()->index(0, 0));
    drainEvents();
    auto *toggle = list->findChild<QAbstractButton *>(QStringLiteral("recordsToggle"));
    // Taken before the first press, to show that a dismissed question does not even read the list
    // again.
    const int summaries = records.summaryReads;
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The button is enabled again only when the question has been dealt with, so the checks after
    // it see the final state.
    ASSERT_TRUE(waitUntil([&] { return asked == 1 && toggle->isEnabled(); }));
    drainEvents();
    EXPECT_TRUE(logs.writes.isEmpty());
    EXPECT_EQ(records.summaryReads, summaries) << "dismissed: no reload";

    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return throughTenancy.size() == 1; }));
    EXPECT_EQ(throughTenancy, QStringList {"l-1 by c-1"});
    // The tenant's payment is handed on, and the page must not resolve the log a second time on
    // its own.
    EXPECT_TRUE(logs.writes.isEmpty());

    // The list may be read again after the tenancy's answer, which can drop the current record. It
    // is chosen anew on each try until the button can be pressed.
    ASSERT_TRUE(waitUntil([&] {
        view->setCurrentIndex(view->model()->index(0, 0));
        return toggle->isEnabled();
    }));
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logs.writes.size() == 1; }));
    ASSERT_TRUE(logs.last);
    EXPECT_TRUE(logs.last->resolvedAt.has_value());
    // The landlord's: no settlement is written, only the contract finances write them.
    EXPECT_FALSE(logs.last->metadata && logs.last->metadata->contains("rental_settlement"));
    // Three presses, three questions: no press was settled without asking.
    EXPECT_EQ(asked, 3);
}

// A property's expense tab asks who paid before it resolves an expense; dismissed, nothing is written.
TEST_F(RecordEditorTest, AnExpenseTabAsksWhoPaidBeforeResolving)
{
    records.rows.push_back(
        logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-1"), core::LogType::expense));
    // The first answer is a dismissal, the second a settlement with its default values. One answer
    // left over means the first question has been put.
    QList<std::optional<lease::RentalExpenseSettlement>> answers {
        std::nullopt, lease::RentalExpenseSettlement {}};
    properties::PropertyRecordServices withFunding = services();
    withFunding.askFunding = [&](QWidget *, properties::PropertyLog)
        -> QCoro::Task<std::optional<lease::RentalExpenseSettlement>> { co_return answers.takeFirst(); };
    properties::PropertyLogTab tab(
        std::move(withFunding), QStringLiteral("p-1"), core::LogType::expense, router.context());
    tab.resize(1000, 700);
    tab.show();
    QAbstractButton *toggle = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toggle = tab.findChild<QAbstractButton *>(QStringLiteral("logToggle-l-1"));
        return toggle && toggle->isVisible();
    }));
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1 && !tab.isBusy(); }));
    drainEvents();
    EXPECT_TRUE(logs.writes.isEmpty());
    // Looked up again instead of using the earlier pointer, because the tab may have built its
    // cards anew in between.
    toggle = tab.findChild<QAbstractButton *>(QStringLiteral("logToggle-l-1"));
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logs.writes.size() == 1; }));
    EXPECT_TRUE(logs.last && logs.last->resolvedAt.has_value());
}

// A property's issues tab: its title and Add stand above the filters; the cards chosen there are
// deleted in one run after the confirmation, signalled once, and the tab reads again.
TEST_F(RecordEditorTest, RecordsChosenOnAPropertysTabAreDeletedInOneRun)
{
    for (const char *id : {"l-1", "l-2", "l-3"})
        records.rows.push_back(
            logRow(stored.value(QStringLiteral("p-1")), QString::fromLatin1(id), core::LogType::issue));
    properties::PropertyLogTab tab(services(), QStringLiteral("p-1"), core::LogType::issue, router.context());
    int changed = 0;
    // The tab tells its owner of a change through this function; a whole run of deletions must
    // call it once.
    tab.onChanged = [&] { ++changed; };
    tab.resize(1000, 700);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return !tab.isLoading() && tab.rows().size() == 3u; }));
    drainEvents();
    auto *title = tab.findChild<QWidget *>(QStringLiteral("property-log-title-issue"));
    auto *filters = tab.findChild<QWidget *>(QStringLiteral("property-log-filters-issue"));
    auto *add = tab.findChild<QWidget *>(QStringLiteral("logAdd-issue"));
    ASSERT_TRUE(title && filters && add);
    // Add has to be part of the title row itself, not just near it. The tops are compared in the
    // tab's own coordinates, since the two widgets may have different parents.
    EXPECT_TRUE(title->isAncestorOf(add));
    EXPECT_LT(title->mapTo(&tab, QPoint()).y(), filters->mapTo(&tab, QPoint()).y())
        << "the title row stands above the filters";

    auto *select = tab.findChild<QAbstractButton *>(QStringLiteral("logSelect-issue"));
    auto *many = tab.findChild<QAbstractButton *>(QStringLiteral("logDeleteSelected-issue"));
    ASSERT_TRUE(select && many);
    EXPECT_FALSE(many->isVisible());
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(tab.selection().selectionMode());
    // Finds the check box of the card with this id, or null. The cast gives both return statements
    // the same type, which the lambda's deduced return type requires.
    const auto check = [&](const QString &id) {
        for (auto *item : tab.findChildren<core::BulkSelectionItem *>())
            if (item->id() == id)
                return item->checkSurface();
        return static_cast<QAbstractButton *>(nullptr);
    };
    for (const char *id : {"l-1", "l-3"}) {
        QAbstractButton *box = check(QString::fromLatin1(id));
        ASSERT_NE(box, nullptr) << id;
        box->click();
    }
    drainEvents();
    ASSERT_TRUE(many->isVisible());
    EXPECT_TRUE(many->text().endsWith(QStringLiteral("(2)"))) << many->text().toStdString();
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(tab, QStringLiteral("property-log-tab-selecting")).isEmpty());
    }
    QTest::mouseClick(many, Qt::LeftButton);
    drainEvents();
    // The confirming button is first looked for in the tab's own window. If it is not there, the
    // question may be a window of its own, so the widgets of the whole application are searched.
    QAbstractButton *confirm = nullptr;
    for (auto *button : tab.window()->findChildren<QAbstractButton *>())
        if (button->isVisible() && button->objectName() == QStringLiteral("confirm"))
            confirm = button;
    if (!confirm)
        for (auto *button : QApplication::allWidgets())
            if (auto *b = qobject_cast<QAbstractButton *>(button);
                b && b->isVisible() && b->objectName() == QStringLiteral("confirm"))
                confirm = b;
    ASSERT_NE(confirm, nullptr);
    // Taken just before the confirmation, so that a later rise belongs to the read that follows
    // the deletions.
    const int reads = records.pageReads;
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logs.writes.size() == 2 && !tab.isDeletingSelection(); }));
    EXPECT_EQ(logs.writes, (QStringList {"delete l-1", "delete l-3"}));
    EXPECT_TRUE(waitUntil([&] { return logChanges == 1; }));
    ASSERT_TRUE(waitUntil([&] { return records.pageReads > reads && !tab.isLoading(); }));
    EXPECT_EQ(changed, 1);
    // The run ends selection mode, so the cards that are left go back to their normal state.
    EXPECT_FALSE(tab.selection().selectionMode());

    // Another period is another selection.
    QTest::mouseClick(select, Qt::LeftButton);
    // The remaining card is chosen, and the check below fails if it was not found. Going to
    // another period must then drop the choice, since the chosen card is no longer among those
    // shown.
    if (QAbstractButton *box = check(QStringLiteral("l-2")))
        box->click();
    ASSERT_EQ(tab.selection().selectedIds().size(), 1);
    QTest::mouseClick(
        tab.findChild<QAbstractButton *>(QStringLiteral("logPeriodPrevious-issue")), Qt::LeftButton);
    EXPECT_TRUE(tab.selection().selectedIds().isEmpty());
    EXPECT_FALSE(tab.selection().selectionMode());
}

// A property's expenses tab reads the period shown, 50 at a time, narrowed by its search and status;
// its counts come from the period's summary, a failed read says why beside Retry.
TEST_F(RecordEditorTest, APropertysExpenseTabReadsItsPeriodBySearchAndStatusFiftyAtATime)
{
    records.filtered = true;
    // The first fifty are pending and the last ten resolved, each at 300. This gives the figures
    // of the summary below: 50 x 300 = 15000 and 10 x 300 = 3000.
    for (int i = 0; i < 60; ++i)
        records.rows.push_back(logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-%1").arg(i),
            core::LogType::expense, i >= 50));
    // One of last year.
    pms::PropertyRecordRow old
        = logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("old"), core::LogType::expense);
    // Moved back by a year of the Ethiopian calendar, so it falls outside the year first shown and
    // must not be counted or listed there.
    old.log->createdAt = core::EthiopianCalendarService::changeYear(old.log->createdAt, -1);
    records.rows.push_back(old);
    records.summary
        = {.total = 60, .unresolved = 50, .resolved = 10, .unresolvedAmount = 15000, .resolvedAmount = 3000};
    properties::PropertyLogTab tab(
        services(), QStringLiteral("p-1"), core::LogType::expense, router.context());
    tab.resize(1000, 700);
    tab.show();
    // The check of the keyboard focus further down needs an active, exposed window.
    QApplication::setActiveWindow(&tab);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    const auto shown = [&](const QString &name) -> QWidget * {
        for (auto *w : tab.findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    // Returns an empty text when the line is not shown, which then differs from the expected text
    // instead of crashing the test.
    const auto results = [&] {
        auto *label = qobject_cast<QLabel *>(shown(QStringLiteral("logResults-expense")));
        return label ? label->text() : QString();
    };
    // Presses by keyboard: the button takes the focus and gets a space. That makes the later focus
    // check meaningful, because the pressed button is the one that disappears.
    const auto press = [&](const QString &name) {
        auto *button = qobject_cast<QAbstractButton *>(shown(name));
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
    };
    ASSERT_TRUE(waitUntil([&] { return !tab.isLoading() && tab.summary(); }));
    EXPECT_EQ(tab.rows().size(), 50u);
    // Fifty rows are loaded but the line says 60: the count comes from the summary, not from the
    // rows read so far.
    EXPECT_EQ(results(), QStringLiteral("60 of 60 results"));
    // Load more reads on after the shown records, and the keyboard stays on the list.
    press(QStringLiteral("logLoadMore-expense"));
    ASSERT_TRUE(waitUntil([&] { return tab.rows().size() == 60u && !tab.isLoading(); }));
    // The second page holds the last ten rows, so nothing remains and the button goes.
    EXPECT_FALSE(tab.hasMore());
    EXPECT_EQ(shown(QStringLiteral("logLoadMore-expense")), nullptr);
    // The button that had the focus is gone. The focus must move to something inside the tab, or a
    // keyboard user would have to start over.
    EXPECT_TRUE(QApplication::focusWidget() && tab.isAncestorOf(QApplication::focusWidget()));

    press(QStringLiteral("logStatus-expense-false"));
    ASSERT_TRUE(waitUntil([&] { return !tab.isLoading() && tab.summary(); }));
    EXPECT_EQ(tab.rows().size(), 50u);
    // The 50 pending of 60, both taken from the period's summary.
    EXPECT_EQ(results(), QStringLiteral("50 of 60 results"));
    ASSERT_NE(shown(QStringLiteral("logClearFilters-expense")), nullptr);
    press(QStringLiteral("logClearFilters-expense"));
    ASSERT_TRUE(waitUntil([&] { return !tab.isLoading() && tab.summary(); }));
    EXPECT_EQ(shown(QStringLiteral("logClearFilters-expense")), nullptr);

    // Typing reads once, after a pause.
    const int before = records.pageReads;
    auto *search = qobject_cast<QLineEdit *>(shown(QStringLiteral("logSearch-expense")));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    // Only "Record l-7" contains this text, since the ids end at l-59 and there is no l-70. Three
    // keys are typed but one read is expected.
    QTest::keyClicks(search, QStringLiteral("l-7"));
    ASSERT_TRUE(waitUntil([&] { return tab.rows().size() == 1u && !tab.isLoading(); }));
    EXPECT_EQ(records.pageReads, before + 1);
    search->clear();
    ASSERT_TRUE(waitUntil([&] { return tab.rows().size() == 50u && !tab.isLoading(); }));

    // The year before holds the other one.
    press(QStringLiteral("logPeriodPrevious-expense"));
    // The period before holds the one record that was moved back, whatever the number of records
    // in the current one.
    ASSERT_TRUE(waitUntil([&] { return tab.rows().size() == 1u && !tab.isLoading(); }));
    EXPECT_EQ(tab.rows().front().log->id, QStringLiteral("old"));

    // One failure is enough: the reload uses it up, and Retry then reads the same period
    // successfully.
    records.failingReads = 1;
    tab.reload();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("logTabRetry-expense")) != nullptr; }));
    EXPECT_EQ(qobject_cast<QLabel *>(shown(QStringLiteral("logTabError")))->text(),
        QStringLiteral("Unable to complete this request. Please try again."));
    press(QStringLiteral("logTabRetry-expense"));
    ASSERT_TRUE(waitUntil([&] { return !tab.isLoading() && tab.rows().size() == 1u; }));
    EXPECT_EQ(shown(QStringLiteral("logTabError")), nullptr);
}

// A property's owners tab narrows its owners to the primary or the other ones and to a search by
// name, email or phone, counts what it shows of all of them, and clears both at once.
TEST_F(RecordEditorTest, APropertysOwnersTabIsSearchedAndFilteredToThePrimaryOrTheOtherOwners)
{
    properties::PropertyModel site = stored.value(QStringLiteral("p-1"));
    const auto owner = [](const char *id, const char *name, const char *email, bool primary) {
        properties::PropertyOwner each;
        each.id = QString::fromLatin1(id);
        each.name = QString::fromLatin1(name);
        each.email = QString::fromLatin1(email);
        each.isPrimary = primary;
        return each;
    };
    // One primary owner and three others. Only o-3 has an email with "mail" in it, which the
    // search below depends on.
    site.owners = std::vector<properties::PropertyOwner> {owner("o-1", "Almaz Bekele", "almaz@x.et", true),
        owner("o-2", "Dawit Haile", "dawit@x.et", false), owner("o-3", "Sara Tesfaye", "sara@mail.et", false),
        owner("o-4", "Hana Girma", "hana@x.et", false)};
    properties::PropertyOwnersTab tab(services(), site, router.context());
    tab.setProperty(site);
    tab.resize(1000, 700);
    tab.show();
    QApplication::setActiveWindow(&tab);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    const auto shown = [&](const QString &name) -> QWidget * {
        for (auto *w : tab.findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    // The ids of the visible cards in the order found. The prefix "ownerCard-" is ten characters
    // long, so mid(10) leaves the id.
    const auto cards = [&] {
        QStringList ids;
        for (auto *w : tab.findChildren<QWidget *>())
            if (w->objectName().startsWith(QLatin1String("ownerCard-")) && w->isVisible())
                ids << w->objectName().mid(10);
        return ids;
    };
    const auto results
        = [&] { return qobject_cast<QLabel *>(shown(QStringLiteral("ownersResults")))->text(); };
    // Gives the focus to the button and presses space, so the filters are tested as a keyboard
    // user works them.
    const auto press = [&](const QString &name) {
        auto *button = qobject_cast<QAbstractButton *>(shown(name));
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
    };
    const auto labelOf = [&](const QString &name) {
        auto *button = qobject_cast<QAbstractButton *>(shown(name));
        return button ? button->accessibleName() : QString();
    };
    EXPECT_EQ(labelOf(QStringLiteral("ownersStatus-true")), QStringLiteral("Primary owner"));
    EXPECT_EQ(labelOf(QStringLiteral("ownersStatus-false")), QStringLiteral("Other owner"));
    EXPECT_EQ(cards().size(), 4);
    EXPECT_EQ(results(), QStringLiteral("4 of 4 results"));
    EXPECT_EQ(shown(QStringLiteral("ownersClearFilters")), nullptr);

    press(QStringLiteral("ownersStatus-false"));
    // The three owners that are not primary, in the order the property holds them.
    EXPECT_EQ(cards(), (QStringList {QStringLiteral("o-2"), QStringLiteral("o-3"), QStringLiteral("o-4")}));
    EXPECT_EQ(results(), QStringLiteral("3 of 4 results"));
    press(QStringLiteral("ownersStatus-true"));
    EXPECT_EQ(cards(), QStringList {QStringLiteral("o-1")});

    // The search looks in the email too, whatever the case; with the status it may match none.
    press(QStringLiteral("ownersStatus-all"));
    auto *search = qobject_cast<QLineEdit *>(shown(QStringLiteral("ownersSearch")));
    ASSERT_NE(search, nullptr);
    search->setFocus();
    // Typed in capitals against an address in small letters.
    QTest::keyClicks(search, QStringLiteral("MAIL"));
    EXPECT_EQ(cards(), QStringList {QStringLiteral("o-3")});
    EXPECT_EQ(results(), QStringLiteral("1 of 4 results"));
    EXPECT_EQ(QApplication::focusWidget(), search) << "typing keeps the keyboard in the search";
    // The only match of the search is not the primary owner, so the two filters together leave
    // nothing and the tab says so.
    press(QStringLiteral("ownersStatus-true"));
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_EQ(qobject_cast<QLabel *>(shown(QStringLiteral("ownersTabEmpty")))->text(),
        QStringLiteral("No records match your search."));

    press(QStringLiteral("ownersClearFilters"));
    EXPECT_EQ(cards().size(), 4);
    // The same press empties the search and puts the status back to all, and the button itself
    // goes, as nothing is left to clear.
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(qobject_cast<QAbstractButton *>(shown(QStringLiteral("ownersStatus-all")))->isChecked());
    EXPECT_EQ(shown(QStringLiteral("ownersClearFilters")), nullptr);
    EXPECT_FALSE(tab.filtersActive());

    // An owner added elsewhere is counted and filtered with the others.
    site.owners->push_back(owner("o-5", "Yonas Alemu", "yonas@x.et", true));
    // The filter is set before the new property arrives, so this also shows that setProperty keeps
    // it. Of five owners, o-1 and o-5 are primary.
    press(QStringLiteral("ownersStatus-true"));
    tab.setProperty(site);
    EXPECT_EQ(cards(), (QStringList {QStringLiteral("o-1"), QStringLiteral("o-5")}));
    EXPECT_EQ(results(), QStringLiteral("2 of 5 results"));
}

// Deleting one record asks first, naming it.
TEST_F(RecordEditorTest, DeletingARecordAsksNamingIt)
{
    records.rows.push_back(
        logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-1"), core::LogType::issue));
    auto list = shownRecords(PropertyRecordKind::issues, services());
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 1; }));
    view->setCurrentIndex(view->model()->index(0, 0));
    drainEvents();
    QTest::mouseClick(list->findChild<QAbstractButton *>(QStringLiteral("recordsDelete")), Qt::LeftButton);
    drainEvents();
    QStringList shown;
    for (auto *label : list->window()->findChildren<QLabel *>())
        if (label->isVisible())
            shown << label->text();
    // The question must name the record, here "Record l-1", so that the user can see which one is
    // meant. The visible texts are printed if it is missing.
    EXPECT_TRUE(shown.contains(SlangUtils::tr(QStringLiteral("deleteNamedRecordMessage"), {},
        {{QStringLiteral("name"), QStringLiteral("Record l-1")}})))
        << shown.join(" | ").toStdString();
    EXPECT_TRUE(logs.writes.isEmpty()) << "nothing before the answer";
}

// F5 reads the records again.
TEST_F(RecordEditorTest, F5ReadsTheRecordsPageAgain)
{
    records.rows.push_back(
        logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-1"), core::LogType::issue));
    auto list = shownRecords(PropertyRecordKind::issues, services());
    QApplication::setActiveWindow(list.get());
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 1 && list->summary().has_value(); }));
    // Added without any notice, so the page cannot know of it until it is asked to read again.
    records.rows.push_back(
        logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-2"), core::LogType::issue));
    view->setFocus();
    // The key goes to the list, not to the page, as it would while the user moves through the
    // rows.
    QTest::keyClick(view, Qt::Key_F5);
    EXPECT_TRUE(waitUntil([&] { return view->model()->rowCount() == 2; }));
}

// The placeholder rows: three per property index, owners with the first one primary, expenses with
// their amount, the third record resolved.
TEST(PropertyRecordLoadingDataTest, ThreeRowsOfOnePlaceholderProperty)
{
    for (const PropertyRecordKind kind :
        {PropertyRecordKind::owners, PropertyRecordKind::expenses, PropertyRecordKind::issues}) {
        // The index 2 appears in the ids of the property and of its records, which keeps the
        // placeholders of several properties apart.
        const auto rows = catalogue::PropertyRecordLoadingData::rows(kind, 2);
        ASSERT_EQ(rows.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const pms::PropertyRecordRow &row = rows[i];
            EXPECT_EQ(row.property.propertyId, QStringLiteral("loading-property-2"));
            EXPECT_EQ(row.property.propertyType, QStringLiteral("building"));
            EXPECT_TRUE(row.hierarchy.empty());
            // For index 2 the ids are loading-record-2-0 to loading-record-2-2.
            const QString id = QStringLiteral("loading-record-2-%1").arg(i);
            if (kind == PropertyRecordKind::owners) {
                // A placeholder holds an owner or a log, never both, like the rows of a real read.
                ASSERT_TRUE(row.owner && !row.log);
                EXPECT_EQ(row.owner->id, id);
                EXPECT_EQ(row.owner->isPrimary, i == 0);
                EXPECT_EQ(row.owner->ownershipPercentage, 25);
                EXPECT_TRUE(row.owner->email && row.owner->email->contains(QLatin1Char('@')));
                continue;
            }
            ASSERT_TRUE(row.log && !row.owner);
            EXPECT_EQ(row.log->id, id);
            EXPECT_EQ(row.log->propertyId, QStringLiteral("loading-property-2"));
            EXPECT_EQ(row.log->logType,
                kind == PropertyRecordKind::expenses ? core::LogType::expense : core::LogType::issue);
            // Issues carry no amount, so their placeholder rows must not show one.
            EXPECT_EQ(row.log->amount.has_value(), kind == PropertyRecordKind::expenses);
            EXPECT_EQ(row.log->resolvedAt.has_value(), i == 2);
        }
    }
}

// While the first page is read the page shows its own rows of placeholder records, faded under
// the shimmer and read as loading; the records take their place once read.
TEST_F(RecordEditorTest, WhileTheFirstPageIsReadPlaceholderRecordsStandInItsPlace)
{
    pms::PropertyRecordRow stored_row;
    stored_row.property = stored.value(QStringLiteral("p-1"));
    properties::PropertyLogModel log;
    log.id = QStringLiteral("l-1");
    log.propertyId = QStringLiteral("p-1");
    log.title = QStringLiteral("Roof leak");
    log.logType = core::LogType::issue;
    log.createdAt = core::Clock::system().now();
    stored_row.log = log;
    records.rows.push_back(stored_row);
    for (const PropertyRecordKind kind :
        {PropertyRecordKind::owners, PropertyRecordKind::expenses, PropertyRecordKind::issues}) {
        // Holds the first read, so the loading state stays up for as long as the checks need it.
        records.held = true;
        auto list = std::make_unique<properties::PropertyRecordsPage>(kind, services(), router.context());
        list->resize(1280, 720);
        list->show();
        auto *skeleton = list->findChild<core::AppSkeleton *>(QStringLiteral("recordsSkeleton"));
        auto *placeholders = list->findChild<QListView *>(QStringLiteral("recordsSkeletonList"));
        ASSERT_TRUE(skeleton && placeholders);
        // The placeholder rows come from a model of their own, in a separate list. The real list
        // stays hidden until its rows have been read.
        ASSERT_TRUE(waitUntil([&] { return placeholders->model()->rowCount() == 9; })) << int(kind);
        EXPECT_TRUE(skeleton->isVisible());
        EXPECT_EQ(skeleton->accessibleName(), SlangUtils::tr(QStringLiteral("loadingContent")));
        EXPECT_FALSE(list->findChild<QListView *>(QStringLiteral("recordsList"))->isVisible());
        EXPECT_EQ(placeholders->model()->index(0, 0).data().toString(),
            kind == PropertyRecordKind::owners ? QStringLiteral("Owner name")
                                               : QStringLiteral("Record title"));
        if (kind == PropertyRecordKind::expenses && !screensFolder().isEmpty()) {
            EXPECT_FALSE(writeScreens(*list, QStringLiteral("property-records-loading")).isEmpty());
        }
        records.held = false;
        // The change from placeholders to records is followed for one kind only, the one the
        // stored record belongs to.
        if (kind == PropertyRecordKind::issues) {
            ASSERT_TRUE(waitUntil([&] { return !skeleton->isVisible(); }));
            EXPECT_TRUE(list->findChild<QListView *>(QStringLiteral("recordsList"))->isVisible());
        }
    }
}

// Each property's expenses under a pending and a resolved heading with their count and sum, the
// resolved ones folded while something is pending; headings fold and unfold by click and by the
// arrows, and the selected record's menu offers what fits its state.
TEST_F(RecordEditorTest, TheRecordsPageGroupsPendingBeforeResolvedAndFoldsTheResolvedOnes)
{
    // Adds an expense to the end of the fake's rows, so the order of the calls is the order in
    // which the page reads them.
    const auto add = [&](const char *property, const char *id, double amount, bool resolved) {
        pms::PropertyRecordRow row;
        row.property = stored.value(QString::fromLatin1(property));
        properties::PropertyLogModel log;
        log.id = QString::fromLatin1(id);
        log.propertyId = *row.property.propertyId;
        log.title = QStringLiteral("Expense ") + log.id;
        log.logType = core::LogType::expense;
        log.amount = amount;
        log.createdAt = core::Clock::system().now();
        if (resolved)
            log.resolvedAt = log.createdAt;
        row.log = log;
        records.rows.push_back(row);
    };
    // As read: by property, newest first, pending and resolved mixed.
    add("p-1", "l-2", 500, true);
    add("p-1", "l-1", 1000, false);
    add("p-1", "l-5", 100, true);
    add("p-1", "l-3", 250, false);
    add("p-2", "l-4", 200, true);
    // The figures match the rows added: 1000 + 250 = 1250 pending, and 500 + 100 + 200 = 800
    // resolved.
    records.summary = {.total = 5,
        .unresolved = 2,
        .resolved = 3,
        .properties = 2,
        .unresolvedAmount = 1250,
        .resolvedAmount = 800};
    auto list = shownRecords(PropertyRecordKind::expenses, services());
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 5; }));
    drainEvents();
    const auto order = [&] {
        QStringList ids;
        for (const auto &row : list->rows())
            ids << row.log->id;
        return ids;
    };
    // Within each property the pending ones come first, and each part keeps the order it was read
    // in: l-1 and l-3, then l-2 and l-5. Tower A stays before Room 101.
    EXPECT_EQ(order(), (QStringList {"l-1", "l-3", "l-2", "l-5", "l-4"}));
    const QString pending = SlangUtils::tr(QStringLiteral("unresolved"));
    const QString resolved = SlangUtils::tr(QStringLiteral("resolved"));
    const QString total = SlangUtils::tr(QStringLiteral("total"));
    // A heading belongs to the first row of its section; the other rows have none. Row 2 heads the
    // resolved ones of Tower A, 500 + 100 = 600, and row 4 the single one of Room 101.
    const struct {
        int row;
        QString heading;
        bool hidden;
    } expected[] = {
        {0, pending + QStringLiteral(" · 2 · ") + total + QStringLiteral(": 1,250 ETB"), false},
        {1, QString(), false},
        {2, resolved + QStringLiteral(" · 2 · ") + total + QStringLiteral(": 600 ETB"), false},
        {3, QString(), true}, // folded: something of Tower A is pending
        {4, resolved + QStringLiteral(" · 1 · ") + total + QStringLiteral(": 200 ETB"),
            false}, // all resolved: open
    };
    for (const auto &each : expected) {
        EXPECT_EQ(list->sectionHeading(each.row), each.heading) << each.row;
        EXPECT_EQ(view->isRowHidden(each.row), each.hidden) << each.row;
    }
    // The same resolved section is open for one property and closed for the other, because Room
    // 101 has nothing pending.
    EXPECT_TRUE(list->isSectionOpen(QStringLiteral("p-2"), true));
    EXPECT_FALSE(list->isSectionOpen(QStringLiteral("p-1"), true));
    auto *metrics = list->findChild<LeaseMetrics *>();
    ASSERT_NE(metrics, nullptr);
    EXPECT_EQ(metrics->cards().size(), 4);
    EXPECT_TRUE(
        metrics->accessibleName().contains(QStringLiteral("2 ") + pending + QStringLiteral(" (ETB 1,250")))
        << metrics->accessibleName().toStdString();

    // A click on the folded heading unfolds it.
    const QRect folded = view->visualRect(view->model()->index(2, 0));
    // Pressed near the top of the row, where the heading is drawn, not in its middle.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(folded.center().x(), folded.top() + 12));
    drainEvents();
    EXPECT_FALSE(view->isRowHidden(3));
    EXPECT_TRUE(list->isSectionOpen(QStringLiteral("p-1"), true));

    // Left folds the current record's section, Right unfolds it again.
    view->setFocus();
    // The second pending record is current, so folding the section would hide the very row the
    // keyboard is on.
    view->setCurrentIndex(view->model()->index(1, 0));
    QTest::keyClick(view, Qt::Key_Left);
    drainEvents();
    EXPECT_TRUE(view->isRowHidden(1));
    // The current record moves to the section's first row, which remains on screen, so the arrows
    // go on working.
    EXPECT_EQ(view->currentIndex().row(), 0) << "the current record stays one on screen";
    QTest::keyClick(view, Qt::Key_Right);
    drainEvents();
    EXPECT_FALSE(view->isRowHidden(1));

    // The menu of a pending and of a resolved expense.
    const auto menuLabels = [&] {
        // The labels are read from the menu's options anew on each call, since they change with
        // the current record.
        QStringList labels;
        for (const auto &entry : list->rowMenu()->options().entries)
            labels << entry.label;
        return labels;
    };
    EXPECT_TRUE(list->rowMenu()->isVisible());
    // A pending expense can be resolved or moved to the issues.
    EXPECT_EQ(menuLabels(),
        (QStringList {SlangUtils::tr(QStringLiteral("edit")),
            SlangUtils::tr(QStringLiteral("markAsResolved")), SlangUtils::tr(QStringLiteral("moveToIssues")),
            SlangUtils::tr(QStringLiteral("delete"))}));
    view->setCurrentIndex(view->model()->index(2, 0));
    drainEvents();
    // The second entry is the one that switches the state, so for a resolved expense it offers the
    // way back.
    EXPECT_EQ(menuLabels().at(1), SlangUtils::tr(QStringLiteral("markAsUnresolved")));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*list, QStringLiteral("property-records-groups")).isEmpty());
    }
}

// A group's heading shows the property's path as chips, the property itself first: a chip the user
// may open takes the catalogue there by pointer or keyboard, one they may not does nothing; chips
// that do not fit a narrow window are left out.
TEST_F(RecordEditorTest, AGroupHeadingsPathChipsOpenTheCatalogueWhereTheUserMay)
{
    const properties::PropertyModel site
        = property(QStringLiteral("s-1"), QStringLiteral("Bole Site"), QStringLiteral("site"));
    pms::PropertyRecordRow row;
    row.property = stored.value(QStringLiteral("p-2"));
    // The page reads each property's path with its rows.
    records.paths.insert(QStringLiteral("p-2"),
        {{site, false}, {stored.value(QStringLiteral("p-1")), true}, {row.property, true}});
    properties::PropertyLogModel log;
    log.id = QStringLiteral("l-1");
    log.propertyId = *row.property.propertyId;
    log.title = QStringLiteral("Leaking tap");
    log.logType = core::LogType::issue;
    log.createdAt = core::Clock::system().now();
    row.log = log;
    records.rows.push_back(row);
    records.summary = {.total = 1, .unresolved = 1, .properties = 1};
    QStringList openedAt;
    // Replaces the opening of the catalogue with a note of the target and the whole path, so the
    // test sees both without leaving the page.
    properties::PropertyRecordServices withCatalogue = services();
    withCatalogue.openHierarchy
        = [&](const QObject *, const QString &target, const std::vector<properties::PropertyModel> &chain) {
              QStringList ids;
              for (const auto &step : chain)
                  ids << *step.propertyId;
              openedAt << target + QStringLiteral(" in ") + ids.join(u'>');
          };
    auto list = shownRecords(PropertyRecordKind::issues, std::move(withCatalogue));
    auto *view = list->findChild<QListView *>(QStringLiteral("recordsList"));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 1; }));
    drainEvents();
    const auto *delegate = static_cast<const properties::PropertyRecordRowDelegate *>(view->itemDelegate());
    // Worked out anew on each call from the row's present rectangle, because the places of the
    // chips change with the width of the window.
    const auto chips = [&] { return delegate->trailChips(view->visualRect(view->model()->index(0, 0)), 0); };
    QStringList texts;
    for (const auto &chip : chips())
        texts << chip.text;
    // The path is stored from the outside in and shown the other way round, so chip 0 is the room,
    // 1 the building and 2 the site.
    EXPECT_EQ(texts, (QStringList {"Room 101", "Tower A", "Bole Site"}));

    // The pointer over a chip that opens shows a hand, over the one that does not the arrow.
    const auto cursorOver = [&](QPoint at) {
        // The move is sent straight to the viewport, so the cursor follows from this event alone
        // and not from where the real pointer is.
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        return view->viewport()->cursor().shape();
    };
    EXPECT_EQ(cursorOver(chips()[1].rect.center()), Qt::PointingHandCursor);
    EXPECT_EQ(cursorOver(chips()[2].rect.center()), Qt::ArrowCursor);
    EXPECT_EQ(cursorOver(chips()[0].rect.center()), Qt::PointingHandCursor);

    // By pointer: the building opens, the site the user may not open does nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, chips()[1].rect.center());
    drainEvents();
    // The target is the building, but the path handed over is the full one down to the room, in
    // its stored order.
    EXPECT_EQ(openedAt, QStringList {"p-1 in s-1>p-1>p-2"});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, chips()[2].rect.center());
    drainEvents();
    // Still one entry: the site's flag in the path is false, so its chip is drawn but does not
    // open anything.
    EXPECT_EQ(openedAt.size(), 1);

    // By keyboard: Tab from the list reaches the room's chip, named as the room, and Space opens it.
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    drainEvents();
    QTest::keyClick(view, Qt::Key_Tab);
    drainEvents();
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->accessibleName(), QStringLiteral("Room 101"));
    EXPECT_EQ(focused->accessibleDescription(), SlangUtils::tr(QStringLiteral("openPropertyHierarchy")));
    // What takes the focus is a widget that covers the painted chip exactly, so its focus mark
    // stands where the chip is drawn.
    EXPECT_EQ(QRect(focused->mapTo(view->viewport(), QPoint()), focused->size()), chips()[0].rect);
    QTest::keyClick(focused, Qt::Key_Space);
    drainEvents();
    EXPECT_EQ(openedAt.last(), QStringLiteral("p-2 in s-1>p-1>p-2"));
    // The next Tab goes on to the next chip in the order they are shown.
    QTest::keyClick(focused, Qt::Key_Tab);
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Tower A"));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*list, QStringLiteral("property-records-trail")).isEmpty());
    }

    // Phone-wide: the chips stay inside the heading, the property's own first.
    list->resize(320, 640);
    drainEvents();
    ASSERT_FALSE(chips().isEmpty());
    // Chips are dropped from the outer end of the path, so the property's own name stays even when
    // there is little room.
    EXPECT_EQ(chips().front().step.property.propertyId, QStringLiteral("p-2"));
    EXPECT_LE(chips().back().rect.right(), view->viewport()->width());
}

// Tests the checks without a form: an error function gives a text when the input is refused and
// nothing when it passes.
TEST(RecordEntryFormsTest, FieldChecks)
{
    struct Case {
        const char *text;
        bool expense;
        bool passes;
    };
    // An expense needs an amount above zero, so an empty field, "0" and "-3" are refused, while an
    // issue may leave it blank. Letters are refused for an issue too, and the thousands separator
    // is accepted.
    for (const Case &c : {Case {"", true, false}, Case {"  ", false, true}, Case {"0", true, false},
             Case {"abc", false, false}, Case {"1,250.50", true, true}, Case {"-3", true, false}})
        EXPECT_EQ(!properties::logAmountError(QString::fromLatin1(c.text), c.expense).has_value(), c.passes)
            << c.text << (c.expense ? " expense" : " issue");
    // A share may be empty or lie from 0 to 100, with both ends allowed.
    for (const auto &[text, passes] :
        {std::pair {"", true}, std::pair {"100", true}, std::pair {"100.5", false}, std::pair {"-1", false},
            std::pair {"0", true}, std::pair {"x", false}})
        EXPECT_EQ(!properties::ownershipShareError(QString::fromLatin1(text)).has_value(), passes) << text;
    // An empty email passes, since an owner need not have one. Otherwise the part after the sign
    // needs a dot, and spaces are not allowed.
    for (const auto &[text, passes] : {std::pair {"", true}, std::pair {"a@b.co", true},
             std::pair {"a@b", false}, std::pair {"a b@c.d", false}})
        EXPECT_EQ(!properties::ownerEmailError(QString::fromLatin1(text)).has_value(), passes) << text;
    // A stored share reads back as typed, and typed again it is the same number.
    for (const auto &[share, text] : {std::pair {40.0, "40"}, std::pair {12.5, "12.5"},
             std::pair {33.33, "33.33"}, std::pair {0.0, "0"}, std::pair {100.0, "100"}}) {
        // Checked in both directions: 12.5 becomes "12.5", and that text read as a number gives
        // 12.5 again, so opening and saving an owner does not shift the share.
        EXPECT_EQ(properties::ownershipShareText(share), QString::fromLatin1(text)) << share;
        EXPECT_EQ(properties::ownershipShareText(share).toDouble(), share) << share;
    }
}

TEST(RecordEntryFormsTest, OwnerFieldsShareRowsFrom700AndALogCardSetsItsDayBesideItsStatusFrom560)
{
    QWidget host;
    auto *a = new QLineEdit(&host), *b = new QLineEdit(&host), *c = new QLineEdit(&host),
         *d = new QLineEdit(&host);
    auto form = std::make_unique<properties::PropertyOwnerEntryForm>(a, b, c, d, false, nullptr);
    form->show();
    // The widths lie one pixel on either side of the limit, so a change of the limit by even one
    // would be noticed.
    for (const auto &[width, twoColumn] : {std::pair {699, false}, std::pair {700, true}}) {
        form->resize(width, 400);
        drainEvents();
        auto *fields = form->findChild<properties::PropertyRecordFormFields *>();
        EXPECT_EQ(fields->isTwoColumn(), twoColumn) << width;
        const QWidget *name = form->findChild<QWidget *>(QStringLiteral("owner-name"));
        const QWidget *email = form->findChild<QWidget *>(QStringLiteral("owner-email"));
        // Name and email have the same top exactly when they share a row.
        EXPECT_EQ(name->mapTo(form.get(), QPoint()).y() == email->mapTo(form.get(), QPoint()).y(), twoColumn)
            << width;
    }
    // A filled field still shows what it holds: its label stands above it.
    const auto labelledAbove = [](QWidget &host, const QString &fieldName, const char *key) {
        const auto *field = host.findChild<core::CraftedTextFormField *>(fieldName);
        ASSERT_NE(field, nullptr) << fieldName.toStdString();
        ASSERT_FALSE(field->text().isEmpty()) << fieldName.toStdString();
        const QLabel *label = nullptr;
        // Found by its translated text, since the label carries no name of its own that the test
        // could ask for.
        for (const QLabel *each : host.findChildren<QLabel *>())
            if (each->isVisible() && each->text() == SlangUtils::tr(QString::fromLatin1(key)))
                label = each;
        ASSERT_NE(label, nullptr) << fieldName.toStdString();
        const QRect labelBox(label->mapTo(&host, QPoint()), label->size());
        const QRect fieldBox(field->mapTo(&host, QPoint()), field->size());
        EXPECT_LE(labelBox.bottom(), fieldBox.top()) << fieldName.toStdString();
        EXPECT_LT(fieldBox.top() - labelBox.bottom(), 16) << fieldName.toStdString();
        EXPECT_EQ(labelBox.left(), fieldBox.left()) << fieldName.toStdString();
        EXPECT_EQ(field->editor()->accessibleName(), label->text()) << fieldName.toStdString();
    };
    a->setText(QStringLiteral("Almaz Bekele"));
    b->setText(QStringLiteral("almaz@example.com"));
    c->setText(QStringLiteral("0911223344"));
    d->setText(QStringLiteral("40"));
    drainEvents();
    for (const auto &[fieldName, key] :
        {std::pair {"owner-name", "ownerName"}, std::pair {"owner-email", "email"},
            std::pair {"owner-phone", "phoneNumber"}, std::pair {"owner-percentage", "percentage"}})
        labelledAbove(*form, QString::fromLatin1(fieldName), key);

    catalogue::PropertyLogEntryController controller(core::LogType::expense);
    properties::PropertyLogEntryForm logs(
        controller, QStringLiteral("ETB"), settings::defaultExpenseTemplates());
    for (const auto &[width, sideBySide] : {std::pair {559, false}, std::pair {560, true}}) {
        logs.resize(width, 800);
        logs.show();
        drainEvents();
        const QString id = controller.entries().front().id;
        const QWidget *date = logs.findChild<QWidget *>(QStringLiteral("log-date-") + id);
        const QWidget *status = logs.findChild<QWidget *>(QStringLiteral("log-status-") + id);
        const int dateTop = date->mapTo(&logs, QPoint()).y();
        const int statusTop = status->mapTo(&logs, QPoint()).y();
        // Side by side means that the status begins above the bottom edge of the date. Equal tops
        // are not asked for, as the two may differ in height.
        EXPECT_EQ(statusTop < dateTop + date->height(), sideBySide) << width;
    }
    // So do an expense draft's title, description and amount.
    {
        const QString id = controller.entries().front().id;
        controller.setTitle(id, QStringLiteral("Plumbing repair"));
        controller.setDescription(id, QStringLiteral("Kitchen sink"));
        controller.setAmount(id, QStringLiteral("1,250"));
        // The controller was changed from outside the form, so the form is told to take its values
        // over before its fields are read.
        logs.sync();
        drainEvents();
        for (const auto &[prefix, key] : {std::pair {"log-title-", "expenseDescription"},
                 std::pair {"log-description-", "description"}, std::pair {"log-amount-", "amount"}})
            labelledAbove(logs, QString::fromLatin1(prefix) + id, key);
        // Empties the draft again. The chip pressed below fills a blank draft, and a draft still
        // filled would make it add a second one.
        controller.setTitle(id, QString());
        controller.setDescription(id, QString());
        controller.setAmount(id, QString());
        logs.sync();
    }
    // A chip fills the blank draft; a saved draft's chip and fields are locked.
    auto *chip = logs.findChild<QAbstractButton *>(QStringLiteral("log-suggestion-utilityWaterBill"));
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(controller.entries().size(), 1u);
    EXPECT_EQ(controller.entries().front().title, SlangUtils::tr(QStringLiteral("utilityWaterBill")));
    controller.setAmount(controller.entries().front().id, QStringLiteral("80"));
    // The action does nothing and succeeds, which is enough for the controller to count the draft
    // as saved.
    runTask(controller.savePendingForProperties(
        {QStringLiteral("p-1")}, [](properties::PropertyLogModel, bool) -> QCoro::Task<> { co_return; },
        QStringLiteral("owner-1")));
    logs.sync();
    const QString id = controller.entries().front().id;
    // The record exists now, so neither its chip, its title nor its removal may be used from this
    // form any more.
    EXPECT_FALSE(chip->isEnabled());
    EXPECT_FALSE(logs.findChild<QWidget *>(QStringLiteral("log-title-") + id)->isEnabled());
    EXPECT_FALSE(logs.findChild<QWidget *>(QStringLiteral("remove-log-") + id)->isVisible());
}

// The status row shows a check once the entry is paid or resolved, the primary-contact row a filled
// star while it is on.
TEST(RecordEntryFormsTest, TheStatusAndPrimaryIconsFollowTheirSwitches)
{
    constexpr char32_t checkCircle = 0xe86c, pendingActions = 0xf1bb, star = 0xe838, starBorder = 0xe83a;
    catalogue::PropertyLogEntryController controller(core::LogType::issue);
    properties::PropertyLogEntryForm logs(controller, QString(), settings::defaultIssueTemplates());
    const QString id = controller.entries().front().id;
    auto *status = logs.findChild<QWidget *>(QStringLiteral("log-status-") + id);
    ASSERT_NE(status, nullptr);
    core::AppPreferenceSwitchTile *row = nullptr;
    // Starts at the named switch and climbs through its parents to the tile that holds it, since
    // the icon belongs to the tile.
    for (QWidget *up = status; up && !row; up = up->parentWidget())
        row = qobject_cast<core::AppPreferenceSwitchTile *>(up);
    ASSERT_NE(row, nullptr);
    // Switched on and off again, so the icon is seen to follow in both directions.
    for (const auto &[resolved, icon] : {std::pair {true, checkCircle}, std::pair {false, pendingActions}}) {
        controller.setResolved(id, resolved);
        // The form takes the new state from the controller only here.
        logs.sync();
        EXPECT_EQ(row->tile()->icon(), icon) << resolved;
    }

    QWidget host;
    auto *a = new QLineEdit(&host), *b = new QLineEdit(&host), *c = new QLineEdit(&host),
         *d = new QLineEdit(&host);
    properties::PropertyOwnerEntryForm owner(a, b, c, d, false, nullptr);
    auto *primary = owner.findChild<core::AppPreferenceSwitchTile *>();
    ASSERT_NE(primary, nullptr);
    // Owners start as not primary, so the empty star is checked before the switch is turned on.
    EXPECT_EQ(primary->tile()->icon(), starBorder);
    owner.setPrimary(true);
    EXPECT_EQ(primary->tile()->icon(), star);
}

// The editor's loading state: its sections as they will stand, with placeholder values under one
// shimmer, the property locked when embedded or edited, side by side from 840 wide.
TEST(RecordFormSkeletonTest, ShowsTheFormsShapeWithPlaceholders)
{
    using properties::PropertyRecordFormSkeleton;
    // What the skeleton is asked for, and what it should then show: a field with its placeholder
    // value, the text under the property section and whether there is a way back.
    struct Case {
        PropertyRecordFormSkeleton::Options options;
        const char *field, *value, *subtitleKey;
        bool back;
    };
    // The second case is an embedded edit, where the property is fixed and a way back is shown.
    // The third has a property chosen but is neither, so the property may still be changed.
    const Case cases[] = {
        {{.isLog = false}, "owner-name", "Owner name", "choosePropertyFirst", false},
        {{.isLog = true, .editing = true, .embedded = true, .propertyChosen = true}, "log-title-",
            "Record title", "recordPropertyFixed", true},
        {{.isLog = true, .propertyChosen = true, .logType = core::LogType::issue}, "log-title-",
            "Record title", "recordPropertyChangeable", false},
    };
    for (const Case &c : cases) {
        PropertyRecordFormSkeleton skeleton(c.options);
        skeleton.resize(1000, 700);
        skeleton.show();
        drainEvents();
        const core::CraftedTextFormField *field = nullptr;
        // Compared by the start of the name, because the names of log fields end in the id of
        // their draft.
        for (auto *each : skeleton.findChildren<core::CraftedTextFormField *>())
            if (each->objectName().startsWith(QLatin1String(c.field)))
                field = each;
        ASSERT_NE(field, nullptr) << c.field;
        EXPECT_EQ(field->text(), QString::fromLatin1(c.value));
        bool subtitle = false;
        for (const QLabel *label : skeleton.findChildren<QLabel *>())
            subtitle = subtitle || label->text() == SlangUtils::tr(QString::fromLatin1(c.subtitleKey));
        EXPECT_TRUE(subtitle) << c.subtitleKey;
        EXPECT_EQ(skeleton.findChild<QWidget *>(QStringLiteral("record-skeleton-back")) != nullptr, c.back)
            << c.field;
        auto *shimmer = skeleton.findChild<core::AppSkeleton *>();
        ASSERT_NE(shimmer, nullptr);
        EXPECT_TRUE(shimmer->isLoading());
        EXPECT_EQ(shimmer->accessibleName(), SlangUtils::tr(QStringLiteral("loadingContent")));
        auto *columns = skeleton.findChild<properties::PropertyRecordEditorColumns *>();
        ASSERT_NE(columns, nullptr);
        // At 1000 wide the sections stand side by side; at 500 the same skeleton must change to
        // one column without being built anew.
        EXPECT_TRUE(columns->isSideBySide());
        skeleton.resize(500, 900);
        drainEvents();
        EXPECT_FALSE(columns->isSideBySide());
    }
}

TEST_F(RecordEditorTest, Screens)
{
    // Only writes pictures and is skipped without a folder for them. The behaviour is covered by
    // the tests above.
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "no screens folder";
    auto &editor = open({.kind = PropertyRecordKind::expenses, .propertyId = QStringLiteral("p-2")});
    fillDrafts({QStringLiteral("Water bill"), QStringLiteral("Gate repair")});
    ASSERT_TRUE(editor.chosenProperty().has_value());
    EXPECT_FALSE(
        writeScreens(editor, QStringLiteral("record-editor-expense"), {.bothCalendars = true}).isEmpty());
    pms::PropertyRecordRow row;
    row.property = stored.value(QStringLiteral("p-2"));
    row.hierarchy = records.paths.value(QStringLiteral("p-2"));
    properties::PropertyOwner owner;
    owner.id = QStringLiteral("o-1");
    owner.name = QStringLiteral("Almaz Bekele");
    owner.email = QStringLiteral("almaz@example.com");
    owner.ownershipPercentage = 25;
    owner.isPrimary = true;
    row.owner = owner;
    records.rows.push_back(row);
    auto &owners = open({.kind = PropertyRecordKind::owners,
        .propertyId = QStringLiteral("p-2"),
        .recordId = QStringLiteral("o-1")});
    EXPECT_FALSE(writeScreens(owners, QStringLiteral("record-editor-owner")).isEmpty());

    // An expense being read: the skeleton of its form.
    records.held = true;
    // Built here instead of through open(), which would wait for the reading to end. The read is
    // held, so that wait could only run out.
    page = std::make_unique<PropertyRecordEditorPage>(services(),
        PropertyRecordEditorConfig {.kind = PropertyRecordKind::expenses,
            .propertyId = QStringLiteral("p-2"),
            .recordId = QStringLiteral("e-1")},
        router.context());
    page->resize(1280, 720);
    page->show();
    drainEvents();
    // Makes sure the picture shows the loading state and not a form that has already been filled.
    ASSERT_TRUE(page->isLoading());
    ASSERT_NE(named(QStringLiteral("record-form-skeleton")), nullptr);
    EXPECT_FALSE(writeScreens(*page, QStringLiteral("record-editor-loading")).isEmpty());
    // The read is let go and waited for before the page's data changes below.
    records.held = false;
    settle();

    // A property's expenses of the year, pending and resolved, with the way to more of them.
    records.filtered = true;
    // Every third record is resolved, which makes 18 of the 52 and leaves 34 pending. At 300 each
    // this gives the 5400 and 10200 of the summary.
    for (int i = 0; i < 52; ++i)
        records.rows.push_back(logRow(stored.value(QStringLiteral("p-1")), QStringLiteral("l-%1").arg(i),
            core::LogType::expense, i % 3 == 0));
    records.summary
        = {.total = 52, .unresolved = 34, .resolved = 18, .unresolvedAmount = 10200, .resolvedAmount = 5400};
    properties::PropertyLogTab tab(
        services(), QStringLiteral("p-1"), core::LogType::expense, router.context());
    tab.resize(1280, 720);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return !tab.isLoading() && tab.summary(); }));
    EXPECT_FALSE(writeScreens(tab, QStringLiteral("property-log-tab-expenses")).isEmpty());

    // A property's owners, the other ones only.
    properties::PropertyModel site = stored.value(QStringLiteral("p-1"));
    // A copy of the first owner with its id, name and primary flag changed; the other values, such
    // as the share, stay the same.
    properties::PropertyOwner other = owner;
    other.id = QStringLiteral("o-2");
    other.name = QStringLiteral("Dawit Haile");
    other.isPrimary = false;
    site.owners = std::vector<properties::PropertyOwner> {owner, other};
    properties::PropertyOwnersTab ownersTab(services(), site, router.context());
    ownersTab.setProperty(site);
    ownersTab.resize(1280, 720);
    ownersTab.show();
    qobject_cast<QAbstractButton *>(ownersTab.findChild<QWidget *>(QStringLiteral("ownersStatus-false")))
        ->click();
    EXPECT_FALSE(writeScreens(ownersTab, QStringLiteral("property-owners-tab")).isEmpty());
}

} // namespace recordeditortest
