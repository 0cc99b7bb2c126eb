/*
 * Remembers which widget holds the keyboard focus by name and position rather than by pointer, so
 * that the record outlives the widgets. of() takes it before a rebuild and restoreIn() applies it
 * after; both count through findChildren(), so the positions match only if the new tree keeps its
 * children in the same order.
 */
#include "core/kit/focus_place.h"

#include <QApplication>
#include <QList>
#include <QWidget>

namespace core {

namespace {

QList<QWidget *> focusableParts(const QWidget *control)
{
    QList<QWidget *> parts;
    for (QWidget *child : control->findChildren<QWidget *>())
        if (child->focusPolicy() != Qt::NoFocus)
            parts << child;
    return parts;
}

} // namespace

std::optional<FocusPlace> FocusPlace::of(const QWidget *root)
{
    QWidget *focused = QApplication::focusWidget();
    if (!root || !focused || !root->isAncestorOf(focused))
        return std::nullopt;
    // The root's own name does not count. Focus in the first focusable child of the second "row"
    // gives {row, 1, 0}.
    QWidget *named = focused;
    while (named && named != root && named->objectName().isEmpty())
        named = named->parentWidget();
    if (!named || named == root)
        return std::nullopt;
    FocusPlace place {named->objectName()};
    place.nth = root->findChildren<QWidget *>(place.name).indexOf(named);
    if (focused != named)
        place.part = focusableParts(named).indexOf(focused);
    return place;
}

void FocusPlace::restoreIn(QWidget *root) const
{
    if (!root)
        return;
    const QList<QWidget *> named = root->findChildren<QWidget *>(name);
    if (named.isEmpty())
        return;
    // With fewer controls than before the first one stands in; a part out of range falls back to
    // the control itself.
    QWidget *control = named.value(nth, named.first());
    const QList<QWidget *> parts = focusableParts(control);
    QWidget *target = part >= 0 && part < parts.size() ? parts[part] : control;
    target->setFocus(Qt::OtherFocusReason);
}

bool focusInKitPopup()
{
    for (QWidget *at = QApplication::focusWidget(); at; at = at->parentWidget())
        if (at->objectName() == QLatin1String("kitPopup"))
            return true;
    return false;
}

} // namespace core
