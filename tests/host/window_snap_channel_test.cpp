/*
 * Drives the maximize button's message channel from both ends: the application frame, which sends
 * the button's rectangle in physical pixels, and the host, which answers and sends the pointer
 * state back. Both meet on one LocalMessenger, and the tests run the event loop with drainEvents
 * after a send or a resize before they look at the effect. The earlier frame tests record or
 * imitate the host by hand, while the last test connects the real host channel and helper to the
 * frame. The codec that carries the values is checked on its own first.
 */
#include "core/frame/desktop_app_frame.h"
#include "core/kit/kit_theme.h"
#include "core/method_channel.h"
#include "host/window_snap_channel.h"
#include "host/window_snap_helper.h"
#include "shell/shell_fakes.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using core::DesktopAppFrame;
using core::MethodResult;
namespace Codec = core::StandardMethodCodec;

TEST(StandardMethodCodec, ValuesKeepTheirKindOnTheWay)
{
    const QVariantMap map {{QStringLiteral("name"), QStringLiteral("ታቬኖር")}, {QStringLiteral("n"), 3}};
    // Values at the edges: 1 << 40 needs more than 32 bits, 300 characters exceed what a single
    // byte can count, and the lists are nested.
    const QVariant cases[] = {QVariant(), QVariant(true), QVariant(false), QVariant(5),
        QVariant(qlonglong(1) << 40), QVariant(42.0), QVariant(-0.5), QVariant(QStringLiteral("ሰላም")),
        QVariant(QString(300, u'x')), QVariant(QVariantList {1.5, 2, QVariantList {true}}), QVariant(map)};
    for (const QVariant &value : cases) {
        const std::optional<QVariant> back = Codec::decodeValue(Codec::encodeValue(value));
        ASSERT_TRUE(back) << value.typeName();
        EXPECT_EQ(*back, value) << value.typeName();
        // A whole float stays a float, an integer an integer: the host tells them apart.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int) {
            // QVariant compares numbers across types, so 42.0 could equal an integer 42; the type
            // id has to be compared on its own.
            EXPECT_EQ(back->typeId(), value.typeId());
        }
    }
    const QByteArray call = Codec::encodeMethodCall(QStringLiteral("m"), QVariantList {1.0, 2.0});
    // Each cut from one byte up to one byte short of the whole call must be rejected, not read as
    // a call with fewer arguments.
    for (qsizetype cut = 1; cut < call.size(); ++cut)
        EXPECT_FALSE(Codec::decodeMethodCall(call.left(cut))) << cut;
    // An empty reply is a valid answer that means nobody implements the method, so it decodes to a
    // result and not to nullopt.
    EXPECT_EQ(Codec::decodeResult(QByteArray())->kind, MethodResult::Kind::notImplemented);
    const auto error = Codec::decodeResult(Codec::encodeResult(MethodResult::error("c", "m")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, MethodResult::Kind::error);
    EXPECT_EQ(error->code, "c");
    EXPECT_EQ(error->message, "m");
}

namespace {

// The frame in a window, on a messenger of its own; the host side records what reaches it.
struct SnapFixture {
    // Returns with the frame shown and its first messages delivered. With hostHandler false nobody
    // answers on the host side, which leaves that place free for a test's own handler.
    explicit SnapFixture(bool hostHandler = true)
    {
        // Registered before the frame exists, so that the first rectangle it sends is already
        // recorded.
        if (hostHandler)
            channel.setMethodCallHandler([this](const QString &method, const QVariant &arguments) {
                calls.append({method, arguments});
                return MethodResult::success();
            });
        DesktopAppFrame::Options options;
        options.router = &router;
        options.window = &window;
        options.chrome = &chrome;
        options.messenger = &messenger;
        frame = new DesktopAppFrame(
            new QLabel(QStringLiteral("page")), options, core::KitTheme::current(), &view);
        view.resize(1280, 720);
        frame->resize(1280, 720);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        drainEvents();
    }
    // The height stays at 720, so only the width decides whether the frame shows the button.
    void resize(int width)
    {
        view.resize(width, 720);
        frame->resize(width, 720);
        drainEvents();
    }
    // The maximize button's rectangle in the view, as the frame should send it.
    QVariant buttonBounds() const
    {
        const QWidget *button = frame->findChild<QWidget *>(QStringLiteral("desktop-maximize"));
        const QPoint at = button->mapTo(&view, QPoint(0, 0));
        // Widget positions are logical and the channel carries physical pixels. With a ratio of
        // 1.5, a button at x = 100 that is 40 wide gives the edges 150 and 210.
        const double ratio = view.devicePixelRatioF();
        return QVariantList {at.x() * ratio, at.y() * ratio, (at.x() + button->width()) * ratio,
            (at.y() + button->height()) * ratio};
    }

    // The order of the members matters, as they are destroyed in reverse: the view goes first and
    // takes the frame with it while the router, window and chrome are still alive, and the
    // messenger outlives the channel.
    core::LocalMessenger messenger;
    core::MethodChannel channel {
        QString::fromLatin1(DesktopAppFrame::windowSnapChannel), core::LocalMessenger::Side::host, messenger};
    QList<std::pair<QString, QVariant>> calls;
    FakeFrameRouter router;
    FakeWindow window;
    core::DesktopChromeController chrome;
    QWidget view;
    DesktopAppFrame *frame = nullptr;
};

} // namespace

TEST(WindowSnapFrame, SendsTheButtonAfterChangesAndAfterEveryWindowResize)
{
    SnapFixture f;
    ASSERT_EQ(f.calls.size(), 1);
    EXPECT_EQ(f.calls[0].first, "setMaximizeBounds");
    EXPECT_EQ(f.calls[0].second, f.buttonBounds());
    for (const QVariant &edge : f.calls[0].second.toList())
        EXPECT_EQ(edge.typeId(), QMetaType::Double); // floats, also when whole

    // A rebuild that does not move the button sends nothing; a resize of the window sends it again.
    f.router.go(QStringLiteral("/settings"));
    drainEvents();
    EXPECT_EQ(f.calls.size(), 1);
    // The rectangle is the same, yet it must be sent again: the host helper drops its bounds when
    // the window changes size and needs them anew.
    emit f.window.resized();
    drainEvents();
    ASSERT_EQ(f.calls.size(), 2);
    EXPECT_EQ(f.calls[1].second, f.buttonBounds());
    // So does a change of the window's pixel ratio alone (another monitor, or its scale changed),
    // which moves no widget.
    emit f.window.pixelRatioChanged();
    drainEvents();
    ASSERT_EQ(f.calls.size(), 3);
    EXPECT_EQ(f.calls[2].second, f.buttonBounds());

    // Narrow: no button, sent once; wide again: the button where it now is.
    f.resize(500);
    ASSERT_EQ(f.calls.size(), 4);
    // No button is sent as a null value. The step to 450 then adds no call, because that state has
    // already been sent.
    EXPECT_FALSE(f.calls[3].second.isValid());
    f.resize(450);
    EXPECT_EQ(f.calls.size(), 4);
    f.resize(1000);
    ASSERT_EQ(f.calls.size(), 5);
    EXPECT_EQ(f.calls[4].second, f.buttonBounds());
}

TEST(WindowSnapFrame, ShowsTheHostsPointerStateAndSaysNoButtonWhenGone)
{
    SnapFixture f;
    // A second channel on the host side, used here only for calling the frame; the fixture's own
    // channel goes on recording what the frame sends.
    core::MethodChannel host(QString::fromLatin1(DesktopAppFrame::windowSnapChannel),
        core::LocalMessenger::Side::host, f.messenger);
    std::optional<MethodResult> reply;
    const auto send = [&](const QVariant &state) {
        // Cleared before each send, so that an earlier reply cannot pass for this one.
        reply.reset();
        host.invokeMethod(QStringLiteral("maximizePointerState"), state,
            [&](const MethodResult &result, bool) { reply = result; });
        drainEvents();
    };
    // The state is a list of two booleans, hovered and then pressed.
    send(QVariantList {true, false});
    EXPECT_TRUE(f.frame->maximizeHovered());
    EXPECT_FALSE(f.frame->maximizePressed());
    EXPECT_EQ(reply->kind, MethodResult::Kind::success);
    send(QVariantList {true, true});
    EXPECT_TRUE(f.frame->maximizePressed());
    // Another shape is refused and changes nothing.
    send(QVariantList {true});
    EXPECT_EQ(reply->kind, MethodResult::Kind::error);
    EXPECT_TRUE(f.frame->maximizePressed());

    // A frame that goes away has to send one last null, or the host would keep treating the area
    // as a button. It must also take its handler off the messenger, since a later pointer message
    // would otherwise reach a deleted object.
    const qsizetype before = f.calls.size();
    delete f.frame;
    drainEvents();
    ASSERT_EQ(f.calls.size(), before + 1);
    EXPECT_FALSE(f.calls.last().second.isValid());
    EXPECT_FALSE(f.messenger.hasHandler(
        core::LocalMessenger::Side::application, QString::fromLatin1(DesktopAppFrame::windowSnapChannel)));
}

TEST(WindowSnapFrame, WorksWithoutAHostHandler)
{
    SnapFixture f(false);
    // The frame keeps its last rectangle even when nobody answers the call, and still drops it
    // when it gets too narrow.
    EXPECT_TRUE(f.frame->lastMaximizeBounds().has_value());
    f.resize(500);
    EXPECT_FALSE(f.frame->lastMaximizeBounds().has_value());
}

namespace {

// The view's client area is the window's; screen and client coordinates are the same here.
class ViewWindow final : public host::SnapWindow {
public:
    // Only a reference is kept, so the view must outlive this object; the test declares the
    // fixture first for that reason.
    explicit ViewWindow(const QWidget &view) : m_view(view) { }
    std::optional<host::SnapRect> viewClientRect() const override
    {
        // The helper works in physical pixels, so the logical size is multiplied by the ratio, and
        // int() cuts off a fraction.
        return host::SnapRect {0, 0, int(m_view.width() * m_view.devicePixelRatioF()),
            int(m_view.height() * m_view.devicePixelRatioF())};
    }
    bool hasMaximizeFrame() const override { return true; }
    host::SnapPoint screenToView(host::SnapPoint p) const override { return p; }
    host::SnapPoint topClientToScreen(host::SnapPoint p) const override { return p; }
    bool hasCapture() const override { return captured; }
    void capture() override { captured = true; }
    void releaseCapture() override { captured = false; }
    void trackNonClientLeave() override { }
    std::intptr_t defaultNonClientMove() override { return 0; }
    bool isMaximized() const override { return maximized; }
    void maximize() override { maximized = true; }
    void restore() override { maximized = false; }

    bool captured = false;
    bool maximized = false;

private:
    const QWidget &m_view;
};

} // namespace

TEST(WindowSnapChannel, TheHostTakesTheFramesButtonAndReportsThePointer)
{
    // No recording handler this time, because WindowSnapChannel handles the host side of the same
    // messenger.
    SnapFixture f(false);
    host::WindowSnapChannel channel(f.messenger);
    ViewWindow window(f.view);
    // Channel and helper need each other: the channel comes first and lends its sink to the
    // helper, then gets the helper through attach.
    host::WindowSnapHelper helper(window, channel.pointerStateSink());
    channel.attach(helper);
    // The frame's first rectangle went out before the host channel existed, so the resize signal
    // makes it send the button again.
    emit f.window.resized();
    drainEvents();

    const QVariantList sent = f.buttonBounds().toList();
    // The host rounds outwards, left and top down, right and bottom up, so that no part of the
    // button is lost. Edges of 10.4 and 55.2 would become 10 and 56.
    const host::SnapRect expected {int(std::floor(sent[0].toDouble())), int(std::floor(sent[1].toDouble())),
        int(std::ceil(sent[2].toDouble())), int(std::ceil(sent[3].toDouble()))};
    ASSERT_EQ(helper.bounds(), expected);

    const host::SnapPoint over {expected.left + 5, expected.top + 5};
    helper.topLevelMessage(host::SnapMessage::nonClientMouseMove, over, host::hitTestMaximizeButton);
    drainEvents();
    EXPECT_TRUE(f.frame->maximizeHovered());
    helper.topLevelMessage(host::SnapMessage::nonClientLeftDown, over, host::hitTestMaximizeButton);
    helper.topLevelMessage(host::SnapMessage::leftUp, over);
    drainEvents();
    EXPECT_TRUE(window.maximized);
    // A finished click also clears the hover, so the button does not stay highlighted until the
    // next move.
    EXPECT_FALSE(f.frame->maximizeHovered());

    // Narrow: the frame says there is no button, and the host lets the area go.
    f.resize(500);
    EXPECT_FALSE(helper.hasBounds());
    EXPECT_FALSE(helper.topLevelMessage(host::SnapMessage::nonClientHitTest, over).handled);

    // Arguments the host refuses come back as its errors.
    core::MethodChannel app(QString::fromLatin1(host::windowSnapChannelName),
        core::LocalMessenger::Side::application, f.messenger);
    std::optional<MethodResult> reply;
    // These numbers are in range but are integers, and the host accepts floats only, so it answers
    // with the range error.
    app.invokeMethod(QStringLiteral("setMaximizeBounds"), QVariantList {10, 10, 56, 42},
        [&](const MethodResult &result, bool) { reply = result; });
    drainEvents();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, "invalid_bounds");
    EXPECT_EQ(reply->message, "Bounds must be finite nonnegative pixel coordinates");
    app.invokeMethod(
        QStringLiteral("somethingElse"), {}, [&](const MethodResult &result, bool) { reply = result; });
    drainEvents();
    EXPECT_EQ(reply->kind, MethodResult::Kind::notImplemented);
}
