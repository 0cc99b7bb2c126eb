/*
 * Checks that a list model reads a large table page by page, each page starting after the last id
 * of the one before. Sources come in two kinds: a blocking reader that runs on a worker thread
 * with its own database connection, and a coroutine that is awaited. Gates hold a read back so
 * that a test can change the source, ask again or destroy the model while a page is still on its
 * way. Logs of the cursors show which reads took place and in which order.
 */
#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "read_model/rows/pms_cursor_page.h"
#include "shared/keyset_list_model.h"
#include "shared/list_row_delegate.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QListView>
#include <QMutex>
#include <QPainter>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

struct Item {
    qint64 id = 0;
    QString name;
};

using ItemPage = pms::CursorPage<Item, qint64>;
using ItemModel = KeysetListModel<ItemPage>;

// 100000 rows in pages of 1000 make exactly 100 pages. The last page is full, so its length alone
// cannot tell the model that the list has ended.
constexpr int itemCount = 100000;
constexpr int pageSize = 1000;

// What the readers saw, written from the workers.
struct ReadLog {
    // Guards cursors, which workers append to while a test may be reading; the counter is atomic
    // and needs no lock.
    QMutex mutex;
    std::vector<std::optional<qint64>> cursors;
    std::atomic<int> readsOnUiThread = 0;

    void record(const std::optional<qint64> &after, QThread *uiThread)
    {
        if (QThread::currentThread() == uiThread)
            ++readsOnUiThread;
        QMutexLocker lock(&mutex);
        cursors.push_back(after);
    }
};

// Opens the gate for good at the end of a test, so that no held read outlives it.
struct GateOpener {
    std::shared_ptr<QSemaphore> gate;
    // Releases more permits than a test has reads waiting. The opener is declared after the model
    // and so destroyed before it, which means a held read can go on even when a failed assertion
    // ends the test early.
    ~GateOpener() { gate->release(64); }
};

// The table is filled once for the whole suite, which is sound because the tests only read it.
class KeysetListModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_path = s_dir->filePath(QStringLiteral("items.sqlite"));
        core::Database db = core::Database::open(s_path);
        db.exec(QStringLiteral(
            "CREATE TABLE item (id INTEGER PRIMARY KEY, scope TEXT NOT NULL, name TEXT NOT NULL)"));
        // One transaction around all inserts; without it SQLite would commit each of the 100010
        // rows by itself, which is far slower.
        core::Transaction transaction(db);
        core::Statement insert
            = db.prepare(QStringLiteral("INSERT INTO item (id, scope, name) VALUES (?, ?, ?)"));
        for (int id = 1; id <= itemCount; ++id) {
            insert.bindAll(id, QStringLiteral("a"), QStringLiteral("Unit %1").arg(id));
            (void)insert.step();
            insert.reset();
        }
        // Scope b holds ids 100001 to 100010, less than one page, so a single read finishes it.
        for (int id = itemCount + 1; id <= itemCount + 10; ++id) {
            insert.bindAll(id, QStringLiteral("b"), QStringLiteral("Other %1").arg(id));
            (void)insert.step();
            insert.reset();
        }
        transaction.commit();
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // A keyset page of one scope on the worker's own read-only connection, as a feature's reader
    // does; before reading it waits for gate when one is given.
    static ItemModel::PageReader reader(QString scope, std::shared_ptr<ReadLog> log,
        std::shared_ptr<QSemaphore> gate = nullptr, int size = pageSize)
    {
        // Taken when the reader is made, so a reader has to be created on the UI thread for the
        // count to mean anything.
        QThread *uiThread = QThread::currentThread();
        return [path = s_path, scope, log, gate, size, uiThread](const std::optional<qint64> &after) {
            // Recorded before the gate is acquired, so a test can see that a read has begun while
            // it is still held.
            log->record(after, uiThread);
            if (gate)
                gate->acquire();
            core::Database db = core::Database::open(path, core::Database::OpenMode::readOnly);
            core::Statement select = db.prepare(
                QStringLiteral("SELECT id, name FROM item WHERE scope = ? AND id > ? ORDER BY id LIMIT ?"));
            // Ids start at 1, so 0 stands for "from the beginning". One row more than the page is
            // asked for: after id 1000 up to 1001 rows come back, 1000 are kept and the extra one
            // shows that more follow. After 99000 just 1000 come back, and the list ends there.
            select.bindAll(scope, after.value_or(0), size + 1);
            std::vector<Item> rows;
            while (select.step())
                rows.push_back(Item {select.columnInt64(0), select.columnText(1)});
            return pms::read::pageOf<Item, qint64>(
                std::move(rows), size, [](const Item &item) { return item.id; });
        };
    }

    static ItemModel::RowText text()
    {
        return [](const Item &item) { return item.name; };
    }

    static QString s_path;
    static QTemporaryDir *s_dir;
};

QString KeysetListModelTest::s_path;
QTemporaryDir *KeysetListModelTest::s_dir = nullptr;

TEST_F(KeysetListModelTest, ScrollingToTheEndReadsEveryPageOnceInOrderOffTheUiThread)
{
    ItemModel model(text());
    auto log = std::make_shared<ReadLog>();
    model.setSource(reader(QStringLiteral("a"), log));
    QListView view;
    view.setUniformItemSizes(true);
    view.resize(400, 800);
    view.setModel(&model);
    view.show();

    int rounds = 0;
    // 100 pages are needed and 200 rounds allowed, so a model that stops making progress ends the
    // loop and fails the row count below.
    while (model.hasMore() && rounds++ < 2 * itemCount / pageSize) {
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading() && model.rowCount() > 0; }));
        view.scrollToBottom();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        drainEvents();
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    }

    ASSERT_EQ(model.rowCount(), itemCount);
    EXPECT_FALSE(model.hasMore());
    EXPECT_FALSE(model.canFetchMore({}));
    for (int row = 0; row < itemCount; ++row) {
        // Row 0 holds id 1. The loop stops at the first mismatch, as one shifted row would
        // otherwise report thousands of failures.
        if (model.rowAt(row).id != row + 1) {
            ADD_FAILURE() << "row " << row << " holds " << model.rowAt(row).id;
            break;
        }
    }
    EXPECT_EQ(model.data(model.index(41, 0), Qt::AccessibleTextRole).toString(), QStringLiteral("Unit 42"));
    QMutexLocker lock(&log->mutex);
    ASSERT_EQ(log->cursors.size(), std::size_t(itemCount / pageSize));
    // Page 0 is read without a cursor, page 1 after id 1000 and page 99 after id 99000.
    for (std::size_t page = 0; page < log->cursors.size(); ++page)
        EXPECT_EQ(
            log->cursors[page], page == 0 ? std::nullopt : std::optional<qint64>(qint64(page) * pageSize));
    EXPECT_EQ(log->readsOnUiThread.load(), 0);
}

TEST_F(KeysetListModelTest, AskingAgainWhileAPageIsOnItsWayReadsItOnceAndTheUiKeepsRunning)
{
    ItemModel model(text());
    auto log = std::make_shared<ReadLog>();
    auto gate = std::make_shared<QSemaphore>();
    GateOpener opener {gate};
    model.setSource(reader(QStringLiteral("a"), log, gate));

    // The second call must do nothing while the first read is under way. A second read would add
    // its cursor to the log even while held at the gate.
    model.fetchMore({});
    model.fetchMore({});
    EXPECT_TRUE(model.isLoading());
    EXPECT_FALSE(model.canFetchMore({}));
    // The read is held on its worker; the UI thread still runs its timers meanwhile.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    EXPECT_TRUE(waitUntil([&] { return ticked; }));
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.rowCount(), 0);

    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.rowCount(), pageSize);
    QMutexLocker lock(&log->mutex);
    EXPECT_EQ(log->cursors.size(), 1u);
}

TEST_F(KeysetListModelTest, APageOfTheOldScopeArrivingAfterANewFilterIsDropped)
{
    ItemModel model(text());
    QSignalSpy loaded(&model, &KeysetListModelBase::pageLoaded);
    auto oldLog = std::make_shared<ReadLog>();
    auto gate = std::make_shared<QSemaphore>();
    GateOpener opener {gate};
    model.setSource(reader(QStringLiteral("a"), oldLog, gate));
    model.fetchMore({});
    // The old read must really have started before the source is replaced, or there would be no
    // late page to drop.
    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker lock(&oldLog->mutex);
        return !oldLog->cursors.empty();
    }));

    auto newLog = std::make_shared<ReadLog>();
    model.setSource(reader(QStringLiteral("b"), newLog));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    // The old scope's read finishes only now, after the new one.
    gate->release();
    // Waits until the old read has ended on the pool, then lets the event loop deliver its result.
    // Without both steps the checks could pass just because the stale page had not arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    drainEvents();

    ASSERT_EQ(model.rowCount(), 10);
    for (const Item &item : model.rows())
        EXPECT_TRUE(item.name.startsWith(QStringLiteral("Other"))) << item.name.toStdString();
    EXPECT_FALSE(model.hasMore());
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(KeysetListModelTest, AFailedReadIsReportedAndReadAgainOnlyOnRetry)
{
    ItemModel model(text());
    auto log = std::make_shared<ReadLog>();
    auto failures = std::make_shared<std::atomic<int>>(1);
    ItemModel::PageReader good = reader(QStringLiteral("a"), log);
    model.setSource([good, failures](const std::optional<qint64> &after) {
        // fetch_sub returns the value before the subtraction: the first read sees 1 and throws,
        // the next sees 0 and goes through to the good reader.
        if (failures->fetch_sub(1) > 0)
            throw std::runtime_error("database is locked");
        return good(after);
    });
    QSignalSpy failed(&model, &KeysetListModelBase::loadFailed);

    model.fetchMore({});
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("database is locked"));
    EXPECT_EQ(model.failure(), QStringLiteral("database is locked"));
    EXPECT_FALSE(model.isLoading());
    // A view asks for more as it scrolls; refusing after a failure keeps it from repeating the
    // failing read until retry is called.
    EXPECT_FALSE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_FALSE(model.isLoading());

    model.retry();
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.rowCount(), pageSize);
    EXPECT_FALSE(model.failure());
    EXPECT_TRUE(model.hasMore());
}

// An awaited page of numbered items after the cursor, as a query interface answers one; it waits
// for its gate first when one is given.
QCoro::Task<ItemPage> awaitedPage(QString prefix, int total, int size, std::optional<qint64> after,
    std::shared_ptr<bool> gate, std::shared_ptr<std::vector<std::optional<qint64>>> cursors)
{
    // Noted before the first suspension. QCoro starts a task at once, so the test can check the
    // cursor straight after fetchMore.
    cursors->push_back(after);
    // Sleeps at least once even without a gate, so the page does not arrive inside the call that
    // asked for it. A closed gate is looked at again after each 1 ms sleep.
    do
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    while (gate && !*gate);
    std::vector<Item> rows;
    // Stops at size + 1 rows, 11 for a page of 10, the same look-ahead the database reader uses.
    for (qint64 id = after.value_or(0) + 1; id <= total && qint64(rows.size()) <= size; ++id)
        rows.push_back(Item {id, prefix + QString::number(id)});
    co_return pms::read::pageOf<Item, qint64>(
        std::move(rows), size, [](const Item &item) { return item.id; });
}

TEST_F(KeysetListModelTest, AnAwaitedSourcePagesToTheEndAndAPageOfItsOldScopeIsDropped)
{
    auto model = std::make_unique<ItemModel>(text());
    auto oldCursors = std::make_shared<std::vector<std::optional<qint64>>>();
    auto gate = std::make_shared<bool>(false);
    model->setAsyncSource([gate, oldCursors](std::optional<qint64> after) {
        return awaitedPage(QStringLiteral("Old "), 50, 10, after, gate, oldCursors);
    });
    model->fetchMore({});
    ASSERT_EQ(oldCursors->size(), 1u);

    auto cursors = std::make_shared<std::vector<std::optional<qint64>>>();
    model->setAsyncSource([cursors](std::optional<qint64> after) {
        return awaitedPage(QStringLiteral("New "), 2500, 100, after, nullptr, cursors);
    });
    *gate = true;
    while (model->canFetchMore({}) || model->isLoading()) {
        model->fetchMore({});
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    }
    ASSERT_EQ(model->rowCount(), 2500);
    for (int row = 0; row < 2500; ++row)
        ASSERT_EQ(model->rowAt(row).name, QStringLiteral("New %1").arg(row + 1));
    // 2500 rows in pages of 100 make 25 reads. The last page is full but finds no 101st row, so no
    // empty 26th read follows.
    ASSERT_EQ(cursors->size(), 25u);
    for (std::size_t page = 0; page < cursors->size(); ++page)
        EXPECT_EQ((*cursors)[page], page == 0 ? std::nullopt : std::optional<qint64>(qint64(page) * 100));
    EXPECT_EQ(oldCursors->size(), 1u);

    // A model closed while its page is awaited is not touched by the answer.
    *gate = false;
    model->setAsyncSource([gate, oldCursors](std::optional<qint64> after) {
        return awaitedPage(QStringLiteral("Old "), 50, 10, after, gate, oldCursors);
    });
    model->fetchMore({});
    // Destroys the model and, with it, the source's own copy of the gate while the read is still
    // suspended.
    model.reset();
    *gate = true;
    // The answer has come when the read's frame, the last holder of the gate but this test, is gone.
    EXPECT_TRUE(waitUntil([&] { return gate.use_count() == 1; }));
    EXPECT_EQ(oldCursors->size(), 2u);
}

// Draws each row's name and notes where it was asked to draw.
class NameDelegate final : public ListRowDelegate {
public:
    using ListRowDelegate::ListRowDelegate;
    mutable std::vector<std::pair<int, QRect>> painted;

protected:
    void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &,
        const QModelIndex &index) const override
    {
        painted.emplace_back(index.row(), content);
        painter.drawText(content, Qt::AlignVCenter, index.data().toString());
    }
};

TEST_F(KeysetListModelTest, TheDelegateBaseGivesRowsOneHeightAndDrawsThemInsideThePadding)
{
    ItemModel model(text());
    model.setSource(reader(QStringLiteral("b"), std::make_shared<ReadLog>()));
    QListView view;
    view.setUniformItemSizes(true);
    NameDelegate delegate(40, QMargins(12, 6, 12, 6));
    view.setItemDelegate(&delegate);
    view.resize(300, 200);
    view.setModel(&model);
    view.show();
    // Nothing here calls fetchMore; the view asks for the first page itself.
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 10; }));

    EXPECT_EQ(view.visualRect(model.index(3, 0)).height(), 40);
    EXPECT_EQ(view.visualRect(model.index(3, 0)).top(), 120);
    // Renders the view straight away, so the delegate paints without waiting for the window
    // system.
    view.grab();
    ASSERT_FALSE(delegate.painted.empty());
    // A 40 pixel cell with 6 above and 6 below leaves 28 for the content, and row 3 starts at 3 ×
    // 40 = 120.
    const auto [row, content] = delegate.painted.front();
    const QRect cell = view.visualRect(model.index(row, 0));
    EXPECT_EQ(content, cell.marginsRemoved(QMargins(12, 6, 12, 6)));
}

} // namespace
