#pragma once

// What a screen reader is told of a window: every control it can act on has a name, read as the
// window shows it (no translation key), and a chooser is named by what it chooses, not by its value.

#include "i18n/translations.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <functional>

inline QStringList unreadableControls(QWidget &root)
{
    QStringList faults;
    const Translations *english = LocaleSettings::instance().translations(AppLocale::en);
    static const QRegularExpression camelKey(QStringLiteral("^[a-z]+[A-Z][A-Za-z0-9]*$"));
    static const QRegularExpression words(QStringLiteral("\\W+"));
    std::function<void(QAccessibleInterface *)> visit = [&](QAccessibleInterface *node) {
        if (!node || node->state().invisible)
            return;
        const QAccessible::Role role = node->role();
        const bool control = role == QAccessible::Button || role == QAccessible::CheckBox
            || role == QAccessible::ComboBox || role == QAccessible::EditableText || role == QAccessible::Link
            || role == QAccessible::RadioButton;
        const QString name = node->text(QAccessible::Name);
        const QString what = node->object() ? node->object()->objectName() : QStringLiteral("<part>");
        if (control && name.trimmed().isEmpty())
            faults << QStringLiteral("unnamed: ") + what;
        const bool pressable = role == QAccessible::Button || role == QAccessible::CheckBox
            || role == QAccessible::RadioButton || role == QAccessible::MenuItem;
        if (pressable && (!node->actionInterface() || node->actionInterface()->actionNames().isEmpty()))
            faults << QStringLiteral("no action: ") + what;
        // A "&" of the text taken as a shortcut mark leaves a shortcut of a blank or of a letter
        // the text does not show.
        if (pressable && node->text(QAccessible::Accelerator).trimmed() == QStringLiteral("Alt+"))
            faults << QStringLiteral("a shortcut made of \"&\": ") + name;
        for (const QString &word : name.split(words, Qt::SkipEmptyParts))
            if (english && camelKey.match(word).hasMatch() && (*english)[word] && (*english)[word] != word)
                faults << QStringLiteral("a key read out: ") + word + QStringLiteral(" in ") + what;
        if (role == QAccessible::ComboBox && !node->text(QAccessible::Value).isEmpty()
            && name == node->text(QAccessible::Value))
            faults << QStringLiteral("named by its value: ") + what;
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i));
    };
    visit(QAccessible::queryAccessibleInterface(&root));
    return faults;
}
