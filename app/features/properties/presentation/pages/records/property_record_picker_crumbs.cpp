/*
 * Builds a row of buttons from a path and slides it to its end when the path leads somewhere else.
 * setPath() makes two strings from its input: m_shown decides whether the buttons are made anew,
 * m_key whether the row scrolls. The slide can only start once the scroll bar has a range, so
 * m_toEnd holds the wish, and scrollToEnd() is reached both from a zero timer and from
 * rangeChanged. Whichever call finds a range first uses up the flag.
 */
#include "features/properties/presentation/pages/records/property_record_picker_crumbs.h"

#include "core/kit/kit_theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace properties {

PropertyRecordPickerCrumbs::PropertyRecordPickerCrumbs(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("property-picker-path"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_row = new QWidget(this);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    setWidget(m_row);
    // The row stands on the picker's own background (a scroll area fills its widget).
    m_row->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The row's width is known once laid out: a path just shown scrolls then.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &PropertyRecordPickerCrumbs::scrollToEnd);
}

void PropertyRecordPickerCrumbs::setPath(const std::vector<pms::PropertyRecordBreadcrumb> &path)
{
    const ColorScheme &scheme = core::KitTheme::current().scheme;
    // Drawn again for another theme's colours.
    QString shown = QString::number(scheme.primary) + u'|';
    // Covers what a crumb draws from its step, so a renamed property or a changed canNavigate
    // rebuilds the row even when the ids are the same.
    for (const pms::PropertyRecordBreadcrumb &step : path)
        shown += step.property.propertyId.value_or(QString()) + u'=' + step.property.propertyName
            + (step.canNavigate ? u'+' : u'-') + u'/';
    // The same path again keeps its buttons, and with them the focus and the pointer's press.
    if (shown == std::exchange(m_shown, shown) && m_layout->count() > 0)
        return;
    // takeAt() gives up the layout item but not its widget, so both are deleted here. The closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QStringList names, ids;
    int height = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const pms::PropertyRecordBreadcrumb &step = path[i];
        names << step.property.propertyName;
        ids << step.property.propertyId.value_or(QString());
        if (i > 0) {
            auto *chevron = new QLabel(QStringLiteral("›"), m_row);
            chevron->setAccessibleName(QString());
            m_layout->addWidget(chevron);
        }
        auto *crumb = new QToolButton(m_row);
        crumb->setObjectName(QStringLiteral("property-picker-crumb-") + ids.last());
        crumb->setText(step.property.propertyName);
        crumb->setAccessibleName(step.property.propertyName);
        crumb->setAutoRaise(true);
        crumb->setFocusPolicy(Qt::StrongFocus);
        const bool current = i + 1 == path.size();
        QPalette palette = crumb->palette();
        palette.setColor(
            QPalette::ButtonText, QColor::fromRgba(current ? scheme.primary : scheme.onSurfaceVariant));
        crumb->setPalette(palette);
        QFont font = crumb->font();
        font.setBold(current);
        crumb->setFont(font);
        crumb->setProperty("current", current);
        crumb->setEnabled(step.canNavigate);
        if (step.canNavigate)
            crumb->setCursor(Qt::PointingHandCursor);
        // The count includes the pressed crumb: the second of four asks for 2. onBrowseTo is
        // looked up at the click, so it may be set after the row was built.
        connect(crumb, &QToolButton::clicked, this, [this, count = int(i) + 1] {
            if (onBrowseTo)
                onBrowseTo(count);
        });
        m_layout->addWidget(crumb);
        height = std::max(height, crumb->sizeHint().height());
    }
    m_layout->addStretch(1);
    setFixedHeight(height);
    setAccessibleName(names.join(QStringLiteral(" › ")));
    setVisible(!path.empty());
    const QString key = ids.join(u'/');
    // Only the ids count here: a new name or new colours rebuild the row without starting a slide.
    if (key != std::exchange(m_key, key)) {
        // After the row's layout, once its width is known.
        m_toEnd = true;
        QTimer::singleShot(0, this, &PropertyRecordPickerCrumbs::scrollToEnd);
    }
}

void PropertyRecordPickerCrumbs::scrollToEnd()
{
    // A path that fits has a maximum of 0 and leaves the flag set, so the slide still comes if the
    // row later becomes too narrow.
    if (!m_toEnd || horizontalScrollBar()->maximum() == 0)
        return;
    // Cleared before the slide, so that later range changes do not pull the row away from where
    // the user scrolled it.
    m_toEnd = false;
    auto *slide = new QPropertyAnimation(horizontalScrollBar(), "value", this);
    slide->setDuration(180);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(horizontalScrollBar()->maximum());
    // No start value is set, so the slide begins wherever the bar stands, and the animation
    // deletes itself when it ends.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace properties
