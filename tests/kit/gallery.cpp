/*
 * Pictures a widget under four looks, two brightnesses by two locales, and writes each as a PNG.
 * Theme and locale are process-wide, so `capture` sets both before it calls the builder and ends
 * with `reset`; otherwise the last look, dark Amharic, would carry over into whatever test runs
 * next.
 */
#include "gallery.h"

#include "core/kit/kit_theme.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QDir>
#include <QWidget>

namespace Gallery {

namespace {
// An empty variable counts as unset, so both fall back to the temp folder.
QString directory()
{
    const QByteArray env = qgetenv("TAVENOR_GALLERY_DIR");
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("tavenor-gallery"))
                         : QString::fromLocal8Bit(env);
}
} // namespace

void save(QWidget *widget, const QString &name)
{
    QDir().mkpath(directory());
    widget->grab().save(QDir(directory()).filePath(name + QStringLiteral(".png")));
}

void capture(const QString &component, const std::function<QWidget *()> &build)
{
    const QRgb seed = AppThemePalette::fallback().lightSeed;
    for (auto brightness : {Brightness::light, Brightness::dark}) {
        for (auto locale : {AppLocale::en, AppLocale::am}) {
            const QRgb s = brightness == Brightness::dark ? AppThemePalette::fallback().darkSeed : seed;
            core::KitTheme::instance().setTheme(
                AppTheme::build(brightness, core::AppFont::uniformRoundedCondensed, false, s));
            runTask(LocaleSettings::setLocale(locale));
            QWidget *w = build();
            w->show();
            drainEvents();
            save(w,
                QStringLiteral("%1-%2-%3")
                    .arg(component, brightness == Brightness::dark ? "dark" : "light",
                        locale == AppLocale::am ? "am" : "en"));
            // The builder hands over ownership. Deleting the widget here means it never lives
            // through the next theme switch.
            delete w;
        }
    }
    reset();
}

void reset()
{
    core::KitTheme::instance().setTheme(
        AppTheme::light(core::AppFont::uniformRoundedCondensed, false, AppThemePalette::fallback().lightSeed));
    runTask(LocaleSettings::setLocale(AppLocale::en));
}

} // namespace Gallery
