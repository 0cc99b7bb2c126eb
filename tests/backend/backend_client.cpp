/*
 * Runs a backend server for each test and turns HTTP requests to it into plain Reply values. The
 * helpers for sign-up, upsert and select all end in the one send() that does the network work,
 * which blocks until the answer is there. The public key and the secret are fixed strings that the
 * tests rely on too.
 */
#include "backend_client.h"

#include "support/stand_in_backend.h"

#include <QEventLoop>
#include <QTimer>

using backend::Json;

backend::BackendOptions BackendTest::testOptions() const
{
    return standInOptions(m_folder.path(), "test-public-key", "test-secret-of-this-test-run");
}

void BackendTest::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    m_server = std::make_unique<backend::BackendServer>(testOptions());
    ASSERT_TRUE(m_server->start());
}

Reply BackendTest::send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
    const QList<QPair<QByteArray, QByteArray>> &headers, bool withKey)
{
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(pathAndQuery)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (withKey)
        request.setRawHeader("apikey", "test-public-key");
    // Set after the default key, and setRawHeader replaces an earlier value of the same name, so a
    // caller's header wins.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    // Waits in a local event loop until the reply finishes or ten seconds pass. After a timeout
    // there is no status attribute, so the status reads as 0 and the test fails on it where it
    // would otherwise hang.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.raw = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // Parsing without exceptions: an empty body, as with a 204, gives a discarded value that is
    // neither object nor array, while raw keeps the bytes.
    result.json = Json::parse(result.raw.toStdString(), nullptr, false);
    reply->deleteLater();
    return result;
}

Reply BackendTest::send(const QByteArray &method, const QString &pathAndQuery, const Json &body,
    const QList<QPair<QByteArray, QByteArray>> &headers)
{
    return send(method, pathAndQuery, QByteArray::fromStdString(body.dump()), headers);
}

Session BackendTest::signUp(const QString &email, const QString &password)
{
    const Reply reply = send("POST", "/auth/v1/signup",
        Json {{"email", email.toStdString()}, {"password", password.toStdString()}});
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    // Returns an empty session on failure, so the test records the failed status and goes on
    // without reading missing keys.
    if (!reply.json.is_object() || !reply.json.contains("user"))
        return {};
    return {reply.json["user"].value("id", ""), reply.json.value("access_token", ""),
        reply.json.value("refresh_token", "")};
}

QPair<QByteArray, QByteArray> BackendTest::bearer(const Session &session)
{
    return {"Authorization", "Bearer " + QByteArray::fromStdString(session.accessToken)};
}

// The Prefer header makes a row whose key already exists an update and asks for the written rows
// in the reply.
Reply BackendTest::upsert(const Session &session, const QString &table, const Json &rows)
{
    return send("POST", "/rest/v1/" + table, rows,
        {bearer(session), {"Prefer", "resolution=merge-duplicates,return=representation"}});
}

Reply BackendTest::select(const Session &session, const QString &tableAndQuery)
{
    return send("GET", "/rest/v1/" + tableAndQuery, QByteArray(), {bearer(session)});
}

std::vector<std::string> idsOf(const Json &rows, const char *key)
{
    std::vector<std::string> ids;
    if (rows.is_array()) {
        // Keeps the order of the rows, and a row without the key adds an empty string, so the
        // result is as long as the array.
        for (const Json &row : rows)
            ids.push_back(row.value(key, ""));
    }
    return ids;
}
