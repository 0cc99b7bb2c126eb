#pragma once

#include "config/theme/app_theme.h"
#include "core/kit/kit_theme.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QLabel>
#include <QToolButton>

namespace properties {

// A wrapping label of the details tabs in a theme text style and colour.
inline QLabel *detailsLabel(const QString &text, const TextStyle &style, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(pal);
    return label;
}

// One of a row of exclusive choices (a status, a period view), reached by Tab.
inline QToolButton *detailsChoiceButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumHeight(32);
    return button;
}

// A card action drawn in the error colour: it deletes.
inline void markDestructive(QWidget *button, QRgb error)
{
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, core::qc(error));
    button->setPalette(pal);
}

// The surface of a record's card on the details tabs: a raised fill with a thin edge, so that it
// stands out from the tab in both themes.
inline LeaseCardSurface::Options recordCardLook()
{
    const auto &s = core::KitTheme::current().scheme;
    return {
        .padding = QMargins(14, 12, 14, 8), .color = s.surfaceContainerHigh, .borderColor = s.outlineVariant};
}

} // namespace properties
