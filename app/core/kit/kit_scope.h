#pragma once

#include <QWidget>

namespace core {

// Scopes are objects of their own type installed on a widget; the widgets inside it see them.

// The scope of type S installed on `host` itself, or none.
template<typename S>
S *scopeOn(const QWidget *host)
{
    return host->findChild<S *>(QString(), Qt::FindDirectChildrenOnly);
}

// The nearest scope of type S above `widget` (its own included), or none.
template<typename S>
S *nearestScope(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (S *scope = scopeOn<S>(w))
            return scope;
    }
    return nullptr;
}

} // namespace core
