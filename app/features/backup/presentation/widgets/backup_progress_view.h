#pragma once

#include "config/router/page_context.h"
#include "features/backup/presentation/controllers/backup_state.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace backup {

// The one progress display of the backup screens and the spreadsheet import: a spinner while the
// total is unknown, else a bar with the percentage and the counts; the operation's message, a hint,
// and Cancel while the operation has written nothing yet.
class BackupProgressView final : public QWidget {
    Q_OBJECT
public:
    BackupProgressView(const routing::PageContext &context, QWidget *parent = nullptr);

    void setProgress(const BackupInProgress &progress);
    // Pressed Cancel.
    std::function<void()> onCancel;

    QString countsText() const;
    QString message() const;

private:
    void restyle();

    routing::PageContext m_context;
    BackupInProgress m_progress;
    QProgressBar *m_bar;
    QLabel *m_counts;
    QLabel *m_message;
    QLabel *m_hint;
    QPushButton *m_cancel;
};

} // namespace backup
