/*
 * Decides when a page read may start, from a loading flag, a more-rows flag and a standing
 * failure. The subclass does the reading and reports back through the protected methods.
 */
#include "shared/keyset_list_model.h"

void KeysetListModelBase::retry()
{
    if (!m_failure)
        return;
    m_failure.reset();
    fetchMore({});
}

bool KeysetListModelBase::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && hasSource() && m_hasMore && !m_loading && !m_failure;
}

void KeysetListModelBase::fetchMore(const QModelIndex &parent)
{
    // The view asks again while a page is on its way; each page is read once.
    if (!canFetchMore(parent))
        return;
    setLoading(true);
    startPage(m_generation);
}

void KeysetListModelBase::beginScope()
{
    // Reads carry the generation they started with, so raising it makes one in flight stale, and
    // the new scope can fetch without waiting for it.
    ++m_generation;
    m_hasMore = true;
    m_failure.reset();
    setLoading(false);
}

void KeysetListModelBase::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void KeysetListModelBase::pageFailed(const QString &message)
{
    // Recorded before loading ends, so a listener to loadingChanged cannot start another fetch
    // past the failure.
    m_failure = message;
    setLoading(false);
    emit loadFailed(message);
}
