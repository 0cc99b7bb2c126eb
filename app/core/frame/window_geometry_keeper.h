#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace core {

// Keeps a top-level window's size, place and maximized state between runs in the preferences
// (QSettings): restored when made, saved when the window closes.
class WindowGeometryKeeper final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *defaultKey = "window/geometry";

    explicit WindowGeometryKeeper(QWidget &window, QString key = QString::fromLatin1(defaultKey));

    // False when nothing was kept or what was kept cannot be read.
    bool restore();
    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QString m_key;
};

} // namespace core
