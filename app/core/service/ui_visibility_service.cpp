/*
 * Keeps the current tab and the pushed-page flag, and tells subscribers when a tab's content
 * starts or stops rendering. Both setters ignore an unchanged value, then send a bare signal; each
 * subscription recomputes its own tab's answer from the state.
 */
#include "core/service/ui_visibility_service.h"

#include <optional>

namespace core {

UiVisibilityService &UiVisibilityService::instance()
{
    static UiVisibilityService *service = new UiVisibilityService;
    return *service;
}

void UiVisibilityService::setTabIndex(int index)
{
    if (index == m_tabIndex)
        return;
    m_tabIndex = index;
    notifyListeners();
}

void UiVisibilityService::setRoutePushed(bool pushed)
{
    if (pushed == m_routePushed)
        return;
    m_routePushed = pushed;
    notifyListeners();
}

void UiVisibilityService::notifyListeners()
{
    m_changes.send(true);
}

Stream<bool> UiVisibilityService::shouldRenderContentForTab(int tabIndex) const
{
    Stream<bool> changes = m_changes.stream();
    return Stream<bool>([this, changes, tabIndex](Stream<bool>::Listener listener) {
        // Each listener compares with the answer it was given last.
        auto previous = std::make_shared<std::optional<bool>>();
        return changes.subscribe([this, tabIndex, previous, listener = std::move(listener)](const bool &) {
            const bool renders = rendersContentForTab(tabIndex);
            // An empty optional equals neither true nor false, so the first signal after
            // subscribing is passed on whatever the answer. Later, moving from tab 1 to 2 stays
            // silent for tab 0.
            if (*previous == renders)
                return;
            *previous = renders;
            listener(renders);
        });
    });
}

} // namespace core
