#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Times from the start of the process: marks of the start-up steps and the first frame a window
// draws, each as one console line.
class StartupTiming final : public QObject {
    Q_OBJECT

public:
    // Milliseconds since the kernel started this process.
    static double sinceProcessStartMs();

    void mark(const QString &step);
    // One line when the window has drawn its first frame; quits the application after it when asked.
    void reportFirstFrame(QWidget &window, const QString &label, bool quitAfter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window = nullptr;
    QString m_label;
    bool m_quitAfter = false;
    bool m_reported = false;
};
