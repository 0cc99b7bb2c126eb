#include "host/main_window.h"

#include "i18n/translations.h"

#include <QCloseEvent>
#include <QSettings>
#include <QWidget>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(SlangUtils::tr(QStringLiteral("appName")));
    setMinimumSize(320, 480);
    resize(1280, 720);
    move(10, 10);
    const QByteArray saved = QSettings().value(QLatin1String(geometryKey)).toByteArray();
    if (!saved.isEmpty())
        restoreGeometry(saved);
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("emptyPage"));
    setCentralWidget(page);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QSettings().setValue(QLatin1String(geometryKey), saveGeometry());
    QMainWindow::closeEvent(event);
}
