#pragma once

#include <QMainWindow>

// The top-level window; the application's pages live in its central widget.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};
