#pragma once

#include "core/broadcast.h"

namespace core {

// Which shell tab is shown and whether a page is pushed over the shell; one per process. Pages in
// the shell's branches ask it whether their content should render.
class UiVisibilityService final {
public:
    static UiVisibilityService &instance();

    int tabIndex() const { return m_tabIndex; }
    bool routePushed() const { return m_routePushed; }
    void setTabIndex(int index);
    void setRoutePushed(bool pushed);

    // Whether the tab is current with nothing pushed over it, on each change after subscribing that
    // alters that answer; callers read the first answer themselves.
    Stream<bool> shouldRenderContentForTab(int tabIndex) const;
    bool rendersContentForTab(int tabIndex) const { return m_tabIndex == tabIndex && !m_routePushed; }

    UiVisibilityService(const UiVisibilityService &) = delete;
    UiVisibilityService &operator=(const UiVisibilityService &) = delete;

private:
    UiVisibilityService() = default;
    void notifyListeners();

    int m_tabIndex = 0;
    bool m_routePushed = false;
    Broadcast<bool> m_changes;
};

} // namespace core
