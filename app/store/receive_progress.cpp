/*
 * Tallies what arrives, per table and per file, and emits changed() after each update that counts,
 * so a listener can read the totals anew.
 */
#include "store/receive_progress.h"

#include <algorithm>
#include <numeric>

namespace store {

ReceiveProgress::ReceiveProgress(QObject *parent) : QObject(parent) { }

void ReceiveProgress::start()
{
    m_rowsByTable.clear();
    m_files = 0;
    emit changed();
}

void ReceiveProgress::addRows(const QString &table, qsizetype rows)
{
    // An empty page neither puts its table in the list nor signals a change.
    if (rows <= 0)
        return;
    const auto found = std::ranges::find(m_rowsByTable, table, &TableRows::first);
    if (found == m_rowsByTable.end())
        m_rowsByTable.emplace_back(table, rows);
    else
        found->second += rows;
    emit changed();
}

void ReceiveProgress::addFile()
{
    ++m_files;
    emit changed();
}

qsizetype ReceiveProgress::rows() const
{
    return std::accumulate(m_rowsByTable.begin(), m_rowsByTable.end(), qsizetype(0),
        [](qsizetype sum, const TableRows &table) { return sum + table.second; });
}

} // namespace store
