/*
 * Works out how much room a page leaves free at its bottom on phone-wide windows, and keeps a
 * spacer widget at that height. The free functions answer from the width breakpoint and the
 * enclosing sheet scope; the spacer turns the answer into its fixed height. Show and parent-change
 * events lead to attach(), which picks the window and scope to listen to. Window resizes, scope
 * changes and frames of the shell's animation then lead to refresh(), which jumps or animates to
 * the new target.
 */
#include "features/leasing/presentation/widgets/lease_shell_insets.h"

#include "core/kit/crafted_modal_parts.h"
#include "core/kit/layout_helpers.h"
#include "core/service/navigation_padding_service.h"

#include <QEvent>
#include <QVariantAnimation>

#include <cmath>

namespace leasing {

namespace LeaseShellInsets {

double bottomClearance(const QWidget *context)
{
    if (!core::ResponsiveBreakpoints::isMobile(context))
        return 0;
    // A sheet shell's own figure replaces the constant 72; the two are not added together.
    if (const auto *scope = core::CraftedBottomSheetShellScope::maybeOf(context))
        return scope->bottomClearance();
    return phoneBarClearance;
}

double floatingActionClearance(const QWidget *context)
{
    if (!core::ResponsiveBreakpoints::isMobile(context))
        return 0;
    return bottomClearance(context) + 12
        + core::NavigationPaddingService::getSynchronousNavigationAdjustment(0);
}

std::chrono::milliseconds transitionDuration(const QWidget *context)
{
    const auto *scope = core::CraftedBottomSheetShellScope::maybeOf(context);
    return scope && scope->mobileChrome() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(300);
}

} // namespace LeaseShellInsets

LeaseShellClearanceSpacer::LeaseShellClearanceSpacer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("leaseShellClearance"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setFixedHeight(value.toInt()); });
}

void LeaseShellClearanceSpacer::setSuppressed(bool suppressed)
{
    if (m_suppressed == suppressed)
        return;
    m_suppressed = suppressed;
    refresh();
}

bool LeaseShellClearanceSpacer::event(QEvent *event)
{
    // Both events can come more than once, so attach() compares with what it already watches
    // before it connects again.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        attach();
    return QWidget::event(event);
}

bool LeaseShellClearanceSpacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        refresh();
    return QWidget::eventFilter(watched, event);
}

// The window and the shell's scope are known only once the page is placed.
void LeaseShellClearanceSpacer::attach()
{
    // A new parent can mean another window, so the filter moves along with it. A spacer without a
    // parent is its own window and gets no filter.
    if (window() != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window();
        if (m_window != this)
            m_window->installEventFilter(this);
    }
    auto *scope = core::CraftedBottomSheetShellScope::maybeOf(this);
    if (scope != m_scope) {
        if (m_scope)
            disconnect(m_scope, nullptr, this, nullptr);
        m_scope = scope;
        if (scope)
            connect(scope, &core::CraftedBottomSheetShellScope::changed, this, [this] {
                // Dropping the previous connection first keeps refresh() at one call per frame,
                // however often the scope reports a change.
                if (m_shellAnimation)
                    disconnect(m_shellAnimation, nullptr, this, nullptr);
                m_shellAnimation = m_scope ? m_scope->values().animation : nullptr;
                // The shell animates its clearance: follow it frame by frame.
                if (m_shellAnimation)
                    connect(m_shellAnimation, &QVariantAnimation::valueChanged, this, [this] { refresh(); });
                refresh();
            });
    }
    refresh();
}

void LeaseShellClearanceSpacer::refresh()
{
    const int target = m_suppressed ? 0 : int(std::lround(LeaseShellInsets::bottomClearance(this)));
    const bool following = m_shellAnimation && m_shellAnimation->state() == QAbstractAnimation::Running;
    const auto duration = LeaseShellInsets::transitionDuration(this);
    // A resize that leaves the target alone must not restart a running animation, or its easing
    // would begin again with each event.
    if (target == m_target && (m_animation->state() == QAbstractAnimation::Running || height() == target))
        return;
    m_target = target;
    m_animation->stop();
    // While the shell animates, the target moves with its frames, and a 300 ms animation on top
    // would trail behind it. A hidden spacer takes its height at once too.
    if (following || duration.count() == 0 || !isVisible()) {
        setFixedHeight(target);
        return;
    }
    m_animation->setDuration(int(duration.count()));
    // Starting from the present height avoids a jump when the target changes midway: stopped at 30
    // on the way from 72 to 0, it goes on from 30.
    m_animation->setStartValue(height());
    m_animation->setEndValue(target);
    m_animation->start();
}

} // namespace leasing
