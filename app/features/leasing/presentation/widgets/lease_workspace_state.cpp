/*
 * Keeps small pieces of state for the leasing workspace: loading tokens per tab, the rail flag,
 * the chosen asset section, the last toast and the busy rows. The setters of the QObject classes
 * store the new state before they emit changed, and stay silent when nothing differs, so a
 * listener reads current values. Widgets reach the two navigation objects through
 * core::nearestScope.
 */
#include "features/leasing/presentation/widgets/lease_workspace_state.h"

#include "core/kit/kit_scope.h"

#include <algorithm>

namespace leasing {

void LeaseWorkspaceProgressController::setLoading(int tab, const void *owner, bool loading)
{
    if (m_disposed)
        return;
    // Read before the set is touched, to detect a flip. With owners A and B, A's start and B's
    // later end emit; B's start and A's end in between do not.
    const bool was = isLoading(tab);
    QSet<const void *> &owners = m_owners[tab];
    if (loading)
        owners.insert(owner);
    else
        owners.remove(owner);
    if (isLoading(tab) != was)
        emit changed(tab);
}

bool LeaseWorkspaceProgressController::isLoading(int tab) const
{
    const auto it = m_owners.constFind(tab);
    return it != m_owners.cend() && !it->isEmpty();
}

void LeaseWorkspaceProgressController::dispose()
{
    // Tabs that were loading become idle without a signal, and the listeners are cut off.
    m_disposed = true;
    m_owners.clear();
    disconnect(this, nullptr, nullptr, nullptr);
}

LeaseWorkspaceNavigationScope *LeaseWorkspaceNavigationScope::maybeOf(const QWidget *widget)
{
    return core::nearestScope<LeaseWorkspaceNavigationScope>(widget);
}

bool LeaseWorkspaceNavigationScope::usesRailOf(const QWidget *widget)
{
    const auto *scope = maybeOf(widget);
    return scope && scope->usesRail();
}

void LeaseWorkspaceNavigationScope::setUsesRail(bool usesRail)
{
    if (usesRail == m_usesRail)
        return;
    m_usesRail = usesRail;
    emit changed();
}

AssetWorkspaceNavigation *AssetWorkspaceNavigation::maybeOf(const QWidget *widget)
{
    return core::nearestScope<AssetWorkspaceNavigation>(widget);
}

void AssetWorkspaceNavigation::configure(bool hasSections, bool showsOwners)
{
    const bool owners = hasSections && showsOwners;
    if (hasSections == m_hasSections && owners == m_showsOwners)
        return;
    const bool ownersChanged = owners != m_showsOwners;
    const int oldTerms = m_showsOwners ? 4 : 3;
    m_hasSections = hasSections;
    m_showsOwners = owners;
    if (!hasSections) {
        m_selected = 0;
    } else if (ownersChanged) {
        // Rental terms stay selected while their number moves between 3 and 4. Owners, selected at
        // 3, have no successor when they vanish, so the selection returns to 0.
        if (m_selected == oldTerms)
            m_selected = owners ? 4 : 3;
        else if (m_selected == 3 && !owners)
            m_selected = 0;
    }
    emit changed();
}

void AssetWorkspaceNavigation::select(int section)
{
    const int next = m_hasSections ? std::clamp(section, 0, m_showsOwners ? 4 : 3) : 0;
    if (next == m_selected)
        return;
    m_selected = next;
    emit changed();
}

int clampWorkspaceTab(int tab)
{
    return std::clamp(tab, 0, 3);
}

LeaseToastMemory &LeaseToastMemory::instance()
{
    static LeaseToastMemory memory;
    return memory;
}

bool LeaseToastMemory::admit(LeaseAction action)
{
    const qint64 now = m_clock.nowMicrosecondsSinceEpoch();
    // A refused call does not extend the wait: shown at 0 ms, refused at 500, shown again at 950.
    // Another action in between replaces the remembered one.
    if (m_lastAction == action && now - m_lastShownMicros < 900 * 1000)
        return false;
    m_lastAction = action;
    m_lastShownMicros = now;
    return true;
}

void LeaseBusyRows::finish(const std::optional<QString> &key)
{
    if (key)
        m_busy.remove(*key);
}

} // namespace leasing
