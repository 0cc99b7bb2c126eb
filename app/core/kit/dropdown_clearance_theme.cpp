/*
 * Keeps a dropdown's popup settings in a QObject that is a child of the host widget, which owns
 * it. Widgets inside look the scope up through maybeOf(), and wrap() combines the stored values
 * with the overlay's current size and the keyboard to give a clearance.
 */
#include "core/kit/dropdown_clearance_theme.h"

#include "core/kit/kit_scope.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace core {

CraftedDropdownPopupClearanceTheme::CraftedDropdownPopupClearanceTheme(QWidget *host) : QObject(host)
{
    setObjectName("dropdownPopupClearanceTheme");
}

CraftedDropdownPopupClearanceTheme *CraftedDropdownPopupClearanceTheme::install(
    QWidget *host, const Values &values)
{
    // Searches direct children only, so a scope installed on a nested widget is not mistaken for
    // this host's own.
    auto *scope
        = host->findChild<CraftedDropdownPopupClearanceTheme *>(QString(), Qt::FindDirectChildrenOnly);
    if (!scope) {
        scope = new CraftedDropdownPopupClearanceTheme(host);
        scope->m_values = values;
        return scope;
    }
    scope->setValues(values);
    return scope;
}

CraftedDropdownPopupClearanceTheme *CraftedDropdownPopupClearanceTheme::maybeOf(const QWidget *widget)
{
    return nearestScope<CraftedDropdownPopupClearanceTheme>(widget);
}

// The margin is left out on purpose of the rule: a change of margin alone is stored by setValues()
// without emitting changed().
bool CraftedDropdownPopupClearanceTheme::shouldNotify(const Values &before, const Values &after)
{
    return before.viewPadding != after.viewPadding || before.anchor != after.anchor
        || before.gap != after.gap;
}

void CraftedDropdownPopupClearanceTheme::setValues(const Values &values)
{
    const bool notify = shouldNotify(m_values, values);
    m_values = values;
    if (notify)
        emit changed();
}

PopupClearance CraftedDropdownPopupClearanceTheme::wrap(const QWidget *overlay) const
{
    PopupClearance c;
    c.viewportWidth = overlay->width();
    c.viewportHeight = overlay->height();
    if (QInputMethod *im = QGuiApplication::inputMethod(); im && im->isVisible())
        c.keyboardInset = im->keyboardRectangle().height();
    c.viewPadding = m_values.viewPadding;
    c.margin = m_values.margin;
    c.gap = m_values.gap;
    const QWidget *anchor = m_values.anchor;
    // mapTo() needs the overlay to be the anchor itself or one of its ancestors; otherwise
    // anchorRect stays unset.
    if (anchor && anchor->isVisible() && !anchor->size().isEmpty()
        && (anchor == overlay || overlay->isAncestorOf(anchor)))
        c.anchorRect = QRectF(QPointF(anchor->mapTo(overlay, QPoint(0, 0))), QSizeF(anchor->size()));
    return c;
}

} // namespace core
