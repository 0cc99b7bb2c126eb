#include "host/main_window.h"

#include <QWidget>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Tavenor"));
    setMinimumSize(320, 480);
    resize(1280, 720);
    move(10, 10);
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("emptyPage"));
    setCentralWidget(page);
}
