#pragma once

#include <QPainter>

namespace core {

class CraftedDropdownField;

// The three closed triggers of a dropdown field: the plain button, the styled rounded button with
// its cross-fading value, and the field-like native trigger with label, hint and a line below.
class DropdownTriggerPainter {
public:
    static int height(const CraftedDropdownField &field);
    static int intrinsicWidth(const CraftedDropdownField &field);
    static void paint(const CraftedDropdownField &field, QPainter &p);
    // Places the caller's views (styled content, native trailing view) inside the trigger.
    static void layoutChildren(CraftedDropdownField &field);
    // The native trigger's field box, above its supporting or error line.
    static QRectF nativeBox(const CraftedDropdownField &field);
    static bool isWide(const CraftedDropdownField &field);

private:
    static void paintPlain(const CraftedDropdownField &field, QPainter &p);
    static void paintStyled(const CraftedDropdownField &field, QPainter &p);
    static void paintNative(const CraftedDropdownField &field, QPainter &p);
};

} // namespace core
