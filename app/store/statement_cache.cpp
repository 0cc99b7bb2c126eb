/*
 * Prepares a SQL text on its first use, then lends the same stored statement to later calls.
 */
#include "store/statement_cache.h"

#include "core/database.h"

namespace store {

StatementCache::Loan StatementCache::use(const QString &sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end())
        found = m_statements.emplace(sql, m_db.prepare(sql)).first;
    return Loan(found->second);
}

} // namespace store
