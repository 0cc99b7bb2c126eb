#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace core {

// Where the keyboard focus stands inside content that is about to be rebuilt: the nearest named
// control (the how-many-th of that name) and the focused widget's place among that control's
// focusable parts. The rebuilt content, with the same names, takes the focus back there.
struct FocusPlace {
    QString name;
    qsizetype nth = 0;
    qsizetype part = -1; // -1: the named control itself

    // None when the focus is not inside `root` or nothing named holds it.
    static std::optional<FocusPlace> of(const QWidget *root);
    // Gives the focus to the same place inside `root`; nothing when no control there has the name.
    void restoreIn(QWidget *root) const;
    bool operator==(const FocusPlace &) const = default;
};

// True when the focus is inside an open kit popup (a dropdown's list).
bool focusInKitPopup();

} // namespace core
