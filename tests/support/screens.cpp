#include "support/screens.h"

#include "config/theme/app_theme.h"
#include "core/calendar_setting.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/kit_theme.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QDir>
#include <QWidget>

QString ScreenVariant::tag() const
{
    QString text = size.width() < 600 ? QStringLiteral("narrow") : QStringLiteral("wide");
    text += dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    text += amharic ? QStringLiteral("-am") : QStringLiteral("-en");
    if (ethiopianCalendar)
        text += QStringLiteral("-ethiopian");
    return text;
}

QString screensFolder()
{
    return qEnvironmentVariable("TAVENOR_SCREENS_DIR");
}

QList<ScreenVariant> screenVariants(bool bothCalendars)
{
    QList<ScreenVariant> variants;
    for (const QSize size : {QSize(400, 800), QSize(1280, 720)})
        for (bool dark : {false, true})
            for (bool amharic : {false, true})
                for (bool ethiopian : {false, true})
                    if (!ethiopian || bothCalendars)
                        variants.append(ScreenVariant {size, dark, amharic, ethiopian});
    return variants;
}

void applyScreenVariant(const ScreenVariant &variant)
{
    const Theme &now = core::KitTheme::current();
    core::KitTheme::instance().setTheme(variant.dark
            ? AppTheme::dark(now.font, now.pinExactPrimary, now.seed)
            : AppTheme::light(now.font, now.pinExactPrimary, now.seed));
    runTask(LocaleSettings::setLocale(variant.amharic ? AppLocale::am : AppLocale::en));
    core::CalendarSetting::instance().apply(variant.ethiopianCalendar);
}

QStringList writeScreens(QWidget &window, const QString &name, const ScreenOptions &options)
{
    const QString folder = screensFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const auto apply = options.apply ? options.apply : applyScreenVariant;
    const QSize before = window.size();
    QStringList written;
    for (const ScreenVariant &variant : screenVariants(options.bothCalendars)) {
        apply(variant);
        window.resize(variant.size);
        // Layouts, polish and the animations of the change settle before the picture.
        waitUntil([] { return false; }, std::chrono::milliseconds(700));
        const QString path
            = QDir(folder).filePath(name + QLatin1Char('-') + variant.tag() + QStringLiteral(".png"));
        if (window.grab().save(path))
            written.append(path);
    }
    apply(ScreenVariant {before, false, false, false});
    window.resize(before);
    drainEvents();
    return written;
}
