#pragma once

#include "features/properties/presentation/widgets/feedback/property_toast_helper.h"
#include "features/sync/domain/sync_action.h"

namespace catalogue {

// The success toasts of the sync commands: a text (by key) and a glyph for each action; an action
// without one of its own takes the plain completion.
namespace SyncToastHelper {
ToastData forAction(SyncAction action);
void showSuccess(
    const PropertyToastHelper::Sink &show, const PropertyToastHelper::Texts &text, SyncAction action);
} // namespace SyncToastHelper

} // namespace catalogue
