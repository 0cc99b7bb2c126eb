#pragma once

#include "core/enums.h"
#include "core/kit/crafted_toast.h"

#include <QString>

#include <functional>

namespace catalogue {

// A toast's text (by key) and glyph.
struct ToastData {
    QString messageKey;
    char32_t icon = 0;
    bool operator==(const ToastData &) const = default;
};

// The toasts of property writes: a success toast by operation, and an error toast with the
// failure's own words.
namespace PropertyToastHelper {
using Sink = std::function<void(const QString &message, const core::ToastOptions &options)>;
using Texts = std::function<QString(const QString &key)>;

ToastData forOperation(core::OperationType operation);
void showToastForOperation(const Sink &show, const Texts &text, core::OperationType operation);
void showErrorToast(const Sink &show, const QString &message);
} // namespace PropertyToastHelper

} // namespace catalogue
