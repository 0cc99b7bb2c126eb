/*
 * Tells the host over a method channel where the maximize button lies, and takes back the hover
 * and press state the host reports for it. openSnapChannel() has to come first, as the bounds are
 * not queued without a channel. From then on each queued measurement is published if it differs
 * from the last or is forced. One owner pointer, shared by all frames, decides whose closing may
 * clear the handler.
 */
#include "core/frame/desktop_app_frame.h"

#include "core/method_channel.h"

#include <QTimer>
#include <QtDebug>

namespace core {

namespace {

// The frame whose handler the window-snap channel holds: the last one started.
const DesktopAppFrame *&snapChannelOwner()
{
    static const DesktopAppFrame *owner = nullptr;
    return owner;
}

} // namespace

void DesktopAppFrame::openSnapChannel()
{
    m_snapChannel = std::make_unique<MethodChannel>(QString::fromLatin1(windowSnapChannel),
        LocalMessenger::Side::application,
        m_options.messenger ? *m_options.messenger : LocalMessenger::instance());
    snapChannelOwner() = this;
    // The handler is held by the channel and may be called once the frame is gone; the guarded
    // pointer then turns the call into a plain success.
    QPointer<DesktopAppFrame> self(this);
    m_snapChannel->setMethodCallHandler([self](const QString &method, const QVariant &arguments) {
        if (!self || method != QLatin1String("maximizePointerState"))
            return MethodResult::success();
        const QVariantList state = arguments.toList();
        // The types must match exactly: [true, false] is accepted, [true, 0] is refused, although
        // toBool() could convert it.
        if (arguments.typeId() != QMetaType::QVariantList || state.size() != 2
            || state[0].typeId() != QMetaType::Bool || state[1].typeId() != QMetaType::Bool)
            return MethodResult::error(
                QStringLiteral("invalid_state"), QStringLiteral("Expected [hovered, pressed]"));
        const bool hovered = state[0].toBool();
        const bool pressed = state[1].toBool();
        // Repaints only on a real change, so repeated reports of the same state cost nothing.
        if (hovered != self->m_maximizeHovered || pressed != self->m_maximizePressed) {
            self->m_maximizeHovered = hovered;
            self->m_maximizePressed = pressed;
            if (self->maximizeButton())
                self->maximizeButton()->update();
        }
        return MethodResult::success();
    });
}

void DesktopAppFrame::closeSnapChannel()
{
    if (!m_snapChannel)
        return;
    // The last frame started owns the channel's handler; the host stops treating any rectangle as
    // the maximize button at once.
    if (snapChannelOwner() == this) {
        // If frame A opens, then frame B, and A closes, the owner is B and its handler stays in
        // place.
        m_snapChannel->clearMethodCallHandler();
        snapChannelOwner() = nullptr;
    }
    publishMaximizeBounds(std::nullopt);
}

void DesktopAppFrame::queueMaximizeBounds()
{
    // Many calls in one turn lead to a single measurement.
    if (!m_snapChannel || m_maximizeBoundsQueued)
        return;
    m_maximizeBoundsQueued = true;
    // After the layout of this turn has been applied.
    QTimer::singleShot(0, this, [this] {
        // Cleared before measuring, so a request made from here on queues a new round.
        m_maximizeBoundsQueued = false;
        const std::optional<MaximizeBounds> bounds = measureMaximizeBounds();
        if (!m_forceMaximizeBounds && bounds == m_lastMaximizeBounds)
            return;
        m_forceMaximizeBounds = false;
        m_lastMaximizeBounds = bounds;
        publishMaximizeBounds(bounds);
    });
}

// Sends the bounds again even if they are unchanged. Without a channel the flag stays set until a
// measurement runs.
void DesktopAppFrame::invalidateMaximizeBounds()
{
    m_forceMaximizeBounds = true;
    queueMaximizeBounds();
}

std::optional<DesktopAppFrame::MaximizeBounds> DesktopAppFrame::measureMaximizeBounds() const
{
    QWidget *view = window();
    const QWidget *button = maximizeButton();
    // isVisibleTo() asks whether the button would show if the window did, so a hidden window alone
    // does not withdraw the bounds.
    if (!button || !button->isVisibleTo(view) || button->size().isEmpty())
        return std::nullopt;
    // The result is left, top, right and bottom in device pixels. At a ratio of 1.5, a 40 by 32
    // button at (800, 0) gives 1200, 0, 1260, 48.
    const double ratio = view->devicePixelRatioF();
    const QPoint at = button->mapTo(view, QPoint(0, 0));
    const double x = at.x() * ratio;
    const double y = at.y() * ratio;
    return MaximizeBounds {x, y, button->width() * ratio + x, button->height() * ratio + y};
}

// Needs m_snapChannel to exist, which the callers check. No bounds are sent as an invalid
// QVariant, not as an empty list.
void DesktopAppFrame::publishMaximizeBounds(const std::optional<MaximizeBounds> &bounds)
{
    QVariant arguments;
    if (bounds)
        arguments = QVariantList {(*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]};
    // A host without the channel drops the call; another refusal is only logged.
    m_snapChannel->invokeMethod(
        QStringLiteral("setMaximizeBounds"), arguments, [](const MethodResult &result, bool missing) {
            if (!missing && result.kind != MethodResult::Kind::success)
                qWarning().noquote() << "The host refused the maximize button's bounds:" << result.code
                                     << result.message;
        });
}

} // namespace core
