/*
 * Wraps its child widgets in a flow layout and raises its own minimum height to fit them.
 */
#include "features/properties/presentation/widgets/shared/chip_wrap.h"

#include "core/kit/flow_layout.h"

#include <QResizeEvent>

namespace properties {

ChipWrap::ChipWrap(QWidget *parent) : QWidget(parent), m_flow(new core::FlowLayout(this, 8, 8, false))
{
    m_flow->setContentsMargins(0, 0, 0, 0);
}

void ChipWrap::addWidget(QWidget *widget)
{
    m_flow->addWidget(widget);
}

void ChipWrap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A narrower box needs more rows, so the minimum is worked out again at each new width.
    setMinimumHeight(m_flow->heightForWidth(width()));
}

} // namespace properties
