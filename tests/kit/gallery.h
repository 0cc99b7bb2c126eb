#pragma once

#include <QString>

#include <functional>

class QWidget;

// Pictures of the kit's components for a person to look at: each look (light and dark, English and
// Amharic) is applied in turn and the component saved as <dir>/<component>-<theme>-<lang>.png.
namespace Gallery {
// Runs `build` once per look with the theme and locale applied; it returns the widget to picture.
void capture(const QString &component, const std::function<QWidget *()> &build);
void save(QWidget *widget, const QString &name);
// Applies the default light theme and English.
void reset();
} // namespace Gallery
