#pragma once

#include "features/ads/data/ad_model.h"

#include <QWidget>

class QAbstractButton;

namespace core {
class KitImageView;
}

namespace ads {

// A native house ad among a screen's own content: the "Ad" badge, the artwork (the ad's https
// picture, else a gradient with a campaign icon), the title and description and, for an https link,
// an action that opens it in the browser. The layout follows the height the screen gives it: tall
// (180 and more) lays the texts over the full-size artwork, compact (below 180) puts a small
// artwork beside the title with an icon action, and a card of free height lists artwork and texts
// with the action below.
class PromotionCard final : public QWidget {
    Q_OBJECT
public:
    enum class Layout { tall, medium, compact, list };
    static constexpr int tallFrom = 180;
    static constexpr int mediumBelow = 240;
    static constexpr double largeTextFrom = 1.3;

    // What a layout shows at a text scale: an icon action in place of the labelled one, the lines
    // the title and the description take each, and whether the description shows.
    struct TextRules {
        bool compactAction = false;
        int lines = 2;
        bool description = true;
        bool operator==(const TextRules &) const = default;
    };
    static TextRules textRules(Layout layout, double textScale);

    explicit PromotionCard(AdModel ad, QWidget *parent = nullptr);

    // The screen does not limit the card's height (a list): the list layout at its own height.
    void setFreeHeight(bool free);
    Layout currentLayout() const;
    // The desktop's size of 14-point text over its size at the standard 96 dots an inch.
    double textScale() const;
    const AdModel &ad() const { return m_ad; }
    // Present only for an https link.
    QAbstractButton *actionButton() const { return m_action; }
    bool showsPicture() const;
    QRectF artworkRect() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return m_freeHeight; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class Overlay;
    void buildAction();
    void place();
    void retranslate();
    bool compactAction() const;
    QString actionText() const;

    AdModel m_ad;
    bool m_freeHeight = false;
    core::KitImageView *m_picture = nullptr;
    Overlay *m_overlay = nullptr;
    QAbstractButton *m_action = nullptr;
    bool m_compactAction = false;
};

// The ad's address when it is an https one.
std::optional<QUrl> httpsAddress(const std::optional<QString> &text);

} // namespace ads
