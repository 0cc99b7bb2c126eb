/*
 * Turns a failed answer, or the lack of one, into a BackendError, and turns such an error into a
 * core::Failure or a line of text. The two factories, fromResponse and networkError, end in the
 * same constructor, which hands message, status and code to the base exception and keeps the rest
 * itself. Status 0 stands for "no answer" throughout.
 */
#include "store/backend_error.h"

namespace store {

namespace {

// Long HTML error pages would only bury the point in a message.
constexpr qsizetype maxTextMessage = 300;

// The order of the keys is their priority. An empty string is passed over like a missing key, so
// {"msg": "", "message": "x"} gives "x" for msg, message.
QString firstString(const core::OrderedJson &body, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        if (std::optional<QString> value = core::jsonString(body, key); value && !value->isEmpty())
            return *value;
    }
    return {};
}

QString statusMessage(int status)
{
    return QStringLiteral("Request failed with status %1").arg(status);
}

} // namespace

BackendError::BackendError(BackendService service, int status, QString code, const QString &message,
    QString details, QString hint, core::OrderedJson body)
    : core::AppException(message, status, std::move(code)), m_service(service), m_details(std::move(details)),
      m_hint(std::move(hint)), m_body(std::move(body))
{
}

BackendError BackendError::fromResponse(BackendService service, int status, const QByteArray &body)
{
    // A blank body never reaches the parser. It counts as a parsed null, so it takes the branch
    // below and ends with the status message and a null body.
    const core::Result<core::OrderedJson> parsed
        = body.trimmed().isEmpty() ? core::Result<core::OrderedJson>(core::OrderedJson()) : core::parseJson(body);
    if (!parsed || !parsed->is_object()) {
        // Text that is not JSON is kept whole as a JSON string in the body; only the message made
        // from it is shortened.
        core::OrderedJson decoded = parsed ? *parsed : core::OrderedJson(core::toStdString(QString::fromUtf8(body)));
        QString text = QString::fromUtf8(body).trimmed();
        if (text.size() > maxTextMessage)
            text = text.left(maxTextMessage) + QStringLiteral("…");
        // The text serves as message only when parsing failed. A JSON list such as [1] with status
        // 500 gives "Request failed with status 500", and the list itself stays in the body.
        return BackendError(service, status, {}, text.isEmpty() || parsed ? statusMessage(status) : text, {},
            {}, std::move(decoded));
    }

    const core::OrderedJson &object = *parsed;
    // PostgREST: {"code","message","details","hint"}; auth: {"error_code","msg"} or
    // {"error","error_description"}; storage: {"statusCode","error","message"}; functions: {"error"}.
    QString code = firstString(object, {"error_code", "code", "error"});
    // "error" comes last in both lists, so {"error": "a", "error_description": "b"} gives code a
    // and message b, while {"error": "a"} alone gives a for both.
    QString message = firstString(object, {"msg", "message", "error_description", "error"});
    if (message.isEmpty())
        message = statusMessage(status);
    // A function's {"error": "text"} is a message, not a code.
    if (service == BackendService::functions && code == message && !object.contains("error_code")
        && !object.contains("code"))
        code.clear();
    return BackendError(service, status, std::move(code), message, firstString(object, {"details"}),
        firstString(object, {"hint"}), object);
}

BackendError BackendError::networkError(BackendService service, const QString &errorText, bool timedOut)
{
    // The text can make it a time-out even when the flag is false: "Connection timed out" gets the
    // code "timeout".
    const bool timeout = timedOut || errorText.contains(QLatin1String("timed out"), Qt::CaseInsensitive);
    QString message = errorText;
    if (message.isEmpty())
        message = timeout ? QStringLiteral("Request timed out") : QStringLiteral("Network error");
    return BackendError(service, 0, timeout ? QStringLiteral("timeout") : QStringLiteral("network"), message);
}

QString BackendError::description() const
{
    // Empty parts are left out with their punctuation: without code and details the text is just
    // "BackendError(500): message".
    QString text = QStringLiteral("BackendError(%1").arg(status());
    if (!code().isEmpty())
        text += QStringLiteral(", ") + code();
    text += QStringLiteral("): ") + message();
    if (!m_details.isEmpty())
        text += QStringLiteral(" (") + m_details + QLatin1Char(')');
    return text;
}

core::Failure backendFailure(const BackendError &error)
{
    // The order decides: an error with code 42501 and status 401 becomes a permission failure, not
    // an auth failure.
    if (error.isNetworkError())
        return core::Failure::network(error.message());
    if (error.code() == QLatin1String("42501"))
        return core::Failure::permissionDenied(error.message());
    if (error.status() == 401)
        return core::Failure::auth(error.message());
    return core::Failure::server(error.message());
}

QString backendErrorText(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null must be answered first.
    if (!error)
        return QStringLiteral("unknown error");
    try {
        // An exception_ptr does not expose its object, so it is thrown again and caught by type.
        // Handlers are tried in order, hence the most specific one stands first.
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.description();
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace store
