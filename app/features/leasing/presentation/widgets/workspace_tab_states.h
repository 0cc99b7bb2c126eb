#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace leasing {

// The states a tab of the leasing workspace shows around its content.

// The loading skeleton of the tab with that index, named for screen readers.
QWidget *workspaceTabSkeleton(int tabIndex, const QString &accessibleName, QWidget *parent);
// What could not be read: the error icon and colour, a title and message, and a way to read again.
QWidget *workspaceTabFailure(const QString &title, const QString &message, const QString &actionLabel,
    std::function<void()> retry, QWidget *parent);
// The banner over a tab that needs another tab first (a property, a tenant), whose action goes there
// (or opens what provides it) and is named by its tooltip.
QWidget *workspaceTabPrerequisite(char32_t icon, const QString &title, const QString &message,
    const QString &actionTooltip, std::function<void()> go, const QString &objectName, QWidget *parent,
    char32_t actionIcon = 0xe5c4);

} // namespace leasing
