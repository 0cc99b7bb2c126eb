/*
 * Translates between the method channel and the WindowSnapHelper: incoming bounds become a
 * SnapArgument that the helper checks, and pointer states travel back through the sink.
 */
#include "host/window_snap_channel.h"

namespace host {

SnapArgument snapArgumentOf(const QVariant &arguments)
{
    if (!arguments.isValid() || arguments.isNull())
        return {};
    if (arguments.typeId() != QMetaType::QVariantList)
        return {SnapArgument::Kind::other, {}};
    SnapArgument argument {SnapArgument::Kind::list, {}};
    for (const QVariant &element : arguments.toList()) {
        // An integer element is kept but marked as not a float, so the helper later rejects the
        // whole list.
        const bool isFloat = element.typeId() == QMetaType::Double;
        argument.elements.push_back({isFloat, isFloat ? element.toDouble() : 0.0});
    }
    return argument;
}

WindowSnapChannel::WindowSnapChannel(core::LocalMessenger &messenger)
    : m_channel(QString::fromLatin1(windowSnapChannelName), core::LocalMessenger::Side::host, messenger)
{
}

WindowSnapChannel::~WindowSnapChannel()
{
    m_channel.clearMethodCallHandler();
}

WindowSnapHelper::PointerStateSink WindowSnapChannel::pointerStateSink()
{
    // Captures this, so the channel object has to outlive the sink's last call, which can come
    // from the helper's destructor.
    return [this](bool hovered, bool pressed) {
        m_channel.invokeMethod(QStringLiteral("maximizePointerState"), QVariantList {hovered, pressed},
            [](const core::MethodResult &, bool) {});
    };
}

void WindowSnapChannel::attach(WindowSnapHelper &helper)
{
    m_channel.setMethodCallHandler([&helper](const QString &method, const QVariant &arguments) {
        if (method != QLatin1String("setMaximizeBounds"))
            return core::MethodResult::notImplemented();
        // Only malformed arguments give an error; valid bounds that miss the view are cleared and
        // still answered with success.
        if (const std::optional<SnapError> error = helper.setMaximizeBounds(snapArgumentOf(arguments)))
            return core::MethodResult::error(
                QString::fromStdString(error->code), QString::fromStdString(error->message));
        return core::MethodResult::success();
    });
}

} // namespace host
