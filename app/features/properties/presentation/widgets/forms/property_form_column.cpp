/*
 * Lays a row without margins across the page, puts one widget of limited width into it, and
 * returns that widget's empty layout for the caller to fill.
 */
#include "features/properties/presentation/widgets/forms/property_form_column.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace properties {

QVBoxLayout *addPropertyFormColumn(QWidget *page, int spacing)
{
    // The page must not have a layout yet, as a widget holds only one.
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(page);
    content->setMaximumWidth(760);
    centre->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    return column;
}

} // namespace properties
