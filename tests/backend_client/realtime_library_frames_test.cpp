// The realtime socket against the frames of supabase-js, the hosted service's own client library,
// in both of its serializer versions. tests/realtime_js/realtime_check.cjs ran the library against
// this backend and recorded what it sent and what it received and accepted (its callbacks got every
// change); here the library's frames are sent again and the answers must be the ones it accepted.
// Running that script with --record after a change of the socket renews the recording.

#include "core/json_utils.h"
#include "store/backend_client.h"
#include "store/network_http_transport.h"

#include "support/event_loop.h"
#include "support/stand_in_backend.h"
#include "support/test_paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

constexpr char libraryPublicKey[] = "realtime-check-public-key";

// Frames compared as JSON values, members in any order.
using LibraryFrame = nlohmann::json;

struct RecordedFrame {
    bool fromClient = false;
    LibraryFrame frame;
};

std::map<std::string, std::vector<RecordedFrame>> recordedLibraryFrames()
{
    QFile file(testsupport::besideTests(TAVENOR_REALTIME_JS_DIR "/recorded_frames.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const LibraryFrame document = LibraryFrame::parse(file.readAll().toStdString());
    std::map<std::string, std::vector<RecordedFrame>> frames;
    for (const auto &[vsn, list] : document["frames"].items()) {
        for (const LibraryFrame &entry : list)
            frames[vsn].push_back({entry["from"] == "client", entry["frame"]});
    }
    return frames;
}

// The event of a frame in either serializer's form.
std::string libraryEventOf(const LibraryFrame &frame)
{
    return frame.is_array() ? frame[3].get<std::string>() : frame["event"].get<std::string>();
}

const LibraryFrame &libraryPayloadOf(const LibraryFrame &frame)
{
    return frame.is_array() ? frame[4] : frame["payload"];
}

} // namespace

TEST(RealtimeLibraryFrames, TheLibrarysFramesOfBothSerializersGetTheAnswersItAccepted)
{
    const auto frames = recordedLibraryFrames();
    ASSERT_EQ(frames.size(), 2u) << "tests/realtime_js/recorded_frames.json is missing or incomplete";
    QTemporaryDir folder;
    backend::BackendServer server(
        standInOptions(folder.path(), libraryPublicKey, "realtime-check-secret-realtime-check-secret"));
    ASSERT_TRUE(server.start());
    store::NetworkHttpTransport transport;

    // In the recorded order: the binding ids count on from one socket to the next.
    for (const char *vsn : {"1.0.0", "2.0.0"}) {
        SCOPED_TRACE(vsn);
        store::BackendClient client(transport,
            store::BackendSettings {standInUrl(server), QString::fromLatin1(libraryPublicKey), 10s});
        const QString email
            = QStringLiteral("realtime-%1@example.com").arg(QString::fromLatin1(vsn).remove(u'.'));
        const QString userId
            = runTask(client.signUp(email, QStringLiteral("Secret-pass-1"))).session->user.id;
        const QString token = *client.accessToken();

        QWebSocket socket;
        std::vector<LibraryFrame> received;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](QString text) {
            text.replace(token, QStringLiteral("<access_token>"))
                .replace(userId, QStringLiteral("<user_id>"));
            text.replace(QRegularExpression(QStringLiteral(R"("\d{4}-\d\d-\d\dT[\d:.]+Z")")),
                QStringLiteral("\"<time>\""));
            received.push_back(LibraryFrame::parse(text.toStdString()));
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=%2&vsn=%3")
                             .arg(server.port())
                             .arg(QString::fromLatin1(libraryPublicKey), QString::fromLatin1(vsn))));
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

        // The writes the library's run made between its heartbeat and its leave.
        const QString rowId = QStringLiteral("p-%1").arg(QString::fromLatin1(vsn));
        const auto properties = [&] {
            return client.from(QStringLiteral("properties")).eq(QStringLiteral("property_id"), rowId);
        };
        std::vector<std::function<void()>> writes = {
            [&] {
                runTask(client.from(QStringLiteral("properties"))
                            .insert({{"property_id", core::toStdString(rowId)},
                                {"property_name", "Bole House"}, {"bedroom_count", 3}}));
            },
            [&] {
                runTask(properties().update({{"property_name", "Bole Court"}}));
            },
            [&] { runTask(properties().remove()); },
        };
        std::size_t nextWrite = 0;
        std::size_t expected = 0;
        for (const RecordedFrame &step : frames.at(vsn)) {
            if (step.fromClient) {
                QString text = QString::fromStdString(step.frame.dump());
                text.replace(QStringLiteral("<access_token>"), token)
                    .replace(QStringLiteral("<user_id>"), userId);
                socket.sendTextMessage(text);
                continue;
            }
            if (libraryEventOf(step.frame) == "postgres_changes" && nextWrite < writes.size())
                writes[nextWrite++]();
            ++expected;
            ASSERT_TRUE(waitUntil([&] { return received.size() >= expected; }, 5000ms))
                << "no answer in place of " << step.frame.dump();
            EXPECT_EQ(received[expected - 1], step.frame);
        }
        drainEvents();
        EXPECT_EQ(received.size(), expected);

        // What the library reads of them, spelled out.
        const auto changes = std::ranges::count_if(
            received, [](const LibraryFrame &frame) { return libraryEventOf(frame) == "postgres_changes"; });
        EXPECT_EQ(changes, 3);
        for (const LibraryFrame &frame : received) {
            EXPECT_EQ(frame.is_array(), std::string_view(vsn) == "2.0.0") << frame.dump();
            if (libraryEventOf(frame) != "postgres_changes")
                continue;
            const LibraryFrame &data = libraryPayloadOf(frame)["data"];
            EXPECT_TRUE(
                data.contains("type") && data.contains("columns") && data.contains("commit_timestamp"))
                << data.dump();
            EXPECT_EQ(data.contains("record"), data["type"] != "DELETE") << data.dump();
            EXPECT_EQ(data.contains("old_record"), data["type"] != "INSERT") << data.dump();
        }
        socket.close();
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    }
}
