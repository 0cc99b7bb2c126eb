#pragma once

#include "config/router/page_context.h"
#include "core/date_time.h"
#include "core/json_utils.h"
#include "core/kit/crafted_dialog.h"

#include <QPointer>
#include <QTime>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace backup {

class BackupBloc;

// What the cloud-drive panel asks of the drive; each operation throws with its message on failure.
struct CloudDriveBackups {
    struct File {
        QString id;
        QString name;
        std::optional<core::DateTime> createdTime;
    };
    struct Schedule {
        bool enabled = false;
        QString frequency;
        QString localTime;
        std::optional<int> dayOfWeek;
        std::optional<int> dayOfMonth;
        QString timeZone;
    };
    std::function<QCoro::Task<core::OrderedJson>()> status;
    std::function<QCoro::Task<>()> connect;
    std::function<QCoro::Task<>()> disconnect;
    std::function<QCoro::Task<>(Schedule)> saveSchedule;
    std::function<QCoro::Task<std::vector<File>>()> listBackups;
    // Writes a new local backup and uploads it; the uploaded file's name.
    std::function<QCoro::Task<QString>()> backUpNow;
    // The path of the downloaded copy.
    std::function<QCoro::Task<QString>(File)> download;
};

// Backups on the user's cloud drive: whether the account is connected, connect and disconnect, the
// schedule of the backups the backend runs, a backup now, and a restore of a drive backup by merge
// or replace through the screen's backup controller.
class GoogleDriveBackupPanel final : public QWidget {
    Q_OBJECT
public:
    GoogleDriveBackupPanel(CloudDriveBackups drive, BackupBloc &bloc, const routing::PageContext &context,
        QWidget *parent = nullptr);
    ~GoogleDriveBackupPanel() override;

    bool isConnected() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    QCoro::Task<> refresh();
    QCoro::Task<> connectDrive();
    QCoro::Task<> disconnectDrive();
    QCoro::Task<> saveSchedule();
    QCoro::Task<> backUpNow();
    QCoro::Task<> importFromDrive();
    void applyStatus(const core::OrderedJson &status);
    void message(const QString &text, bool isError = false);
    // Runs a user operation: busy while it runs, its failure told as an error.
    void run(std::function<QCoro::Task<>()> operation);
    static QCoro::Task<> runOperation(QPointer<GoogleDriveBackupPanel> self, std::shared_ptr<bool> alive,
        std::function<QCoro::Task<>()> operation);
    // Shows the dialog and completes with the action chosen (-1 when closed without one).
    QCoro::Task<int> ask(core::CraftedDialogOptions options, QWidget *content = nullptr);

    CloudDriveBackups m_drive;
    BackupBloc &m_bloc;
    routing::PageContext m_context;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    core::OrderedJson m_status = core::OrderedJson::object();
    bool m_loading = true;
    quint64 m_readings = 0;
    bool m_busy = false;
    bool m_scheduleEnabled = false;
    QString m_repeat = QStringLiteral("weekly");
    QString m_zone = QStringLiteral("Africa/Addis_Ababa");
    int m_weekday = 1;
    int m_monthDay = 1;
    QTime m_time {2, 0};
    QVBoxLayout *m_column = nullptr;
    QPointer<core::CraftedDialog> m_dialog;
    routing::PageReads *m_reads = nullptr;
};

} // namespace backup
