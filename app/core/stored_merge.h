#pragma once

// How a form takes a record stored anew elsewhere while the user edits it: each field the user left
// as the old record had it takes the new value; what the user changed stays.

#include <utility>

namespace core {

struct StoredMerge {
    // A field the user had left took the new value.
    bool taken = false;
    // What the user changed stays and differs from the new record.
    bool kept = false;
    // A field differs between the old and the new stored record.
    bool changed = false;

    // Whether the form says that the stored record changed: it holds input that differs from the
    // record, which changed now or had changed when the form said so last (a record read again
    // unchanged is no change made elsewhere).
    bool showsNotice(bool shownBefore) const { return kept && (changed || shownBefore); }

    // `typed` as the form holds the field, `before` and `after` the old and the new stored value;
    // `take` puts `after` into the form.
    template<class T, class Take>
    void field(const T &typed, const T &before, const T &after, Take &&take)
    {
        if (after != before)
            changed = true;
        if (typed == before) {
            if (after != before) {
                std::forward<Take>(take)();
                taken = true;
            }
        } else if (typed != after) {
            kept = true;
        }
    }
};

} // namespace core
