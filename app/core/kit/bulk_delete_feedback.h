#pragma once

#include "core/service/bulk_selection_controller.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace core {

// A toast's message and icon, as the feedback tables pair them.
struct ToastData {
    QString message;
    char32_t icon = 0;
    friend bool operator==(const ToastData &, const ToastData &) = default;
};

// Asks whether to delete the selected records; nothing when dismissed or cancelled. With the
// property cascade a "Keep tenants" box, checked at first, decides DeleteChoice::keepTenants.
QCoro::Task<std::optional<DeleteChoice>> confirmSelectionDelete(
    QWidget *context, DeleteConfirmation confirmation);

// The confirmation, toasts and lifetime of `screen` for a bulk deletion.
BulkSelectionController::Ui bulkDeleteUi(QWidget *screen);

// The three toasts of deleting a single record.
namespace SingleDeleteFeedback {
void started(QWidget *context);
void completed(QWidget *context);
void failed(QWidget *context, const QString &message);
} // namespace SingleDeleteFeedback

} // namespace core
