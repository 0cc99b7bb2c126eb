/*
 * Switches between stacked pages by making the new page current at once and playing the motion as
 * two still pictures in an overlay on top. The overlay runs its own animation and deletes itself
 * at the end, while a guarded pointer in the pager tells whether one is running. A new move or a
 * resize drops the overlay early, leaving the current page visible.
 */
#include "features/properties/presentation/pages/details/property_details_pager.h"

#include "core/kit/kit_theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <cmath>

namespace properties {

// At width 400 and progress 0.25, a forward move gives {-100, 300} in left-to-right text and {100,
// -300} in right-to-left text.
std::pair<int, int> pagerSlideOffsets(double progress, int width, bool forward, bool rightToLeft)
{
    // +1: the shown page comes in from the right and the left one goes out to the left.
    const int direction = forward != rightToLeft ? 1 : -1;
    // Rounded once for both offsets, so the pictures stay exactly one width apart without gap or
    // overlap.
    const int moved = int(std::lround(width * progress));
    return {-direction * moved, direction * (width - moved)};
}

namespace {

// The two pages' pictures over the pager while they slide; takes no input.
class PagerSlide final : public QWidget {
public:
    PagerSlide(QWidget *parent, QPixmap from, QPixmap to, bool forward)
        : QWidget(parent), m_from(std::move(from)), m_to(std::move(to)), m_forward(forward)
    {
        setObjectName(QStringLiteral("asset-property-pages-slide"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(PropertyDetailsPager::slideMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const auto [from, to]
            = pagerSlideOffsets(m_progress, width(), m_forward, layoutDirection() == Qt::RightToLeft);
        painter.drawPixmap(from, 0, m_from);
        painter.drawPixmap(to, 0, m_to);
    }

private:
    QPixmap m_from, m_to;
    bool m_forward;
    double m_progress = 0;
};

} // namespace

void PropertyDetailsPager::showPage(QWidget *page, bool slide)
{
    if (!page)
        return;
    if (indexOf(page) < 0)
        addWidget(page);
    // Read after the page is added: the first page of an empty stack is already current here, so
    // it shows without a slide.
    QWidget *previous = currentWidget();
    stopSlide();
    const bool moves = slide && previous && previous != page && isVisible() && width() > 0 && height() > 0
        && !core::KitTheme::instance().reducedMotion();
    if (!moves) {
        setCurrentWidget(page);
        return;
    }
    const bool forward = indexOf(page) > indexOf(previous);
    const QPixmap from = previous->grab();
    // A page not shown before may still have another size, and its picture must fill the pager.
    page->resize(size());
    setCurrentWidget(page);
    const QPixmap to = page->grab();
    auto *overlay = new PagerSlide(this, from, to, forward);
    overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
    m_slide = overlay;
}

void PropertyDetailsPager::stopSlide()
{
    if (m_slide) {
        // Hidden now because deletion waits for the event loop.
        m_slide->hide();
        m_slide->deleteLater();
    }
    m_slide = nullptr;
}

void PropertyDetailsPager::resizeEvent(QResizeEvent *event)
{
    // The pictures no longer fit: the page shows as it is.
    stopSlide();
    QStackedWidget::resizeEvent(event);
}

} // namespace properties
