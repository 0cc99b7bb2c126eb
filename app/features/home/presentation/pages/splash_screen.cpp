/*
 * Paints the start page, waits until the authentication state is final, then navigates at most
 * once, to /home or /login. Showing the page queues start(), which runs the entrance, listens for
 * state changes and starts the wait timers. The redirect needs two flags: the minimum wait is
 * over, and authentication is resolved, by a final state or by the maximum wait. SplashLayout
 * derives the sizes from the page, and the canvas reads layout, theme, texts and both progress
 * values afresh at each paint, so the animations only have to ask for repaints. The appearance
 * must be set before the page is shown.
 */
#include "features/home/presentation/pages/splash_screen.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "features/auth/presentation/controllers/auth_bloc.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Linear in each channel, alpha included: t = 0 gives from, t = 1 gives to. t is not clamped; the
// callers here stay within 0 to 1.
QColor splashMix(QColor from, QColor to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
        float(from.greenF() + (to.greenF() - from.greenF()) * t),
        float(from.blueF() + (to.blueF() - from.blueF()) * t),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

// Multiplies the alpha the colour already has instead of replacing it, so a colour at 0.5 faded by
// 0.5 ends at 0.25.
QColor splashFaded(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The entrance value of one animation: its interval of the whole, eased.
double splashInterval(double t, double begin, double end, QEasingCurve::Type curve)
{
    // The clamp holds the value at 0 before the interval and at 1 after it. For 0.26 to 0.72, t =
    // 0.49 is halfway, and OutQuad turns that 0.5 into 0.75. begin and end must differ, as their
    // distance is the divisor.
    const double local = std::clamp((t - begin) / (end - begin), 0.0, 1.0);
    return QEasingCurve(curve).valueForProgress(local);
}

// A font of the theme at the size and weight, with letter spacing.
QFont splashFont(const QStringList &families, double size, int weight, double spacing)
{
    QFont font;
    if (!families.isEmpty())
        font.setFamilies(families);
    // QFont accepts only pixel sizes above zero, hence the lower bound of 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// One line, scaled down until it fits the width.
void splashFittedLine(
    QPainter &painter, const QRectF &box, const QString &text, QFont font, Qt::Alignment align)
{
    // One measurement is enough because the advance grows about in step with the size: 46 px
    // measuring 300 in a box of 200 becomes floor(30.67) = 30 px. The font must have a pixel size,
    // as splashFont gives it, since pixelSize() is -1 for fonts sized in points.
    const double advance = QFontMetricsF(font).horizontalAdvance(text);
    if (advance > box.width() && advance > 0)
        font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * box.width() / advance))));
    painter.setFont(font);
    painter.drawText(box, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
}

void splashCapsule(QPainter &painter, const QRectF &box, const QBrush &brush)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

} // namespace

// The mark is sized first and the text sizes follow from it. For 1000 x 800 the card is 888 wide
// and its inside 744; 40% of that is 297.6, cut to 30% of the height, 240. The name then gets
// 44.4, while subtitle and slogan reach their caps of 14 and 16.
SplashLayout SplashLayout::forSize(double width, double height)
{
    SplashLayout layout;
    layout.compact = height < 560;
    layout.narrow = width < 360;
    layout.wide = width >= 900;
    layout.sideMargin = layout.narrow ? 28 : layout.wide ? 56 : 40;
    layout.cardWidth = std::clamp(width - 2 * layout.sideMargin, 0.0, 960.0);
    // The card's width is the stricter test: a page 640 wide leaves a card of 560 and stays
    // stacked, and the row starts at 680, where the card reaches 600.
    layout.sideBySide = width >= 600 && layout.cardWidth >= 600;
    layout.innerSide = layout.sideBySide ? 72 : layout.narrow ? 40 : 56;
    layout.innerVertical = layout.compact ? 28 : 42;
    double mark = std::max(0.0, layout.cardWidth - 2 * layout.innerSide);
    if (layout.sideBySide)
        mark *= 0.4;
    mark = std::min(mark, 0.3 * height);
    mark = std::min(mark, layout.wide ? 300.0 : 260.0);
    // The lower bound wins over the height limit: a page 200 high allows only 60, yet the mark
    // stays at 72 and the page scrolls instead.
    layout.markSize = std::clamp(mark, 72.0, 300.0);
    layout.nameSize = std::clamp(0.185 * layout.markSize, 26.0, 46.0);
    layout.subtitleSize = std::clamp(0.062 * layout.markSize, 11.0, 14.0);
    layout.sloganSize = std::clamp(0.072 * layout.markSize, 13.0, 16.0);
    return layout;
}

// Name line, gap, subtitle line, gap and the loader's 22. paintContent advances by the same
// numbers, so a change here must be made there too. With a name of 44.4 and a subtitle of 14 it is
// 46.62 + 10 + 16.8 + 20 + 22 = 115.42.
double SplashLayout::textColumnHeight() const
{
    return nameSize * 1.05 + (compact ? 6 : 10) + subtitleSize * 1.2 + (compact ? 14 : 20) + 22;
}

// Side by side the taller part counts; stacked, mark, gap and text add up. A mark of 240 beside a
// text column of 115.42 gives 2 * 42 + 240 = 324.
double SplashLayout::cardHeight() const
{
    const double inner = sideBySide ? std::max(markSize, textColumnHeight())
                                    : markSize + (compact ? 18 : 28) + textColumnHeight();
    return 2 * innerVertical + inner;
}

// Room for two lines, which matches the width of two lines that paintEvent elides the slogan to.
double SplashLayout::sloganHeight() const
{
    return 2 * sloganSize * 1.28;
}

// The 24 at each end is the margin above the card and below the slogan. paintEvent repeats the
// upper margin and the gap of 12 or 16 when it places them.
double SplashLayout::contentHeight() const
{
    return 24 + cardHeight() + (compact ? 12 : 16) + sloganHeight() + 24;
}

// Draws three capsules that swell one after another as t runs from 0 to 1. At t = 0.26 the first
// is at its peak, the second at phase 0.08 has a pulse of about 0.46, and the third, wrapped from
// -0.10 to 0.90, rests.
void paintSplashSegmentLoader(QPainter &painter, const QRectF &box, QColor inactive, QColor active, double t)
{
    const double w = box.width();
    const double h = box.height();
    if (w <= 0 || h <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        // fmod keeps the sign of its first argument, so the later segments go negative early in
        // the loop and need the wrap.
        double phase = std::fmod(t - 0.18 * i, 1.0);
        if (phase < 0)
            phase += 1.0;
        // Half a sine wave over the first 52% of the phase, then rest. The clamp absorbs rounding
        // at the ends of the wave.
        const double pulse
            = phase <= 0.52 ? std::clamp(std::sin(std::numbers::pi * phase / 0.52), 0.0, 1.0) : 0.0;
        const double width = 10 + 10 * pulse;
        const double height = 8 + 2 * pulse;
        const QPointF centre(box.left() + (w / 3) * (i + 0.5), box.top() + h / 2);
        const QRectF capsule(centre.x() - width / 2, centre.y() - height / 2, width, height);
        // Below this pulse the glow's opacity would be at most 0.0224, so the image and the blur
        // are spared.
        if (pulse > 0.08) {
            // The glow: the capsule blurred with sigma 5 on an image with room around it.
            const int pad = 16;
            // The room of 16 is just over three sigma, so the blur has practically faded out
            // before it meets the image's edge.
            QImage glow(int(std::ceil(width)) + 2 * pad, int(std::ceil(height)) + 2 * pad,
                QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels, which would otherwise show up in the blur.
            glow.fill(Qt::transparent);
            {
                // The inner block ends this painter before the image is handed to the blur.
                QPainter glowPainter(&glow);
                glowPainter.setRenderHint(QPainter::Antialiasing);
                splashCapsule(
                    glowPainter, QRectF(pad, pad, width, height), splashFaded(active, 0.28 * pulse));
            }
            painter.drawImage(
                QPointF(capsule.left() - pad, capsule.top() - pad), core::KitPaint::gaussianBlur(glow, 5));
        }
        // A resting segment already carries 28% of the active colour; a full pulse reaches it
        // entirely.
        const QColor segment = splashMix(inactive, active, 0.28 + 0.72 * pulse);
        QLinearGradient fill(capsule.topLeft(), capsule.topRight());
        fill.setColorAt(0, splashFaded(segment, 0.72));
        fill.setColorAt(1, segment);
        splashCapsule(painter, capsule, fill);
    }
    painter.restore();
}

// Three thin curves placed by fractions of the box, two across the top right and one across the
// bottom left. Their ends lie outside the box, so the caller has to clip; paintEvent clips to the
// card's shape.
void paintSplashStrokes(QPainter &painter, const QRectF &box, QColor color)
{
    const double w = box.width();
    const double h = box.height();
    if (w <= 0 || h <= 0)
        return;
    painter.save();
    painter.translate(box.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
    const auto curve = [&](QPointF from, QPointF control, QPointF to) {
        QPainterPath path(from);
        path.quadTo(control, to);
        painter.drawPath(path);
    };
    curve({0.68 * w, -18}, {0.86 * w, 0.18 * h}, {w + 28, 0.12 * h});
    curve({0.62 * w, -34}, {0.84 * w, 0.26 * h}, {w + 42, 0.20 * h});
    curve({-28, 0.82 * h}, {0.18 * w, 0.66 * h}, {0.34 * w, h + 26});
    painter.restore();
}

// Paints the card and the slogan for the page's size; as tall as the content or the page.
class SplashScreen::Canvas final : public QWidget {
public:
    explicit Canvas(SplashScreen &splash) : QWidget(&splash), m_splash(splash)
    {
        // Qt then skips clearing the background, which holds only as long as paintEvent fills the
        // whole rectangle first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Keeps the page's size apart from the widget's own: the layout must follow the visible
    // height, not the height grown for scrolling. A page of 800 x 200 needs about 231.8 of
    // content, so the canvas becomes 232 high and scrolls.
    void fitTo(QSize page)
    {
        m_page = page;
        const SplashLayout layout = SplashLayout::forSize(page.width(), page.height());
        setFixedSize(page.width(), std::max(page.height(), int(std::ceil(layout.contentHeight()))));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = m_splash.appearance().theme();
        const ColorScheme &scheme = theme.scheme;
        const QStringList &families = theme.fontFallback;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), core::qc(scheme.surface));

        const SplashLayout layout = SplashLayout::forSize(m_page.width(), m_page.height());
        const double t = m_splash.entranceProgress();
        // Spare height is split evenly above and below; with none, the content starts at the top
        // margin. For 1000 x 800 the content is 428.96 high, so the card starts at 185.52 + 24 =
        // 209.52.
        const double top = std::max(0.0, (height() - layout.contentHeight()) / 2) + 24;
        const QRectF card((width() - layout.cardWidth) / 2, top, layout.cardWidth, layout.cardHeight());
        const QColor onPrimary = core::qc(scheme.onPrimary);

        painter.save();
        // This opacity and the scale below stay in force until the matching restore, so the
        // shadow, the border and everything in paintContent fade and grow with the card.
        painter.setOpacity(splashInterval(t, 0, 0.42, QEasingCurve::OutQuad));
        const double scale = 0.965 + 0.035 * splashInterval(t, 0, 0.6, QEasingCurve::OutCubic);
        // Moving the centre to the origin and back makes the card grow around its middle instead
        // of the window's corner.
        painter.translate(card.center());
        painter.scale(scale, scale);
        painter.translate(-card.center());
        core::KitPaint::shadows(painter, card, 30,
            {BoxShadow {qRgba(0, 0, 0, 26), {0, 18}, 40, -6}, BoxShadow {qRgba(0, 0, 0, 18), {0, 4}, 12, 0}});
        const QColor primary = core::qc(scheme.primary);
        const QColor towards
            = core::qc(theme.brightness == Brightness::dark ? scheme.surface : scheme.secondary);
        // Only 15% of the way to the second colour, so the gradient stays close to the primary
        // colour; the middle stop below is about 7% of the way.
        const QColor secondaryTone = splashMix(primary, towards, 0.15);
        QLinearGradient gradient(card.topLeft(), card.bottomRight());
        gradient.setColorAt(0, primary);
        gradient.setColorAt(0.48, splashMix(primary, secondaryTone, 0.46));
        gradient.setColorAt(1, secondaryTone);
        QPainterPath shape;
        shape.addRoundedRect(card, 30, 30);
        painter.fillPath(shape, gradient);
        // The nested save confines the clip to the strokes. The border drawn next is centred on
        // the same path, and its outer half would be cut off under the clip.
        painter.save();
        painter.setClipPath(shape);
        paintSplashStrokes(painter, card, splashFaded(onPrimary, 0.10));
        painter.restore();
        painter.setPen(QPen(splashFaded(onPrimary, 0.20), 1.25));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        paintContent(painter, layout,
            card.adjusted(layout.innerSide, layout.innerVertical, -layout.innerSide, -layout.innerVertical),
            t);
        painter.restore();

        // The slogan below the card.
        painter.save();
        // Set after the card's state is restored, so the slogan fades in by itself over the last
        // 42% of the entrance and does not scale.
        painter.setOpacity(splashInterval(t, 0.58, 1.0, QEasingCurve::OutQuad));
        const double sloganWidth = std::min(layout.cardWidth, 420.0);
        const QRectF slogan((width() - sloganWidth) / 2, card.bottom() + (layout.compact ? 12 : 16),
            sloganWidth, layout.sloganHeight());
        painter.setFont(splashFont(families, layout.sloganSize, 600, 0.8));
        painter.setPen(splashFaded(core::qc(scheme.onSurface), 0.82));
        const QString text = m_splash.appearance().text(QStringLiteral("slogan"));
        // Cut to the width of both lines together, less 8 for slack: a slogan 420 wide may measure
        // 832 before it is elided.
        const QString elided
            = QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, sloganWidth * 2 - 8);
        painter.drawText(slogan, int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), elided);
        painter.restore();
    }

private:
    // Places mark and text column for the chosen arrangement, then draws mark, name, subtitle and
    // loader in turn. Mark, name and subtitle have staggered intervals of the entrance; the loader
    // follows the card's fade alone.
    void paintContent(QPainter &painter, const SplashLayout &layout, const QRectF &inner, double t)
    {
        const Theme &theme = m_splash.appearance().theme();
        const QStringList &families = theme.fontFallback;
        const QColor onPrimary = core::qc(theme.scheme.onPrimary);
        const double m = layout.markSize;
        QRectF mark;
        QRectF column;
        const double columnHeight = layout.textColumnHeight();
        if (layout.sideBySide) {
            const double middle = inner.center().y();
            mark = QRectF(inner.left(), middle - m / 2, m, m);
            // The divider is 65% of the mark's height with 36 on either side, and fades out at
            // both ends. With an inside of 744 and a mark of 240, the text column keeps 430.5.
            const QRectF divider(mark.right() + 36, middle - 0.65 * m / 2, 1.5, 0.65 * m);
            QLinearGradient line(divider.topLeft(), divider.bottomLeft());
            line.setColorAt(0, splashFaded(onPrimary, 0));
            line.setColorAt(0.5, splashFaded(onPrimary, 0.5));
            line.setColorAt(1, splashFaded(onPrimary, 0));
            painter.fillRect(divider, line);
            column = QRectF(divider.right() + 36, middle - columnHeight / 2,
                inner.right() - divider.right() - 36, columnHeight);
        } else {
            mark = QRectF(inner.center().x() - m / 2, inner.top(), m, m);
            column = QRectF(
                inner.left(), mark.bottom() + (layout.compact ? 18 : 28), inner.width(), columnHeight);
        }
        const Qt::Alignment align = layout.sideBySide ? Qt::AlignLeft : Qt::AlignHCenter;

        painter.save();
        // setOpacity replaces the current value, so the card's own fade has to be multiplied in.
        // The same holds for the name and the subtitle below.
        painter.setOpacity(painter.opacity() * splashInterval(t, 0, 0.5, QEasingCurve::OutQuad));
        // The mark rises into place from 6% of its size below, 14.4 for a mark of 240.
        painter.translate(0, 0.06 * m * (1 - splashInterval(t, 0, 0.6, QEasingCurve::OutCubic)));
        // Static, so the resource is decoded at the first paint only. If it cannot be loaded the
        // image is null and an icon at 55% of the mark is drawn instead.
        static const QImage image(QStringLiteral(":/assets/images/splash.png"));
        if (!image.isNull())
            painter.drawImage(
                mark, image.scaled(mark.size().toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            core::KitPaint::icon(painter, mark, 0xea40, 0.55 * m, onPrimary.rgba()); // apartment
        painter.restore();

        double y = column.top();
        const double nameHeight = layout.nameSize * 1.05;
        painter.save();
        painter.setOpacity(painter.opacity() * splashInterval(t, 0.26, 0.72, QEasingCurve::OutQuad));
        painter.translate(0, 0.3 * nameHeight * (1 - splashInterval(t, 0.26, 0.8, QEasingCurve::OutCubic)));
        const QRectF name(column.left(), y, column.width(), nameHeight);
        // The shadow goes first, 4 lower, so that the name covers it. Both calls need the same
        // text, font and box width, or they could shrink to different sizes.
        painter.setPen(splashFaded(QColor(Qt::black), 0.15));
        splashFittedLine(painter, name.translated(0, 4),
            m_splash.appearance().text(QStringLiteral("appName")),
            splashFont(families, layout.nameSize, 800, layout.narrow ? 0.4 : 0.6), align);
        painter.setPen(onPrimary);
        splashFittedLine(painter, name, m_splash.appearance().text(QStringLiteral("appName")),
            splashFont(families, layout.nameSize, 800, layout.narrow ? 0.4 : 0.6), align);
        painter.restore();
        y += nameHeight + (layout.compact ? 6 : 10);

        painter.save();
        painter.setOpacity(painter.opacity() * splashInterval(t, 0.42, 0.86, QEasingCurve::OutQuad));
        painter.setPen(splashFaded(onPrimary, 0.86));
        const double subtitleHeight = layout.subtitleSize * 1.2;
        splashFittedLine(painter, QRectF(column.left(), y, column.width(), subtitleHeight),
            m_splash.appearance().text(QStringLiteral("appSubtitle")).toUpper(),
            splashFont(families, layout.subtitleSize, 600, layout.narrow ? 2.0 : 2.6), align);
        painter.restore();
        y += subtitleHeight + (layout.compact ? 14 : 20);

        const double loaderWidth = layout.narrow ? 68 : 78;
        const double loaderLeft = layout.sideBySide ? column.left() : column.center().x() - loaderWidth / 2;
        paintSplashSegmentLoader(painter, QRectF(loaderLeft, y, loaderWidth, 22),
            splashFaded(onPrimary, 0.24), onPrimary, m_splash.loadingProgress());
    }

    SplashScreen &m_splash;
    QSize m_page;
};

// Builds the page but leaves the waiting to start(); only the loader's loop runs from here on.
// auth is kept by reference and must outlive the page.
SplashScreen::SplashScreen(AuthController &auth, std::function<void()> checkAuthStatus, Navigate navigate,
    QWidget *parent, Waits waits)
    : QWidget(parent), m_auth(auth), m_checkAuthStatus(std::move(checkAuthStatus)),
      m_navigate(std::move(navigate)), m_waits(waits)
{
    setObjectName(QStringLiteral("splashScreen"));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas fixes its own size in fitTo, so the scroll area must not stretch it.
    m_scroll->setWidgetResizable(false);
    m_canvas = new Canvas(*this);
    // setWidget moves the canvas under the viewport, so it reaches the splash through its stored
    // reference and not through its parent.
    m_scroll->setWidget(m_canvas);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_scroll);

    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(entranceMs);
    m_loading = new QVariantAnimation(this);
    m_loading->setStartValue(0.0);
    m_loading->setEndValue(1.0);
    m_loading->setDuration(loadingMs);
    m_loading->setLoopCount(-1);
    // The values are not passed on: each change only triggers a repaint, and the canvas then asks
    // for the progress.
    for (QVariantAnimation *animation : {m_entrance, m_loading})
        connect(animation, &QVariantAnimation::valueChanged, m_canvas, qOverload<>(&QWidget::update));
    m_loading->start();
}

// Each function looks its value up when called, so a new theme or language shows at the next
// paint. The explicit return type matters: without it the lambda would return a copy of the theme.
SplashAppearance SplashAppearance::ofKit()
{
    SplashAppearance appearance;
    appearance.theme = []() -> const Theme & { return core::KitTheme::current(); };
    appearance.text = [](const QString &key) { return core::kitText(key); };
    appearance.reducedMotion = [] { return core::KitTheme::instance().reducedMotion(); };
    return appearance;
}

// The guarded pointer makes the status check do nothing once the bloc is deleted. The appearance
// is set before the page is returned, so it is in place before the caller can show it.
SplashScreen *SplashScreen::forBloc(
    auth::AuthBloc &bloc, Navigate navigate, QWidget *parent, SplashAppearance appearance)
{
    QPointer<auth::AuthBloc> guarded(&bloc);
    auto *splash = new SplashScreen(
        bloc,
        [guarded] {
            if (guarded)
                (void)guarded->checkAuthStatus();
        },
        std::move(navigate), parent);
    splash->setAppearance(std::move(appearance));
    return splash;
}

void SplashScreen::setAppearance(SplashAppearance appearance)
{
    m_appearance = std::move(appearance);
    restyle();
}

// A repaint is enough, because the canvas keeps no colours or texts and its size depends only on
// the page.
void SplashScreen::restyle()
{
    m_canvas->update();
}

SplashScreen::~SplashScreen()
{
    cancelAuthSubscription();
}

// States outside these four, AuthInitial among them, keep the page waiting.
bool SplashScreen::isFinal(const auth::AuthState &state)
{
    return std::holds_alternative<auth::AuthSessionExpired>(state)
        || std::holds_alternative<auth::AuthLogout>(state) || std::holds_alternative<auth::AuthFailure>(state)
        || std::holds_alternative<auth::AuthSuccess>(state);
}

// 0 until start() has run, so the first frames do not flash the finished card. A stopped animation
// counts as 1, which covers both a finished entrance and reduced motion, where it is never
// started.
double SplashScreen::entranceProgress() const
{
    if (!m_started)
        return 0.0;
    return m_entrance->state() == QAbstractAnimation::Running ? m_entrance->currentValue().toDouble() : 1.0;
}

double SplashScreen::loadingProgress() const
{
    // A still frame: at 0.35 the first two segments have equal pulses of about 0.86 and the third
    // rests.
    if (m_appearance.reducedMotion())
        return 0.35;
    return m_loading->currentValue().toDouble();
}

void SplashScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_canvas->fitTo(m_scroll->viewport()->size().isEmpty() ? size() : m_scroll->viewport()->size());
    // Runs start() from the event loop once the show event is done. Showing again before that
    // queues a second call, which m_started makes harmless.
    if (!m_started)
        QTimer::singleShot(0, this, &SplashScreen::start);
}

void SplashScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_canvas->fitTo(m_scroll->viewport()->size());
}

void SplashScreen::start()
{
    // If the page was hidden before the queued call came, m_started stays false and the next show
    // tries again.
    if (!isVisible() || m_started)
        return;
    m_started = true;
    m_canvas->fitTo(m_scroll->viewport()->size());
    if (m_appearance.reducedMotion())
        m_loading->stop();
    else
        m_entrance->start();

    m_authResolved = isFinal(m_auth.state());
    if (!m_authResolved) {
        // Connected before the status check is asked for, so a change made during that call is
        // heard too.
        m_authSubscription
            = connect(&m_auth, &core::ControllerBase::stateChanged, this, &SplashScreen::handleAuthState);
        handleAuthState();
        // The check is requested only from the initial state; in another unfinished state the page
        // just waits for the next change.
        if (!m_authResolved && std::holds_alternative<auth::AuthInitial>(m_auth.state()) && m_checkAuthStatus)
            m_checkAuthStatus();
    }
    // The timers are children of the page, and precise because Qt's default coarse timers may be
    // off by about 5%.
    const auto oneShot = [this](int ms, std::function<void()> fired) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, std::move(fired));
        timer->start(ms);
        return timer;
    };
    m_minimumWait = oneShot(m_waits.minimumMs, [this] {
        m_minimumWaitOver = true;
        tryRedirect();
    });
    // Tested again because the status check may already have resolved the state during its call;
    // then no upper limit is needed.
    if (!m_authResolved) {
        m_maximumWait = oneShot(m_waits.maximumMs, [this] {
            // Running out of time counts as resolved although the state may not be final;
            // redirect() then picks the route from whatever state holds.
            m_authResolved = true;
            cancelAuthSubscription();
            tryRedirect();
        });
    }
    tryRedirect();
}

void SplashScreen::handleAuthState()
{
    if (!isFinal(m_auth.state()))
        return;
    m_authResolved = true;
    // The pointer is cleared because redirect() goes through both timers later and must not meet a
    // deleted one.
    if (m_maximumWait) {
        m_maximumWait->stop();
        m_maximumWait->deleteLater();
        m_maximumWait = nullptr;
    }
    cancelAuthSubscription();
    tryRedirect();
}

// Called from both sides, so whichever condition comes last triggers the redirect. With a minimum
// of 1000 ms, a final state at 300 ms leads on at 1000 ms, and one at 1500 ms at once.
void SplashScreen::tryRedirect()
{
    if (m_minimumWaitOver && m_authResolved)
        redirect();
}

void SplashScreen::redirect()
{
    if (!isVisible() || m_redirected)
        return;
    // Set before navigating, so a call that comes back in through the callback cannot navigate
    // twice.
    m_redirected = true;
    for (QTimer *timer : {m_minimumWait, m_maximumWait}) {
        if (timer)
            timer->stop();
    }
    cancelAuthSubscription();
    // The state is read now, not when it was resolved. Anything but success, a timeout in an
    // unfinished state included, leads to the login page.
    const QString route = std::holds_alternative<auth::AuthSuccess>(m_auth.state())
        ? QStringLiteral("/home")
        : QStringLiteral("/login");
    if (m_navigate)
        m_navigate(route);
}

// May be called repeatedly: the handle is emptied after disconnecting, so later calls from
// redirect() or the destructor find nothing to do.
void SplashScreen::cancelAuthSubscription()
{
    if (m_authSubscription)
        disconnect(m_authSubscription);
    m_authSubscription = {};
}
