/*
 * Gives tests a backend running inside the test process and the HTTP calls to talk to it: sign up
 * for a Session, pass it to upsert or select, and read the outcome from a Reply.
 */
#pragma once

#include "backend_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray raw;
    QByteArray contentType;
    backend::Json json;

    std::string text(const char *key) const { return json.is_object() ? json.value(key, "") : std::string(); }
};

struct Session {
    std::string userId;
    std::string accessToken;
    std::string refreshToken;
};

// A stand-in backend started in-process on an ephemeral port of 127.0.0.1, with a data folder of its own.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override;

    backend::BackendOptions testOptions() const;
    Reply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
        const QList<QPair<QByteArray, QByteArray>> &headers = {}, bool withKey = true);
    // Has no default body, so a call without one takes the overload above, the only one that can
    // leave the public key out.
    Reply send(const QByteArray &method, const QString &pathAndQuery, const backend::Json &body,
        const QList<QPair<QByteArray, QByteArray>> &headers = {});

    Session signUp(const QString &email, const QString &password = "secret-pass");
    static QPair<QByteArray, QByteArray> bearer(const Session &session);

    // An upsert in the form the application's object store sends.
    Reply upsert(const Session &session, const QString &table, const backend::Json &rows);
    Reply select(const Session &session, const QString &tableAndQuery);

    // Members are destroyed last to first: the network manager, then the server, and only then the
    // folder that holds the server's files.
    QTemporaryDir m_folder;
    std::unique_ptr<backend::BackendServer> m_server;
    QNetworkAccessManager m_network;
};

std::vector<std::string> idsOf(const backend::Json &rows, const char *key);
