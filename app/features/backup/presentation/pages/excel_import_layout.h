#pragma once

// Layout pieces the spreadsheet-import page's parts share.

#include "core/kit/details_card.h"

#include <QHBoxLayout>
#include <QList>
#include <QWidget>

namespace backup::excel_import {

// The widgets side by side, each with its stretch (0 where none is given).
inline QWidget *row(QWidget *parent, const QList<QWidget *> &widgets, const QList<int> &stretch = {})
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (int i = 0; i < widgets.size(); ++i)
        layout->addWidget(widgets[i], stretch.value(i, 0));
    return line;
}

// A titled details card holding the children.
inline QWidget *card(const QString &title, char32_t icon, const QList<QWidget *> &children)
{
    core::DetailsCard::Options o;
    o.section.title = title;
    o.section.icon = icon;
    o.section.children = children;
    return new core::DetailsCard(o);
}

} // namespace backup::excel_import
