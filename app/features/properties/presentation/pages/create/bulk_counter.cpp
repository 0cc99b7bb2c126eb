/*
 * A counter from 0 to a fixed maximum, changed by two buttons or a slider, with a bubble over the
 * handle showing the value. User input from all three controls ends in setValue, which clamps,
 * stores, redraws through display and then emits changed. m_value is the reference, and display
 * brings the caption, slider, buttons and bubble in line with it. Moving the slider from display
 * calls setValue again, which stops there because the value is already stored.
 */
#include "features/properties/presentation/pages/create/bulk_counter.h"

#include "config/theme/app_theme.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/kit_theme.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace properties {

namespace {
constexpr char32_t removeCircle = 0xe15c;
constexpr char32_t addCircle = 0xe147;
} // namespace

// A negative maximum becomes 0, which keeps the bounds of the clamp in order: maximum -3 with
// value 5 gives 0 and 0. The clamp reads m_maximum, so that member must be initialised before
// m_value.
BulkCounter::BulkCounter(const QString &label, int maximum, int value, QWidget *parent)
    : QWidget(parent), m_label(label), m_maximum(std::max(0, maximum)),
      m_value(std::clamp(value, 0, m_maximum)), m_caption(new QLabel(this)),
      m_decrease(new core::KitIconButton(removeCircle, SlangUtils::tr(QStringLiteral("decrease")), this)),
      m_increase(new core::KitIconButton(addCircle, SlangUtils::tr(QStringLiteral("increase")), this)),
      m_slider(new QSlider(Qt::Horizontal, this)), m_bubble(new QLabel(this)), m_bubbleHide(new QTimer(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setWordWrap(true);
    core::followTextLook(
        m_caption, [](const Theme &th) { return th.text.bodyMedium.withWeight(600); },
        [](const Theme &th) { return th.scheme.onSurface; });
    row->addWidget(m_caption, 1);
    for (core::KitIconButton *button : {m_decrease, m_increase}) {
        // A 36-square tap area around the icon.
        button->setFixedSize(36, 36);
        row->addWidget(button);
    }
    column->addLayout(row);
    // The range is set before the value, since QSlider cuts a value to its current range, which
    // starts out as 0 to 99.
    m_slider->setRange(0, m_maximum);
    m_slider->setSingleStep(1);
    // A page step is a fifth of the range: 10 for a maximum of 50. For a maximum of 3 the division
    // gives 0, so it is raised to 1.
    m_slider->setPageStep(std::max(1, m_maximum / 5));
    // Set before the signals are connected, so the starting value does not reach setValue or emit
    // changed.
    m_slider->setValue(m_value);
    m_slider->setMinimumHeight(32);
    column->addWidget(m_slider);
    setAccessibleLabel(label);
    // Focus given to the counter goes to the slider, so the arrow keys work at once.
    setFocusProxy(m_slider);
    connect(m_decrease, &QAbstractButton::clicked, this, [this] { setValue(m_value - 1); });
    connect(m_increase, &QAbstractButton::clicked, this, [this] { setValue(m_value + 1); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { setValue(v); });
    connect(m_slider, &QSlider::sliderReleased, this, &BulkCounter::released);

    // The bubble over the handle: held, or for a moment after a key moved it.
    m_bubble->setObjectName(QStringLiteral("counterValueBubble"));
    m_bubble->setAlignment(Qt::AlignCenter);
    // The bubble overlaps the slider slightly and must not take the mouse from it.
    m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bubble->hide();
    core::followTheme(m_bubble, [bubble = m_bubble] {
        const Theme &th = core::KitTheme::current();
        bubble->setFont(th.text.labelMedium.withWeight(700).font());
        bubble->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; }")
                .arg(core::qc(th.scheme.primary).name(), core::qc(th.scheme.onPrimary).name()));
    });
    m_bubbleHide->setSingleShot(true);
    m_bubbleHide->setInterval(900);
    connect(m_bubbleHide, &QTimer::timeout, this, [this] {
        // A handle still held when the time runs out keeps its bubble; releasing it hides the
        // bubble instead.
        if (!m_slider->isSliderDown())
            m_bubble->hide();
    });
    connect(m_slider, &QSlider::sliderPressed, this, [this] {
        // Cancels a hide still pending from an earlier key press.
        m_bubbleHide->stop();
        placeBubble();
        m_bubble->show();
        m_bubble->raise();
    });
    connect(m_slider, &QSlider::sliderReleased, m_bubble, &QWidget::hide);
    // Qt emits this before the slider's value is updated, so the bubble may briefly show the old
    // number until display places it again. Each further step restarts the timer, so the bubble
    // goes 900 ms after the last one.
    connect(m_slider, &QSlider::actionTriggered, this, [this] {
        if (m_slider->isSliderDown() || !m_slider->hasFocus())
            return;
        m_bubble->show();
        m_bubble->raise();
        m_bubbleHide->start();
    });
    display();
}

void BulkCounter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBubble();
}

void BulkCounter::placeBubble()
{
    m_bubble->setText(QString::number(m_value));
    const int handle = m_slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, m_slider);
    const int span = std::max(0, m_slider->width() - handle);
    // The handle's centre travels the slider's width less one handle. With maximum 10, value 4,
    // width 220 and handle 20, the span is 200 and the offset 80, or 120 from right to left. The
    // upper bound of at least 1 avoids an empty range when the maximum is 0.
    const int at = QStyle::sliderPositionFromValue(
        0, std::max(1, m_maximum), m_value, span, m_slider->layoutDirection() == Qt::RightToLeft);
    const QSize size(std::max(28, m_bubble->fontMetrics().horizontalAdvance(m_bubble->text()) + 16), 24);
    const int centre = m_slider->x() + handle / 2 + at;
    // Keeps the bubble inside the counter at both ends. A centre of 10 with a 28 wide bubble would
    // give -4 and becomes 0.
    const int x = std::clamp(centre - size.width() / 2, 0, std::max(0, width() - size.width()));
    m_bubble->setGeometry(QRect(QPoint(x, m_slider->y() - size.height() + 2), size));
}

void BulkCounter::setAccessibleLabel(const QString &name)
{
    m_slider->setAccessibleName(name);
    // The label is part of the button names, so a screen reader can tell the buttons of several
    // counters apart.
    m_decrease->setAccessibleName(SlangUtils::tr(QStringLiteral("decrease")) + QLatin1Char(' ') + name);
    m_increase->setAccessibleName(SlangUtils::tr(QStringLiteral("increase")) + QLatin1Char(' ') + name);
}

void BulkCounter::setValue(int value)
{
    value = std::clamp(value, 0, m_maximum);
    // Ends the round trip between display and the slider, and keeps changed silent when clamping
    // leaves the value as it was.
    if (value == m_value)
        return;
    m_value = value;
    display();
    emit changed(m_value);
}

QAbstractButton *BulkCounter::decreaseButton() const
{
    return m_decrease;
}

QAbstractButton *BulkCounter::increaseButton() const
{
    return m_increase;
}

bool BulkCounter::isDragging() const
{
    // The slider tracks by default, so changed is also emitted while this is true; released marks
    // the end of the drag.
    return m_slider->isSliderDown();
}

void BulkCounter::display()
{
    m_caption->setText(m_label + QStringLiteral(": ") + QString::number(m_value));
    if (m_slider->value() != m_value)
        m_slider->setValue(m_value);
    // At a limit the matching button is disabled; with a maximum of 0 both are.
    m_decrease->setEnabled(m_value >= 1);
    m_increase->setEnabled(m_value < m_maximum);
    placeBubble();
}

} // namespace properties
