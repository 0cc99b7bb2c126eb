/*
 * Plays a Lottie animation as the picture of an empty state, with a drawn still picture until one
 * is available. The widget asks the asset store for the text and, once it arrives and parses,
 * paints through KitLottie instead. A timer advances the frame number and requests a repaint, and
 * painting renders that one frame at the widget's current size. Loading, showing and hiding each
 * start or stop the timer.
 */
#include "core/kit/empty_state_animation.h"

#include "core/kit/kit_asset_store.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <rlottie.h>

#include <algorithm>
#include <cmath>

namespace core {

KitLottie::KitLottie(std::unique_ptr<rlottie::Animation> animation) : m_animation(std::move(animation)) { }

// Defined here, where rlottie::Animation is a complete type; the header has just a forward
// declaration, and unique_ptr cannot delete through that.
KitLottie::~KitLottie() = default;

std::unique_ptr<KitLottie> KitLottie::fromJson(const QByteArray &json)
{
    if (json.trimmed().isEmpty())
        return nullptr;
    // No cache: rlottie's cache keys by the key text, and every animation here is parsed once.
    std::unique_ptr<rlottie::Animation> animation
        = rlottie::Animation::loadFromData(json.toStdString(), std::string(), std::string(), false);
    // An animation without frames is refused so that frameCount() is at least 1, which the modulo
    // in the timer and the clamp in render() depend on.
    if (!animation || animation->totalFrame() == 0)
        return nullptr;
    return std::unique_ptr<KitLottie>(new KitLottie(std::move(animation)));
}

int KitLottie::frameCount() const
{
    return int(m_animation->totalFrame());
}

double KitLottie::frameRate() const
{
    return m_animation->frameRate();
}

QSize KitLottie::naturalSize() const
{
    size_t w = 0, h = 0;
    m_animation->size(w, h);
    return {int(w), int(h)};
}

QImage KitLottie::render(int frame, QSize size) const
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // rlottie writes straight into the image's buffer, so the row stride is passed along and the
    // image must stay alive until the synchronous render returns.
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(size.width()),
        size_t(size.height()), size_t(image.bytesPerLine()));
    m_animation->renderSync(size_t(std::clamp(frame, 0, frameCount() - 1)), surface, true);
    return image;
}

EmptyStateAnimation::EmptyStateAnimation(const QString &assetPath, char32_t icon, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_timer(new QTimer(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A picture: nothing for assistive technology to read or act on.
    setAccessibleName(QString());
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!m_lottie)
            return;
        m_frame = (m_frame + 1) % m_lottie->frameCount();
        update();
    });
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] { update(); });
    QPointer<EmptyStateAnimation> self(this);
    // The text may arrive after the widget is gone, hence the guarded pointer. Without text the
    // still picture stays. Under reduced motion the middle frame is chosen, so 90 frames give
    // frame 45.
    KitAssetStore::loadText(assetPath, this, [self](std::optional<QString> text, QString) {
        if (!self || !text)
            return;
        self->m_lottie = KitLottie::fromJson(text->toUtf8());
        if (self->m_lottie)
            self->m_frame = KitTheme::instance().reducedMotion() ? self->m_lottie->frameCount() / 2 : 0;
        self->startOrStop();
        self->update();
    });
}

EmptyStateAnimation::~EmptyStateAnimation() = default;

void EmptyStateAnimation::startOrStop()
{
    // Frames run only while the picture is on screen, and never under reduced motion.
    const bool run = m_lottie && isVisible() && !KitTheme::instance().reducedMotion();
    // Rates are held between 1 and 30 per second: 24 gives an interval of 42 ms, while 60 is
    // treated as 30 and gives 33 ms.
    if (run && !m_timer->isActive())
        m_timer->start(int(std::lround(1000.0 / std::clamp(m_lottie->frameRate(), 1.0, 30.0))));
    else if (!run)
        m_timer->stop();
}

void EmptyStateAnimation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startOrStop();
}

void EmptyStateAnimation::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stopped directly because a minimised window still counts as visible in Qt, and startOrStop()
    // would keep the timer running.
    m_timer->stop();
}

void EmptyStateAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (m_lottie) {
        const qreal dpr = devicePixelRatioF();
        // Rendered in device pixels: 200 logical pixels at ratio 2 become a 400 pixel image, which
        // the ratio set on it brings back to 200 when drawn.
        QImage frame = m_lottie->render(m_frame, (box.size() * dpr).toSize());
        frame.setDevicePixelRatio(dpr);
        p.drawImage(box.topLeft(), frame);
        return;
    }
    paintStill(p, box);
}

void EmptyStateAnimation::paintStill(QPainter &p, const QRectF &box)
{
    // Our own picture: a soft disc on a ring with the level's icon, and a few floating dots.
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    const QPointF c = box.center();
    const double r = box.width() * 0.36;
    KitPaint::roundedBox(p, QRectF(c.x() - r - 10, c.y() - r - 10, 2 * r + 20, 2 * r + 20), r + 10, 0,
        colors::withAlpha(s.primary, 0.18), 2);
    KitPaint::roundedBox(
        p, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), r, s.primaryContainer);
    // Angles are in degrees with y pointing down, so -40 is upper right; distances are multiples
    // of the disc's radius. In a box of 200 that radius is 72, and the farthest dot reaches 72 *
    // 1.3 + 3 = 96.6 from the centre, inside the 100 available.
    const struct {
        double angle, distance, radius, alpha;
    } dots[] = {{-40, 1.22, 6, 0.55}, {200, 1.18, 4, 0.4}, {120, 1.25, 5, 0.3}, {20, 1.3, 3, 0.45}};
    for (const auto &d : dots) {
        const double a = d.angle * M_PI / 180.0;
        const QPointF at(c.x() + std::cos(a) * r * d.distance, c.y() + std::sin(a) * r * d.distance);
        KitPaint::roundedBox(p, QRectF(at.x() - d.radius, at.y() - d.radius, 2 * d.radius, 2 * d.radius),
            d.radius, colors::withAlpha(s.primary, d.alpha));
    }
    KitPaint::icon(p, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), m_icon, r * 1.05, s.onPrimaryContainer);
}

} // namespace core
