#pragma once

// A stand-in backend with a client that records what it sends, for the tests of the features
// that talk to the backend (tavenor_backend_lib).

#include "core/clock.h"
#include "store/backend_client.h"
#include "store/network_http_transport.h"

#include "support/event_loop.h"
#include "support/stand_in_backend.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

// Passes every request on and keeps a copy of it.
class RecordingTransport final : public store::HttpTransport {
public:
    QCoro::Task<store::HttpResponse> send(store::HttpRequest request) override
    {
        requests.push_back(request);
        co_return co_await m_network.send(std::move(request));
    }
    // The requests whose path ends with the text.
    std::vector<store::HttpRequest> to(const QString &pathEnd) const
    {
        std::vector<store::HttpRequest> found;
        for (const store::HttpRequest &request : requests) {
            if (request.url.path().endsWith(pathEnd))
                found.push_back(request);
        }
        return found;
    }

    std::vector<store::HttpRequest> requests;

private:
    store::NetworkHttpTransport m_network;
};

class StandInSession {
public:
    // `adjust` changes the stand-in's options before it starts.
    explicit StandInSession(const std::function<void(backend::BackendOptions &)> &adjust = {})
    {
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        backend::BackendOptions options
            = standInOptions(folder.path(), "stand-in-test-key", "stand-in-test-secret-stand-in-test-secret");
        if (adjust)
            adjust(options);
        server = std::make_unique<backend::BackendServer>(options);
        if (!server->start())
            throw std::runtime_error("the stand-in did not start");
        client = std::make_unique<store::BackendClient>(transport,
            store::BackendSettings {
                standInUrl(*server), QStringLiteral("stand-in-test-key"), std::chrono::seconds(10)});
    }

    // A new landlord account, signed in on the client; its id.
    QString signUp(const QString &email, const QString &firstName = QStringLiteral("Abebe"))
    {
        core::OrderedJson data = core::OrderedJson::object();
        data["first_name"] = core::toStdString(firstName);
        data["last_name"] = "Kebede";
        data["phone"] = "+251911000000";
        data["country_code"] = "ET";
        const store::AuthResponse answer
            = runTask(client->signUp(email, QStringLiteral("Secret-pass-1"), data));
        return answer.user->id;
    }
    void signIn(const QString &email)
    {
        runTask(client->signInWithPassword(email, QStringLiteral("Secret-pass-1")));
    }

    // Writes a row straight into the stand-in's store, as an administrator would.
    void putRow(
        const QString &table, const QString &key, const core::OrderedJson &row, const QString &owner = {})
    {
        backend::DocumentStore &store = server->context().store();
        store.putRow(*backend::findTable(table), key, backend::Json::parse(row.dump()), owner);
    }

    QTemporaryDir folder;
    std::unique_ptr<backend::BackendServer> server;
    RecordingTransport transport;
    std::unique_ptr<store::BackendClient> client;
};
