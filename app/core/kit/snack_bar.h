#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QTimer;

namespace core {

struct SnackBarContent {
    QString message;
    std::optional<QString> additionalMessage; // shown only when not blank
    char32_t icon = 0; // none: the message alone
};

// A floating bar at the bottom of its host with a message (and an icon and a second line); not
// persistent: it closes by itself.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int lifeMs = 4000;
    SnackBar(QWidget *host, const SnackBarContent &content);
    const SnackBarContent &content() const { return m_content; }
    void place();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int textWidth() const;
    SnackBarContent m_content;
    QTimer *m_life;
};

// Shows the snack bars of the widgets below its host, one at a time; the toasts' fallback.
class SnackBarMessenger : public QObject {
    Q_OBJECT
public:
    static SnackBarMessenger *install(QWidget *host);
    // The nearest messenger above `widget` (its own included), else the root one, else none.
    static SnackBarMessenger *maybeOf(const QWidget *widget);
    // The messenger of the root of the UI tree, or none before one is installed.
    static SnackBarMessenger *root();

    SnackBar *show(const SnackBarContent &content);
    void clearSnackBars();
    SnackBar *current() const { return m_current; }

private:
    friend class RootMessageHost;
    friend SnackBarMessenger *installRootMessageHost(QWidget *window);
    explicit SnackBarMessenger(QWidget *host);
    void makeRoot();
    QPointer<SnackBar> m_current;
};

// The root of the UI tree: holds the application's content across its whole area and owns the
// root snack-bar messenger, so a toast or flush bar that cannot show still reaches the user.
class RootMessageHost : public QWidget {
    Q_OBJECT
public:
    explicit RootMessageHost(QWidget *content = nullptr, QWidget *parent = nullptr);
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    SnackBarMessenger *messenger() const { return m_messenger; }

private:
    QPointer<QWidget> m_content;
    SnackBarMessenger *m_messenger;
};

// Makes `window` the root message host: its messenger serves every widget inside it, and every
// widget without a nearer messenger. Installing again returns the same messenger.
SnackBarMessenger *installRootMessageHost(QWidget *window);

} // namespace core
