#include "core/sentry_configuration.h"

#include <QRegularExpression>
#include <QSettings>

#include <array>
#include <string_view>
#include <utility>

namespace core {

using Json = nlohmann::ordered_json;

namespace {

const QString filtered = QStringLiteral("[Filtered]");

// Layout and pointer noise of the UI toolkit; matched case-sensitively.
constexpr std::array<const char *, 5> noiseTexts = {
    "BoxConstraints forces an infinite width",
    "A RenderFlex overflowed",
    "Cannot hit test a render box with no size",
    "mouse_tracker.dart",
    "!_debugDuringDeviceUpdate",
};

// Credentials of the backend and of the browser session; the apikey also identifies the project.
constexpr std::array<const char *, 4> removedHeaders = {"Authorization", "apikey", "Cookie", "Set-Cookie"};

// access_token, refreshToken, id_token, token_hash, new_password, x-api-key, client_secret and the like.
const QString credentialKey
    = QStringLiteral(R"([A-Za-z0-9_-]*(?:token|password|api[_-]?key|secret)[A-Za-z0-9_-]*)");

// A signed web token anywhere in a text: three base64url parts, the first two of JSON objects.
const QRegularExpression &webTokenPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
    return pattern;
}

const QRegularExpression &bearerPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\bBearer\s+[A-Za-z0-9\-._~+/]+=*)"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &jsonValuePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(("%1"\s*:\s*)("(?:[^"\\]|\\.)*"|[^\s,}\]]+))").arg(credentialKey),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &queryValuePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((^|[?&;#\s])(%1)=([^&\s#;"']*))").arg(credentialKey),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

char16_t lowerAsciiLetter(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether the word (lower-case ASCII) starts at the position, letter case aside.
bool credentialWordAt(QStringView text, qsizetype at, std::string_view word)
{
    if (text.size() - at < qsizetype(word.size()))
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lowerAsciiLetter(text[at + qsizetype(i)].unicode()) != char16_t(word[i]))
            return false;
    }
    return true;
}

// Whether one of the patterns above could match the text: each needs "bearer", "eyJ" or a word of a
// credential key in it. Most recorded texts (every breadcrumb) hold none and skip the patterns. One
// pass by hand: a case-blind search per word costs more than the patterns.
bool mayHoldCredentials(QStringView text)
{
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The word a character may start; most start none.
        std::string_view word;
        switch (chars[i]) {
        // The long s and the Kelvin sign match "s" and "k" in a case-blind pattern.
        case u'\u017F':
        case u'\u212A':
            return true;
        case u'e':
            if (text.sliced(i).startsWith(u"eyJ"))
                return true;
            continue;
        case u'b':
        case u'B':
            word = "bearer";
            break;
        case u't':
        case u'T':
            word = "token";
            break;
        case u'p':
        case u'P':
            word = "password";
            break;
        case u'k':
        case u'K':
            word = "key";
            break;
        case u's':
        case u'S':
            word = "secret";
            break;
        default:
            continue;
        }
        if (credentialWordAt(text, i, word))
            return true;
    }
    return false;
}

bool isCredentialKey(const QString &key)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(credentialKey), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(key).hasMatch();
}

void filterJson(Json &value)
{
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        const QString masked = SentryConfiguration::filterCredentials(text);
        if (masked != text)
            value = masked.toStdString();
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isCredentialKey(QString::fromStdString(it.key())) && !it.value().is_null())
                it.value() = filtered.toStdString();
            else
                filterJson(it.value());
        }
    } else if (value.is_array()) {
        for (Json &element : value)
            filterJson(element);
    }
}

} // namespace

void SentryConfiguration::configuration(SentryOptions &options)
{
    const QSettings settings;
    configuration(options, settings);
}

void SentryConfiguration::configuration(SentryOptions &options, const QSettings &settings)
{
    configuration(options, settings.value(QString::fromLatin1(dsnSettingKey)).toString().trimmed());
}

void SentryConfiguration::configuration(SentryOptions &options, const QString &dsn)
{
    options.dsn = dsn;
    options.environment = QStringLiteral("production");
    options.tracesSampleRate = 1.0;
    options.beforeSend = &SentryConfiguration::beforeSend;
}

std::optional<CrashEvent> SentryConfiguration::beforeSend(CrashEvent event)
{
    const QString text = eventText(event);
    for (const char *noise : noiseTexts) {
        if (text.contains(QLatin1String(noise)))
            return std::nullopt;
    }
    return filterCredentials(std::move(event));
}

QString SentryConfiguration::eventText(const CrashEvent &event)
{
    if (!event.exceptions.isEmpty())
        return event.exceptions.first().value;
    if (event.throwable)
        return *event.throwable;
    if (event.message)
        return *event.message;
    return {};
}

QString SentryConfiguration::filterCredentials(const QString &text)
{
    if (text.isEmpty() || !mayHoldCredentials(text))
        return text;
    QString result = text;
    result.replace(bearerPattern(), QStringLiteral("Bearer ") + filtered);
    result.replace(webTokenPattern(), filtered);
    result.replace(jsonValuePattern(), QStringLiteral(R"(\1"%1")").arg(filtered));
    result.replace(queryValuePattern(), QStringLiteral(R"(\1\2=%1)").arg(filtered));
    return result;
}

Breadcrumb SentryConfiguration::filterCredentials(Breadcrumb breadcrumb)
{
    breadcrumb.message = filterCredentials(breadcrumb.message);
    filterJson(breadcrumb.data);
    return breadcrumb;
}

CrashEvent SentryConfiguration::filterCredentials(CrashEvent event)
{
    if (event.request) {
        event.request->headers.removeIf([](const std::pair<QString, QString> &header) {
            for (const char *name : removedHeaders) {
                if (header.first.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                    return true;
            }
            return false;
        });
        for (auto &header : event.request->headers)
            header.second = filterCredentials(header.second);
        event.request->url = filterCredentials(event.request->url);
    }
    if (event.message)
        event.message = filterCredentials(*event.message);
    if (event.throwable)
        event.throwable = filterCredentials(*event.throwable);
    for (CrashException &exception : event.exceptions)
        exception.value = filterCredentials(exception.value);
    // Read first: a breadcrumb with nothing to mask leaves the list shared.
    for (qsizetype i = 0; i < event.breadcrumbs.size(); ++i) {
        const Breadcrumb &read = std::as_const(event.breadcrumbs)[i];
        if (read.data.empty() && !mayHoldCredentials(read.message))
            continue;
        Breadcrumb &breadcrumb = event.breadcrumbs[i];
        breadcrumb = filterCredentials(std::move(breadcrumb));
    }
    // The extra entries repeat the message ("log_message").
    filterJson(event.extra);
    return event;
}

} // namespace core
