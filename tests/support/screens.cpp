/*
 * Renders a window in each variant of size, theme, language and calendar, saves the pictures and
 * looks for translation keys left showing. writeScreens runs the whole: it waits for passing
 * toasts to leave, then for each variant applies the look, resizes, waits until the picture holds
 * still, saves it and reads the widget texts. Theme, locale and calendar belong to the process, so
 * a variant stays in force until the next one is applied, and writeScreens ends by putting light,
 * English and Gregorian back. Leftover toasts and raw keys are reported as gtest expectations,
 * which do not stop the run.
 */
#include "support/screens.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/calendar_setting.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QWidget>

#include <gtest/gtest.h>

QString ScreenVariant::tag() const
{
    // The width alone decides the first word: 400 × 800 is "narrow", 1280 × 720 is "wide". The
    // Gregorian calendar adds no suffix, so a page without dates gets names such as
    // "narrow-dark-am".
    QString text = size.width() < 600 ? QStringLiteral("narrow") : QStringLiteral("wide");
    text += dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    text += amharic ? QStringLiteral("-am") : QStringLiteral("-en");
    if (ethiopianCalendar)
        text += QStringLiteral("-ethiopian");
    return text;
}

QString screensFolder()
{
    // An unset variable reads as an empty string, which writeScreens takes as a request to write
    // nothing.
    return qEnvironmentVariable("TAVENOR_SCREENS_DIR");
}

QList<ScreenVariant> screenVariants(bool bothCalendars)
{
    QList<ScreenVariant> variants;
    // Two sizes, two themes and two languages make 8 variants, or 16 with both calendars. The
    // calendar turns fastest, so the two pictures of a date page that differ only in calendar
    // follow each other.
    for (const QSize size : {QSize(400, 800), QSize(1280, 720)})
        for (bool dark : {false, true})
            for (bool amharic : {false, true})
                for (bool ethiopian : {false, true})
                    if (!ethiopian || bothCalendars)
                        variants.append(ScreenVariant {size, dark, amharic, ethiopian});
    return variants;
}

namespace {

void applyThemeAndLanguage(const ScreenVariant &variant, routing::PageEnvironment *environment)
{
    // Font, primary pinning and seed are carried over from the theme in force, so a variant
    // changes only between dark and light.
    const Theme &now = core::KitTheme::current();
    core::KitTheme::instance().setTheme(variant.dark
            ? AppTheme::dark(now.font, now.pinExactPrimary, now.seed)
            : AppTheme::light(now.font, now.pinExactPrimary, now.seed));
    // This reads the kit theme back, so it must come after setTheme or the pages would get the
    // previous variant's theme.
    if (environment)
        environment->setTheme(core::KitTheme::current());
    // The locale change is a task; it is run to its end here so that no picture is taken halfway
    // through it.
    runTask(LocaleSettings::setLocale(variant.amharic ? AppLocale::am : AppLocale::en));
}

} // namespace

void applyScreenVariant(const ScreenVariant &variant)
{
    applyThemeAndLanguage(variant, nullptr);
    core::CalendarSetting::instance().apply(variant.ethiopianCalendar);
}

void applyScreenLook(const ScreenVariant &variant, routing::PageEnvironment &environment)
{
    applyThemeAndLanguage(variant, &environment);
}

namespace {

// What a visible widget puts on screen or names to a screen reader.
QStringList textsOf(const QWidget &widget)
{
    // Either may be empty; rawKeysShown skips blank texts, so nothing is filtered here.
    QStringList texts {widget.accessibleName(), widget.toolTip()};
    if (const auto *label = qobject_cast<const QLabel *>(&widget))
        texts.append(label->text());
    if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
        texts.append(button->text());
    // Only the placeholder is read: what stands in the field is entered data, not a translation.
    if (const auto *edit = qobject_cast<const QLineEdit *>(&widget))
        texts.append(edit->placeholderText());
    if (const auto *group = qobject_cast<const QGroupBox *>(&widget))
        texts.append(group->title());
    if (const auto *tabs = qobject_cast<const QTabBar *>(&widget))
        for (int i = 0; i < tabs->count(); ++i)
            texts.append(tabs->tabText(i));
    if (const auto *combo = qobject_cast<const QComboBox *>(&widget))
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
    return texts;
}

// The window once layouts, polish, animations, deferred reads and deletions of a change have
// settled: two pictures 100 ms apart alike, after at least 350 ms (a debounced read gets its turn)
// and at most about 850 ms (a spinner or a shimmer never settles).
QImage settledPicture(QWidget &window)
{
    // The condition is never true, so waitUntil spends the whole time handling events.
    const auto settle = [](std::chrono::milliseconds time) {
        waitUntil([] { return false; }, time);
        // Widgets a rebuild let go are gone, as the application's own event loop would have made them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    settle(std::chrono::milliseconds(250));
    QImage last = window.grab().toImage();
    // The first comparison comes at 250 + 100 = 350 ms, the sixth and last at 250 + 6 × 100 = 850
    // ms.
    for (int turn = 0; turn < 6; ++turn) {
        settle(std::chrono::milliseconds(100));
        QImage now = window.grab().toImage();
        if (now == last)
            return now;
        last = std::move(now);
    }
    // A window that never held still still gives its latest picture.
    return last;
}

} // namespace

QStringList rawKeysShown(const QWidget &window, bool amharic)
{
    // A key shown as itself: one word in lower camel case, or a word after the prefix of a family of
    // keys ("accessType.garage"). In Amharic a bare key of the English table is one too, since every
    // key has an Amharic text.
    static const QRegularExpression camel(QStringLiteral(R"re(^[a-z][a-z0-9]*(?:[A-Z][A-Za-z0-9]*)+$)re"));
    // Text such as "report.pdf" has this shape too, so the match alone proves nothing: isKey also
    // asks that the captured "report" begins a key of the English table.
    static const QRegularExpression family(QStringLiteral(R"re(^([a-z][A-Za-z0-9]*)[._][A-Za-z0-9._]+$)re"));
    static const TranslationTable english = LocaleSettings::loadBundledTable(AppLocale::en);
    // Built once per process from the two statics above, which therefore have to be declared
    // first.
    static const QSet<QString> families = [] {
        QSet<QString> prefixes;
        for (const QString &key : english.keys())
            if (const QRegularExpressionMatch m = family.match(key); m.hasMatch())
                prefixes.insert(m.captured(1));
        return prefixes;
    }();
    const auto isKey = [&](const QString &text) {
        // The pattern needs a capital after the first letter, so a plain word such as "home"
        // passes in English and counts only in Amharic, when it is a key of the table.
        if (camel.match(text).hasMatch() || (amharic && english.find(text)))
            return true;
        const QRegularExpressionMatch m = family.match(text);
        return m.hasMatch() && families.contains(m.captured(1));
    };
    QStringList found;
    QList<const QWidget *> widgets {&window};
    for (const QWidget *child : window.findChildren<QWidget *>())
        widgets.append(child);
    for (const QWidget *widget : widgets) {
        // isVisibleTo asks whether the widget would show if the window did, so pages hidden in a
        // stack are left out. The window's own texts are read in any case.
        if (!widget->isVisibleTo(&window) && widget != &window)
            continue;
        for (const QString &raw : textsOf(*widget)) {
            const QString text = raw.trimmed();
            if (text.isEmpty() || text.contains(u'@'))
                continue;
            if (isKey(text))
                found.append(QStringLiteral("%1 (%2)").arg(text, widget->objectName()));
        }
    }
    // A widget whose text and accessible name are the same key would otherwise be listed twice.
    found.removeDuplicates();
    return found;
}

QStringList toastsStaying(const QWidget &window)
{
    // A toast that does not close by itself is not counted, since waiting for it would only use up
    // the limit. One on its way out still counts, as it is still visible.
    const auto staying = [&window] {
        QStringList messages;
        for (const core::ToastCard *toast : window.findChildren<core::ToastCard *>())
            if (toast->isVisible() && toast->autoCloses())
                messages << toast->message()
                        + (toast->isDismissing() ? QStringLiteral(" (leaving)") : QString());
        return messages;
    };
    // A toast life of 4000 ms, for instance, gives a limit of 10 seconds.
    const auto limit = std::chrono::milliseconds(core::KitTheme::current().durations.toastLife + 6000);
    waitUntil([&] { return staying().isEmpty(); }, limit);
    return staying();
}

QStringList writeScreens(QWidget &window, const QString &name, const ScreenOptions &options)
{
    const QString folder = screensFolder();
    // The empty name is tested first, so mkpath never sees it. In both cases the window is left
    // untouched.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    // A toast of the step before would cover the pictures.
    if (!options.keepToast) {
        const QStringList staying = toastsStaying(window);
        EXPECT_TRUE(staying.isEmpty()) << "toasts stayed past their time over " << name.toStdString() << ": "
                                       << staying.join(QStringLiteral(" | ")).toStdString();
    }
    const auto apply = options.apply ? options.apply : applyScreenVariant;
    const QSize before = window.size();
    QStringList written;
    for (const ScreenVariant &variant : screenVariants(options.bothCalendars)) {
        apply(variant);
        // The tag still comes from the variant's own size, so a wideSize picture keeps "wide" in
        // its name and narrow ones stay at 400 × 800.
        window.resize(options.wideSize && variant.size.width() >= 600 ? *options.wideSize : variant.size);
        const QString path
            = QDir(folder).filePath(name + QLatin1Char('-') + variant.tag() + QStringLiteral(".png"));
        // A picture that could not be saved is just absent from the result; its texts are checked
        // all the same.
        if (settledPicture(window).save(path))
            written.append(path);
        const QStringList keys = rawKeysShown(window, variant.amharic);
        EXPECT_TRUE(keys.isEmpty()) << "raw keys on " << path.toStdString() << ":\n"
                                    << keys.join(QLatin1Char('\n')).toStdString();
    }
    // The same apply function undoes the last variant, so one passed in the options must also
    // handle light, English and Gregorian.
    apply(ScreenVariant {before, false, false, false});
    window.resize(before);
    drainEvents();
    return written;
}
