/*
 * Covers the window with a picture of its old theme, applies the new one underneath and then opens
 * a growing circular hole in the picture. reveal() captures on the next turn of the event loop,
 * and the animation waits until setThemeMode() reports a mode as bright or dark as the target. A
 * timer ends the reveal if that report does not come. Each new or cancelled reveal raises
 * m_generation, which makes callbacks queued for an earlier one step aside.
 */
#include "core/frame/theme_reveal.h"

#include <QDebug>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace core {

ThemeRevealController &themeRevealController()
{
    static ThemeRevealController controller;
    return controller;
}

void ThemeRevealController::revealTheme(
    std::function<void()> apply, ThemeMode target, std::function<void()> done)
{
    // With no transition both callbacks run before this returns; otherwise they may run later from
    // the event loop. `done` may be empty, `apply` must be callable.
    if (!m_attached) {
        apply();
        if (done)
            done();
        return;
    }
    m_attached->reveal(std::move(apply), target, std::move(done));
}

// The outgoing picture with the growing hole; takes no input.
class RippleTransition::Overlay final : public QWidget {
public:
    explicit Overlay(RippleTransition *owner) : QWidget(owner), m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QPixmap &picture = m_owner->m_outgoing;
        if (picture.isNull() || width() <= 0 || height() <= 0)
            return;
        // The animation itself runs linearly from 0 to 1, and the easing is applied here: progress
        // 0.25 gives t = 0.0625.
        const double t = QEasingCurve(QEasingCurve::InOutCubic)
                             .valueForProgress(std::clamp(m_owner->progress(), 0.0, 1.0));
        if (t >= 1)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRectF area(rect());
        if (t > 0) {
            const QPointF origin
                = m_owner->m_origin == Origin::topRight ? QPointF(width(), 0) : QPointF(0, height());
            // The diagonal reaches the corner opposite the origin, and 2 more pixels cover the
            // smoothed rim. A window of 800 by 600 has a diagonal of 1000, so at t = 0.5 the
            // radius is 501.
            const double radius = (std::hypot(double(width()), double(height())) + 2) * t;
            QPainterPath clip;
            // With the odd-even rule the area inside both the rectangle and the circle is left out
            // of the clip, which makes the circle a hole in the picture.
            clip.setFillRule(Qt::OddEvenFill);
            clip.addRect(area);
            clip.addEllipse(origin, radius, radius);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setClipPath(clip);
        }
        // The source rectangle is in the picture's own pixels and the target in widget units, so
        // the picture is scaled to fit, also after a resize during the reveal.
        p.drawPixmap(area, picture, QRectF(picture.rect()));
    }

private:
    RippleTransition *m_owner;
};

RippleTransition::RippleTransition(
    ThemeMode mode, ThemeRevealController &controller, Options options, QWidget *parent)
    : QWidget(parent), m_mode(mode), m_controller(&controller), m_options(std::move(options)),
      m_overlay(new Overlay(this)), m_animation(new QVariantAnimation(this)), m_fallback(new QTimer(this))
{
    setObjectName(QStringLiteral("themeRevealCaptureBoundary"));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(m_options.durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, m_overlay, qOverload<>(&QWidget::update));
    // Stopping the animation partway does not emit finished, so code that stops it has to complete
    // the waiting callback itself.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_phase = Phase::idle;
        clearOutgoing();
    });
    m_fallback->setSingleShot(true);
    // The transition made last takes over the controller.
    m_controller->m_attached = this;
}

RippleTransition::~RippleTransition()
{
    // Another transition may have attached since, and that one must stay. Detaching comes before
    // completeActive(), so a callback that asks for a new theme does not reach this object while
    // it is being destroyed.
    if (m_controller->m_attached == this)
        m_controller->m_attached = nullptr;
    m_fallback->stop();
    m_animation->stop();
    m_outgoing = QPixmap();
    completeActive();
}

void RippleTransition::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child)
        m_child->deleteLater();
    m_child = child;
    if (child) {
        child->setParent(this);
        child->setGeometry(rect());
        child->show();
    }
    // A newly added child is stacked on top, so the overlay has to be lifted above it again.
    m_overlay->raise();
}

void RippleTransition::setController(ThemeRevealController &controller)
{
    if (&controller == m_controller)
        return;
    if (m_controller->m_attached == this)
        m_controller->m_attached = nullptr;
    m_controller = &controller;
    m_controller->m_attached = this;
}

double RippleTransition::progress() const
{
    if (m_phase == Phase::animating)
        return m_animation->currentValue().toDouble();
    // A picture that is waiting for its animation counts as 0, no picture as 1.
    return m_outgoing.isNull() ? 1.0 : 0.0;
}

bool RippleTransition::effectiveDark(ThemeMode mode) const
{
    switch (mode) {
    case ThemeMode::dark:
        return true;
    case ThemeMode::light:
        return false;
    case ThemeMode::system:
        break;
    }
    // Without a callback the system mode counts as light.
    return m_options.systemIsDark && m_options.systemIsDark();
}

void RippleTransition::reveal(std::function<void()> apply, ThemeMode target, std::function<void()> done)
{
    const bool reduced = m_options.reducedMotion && m_options.reducedMotion();
    // Compares brightness, not modes: going from system on a dark desktop to dark changes nothing
    // visible, so it applies at once. An earlier reveal is ended first, and its callback runs
    // before the new theme is applied.
    if (reduced || effectiveDark(m_mode) == effectiveDark(target)) {
        cancelReveal();
        apply();
        if (done)
            done();
        return;
    }
    const quint64 generation = ++m_generation;
    m_animation->stop();
    m_fallback->stop();
    // The earlier reveal's callback runs now, since the capture below will put the new one in its
    // place.
    completeActive();
    // After the frame in progress: the picture shows the old theme as it was last painted.
    QTimer::singleShot(
        0, this, [this, generation, apply = std::move(apply), target, done = std::move(done)]() mutable {
            if (generation != m_generation) {
                // Superseded before its capture: its theme is never applied, its wait ends.
                if (done)
                    done();
                return;
            }
            QPixmap picture;
            if (m_child && m_child->isVisible() && width() > 0 && height() > 0) {
                const double screenRatio = window()->windowHandle()
                    ? window()->windowHandle()->devicePixelRatio()
                    : devicePixelRatioF();
                // A screen ratio of 3 is held to the default maximum of 2, so 800 by 600 is
                // captured as 1600 by 1200 pixels.
                const double ratio
                    = std::clamp(screenRatio, m_options.minCaptureRatio, m_options.maxCaptureRatio);
                picture = QPixmap((QSizeF(size()) * ratio).toSize());
                picture.setDevicePixelRatio(ratio);
                picture.fill(Qt::transparent);
                // Only the child is rendered, so an overlay left from a superseded reveal does not
                // get into the picture.
                m_child->render(&picture);
            }
            // No visible child or an empty size leaves nothing to cover with, so the theme changes
            // without a reveal.
            if (picture.isNull()) {
                apply();
                if (done)
                    done();
                return;
            }
            // The picture, target and callback are in place and the overlay is up before apply()
            // runs. Applied earlier, the new theme could show before the ripple, and a mode change
            // made inside apply() would find no reveal to start.
            m_outgoing = picture;
            m_targetDark = effectiveDark(target);
            m_origin = *m_targetDark ? Origin::topRight : Origin::bottomLeft;
            m_activeDone = std::move(done);
            m_phase = Phase::covering;
            m_overlay->setGeometry(rect());
            m_overlay->show();
            m_overlay->raise();
            m_overlay->update();
            // A failing change of theme ends the reveal; thrown on from this timer it would end
            // the program instead of reaching whoever asked.
            try {
                apply();
            } catch (const std::exception &error) {
                qWarning().noquote() << "Theme change failed:" << error.what();
                cancelReveal();
                return;
            }
            // The timer is reused, so the connection of the previous reveal is removed first;
            // otherwise they would pile up.
            m_fallback->disconnect(this);
            connect(m_fallback, &QTimer::timeout, this, [this, generation] {
                if (generation == m_generation)
                    cancelReveal();
            });
            m_fallback->start(m_options.fallbackMs);
            // The theme may have arrived during apply.
            scheduleStart();
        });
}

void RippleTransition::setThemeMode(ThemeMode mode)
{
    m_mode = mode;
    scheduleStart();
}

void RippleTransition::scheduleStart()
{
    if (!m_targetDark || m_outgoing.isNull() || m_startScheduled)
        return;
    if (effectiveDark(m_mode) != *m_targetDark)
        return;
    // Clearing the target keeps further mode changes from scheduling a second start.
    m_targetDark.reset();
    m_fallback->stop();
    m_startScheduled = true;
    m_phase = Phase::scheduled;
    const quint64 generation = m_generation;
    // After the new theme has been painted once.
    QTimer::singleShot(0, this, [this, generation] {
        m_startScheduled = false;
        // The reveal may have been cancelled or replaced between scheduling and this turn of the
        // event loop.
        if (generation != m_generation || m_outgoing.isNull())
            return;
        m_phase = Phase::animating;
        m_animation->setDuration(m_options.durationMs);
        m_animation->start();
    });
}

void RippleTransition::cancelReveal()
{
    // Invalidates a capture or start still in the queue; a capture that finds itself outdated runs
    // its own `done`.
    ++m_generation;
    m_animation->stop();
    m_targetDark.reset();
    m_startScheduled = false;
    m_fallback->stop();
    m_phase = Phase::idle;
    // Comes last because it runs the caller's callback, which may begin another reveal and needs
    // to find this one fully reset.
    clearOutgoing();
}

void RippleTransition::clearOutgoing()
{
    if (!m_outgoing.isNull()) {
        m_outgoing = QPixmap();
        m_overlay->hide();
    }
    completeActive();
}

void RippleTransition::completeActive()
{
    // The member is emptied before the call, so the callback runs once even if it leads back here.
    if (auto done = std::exchange(m_activeDone, nullptr))
        done();
}

void RippleTransition::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_child)
        m_child->setGeometry(rect());
    m_overlay->setGeometry(rect());
}

} // namespace core
