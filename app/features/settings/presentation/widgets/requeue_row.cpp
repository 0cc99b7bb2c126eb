/*
 * Shows a tile that asks for a long job and, under it, a strip that reports the job while it runs.
 * The constructor builds every widget once and leaves the strip hidden; showProgress then switches
 * between the two states from the value it is handed. The row keeps no progress of its own: the
 * tile and Cancel only call the callbacks they were given, and the strip changes when the owner
 * passes the next RequeueProgress.
 */
#include "features/settings/presentation/widgets/requeue_row.h"

#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "core/number_formatter.h"
#include "features/settings/presentation/widgets/settings_icons.h"
#include "features/settings/presentation/widgets/settings_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

RequeueRow::RequeueRow(const routing::PageContext &context, std::function<void()> onAsk,
    std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("settings-requeue"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // An empty onAsk gives a tile that cannot be tapped, because settingsTile connects the click
    // only when there is a function to call.
    m_tile = settingsTile(context, SettingsIcon::cloudUpload, QStringLiteral("repushAll"),
        QStringLiteral("repushAllDescription"), nullptr, std::move(onAsk));
    m_tile->setObjectName(QStringLiteral("settings-requeue-tile"));
    column->addWidget(m_tile);

    // Below the tile, in line with its texts (past the icon).
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("settings-requeue-progress"));
    auto *strip = new QHBoxLayout(m_progress);
    strip->setContentsMargins(60, 0, 12, 11);
    strip->setSpacing(12);
    auto *counts = new QVBoxLayout;
    counts->setSpacing(6);
    m_counts = new QLabel(m_progress);
    m_counts->setObjectName(QStringLiteral("settings-requeue-counts"));
    m_counts->setWordWrap(true);
    core::followTextLook(
        m_counts, [](const Theme &th) { return th.text.bodyMedium; },
        [](const Theme &th) { return th.scheme.onSurfaceVariant; });
    m_bar = new QProgressBar(m_progress);
    m_bar->setObjectName(QStringLiteral("settings-requeue-bar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setFocusPolicy(Qt::NoFocus);
    counts->addWidget(m_counts);
    counts->addWidget(m_bar);
    // The stretch of 1 gives the counts and the bar all spare width, so Cancel keeps its own size
    // at the end.
    strip->addLayout(counts, 1);
    m_cancel = new QPushButton(context.text(QStringLiteral("cancel")), m_progress);
    m_cancel->setObjectName(QStringLiteral("settings-requeue-cancel"));
    m_cancel->setAccessibleName(context.text(QStringLiteral("requeueCancel")));
    m_cancel->setToolTip(m_cancel->accessibleName());
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setMinimumHeight(36);
    // The connection owns the callback. Cancel changes nothing here; it stays enabled until
    // showProgress is told that the job is stopping.
    connect(m_cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
    strip->addWidget(m_cancel, 0, Qt::AlignVCenter);
    column->addWidget(m_progress);
    // Hidden explicitly, so that progressText, which asks isHidden, is empty before the first
    // progress arrives.
    m_progress->hide();
}

void RequeueRow::showProgress(const RequeueProgress &progress)
{
    // Finished, stopped and failed look the same as idle here: the tile is enabled and the strip
    // is gone. Their message is not shown by this row.
    const bool running = progress.stage == RequeueProgress::Stage::running;
    m_tile->setEnabled(!running);
    m_progress->setVisible(running);
    // The label keeps its last text while hidden; progressText hides that from callers.
    if (!running)
        return;
    QString text;
    // Stopping is tested first, since the counts are still set at that point and would otherwise
    // win.
    if (progress.stopping)
        text = m_context.text(QStringLiteral("requeueStopping"));
    else if (progress.total > 0)
        text = m_context.text(QStringLiteral("requeueProgress"),
            {core::NumberFormatter::formatCount(progress.done),
                core::NumberFormatter::formatCount(progress.total)});
    else
        text = m_context.text(QStringLiteral("requeueReading"));
    m_counts->setText(text);
    m_counts->setAccessibleName(text);
    // Without a total the bar runs without an end.
    m_bar->setRange(0, progress.total > 0 ? progress.total : 0);
    // The range comes first because QProgressBar ignores a value outside the range in force. With
    // done 250 of 1000 the range is 0 to 1000 and the bar is a quarter full.
    m_bar->setValue(progress.total > 0 ? progress.done : 0);
    m_bar->setAccessibleName(text);
    m_cancel->setEnabled(!progress.stopping);
}

QString RequeueRow::progressText() const
{
    // isHidden asks for the strip's own flag, so the text is also given while the page around it
    // is not on screen.
    return m_progress->isHidden() ? QString() : m_counts->text();
}

} // namespace settings
