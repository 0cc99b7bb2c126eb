/*
 * Keeps an ordered list of published entries and makes the last one current. publish() and
 * remove() edit the list and then call selectCurrent(), which updates value and owner and emits
 * changed() when either differs. Owners are compared by address and not dereferenced.
 */
#include "core/service/desktop_header_controller.h"

#include <algorithm>

namespace core {

DesktopHeaderController::DesktopHeaderController(QObject *parent) : QObject(parent) { }

void DesktopHeaderController::publish(const void *owner, Data data, bool active)
{
    if (m_disposed)
        return;
    auto entry = std::ranges::find(m_entries, owner, &std::pair<const void *, Data>::first);
    if (active) {
        // Replacing in place keeps the order: with A then B listed, a new publish by A leaves B
        // current, and A takes over once B is removed.
        if (entry != m_entries.end())
            entry->second = std::move(data);
        else
            m_entries.emplace_back(owner, std::move(data));
    } else if (entry != m_entries.end()) {
        m_entries.erase(entry);
    }
    selectCurrent();
}

void DesktopHeaderController::remove(const void *owner)
{
    if (m_disposed)
        return;
    auto entry = std::ranges::find(m_entries, owner, &std::pair<const void *, Data>::first);
    if (entry != m_entries.end())
        m_entries.erase(entry);
    selectCurrent();
}

bool DesktopHeaderController::hasEntry(const void *owner) const
{
    return std::ranges::find(m_entries, owner, &std::pair<const void *, Data>::first) != m_entries.end();
}

void DesktopHeaderController::clearAnchor(QObject *anchor)
{
    // A header that goes away late must not wipe the anchor its successor has already set.
    if (m_anchor == anchor)
        m_anchor = nullptr;
}

void DesktopHeaderController::dispose()
{
    m_disposed = true;
    m_entries.clear();
    disconnect(this, &DesktopHeaderController::changed, nullptr, nullptr);
}

void DesktopHeaderController::selectCurrent()
{
    const void *owner = m_entries.empty() ? nullptr : m_entries.back().first;
    Data data = m_entries.empty() ? nullptr : m_entries.back().second;
    const void *previousOwner = std::exchange(m_currentOwner, owner);
    // Compares pointers, so a new object with equal contents still counts as a change.
    if (data == m_value) {
        // The same object under another owner still tells the frame to redraw.
        if (previousOwner != owner)
            emit changed();
        return;
    }
    m_value = std::move(data);
    emit changed();
}

} // namespace core
