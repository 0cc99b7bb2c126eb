#pragma once

#include <QMainWindow>

// The top-level window; the application's pages live in its central widget. It comes back at the
// size, place and maximized state it was closed in.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};
