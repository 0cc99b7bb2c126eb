#include "host/startup_timing.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <unistd.h>

double StartupTiming::sinceProcessStartMs()
{
    // Field 22 of /proc/self/stat: the start time in clock ticks after boot; the name in field 2
    // may hold blanks, so the fields are counted after its closing parenthesis.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // After the name, field 3 is the first; field 22 is at index 19.
    if (fields.size() < 20)
        return -1;
    const double startMs = fields[19].toDouble() * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - startMs;
}

void StartupTiming::mark(const QString &step)
{
    QTextStream(stdout) << "⏱️ " << step << " after " << qRound(sinceProcessStartMs()) << " ms"
                        << Qt::endl;
}

void StartupTiming::reportFirstFrame(QWidget &window, const QString &label, bool quitAfter)
{
    m_window = &window;
    m_label = label;
    m_quitAfter = quitAfter;
    qApp->installEventFilter(this);
}

bool StartupTiming::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_reported && event->type() == QEvent::Paint) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && m_window && widget->window() == m_window) {
            m_reported = true;
            qApp->removeEventFilter(this);
            // After this paint has been flushed to the screen.
            QTimer::singleShot(0, this, [this] {
                QTextStream(stdout) << "⏱️ First frame (" << m_label << ") after "
                                    << qRound(sinceProcessStartMs()) << " ms from the process start"
                                    << Qt::endl;
                if (m_quitAfter)
                    QApplication::quit();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
