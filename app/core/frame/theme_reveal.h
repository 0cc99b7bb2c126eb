#pragma once

#include "core/appearance.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace core {

class RippleTransition;

// The process-wide switch between the light and the dark theme: the new theme spreads in a circle
// from one corner over a picture of the window in the old one.
class ThemeRevealController final {
public:
    // Applies the new theme; `done` runs when the reveal is over (also when it is superseded or
    // cancelled). Without an attached transition the theme applies at once.
    void revealTheme(std::function<void()> apply, ThemeMode target, std::function<void()> done = {});

    RippleTransition *attached() const { return m_attached; }

private:
    friend class RippleTransition;
    QPointer<RippleTransition> m_attached;
};

ThemeRevealController &themeRevealController();

// Holds the window's content and, during a reveal, the picture of its old theme above it. Input
// reaches the content under the picture.
class RippleTransition final : public QWidget {
    Q_OBJECT

public:
    enum class Origin { topRight, bottomLeft };
    enum class Phase { idle, covering, scheduled, animating };

    struct Options {
        int durationMs = 520;
        double minCaptureRatio = 1.0;
        double maxCaptureRatio = 2.0;
        // The desktop's own brightness, for the system mode.
        std::function<bool()> systemIsDark;
        std::function<bool()> reducedMotion;
        int fallbackMs = 2000;
    };

    RippleTransition(
        ThemeMode mode, ThemeRevealController &controller, Options options, QWidget *parent = nullptr);
    ~RippleTransition() override;

    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    // The application's theme mode now; a pending reveal starts when the mode reaches its target.
    void setThemeMode(ThemeMode mode);
    ThemeMode themeMode() const { return m_mode; }
    void setController(ThemeRevealController &controller);

    Phase phase() const { return m_phase; }
    Origin origin() const { return m_origin; }
    // The circle's progress, 0 to 1 (1 at rest).
    double progress() const;
    bool hasOutgoingFrame() const { return !m_outgoing.isNull(); }
    QSize outgoingPixelSize() const { return m_outgoing.size(); }

    // Used by the controller.
    void reveal(std::function<void()> apply, ThemeMode target, std::function<void()> done);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Overlay;

    bool effectiveDark(ThemeMode mode) const;
    void cancelReveal();
    void clearOutgoing();
    void completeActive();
    void scheduleStart();

    ThemeMode m_mode;
    ThemeRevealController *m_controller;
    Options m_options;
    QWidget *m_child = nullptr;
    Overlay *m_overlay;
    QVariantAnimation *m_animation;
    QTimer *m_fallback;
    QPixmap m_outgoing;
    std::optional<bool> m_targetDark;
    Origin m_origin = Origin::topRight;
    quint64 m_generation = 0;
    bool m_startScheduled = false;
    Phase m_phase = Phase::idle;
    std::function<void()> m_activeDone;
};

} // namespace core
