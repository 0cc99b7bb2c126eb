#pragma once

#include "features/ads/data/ad_model.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <functional>

class QVariantAnimation;

namespace core {
class KitImageView;
}

namespace ads {

// A house banner made of a picture, texts and a link: the picture darkened under the title and
// description, the call to action in a white pill at the end; a press opens the link.
class PictureBanner final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureBanner(AdModel ad, QWidget *parent = nullptr);
    const AdModel &ad() const { return m_ad; }
    bool hasPictureView() const { return m_picture != nullptr; }
    QSize sizeHint() const override { return {320, 50}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Overlay;
    AdModel m_ad;
    core::KitImageView *m_picture = nullptr;
    Overlay *m_overlay = nullptr;
};

// Text ads one after the other every 4 s in a 320 × 50 box whose colour follows each ad's over
// 500 ms; a press opens the shown ad's link.
class NativeAdBanner final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int intervalMs = 4000;
    static constexpr int transitionMs = 500;

    explicit NativeAdBanner(QList<TextAd> ads, QWidget *parent = nullptr);

    int index() const { return m_index; }
    // The next ad, as the timer does every 4 s.
    void advance();
    QColor shownColor() const { return m_color; }
    QSize sizeHint() const override { return {320, 50}; }
    // "#RRGGBB" is opaque, "#AARRGGBB" keeps its alpha; the leading "#" may be missing.
    static QColor hexToColor(const QString &hex);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showAd();

    QList<TextAd> m_ads;
    int m_index = 0;
    QColor m_previous;
    QColor m_color;
    QTimer m_rotation;
    QVariantAnimation *m_fade;
};

// An HTML banner. The page is the snippet in a centred, margin-free document, shown as rich text:
// nothing in it runs (no script, no handlers) and nothing is read from the disk or the network for
// it (its pictures and style sheets stay empty). A click on an http(s) link opens it in the browser
// and leaves the banner as it was; other links do nothing.
class WebViewAdWidget final : public QTextBrowser {
    Q_OBJECT
public:
    explicit WebViewAdWidget(const QString &htmlSnippet, QWidget *parent = nullptr);

    const QString &fullHtml() const { return m_fullHtml; }
    // "data:text/html;base64," and the page in Base64.
    const QString &dataAddress() const { return m_dataAddress; }
    // Addresses the page asked for (none of them is read).
    const QStringList &refusedResources() const { return m_refused; }

    static QString buildFullHtml(const QString &htmlSnippet);
    // The snippet without its scripts and event handlers.
    static QString inertHtml(const QString &html);

    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString m_fullHtml;
    QString m_base64;
    QString m_dataAddress;
    QStringList m_refused;
};

// A network banner. The desktop has no mobile-ads SDK, so its load fails at once; the failure is
// reported once, after the next turn of the event loop, while the application is active (a failure
// while it is in the background waits for it to come back). It shows nothing.
class AdMobBannerWidget final : public QWidget {
    Q_OBJECT
public:
    AdMobBannerWidget(QString adUnitId, std::function<void()> onFailed, QWidget *parent = nullptr);

    void setAdUnitId(const QString &adUnitId);
    int requestNumber() const { return m_requestNumber; }
    bool failed() const { return m_failed; }
    bool failurePending() const { return m_failurePending; }
    // The application's state, as its lifecycle reports it.
    void applicationStateChanged(Qt::ApplicationState state);

private:
    void load();
    void deliver();

    QString m_adUnitId;
    std::function<void()> m_onFailed;
    int m_requestNumber = 0;
    bool m_appActive = true;
    bool m_failed = false;
    bool m_failurePending = false;
};

} // namespace ads
