/*
 * Collects the text of Qt log messages during its lifetime by replacing the message handler, then
 * puts the previous handler back.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every line the program logs while a test runs.
class LogCapture {
public:
    LogCapture()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (s_lines)
                s_lines->append(text);
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    QString all() const { return m_lines.join(u'\n'); }

private:
    // Static because a Qt message handler is a plain function pointer and cannot capture the
    // object; so only one capture may live at a time.
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
