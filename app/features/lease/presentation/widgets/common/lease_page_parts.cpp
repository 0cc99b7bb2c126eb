#include "features/lease/presentation/widgets/common/lease_page_parts.h"

#include "core/kit/kit_theme.h"

#include <QLabel>
#include <QPushButton>

namespace leasing {

QLabel *leaseTextLabel(const QString &text, const TextStyle &style, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(pal);
    return label;
}

QPushButton *leaseActionButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace leasing
