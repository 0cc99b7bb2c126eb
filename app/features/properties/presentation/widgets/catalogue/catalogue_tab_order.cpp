/*
 * Collects the Tab stops of a page and moves the focus along them in the list's order instead of
 * Qt's own. moveTabFocus() walks the given list first and follows the window's focus chain only
 * once the list is used up. It reads the stops directly, so they must still exist when it is
 * called.
 */
#include "features/properties/presentation/widgets/catalogue/catalogue_tab_order.h"

#include <algorithm>

namespace catalogue {

namespace {

bool takesTab(QWidget *widget)
{
    return widget && !widget->focusProxy() && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible()
        && widget->isEnabled();
}

} // namespace

// Hidden and disabled widgets are kept in the list, because takesTab() checks both at the time of
// each move.
std::vector<QWidget *> tabStopsIn(QWidget *root)
{
    std::vector<QWidget *> stops;
    if (!root)
        return stops;
    // A popup's list belongs to a window of its own.
    for (QWidget *child : root->findChildren<QWidget *>())
        if (!child->focusProxy() && (child->focusPolicy() & Qt::TabFocus)
            && child->window() == root->window())
            stops.push_back(child);
    return stops;
}

bool moveTabFocus(QWidget *page, const std::vector<QWidget *> &stops, QWidget *from, bool next)
{
    const auto at = std::ranges::find(stops, from);
    if (at == stops.end())
        return false;
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (next) {
        for (auto it = at + 1; it != stops.end(); ++it)
            if (takesTab(*it)) {
                (*it)->setFocus(reason);
                return true;
            }
    } else {
        // The iterator steps back before it is read, so `from` is skipped and the first stop is
        // still tried.
        for (auto it = at; it != stops.begin();)
            if (takesTab(*--it)) {
                (*it)->setFocus(reason);
                return true;
            }
    }
    // Out of the page, to what the window's chain holds beyond it.
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // The page's own widgets are passed over, as the list has already dealt with them. The
        // chain is a ring, so the loop ends on coming back to `from`.
        if (w != page && !page->isAncestorOf(w) && takesTab(w)) {
            w->setFocus(reason);
            return true;
        }
    }
    // Also reached when nothing outside the page takes Tab; the focus then stays where it is.
    return false;
}

} // namespace catalogue
