#pragma once

#include "core/crash_event.h"

#include <QString>

#include <functional>
#include <optional>

class QSettings;

namespace core {

// Decides whether an event is sent: the event to keep (possibly changed), or none to drop it.
using CrashEventFilter = std::function<std::optional<CrashEvent>(CrashEvent)>;

// Options of the crash-report client; members left alone keep the client's defaults.
struct SentryOptions {
    // "https://<public key>@<ingestion host>/<project>"; empty: nothing is sent.
    QString dsn;
    QString environment;
    double tracesSampleRate = 0.0;
    CrashEventFilter beforeSend;
};

class SentryConfiguration {
public:
    // The setting that holds the project address.
    static constexpr const char *dsnSettingKey = "crash_reports/dsn";

    // Fills the options, reading the project address from the application's settings.
    static void configuration(SentryOptions &options);
    static void configuration(SentryOptions &options, const QSettings &settings);
    static void configuration(SentryOptions &options, const QString &dsn);

    // Strips credentials and drops the UI toolkit's layout and pointer noise.
    static std::optional<CrashEvent> beforeSend(CrashEvent event);

    // The text the noise check looks at: first exception's value, else the thrown object,
    // else the formatted message, else empty.
    static QString eventText(const CrashEvent &event);
    // Removes the "Authorization", "apikey", "Cookie" and "Set-Cookie" request headers and masks
    // bearer tokens and the values of credential keys in the request's URL and other headers and
    // in recorded texts and data.
    static CrashEvent filterCredentials(CrashEvent event);
    static QString filterCredentials(const QString &text);
    static Breadcrumb filterCredentials(Breadcrumb breadcrumb);
};

} // namespace core
