/*
 * Asks for confirmation before a deletion and reports its progress in toasts.
 * confirmSelectionDelete() is a coroutine: the dialog's callbacks and signals end in a
 * DialogWaiter, whose finished signal resumes it with the choice. bulkDeleteUi() packs that
 * question, a toast function and a liveness test into callbacks for the selection controller,
 * which hold the screen through a QPointer because it can be closed while a deletion is running.
 */
#include "core/kit/bulk_delete_feedback.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "i18n/translations.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include <qcoro/qcorosignal.h>

namespace core {

namespace {

// Tells once when the dialog went, with or without a choice.
class DialogWaiter : public QObject {
    Q_OBJECT
public:
    // The first call wins. Confirming may be followed by the closed and destroyed signals, both of
    // which report no choice, and these must not replace the answer already given.
    void finish(std::optional<DeleteChoice> choice)
    {
        if (m_done)
            return;
        // The result is stored before the signal goes out because the code it wakes reads
        // choice().
        m_done = true;
        m_choice = choice;
        emit finished();
    }
    bool isDone() const { return m_done; }
    std::optional<DeleteChoice> choice() const { return m_choice; }

signals:
    void finished();

private:
    bool m_done = false;
    std::optional<DeleteChoice> m_choice;
};

// Hands the check box back through the reference so that the caller can read it later; the
// returned row owns it.
QWidget *keepTenantsRow(QCheckBox *&box)
{
    auto *row = new QWidget;
    auto *col = new QVBoxLayout(row);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    box = new QCheckBox(kitText(QStringLiteral("keepTenants")));
    box->setObjectName(QStringLiteral("keepTenants"));
    box->setChecked(true);
    auto *subtitle = new QLabel(kitText(QStringLiteral("keepTenantsDetail")));
    subtitle->setWordWrap(true);
    subtitle->setFont(KitTheme::current().text.bodySmall.font());
    col->addWidget(box);
    col->addWidget(subtitle);
    return row;
}

} // namespace

QCoro::Task<std::optional<DeleteChoice>> confirmSelectionDelete(
    QWidget *context, DeleteConfirmation confirmation)
{
    auto waiter = std::make_unique<DialogWaiter>();
    // The dialog keeps the callbacks below and can outlive this coroutine, which owns the waiter,
    // so they reach it through a guarded pointer.
    QPointer<DialogWaiter> w(waiter.get());
    CraftedDialogOptions o;
    o.title = SlangUtils::tr(QStringLiteral("deleteSelectionTitle"), {},
        {{QStringLiteral("count"), QString::number(confirmation.count)},
            {QStringLiteral("noun"), confirmation.noun}});
    o.message = confirmation.consequences.value_or(kitText(QStringLiteral("deleteSelectionMessage")));
    o.maxWidth = 520;
    o.showCloseButton = false;
    o.icon = NavIcon::deleteIcon;
    o.accentColor = KitTheme::current().scheme.error;
    o.confirmText = QStringLiteral("delete");
    o.cancelText = QStringLiteral("cancel");
    o.contentPadding = {8, 8, 8, 8};
    o.deduplicate = true;
    QPointer<QCheckBox> keep;
    if (confirmation.propertyCascade) {
        QCheckBox *box = nullptr;
        o.content = keepTenantsRow(box);
        keep = box;
        o.flexibleContent = true;
        o.wrapContentWithScroll = true;
        o.scrollable = false;
    } else {
        o.scrollable = true;
    }
    o.onConfirm = [w, keep] {
        // Without the property cascade there is no box, and the choice then carries keepTenants =
        // true.
        if (w)
            w->finish(DeleteChoice {.keepTenants = keep ? keep->isChecked() : true});
    };
    o.onCancel = [w] {
        if (w)
            w->finish(std::nullopt);
    };
    auto *dialog = new CraftedDialog(o, context);
    dialog->setObjectName(QStringLiteral("bulkDeleteDialog"));
    QObject::connect(dialog, &CraftedDialog::closed, waiter.get(), [w] {
        if (w)
            w->finish(std::nullopt);
    });
    // Covers a dialog that is destroyed together with its parent without being closed; otherwise
    // the coroutine would wait forever.
    QObject::connect(dialog, &QObject::destroyed, waiter.get(), [w] {
        if (w)
            w->finish(std::nullopt);
    });
    CraftedDialog::open(dialog, context, false);
    // If the dialog already ended inside open(), the signal is past and waiting for it would never
    // return.
    if (!waiter->isDone())
        co_await qCoro(waiter.get(), &DialogWaiter::finished);
    co_return waiter->choice();
}

BulkSelectionController::Ui bulkDeleteUi(QWidget *screen)
{
    QPointer<QWidget> guard(screen);
    BulkSelectionController::Ui ui;
    ui.confirm = [guard](const DeleteConfirmation &c) -> QCoro::Task<std::optional<DeleteChoice>> {
        // The screen may have gone before the question is asked, which counts as a cancelled
        // deletion.
        if (!guard)
            co_return std::nullopt;
        // The parameter is a reference, so the confirmation is copied into the coroutine's own
        // frame before anything suspends.
        const DeleteConfirmation confirmation = c;
        auto asked = confirmSelectionDelete(guard, confirmation);
        co_return co_await std::move(asked);
    };
    ui.toast = [guard](BulkToastKind kind, const QString &text) {
        ToastOptions o;
        // A kind that is neither info nor error sets no flag and gets the same icon as info.
        o.isInfo = kind == BulkToastKind::info;
        o.isError = kind == BulkToastKind::error;
        o.icon = kind == BulkToastKind::error ? KitIcon::error : NavIcon::deleteForever;
        CraftedToast::show(guard, text, o);
    };
    ui.screenAlive = [guard] { return !guard.isNull(); };
    return ui;
}

void SingleDeleteFeedback::started(QWidget *context)
{
    CraftedToast::show(context, kitText(QStringLiteral("singleDeleteStarted")),
        {.icon = NavIcon::deleteIcon, .isInfo = true});
}

void SingleDeleteFeedback::completed(QWidget *context)
{
    CraftedToast::show(
        context, kitText(QStringLiteral("singleDeleteSuccess")), {.icon = KitIcon::checkCircle});
}

void SingleDeleteFeedback::failed(QWidget *context, const QString &message)
{
    // The text is shown as the caller passes it, unlike the two toasts above, which look theirs up
    // by key.
    CraftedToast::show(context, message, {.icon = KitIcon::error, .isError = true});
}

} // namespace core

#include "bulk_delete_feedback.moc"
