/*
 * Carries the loading state of a page either to the workspace tab around it or to a bar the page
 * draws itself. The strip looks for the nearest progress scope above it; with one it reports to
 * the scope's controller under the tab's index, without one it animates its own bar. Reports are
 * queued for the next turn of the event loop, except the last one from the destructor. The scopes
 * are objects parented to a host widget, and the strip holds its scope weakly, so a scope may go
 * first.
 */
#include "features/leasing/presentation/widgets/lease_progress_strip.h"

#include "core/kit/kit_scope.h"
#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/lease_workspace_state.h"
#include "shared/lease_kit/lease_kit_rules.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace leasing {

LeaseWorkspaceProgressScope *LeaseWorkspaceProgressScope::install(QWidget *host,
    LeaseWorkspaceProgressController *controller, int index, std::function<int()> selectedIndex)
{
    // A host carries one scope: installing again updates it in place, so strips that already found
    // it keep a valid pointer.
    auto *scope = core::scopeOn<LeaseWorkspaceProgressScope>(host);
    if (!scope)
        scope = new LeaseWorkspaceProgressScope(host);
    scope->m_controller = controller;
    scope->m_index = index;
    scope->m_selectedIndex = std::move(selectedIndex);
    return scope;
}

LeaseWorkspaceProgressScope *LeaseWorkspaceProgressScope::maybeOf(const QWidget *widget)
{
    return core::nearestScope<LeaseWorkspaceProgressScope>(widget);
}

LeaseEditorCompanionScope *LeaseEditorCompanionScope::install(QWidget *host)
{
    if (auto *scope = core::scopeOn<LeaseEditorCompanionScope>(host))
        return scope;
    return new LeaseEditorCompanionScope(host);
}

LeaseEditorCompanionScope *LeaseEditorCompanionScope::maybeOf(const QWidget *widget)
{
    return core::nearestScope<LeaseEditorCompanionScope>(widget);
}

// Without a context the window width counts as 0.
int LeaseDetailsEditorViewport::scrollBottomPadding(const QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    return LeaseKitRules::editorScrollBottomPadding(
        LeaseEditorCompanionScope::maybeOf(context) != nullptr, window ? window->width() : 0);
}

LeaseWorkspaceProgressStrip::LeaseWorkspaceProgressStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("leaseProgressStrip"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_phase = new QVariantAnimation(this);
    m_phase->setStartValue(0.0);
    m_phase->setEndValue(1.0);
    m_phase->setDuration(1400);
    // Loops until stopped; updateLook stops it when the bar is no longer drawn.
    m_phase->setLoopCount(-1);
    connect(m_phase, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Needed here because a parent change during the base constructor does not reach this class's
    // event().
    findScope();
    updateLook();
}

LeaseWorkspaceProgressStrip::~LeaseWorkspaceProgressStrip()
{
    // Called directly, since a queued call with this object as context would be dropped with it
    // and the tab would stay marked as loading.
    if (m_scope && m_scope->controller())
        m_scope->controller()->setLoading(m_scope->index(), this, false);
}

QSize LeaseWorkspaceProgressStrip::sizeHint() const
{
    return {0, drawsItself() ? 3 : 0};
}

void LeaseWorkspaceProgressStrip::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    publish();
    updateLook();
}

bool LeaseWorkspaceProgressStrip::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        // The new parent may lie in another tab or in none, which changes both the receiver of
        // reports and who draws the bar.
        findScope();
        updateLook();
    }
    return QWidget::event(event);
}

void LeaseWorkspaceProgressStrip::findScope()
{
    LeaseWorkspaceProgressScope *scope = LeaseWorkspaceProgressScope::maybeOf(this);
    if (scope == m_scope)
        return;
    // The old scope is released before m_scope changes and before the new report is queued, so a
    // strip moved between tabs does not go on counting as loading in the one it left.
    withdraw(m_scope);
    m_scope = scope;
    publish();
}

// Reports after the event loop turns, and only to the scope still in place.
void LeaseWorkspaceProgressStrip::publish()
{
    QPointer<LeaseWorkspaceProgressScope> seen = m_scope;
    if (!seen)
        return;
    // m_active is read when the call runs, not when it is queued: switching on and off within one
    // turn sends false twice. A report for a scope left in the meantime is dropped.
    QTimer::singleShot(0, this, [this, seen] {
        if (seen && seen == m_scope && seen->controller())
            seen->controller()->setLoading(seen->index(), this, m_active);
    });
}

void LeaseWorkspaceProgressStrip::withdraw(LeaseWorkspaceProgressScope *scope)
{
    if (!scope)
        return;
    QPointer<LeaseWorkspaceProgressScope> gone = scope;
    // Unlike publish, this does not compare with m_scope, because the scope to be told is the one
    // just left.
    QTimer::singleShot(0, this, [this, gone] {
        if (gone && gone->controller())
            gone->controller()->setLoading(gone->index(), this, false);
    });
}

void LeaseWorkspaceProgressStrip::updateLook()
{
    const bool draws = drawsItself();
    setFixedHeight(draws ? 3 : 0);
    // Starting only when idle keeps a running sweep from jumping back to its beginning.
    if (draws && m_phase->state() != QAbstractAnimation::Running)
        m_phase->start();
    else if (!draws)
        m_phase->stop();
    update();
}

void LeaseWorkspaceProgressStrip::paintEvent(QPaintEvent *)
{
    if (!drawsItself())
        return;
    const QRgb primary = core::KitTheme::current().scheme.primary;
    QPainter painter(this);
    QColor track = QColor::fromRgb(primary);
    track.setAlphaF(0.12);
    painter.fillRect(rect(), track);
    // A segment a third of the width sweeping from the start to past the end.
    const double phase = m_phase->currentValue().toDouble();
    const double span = width() / 3.0;
    // With a width of 300 the segment is 100 wide and its left edge runs from -100 at phase 0
    // through 100 at 0.5 to 300 at 1, so it is out of view at both ends and the loop has no
    // visible jump.
    const double left = -span + phase * (width() + span);
    painter.fillRect(QRectF(left, 0, span, height()), QColor::fromRgb(primary));
}

} // namespace leasing
