#pragma once

#include "config/router/page_context.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace core {
class AppPreferenceTile;
}

namespace settings {

// Where "Send Everything Again" stands, as the settings page shows it.
struct RequeueProgress {
    // Idle: none ran, or the last command was something else.
    enum class Stage { idle, running, finished, stopped, failed };
    Stage stage = Stage::idle;
    // The records queued again of all in scope; total 0 while the records are read.
    int done = 0;
    int total = 0;
    bool stopping = false;
    // Stopped or failed: what to tell.
    QString message;

    bool operator==(const RequeueProgress &) const = default;
};

// The row of "Send Everything Again": the tile that asks for it and, while it runs, its counts with
// a bar and a Cancel that stops it between chunks.
class RequeueRow final : public QWidget {
    Q_OBJECT
public:
    RequeueRow(const routing::PageContext &context, std::function<void()> onAsk,
        std::function<void()> onCancel, QWidget *parent = nullptr);

    void showProgress(const RequeueProgress &progress);
    // The counts shown; empty while nothing runs.
    QString progressText() const;

private:
    routing::PageContext m_context;
    core::AppPreferenceTile *m_tile = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_counts = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace settings
