/*
 * Carries changes of data, projection, session scope and settings to the pages that depend on
 * them. PageChanges turns each notice into a PageChange and emits it to the window's pages. Each
 * PageReads cuts that down to its own page's dependencies, then either runs the read at once or
 * merges the change into a pending one. The page's next Show event delivers what is pending as a
 * single read.
 */
#include "config/router/page_reads.h"

#include "core/session/user_session.h"

#include <QEvent>
#include <QWidget>

namespace routing {

namespace {

// A union that keeps the order: [a, b] with [b, c] becomes [a, b, c], so merging many changes
// while hidden repeats no entry.
template<class T>
void addMissing(QList<T> &into, const QList<T> &from)
{
    for (const T &value : from)
        if (!into.contains(value))
            into.append(value);
}

template<class T>
QList<T> common(const QList<T> &values, const QList<T> &wanted)
{
    QList<T> out;
    for (const T &value : values)
        if (wanted.contains(value))
            out.append(value);
    return out;
}

} // namespace

PageChange PageChange::relevantTo(const PageDependencies &dependencies) const
{
    PageChange out;
    out.workspace = workspace && dependencies.workspace;
    out.data = common(data, dependencies.data);
    out.projection = projection && dependencies.projection;
    out.settings = common(settings, dependencies.settings);
    // Sources describe data changes, so they go along only when some of the data is relevant.
    if (!out.data.isEmpty())
        out.sources = sources;
    // isEmpty() doesn't count this flag, so it can't make a change relevant by itself.
    out.shown = shown;
    return out;
}

void PageChange::merge(const PageChange &other)
{
    workspace = workspace || other.workspace;
    addMissing(data, other.data);
    projection = projection || other.projection;
    addMissing(settings, other.settings);
    addMissing(sources, other.sources);
    shown = shown || other.shown;
}

PageChanges::PageChanges(QObject *parent) : QObject(parent)
{
    followData(core::DataChangeNotifier::instance());
}

PageChanges::~PageChanges() = default;

void PageChanges::followData(core::DataChangeNotifier &notifier)
{
    m_data = notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
        PageChange change;
        change.data = batch.types;
        if (batch.source)
            change.sources.append(*batch.source);
        publish(change);
    });
}

void PageChanges::followSession(core::UserSession &session)
{
    // Without this, a second call would leave the former session's signal connected.
    disconnect(m_sessionConnection);
    m_session = &session;
    // The scope in effect now is the baseline, so following a session is not itself published as a
    // change.
    m_scope = session.scopeSignature();
    m_sessionConnection = connect(&session, &core::UserSession::changed, this, [this] {
        // A session change that keeps the signature is no switch. The pointer turns null once the
        // session is destroyed.
        if (!m_session || m_session->scopeSignature() == m_scope)
            return;
        // Updated before publishing, so a session signal raised by a listener doesn't report the
        // same switch twice.
        m_scope = m_session->scopeSignature();
        publish({.workspace = true});
    });
}

void PageChanges::followProjection(core::Stream<QSet<QString>> ownersUpdated)
{
    m_projection = ownersUpdated.subscribe([this](const QSet<QString> &owners) {
        // Until a session is followed every update passes; afterwards an update must name its
        // workspace owner, and none passes while there is no owner.
        if (m_session) {
            const std::optional<QString> owner = m_session->workspaceOwnerId();
            if (!owner || !owners.contains(*owner))
                return;
        }
        publish({.projection = true});
    });
}

void PageChanges::settingsChanged(const QList<PageSetting> &settings)
{
    if (!settings.isEmpty())
        publish({.settings = settings});
}

void PageChanges::publish(const PageChange &change)
{
    // A change with only sources or the shown flag set counts as empty and is dropped.
    if (!change.isEmpty())
        emit changed(change);
}

PageReads::PageReads(QWidget *page, PageChanges &changes, PageDependencies dependencies, Read read)
    : QObject(page), m_page(page), m_dependencies(std::move(dependencies)), m_read(std::move(read))
{
    setObjectName(QStringLiteral("pageReads"));
    page->installEventFilter(this);
    connect(&changes, &PageChanges::changed, this, &PageReads::offer);
}

void PageReads::offer(const PageChange &change)
{
    const PageChange relevant = change.relevantTo(m_dependencies);
    if (!relevant.isEmpty())
        readAgain(relevant);
}

void PageReads::readAgain(const PageChange &change)
{
    // isVisible() is also false while a parent is hidden, so a page inside a hidden container
    // waits too.
    if (m_page->isVisible()) {
        deliver(change);
        return;
    }
    m_pending.merge(change);
    m_stale = true;
}

void PageReads::deliver(PageChange change)
{
    if (m_read)
        m_read(change);
}

bool PageReads::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_page && event->type() == QEvent::Show && m_stale) {
        // Both are reset before the read runs, so a change that the read raises starts from an
        // empty state and isn't mixed into this one.
        PageChange change = std::exchange(m_pending, {});
        m_stale = false;
        change.shown = true;
        deliver(change);
    }
    // The event is passed on, not consumed; as filters run first, the read comes before the page's
    // own showEvent().
    return QObject::eventFilter(watched, event);
}

} // namespace routing
