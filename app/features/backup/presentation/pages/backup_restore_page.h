#pragma once

#include "config/router/page_context.h"
#include "core/kit/crafted_dialog.h"
#include "features/backup/presentation/controllers/backup_bloc.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace core {
class ModalInputScope;
}

namespace backup {

class BackupProgressView;

// The page of backups at "/backup": the export ("Create Backup" starts at once), the cloud-drive
// panel, and the restore by merge or by replace (each confirmed in a dialog); while its controller
// works only the progress view shows, with Cancel while nothing is written yet.
class BackupRestorePage final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Shows the written file in the desktop's file manager.
        std::function<void(QString path)> showFile;
        // The cloud-drive panel placed between the export and the import cards; none: no panel.
        std::function<QWidget *(QWidget *parent)> cloudPanel;
        // Opens the spreadsheet import.
        std::function<void()> openSpreadsheetImport;
        // Taken once the page shows: "export" starts a backup, "merge" and "replace" ask to restore.
        QString initialAction;
    };

    BackupRestorePage(
        BackupBloc &bloc, const routing::PageContext &context, Options options, QWidget *parent = nullptr);
    ~BackupRestorePage() override;

    // The dialog on screen (a confirmation or the written file), for the keyboard and tests.
    core::CraftedDialog *openDialog() const { return m_dialog; }

private:
    void build();
    void render(const BackupState &state);
    void confirmImport(bool replace);
    void showWrittenFile(const QString &path);
    void openDialog(core::CraftedDialog *dialog);
    QWidget *card(const QString &title, const QString &body, char32_t icon, QList<QWidget *> children);
    QPushButton *button(const QString &name, const QString &textKey, QWidget *parent);

    BackupBloc &m_bloc;
    routing::PageContext m_context;
    Options m_options;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_content = nullptr;
    BackupProgressView *m_progress = nullptr;
    // Held while the controller works: only the progress and Cancel take input meanwhile.
    QPointer<core::ModalInputScope> m_inputScope;
    QPointer<core::CraftedDialog> m_dialog;
    bool m_wasBusy = false;
};

} // namespace backup
