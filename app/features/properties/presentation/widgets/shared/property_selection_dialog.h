#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace core {
class CraftedDialog;
} // namespace core

namespace properties {

// The frame of the property pickers: a dialog at most 520 wide with the title, the description,
// Cancel and a confirm button that runs onConfirm without closing by itself.
namespace PropertySelectionDialog {

// The picker body's height for the height left to it: the window less the on-screen keyboard and
// the safe areas. 200 up to 440, then the room above 240 up to 480, 240 up to 500, and the room
// above 260 from there.
int contentHeight(int available);

struct Options {
    QWidget *content = nullptr;
    std::function<void()> onConfirm;
    std::optional<QString> title; // none: "Select Properties"
    std::optional<QString> description; // none: the report's description
    std::optional<QString> confirmLabel; // none: "Export"
    bool canConfirm = false;
};

// Opens the frame over `parent`'s window; the content keeps the height of the window it is shown
// in as the window is resized.
core::CraftedDialog *open(QWidget *parent, Options options);

} // namespace PropertySelectionDialog

} // namespace properties
