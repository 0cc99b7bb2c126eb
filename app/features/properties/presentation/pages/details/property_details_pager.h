#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>

#include <utility>

class QVariantAnimation;

namespace properties {

// Where the page left and the page shown stand at `progress` (0 to 1, eased) of a slide across
// `width`: forward moves bring the next page in from the end side (the right in left-to-right text).
std::pair<int, int> pagerSlideOffsets(double progress, int width, bool forward, bool rightToLeft);

// The pages of the property details tabs, one shown at a time. A move to another page slides both
// across the pager over 220 ms (ease-out cubic) while the new page already takes input and focus; a
// later move takes over from a running slide, and a jump shows the page at once.
class PropertyDetailsPager final : public QStackedWidget {
    Q_OBJECT
public:
    static constexpr int slideMs = 220;

    using QStackedWidget::QStackedWidget;

    // Shows `page`; `slide` asks for the motion, which is skipped while the pager is hidden, the page
    // is the shown one, or the desktop asks for reduced motion.
    void showPage(QWidget *page, bool slide);
    bool isSliding() const { return m_slide != nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void stopSlide();

    QPointer<QWidget> m_slide;
};

} // namespace properties
