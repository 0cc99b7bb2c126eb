/*
 * Keeps the one live theme and spreads it over the application. setTheme() stores a new theme,
 * apply() turns it into the application's palette, font and style, and themeChanged then lets
 * widgets with fonts or palettes of their own catch up. followTextLook() ties a text widget to
 * that signal.
 */
#include "core/kit/kit_theme.h"

#include "core/kit/kit_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace core {

KitTheme &KitTheme::instance()
{
    static KitTheme *theme = new KitTheme;
    return *theme;
}

KitTheme::KitTheme()
    : m_theme(AppTheme::light(AppFont::uniformRoundedCondensed, false, AppThemePalette::fallback().lightSeed))
{
    AppTypography::loadFonts();
    // Without an application object the theme is only stored; the next setTheme() that changes it
    // applies it.
    if (qApp)
        apply();
}

void KitTheme::setTheme(const Theme &theme)
{
    if (theme == m_theme)
        return;
    // Stored first, because listeners read it through current(); the signal comes last, so their
    // own fonts and palettes go on after the application's.
    m_theme = theme;
    apply();
    emit themeChanged();
}

void KitTheme::setReducedMotion(bool reduced)
{
    m_reducedMotion = reduced;
}

void KitTheme::apply()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    const ColorScheme &s = m_theme.scheme;
    QPalette p;
    p.setColor(QPalette::Window, qc(m_theme.scaffoldBackground));
    p.setColor(QPalette::WindowText, qc(s.onSurface));
    p.setColor(QPalette::Base, qc(m_theme.input.fill));
    p.setColor(QPalette::AlternateBase, qc(s.surfaceContainerLow));
    p.setColor(QPalette::Text, qc(s.onSurface));
    p.setColor(QPalette::PlaceholderText, qc(s.onSurfaceVariant));
    p.setColor(QPalette::Button, qc(*m_theme.filledButton.background));
    p.setColor(QPalette::ButtonText, qc(*m_theme.filledButton.foreground));
    p.setColor(QPalette::Highlight, qc(m_theme.input.selection));
    p.setColor(QPalette::HighlightedText, qc(s.onSurface));
    p.setColor(QPalette::ToolTipBase, qc(m_theme.tooltip.background));
    p.setColor(QPalette::ToolTipText, qc(s.onInverseSurface));
    p.setColor(QPalette::Link, qc(s.primary));
    p.setColor(QPalette::Mid, qc(s.outlineVariant));
    p.setColor(QPalette::Shadow, qc(s.shadow));
    // setColor() without a group fills all groups, so the disabled shades must come after the
    // roles they replace.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, qc(m_theme.disabledColor));
    p.setColor(QPalette::Disabled, QPalette::Button, qc(*m_theme.filledButton.disabledBackground));
    if (!qobject_cast<KitStyle *>(app->style()))
        app->setStyle(new KitStyle);
    app->setPalette(p);
    app->setFont(m_theme.text.bodyMedium.font());
    // Polishing again lets the style redo its set-up of widgets polished under the old theme.
    for (QWidget *w : app->allWidgets()) {
        app->style()->unpolish(w);
        app->style()->polish(w);
        w->update();
    }
}

void followTextLook(QWidget *text, StyleOf style, ColorOf color)
{
    // `text` is also the connection's context, so the captured pointer is not used once the widget
    // is gone.
    followTheme(text, [text, style = std::move(style), color = std::move(color)] {
        const Theme &th = KitTheme::current();
        text->setFont(style(th).font());
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, qc(color(th)));
        text->setPalette(p);
        text->updateGeometry();
        text->update();
    });
}

QString KitIcon::family()
{
    return QStringLiteral("Material Icons");
}

} // namespace core
