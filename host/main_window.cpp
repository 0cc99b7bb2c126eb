#include "host/main_window.h"

#include "i18n/translations.h"

#include "core/frame/window_geometry_keeper.h"

#include <QWidget>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    // The title follows the language in effect.
    const auto retitle = [this] { setWindowTitle(SlangUtils::tr(QStringLiteral("appName"))); };
    retitle();
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, retitle);
    setMinimumSize(320, 480);
    resize(1280, 720);
    move(10, 10);
    // Back at the size, place and maximized state it was closed in.
    (new core::WindowGeometryKeeper(*this))->restore();
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("emptyPage"));
    setCentralWidget(page);
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (m_filter && m_filter(message, result))
        return true;
    return QMainWindow::nativeEvent(eventType, message, result);
}
