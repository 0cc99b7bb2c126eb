#pragma once

// What a page's reads depend on, and the one mechanism that keeps them current.
//
// A page declares its dependencies once, in its constructor:
//
//   context.keepCurrent(this,
//       {.data = {core::DataType::lease}, .projection = true,
//        .settings = {routing::PageSetting::calendar, routing::PageSetting::displayCurrency}},
//       [this](const routing::PageChange &change) { readAgain(change); });
//
// While the page is shown, a change of any of them calls readAgain at once; the page reads again in
// place (scroll, selection and what is typed stay). While it is hidden the change only marks the page
// stale; showing a stale page calls readAgain with everything that changed meanwhile, before it is
// painted. A hidden page reads nothing.
//
// The changes come from the window's PageChanges (PageEnvironment::changes()), which the
// application root connects to the local store's change notices, the read model's projection, the
// session and the settings.

#include "core/broadcast.h"
#include "core/data_change_notifier.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace core {
class UserSession;
}

namespace routing {

// A setting that changes what a page shows.
enum class PageSetting {
    calendar,
    baseCurrency,
    displayCurrency,
    country,
    language,
    dueSoonWindow,
    cardStyle,
};

struct PageDependencies {
    // The signed-in account and the owner of its data.
    bool workspace = true;
    // The store's change-notified kinds.
    QList<core::DataType> data;
    // Rows the read model projects for the workspace's owner (after a write, a sync or a backfill).
    bool projection = false;
    QList<PageSetting> settings;

    bool operator==(const PageDependencies &) const = default;
};

// What changed since the page last read.
struct PageChange {
    bool workspace = false;
    QList<core::DataType> data;
    bool projection = false;
    QList<PageSetting> settings;
    // The sources of the data changes, where the writers named one.
    QStringList sources;
    // The page was stale and is being shown.
    bool shown = false;

    bool isEmpty() const { return !workspace && data.isEmpty() && !projection && settings.isEmpty(); }
    bool affects(core::DataType type) const { return data.contains(type); }
    bool affects(PageSetting setting) const { return settings.contains(setting); }
    // The part of this change the dependencies ask for.
    PageChange relevantTo(const PageDependencies &dependencies) const;
    void merge(const PageChange &other);

    bool operator==(const PageChange &) const = default;
};

// The changes one window's pages follow.
class PageChanges : public QObject {
    Q_OBJECT
public:
    // Follows the process-wide change notifier until told otherwise.
    explicit PageChanges(QObject *parent = nullptr);
    ~PageChanges() override;

    // The store's change notices come from `notifier` from now on.
    void followData(core::DataChangeNotifier &notifier);
    // An account or workspace switch (a new scope signature) is a workspace change; the projection's
    // updates count for the session's workspace owner only.
    void followSession(core::UserSession &session);
    // The read model's updates: the data owners whose projected rows changed.
    void followProjection(core::Stream<QSet<QString>> ownersUpdated);

    // For the application root: settings that changed (after any data they govern was rebuilt).
    void settingsChanged(const QList<PageSetting> &settings);
    void publish(const PageChange &change);

signals:
    void changed(const routing::PageChange &change);

private:
    core::Subscription m_data;
    core::Subscription m_projection;
    QPointer<core::UserSession> m_session;
    QMetaObject::Connection m_sessionConnection;
    QString m_scope;
};

// Keeps one page's reads current; made by PageContext::keepCurrent and owned by the page.
class PageReads : public QObject {
    Q_OBJECT
public:
    using Read = std::function<void(const PageChange &change)>;

    PageReads(QWidget *page, PageChanges &changes, PageDependencies dependencies, Read read);

    const PageDependencies &dependencies() const { return m_dependencies; }
    // A change arrived while the page was hidden and it has not read since.
    bool isStale() const { return m_stale; }
    // What the page will be told when it is shown.
    const PageChange &pending() const { return m_pending; }
    // Reads again now when shown, or on the next showing (for a page's own reasons, like F5).
    void readAgain(const PageChange &change);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void offer(const PageChange &change);
    void deliver(PageChange change);

    QWidget *m_page;
    PageDependencies m_dependencies;
    Read m_read;
    PageChange m_pending;
    bool m_stale = false;
};

} // namespace routing
