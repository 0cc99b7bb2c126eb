/*
 * Shows how far a running operation has come, from one BackupInProgress value at a time. The
 * constructor lays out the widgets once, and restyle() refills their texts, fonts and visibility.
 * setProgress() stores the value before it restyles, so an appearance change can draw the same
 * progress again without the caller sending it anew. A press on Cancel is only passed on to the
 * onCancel callback; the view's own look changes with the next progress value.
 */
#include "features/backup/presentation/widgets/backup_progress_view.h"

#include "core/kit/kit_theme.h"
#include "i18n/refusal_texts.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace backup {

BackupProgressView::BackupProgressView(const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("backupProgressView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("backupProgressBar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    m_bar->setMaximumWidth(420);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("backupProgressCounts"));
    m_counts->setAlignment(Qt::AlignCenter);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("backupProgressMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_hint = new QLabel(this);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("backupProgressCancel"));
    // The callback is looked up at each press, so it may be set after construction; while it is
    // empty a press does nothing.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    column->addWidget(m_counts);
    column->addSpacing(10);
    column->addWidget(m_message);
    column->addWidget(m_hint);
    column->addSpacing(8);
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // Setting the layout moves the widgets, created as children of the view, under the holder. Its
    // maximum width keeps long messages wrapping in a narrow column, and the equal stretches above
    // and below centre it.
    auto *holder = new QWidget(this);
    holder->setMaximumWidth(420);
    holder->setLayout(column);
    outer->addWidget(holder, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    m_context.onAppearanceChanged(this, [this] { restyle(); });
}

QString BackupProgressView::countsText() const
{
    return m_counts->text();
}

QString BackupProgressView::message() const
{
    return m_message->text();
}

void BackupProgressView::setProgress(const BackupInProgress &progress)
{
    m_progress = progress;
    restyle();
}

void BackupProgressView::restyle()
{
    const Theme &theme = m_context.theme();
    const std::optional<double> fraction = m_progress.progress();
    if (fraction) {
        // The range is set on each pass because the bar may still be in its busy form of 0 to 0.
        // Thousandths move more smoothly than whole percents: a fraction of 0.2567 gives the value
        // 256.
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(*fraction * 1000));
        m_counts->setText(m_context.text(QStringLiteral("backupProgressRecords"),
            {QString::number(m_progress.percent()), QString::number(m_progress.current),
                QString::number(m_progress.total)}));
        m_counts->show();
    } else {
        // A busy bar while nothing can be counted.
        m_bar->setRange(0, 0);
        // Cleared as well as hidden, so that countsText() returns no counts left over from an
        // earlier countable stage.
        m_counts->clear();
        m_counts->hide();
    }
    m_bar->setAccessibleName(m_context.text(QStringLiteral("backupProgressName")));
    m_counts->setFont(theme.text.labelLarge.font());
    m_message->setText(RefusalTexts::shown(m_progress.message));
    m_message->setFont(theme.text.titleMedium.withWeight(600).font());
    m_hint->setText(m_context.text(
        fraction ? QStringLiteral("backupProgressKeepOpen") : QStringLiteral("backupProgressPreparing")));
    m_hint->setFont(theme.text.bodySmall.font());
    QPalette hint = m_hint->palette();
    hint.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurfaceVariant));
    m_hint->setPalette(hint);
    m_cancel->setText(m_context.text(QStringLiteral("cancel")));
    m_cancel->setAccessibleName(m_context.text(QStringLiteral("backupCancelOperation")));
    m_cancel->setVisible(m_progress.cancellable);
}

} // namespace backup
