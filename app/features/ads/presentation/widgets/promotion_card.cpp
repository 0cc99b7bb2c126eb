/*
 * Draws one promotion as a card, in a compact, medium or tall layout chosen by its height, or in
 * the list layout set with setFreeHeight(). The card paints its box and, while no picture is
 * loaded, a gradient with an icon; the picture, the overlay with badge and texts, and the action
 * button are children stacked in that order. place() runs after a resize or mode change, swaps the
 * button if its form no longer fits and positions the children. The overlay reads the same layout
 * when painting, so the two must agree.
 */
#include "features/ads/presentation/widgets/promotion_card.h"

#include "core/kit/adaptive_media_image.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "features/ads/presentation/widgets/ad_links.h"
#include "features/ads/presentation/widgets/ad_text_painting.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace ads {

namespace {

constexpr char32_t campaignIcon = 0xef49;
constexpr char32_t forwardIcon = 0xe5c8;
constexpr double radius = 20;

// Replaces the colour's own alpha rather than multiplying it; an opacity of 0.6 gives 153 of 255.
QRgb withAlpha(QRgb color, double opacity)
{
    return qRgba(qRed(color), qGreen(color), qBlue(color), int(opacity * 255));
}

// Takes a colour value of 0 as not set.
QRgb orFallback(QRgb color, QRgb fallback)
{
    return color ? color : fallback;
}

// The "Ad" badge at `topLeft`; on a picture dark with white text.
void paintBadge(QPainter &p, QPointF topLeft, bool onImage)
{
    const Theme &t = core::KitTheme::current();
    QFont font = t.text.labelSmall.withWeight(700).font();
    font.setPixelSize(12);
    const QString text = core::kitText(QStringLiteral("adBadge"));
    const QFontMetricsF metrics(font);
    const QRectF box(topLeft, QSizeF(metrics.horizontalAdvance(text) + 14, metrics.height() * 1.2 + 6));
    const QRgb fill = onImage ? qRgba(0, 0, 0, int(0.72 * 255))
                              : orFallback(t.scheme.surfaceContainerHighest, t.scheme.surface);
    core::KitPaint::roundedBox(p, box, 6, fill);
    p.setFont(font);
    p.setPen(core::qc(onImage ? qRgb(255, 255, 255) : t.scheme.onSurface));
    p.drawText(box, Qt::AlignCenter, text);
}

// Works out the badge's height without painting, so that artworkRect() and heightForWidth() can
// leave room for it. The pixel size, factor and padding repeat those in paintBadge(); change both
// together.
double badgeHeight()
{
    QFont font = core::KitTheme::current().text.labelSmall.font();
    font.setPixelSize(12);
    return QFontMetricsF(font).height() * 1.2 + 6;
}

void paintArtwork(QPainter &p, const QRectF &box, double cornerRadius, bool fullSize)
{
    const Theme &t = core::KitTheme::current();
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, core::qc(orFallback(t.scheme.primaryContainer, t.scheme.primary)));
    gradient.setColorAt(1, core::qc(orFallback(t.scheme.surfaceContainerHighest, t.scheme.surface)));
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius, cornerRadius);
    p.fillPath(path, gradient);
    // On a full-size card the icon is 0.48 of the shorter side, held between 80 and 200, elsewhere
    // 40; the call below caps it at 0.8 of that side. A shorter side of 240 gives 115.2, one of 90
    // gives 80 and then 72, and a 44-pixel square gives 35.2.
    const double size = fullSize ? std::clamp(std::min(box.width(), box.height()) * 0.48, 80.0, 200.0) : 40.0;
    core::KitPaint::icon(p, box, campaignIcon, std::min(size, std::min(box.width(), box.height()) * 0.8),
        withAlpha(orFallback(t.scheme.onPrimaryContainer, t.scheme.onPrimary), 0.6));
}

} // namespace

// Accepts just a well-formed https address with a host; missing text, plain http and relative
// addresses give nullopt. Picture and link both go through it, so an ad without a usable one gets
// no picture view or no button.
std::optional<QUrl> httpsAddress(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Texts, badge and the darkening over the picture, above the artwork's picture.
class PromotionCard::Overlay final : public QWidget {
public:
    explicit Overlay(PromotionCard *card) : QWidget(card), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Tall and medium draw white text over a shade that darkens from 20 % at the top to 90 % at
    // the bottom, where the text stands. Compact and list draw theme-coloured text to the right of
    // the artwork, compact without the description.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const Theme &t = core::KitTheme::current();
        const AdModel &ad = m_card->m_ad;
        const Layout layout = m_card->currentLayout();
        const QString title = ad.title.value_or(QString());
        const QString description = ad.description.value_or(QString());
        if (layout == Layout::tall || layout == Layout::medium) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(rect()), radius, radius);
            QLinearGradient shade(0, 0, 0, height());
            shade.setColorAt(0, QColor(0, 0, 0, int(0.2 * 255)));
            shade.setColorAt(1, QColor(0, 0, 0, int(0.9 * 255)));
            p.fillPath(clip, shade);
            paintBadge(p, {12, 12}, true);
            const TextRules rules = textRules(layout, m_card->textScale());
            const QFont titleFont = t.text.titleMedium.withWeight(700).font();
            const QFont bodyFont = t.text.bodySmall.font();
            const double width = this->width() - 28;
            const int lines = rules.lines;
            const bool withDescription = rules.description && !description.isEmpty();
            double height = wrappedTextHeight(width, title, titleFont, lines);
            if (withDescription)
                height += 4 + wrappedTextHeight(width, description, bodyFont, lines);
            double actionHeight = 0;
            if (m_card->m_action)
                actionHeight = 8 + m_card->m_action->sizeHint().height();
            // The text sits at the bottom, so its height is measured first, with the fonts and
            // line limits used for drawing. For a 240-pixel card, a 32-pixel button and 40 pixels
            // of text, 240 - 12 - (8 + 32) - 40 = 148: the text ends at 188, 8 above the button at
            // 196.
            double y = this->height() - 12 - actionHeight - height;
            y += paintWrappedText(
                p, QRectF(14, y, width, height), title, titleFont, qRgb(255, 255, 255), lines);
            if (withDescription)
                paintWrappedText(
                    p, QRectF(14, y + 4, width, height), description, bodyFont, qRgb(255, 255, 255), lines);
            return;
        }
        paintBadge(p, {12, 12}, false);
        const QRectF art = m_card->artworkRect();
        const double left = art.right() + 12;
        double right = width() - 12;
        if (layout == Layout::compact && m_card->m_action)
            right = m_card->m_action->geometry().left() - 6;
        const bool compact = layout == Layout::compact;
        const QFont titleFont = t.text.titleSmall.withWeight(700).font();
        const QFont bodyFont = t.text.bodySmall.font();
        double y = art.top();
        y += paintWrappedText(p, QRectF(left, y, right - left, art.height() * 3), title, titleFont,
            t.scheme.onSurface, compact ? 2 : 4);
        if (!compact && !description.isEmpty())
            paintWrappedText(p, QRectF(left, y + 4, right - left, art.height() * 3), description, bodyFont,
                t.scheme.onSurfaceVariant, 2);
    }

private:
    PromotionCard *m_card;
};

PromotionCard::PromotionCard(AdModel ad, QWidget *parent) : QWidget(parent), m_ad(std::move(ad))
{
    setObjectName(QStringLiteral("promotionCard"));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (const std::optional<QUrl> picture = httpsAddress(m_ad.imageUrl)) {
        m_picture = new core::KitImageView(this);
        m_picture->setObjectName(QStringLiteral("promotionPicture"));
        m_picture->setFit(core::ImageFit::cover);
        // A picture that cannot be loaded leaves the gradient below it in view.
        m_picture->setErrorBuilder([](const QString &) { return nullptr; });
        m_picture->setSource(
            core::KitImageSource {core::KitImageSource::Kind::network, false, picture->toString(), {}});
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Hiding a failed picture makes showsPicture() false, and the repaint then draws the
        // gradient artwork.
        connect(m_picture, &core::KitImageView::failed, this, [this] {
            m_picture->hide();
            update();
        });
    }
    m_overlay = new Overlay(this);
    buildAction();
    retranslate();
    core::followTheme(this, [this] { update(); });
}

// Makes the button anew, as its two forms are different widgets: a fixed 40 by 40 tool button with
// an icon, or a push button with text. m_compactAction records the form built, which place()
// compares with the one now wanted.
void PromotionCard::buildAction()
{
    delete std::exchange(m_action, nullptr);
    const std::optional<QUrl> link = httpsAddress(m_ad.clickUrl);
    if (!link)
        return;
    m_compactAction = compactAction();
    const Theme &t = core::KitTheme::current();
    if (m_compactAction) {
        auto *button = new QToolButton(this);
        button->setFont(QFont(core::KitIcon::family()));
        button->setText(QString::fromUcs4(&forwardIcon, 1));
        button->setFixedSize(40, 40);
        m_action = button;
    } else {
        auto *button = new QPushButton(this);
        button->setFont(t.text.labelLarge.font());
        m_action = button;
    }
    m_action->setObjectName(QStringLiteral("promotionAction"));
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setFocusPolicy(Qt::StrongFocus);
    const QString address = link->toString();
    connect(m_action, &QAbstractButton::clicked, this, [address] { openAdLink(address); });
    // A child made after its parent was shown stays hidden until it is told to show.
    m_action->show();
    retranslate();
}

QString PromotionCard::actionText() const
{
    const QString cta = m_ad.ctaText.value_or(QString()).trimmed();
    return cta.isEmpty() ? core::kitText(QStringLiteral("adLearnMore")) : cta;
}

// place() calls this too, since the button's elided text depends on the width: on a 320-pixel card
// it may take 320 - 28 = 292 pixels, and the limit never falls below 60. The icon button gets the
// wording as tooltip and accessible name instead.
void PromotionCard::retranslate()
{
    const QString title = m_ad.title.value_or(QString());
    setAccessibleName(core::kitText(QStringLiteral("adBadge")) + QStringLiteral(": ") + title);
    setAccessibleDescription(m_ad.description.value_or(QString()));
    if (!m_action)
        return;
    m_action->setAccessibleName(actionText());
    m_action->setToolTip(actionText());
    if (!m_compactAction) {
        const QFontMetrics metrics(m_action->font());
        m_action->setText(metrics.elidedText(actionText(), Qt::ElideRight, std::max(60, width() - 28)));
    }
}

void PromotionCard::setFreeHeight(bool free)
{
    m_freeHeight = free;
    updateGeometry();
    place();
}

PromotionCard::Layout PromotionCard::currentLayout() const
{
    if (m_freeHeight)
        return Layout::list;
    if (height() < tallFrom)
        return Layout::compact;
    return height() < mediumBelow ? Layout::medium : Layout::tall;
}

// Tall allows two lines per text, or one when the text scale is above largeTextFrom. Medium allows
// one, and with large text also drops the description and uses the icon button. For compact and
// list the line and description rules keep their defaults; the overlay has its own limits there.
PromotionCard::TextRules PromotionCard::textRules(Layout layout, double textScale)
{
    const bool large = textScale > largeTextFrom;
    TextRules rules;
    rules.compactAction = layout == Layout::compact || (layout == Layout::medium && large);
    if (layout == Layout::tall || layout == Layout::medium) {
        rules.lines = layout == Layout::medium || large ? 1 : 2;
        rules.description = !(layout == Layout::medium && large);
    }
    return rules;
}

double PromotionCard::textScale() const
{
    // The program's own text is drawn at fixed pixel sizes; what grows with the desktop's font
    // setting is the point size, read through the screen's logical dots an inch.
    return std::max(1.0, logicalDpiY() / 96.0);
}

bool PromotionCard::compactAction() const
{
    return textRules(currentLayout(), textScale()).compactAction;
}

bool PromotionCard::showsPicture() const
{
    // isHidden() tells of an explicit hide, as after a failed load, and unlike isVisible() does
    // not depend on the card being on screen.
    return m_picture && !m_picture->isHidden() && m_picture->hasPicture();
}

QRectF PromotionCard::artworkRect() const
{
    const Layout layout = currentLayout();
    if (layout == Layout::tall || layout == Layout::medium)
        return QRectF(rect());
    const double side = layout == Layout::compact ? 44 : 64;
    return QRectF(12, 12 + badgeHeight() + 8, side, side);
}

QSize PromotionCard::sizeHint() const
{
    return {320, m_freeHeight ? heightForWidth(320) : 240};
}

// With free height the result does not depend on the width: a badge 24 high and a button 30 high
// give 12 + 24 + 8 + 64 + (8 + 30) + 12 = 158. Otherwise the base class answers.
int PromotionCard::heightForWidth(int width) const
{
    if (!m_freeHeight)
        return QWidget::heightForWidth(width);
    const double top = 12 + badgeHeight() + 8 + 64;
    const double action = m_action ? 8 + m_action->sizeHint().height() : 0;
    Q_UNUSED(width);
    return int(top + action + 12);
}

void PromotionCard::place()
{
    // Comes first, because the button that is positioned below must already have the right form.
    // buildAction() does not call place(), so this cannot loop.
    if (m_action && compactAction() != m_compactAction)
        buildAction();
    const QRectF art = artworkRect();
    m_overlay->setGeometry(rect());
    if (m_picture) {
        m_picture->setGeometry(art.toRect());
        QPainterPath path;
        const double corner
            = currentLayout() == Layout::tall || currentLayout() == Layout::medium ? radius : 12;
        path.addRoundedRect(QRectF(QPointF(0, 0), art.size()), corner, corner);
        // The picture is a child widget, which the card's own painting cannot clip, so a mask in
        // the picture's coordinates rounds its corners: by 20 on the full card, by 12 on the small
        // square.
        m_picture->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    if (m_action) {
        const QSize hint = m_action->sizeHint();
        switch (currentLayout()) {
        case Layout::compact:
            m_action->setGeometry(width() - 12 - 40, int(art.center().y() - 20), 40, 40);
            break;
        case Layout::list:
            // Right-aligned, 12 from the edge: on a 320-pixel card a button 100 wide starts at
            // 208, and one wanting more than 296 is held to 296 and starts at 12.
            m_action->setGeometry(width() - 12 - std::min(hint.width(), width() - 24), int(art.bottom() + 8),
                std::min(hint.width(), width() - 24), hint.height());
            break;
        default:
            m_action->setGeometry(
                14, height() - 12 - hint.height(), std::min(hint.width(), width() - 28), hint.height());
            break;
        }
        m_action->raise();
    }
    // The overlay has to lie over the picture, and the button over the overlay, or the shade would
    // darken the button.
    m_overlay->raise();
    if (m_action)
        m_action->raise();
    retranslate();
    update();
}

void PromotionCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PromotionCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void PromotionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = core::KitTheme::current();
    core::KitPaint::roundedBox(
        p, QRectF(rect()), radius, orFallback(t.scheme.surfaceContainerLow, t.scheme.surface));
    const Layout layout = currentLayout();
    const bool full = layout == Layout::tall || layout == Layout::medium;
    // A loaded picture covers this area itself; until then, or after a failed load, the artwork
    // stands in its place.
    if (!showsPicture())
        paintArtwork(p, artworkRect(), full ? radius : 12, full);
}

} // namespace ads
