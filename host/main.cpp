#include "host/main_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavenor"));
    QApplication::setOrganizationName(QStringLiteral("Tavenor"));
    QApplication::setDesktopFileName(QStringLiteral("com.tavenor"));

    MainWindow window;
    window.show();
    return app.exec();
}
