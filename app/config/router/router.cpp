/*
 * Turns a location into pages on nested stacked widgets and keeps a history of what was shown. A
 * go, push or refresh passes through navigate, the coroutine run, resolve (which follows the
 * redirects) and apply; a pop, or a switch to a branch that kept its pages, changes the stacks
 * directly. A change made either way ends in settle, which compares the page now on top with the
 * state copied before, updates the history and emits the signals. m_pending, m_generation and
 * m_applying keep overlapping and nested navigations in order.
 */
#include "config/router/router.h"

#include "config/router/not_found_page.h"
#include "config/router/pop_guard.h"
#include "core/app_exception.h"
#include "core/crash_reporter.h"
#include "core/date_time.h"
#include "core/kit/kit_theme.h"

#include <QDateTime>
#include <QStackedWidget>

#include <QTextStream>
#include <algorithm>

namespace routing {

namespace {

// Counts visits: the 101st drops the oldest, and the index then stands at 99.
constexpr qsizetype historyLimit = 100;

// Qt::endl also flushes, so the line is out even if the program stops right after.
void printLine(const QString &line)
{
    QTextStream(stdout) << line << Qt::endl;
}

} // namespace

// The view starts without a parent; the destructor relies on this to tell whether a window has
// taken it over.
Router::Router(core::ServiceRegistry &registry, PageEnvironment &environment, QObject *parent)
    : QObject(parent), m_registry(registry), m_context(environment, *this)
{
    m_view = new QStackedWidget;
    m_view->setObjectName(QStringLiteral("routerView"));
}

Router::~Router()
{
    // The view belongs to whoever placed it in a window; one never placed goes with the router.
    if (m_view && !m_view->parent())
        delete m_view.data();
}

QWidget *Router::view() const
{
    return m_view;
}

// A parent must be added before its children. That also keeps a route from being its own ancestor,
// so the walk up the parents in chainFor ends. The definitions sit behind unique_ptr because
// entries hold raw pointers to them, which must stay valid when the vector grows.
void Router::addRoute(RouteDefinition route)
{
    if (findRoute(route.path))
        throw core::AppException(
            QStringLiteral("Router: the route %1 is already in the table").arg(route.path));
    if (!route.parentPath.isEmpty() && !findRoute(route.parentPath))
        throw core::AppException(QStringLiteral("Router: the parent %1 of %2 is not in the table")
                                     .arg(route.parentPath, route.path));
    m_routes.push_back(std::make_unique<RouteDefinition>(std::move(route)));
}

// Compares the pattern as text: "/tenants/:tenantId" is found by that very spelling, not by
// "/tenants/7", which is a question for matchRoute.
const RouteDefinition *Router::findRoute(const QString &pattern) const
{
    for (const auto &route : m_routes)
        if (route->path == pattern)
            return route.get();
    return nullptr;
}

const RouteDefinition *Router::matchRoute(const QString &path) const
{
    for (const auto &route : m_routes)
        if (matchRoutePath(route->path, path))
            return route.get();
    return nullptr;
}

// Without a match the parsed state is still returned, with *route null, so the not-found page can
// name the location. The first fitting pattern wins: a fixed path such as "/tenants/new" must be
// added before "/tenants/:tenantId".
RouteState Router::matched(
    const QString &location, const QVariant &extra, const RouteDefinition **route) const
{
    RouteState state = RouteState::parse(location, extra);
    *route = nullptr;
    for (const auto &candidate : m_routes) {
        if (auto parameters = matchRoutePath(candidate->path, state.path)) {
            *route = candidate.get();
            state.routePath = candidate->path;
            state.name = candidate->name;
            state.pathParameters = *parameters;
            break;
        }
    }
    return state;
}

// --- Navigation ---

void Router::start(const QString &initialLocation)
{
    go(initialLocation.isEmpty() || initialLocation == QStringLiteral("/") ? QStringLiteral("/splash")
                                                                           : initialLocation);
}

void Router::go(const QString &location, const QVariant &extra)
{
    navigate(Kind::go, location, extra);
}

void Router::push(const QString &location, const QVariant &extra)
{
    navigate(Kind::push, location, extra);
}

// Asks again with the location and extra of the top page. When the redirects let it stay, apply
// leaves the page untouched; otherwise the new location replaces it as go would. Before anything
// is shown there is nothing to ask about.
void Router::refresh()
{
    // A navigation still deciding would be superseded and lost: the refresh follows it instead.
    if (m_pending > 0) {
        m_refreshPending = true;
        return;
    }
    if (const Entry *shown = top())
        navigate(Kind::refresh, shown->state.location, shown->state.extra);
}

// A given visit marks a step through the history: settle then moves the index to it instead of
// adding a new visit.
void Router::navigate(
    Kind kind, const QString &location, const QVariant &extra, std::optional<qsizetype> visit)
{
    // A page that navigates while it is being built (or shown) goes on once that is done.
    if (m_applying) {
        // The queued call is counted while it waits, so isNavigating stays true and a refresh
        // holds back. When it runs it gives up this count and navigate takes its own. With the
        // router as context object, Qt drops the call if the router is gone by then.
        ++m_pending;
        QMetaObject::invokeMethod(
            this,
            [this, kind, location, extra, visit] {
                --m_pending;
                navigate(kind, location, extra, visit);
            },
            Qt::QueuedConnection);
        return;
    }
    ++m_pending;
    // The new generation makes older navigations still waiting for a redirect obsolete; run
    // compares it with m_generation after the wait.
    run(kind, location, extra, ++m_generation, visit);
}

// Location and extra are taken by value because the coroutine can outlive the arguments of the
// caller.
QCoro::Task<> Router::run(
    Kind kind, QString location, QVariant extra, quint64 generation, std::optional<qsizetype> visit)
{
    // The router may be destroyed during the wait. This pointer lives in the coroutine's own
    // frame, so it can be checked before a member is touched.
    QPointer<Router> self(this);
    Resolved resolved = co_await resolve(std::move(location), std::move(extra));
    if (!self)
        co_return;
    --m_pending;
    // A later navigation supersedes one still waiting for its redirect.
    if (resolved.abandoned || generation != m_generation) {
        // A superseded navigation shows nothing, but when it is the last one to finish it still
        // announces that the waiting is over.
        if (m_pending == 0)
            emit navigated();
        co_return;
    }
    // While this is set, a navigation asked for by a page under construction or by a slot of
    // settle's signals is queued; running it at once would change the entry vectors in the middle
    // of apply. It is cleared before navigated(), so slots of that signal can navigate directly.
    m_applying = true;
    apply(kind, resolved, visit);
    m_applying = false;
    emit navigated();
    // The flag is cleared first, since refresh may set it again. Several refreshes asked for
    // during the wait become one.
    if (m_pending == 0 && m_refreshPending) {
        m_refreshPending = false;
        refresh();
    }
}

// Each round matches the location and asks for the next one, in the order global redirect, own
// redirect, required extras; a later check runs only if the earlier ones let the location stay.
// The same extra travels through all rounds. Example: "/a" leads to "/b" and "/b" back to "/a". In
// the second round "/a" is already in seen, so the result is the state of "/b" without a route,
// which build shows as not found.
QCoro::Task<Router::Resolved> Router::resolve(QString location, QVariant extra)
{
    QPointer<Router> self(this);
    QStringList seen {location};
    for (int redirects = 0;; ++redirects) {
        Resolved resolved;
        resolved.state = matched(location, extra, &resolved.route);
        std::optional<QString> next;
        if (m_redirect) {
            next = co_await m_redirect(resolved.state);
            if (!self) {
                resolved.abandoned = true;
                co_return resolved;
            }
        }
        const RouteDefinition *route = resolved.route;
        if (!next && route && route->redirect)
            next = route->redirect(resolved.state);
        if (!next && route) {
            // The first extra that is not met decides; the rest are not looked at.
            for (const RequiredExtra &required : route->requiredExtras) {
                if (required.isMet(resolved.state))
                    continue;
                printLine(QStringLiteral("⚠️ %1 was opened without its %2; going to %3")
                              .arg(resolved.state.path,
                                  required.key.isEmpty() ? QStringLiteral("extra object") : required.key,
                                  route->extrasFallback));
                next = route->extrasFallback;
                break;
            }
        }
        if (!next && route && !route->page) {
            // A redirect route that let the location stay has nothing to show.
            resolved.route = nullptr;
        }
        // A redirect may also answer with the location itself, which counts as staying.
        if (!next || *next == location)
            co_return resolved;
        // With a limit of 5, five redirects are followed and a sixth is refused, even if no
        // location came twice.
        if (redirects + 1 > redirectLimit || seen.contains(*next)) {
            printLine(QStringLiteral("❌ Too many redirects from %1; showing %2").arg(seen.first(), location));
            resolved.route = nullptr;
            co_return resolved;
        }
        location = *next;
        seen.append(location);
    }
}

// Lists the pages from the outermost parent down to the target, so a location opened directly
// still has pages to pop to. For "/tenants/7/edit" under the parent "/tenants/:tenantId", the
// parent is filled with the target's tenantId, 7. Parents get neither the query nor the extra of
// the target, so their pages must do without them.
std::vector<Router::Entry> Router::chainFor(const Resolved &resolved) const
{
    std::vector<Entry> chain;
    Entry target;
    target.state = resolved.state;
    target.route = resolved.route;
    chain.push_back(target);
    for (const RouteDefinition *route = resolved.route; route && !route->parentPath.isEmpty();) {
        const RouteDefinition *parent = findRoute(route->parentPath);
        if (!parent)
            break;
        Entry above;
        above.route = parent;
        above.state = RouteState::parse(fillRoutePath(parent->path, resolved.state.pathParameters));
        above.state.routePath = parent->path;
        above.state.name = parent->name;
        above.state.pathParameters = resolved.state.pathParameters;
        chain.insert(chain.begin(), above);
        route = parent;
    }
    return chain;
}

std::optional<MainShellBranch> Router::branchOf(const Entry &entry) const
{
    if (entry.route)
        return entry.route->branch;
    // A location without a route under a branch's root shows inside that branch.
    return RoutePaths::branchOfPath(entry.state.path);
}

// Finds the stack the target belongs to, the current shell branch or the root, and changes its
// entries. The state before is copied, because the entry it comes from may be gone by the time
// settle compares.
void Router::apply(Kind kind, const Resolved &resolved, std::optional<qsizetype> visit)
{
    const Entry *before = top();
    const RouteState previous = before ? before->state : RouteState {};
    const int previousBranch = currentBranch();
    if (kind == Kind::refresh && before && before->state.location == resolved.state.location)
        return;

    std::vector<Entry> chain = chainFor(resolved);
    // With nothing on screen a push acts as a go and brings the parents along.
    const bool push = kind == Kind::push && !m_root.empty();
    const TransitionType transition = resolved.route ? resolved.route->transition : TransitionType::none;
    if (const std::optional<MainShellBranch> branch = branchOf(chain.back())) {
        // Must be read before ensureShell, after which there is always a shell. A push that has to
        // create the shell fills the branch with the whole chain; a push into an existing one adds
        // the target alone.
        const bool pushOnBranch = push && hasShell();
        ensureShell(transition);
        const int index = int(*branch);
        Branch &target = m_branches[std::size_t(index)];
        if (pushOnBranch)
            chain.erase(chain.begin(), chain.end() - 1);
        replaceEntries(target.entries, *target.stack, std::move(chain), pushOnBranch);
        if (m_currentBranch != index) {
            m_currentBranch = index;
            m_branchStacks->setCurrentIndex(index);
        }
    } else if (push) {
        chain.erase(chain.begin(), chain.end() - 1);
        replaceEntries(m_root, *m_view, std::move(chain), true);
    } else {
        replaceEntries(m_root, *m_view, std::move(chain), false);
    }
    settle(previous, previousBranch, kind, false, visit);
}

// Leaves the shell as the top page of the root stack. A new shell starts with empty branches and
// no current one; apply has to fill a branch and select it afterwards.
void Router::ensureShell(TransitionType transition)
{
    // Pages over the shell leave when a branch's page is opened.
    for (std::size_t i = 0; i < m_root.size(); ++i) {
        if (m_root[i].isShell) {
            if (i + 1 < m_root.size()) {
                // The leaving page's own transition is played in reverse, as in a pop. It has to
                // happen before the removal, while that page is still on the stack.
                show(*m_view, m_view->currentWidget(), m_root[i].page,
                    m_root.back().route ? m_root.back().route->transition : TransitionType::none, true);
                removeEntries(m_root, i + 1, *m_view);
            }
            return;
        }
    }
    QWidget *from = m_view->currentWidget();
    std::vector<Entry> leaving = std::move(m_root);
    m_root.clear();
    m_branchStacks = new QStackedWidget;
    m_branchStacks->setObjectName(QStringLiteral("shellBranches"));
    for (int i = 0; i < mainShellBranchCount; ++i) {
        auto *stack = new QStackedWidget(m_branchStacks);
        stack->setObjectName(QStringLiteral("shellBranch%1").arg(i));
        m_branchStacks->addWidget(stack);
        m_branches[std::size_t(i)] = Branch {stack, {}};
    }
    // No index equals -1, so apply is sure to select the branch it opens.
    m_currentBranch = -1;
    Entry shell;
    shell.isShell = true;
    shell.state = RouteState::parse(QStringLiteral("/"));
    if (m_shellBuilder) {
        shell.page = m_shellBuilder(*this, m_branchStacks, m_view);
        // A builder that did not place the branches would leave them without an owner; the shell
        // page takes them.
        if (!m_branchStacks->parent())
            m_branchStacks->setParent(shell.page);
    } else {
        shell.page = m_branchStacks.data();
    }
    if (shell.page->objectName().isEmpty())
        shell.page->setObjectName(QStringLiteral("mainShell"));
    m_view->addWidget(shell.page);
    m_root.push_back(shell);
    show(*m_view, from, shell.page, transition, false);
    removeEntries(leaving, 0, *m_view);
}

// Forgets the shell's bookkeeping but deletes no widget; the callers schedule the shell page for
// deletion themselves.
void Router::dropShell()
{
    for (Branch &branch : m_branches)
        branch = Branch {};
    m_branchStacks.clear();
    m_currentBranch = -1;
}

bool Router::hasShell() const
{
    return std::ranges::any_of(m_root, [](const Entry &entry) { return entry.isShell; });
}

// On a go, entries shared with the new chain from the bottom up keep their pages. Example: [A, B]
// going to [A, C] keeps A, builds C and lets B leave; going to [A] builds nothing and shows A with
// the transition reversed. On a push all entries stay and the chain goes on top.
void Router::replaceEntries(
    std::vector<Entry> &entries, QStackedWidget &stack, std::vector<Entry> chain, bool push)
{
    QWidget *from = stack.currentWidget();
    std::size_t keep = 0;
    if (push) {
        keep = entries.size();
    } else {
        while (keep < entries.size() && keep < chain.size() && !entries[keep].isShell
            && entries[keep].route == chain[keep].route && entries[keep].page
            && entries[keep].state.location == chain[keep].state.location) {
            // A page kept for the same location sees the extra it was opened with this time.
            entries[keep].state.extra = chain[keep].state.extra;
            ++keep;
        }
    }
    // Compared before the entries are cut: a go to a shorter chain counts as going back.
    const bool grows = push || chain.size() >= entries.size();
    // What stays keeps its page; the rest leaves after the new page shows.
    std::vector<Entry> leaving(
        std::make_move_iterator(entries.begin() + qsizetype(keep)), std::make_move_iterator(entries.end()));
    entries.erase(entries.begin() + qsizetype(keep), entries.end());
    for (std::size_t i = push ? 0 : keep; i < chain.size(); ++i) {
        Entry entry = std::move(chain[i]);
        entry.page = build(entry, &stack);
        stack.addWidget(entry.page);
        entries.push_back(std::move(entry));
    }
    if (!entries.empty()) {
        const Entry &shown = entries.back();
        const TransitionType type = shown.route ? shown.route->transition : TransitionType::none;
        show(stack, from == shown.page ? nullptr : from, shown.page, type, !grows);
    }
    for (Entry &entry : leaving) {
        if (entry.isShell)
            dropShell();
        if (entry.page) {
            // Deleted later, not at once: the handler that started this navigation may belong to
            // this very page and still be running.
            stack.removeWidget(entry.page);
            entry.page->deleteLater();
        }
    }
}

// Takes away everything from the index up, and nothing when the index is past the end. It shows no
// other page, so callers must see to that themselves.
void Router::removeEntries(std::vector<Entry> &entries, std::size_t from, QStackedWidget &stack)
{
    for (std::size_t i = from; i < entries.size(); ++i) {
        if (entries[i].isShell)
            dropShell();
        if (entries[i].page) {
            stack.removeWidget(entries[i].page);
            entries[i].page->deleteLater();
        }
    }
    if (from < entries.size())
        entries.erase(entries.begin() + qsizetype(from), entries.end());
}

// An entry without a page factory, including one whose route resolve cleared, gets the not-found
// page.
QWidget *Router::build(const Entry &entry, QWidget *parent)
{
    const PageRequest request {entry.state, m_context, m_registry, parent};
    QWidget *page = nullptr;
    if (entry.route && entry.route->page)
        page = entry.route->page(request);
    else if (m_notFound)
        page = m_notFound(request);
    else
        page = new NotFoundPage(entry.state.location, m_context, parent);
    page->setProperty("routeLocation", entry.state.location);
    return page;
}

void Router::show(QStackedWidget &stack, QWidget *from, QWidget *to, TransitionType type, bool reverse)
{
    if (!to)
        return;
    // With no other page to leave there is nothing to animate.
    if (from == to || !from) {
        stack.setCurrentWidget(to);
        return;
    }
    if (m_player)
        m_player(stack, from, to, type, reverse);
    else
        core::RouteTransitions::showPage(
            stack, to, type, reverse, core::KitTheme::instance().reducedMotion());
}

// A page over the shell can always be popped. With the shell on top the current branch decides and
// must keep at least one page.
bool Router::canPop() const
{
    if (m_root.size() > 1 && !m_root.back().isShell)
        return true;
    return !m_root.empty() && m_root.back().isShell && m_currentBranch >= 0
        && m_branches[std::size_t(m_currentBranch)].entries.size() > 1;
}

bool Router::pop()
{
    return popTop(std::nullopt);
}

// Works at once, without redirects: the page below was already let through when it was opened. A
// guard on the top page can refuse, and then nothing changes.
bool Router::popTop(std::optional<qsizetype> visit)
{
    if (!canPop())
        return false;
    if (auto *guard = dynamic_cast<PopGuard *>(top()->page.data()); guard && !guard->mayPop())
        return false;
    const RouteState previous = top()->state;
    const int previousBranch = currentBranch();
    const bool rootPage = !m_root.back().isShell;
    std::vector<Entry> &entries = rootPage ? m_root : m_branches[std::size_t(m_currentBranch)].entries;
    QStackedWidget &stack = rootPage ? *m_view : *m_branches[std::size_t(m_currentBranch)].stack;
    const TransitionType type
        = entries.back().route ? entries.back().route->transition : TransitionType::none;
    // canPop has made sure of two entries, so size - 2 is valid. For a page over the shell, the
    // one below may be the shell page itself.
    show(stack, entries.back().page, entries[entries.size() - 2].page, type, true);
    removeEntries(entries, entries.size() - 1, stack);
    // Runs after the removal, so that state() already gives the page uncovered.
    settle(previous, previousBranch, Kind::go, true, visit);
    emit navigated();
    return true;
}

const Router::Entry *Router::belowTop() const
{
    if (!canPop())
        return nullptr;
    const std::vector<Entry> &entries
        = m_root.back().isShell ? m_branches[std::size_t(m_currentBranch)].entries : m_root;
    return &entries[entries.size() - 2];
}

// Pops when the page below is the visit before, and otherwise opens that visit again. The guard is
// asked here because revisit does not ask it.
void Router::back()
{
    if (!canGoBack())
        return;
    if (auto *guard = top() ? dynamic_cast<PopGuard *>(top()->page.data()) : nullptr;
        guard && !guard->mayPop())
        return;
    const qsizetype target = m_historyIndex - 1;
    const Visit &visit = m_history[std::size_t(target)];
    // The page below the top is the one before: take the top away, so the page below keeps its state.
    const Entry *below = belowTop();
    if (below && !below->isShell && below->state.location == visit.location) {
        popTop(target);
        return;
    }
    revisit(target);
}

void Router::forward()
{
    if (!canGoForward())
        return;
    revisit(m_historyIndex + 1);
}

// An index out of range means the first branch. A branch with kept pages is shown as it was,
// without running the redirects; the other cases go through go and run them.
void Router::goBranch(int index, bool initialLocation)
{
    if (index < 0 || index >= mainShellBranchCount)
        index = 0;
    const QString root = RoutePaths::mainShellLocationForIndex(index);
    if (!hasShell() || initialLocation || m_branches[std::size_t(index)].entries.empty()) {
        go(root);
        return;
    }
    switchBranch(index, std::nullopt);
}

// Needs a shell and a branch with entries. Pages over the shell are removed, since they would hide
// the branch.
void Router::switchBranch(int index, std::optional<qsizetype> visit)
{
    const Entry *before = top();
    const RouteState previous = before ? before->state : RouteState {};
    const int previousBranch = currentBranch();
    for (std::size_t i = 0; i < m_root.size(); ++i)
        if (m_root[i].isShell) {
            removeEntries(m_root, i + 1, *m_view);
            m_view->setCurrentWidget(m_root[i].page);
        }
    m_currentBranch = index;
    m_branchStacks->setCurrentIndex(index);
    settle(previous, previousBranch, Kind::go, false, visit);
    emit navigated();
}

// Expects a valid index into the history. The index moves only in settle, so it stays put while a
// redirect is being waited for.
bool Router::revisit(qsizetype target)
{
    const Visit &visit = m_history[std::size_t(target)];
    // A branch that still shows the location: back to it as it was.
    if (hasShell())
        for (int i = 0; i < mainShellBranchCount; ++i) {
            const std::vector<Entry> &entries = m_branches[std::size_t(i)].entries;
            // The current branch is left to navigate, where replaceEntries keeps its matching
            // pages anyway.
            if (i != m_currentBranch && !entries.empty() && entries.back().state.location == visit.location) {
                switchBranch(i, target);
                return true;
            }
        }
    navigate(Kind::go, visit.location, visit.extra, target);
    return true;
}

int Router::currentBranch() const
{
    return hasShell() ? m_currentBranch : -1;
}

QStackedWidget *Router::branchStack(int index) const
{
    if (index < 0 || index >= mainShellBranchCount)
        return nullptr;
    return m_branches[std::size_t(index)].stack;
}

int Router::branchDepth(int index) const
{
    if (index < 0 || index >= mainShellBranchCount)
        return 0;
    return int(m_branches[std::size_t(index)].entries.size());
}

// Looks through the shell: when it is on top, the answer is the last page of the current branch.
// Null before the first page, and while a new shell has no branch selected.
const Router::Entry *Router::top() const
{
    if (m_root.empty())
        return nullptr;
    if (!m_root.back().isShell)
        return &m_root.back();
    if (m_currentBranch < 0 || m_branches[std::size_t(m_currentBranch)].entries.empty())
        return nullptr;
    return &m_branches[std::size_t(m_currentBranch)].entries.back();
}

QString Router::location() const
{
    const Entry *shown = top();
    return shown ? shown->state.location : QString();
}

// toMap gives a copy, so the map is written back if the key was in it. An extra that is not a
// QVariantMap stays as it is.
void Router::forgetExtra(const QString &key)
{
    auto strip = [&key](QVariant &extra) {
        if (extra.metaType() != QMetaType::fromType<QVariantMap>())
            return;
        QVariantMap map = extra.toMap();
        if (map.remove(key) > 0)
            extra = map;
    };
    for (Visit &visit : m_history)
        strip(visit.extra);
    for (Entry &entry : m_root)
        strip(entry.state.extra);
    for (Branch &branch : m_branches)
        for (Entry &entry : branch.entries)
            strip(entry.state.extra);
}

// The reference points into an entry and holds only until the stacks change; settle therefore
// copies it.
const RouteState &Router::state() const
{
    const Entry *shown = top();
    return shown ? shown->state : m_none;
}

QWidget *Router::currentPage() const
{
    const Entry *shown = top();
    return shown ? shown->page.data() : nullptr;
}

QStringList Router::history() const
{
    QStringList locations;
    for (const Visit &visit : m_history)
        locations.append(visit.location);
    return locations;
}

// Example: with the history /a, /b, /c and the index at 1, going to /d drops /c, appends /d and
// sets the index to 2. Showing the same location again adds no visit.
void Router::settle(
    const RouteState &previous, int previousBranch, Kind kind, bool popped, std::optional<qsizetype> visit)
{
    const RouteState now = state();
    // hasShell comes first because it also ensures that m_root is not empty.
    m_observer.setShellCovered(hasShell() && !m_root.back().isShell);
    if (visit) {
        m_historyIndex = *visit;
    } else if (popped && m_historyIndex > 0
        && m_history[std::size_t(m_historyIndex - 1)].location == now.location) {
        // The popped visit stays in the history, so forward can open it again. If the page
        // uncovered was not the visit before, as with a parent that came along with a direct link,
        // the next case records it as a new visit.
        --m_historyIndex;
    } else if (!now.location.isEmpty()
        && (m_historyIndex < 0 || m_history[std::size_t(m_historyIndex)].location != now.location)) {
        m_history.erase(m_history.begin() + (m_historyIndex + 1), m_history.end());
        m_history.push_back(Visit {now.location, now.extra});
        if (qsizetype(m_history.size()) > historyLimit)
            m_history.erase(m_history.begin());
        m_historyIndex = qsizetype(m_history.size()) - 1;
    }
    // A change of the extra alone counts as no change: no breadcrumb, no observer signal.
    if (now.location != previous.location) {
        core::Breadcrumb crumb;
        crumb.category = QStringLiteral("navigation");
        crumb.message = now.location;
        crumb.timestamp
            = core::DateTime::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), true);
        crumb.data["from"] = previous.location.toStdString();
        crumb.data["to"] = now.location.toStdString();
        core::CrashReporter::instance().addBreadcrumb(std::move(crumb));
        if (popped)
            emit m_observer.popped(previous, now);
        else if (kind == Kind::push)
            emit m_observer.pushed(now, previous);
        else
            emit m_observer.replaced(now, previous);
        emit locationChanged(now.location);
    }
    if (currentBranch() != previousBranch)
        emit branchChanged(currentBranch());
}

} // namespace routing
