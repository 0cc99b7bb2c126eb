#pragma once

#include <QObject>
#include <QString>

#include <utility>
#include <vector>

namespace store {

// What a Receive has taken from the backend so far: the rows of each table, in the order the tables
// were first read, and the files it fetched from storage. The backend tells no total, so the counts
// only grow. One instance for the process; the screens follow changed().
class ReceiveProgress final : public QObject {
    Q_OBJECT
public:
    using TableRows = std::pair<QString, qsizetype>;

    explicit ReceiveProgress(QObject *parent = nullptr);

    // A new Receive: every count back to 0.
    void start();
    // A page of `rows` rows of `table` came in.
    void addRows(const QString &table, qsizetype rows);
    // A file came down from storage.
    void addFile();

    // The backend's table names with the rows read of each.
    const std::vector<TableRows> &rowsByTable() const { return m_rowsByTable; }
    qsizetype rows() const;
    int files() const { return m_files; }

signals:
    void changed();

private:
    std::vector<TableRows> m_rowsByTable;
    int m_files = 0;
};

} // namespace store
