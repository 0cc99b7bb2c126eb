/*
 * Shows a carousel of features, with a promotion card among them when there is one, above filter
 * chips and a grid of panels. setContent supplies the data; reconcilePages merges features and
 * promotion into m_pages, which the carousel and the dots read through the shared index m_current.
 * Every page turn goes through Carousel::animateBy and ends in settle, which moves m_current and
 * calls pageChanged to rebuild the dots and restart the rotation timer. The timer runs only while
 * canRotate holds, so whatever changes one of its conditions has to call scheduleRotation.
 */
#include "features/dashboard/presentation/widgets/dashboard_discover_view.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/adaptive_media_image.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "features/ads/presentation/widgets/native_ad_placement.h"
#include "features/ads/presentation/widgets/promotion_card.h"
#include "features/dashboard/presentation/widgets/dashboard_controls.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <cmath>

namespace lease {

namespace {

// Beyond this width the side margins grow instead of the grid; rebuildGrid and resizeEvent both
// work out the margin from it.
constexpr int maxContentWidth = 1400;

QRgb discoverOrSurface(QRgb role, const ColorScheme &s)
{
    return role ? role : s.surface;
}

// A filter chip: the label on a rounded fill, selected or not.
class Chip : public QAbstractButton {
public:
    Chip(const QString &text, bool selected, const Theme &theme, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_theme(theme)
    {
        setText(text);
        setCheckable(true);
        setChecked(selected);
        setAccessibleName(text);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // The 28 is 14 pixels of room on each side of the text, measured in the same font that
        // paintEvent uses.
        return QSize(int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text()))) + 28, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &s = m_theme.scheme;
        const QRgb fill = isChecked() ? AppAccentStyle::selectionBackground(m_theme, true)
            : m_theme.isDark()        ? discoverOrSurface(s.surfaceContainerHigh, s)
                                      : rgb::white;
        const QRgb ink = isChecked() ? AppAccentStyle::selectionForeground(m_theme, true)
                                     : (s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface);
        core::KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, fill,
            hasFocus() ? s.primary : 0, hasFocus() ? 2 : 0);
        p.setFont(labelFont());
        p.setPen(QColor::fromRgba(ink));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QFont labelFont() const { return m_theme.text.labelLarge.withWeight(600).font(); }
    Theme m_theme;
};

// A page dot: wide and accented for the current page.
class Dot : public QAbstractButton {
public:
    Dot(bool current, const Theme &theme, QWidget *parent = nullptr) : QAbstractButton(parent), m_theme(theme)
    {
        setCheckable(true);
        setChecked(current);
        // The painted dot is inset by 3 and 4 pixels, so it measures 24 by 7 or 7 by 7, and its
        // radius of 3.5 makes the small one a circle. The rest of the widget only enlarges the
        // area to click.
        setFixedSize(current ? 30 : 13, 15);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &s = m_theme.scheme;
        const QRectF dot = QRectF(rect()).adjusted(3, 4, -3, -4);
        const QRgb fill = isChecked() ? AppAccentStyle::actionBackground(m_theme, s.onSurface)
                                      : (s.outlineVariant ? s.outlineVariant : s.onSurface);
        core::KitPaint::roundedBox(p, dot, 3.5, fill);
        if (hasFocus())
            core::KitPaint::roundedBox(
                p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 0, s.primary, 1.5);
    }

private:
    Theme m_theme;
};

// The card's round arrow button.
class OpenButton : public QAbstractButton {
public:
    OpenButton(const Theme &theme, QWidget *parent) : QAbstractButton(parent), m_theme(theme)
    {
        setFixedSize(40, 40);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &s = m_theme.scheme;
        // Inset by 1, the box is 38 pixels wide, so a radius of 19 makes it a circle.
        core::KitPaint::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 19,
            colors::withAlpha(s.surface, 0.9), hasFocus() ? s.primary : 0, hasFocus() ? 2 : 0);
        core::KitPaint::icon(p, QRectF(rect()), 0xe5c8, 20, s.onSurface);
    }

private:
    Theme m_theme;
};

// Sets no clip of its own: a picture that covers the box can reach past it, and the rounded clip
// set by paintFeature cuts it off.
void paintPicture(QPainter &p, const QRectF &box, const QPixmap &picture)
{
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(
        core::fittedImageRect(picture.size(), box, core::ImageFit::cover), picture, QRectF(picture.rect()));
    p.restore();
}

// Paints back to front: fill, picture, shade, large icon, then the texts. The texts are stacked
// from the bottom edge upwards, so a value of two lines pushes the title and the pill up instead
// of running out of the card.
void paintFeature(QPainter &p, const QRectF &box, const DashboardFeature &f, const QPixmap &picture,
    const Theme &theme, bool focused)
{
    const ColorScheme &s = theme.scheme;
    QPainterPath clip;
    clip.addRoundedRect(box, 22, 22);
    p.save();
    p.setClipPath(clip);
    p.fillRect(box, QColor::fromRgba(discoverOrSurface(s.surfaceContainerHighest, s)));
    if (!picture.isNull())
        paintPicture(p, box, picture);
    // Darkens towards the bottom, where the white title and value stand, so that they stay
    // readable on a bright picture. It is also laid over the plain fill when there is no picture.
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, int(255 * 0.04)));
    shade.setColorAt(0.45, QColor(0, 0, 0, int(255 * 0.20)));
    shade.setColorAt(1, QColor(0, 0, 0, int(255 * 0.86)));
    p.fillRect(box, shade);
    const QRgb artwork = f.accentColor ? colors::withAlpha(*f.accentColor, theme.isDark() ? 0.16 : 0.12)
                                       : AppAccentStyle::bannerArtwork(s);
    core::KitPaint::icon(p, QRectF(box.right() - 70 - 110, box.top() + 16, 110, 110), f.icon, 110, artwork);
    // Bottom column: category pill, title, value.
    const double left = box.left() + 22;
    const double width = box.width() - 44;
    QFont valueFont = theme.text.titleLarge.font();
    valueFont.setPixelSize(20);
    QFont titleFont = theme.text.headlineSmall.withWeight(800).font();
    titleFont.setPixelSize(24);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    QFont pillFont = theme.text.labelSmall.withWeight(800).font();
    const QFontMetricsF vm(valueFont), tm(titleFont), pm(pillFont);
    // From here y is the bottom edge of the next item to place, and it moves up after each one.
    double y = box.bottom() - 16;
    // The text may fill two lines, less 10 pixels for the room that word wrapping loses. With a
    // width of 300, a value of 450 pixels wraps onto two lines, and one beyond 590 is cut with an
    // ellipsis.
    const QString value = vm.elidedText(f.value, Qt::ElideRight, width * 2 - 10);
    const QRectF valueBox(left, y - 2 * vm.height(), width, 2 * vm.height());
    const bool twoLines = vm.horizontalAdvance(f.value) > width;
    const QRectF valueRect = twoLines ? valueBox : QRectF(left, y - vm.height(), width, vm.height());
    p.setFont(valueFont);
    p.setPen(Qt::white);
    p.drawText(valueRect, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, value);
    y = valueRect.top() - 8;
    const double titleHeight = tm.height() * 1.14;
    p.setFont(titleFont);
    p.drawText(QRectF(left, y - titleHeight, width, titleHeight), Qt::AlignLeft | Qt::AlignBottom,
        tm.elidedText(f.title, Qt::ElideRight, width));
    y -= titleHeight + 8;
    // The 22 is the 11 pixels of padding on each side, taken off again when the text is elided. A
    // long category stops at the column's width.
    const double pillWidth = std::min(width, pm.horizontalAdvance(f.category) + 22);
    const QRectF pill(left, y - pm.height() - 12, pillWidth, pm.height() + 12);
    core::KitPaint::roundedBox(p, pill, pill.height() / 2, discoverOrSurface(s.surfaceContainerHighest, s));
    p.setFont(pillFont);
    p.setPen(QColor::fromRgba(s.onSurface));
    p.drawText(pill.adjusted(11, 0, -11, 0), Qt::AlignCenter,
        pm.elidedText(f.category, Qt::ElideRight, pill.width() - 22));
    // Ends the rounded clip before the focus ring is drawn, so the ring is not cut by it.
    p.restore();
    if (focused)
        core::KitPaint::roundedBox(p, box.adjusted(1, 1, -1, -1), 22, 0, s.primary, 2);
}

} // namespace

// The carousel: the current card in the middle, its neighbours peeking at the sides; the current
// card's arrow button and period arrows are real buttons.
class DashboardDiscoverView::Carousel : public QWidget {
public:
    explicit Carousel(DashboardDiscoverView &view) : QWidget(&view), m_view(view)
    {
        setObjectName(QStringLiteral("dashboard-carousel"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        m_animation.setEasingCurve(QEasingCurve::OutCubic);
        // Each step moves the painted pages through m_offset and the child widgets through
        // placeButtons; without the second call they would stay behind.
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_offset = v.toDouble();
            placeButtons();
            update();
        });
        connect(&m_animation, &QVariantAnimation::finished, this, [this] { settle(); });
    }

    // Builds the child buttons for the page at m_current, so m_pages and m_current must be up to
    // date before the call. The old buttons are deleted and their pointers cleared first, because
    // placeButtons goes by those pointers and a page may have no arrows or no buttons at all.
    void rebuildButtons()
    {
        delete m_open;
        delete m_navigation;
        m_open = nullptr;
        m_navigation = nullptr;
        if (m_view.m_pages.isEmpty())
            return;
        const DashboardFeature &f = m_view.m_pages[m_view.m_current];
        const Theme &theme = m_view.m_theme;
        if (f.ad) {
            // The promotion card is the page itself, with its own action.
            setAccessibleName(m_view.m_adCard ? m_view.m_adCard->accessibleName() : f.title);
            placeButtons();
            return;
        }
        m_open = new OpenButton(theme, this);
        m_open->setObjectName(QStringLiteral("dashboard-feature-open"));
        m_open->setAccessibleName(f.title);
        m_open->setToolTip(f.title);
        // The action is copied, since f refers into m_pages and reconcilePages replaces that list.
        connect(m_open, &QAbstractButton::clicked, this, [onTap = f.onTap] {
            if (onTap)
                onTap();
        });
        if (f.onPrevious || f.onNext) {
            m_navigation = new DashboardDateNavigation(
                f.onPrevious, f.onNext, theme, f.previousName, f.nextName, this);
            m_navigation->previousButton()->setObjectName(QStringLiteral("dashboard-feature-previous"));
            m_navigation->nextButton()->setObjectName(QStringLiteral("dashboard-feature-next"));
        }
        placeButtons();
        for (QWidget *w : {static_cast<QWidget *>(m_open), static_cast<QWidget *>(m_navigation)})
            if (w)
                w->show();
        setAccessibleName(f.category + QStringLiteral(": ") + f.title + QLatin1Char(' ') + f.value);
    }

    // The position counts pages from the middle: 0 is centred and 1 is one page to the right. At a
    // width of 1000 the fraction is 0.86, so a page takes 860 pixels; the centred box starts at 73
    // and is 854 wide, and the next starts at 933, leaving 67 pixels of it in sight.
    QRectF pageRect(double position) const
    {
        const double w = width() * DashboardDiscoverView::viewportFraction(m_view.width());
        const double left = (width() - w) / 2 + position * w;
        return QRectF(left + 3, 0, w - 6, height());
    }

    // Turns by a number of pages, positive for later ones. The pages slide the other way, so the
    // offset runs to -pages, while m_target keeps the number for settle to apply. It starts from
    // the present offset: a drag let go at -0.4 goes on to -1 without a jump.
    void animateBy(int pages)
    {
        if (m_view.m_pages.size() < 2)
            return;
        m_target = pages;
        m_animation.stop();
        m_animation.setDuration(core::KitTheme::instance().duration(DashboardDiscoverView::turnMs));
        m_animation.setStartValue(m_offset);
        m_animation.setEndValue(double(-pages));
        // With no duration the turn is finished at once, without starting the animation.
        if (m_animation.duration() == 0) {
            m_offset = -pages;
            settle();
            return;
        }
        m_animation.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = int(m_view.m_pages.size());
        if (n == 0)
            return;
        // Two neighbours on each side are considered because an offset can bring the second one
        // into view; boxes wholly outside are skipped. A single page is drawn only in the middle,
        // as wrapping would otherwise repeat it at the sides.
        for (int k = -2; k <= 2; ++k) {
            if (n == 1 && k != 0)
                continue;
            const QRectF box = pageRect(k + m_offset);
            if (box.right() < 0 || box.left() > width())
                continue;
            // Adding n before the second remainder keeps the index from going negative: with 4
            // pages and page 0 current, k = -1 gives 3.
            const int index = ((m_view.m_current + k) % n + n) % n;
            const DashboardFeature &page = m_view.m_pages[index];
            if (page.ad) {
                // The card itself stands on the still current page; elsewhere its picture.
                if (m_view.m_adCard && !(k == 0 && m_view.m_adCard->isVisible()))
                    p.drawPixmap(box.topLeft(), adPicture(box.size().toSize()));
                continue;
            }
            // A picture still loading or failed comes back from value() as a null pixmap, and
            // paintFeature then leaves the plain fill. Only the middle card can show the focus
            // ring.
            paintFeature(p, box, page, m_view.m_pictures.value(m_view.pictureOf(page)), m_view.m_theme,
                k == 0 && hasFocus());
        }
    }
    void resizeEvent(QResizeEvent *) override { placeButtons(); }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_press = event->position();
        m_dragging = false;
        // Holds the rotation from the press on, before it is known whether this becomes a tap or a
        // drag; the release ends it.
        m_view.interacting(QStringLiteral("pointer"), true);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || m_view.m_pages.size() < 2)
            return;
        const double dx = event->position().x() - m_press.x();
        // Up to 8 pixels of movement still count as a tap, so a slightly unsteady click opens the
        // card. Once passed, the drag goes on even if the pointer comes back.
        if (std::abs(dx) > 8 && !m_dragging) {
            m_dragging = true;
            m_view.interacting(QStringLiteral("drag"), true);
        }
        if (m_dragging) {
            // Turns pixels into page widths, the unit of pageRect and the animation: 427 pixels on
            // an 854 pixel card give 0.5.
            m_offset = dx / pageRect(0).width();
            placeButtons();
            update();
        }
    }
    // Ends a drag or handles a tap. A drag turns one page at most, and only past a quarter of the
    // width; otherwise it slides back. A tap on the middle card runs its action, and one beside it
    // turns towards that side. The pointer interaction is ended last, after the turn or the action
    // has begun.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool dragged = m_dragging;
        m_dragging = false;
        if (dragged) {
            const int pages = m_offset < -0.25 ? 1 : m_offset > 0.25 ? -1 : 0;
            if (pages == 0) {
                // A target of 0 tells settle that the current page stays.
                m_target = 0;
                m_animation.stop();
                m_animation.setDuration(core::KitTheme::instance().duration(220));
                m_animation.setStartValue(m_offset);
                m_animation.setEndValue(0.0);
                m_animation.start();
            } else {
                animateBy(pages);
            }
            m_view.interacting(QStringLiteral("drag"), false);
        } else if (event->button() == Qt::LeftButton && pageRect(0).contains(event->position())) {
            // value() gives a copy that lasts to the end of this block, so the action may replace
            // the pages while it runs. An index outside the list gives a default feature.
            const DashboardFeature &f = m_view.m_pages.value(m_view.m_current);
            if (f.onTap)
                f.onTap();
        } else if (event->button() == Qt::LeftButton && !m_view.m_pages.isEmpty()) {
            animateBy(event->position().x() < width() / 2 ? -1 : 1);
        }
        m_view.interacting(QStringLiteral("pointer"), false);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
            // Keys do not pass through interacting, so the mark that stops the promotion from
            // taking the first view is set here.
            m_view.m_userInteracted = true;
            animateBy(event->key() == Qt::Key_Right ? 1 : -1);
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space) {
            const DashboardFeature &f = m_view.m_pages.value(m_view.m_current);
            if (f.onTap)
                f.onTap();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        // The ring belongs to the card painted by paintEvent, so gaining focus needs a repaint, as
        // does losing it.
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    // Ends a turn or a slide back. With a target, it moves m_current around the list: of 4 pages,
    // page 3 plus 1 gives 0 and page 0 minus 1 gives 3.
    void settle()
    {
        const int n = int(m_view.m_pages.size());
        if (n > 0 && m_target != 0) {
            m_view.m_current = ((m_view.m_current + m_target) % n + n) % n;
            m_target = 0;
            // Must be cleared before rebuildButtons, whose placeButtons call would otherwise take
            // the page as still moving and hide the new buttons.
            m_offset = 0;
            rebuildButtons();
            m_view.pageChanged();
        }
        m_offset = 0;
        placeButtons();
        update();
    }
    // Puts the real widgets on the middle page and shows them only while it stands still. During a
    // move the promotion card is hidden too, and paintEvent draws its picture in its place.
    void placeButtons()
    {
        const QRectF box = pageRect(m_offset);
        const bool still = std::abs(m_offset) < 1e-6;
        if (ads::PromotionCard *card = m_view.m_adCard) {
            const bool shown = still && m_view.m_pages.value(m_view.m_current).ad.has_value();
            // The hidden card keeps its old geometry, since it gets a new one each time before it
            // is shown.
            if (shown)
                card->setGeometry(box.toRect());
            card->setVisible(shown);
        }
        if (m_open) {
            m_open->move(int(box.right() - 14 - m_open->width()), int(box.top() + 14));
            m_open->setVisible(still);
        }
        if (m_navigation) {
            m_navigation->adjustSize();
            m_navigation->move(int(box.left() + 14), int(box.top() + 14));
            m_navigation->setVisible(still);
        }
    }

    // The promotion card drawn at a size, for the pages where it is not itself.
    QPixmap adPicture(const QSize &size)
    {
        ads::PromotionCard *card = m_view.m_adCard;
        // The picture is kept until the size or the card changes, so that a moving page does not
        // render the card on every frame. The caller must have checked that there is a card.
        if (m_adPicture.size() != size || m_adPictureOf != card) {
            const bool visible = card->isVisible();
            const QRect geometry = card->geometry();
            card->resize(size);
            m_adPicture = card->grab();
            m_adPictureOf = card;
            // A hidden card needs no restoring, because placeButtons sets its geometry before
            // showing it.
            if (visible)
                card->setGeometry(geometry);
        }
        return m_adPicture;
    }

    DashboardDiscoverView &m_view;
    QPixmap m_adPicture;
    // A QPointer turns null when the card is deleted, so a later card at the same address is not
    // mistaken for the one pictured.
    QPointer<ads::PromotionCard> m_adPictureOf;
    QVariantAnimation m_animation;
    // How far the pages are shifted, in page widths: 0 at rest, negative while moving to a later
    // page.
    double m_offset = 0;
    // The pages that settle still has to add to m_current; 0 when the page is to stay.
    int m_target = 0;
    QPointF m_press;
    bool m_dragging = false;
    QAbstractButton *m_open = nullptr;
    DashboardDateNavigation *m_navigation = nullptr;
};

DashboardDiscoverView::DashboardDiscoverView(const Theme &theme, QWidget *parent)
    : QWidget(parent), m_theme(theme)
{
    setObjectName(QStringLiteral("dashboard-discover"));
    // Single shot, because a promotion page and an ordinary page have different times; each turn
    // starts the timer anew through pageChanged.
    m_rotation.setSingleShot(true);
    connect(&m_rotation, &QTimer::timeout, this, [this] { turn(); });
    m_appStateWatch
        = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { scheduleRotation(false); });
    // A sheet, dialog or menu opening takes the focus and gives it back when it closes.
    // Looked at once the focus has settled: it also moves while a window takes its widgets down.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] {
        // Several focus changes in a row lead to one check, made when control is back in the event
        // loop.
        if (!m_focusLookQueued) {
            m_focusLookQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_focusLookQueued = false;
                scheduleRotation(false);
            });
        }
    });
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 6, 0, 0);
    m_column->setSpacing(0);
    m_carousel = new Carousel(*this);
    m_column->addWidget(m_carousel);
    m_dots = new QWidget(this);
    m_dotsRow = new QHBoxLayout(m_dots);
    m_dotsRow->setContentsMargins(0, 6, 0, 2);
    m_dotsRow->setSpacing(0);
    m_column->addWidget(m_dots);
    m_chips = new QWidget(this);
    m_chipsBox = new QVBoxLayout(m_chips);
    m_chipsBox->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_chips);
    m_column->addSpacing(6);
    m_grid = new QWidget(this);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setHorizontalSpacing(12);
    m_gridLayout->setVerticalSpacing(12);
    m_column->addWidget(m_grid);
    m_column->addStretch(1);
    // Comes last because it runs reconcilePages, which needs the carousel and the dots row made
    // above.
    setAdService(ads::nativeAdsService());
}

DashboardDiscoverView::~DashboardDiscoverView()
{
    // The children go after this body, moving the focus: nothing of the view may answer then.
    disconnect(m_focusWatch);
    disconnect(m_appStateWatch);
    m_rotation.stop();
}

// Replaces the placement, and a null service leaves none. The placement calls back with a card, or
// with null when there is none, and each call rebuilds the pages. A new card becomes a child of
// the carousel and stays hidden until placeButtons finds its page at rest in the middle.
void DashboardDiscoverView::setAdService(ads::NativeAdsService *service)
{
    delete m_placement;
    m_placement = nullptr;
    if (service) {
        m_placement = new ads::NativeAdPlacement(
            service, QStringLiteral("dashboard-carousel"), this, [this](ads::PromotionCard *card) {
                m_adCard = card;
                if (card) {
                    card->setParent(m_carousel);
                    card->hide();
                }
                reconcilePages();
            });
        // Without features there is no carousel for a promotion to stand in; reconcilePages leaves
        // it out in that case as well.
        m_placement->setEnabled(!m_features.isEmpty());
    }
    reconcilePages();
}

// The pages are the features with the promotion, when one is shown, at its index; the current
// feature stays current when the promotion comes or goes.
void DashboardDiscoverView::reconcilePages()
{
    const std::optional<ads::AdModel> ad
        = m_adCard && !m_features.isEmpty() ? std::optional(m_adCard->ad()) : std::nullopt;
    const int features = int(m_features.size());
    const int count = features + (ad ? 1 : 0);
    // Worked out before m_hasAd and m_pages are updated, since it compares the new state with the
    // old one.
    const bool changed
        = ad.has_value() != m_hasAd || count != m_pages.size() || (ad && m_pages.value(m_adIndex).ad != ad);
    if (ad.has_value() != m_hasAd || count != m_pages.size()) {
        // Turns the page index back into a feature index using the old promotion place, so it has
        // to run before m_hasAd and m_adIndex change. With the promotion at 2, page 3 is feature
        // 2. If the promotion itself was current, the feature after it takes over, or the last one
        // when none follows.
        int feature = m_current - (m_hasAd && m_adIndex < m_current ? 1 : 0);
        feature = std::clamp(feature, 0, std::max(features - 1, 0));
        m_hasAd = ad.has_value();
        // Up to three features put the promotion second. With more it goes to the middle or one
        // place later: 6 features give index 3 or 4. The place is drawn again only when the count
        // changes or the promotion comes or goes, so a plain refresh does not move it.
        if (m_hasAd)
            m_adIndex = features <= 3
                ? 1
                : std::clamp(
                    std::max(features / 2, 1) + int(QRandomGenerator::global()->bounded(2)), 1, features - 1);
        // Features from the promotion's place on move up by one: with it at 3, feature 4 becomes
        // page 5.
        m_current = feature + (m_hasAd && feature >= m_adIndex ? 1 : 0);
        // The first promotion to arrive is brought to the middle, unless the user has already used
        // the carousel; later ones leave the current page alone.
        if (m_hasAd && !m_adIntroduced) {
            m_adIntroduced = true;
            if (!m_userInteracted)
                m_current = m_adIndex;
        }
    }
    m_pages = m_features;
    if (ad) {
        DashboardFeature page;
        page.title = page.category = core::kitText(QStringLiteral("adBadge"));
        page.icon = 0xe88e;
        page.ad = ad;
        m_pages.insert(std::min(m_adIndex, features), page);
    }
    // Also leaves 0 for an empty list.
    if (m_current >= m_pages.size())
        m_current = 0;
    loadPictures();
    m_carousel->rebuildButtons();
    m_carousel->update();
    rebuildDots();
    // A refresh with the same pages leaves the timer running; otherwise frequent updates would
    // keep putting off the next turn.
    if (changed)
        scheduleRotation(true);
}

// The trimmed address is the key of both m_pictures and m_pictureRequests, so lookups must go
// through here to match. A promotion gives an empty string because its card draws its own picture.
QString DashboardDiscoverView::pictureOf(const DashboardFeature &page) const
{
    return page.ad ? QString() : page.imageUrl.trimmed();
}

// Through the kit's image loader and its cache; a local file is read only from the media folders.
void DashboardDiscoverView::loadPictures()
{
    for (const DashboardFeature &page : m_pages) {
        const QString location = pictureOf(page);
        if (location.isEmpty() || m_pictures.contains(location) || m_pictureRequests.contains(location))
            continue;
        const std::optional<core::KitImageSource> source = core::craftedThumbnailImageProvider(location);
        if (!source || source->kind == core::KitImageSource::Kind::memory)
            continue;
        // Noted before the load starts, so that the callback finds the entry to remove however
        // soon it comes, and a second pass does not ask again.
        m_pictureRequests.insert(location);
        core::KitImageLoader::instance().load(
            *source, coverDecodeWidth, this, [this, location](const core::KitImageResult &result) {
                // Removed on failure too, so the next reconcilePages tries that picture once more.
                m_pictureRequests.remove(location);
                if (!result.ok())
                    return;
                m_pictures.insert(location, result.pixmap);
                m_carousel->update();
            });
    }
}

// An index outside the pages gives false. For a promotion the answer comes from its card.
bool DashboardDiscoverView::hasPicture(int page) const
{
    if (page >= 0 && page < m_pages.size() && m_pages[page].ad)
        return m_adCard && m_adCard->showsPicture();
    return page >= 0 && page < m_pages.size() && m_pictures.contains(pictureOf(m_pages[page]))
        && !pictureOf(m_pages[page]).isEmpty();
}

// The steps are inclusive: 719 gives one column, 720 two and 1100 three. rebuildGrid relies on 3
// being the most and on the result never being 0.
int DashboardDiscoverView::columnsForWidth(int width)
{
    const int cw = std::min(width, maxContentWidth);
    return cw >= 1100 ? 3 : cw >= 720 ? 2 : 1;
}

// The share of the width one page takes, capped so that a page is at most 1080 pixels wide: at
// 1600 the cap gives 0.675 instead of 0.86. The inner max keeps a width of 0 from dividing by
// zero.
double DashboardDiscoverView::viewportFraction(int width)
{
    const double fraction = width >= 900 ? 0.86 : width >= 600 ? 0.92 : 0.94;
    return std::min(fraction, 1080.0 / std::max(width, 1));
}

int DashboardDiscoverView::carouselHeight(int width)
{
    return width >= 900 ? 200 : width >= 600 ? 190 : 184;
}

// Replaces everything shown while keeping the current page and chip where possible. The view takes
// over the panels' content widgets and deletes them on the next call, so each call must bring new
// ones; a widget passed twice would be deleted while in use.
void DashboardDiscoverView::setContent(QList<DashboardFeature> features, QList<DashboardPanel> panels,
    const QString &allLabel, int bottomPadding, const Theme &theme)
{
    m_theme = theme;
    const bool countChanged = features.size() != m_features.size();
    // The current page stays; the pages are reconciled below.
    m_features = std::move(features);
    for (const DashboardPanel &old : m_panels)
        if (old.content) {
            old.content->hide();
            old.content->setParent(nullptr);
            // Deleted later, so that a call coming from a panel's own signal does not destroy that
            // panel while its code is still running.
            old.content->deleteLater();
        }
    m_panels = std::move(panels);
    m_allLabel = allLabel;
    m_bottomPadding = bottomPadding;
    // The chosen chip carried over by its position among the distinct titles.
    QStringList titles;
    for (const DashboardPanel &panel : m_panels)
        if (!titles.contains(panel.title))
            titles.append(panel.title);
    if (m_selectedTitle) {
        // Looks in the old m_titles, so it must run before they are replaced. If the second title
        // was chosen, the second of the new ones is chosen, even when its text has changed; a
        // position that no longer exists falls back to all panels.
        const int at = int(m_titles.indexOf(*m_selectedTitle));
        m_selectedTitle = at >= 0 && at < titles.size() ? std::optional<QString>(titles[at]) : std::nullopt;
    }
    m_titles = titles;
    m_carousel->setFixedHeight(carouselHeight(width()));
    if (m_placement)
        m_placement->setEnabled(!m_features.isEmpty());
    reconcilePages();
    rebuildChips();
    // No width gives 0 columns, so this makes rebuildGrid run in full even when the column count
    // is the same.
    m_columns = 0;
    rebuildGrid();
    if (countChanged)
        scheduleRotation(true);
}

void DashboardDiscoverView::rebuildDots()
{
    // The stretches at both ends have no widget, and deleting the null pointer they return does
    // nothing.
    while (QLayoutItem *item = m_dotsRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_dotsRow->addStretch(1);
    for (int i = 0; i < m_pages.size(); ++i) {
        auto *dot = new Dot(i == m_current, m_theme, m_dots);
        dot->setObjectName(QStringLiteral("dashboard-dot-%1").arg(i));
        dot->setAccessibleName(m_pages[i].title);
        // The index stays right because the dots are rebuilt whenever reconcilePages changes the
        // pages.
        connect(dot, &QAbstractButton::clicked, this, [this, i] {
            m_userInteracted = true;
            goToPage(i);
        });
        m_dotsRow->addWidget(dot);
    }
    m_dotsRow->addStretch(1);
}

// Builds one chip for all panels, with number 0 and no title, and one for each distinct title,
// numbered from 1. With nothing selected both optionals are empty and compare equal, which marks
// the first chip.
void DashboardDiscoverView::rebuildChips()
{
    while (QLayoutItem *item = m_chipsBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    core::ScrollHintOptions options;
    auto chip = [this](const QString &label, std::optional<QString> title, int index) {
        auto *c = new Chip(label, title == m_selectedTitle, m_theme);
        c->setObjectName(QStringLiteral("dashboard-chip-%1").arg(index));
        connect(c, &QAbstractButton::clicked, this, [this, title] {
            m_selectedTitle = title;
            rebuildChips();
            m_columns = 0;
            rebuildGrid();
            // The rebuild replaced the clicked chip, so the focus goes to the new one with the
            // same number; without this, keyboard users would lose their place in the row.
            if (auto *again = m_chips->findChild<QAbstractButton *>(
                    QStringLiteral("dashboard-chip-%1").arg(title ? m_titles.indexOf(*title) + 1 : 0)))
                again->setFocus(Qt::OtherFocusReason);
        });
        return c;
    };
    options.children.append(chip(m_allLabel, std::nullopt, 0));
    for (int i = 0; i < m_titles.size(); ++i)
        options.children.append(chip(m_titles[i], m_titles[i], i + 1));
    options.spacing = 8;
    options.fitContent = false;
    options.height = 40;
    options.fadeWidth = 46;
    options.fadeColor = colors::withAlpha(m_theme.scheme.surface, 0.99);
    auto *strip = new core::CraftedHorizontalScrollHint(options, m_chips);
    m_chipsBox->addWidget(strip);
    m_chipsBox->setContentsMargins(14, 0, 14, 0);
}

// Places the panels that match the chosen chip. It returns early when the column count is
// unchanged and the grid is not empty, so a caller that changes the panels or the filter must
// first set m_columns to 0.
void DashboardDiscoverView::rebuildGrid()
{
    const int columns = columnsForWidth(width());
    if (columns == m_columns && m_gridLayout->count() > 0)
        return;
    m_columns = columns;
    while (QLayoutItem *item = m_gridLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->hide();
        delete item;
    }
    // At a width of 1600 this gives 100 + 14 = 114 a side; up to 1400 it stays at 14.
    const int margin = std::max(14, (width() - maxContentWidth) / 2 + 14);
    m_gridLayout->setContentsMargins(margin, 0, margin, 12 + m_bottomPadding);
    int at = 0;
    for (const DashboardPanel &panel : m_panels) {
        if (!panel.content)
            continue;
        if (m_selectedTitle && panel.title != *m_selectedTitle)
            continue;
        // Fills row by row: with 2 columns the third panel shown goes to row 1, column 0.
        m_gridLayout->addWidget(panel.content, at / columns, at % columns, Qt::AlignTop);
        panel.content->show();
        ++at;
    }
    // All three columns are set each time, because the layout keeps old stretch values and an
    // empty third column would go on taking its share.
    for (int c = 0; c < 3; ++c)
        m_gridLayout->setColumnStretch(c, c < columns ? 1 : 0);
}

// The way is taken straight through the list without wrapping, so page 3 to page 0 is a turn by
// -3.
void DashboardDiscoverView::goToPage(int index)
{
    const int n = int(m_pages.size());
    if (n < 2 || index == m_current)
        return;
    m_carousel->animateBy(index - m_current);
}

void DashboardDiscoverView::pageChanged()
{
    rebuildDots();
    // The page just reached gets its full time.
    scheduleRotation(true);
}

void DashboardDiscoverView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_carousel->setFixedHeight(carouselHeight(width()));
    if (columnsForWidth(width()) != m_columns)
        rebuildGrid();
    // Set here as well, since the margin follows the width even when the column count stays and
    // rebuildGrid is not run.
    const int margin = std::max(14, (width() - maxContentWidth) / 2 + 14);
    m_gridLayout->setContentsMargins(margin, 0, margin, 12 + m_bottomPadding);
}

void DashboardDiscoverView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Visibility is one of the conditions in canRotate, so showing and hiding both ask again.
    scheduleRotation(false);
}

void DashboardDiscoverView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    scheduleRotation(false);
}

bool DashboardDiscoverView::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}

// All the conditions for turning by itself. An application that is merely inactive keeps turning;
// only a suspended or hidden one stops.
bool DashboardDiscoverView::canRotate() const
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return isVisible() && state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden
        && m_activeInteractions.isEmpty() && m_pages.size() > 1 && !core::KitTheme::instance().reducedMotion()
        && !held();
}

// Finds a visible modal barrier anywhere in this window by its object name, which therefore has to
// match the name the barriers are given. Null when nothing covers the window.
QWidget *DashboardDiscoverView::coveringModal() const
{
    for (QWidget *barrier : window()->findChildren<QWidget *>(QStringLiteral("craftedModalBarrier")))
        if (barrier->isVisible())
            return barrier;
    return nullptr;
}

// Clicking the carousel gives it the focus, so the rotation waits until the focus has left it, its
// buttons and the promotion card, not just until the mouse is released.
bool DashboardDiscoverView::held() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (m_carousel && focus && (focus == m_carousel || m_carousel->isAncestorOf(focus)))
        return true;
    return QApplication::activePopupWidget() || coveringModal();
}

// Brings the timer in line with canRotate and may be called at any time. With restart false a
// running timer keeps its remaining time; with true the current page gets its full time again.
void DashboardDiscoverView::scheduleRotation(bool restart)
{
    if (!canRotate()) {
        m_rotation.stop();
        // A barrier may go away without a focus change, so its destruction is watched too. m_cover
        // keeps repeated calls from connecting to the same barrier again.
        if (QWidget *cover = coveringModal(); cover && cover != m_cover) {
            m_cover = cover;
            connect(cover, &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, [this] { scheduleRotation(false); }); });
        }
        return;
    }
    if (!restart && m_rotation.isActive())
        return;
    m_rotation.start(m_hasAd && m_current == m_adIndex ? adRotationMs : rotationMs);
}

void DashboardDiscoverView::turn()
{
    // Checked once more, as a condition may have changed since the timer was started. If the turn
    // is dropped, the next scheduleRotation call starts the timer again.
    if (canRotate())
        m_carousel->animateBy(1);
}

// Keeps a list of interactions by key, and the rotation waits until it is empty. In a drag both
// "pointer" and "drag" are listed; ending "drag" first changes nothing yet, and ending "pointer"
// lets the timer start if nothing else holds it. Repeating a state has no effect on the timer.
void DashboardDiscoverView::interacting(const QString &key, bool active)
{
    const bool had = m_activeInteractions.contains(key);
    if (active) {
        m_userInteracted = true;
        if (!had)
            m_activeInteractions.append(key);
    } else {
        m_activeInteractions.removeAll(key);
    }
    if (had != active)
        scheduleRotation(false);
}

} // namespace lease
