#pragma once

#include "core/error_text.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The list model of every long list: rows come in keyset pages as the view scrolls near the end
// (canFetchMore/fetchMore), each page read on a background worker, one page at a time.
//
// Use: give it a PageReader that captures plain values only (the store file's path, the request
// with its scope) and reads one page after a cursor on its own read-only connection, or, with
// setAsyncSource, a page read of a query interface (getTenantPage and the like, awaited on the
// event loop), and a text of a row for screen readers; draw rows with a ListRowDelegate subclass.
// A new scope (filter, search, workspace) is a new source: the rows are cleared and a page still
// being read for the old scope is dropped when it arrives.
class KeysetListModelBase : public QAbstractListModel {
    Q_OBJECT

public:
    explicit KeysetListModelBase(QObject *parent = nullptr) : QAbstractListModel(parent) { }

    bool isLoading() const { return m_loading; }
    // Whether a page after the last row may exist; true before the first page.
    bool hasMore() const { return m_hasMore; }
    // The reader's error text of the last failed read (for the log; pages show their own text),
    // until the next read starts.
    const std::optional<QString> &failure() const { return m_failure; }
    // Reads the page that failed again; fetchMore does not while a failure stands.
    void retry();

    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void loadingChanged(bool loading);
    // A page's rows were appended: first is the row index of the first, count how many.
    void pageLoaded(int first, int count);
    void loadFailed(const QString &message);

protected:
    // Starts reading the next page of the current scope, whose answer comes to finishPage.
    virtual void startPage(quint64 generation) = 0;
    virtual bool hasSource() const = 0;

    // A new scope: no rows and no read in flight that counts.
    void beginScope();
    void setLoading(bool loading);
    // Whether an answer read for generation is still wanted.
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    quint64 generation() const { return m_generation; }
    void pageFailed(const QString &message);
    void pageDone(bool hasMore) { m_hasMore = hasMore; }

private:
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_hasMore = true;
    std::optional<QString> m_failure;
};

// Page is the read model's page shape: items, nextCursor (optional) and hasMore.
template<class Page>
class KeysetListModel final : public KeysetListModelBase {
public:
    using Row = typename decltype(Page::items)::value_type;
    using Cursor = typename decltype(Page::nextCursor)::value_type;
    // Runs on a worker thread: reads the page after the cursor (none for the first page); throws
    // on failure.
    using PageReader = std::function<Page(const std::optional<Cursor> &after)>;
    // Awaited on the event loop: the page after the cursor, as a query interface answers it.
    using AsyncPageReader = std::function<QCoro::Task<Page>(std::optional<Cursor> after)>;
    using RowText = std::function<QString(const Row &)>;

    explicit KeysetListModel(RowText text, QObject *parent = nullptr)
        : KeysetListModelBase(parent), m_text(std::move(text))
    {
    }

    // A new scope read by reader; fetching starts when the view asks.
    void setSource(PageReader reader)
    {
        resetScope();
        m_reader = std::move(reader);
        endResetModel();
    }
    void setAsyncSource(AsyncPageReader reader)
    {
        resetScope();
        m_asyncReader = std::move(reader);
        endResetModel();
    }

    // Reads the scope again from its first page, as many rows as are shown (a page at least), and
    // puts the answer over the rows in place: rows that differ are told as changed, rows gone from
    // the end as removed and new ones as inserted, so that a view keeps its place and its cards.
    // Runs only for an awaited source with rows, no read in flight and no failure standing; false
    // when it cannot (set the source again instead). A new scope meanwhile drops the answer.
    bool refreshInPlace()
    {
        if (!m_asyncReader || m_rows.empty() || isLoading() || failure())
            return false;
        setLoading(true);
        readAgain(QPointer<KeysetListModel>(this), generation(), m_asyncReader, m_rows.size());
        return true;
    }

    const Row &rowAt(int row) const { return m_rows.at(std::size_t(row)); }
    const std::vector<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_text(rowAt(index.row()));
        return {};
    }

protected:
    bool hasSource() const override { return bool(m_reader) || bool(m_asyncReader); }

    void startPage(quint64 generation) override
    {
        if (m_asyncReader) {
            readAsync(QPointer<KeysetListModel>(this), generation, m_asyncReader, m_after);
            return;
        }
        // Only values cross: the reader's copy and the cursor; the answer is a page or a message.
        auto *watcher = new QFutureWatcher<Answer>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
            watcher->deleteLater();
            finish(generation, watcher->future().takeResult());
        });
        watcher->setFuture(QtConcurrent::run([reader = m_reader, after = m_after] {
            Answer answer;
            try {
                answer.page = reader(after);
            } catch (...) {
                answer.error = core::errorText(std::current_exception());
            }
            return answer;
        }));
    }

private:
    struct Answer {
        std::optional<Page> page;
        std::optional<QString> error;
    };

    void resetScope()
    {
        beginResetModel();
        beginScope();
        m_rows.clear();
        m_after.reset();
        m_reader = nullptr;
        m_asyncReader = nullptr;
    }

    // The model may be gone when the read ends; the reader's copy lives in the frame.
    static QCoro::Task<> readAsync(QPointer<KeysetListModel> self, quint64 generation, AsyncPageReader reader,
        std::optional<Cursor> after)
    {
        Answer answer;
        try {
            QCoro::Task<Page> read = reader(std::move(after));
            answer.page = co_await std::move(read);
        } catch (...) {
            answer.error = core::errorText(std::current_exception());
        }
        if (self)
            self->finish(generation, std::move(answer));
    }

    static QCoro::Task<> readAgain(
        QPointer<KeysetListModel> self, quint64 generation, AsyncPageReader reader, std::size_t wanted)
    {
        std::vector<Row> rows;
        std::optional<Cursor> after;
        bool more = true;
        std::optional<QString> error;
        try {
            while (more && rows.size() < wanted) {
                QCoro::Task<Page> read = reader(after);
                Page page = co_await std::move(read);
                if (!self || !self->isCurrent(generation))
                    co_return;
                rows.insert(rows.end(), std::make_move_iterator(page.items.begin()),
                    std::make_move_iterator(page.items.end()));
                more = page.hasMore && page.nextCursor.has_value();
                if (more)
                    after = page.nextCursor;
            }
        } catch (...) {
            error = core::errorText(std::current_exception());
        }
        if (!self || !self->isCurrent(generation))
            co_return;
        if (error) {
            self->pageFailed(*error);
            co_return;
        }
        self->replaceRows(std::move(rows), more ? after : std::nullopt, more);
    }

    void replaceRows(std::vector<Row> rows, std::optional<Cursor> after, bool more)
    {
        const int old = int(m_rows.size());
        const int now = int(rows.size());
        if (now < old) {
            beginRemoveRows({}, now, old - 1);
            m_rows.erase(m_rows.begin() + now, m_rows.end());
            endRemoveRows();
        }
        const int kept = std::min(old, now);
        int changedFrom = -1;
        for (int i = 0; i <= kept; ++i) {
            bool differs = i < kept;
            if constexpr (std::equality_comparable<Row>)
                differs = differs && !(m_rows[std::size_t(i)] == rows[std::size_t(i)]);
            if (differs) {
                m_rows[std::size_t(i)] = std::move(rows[std::size_t(i)]);
                if (changedFrom < 0)
                    changedFrom = i;
            } else if (changedFrom >= 0) {
                emit dataChanged(index(changedFrom), index(i - 1));
                changedFrom = -1;
            }
        }
        if (now > old) {
            beginInsertRows({}, old, now - 1);
            m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin() + old),
                std::make_move_iterator(rows.end()));
            endInsertRows();
        }
        m_after = std::move(after);
        pageDone(more);
        setLoading(false);
        emit pageLoaded(0, now);
    }

    void finish(quint64 generation, Answer answer)
    {
        if (!isCurrent(generation))
            return;
        if (answer.error) {
            pageFailed(*answer.error);
            return;
        }
        appendPage(std::move(*answer.page));
    }

    void appendPage(Page page)
    {
        const int first = int(m_rows.size());
        const int count = int(page.items.size());
        if (page.hasMore && page.nextCursor)
            m_after = page.nextCursor;
        if (count > 0) {
            beginInsertRows({}, first, first + count - 1);
            m_rows.insert(m_rows.end(), std::make_move_iterator(page.items.begin()),
                std::make_move_iterator(page.items.end()));
            endInsertRows();
        }
        // A page that says more without a cursor to continue from would read itself again.
        pageDone(page.hasMore && page.nextCursor.has_value());
        setLoading(false);
        emit pageLoaded(first, count);
    }

    RowText m_text;
    PageReader m_reader;
    AsyncPageReader m_asyncReader;
    std::optional<Cursor> m_after;
    std::vector<Row> m_rows;
};
