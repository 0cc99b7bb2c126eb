/*
 * Passes ad links that satisfy isOpenableAdLink to a replaceable opener, by default the desktop's
 * browser.
 */
#include "features/ads/presentation/widgets/ad_links.h"

#include "features/ads/data/ad_model.h"

#include <QDesktopServices>

namespace ads {

namespace {

AdLinkOpener &installedOpener()
{
    static AdLinkOpener opener;
    return opener;
}

} // namespace

bool openAdLinkInBrowser(const QUrl &url)
{
    // Checked here too, since this function can be called without going through openAdLink.
    if (!isOpenableAdLink(url.toString()))
        return false;
    return QDesktopServices::openUrl(url);
}

AdLinkOpener adLinkOpener()
{
    // An empty function counts as none installed, so setting one restores the browser.
    return installedOpener() ? installedOpener() : AdLinkOpener(openAdLinkInBrowser);
}

void setAdLinkOpener(AdLinkOpener opener)
{
    installedOpener() = std::move(opener);
}

bool openAdLink(const QString &url)
{
    if (!isOpenableAdLink(url))
        return false;
    return adLinkOpener()(QUrl(url.trimmed()));
}

bool isActiveApplicationState(Qt::ApplicationState state)
{
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

} // namespace ads
