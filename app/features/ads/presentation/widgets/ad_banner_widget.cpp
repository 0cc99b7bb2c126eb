/*
 * Shows one banner at a time in a strip of fixed height, following the state of the banner
 * service. Both service signals lead to render, which sums up what should be visible as a key and
 * replaces the child view only when that key changes. buildView picks the child by ad type; a
 * failure goes back to the service, which may choose another ad and so bring render round again.
 * The service is held by a QPointer because it may go before the strip does.
 */
#include "features/ads/presentation/widgets/ad_banner_widget.h"

#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "features/ads/presentation/widgets/banner_views.h"
#include "features/ads/services/banner_ad_service.h"
#include "i18n/translations.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QTimer>

namespace ads {

namespace {

// The spelling used in the view key, kept apart from the stored text that adTypeStoredText gives.
QString adTypeName(AdType type)
{
    switch (type) {
    case AdType::manualImage:
        return QStringLiteral("manualImage");
    case AdType::admobSdk:
        return QStringLiteral("admobSdk");
    case AdType::webviewHtml:
        return QStringLiteral("webviewHtml");
    case AdType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

AdBannerWidget::AdBannerWidget(BannerAdService *service, std::function<QString()> scope, QWidget *parent)
    : QWidget(parent), m_service(service), m_scope(std::move(scope))
{
    setObjectName(QStringLiteral("adBannerStrip"));
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_service) {
        connect(m_service, &BannerAdService::currentAdChanged, this, &AdBannerWidget::render);
        connect(m_service, &BannerAdService::isLoadingChanged, this, &AdBannerWidget::render);
    }
    // Its name reads in the language in use.
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, [this] {
        // An empty name means no ad is up, and a language change must not announce one.
        if (!accessibleName().isEmpty())
            setAccessibleName(core::kitText(QStringLiteral("adBanner")));
    });
    // The signals only tell of later changes, so the state at creation is drawn here.
    render();
}

void AdBannerWidget::render()
{
    QString key = QStringLiteral("empty");
    std::optional<AdModel> ad;
    // Loading takes precedence over an ad that is still current, so the indicator replaces it.
    if (m_service && m_service->isLoading()) {
        key = QStringLiteral("loading");
    } else if (m_service && m_service->currentAd()) {
        ad = m_service->currentAd();
        // Scope "u7" with an HTML ad of id 42 gives "u7_webviewHtml_42"; an ad without an id ends
        // in the underscore.
        key = (m_scope ? m_scope() : QString()) + u'_' + adTypeName(ad->adType) + u'_'
            + (ad->id ? QString::number(*ad->id) : QString());
    }
    // Keeps the view, its rotation and its fade undisturbed when a signal brings no visible
    // change.
    if (key == m_key)
        return;
    m_key = key;
    if (m_view) {
        // Hidden at once to free its place in the layout, but deleted later: this call may come
        // from the old view's own failure callback, which is still running.
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = nullptr;
    QWidget *view = nullptr;
    if (key == QLatin1String("loading")) {
        auto *indicator = new core::CraftedLoadingIndicator(this);
        indicator->setFixedWidth(140);
        view = indicator;
        static_cast<QHBoxLayout *>(layout())->addWidget(view, 0, Qt::AlignCenter);
    } else if (ad) {
        view = buildView(*ad);
        if (view)
            static_cast<QHBoxLayout *>(layout())->addWidget(view, 1);
    }
    m_view = view;
    setAccessibleName(ad ? core::kitText(QStringLiteral("adBanner")) : QString());
    if (!view || !ad)
        return;
    // A duration of 0 shows the view at once, without an effect.
    const int fade = core::KitTheme::instance().duration(fadeMs);
    if (fade == 0)
        return;
    // The view owns both the effect and the animation, so replacing it in mid-fade ends them with
    // it.
    auto *effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", view);
    animation->setDuration(fade);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The effect goes once the fade is over, so the view paints (and is grabbed) plainly.
    connect(animation, &QPropertyAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returns a child of the strip, or null when there is nothing to show; render then leaves the
// strip blank.
QWidget *AdBannerWidget::buildView(const AdModel &ad)
{
    QPointer<BannerAdService> service = m_service;
    const auto failed = [service, ad] {
        // Reported after this turn: the service may choose the next banner at once.
        QTimer::singleShot(0, service, [service, ad] {
            if (service)
                service->onAdFailed(ad);
        });
    };
    switch (ad.adType) {
    case AdType::manualImage:
        return new PictureBanner(ad, this);
    case AdType::admobSdk:
        // This callback reports directly, without the delay in failed, because AdMobBannerWidget
        // already defers it by a timer.
        return new AdMobBannerWidget(
            QString(),
            [service, ad] {
                if (service)
                    service->onAdFailed(ad);
            },
            this);
    case AdType::webviewHtml: {
        // Parsed text ads win over the raw snippet. Their banner has a fixed size, so a box fills
        // the strip and centres it.
        if (ad.textAds && !ad.textAds->isEmpty()) {
            auto *box = new QWidget(this);
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new NativeAdBanner(*ad.textAds, box), 0, Qt::AlignCenter);
            return box;
        }
        if (ad.htmlSnippet && !ad.htmlSnippet->trimmed().isEmpty())
            return new WebViewAdWidget(*ad.htmlSnippet, this);
        failed();
        return nullptr;
    }
    // An unknown type leaves the strip blank and is not reported as a failure.
    case AdType::unknown:
        break;
    }
    return nullptr;
}

} // namespace ads
