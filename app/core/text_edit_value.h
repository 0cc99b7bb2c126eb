#pragma once

#include <QString>

#include <algorithm>
#include <utility>

namespace core {

// The value of a text field as an input formatter sees it. Offsets are in UTF-16 units; -1
// means none (no selection, no composing range).
struct TextEditValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    // The range an input method is still composing.
    int composingStart = -1;
    int composingEnd = -1;

    // The text with a collapsed selection (a cursor) at the offset and no composing range.
    static TextEditValue withCursor(QString text, int offset)
    {
        return {std::move(text), offset, offset, -1, -1};
    }

    int selectionStart() const { return std::min(selectionBase, selectionExtent); }
    int selectionEnd() const { return std::max(selectionBase, selectionExtent); }
    bool isComposing() const
    {
        return composingStart >= 0 && composingEnd >= 0 && composingStart != composingEnd;
    }

    bool operator==(const TextEditValue &) const = default;
};

} // namespace core
