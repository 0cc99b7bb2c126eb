#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace core {

enum class ToastKind { error, warning, info, inProgress, success };

struct ToastOptions {
    std::optional<QString> additionalMessage;
    std::optional<char32_t> icon;
    bool isError = false;
    bool isInProgress = false;
    bool isInfo = false;
    bool isWarning = false;
};

// The card of one toast: slides in at the top, closes after its life unless in progress, pauses
// under the mouse, and goes away on a tap or a vertical swipe of more than 50.
class ToastCard : public QWidget {
    Q_OBJECT
public:
    ToastCard(QWidget *window, const QString &message, const ToastOptions &options);

    ToastKind kind() const { return m_kind; }
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }
    char32_t iconCode() const { return m_icon; }
    bool autoCloses() const;
    bool isPaused() const { return m_paused; }
    double dragOffset() const { return m_dragOffset; }
    bool isDismissing() const { return m_dismissing; }

    // Plays the exit and deletes the card; a second call does nothing.
    void dismiss();
    // The end of a vertical drag by `offset`: beyond 50 either way dismisses, else springs back.
    void endDrag(double offset);
    void place();

    static int cardWidth(int windowWidth);

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setProgress(double t);

    ToastKind m_kind;
    QString m_message;
    QString m_detail;
    char32_t m_icon;
    bool m_paused = false;
    bool m_dismissing = false;
    double m_dragOffset = 0;
    double m_progress = 0; // entry animation 0..1
    double m_spin = 0;
    std::optional<QPointF> m_pressAt;
    bool m_dragged = false;
    int m_remainingMs = 0;
    // Owned by the card, so none of them can fire once the card is gone.
    QTimer *m_life;
    QTimer *m_spinner;
    QVariantAnimation *m_motion;
    QVariantAnimation *m_spring;
    bool m_inProgress;
    // Followed as it moves: the window's form changes its title bar after the window's resize.
    QPointer<QWidget> m_area;
};

namespace CraftedToast {
void show(QWidget *context, const QString &message, const ToastOptions &options = {});
ToastCard *current();
void dismissCurrent();
ToastKind kindOf(const ToastOptions &options);
// Toasts and flush bars of the area's window show at the top of the area, centred over it (a frame
// marks its content, so that messages stay clear of its title bar). Without one, the whole window.
void setArea(QWidget *area);
// The widget marked as the window's message area, if any.
QWidget *areaWidgetOf(const QWidget *window);
// The part of the window messages show in, in the window's coordinates.
QRect areaOf(const QWidget *window);
} // namespace CraftedToast

struct FlushOptions {
    std::optional<QString> additionalMessage;
    int durationMs = 3000;
    bool isError = false;
    bool isInfo = false;
};

// A compact bar at the top, as wide as its wider text + 70 and never wider than the window less 16.
class FlushBar : public QWidget {
    Q_OBJECT
public:
    FlushBar(QWidget *window, const QString &message, const FlushOptions &options);
    // Puts the bar on screen and starts its life.
    void present();
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }
    char32_t iconCode() const { return m_icon; }
    void dismiss();
    static int barWidth(const QString &message, const QString &detail, int windowWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();
    QString m_message;
    QString m_detail;
    char32_t m_icon;
    bool m_dismissing = false;
    double m_progress = 0;
    std::optional<QPointF> m_pressAt;
    int m_durationMs;
    QTimer *m_life;
    QVariantAnimation *m_motion;
};

namespace CraftedFlush {
FlushBar *show(QWidget *context, const QString &message, const FlushOptions &options = {});
FlushBar *current();
void dismiss();
} // namespace CraftedFlush

// The overlay under toasts and flush bars may fail to show or to dismiss; tests make it fail here.
// Each hook runs just before the step it names and may throw.
namespace KitMessageFaults {
inline std::function<void()> toastShow, toastDismiss, flushShow, flushDismiss;
}

} // namespace core
  // namespace KitMessageFaults
