#pragma once

#include <QLatin1String>
#include <QUrl>

namespace core {

// The application's own URL scheme: links in it open the application (sign-in callbacks, invitations).
inline constexpr char appLinkScheme[] = "com.tavenor.app";

// A Google sign-in callback in the application's scheme: the host "auth" and a path below "/google/".
inline bool isGoogleCallbackLink(const QUrl &link)
{
    return link.scheme().compare(QLatin1String(appLinkScheme), Qt::CaseInsensitive) == 0
        && link.host() == u"auth" && link.path().startsWith(u"/google/");
}

} // namespace core
