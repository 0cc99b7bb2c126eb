#pragma once

#include <QUrl>

#include <functional>

namespace ads {

// Opens an ad's link in the system browser; false when it did not.
using AdLinkOpener = std::function<bool(const QUrl &)>;

// Only http and https addresses with a host, handed to the desktop's browser; anything else (a
// file, a script, a custom scheme) is refused.
bool openAdLinkInBrowser(const QUrl &url);
// The opener in effect: the browser, or the one a test put in its place.
AdLinkOpener adLinkOpener();
void setAdLinkOpener(AdLinkOpener opener);
// Opens `url` through the opener in effect when it is an http(s) link; false otherwise.
bool openAdLink(const QString &url);

// Resumed or inactive: the ad views count the application as in use.
bool isActiveApplicationState(Qt::ApplicationState state);

} // namespace ads
