/*
 * Shows the backup page as two layers of one stacked layout, the cards that start an export or a
 * restore and the progress view, and switches between them by the controller's state. Buttons and
 * confirmed dialogs add events to the bloc; its states come back through render(), which picks the
 * layer and tells the outcome in a toast or a dialog. build() makes the cards anew on an
 * appearance change and ends in render(), so the new cards take their place in the stack.
 * m_wasBusy joins the two: an in-progress state sets it and the next other state clears it, so
 * rendering the same outcome again announces nothing.
 */
#include "features/backup/presentation/pages/backup_restore_page.h"

#include "config/router/page_subscription.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/details_card.h"
#include "core/kit/kit_theme.h"
#include "core/kit/modal_input_scope.h"
#include "features/backup/presentation/widgets/backup_icons.h"
#include "features/backup/presentation/widgets/backup_progress_view.h"
#include "features/backup/presentation/widgets/import_texts.h"
#include "i18n/refusal_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace backup {

BackupRestorePage::BackupRestorePage(
    BackupBloc &bloc, const routing::PageContext &context, Options options, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("backupRestorePage"));
    // Over the whole window: the page paints its own background.
    setAutoFillBackground(true);
    // The stack and the progress view have to exist before the two registrations below, because
    // build() and render() use both. The progress view stays for the life of the page, while the
    // cards are replaced.
    m_stack = new QStackedLayout(this);
    m_progress = new BackupProgressView(m_context, this);
    m_progress->onCancel = [this] { m_bloc.add(CancelBackupRequested {}); };
    m_stack->addWidget(m_progress);
    m_context.onAppearanceChanged(this, [this] { build(); });
    routing::subscribe(this, m_bloc, [this](const BackupState &state) { render(state); });
    if (!m_options.initialAction.isEmpty()) {
        // Runs from the event loop, after the constructor has returned, and is dropped if the page
        // is destroyed first. "replace" calls confirmImport(true) and "merge"
        // confirmImport(false), so neither restores without a confirmation; another string does
        // nothing.
        QTimer::singleShot(0, this, [this] {
            const QString action = m_options.initialAction;
            if (action == QLatin1String("export"))
                m_bloc.add(ExportBackupRequested {});
            else if (action == QLatin1String("merge") || action == QLatin1String("replace"))
                confirmImport(action == QLatin1String("replace"));
        });
    }
}

// m_dialog is a QPointer, so a dialog that was deleted earlier reads as null here and is skipped.
BackupRestorePage::~BackupRestorePage()
{
    // A dialog of this page does not outlive it.
    if (m_dialog)
        m_dialog->dismiss();
}

// The text is looked up once, at creation, so new wording reaches the screen only when build()
// makes the button again. The name becomes the object name and is not shown.
QPushButton *BackupRestorePage::button(const QString &name, const QString &textKey, QWidget *parent)
{
    auto *b = new QPushButton(m_context.text(textKey), parent);
    b->setObjectName(name);
    b->setAccessibleName(b->text());
    b->setMinimumHeight(48);
    return b;
}

// The body label is put in front of the children, so the text stands above the controls. The list
// is taken by value, which leaves the caller's own list as it was.
QWidget *BackupRestorePage::card(
    const QString &title, const QString &body, char32_t icon, QList<QWidget *> children)
{
    auto *text = new QLabel(body);
    text->setWordWrap(true);
    // As tall as its wrapped lines at any width.
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    text->setFont(m_context.theme().text.bodyMedium.font());
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, core::qc(m_context.theme().scheme.onSurfaceVariant));
    text->setPalette(pal);
    children.prepend(text);
    core::DetailsCard::Options o;
    o.section.title = title;
    o.section.icon = icon;
    o.section.children = children;
    return new core::DetailsCard(o);
}

// Replaces the whole card layer instead of updating it, since texts, fonts and colours are read
// from the context only while the widgets are made. Nothing typed or chosen is lost, as the cards
// built here hold only buttons and labels besides the cloud panel.
void BackupRestorePage::build()
{
    if (m_content) {
        m_stack->removeWidget(m_content);
        // Off the page at once: the old controls are not found again before they go.
        m_content->hide();
        m_content->setParent(nullptr);
        // Deletion waits for the event loop, so a call still running in one of the old controls
        // can end first.
        m_content->deleteLater();
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("backupPageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(24);
    auto *inner = new QWidget(holder);
    inner->setMaximumWidth(760);
    auto *cards = new QVBoxLayout(inner);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(24);

    auto *title = new QLabel(m_context.text(QStringLiteral("backupPageTitle")), inner);
    title->setObjectName(QStringLiteral("backupPageTitle"));
    title->setFont(m_context.theme().text.titleLarge.withWeight(700).font());
    cards->addWidget(title);
    cards->addWidget(card(m_context.text(QStringLiteral("backupInfoTitle")),
        m_context.text(QStringLiteral("backupInfoBody")), icons::backup, {}));

    QPushButton *create = button(QStringLiteral("backupCreate"), QStringLiteral("backupCreate"), inner);
    connect(create, &QPushButton::clicked, this, [this] { m_bloc.add(ExportBackupRequested {}); });
    cards->addWidget(card(m_context.text(QStringLiteral("backupExportTitle")),
        m_context.text(QStringLiteral("backupExportBody")), icons::download, {create}));

    // The function is called again on every build and has to make a new panel each time: one left
    // inside the old content is deleted with it.
    if (m_options.cloudPanel)
        cards->addWidget(m_options.cloudPanel(inner));

    auto *row = new QWidget(inner);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    QPushButton *merge = button(QStringLiteral("backupMerge"), QStringLiteral("backupMerge"), row);
    QPushButton *replace
        = button(QStringLiteral("backupReplaceAll"), QStringLiteral("backupReplaceAll"), row);
    QPalette danger = replace->palette();
    danger.setColor(QPalette::ButtonText, core::qc(m_context.theme().scheme.error));
    replace->setPalette(danger);
    // Both buttons only open the confirmation; the import event is sent from there.
    connect(merge, &QPushButton::clicked, this, [this] { confirmImport(false); });
    connect(replace, &QPushButton::clicked, this, [this] { confirmImport(true); });
    rowLayout->addWidget(merge, 1);
    rowLayout->addWidget(replace, 1);
    QList<QWidget *> importChildren {row};
    if (m_options.openSpreadsheetImport) {
        QPushButton *excel
            = button(QStringLiteral("backupImportExcel"), QStringLiteral("desktopMenuImportExcel"), inner);
        connect(excel, &QPushButton::clicked, this, [this] {
            if (m_options.openSpreadsheetImport)
                m_options.openSpreadsheetImport();
        });
        importChildren << excel;
    }
    cards->addWidget(card(m_context.text(QStringLiteral("backupImportTitle")),
        m_context.text(QStringLiteral("backupImportBody")), icons::uploadFile, importChildren));
    cards->addStretch(1);
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // The stretch of 100 against 1 on each side gives the cards nearly the whole width until they
    // reach their maximum of 760. With 1000 available they stay at 760 and the side stretches
    // share the other 240, about 120 each.
    centred->addWidget(inner, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    inner->setMinimumWidth(0);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    scroll->setWidget(holder);
    m_content = scroll;
    m_stack->addWidget(m_content);
    // Adding a widget to a stack that already has one does not make it current, so the state is
    // rendered again to choose the layer. During a running operation this keeps the progress view
    // in front.
    render(m_bloc.state());
}

void BackupRestorePage::render(const BackupState &state)
{
    // Before the first build there is no card layer to switch to. A state passed over here is not
    // lost, because build() ends by rendering the bloc's current one.
    if (!m_content)
        return;
    if (const auto *progress = std::get_if<BackupInProgress>(&state)) {
        m_progress->setProgress(*progress);
        m_stack->setCurrentWidget(m_progress);
        // Progress states arrive many times in one run; the check keeps a single input scope for
        // all of them.
        if (!m_inputScope)
            m_inputScope = new core::ModalInputScope(m_progress);
        m_wasBusy = true;
        return;
    }
    // The scope goes before an outcome opens a dialog, which could not take input while only the
    // progress view may. Deleting null is harmless, and the QPointer turns null so that the next
    // run makes a new scope.
    delete m_inputScope.data();
    m_stack->setCurrentWidget(m_content);
    // Without this check, a rebuild after a finished export would show its toast and dialog again.
    // It also means that an outcome is told only if a BackupInProgress state came before it.
    if (!m_wasBusy)
        return;
    // Each outcome is told once, when it arrives.
    m_wasBusy = false;
    // States not named in this chain, such as an analysed workbook, bring the cards back and
    // announce nothing.
    if (const auto *done = std::get_if<BackupExportSuccess>(&state)) {
        core::ToastOptions o;
        o.additionalMessage = done->filePath;
        m_context.showToast(this, m_context.text(QStringLiteral("backupCreated")), o);
        showWrittenFile(done->filePath);
    } else if (const auto *imported = std::get_if<BackupImportSuccess>(&state)) {
        core::ToastOptions o;
        o.additionalMessage = importResultText(imported->result, m_context);
        m_context.showToast(this, m_context.text(importOutcomeTitle(imported->result, o)), o);
        // Back to where the user came from, with the restored data.
        QTimer::singleShot(0, this, [this] { m_context.pop(); });
    } else if (const auto *error = std::get_if<BackupError>(&state)) {
        core::ToastOptions o;
        o.isError = true;
        o.additionalMessage = RefusalTexts::shown(m_context.translations(), error->message);
        m_context.showToast(this, m_context.text(QStringLiteral("backupOperationFailed")), o);
    } else if (std::holds_alternative<BackupCancelled>(state)) {
        core::ToastOptions o;
        o.isInfo = true;
        m_context.showToast(this, m_context.text(QStringLiteral("backupCancelled")), o);
    } else if (const auto *ask = std::get_if<BackupNeedsConfirmation>(&state)) {
        core::CraftedDialogOptions o;
        o.title = m_context.text(QStringLiteral("backupOtherAccountTitle"));
        o.message = m_context.text(QStringLiteral("backupOtherAccountBody"));
        o.icon = icons::warning;
        o.confirmText = m_context.text(QStringLiteral("backupRestoreAnyway"));
        o.cancelText = m_context.text(QStringLiteral("cancel"));
        // Sends the same file and mode back with acceptOtherUsersBackup set, so the user need not
        // choose again. It is a copy because the state behind `ask` may have been replaced by the
        // time the user answers.
        const ImportBackupFileRequested again {ask->filePath, ask->replaceExisting, true, false};
        o.onConfirm = [this, again] { m_bloc.add(again); };
        openDialog(new core::CraftedDialog(o, this));
    }
}

// Every dialog of this page goes through here, which keeps at most one open and lets the
// destructor find it in m_dialog.
void BackupRestorePage::openDialog(core::CraftedDialog *dialog)
{
    if (m_dialog)
        m_dialog->dismiss();
    m_dialog = dialog;
    core::CraftedDialog::open(dialog, this);
}

// Nothing is sent to the bloc until the user confirms; cancelling leaves everything as it is.
// Replacing differs from merging in its texts, the warning icon, the error accent and the flag
// carried by the event.
void BackupRestorePage::confirmImport(bool replace)
{
    core::CraftedDialogOptions o;
    o.title
        = m_context.text(replace ? QStringLiteral("backupReplaceTitle") : QStringLiteral("backupMergeTitle"));
    o.message = m_context.text(
        replace ? QStringLiteral("backupReplaceMessage") : QStringLiteral("backupMergeMessage"));
    o.icon = replace ? icons::warning : icons::download;
    if (replace)
        o.accentColor = m_context.theme().scheme.error;
    o.confirmText = m_context.text(
        replace ? QStringLiteral("backupReplaceEverything") : QStringLiteral("backupImportConfirm"));
    o.cancelText = m_context.text(QStringLiteral("cancel"));
    o.onConfirm = [this, replace] { m_bloc.add(ImportBackupRequested {replace}); };
    auto *dialog = new core::CraftedDialog(o, this);
    dialog->setObjectName(
        replace ? QStringLiteral("backupReplaceDialog") : QStringLiteral("backupMergeDialog"));
    openDialog(dialog);
}

void BackupRestorePage::showWrittenFile(const QString &path)
{
    core::CraftedDialogOptions o;
    o.title = m_context.text(QStringLiteral("backupCreatedTitle"));
    o.message = m_context.text(QStringLiteral("backupCreatedMessage"));
    o.subtitle = m_context.text(QStringLiteral("backupLocation"), {path});
    o.icon = icons::cloudDone;
    // The actions are needed to construct the dialog, yet they have to dismiss that same dialog.
    // They share this slot, which is filled once the dialog exists; being a QPointer, it reads
    // null after the dialog is deleted, and dismissing then does nothing.
    auto holder = std::make_shared<QPointer<core::CraftedDialog>>();
    const auto dismiss = [holder] {
        if (*holder)
            (*holder)->dismiss();
    };
    QList<core::DialogAction> actions;
    // Offered only when the host can show a file. Close is appended in either case, so the dialog
    // has at least one action.
    if (m_options.showFile)
        actions.append({m_context.text(QStringLiteral("backupShowInFolder")), icons::folder,
            [this, dismiss, path] {
                dismiss();
                m_bloc.add(ShareBackupRequested {path});
                if (m_options.showFile)
                    m_options.showFile(path);
            },
            true});
    actions.append({m_context.text(QStringLiteral("close")), 0, dismiss, false});
    o.actions = actions;
    auto *dialog = new core::CraftedDialog(o, this);
    dialog->setObjectName(QStringLiteral("backupWrittenDialog"));
    *holder = dialog;
    openDialog(dialog);
}

} // namespace backup
