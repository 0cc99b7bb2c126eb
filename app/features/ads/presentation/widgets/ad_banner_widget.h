#pragma once

#include "features/ads/data/ad_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace ads {

class BannerAdService;

// The banner strip at the bottom of the main shell, 50 high: a loading indicator while the service
// loads, nothing without a banner, else the chosen banner's view by its kind, faded in whenever the
// ad or the account changes. A view that cannot show its ad reports it to the service.
class AdBannerWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 50;
    static constexpr int fadeMs = 300;

    // service may be null: the strip stays empty. scope gives the session's scope signature.
    AdBannerWidget(BannerAdService *service, std::function<QString()> scope, QWidget *parent = nullptr);

    // "empty", "loading", or scope + "_" + the ad type's name + "_" + the ad's id.
    const QString &shownKey() const { return m_key; }
    QWidget *adView() const { return m_view; }
    QSize sizeHint() const override { return {320, stripHeight}; }

private:
    void render();
    QWidget *buildView(const AdModel &ad);

    QPointer<BannerAdService> m_service;
    std::function<QString()> m_scope;
    QString m_key;
    QPointer<QWidget> m_view;
};

} // namespace ads
