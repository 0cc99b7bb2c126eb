/*
 * Picks a message key and glyph for a finished sync action, turns the key into text through the
 * caller's lookup and hands both to the caller's sink.
 */
#include "features/properties/presentation/widgets/feedback/sync_toast_helper.h"

#include <QHash>

namespace catalogue::SyncToastHelper {

namespace {

const QHash<SyncAction, ToastData> &table()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QHash<SyncAction, ToastData> toasts {
        {SyncAction::fetch, {QStringLiteral("cloudReceived"), 0xf090}}, // download
        {SyncAction::sync, {QStringLiteral("cloudSent"), 0xe627}}, // sync
        {SyncAction::clearQue, {QStringLiteral("queueCleared"), 0xe16c}}, // delete_sweep
        {SyncAction::rebuildQue, {QStringLiteral("queueRebuilt"), 0xe869}}, // build
        {SyncAction::none, {QStringLiteral("operationCompleted"), 0xe86c}}, // check_circle
    };
    return toasts;
}

} // namespace

ToastData forAction(SyncAction action)
{
    const auto &toasts = table();
    // The none row must stay in the table: without it an unlisted action gets an empty key and
    // glyph 0.
    return toasts.value(action, toasts.value(SyncAction::none));
}

void showSuccess(
    const PropertyToastHelper::Sink &show, const PropertyToastHelper::Texts &text, SyncAction action)
{
    const ToastData data = forAction(action);
    core::ToastOptions options;
    options.icon = data.icon;
    show(text(data.messageKey), options);
}

} // namespace catalogue::SyncToastHelper
