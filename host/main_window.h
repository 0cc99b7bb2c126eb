#pragma once

#include <QMainWindow>

#include <functional>

// The top-level window; the application's pages live in its central widget. It comes back at the
// size, place and maximized state it was closed in.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Sees the window's native messages first: true when it handled one, with its result.
    using NativeMessageFilter = std::function<bool(void *message, qintptr *result)>;

    explicit MainWindow(QWidget *parent = nullptr);

    void setNativeMessageFilter(NativeMessageFilter filter) { m_filter = std::move(filter); }

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    NativeMessageFilter m_filter;
};
