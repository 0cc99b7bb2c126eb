#pragma once

#include "backend_options.h"
#include "document_store.h"
#include "http_message.h"
#include "row_change.h"

#include <QDateTime>
#include <QHash>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace backend {

struct Caller {
    QString userId;
    QString email;
    QString sessionId;
    bool signedIn() const { return !userId.isEmpty(); }
};

enum class TokenStatus { absent, anonymous, valid, invalid, expired };

struct TokenResult {
    TokenStatus status = TokenStatus::absent;
    Caller caller;
};

// What every handler shares: the options, the backend's own store and the token rules.
class BackendContext {
public:
    explicit BackendContext(BackendOptions options);

    const BackendOptions &options() const { return m_options; }
    DocumentStore &store() { return *m_store; }
    QString storageFolder() const;
    // Where the mail the stand-in would send is written, one file per mail.
    QString outboxFolder() const;

    // The bearer token of a request; the public key itself (or an "anon" token) is an anonymous caller.
    // Safe from the read workers' threads.
    TokenResult readBearer(const HttpRequest &request) const;
    QByteArray issueAccessToken(const AuthUser &user, const QString &sessionId) const;
    qint64 nowSeconds() const;
    // The server's clock: the system's, moved by the test offset.
    QDateTime nowUtc() const;
    // Moves the server's clock (tokens, refresh configuration) by this many seconds; for tests.
    void setClockOffsetSeconds(qint64 seconds) { m_clockOffsetSeconds = seconds; }

    // Committed REST writes go to the listener (the realtime service), after their transaction.
    // `listening` tells whether anyone would receive them now; without it the listener always would.
    void setRowChangeListener(RowChangeListener listener, std::function<bool()> listening = {})
    {
        m_rowChangeListener = std::move(listener);
        m_rowChangeListening = std::move(listening);
    }
    // Whether changes published now reach anyone, so that a writer may skip making them.
    bool rowChangesWanted() const
    {
        return m_rowChangeListener && (!m_rowChangeListening || m_rowChangeListening());
    }
    void publishRowChanges(const std::vector<RowChange> &changes) const
    {
        if (m_rowChangeListener && !changes.empty())
            m_rowChangeListener(changes);
    }

private:
    // A token whose signature and claims were checked once, by its exact text; its expiry is
    // checked again on every use.
    struct VerifiedToken {
        TokenStatus status = TokenStatus::valid; // valid or anonymous
        Caller caller;
        qint64 expiresAt = 0;
    };

    BackendOptions m_options;
    mutable std::mutex m_verifiedTokensMutex;
    mutable QHash<QByteArray, VerifiedToken> m_verifiedTokens;
    RowChangeListener m_rowChangeListener;
    std::function<bool()> m_rowChangeListening;
    std::atomic<qint64> m_clockOffsetSeconds = 0;
    std::unique_ptr<DocumentStore> m_store;
};

struct CallContext {
    BackendContext &backend;
    const Caller &caller;
    const HttpRequest &request;
};

// A procedure answers with its result value; a function with a whole response. Both throw HttpError to fail.
using ProcedureHandler = std::function<Json(const CallContext &, const Json &arguments)>;
using FunctionHandler = std::function<HttpResponse(const CallContext &, const Json &body)>;

struct HandlerRegistry {
    std::map<QString, ProcedureHandler> procedures;
    std::map<QString, FunctionHandler> functions;
};

void registerBuiltInProcedures(HandlerRegistry &registry);

} // namespace backend
