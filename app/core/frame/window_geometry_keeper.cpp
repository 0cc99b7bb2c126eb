/*
 * Stores a window's geometry under a settings key when the window is closed and puts it back on
 * request. The constructor only begins watching, so restore() has to be called separately.
 */
#include "core/frame/window_geometry_keeper.h"

#include <QEvent>
#include <QSettings>
#include <QWidget>

namespace core {

WindowGeometryKeeper::WindowGeometryKeeper(QWidget &window, QString key)
    : QObject(&window), m_window(&window), m_key(std::move(key))
{
    window.installEventFilter(this);
}

bool WindowGeometryKeeper::restore()
{
    const QByteArray saved = QSettings().value(m_key).toByteArray();
    return m_window && !saved.isEmpty() && m_window->restoreGeometry(saved);
}

void WindowGeometryKeeper::save()
{
    if (m_window)
        QSettings().setValue(m_key, m_window->saveGeometry());
}

bool WindowGeometryKeeper::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the window handles the event, so the geometry is saved even if the
    // window then refuses to close.
    if (watched == m_window && event->type() == QEvent::Close)
        save();
    return QObject::eventFilter(watched, event);
}

} // namespace core
