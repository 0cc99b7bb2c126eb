#pragma once

#include "core/clock.h"
#include "features/lease/domain/lease_action.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

namespace leasing {

// Which tabs of the leasing workspace are loading: each tab holds the tokens of the views that
// report loading; listeners hear only when a tab's loading flips. Nothing changes once disposed.
class LeaseWorkspaceProgressController final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void setLoading(int tab, const void *owner, bool loading);
    bool isLoading(int tab) const;
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void changed(int tab);

private:
    QHash<int, QSet<const void *>> m_owners;
    bool m_disposed = false;
};

// Installed on the leasing workspace: whether it lists its tabs in a rail beside the pages. A page
// standing alone finds none.
class LeaseWorkspaceNavigationScope final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static LeaseWorkspaceNavigationScope *maybeOf(const QWidget *widget);
    // The nearest scope's flag, false outside any workspace.
    static bool usesRailOf(const QWidget *widget);
    bool usesRail() const { return m_usesRail; }
    void setUsesRail(bool usesRail);

signals:
    void changed();

private:
    bool m_usesRail = false;
};

// The sections of the asset tab: 0 property, 1 expenses, 2 issues, 3 owners when shown, and rental
// terms last (3 without owners, 4 with them). Installed on the leasing workspace: the asset page
// publishes its sections and the one it shows, the rail lists and chooses them.
class AssetWorkspaceNavigation final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static AssetWorkspaceNavigation *maybeOf(const QWidget *widget);
    // The section of rental terms, last.
    int rentalTermsSection() const { return m_showsOwners ? 4 : 3; }
    int selectedSection() const { return m_selected; }
    bool hasSections() const { return m_hasSections; }
    bool showsOwners() const { return m_showsOwners; }
    void configure(bool hasSections, bool showsOwners);
    void select(int section);

signals:
    void changed();

private:
    int m_selected = 0;
    bool m_hasSections = false;
    bool m_showsOwners = false;
};

// The workspace's four tabs: 0 asset, 1 tenant, 2 lease, 3 ledger.
int clampWorkspaceTab(int tab);

// One memory for the whole process: the same action's success toast is not shown twice within
// 900 ms, whichever screen asks.
class LeaseToastMemory {
public:
    explicit LeaseToastMemory(const core::Clock &clock = core::Clock::system()) : m_clock(clock) { }
    static LeaseToastMemory &instance();
    // Whether the success toast of `action` may show now; remembers it when it may.
    bool admit(LeaseAction action);

private:
    const core::Clock &m_clock;
    std::optional<LeaseAction> m_lastAction;
    qint64 m_lastShownMicros = 0;
};

// The rows of a screen with a lease command still running, by key (a payment or contract id): a
// finished or failed command clears only its own row, so another command's result does not free a
// row whose write is still running (a second tap would record it twice).
class LeaseBusyRows {
public:
    void start(const QString &key) { m_busy.insert(key); }
    bool isBusy(const QString &key) const { return m_busy.contains(key); }
    // The command of `key` ended; a result that names no row clears nothing.
    void finish(const std::optional<QString> &key);
    bool isEmpty() const { return m_busy.isEmpty(); }

private:
    QSet<QString> m_busy;
};

} // namespace leasing
