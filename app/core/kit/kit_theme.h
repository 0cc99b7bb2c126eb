#pragma once

#include "config/theme/app_theme.h"

#include <QColor>
#include <QObject>

#include <functional>

class QWidget;

namespace core {

// The one theme every kit widget draws from. Changing it re-polishes the application, so light/dark,
// seed and font switch at run time.
class KitTheme : public QObject {
    Q_OBJECT
public:
    static KitTheme &instance();
    static const Theme &current() { return instance().m_theme; }

    void setTheme(const Theme &theme);
    // Motion turns to zero length when the platform or the user asks for it.
    void setReducedMotion(bool reduced);
    bool reducedMotion() const { return m_reducedMotion; }
    // A duration in ms, or 0 under reduced motion.
    int duration(int ms) const { return m_reducedMotion ? 0 : ms; }

signals:
    void themeChanged();

private:
    KitTheme();
    void apply();

    Theme m_theme;
    bool m_reducedMotion = false;
};

inline QColor qc(QRgb argb)
{
    return QColor::fromRgba(argb);
}

// Runs `apply` now and again after every theme change while `owner` lives: widgets that hold
// colours or fonts of their own (palettes, fonts set on them) take the new light/dark, seed and
// font this way.
template<typename F>
void followTheme(QObject *owner, F apply)
{
    apply();
    QObject::connect(&KitTheme::instance(), &KitTheme::themeChanged, owner, apply);
}

// The fill of a surface raised over the page (dialogs, sheets, toasts, flush bars): in dark the
// surface-container step that sets it apart from the page and from a dimmed backdrop; in light
// `light`.
inline QRgb raisedSurface(const Theme &th, QRgb light)
{
    return th.isDark() ? th.scheme.surfaceContainerHigh : light;
}

using StyleOf = std::function<TextStyle(const Theme &)>;
using ColorOf = std::function<QRgb(const Theme &)>;
// Gives `text` (a label or any widget that draws with its font and window-text colour) the style
// and colour the theme gives it, again after every theme change.
void followTextLook(QWidget *text, StyleOf style, ColorOf color);

// Icons of the rounded Material set, drawn from the icon font.
namespace KitIcon {
inline constexpr char32_t checkCircle = 0xe86c;
inline constexpr char32_t error = 0xe000;
inline constexpr char32_t warning = 0xe002;
inline constexpr char32_t info = 0xe88e;
inline constexpr char32_t infoOutline = 0xe88f;
inline constexpr char32_t timelapse = 0xe422;
inline constexpr char32_t close = 0xe5cd;
inline constexpr char32_t search = 0xe8b6;
inline constexpr char32_t manageSearch = 0xf02f;
inline constexpr char32_t expandMore = 0xe5cf;
inline constexpr char32_t expandLess = 0xe5ce;
inline constexpr char32_t arrowDropDown = 0xe5c5;
inline constexpr char32_t arrowDropUp = 0xe5c7;
inline constexpr char32_t visibility = 0xe8f4;
inline constexpr char32_t visibilityOff = 0xe8f5;
inline constexpr char32_t message = 0xe0c9;
inline constexpr char32_t file = 0xe24d;
inline constexpr char32_t openInNew = 0xe89e;
inline constexpr char32_t folderOpen = 0xe2c8;
inline constexpr char32_t globe = 0xe80b;
QString family();
} // namespace KitIcon

} // namespace core
  // namespace KitIcon
