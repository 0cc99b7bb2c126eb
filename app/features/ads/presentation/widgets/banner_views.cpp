/*
 * Draws the banner views and handles their clicks and failures. The picture banner is a button
 * with an image and an overlay stacked on it, both letting the mouse through; the text banner is a
 * button that rotates through its ads on a timer and fades between their colours. The HTML banner
 * shows a stripped page and refuses to load resources. Links from these three leave through
 * openAdLink. The network banner has no ad to show: it reports failure, but only while the
 * application counts as active.
 */
#include "features/ads/presentation/widgets/banner_views.h"

#include "core/kit/adaptive_media_image.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/ads/presentation/widgets/ad_links.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVariantAnimation>

namespace ads {

namespace {

// The banner's own colours: they are the ad's look, the same in light and dark.
constexpr QRgb blueGrey = 0xFF607D8B;
constexpr QRgb darkBlueGrey = 0xFF37474F;
constexpr QRgb white = 0xFFFFFFFF;

// The pixel size replaces the theme's own, so the text keeps its height in a strip that does not
// grow.
QFont pixelFont(const TextStyle &style, int pixels, bool bold)
{
    QFont font = bold ? style.withWeight(700).font() : style.font();
    font.setPixelSize(pixels);
    return font;
}

} // namespace

// The darkening, the texts and the pill over the picture.
class PictureBanner::Overlay final : public QWidget {
public:
    // A separate child is needed because the picture is a child too and would cover whatever the
    // banner painted itself.
    explicit Overlay(PictureBanner *banner) : QWidget(banner), m_banner(banner)
    {
        // Clicks fall through to the button below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const AdModel &ad = m_banner->m_ad;
        const Theme &t = core::KitTheme::current();
        // Half-opaque black sets the white text off from the picture; without a picture the plain
        // background stays as it is.
        if (m_banner->m_picture && m_banner->m_picture->hasPicture())
            p.fillRect(rect(), QColor(0, 0, 0, 128));
        double right = width() - 12;
        if (ad.ctaText) {
            const QFont font = pixelFont(t.text.labelMedium, 12, true);
            const QFontMetricsF metrics(font);
            // The label gets 12 on each side, up to half the width. In a strip 320 wide, a label
            // of 60 gives a pill of 84 from 224 to 308; the texts then end at 212 and have 200 to
            // fill.
            const double pillWidth = std::min(metrics.horizontalAdvance(*ad.ctaText) + 24, width() / 2.0);
            const QRectF pill(
                right - pillWidth, (height() - metrics.height() - 8) / 2, pillWidth, metrics.height() + 8);
            core::KitPaint::roundedBox(p, pill, 20, white);
            p.setFont(font);
            p.setPen(core::qc(darkBlueGrey));
            p.drawText(pill.adjusted(12, 0, -12, 0), Qt::AlignCenter,
                metrics.elidedText(*ad.ctaText, Qt::ElideRight, pill.width() - 24));
            right = pill.left() - 12;
        }
        const QFont titleFont = pixelFont(t.text.titleSmall, 14, true);
        const QFont bodyFont = pixelFont(t.text.bodySmall, 12, false);
        const QFontMetricsF titleMetrics(titleFont), bodyMetrics(bodyFont);
        // Held at 0 so that a very narrow banner does not yield a negative width.
        const double textWidth = std::max(0.0, right - 12);
        // A missing line counts as 0, which keeps a lone title centred. Heights of 17 and 15 in a
        // strip of 50 start at (50 - 32) / 2 = 9.
        const double total
            = (ad.title ? titleMetrics.height() : 0) + (ad.description ? bodyMetrics.height() : 0);
        double y = (height() - total) / 2;
        p.setPen(core::qc(white));
        if (ad.title) {
            p.setFont(titleFont);
            p.drawText(QRectF(12, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                titleMetrics.elidedText(*ad.title, Qt::ElideRight, textWidth));
            y += titleMetrics.height();
        }
        if (ad.description) {
            p.setFont(bodyFont);
            p.drawText(QRectF(12, y, textWidth, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                bodyMetrics.elidedText(*ad.description, Qt::ElideRight, textWidth));
        }
    }

private:
    PictureBanner *m_banner;
};

PictureBanner::PictureBanner(AdModel ad, QWidget *parent) : QAbstractButton(parent), m_ad(std::move(ad))
{
    setObjectName(QStringLiteral("pictureBanner"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A button's own policy would fix it at its empty size hint's height: nothing to see or click.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(m_ad.title.value_or(QString()));
    setAccessibleDescription(m_ad.description.value_or(QString()));
    // Without a network address m_picture stays null, so later uses test it first.
    if (m_ad.imageUrl && core::KitImagePaths::isNetworkUrl(m_ad.imageUrl->trimmed())) {
        m_picture = new core::KitImageView(this);
        m_picture->setFit(core::ImageFit::cover);
        m_picture->setErrorBuilder([](const QString &) { return nullptr; });
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_picture->setSource(
            core::KitImageSource {core::KitImageSource::Kind::network, false, m_ad.imageUrl->trimmed(), {}});
        // The darkening depends on whether a picture is there, so the overlay must repaint when
        // one arrives. It is created just below; the lambda reads it only when the signal comes.
        connect(m_picture, &core::KitImageView::pictureShown, this, [this] { m_overlay->update(); });
    }
    m_overlay = new Overlay(this);
    const std::optional<QString> link = m_ad.clickUrl;
    // A link that cannot be opened is ignored.
    connect(this, &QAbstractButton::clicked, this, [link] {
        if (link)
            openAdLink(*link);
    });
}

void PictureBanner::resizeEvent(QResizeEvent *event)
{
    // No layout manages the two children, so they are fitted here, with the overlay raised to stay
    // above the picture.
    QAbstractButton::resizeEvent(event);
    if (m_picture)
        m_picture->setGeometry(rect());
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void PictureBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Shows wherever no picture covers it, such as before one has loaded.
    p.fillRect(rect(), core::qc(blueGrey));
    if (hasFocus()) {
        p.setPen(QPen(core::qc(white), 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// Reads a hex colour with or without its hash sign. "#1E88E5" becomes "FF1E88E5", fully opaque,
// while eight digits bring their own alpha in front. Text that is not a hex number gives black.
QColor NativeAdBanner::hexToColor(const QString &hex)
{
    QString digits = hex;
    const qsizetype hash = digits.indexOf(u'#');
    if (hash >= 0)
        digits.remove(hash, 1);
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    return ok ? QColor::fromRgba(argb) : QColor(Qt::black);
}

NativeAdBanner::NativeAdBanner(QList<TextAd> ads, QWidget *parent)
    : QAbstractButton(parent), m_ads(std::move(ads)), m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("textAdBanner"));
    setFixedSize(320, 50);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    const auto colorOf = [this](int i) {
        return hexToColor(m_ads[i].value(QStringLiteral("color"), QStringLiteral("#000000")));
    };
    // Both colours begin at the first ad's, so the first showing does not fade in from some other
    // colour.
    if (!m_ads.isEmpty()) {
        m_previous = colorOf(0);
        m_color = m_previous;
    }
    // Read once, here; a later change of the kit's duration does not reach this banner.
    m_fade->setDuration(core::KitTheme::instance().duration(transitionMs));
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_color = value.value<QColor>();
        update();
    });
    m_rotation.setInterval(intervalMs);
    connect(&m_rotation, &QTimer::timeout, this, &NativeAdBanner::advance);
    m_rotation.start();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_ads.isEmpty())
            return;
        // Looked up at the moment of the click, so the link belongs to the ad at the current
        // index.
        const QString url = m_ads[m_index].value(QStringLiteral("url"));
        if (url.isEmpty())
            return;
        if (!openAdLink(url))
            qInfo().noquote() << "Cannot launch" << url;
    });
    showAd();
}

void NativeAdBanner::advance()
{
    // Also keeps the modulo below from dividing by zero.
    if (m_ads.isEmpty())
        return;
    // Taken from the colour now on screen, which may be halfway through a fade, so the next fade
    // starts without a jump.
    m_previous = m_color;
    // With three ads the index runs 0, 1, 2 and back to 0; a single ad follows itself.
    m_index = (m_index + 1) % int(m_ads.size());
    showAd();
}

// Makes the ad at m_index current. Callers set m_previous beforehand, as the fade starts from it.
void NativeAdBanner::showAd()
{
    if (m_ads.isEmpty())
        return;
    const QColor target
        = hexToColor(m_ads[m_index].value(QStringLiteral("color"), QStringLiteral("#000000")));
    setAccessibleName(m_ads[m_index].value(QStringLiteral("text")));
    // Starting an animation that is already running does nothing, so an unfinished fade is stopped
    // first.
    m_fade->stop();
    // With fading off no animation sets the colour or asks for a repaint, so both happen here.
    if (m_fade->duration() == 0) {
        m_color = target;
        update();
        return;
    }
    m_fade->setStartValue(m_previous);
    m_fade->setEndValue(target);
    m_fade->start();
}

void NativeAdBanner::paintEvent(QPaintEvent *)
{
    if (m_ads.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(
        p, QRectF(rect()), 4, m_color.rgba(), hasFocus() ? white : 0, hasFocus() ? 2 : 0);
    p.setFont(pixelFont(core::KitTheme::current().text.bodyMedium, 14, true));
    p.setPen(core::qc(white));
    const QFontMetricsF metrics(p.font());
    // The margins of 8 on each side match the 16 taken off for the ellipsis: 304 of the 320 are
    // left for text.
    p.drawText(QRectF(rect()).adjusted(8, 0, -8, 0), Qt::AlignCenter,
        metrics.elidedText(m_ads[m_index].value(QStringLiteral("text")), Qt::ElideRight, width() - 16));
}

// The snippet goes in unchanged; inertHtml strips the finished page afterwards.
QString WebViewAdWidget::buildFullHtml(const QString &htmlSnippet)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html>\n<head>\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
               "<style>\nhtml, body {\nmargin: 0;\npadding: 0;\ndisplay: flex;\n"
               "justify-content: center;\nalign-items: center;\nheight: 100%;\noverflow: hidden;\n}\n"
               "</style>\n</head>\n<body>\n")
        + htmlSnippet + QStringLiteral("\n</body>\n</html>");
}

QString WebViewAdWidget::inertHtml(const QString &html)
{
    // The shortest match ends at the first closing tag, so content between two scripts survives. A
    // script that is never closed is cut to the end of the text.
    static const QRegularExpression scripts(QStringLiteral("<script\\b[^>]*>[\\s\\S]*?(</script\\s*>|$)"),
        QRegularExpression::CaseInsensitiveOption);
    // Covers values in double quotes, in single quotes or bare. An attribute such as
    // onclick="go()" goes together with the space before it.
    static const QRegularExpression handlers(
        QStringLiteral("\\s+on[a-z]+\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString inert = html;
    inert.remove(scripts);
    inert.remove(handlers);
    return inert;
}

WebViewAdWidget::WebViewAdWidget(const QString &htmlSnippet, QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("htmlAdBanner"));
    // The stored page, its Base64 form and the data address keep the snippet as it came; only the
    // document receives the stripped copy.
    m_fullHtml = buildFullHtml(htmlSnippet);
    m_base64 = QString::fromLatin1(m_fullHtml.toUtf8().toBase64());
    m_dataAddress = QStringLiteral("data:text/html;base64,") + m_base64;
    // Stops the browser from following links itself, which leaves the anchorClicked handler to
    // decide.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    setHtml(inertHtml(m_fullHtml));
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        const QString address = url.toString();
        // Other schemes are dropped silently here; openAdLink makes the full check, and what it
        // does not open is logged.
        if (!address.startsWith(QLatin1String("http")))
            return;
        if (!openAdLink(address))
            qInfo().noquote() << "Could not launch URL:" << address;
    });
}

QVariant WebViewAdWidget::loadResource(int, const QUrl &name)
{
    // Pictures, style sheets and frames of the page are never fetched: a file, a resource of the
    // program or a web address alike.
    m_refused << name.toString();
    return {};
}

AdMobBannerWidget::AdMobBannerWidget(QString adUnitId, std::function<void()> onFailed, QWidget *parent)
    : QWidget(parent), m_adUnitId(std::move(adUnitId)), m_onFailed(std::move(onFailed))
{
    setObjectName(QStringLiteral("networkAdBanner"));
    // The signal reports changes only, so the present state has to be read once.
    m_appActive = isActiveApplicationState(QGuiApplication::applicationState());
    connect(
        qApp, &QGuiApplication::applicationStateChanged, this, &AdMobBannerWidget::applicationStateChanged);
    // Does nothing while the application is inactive; applicationStateChanged then makes up for
    // it.
    load();
}

void AdMobBannerWidget::applicationStateChanged(Qt::ApplicationState state)
{
    m_appActive = isActiveApplicationState(state);
    if (!m_appActive)
        return;
    // A banner made while the program was hidden loads now; else it would stay empty, and its row
    // would never rest for another to be chosen.
    if (!m_failed)
        load();
    else if (m_failurePending)
        deliver();
}

// Starts afresh for a new id. If request 1 has a report queued, the number goes to 2 here and to 3
// in load, so the old timer finds a mismatch and stays silent.
void AdMobBannerWidget::setAdUnitId(const QString &adUnitId)
{
    if (adUnitId == m_adUnitId)
        return;
    m_adUnitId = adUnitId;
    ++m_requestNumber;
    m_failed = false;
    m_failurePending = false;
    load();
}

void AdMobBannerWidget::load()
{
    // m_failed stays set until the id changes, so one id is tried only once.
    if (!m_appActive || m_failed)
        return;
    // No SDK serves the request: it fails at once.
    ++m_requestNumber;
    m_failed = true;
    // Unlike m_failed, this falls again once the report is made, which limits it to one per
    // request.
    m_failurePending = true;
    deliver();
}

// Posts the report to the event loop, so the callback cannot run inside the constructor, before
// the creator has placed the widget.
void AdMobBannerWidget::deliver()
{
    if (!m_appActive)
        return;
    const int request = m_requestNumber;
    QPointer<AdMobBannerWidget> self(this);
    QTimer::singleShot(0, this, [self, request] {
        // Things may have changed since posting. If the application went inactive, the report
        // stays pending and is posted again on return; if two timers were queued, the first clears
        // the flag and the second stops here.
        if (!self || self->m_requestNumber != request || !self->m_failurePending || !self->m_appActive)
            return;
        // Cleared before the callback, which may lead to this banner being replaced; nothing of
        // the widget is touched afterwards.
        self->m_failurePending = false;
        if (self->m_onFailed)
            self->m_onFailed();
    });
}

} // namespace ads
