/*
 * Pairs an operation with a message key and an icon and passes the result to a sink supplied by
 * the caller, so nothing here depends on how a toast is displayed.
 */
#include "features/properties/presentation/widgets/feedback/property_toast_helper.h"

namespace catalogue::PropertyToastHelper {

namespace {
constexpr char32_t checkCircleOutline = 0xe92d;
constexpr char32_t visibility = 0xe8f4;
constexpr char32_t editNote = 0xe745;
constexpr char32_t deleteForever = 0xe92b;
constexpr char32_t errorIcon = 0xe000;
} // namespace

ToastData forOperation(core::OperationType operation)
{
    switch (operation) {
    case core::OperationType::create:
        return {QStringLiteral("catalogueCreated"), checkCircleOutline};
    case core::OperationType::update:
        return {QStringLiteral("catalogueUpdated"), editNote};
    case core::OperationType::delete_:
        return {QStringLiteral("catalogueDeleted"), deleteForever};
    // Any operation other than the three above counts as a read.
    default:
        return {QStringLiteral("catalogueFetched"), visibility};
    }
}

// The key is turned into text through `text` at the moment of showing, so the sink receives
// finished words.
void showToastForOperation(const Sink &show, const Texts &text, core::OperationType operation)
{
    const ToastData data = forOperation(operation);
    core::ToastOptions options;
    options.icon = data.icon;
    show(text(data.messageKey), options);
}

// Takes a message that is already text, with no key lookup, and marks it as an error for the sink.
void showErrorToast(const Sink &show, const QString &message)
{
    core::ToastOptions options;
    options.isError = true;
    options.icon = errorIcon;
    show(message, options);
}

} // namespace catalogue::PropertyToastHelper
