#pragma once

// Pictures of a window for a look at the layout: narrow (400×800) and wide (1280×720), light and
// dark, English and Amharic, and with both calendars where a page shows dates. They go to the folder
// named by TAVENOR_SCREENS_DIR (CTest sets build/screens); without it nothing is written.

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;
namespace routing {
class PageEnvironment;
}

struct ScreenVariant {
    QSize size;
    bool dark = false;
    bool amharic = false;
    bool ethiopianCalendar = false;
    // "wide-light-en", "narrow-dark-am-ethiopian".
    QString tag() const;
};

struct ScreenOptions {
    // The page shows dates: each variant again with the Ethiopian calendar.
    bool bothCalendars = false;
    // Puts the variant's theme, language and calendar in force; by default the kit theme, the
    // locale settings and the calendar service of the process.
    std::function<void(const ScreenVariant &)> apply;
    // The wide pictures at this size in place of 1280 × 720 (a page that changes form wider).
    std::optional<QSize> wideSize;
    // Pictures the toast already on screen; by default it has left by its own time first.
    bool keepToast = false;
};

// Waits until no toast that closes by itself is on `window`, as long as its life, its exit and a
// busy machine take; the messages of those that stay past that.
QStringList toastsStaying(const QWidget &window);
// The default of ScreenOptions::apply: the variant's theme, language and calendar for the process.
void applyScreenVariant(const ScreenVariant &variant);
// The variant's theme and language for the process and the pages of `environment`; the calendar is
// left as it is.
void applyScreenLook(const ScreenVariant &variant, routing::PageEnvironment &environment);
// The folder the pictures go to, or empty.
QString screensFolder();
QList<ScreenVariant> screenVariants(bool bothCalendars);
// Texts of the visible widgets of `window` that are keys shown as themselves ("text (objectName)").
QStringList rawKeysShown(const QWidget &window, bool amharic);
// Renders `window` in every variant as "<name>-<tag>.png" and brings light, English and the
// Gregorian calendar back afterwards; a raw key on any picture fails the calling test. Returns the
// files written.
QStringList writeScreens(QWidget &window, const QString &name, const ScreenOptions &options = {});
