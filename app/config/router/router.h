#pragma once

// The application's one router: the route table, the redirects, the pages on screen and the history.
//
// Locations are paths with an optional query ("/blocked?message=…"); a caller may pass an extra
// object (usually a QVariantMap). Every navigation first runs the global redirect (the sign-in
// guard), then the route's own redirect and the check of its required extras, at most
// redirectLimit times in a row; the page is built only for the location that stays.
//
// Pages over the whole window stand on the root stack. The main shell is one page of the root stack
// that holds one stack per branch (MainShellBranch); each branch keeps its own pages while another
// is shown. Pages never construct each other: they go, push and pop locations.

#include "config/router/page_context.h"
#include "config/router/route.h"
#include "config/router/route_observer.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;

namespace core {
class ServiceRegistry;
}

namespace routing {

class Router : public QObject {
    Q_OBJECT
public:
    // The location to go to instead, or none to stay. May wait (for a status check).
    using Redirect = std::function<QCoro::Task<std::optional<QString>>(const RouteState &state)>;
    // Builds the main shell page around `branches`, the stack whose index-th page is the stack of
    // branch index (MainShellBranch).
    using ShellBuilder = std::function<QWidget *(Router &router, QStackedWidget *branches, QWidget *parent)>;
    // Shows `to` in place of `from` on the stack (setCurrentWidget, animated or not). `from` may be
    // null; it is deleted later when its entry left, so a player grabs it before it returns.
    using TransitionPlayer = std::function<void(
        QStackedWidget &stack, QWidget *from, QWidget *to, TransitionType type, bool reverse)>;

    static constexpr int redirectLimit = 5;

    Router(core::ServiceRegistry &registry, PageEnvironment &environment, QObject *parent = nullptr);
    ~Router() override;

    // --- The table ---
    // Throws AppException for a second route of the same path.
    void addRoute(RouteDefinition route);
    const std::vector<std::unique_ptr<RouteDefinition>> &routes() const { return m_routes; }
    const RouteDefinition *findRoute(const QString &pattern) const;
    // The route a path opens, first match in table order; none when nothing matches.
    const RouteDefinition *matchRoute(const QString &path) const;
    void setShell(ShellBuilder build) { m_shellBuilder = std::move(build); }
    void setRedirect(Redirect redirect) { m_redirect = std::move(redirect); }
    void setTransitionPlayer(TransitionPlayer player) { m_player = std::move(player); }
    // What a location without a route shows (default: a short page that leads home).
    void setNotFoundPage(PageFactory page) { m_notFound = std::move(page); }

    QWidget *view() const;
    core::ServiceRegistry &registry() const { return m_registry; }
    const PageContext &context() const { return m_context; }
    RouteObserver &observer() { return m_observer; }

    // --- Navigation ---
    void start(const QString &initialLocation = QStringLiteral("/splash"));
    void go(const QString &location, const QVariant &extra = {});
    void push(const QString &location, const QVariant &extra = {});
    bool pop();
    bool canPop() const;
    // Through the locations shown, as a browser does.
    void back();
    void forward();
    bool canGoBack() const { return m_historyIndex > 0; }
    bool canGoForward() const { return m_historyIndex + 1 < qsizetype(m_history.size()); }
    // Runs the redirects again for the location shown (after a change of the sign-in state).
    void refresh();
    // Drops one value of the extra maps the router keeps (pages on the stacks and the history), so
    // a secret handed to a page once is not handed to it again by back or forward.
    void forgetExtra(const QString &key);

    // --- The main shell ---
    // Shows a branch with the pages it kept; initialLocation (or a branch not opened yet) starts it
    // again at its root path.
    void goBranch(int index, bool initialLocation = false);
    // -1 while no shell is shown.
    int currentBranch() const;
    bool hasShell() const;
    // The stack of a branch's pages, while the shell is shown.
    QStackedWidget *branchStack(int index) const;
    int branchDepth(int index) const;

    // --- What is shown ---
    QString location() const;
    // The route state of the top page; an empty state before the first navigation.
    const RouteState &state() const;
    QWidget *currentPage() const;
    bool isNavigating() const { return m_pending > 0; }
    QStringList history() const;
    int historyIndex() const { return int(m_historyIndex); }

signals:
    void locationChanged(const QString &location);
    void branchChanged(int index);
    // After each navigation has been decided and shown (also one that changed nothing).
    void navigated();

private:
    enum class Kind { go, push, refresh };
    struct Entry {
        RouteState state;
        const RouteDefinition *route = nullptr;
        QPointer<QWidget> page;
        bool isShell = false;
    };
    struct Branch {
        QPointer<QStackedWidget> stack;
        std::vector<Entry> entries;
    };
    struct Resolved {
        RouteState state;
        const RouteDefinition *route = nullptr;
        bool abandoned = false;
    };
    struct Visit {
        QString location;
        QVariant extra;
    };

    void navigate(
        Kind kind, const QString &location, const QVariant &extra, std::optional<qsizetype> visit = {});
    QCoro::Task<> run(
        Kind kind, QString location, QVariant extra, quint64 generation, std::optional<qsizetype> visit);
    QCoro::Task<Resolved> resolve(QString location, QVariant extra);
    RouteState matched(const QString &location, const QVariant &extra, const RouteDefinition **route) const;
    void apply(Kind kind, const Resolved &resolved, std::optional<qsizetype> visit);
    std::vector<Entry> chainFor(const Resolved &resolved) const;
    std::optional<MainShellBranch> branchOf(const Entry &entry) const;
    // Replaces (go) or extends (push) a stack's entries; returns the entries that left.
    void replaceEntries(
        std::vector<Entry> &entries, QStackedWidget &stack, std::vector<Entry> chain, bool push);
    void ensureShell(TransitionType transition);
    bool popTop(std::optional<qsizetype> visit);
    void switchBranch(int index, std::optional<qsizetype> visit);
    bool revisit(qsizetype target);
    const Entry *belowTop() const;
    void dropShell();
    void removeEntries(std::vector<Entry> &entries, std::size_t from, QStackedWidget &stack);
    QWidget *build(const Entry &entry, QWidget *parent);
    const Entry *top() const;
    void show(QStackedWidget &stack, QWidget *from, QWidget *to, TransitionType type, bool reverse);
    // After every change of what is shown: observers, history, signals.
    void settle(const RouteState &previous, int previousBranch, Kind kind, bool popped,
        std::optional<qsizetype> visit);

    core::ServiceRegistry &m_registry;
    PageContext m_context;
    RouteObserver m_observer;
    std::vector<std::unique_ptr<RouteDefinition>> m_routes;
    ShellBuilder m_shellBuilder;
    Redirect m_redirect;
    TransitionPlayer m_player;
    PageFactory m_notFound;
    QPointer<QStackedWidget> m_view;
    std::vector<Entry> m_root;
    std::array<Branch, mainShellBranchCount> m_branches;
    QPointer<QStackedWidget> m_branchStacks;
    int m_currentBranch = -1;
    std::vector<Visit> m_history;
    qsizetype m_historyIndex = -1;
    quint64 m_generation = 0;
    int m_pending = 0;
    bool m_applying = false;
    bool m_refreshPending = false;
    RouteState m_none;
};

} // namespace routing
