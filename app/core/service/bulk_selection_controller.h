#pragma once

#include "core/data_change_notifier.h"
#include "core/failure.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace core {

struct BulkDeleteLoop;

// The answer of the delete confirmation.
struct DeleteChoice {
    bool keepTenants = true;
    friend bool operator==(const DeleteChoice &, const DeleteChoice &) = default;
};

// What the confirmation shows.
struct DeleteConfirmation {
    int count = 0;
    QString noun; // the caller's English plural, never inflected
    std::optional<QString> consequences;
    bool propertyCascade = false;
    friend bool operator==(const DeleteConfirmation &, const DeleteConfirmation &) = default;
};

enum class BulkToastKind { info, success, error };

// What became of one selected record: deleted (or already gone), or left alone because the user
// may not delete it; a skipped record leaves the selection and is not counted as deleted.
enum class RecordDeletion { deleted, skipped };

// The selection of records on one list screen and their deletion one by one. Selection changes and
// the deletion's progress go out through changed(); the running deletion is also reported to
// BulkDeletionActivity. Destroying the controller stops a running deletion at its next record.
class BulkSelectionController final : public QObject {
    Q_OBJECT
public:
    // The screen's surfaces: the confirmation, its toasts and whether it is still there.
    struct Ui {
        std::function<QCoro::Task<std::optional<DeleteChoice>>(const DeleteConfirmation &)> confirm;
        std::function<void(BulkToastKind, const QString &)> toast;
        std::function<bool()> screenAlive;
    };
    using WriteLoop = std::function<QCoro::Task<Result<void>>()>;
    struct DeleteRequest {
        // The scope signature of what the screen shows now.
        std::function<QString()> scope;
        std::function<QCoro::Task<Result<RecordDeletion>>(const QString &id, bool keepTenants)> deleteRecord;
        QString noun;
        std::optional<QString> consequences;
        // Runs the write loop and completes when it completes (the catalogue's own runner).
        std::function<QCoro::Task<Result<void>>(WriteLoop)> executeWrites;
        bool propertyCascade = false;
        // The kinds published once the loop ends, whenever anything was deleted; the announcement
        // does not depend on the screen or this controller still being there.
        QList<DataType> announce;
        std::optional<QString> announceSource;
    };

    explicit BulkSelectionController(QObject *parent = nullptr);
    ~BulkSelectionController() override;

    bool selectionMode() const { return m_selectionMode; }
    // In the order they were selected.
    const QStringList &selectedIds() const { return m_selectedIds; }
    bool isSelected(const QString &id) const { return m_selectedSet.contains(id); }
    bool confirming() const { return m_confirming; }
    bool deleting() const { return m_deleting; }
    int completedCount() const { return m_completedCount; }
    int totalCount() const { return m_totalCount; }
    // Of the last deletion: the records left alone for lack of rights.
    int skippedCount() const { return m_skippedCount; }
    std::optional<QString> boundScope() const { return m_boundScope; }

    void start();
    void cancel();
    void toggle(const QString &id);
    // Deselects the given ids when every one of them is selected, else selects them all.
    void toggleAll(const QStringList &ids);
    // A new signature clears the selection and leaves selection mode, without notifying.
    void bindScope(const QString &signature);

    // Asks for confirmation, then deletes the selected records one after another.
    QCoro::Task<> deleteSelected(Ui ui, DeleteRequest request);

    static QString scopeChangedMessage();

signals:
    void changed();

private:
    static QCoro::Task<Result<void>> runLoop(BulkDeleteLoop *state);
    void add(const QString &id);
    void remove(const QString &id);
    void notifyChanged();

    bool m_selectionMode = false;
    QStringList m_selectedIds;
    QSet<QString> m_selectedSet;
    bool m_confirming = false;
    bool m_deleting = false;
    int m_completedCount = 0;
    int m_totalCount = 0;
    int m_skippedCount = 0;
    std::optional<QString> m_boundScope;
};

} // namespace core
