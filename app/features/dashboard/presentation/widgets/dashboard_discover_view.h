#pragma once

#include "config/theme/app_theme.h"
#include "features/ads/presentation/widgets/promotion_card.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace ads {
class NativeAdPlacement;
class NativeAdsService;
} // namespace ads

namespace lease {

// One large card of the carousel.
struct DashboardFeature {
    QString title;
    QString category;
    QString value;
    char32_t icon = 0;
    std::function<void()> onTap;
    std::optional<QRgb> accentColor;
    // The card's own period arrows, when it has them.
    std::function<void()> onPrevious, onNext;
    QString previousName, nextName;
    // The cover picture: a web address, or a file of the program's media folders.
    QString imageUrl;
    // The page shows the promotion card of this ad in place of a feature card.
    std::optional<ads::AdModel> ad;
};

// A section of the grid; several may share a title (the chip that shows them).
struct DashboardPanel {
    QString title;
    QWidget *content = nullptr;
};

// The dashboard's body: a carousel of feature cards that turns by itself every 5 s (8 s on the
// promotion's page), its page dots, filter chips by panel title and the panels in one to three
// columns. One page can be a house promotion of the "dashboard-carousel" place.
class DashboardDiscoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rotationMs = 5000;
    static constexpr int adRotationMs = 8000;
    static constexpr int turnMs = 650;
    static constexpr int coverDecodeWidth = 1080;

    // Takes the program's promotions service when there is one.
    explicit DashboardDiscoverView(const Theme &theme, QWidget *parent = nullptr);
    ~DashboardDiscoverView() override;

    // The promotions' service (none: no promotion page) in place of the program's.
    void setAdService(ads::NativeAdsService *service);
    ads::PromotionCard *promotionCard() const { return m_adCard; }

    // New cards and panels (the old panels are deleted); the current page and the chosen chip stay.
    void setContent(QList<DashboardFeature> features, QList<DashboardPanel> panels, const QString &allLabel,
        int bottomPadding, const Theme &theme);

    int currentIndex() const { return m_current; }
    // The pages in carousel order, the promotion's included.
    const QList<DashboardFeature> &pages() const { return m_pages; }
    std::optional<int> adIndex() const { return m_hasAd ? std::optional<int>(m_adIndex) : std::nullopt; }
    int rotationInterval() const { return m_rotation.interval(); }
    // Whether the page's cover or promotion picture has arrived.
    bool hasPicture(int page) const;
    void goToPage(int index);
    bool isRotationScheduled() const { return m_rotation.isActive(); }
    std::optional<QString> selectedPanelTitle() const { return m_selectedTitle; }
    int columns() const { return m_columns; }
    // Layout rules of a width.
    static int columnsForWidth(int width);
    static double viewportFraction(int width);
    static int carouselHeight(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Carousel;
    friend class Carousel;
    void scheduleRotation(bool restart);
    bool canRotate() const;
    // A sheet, dialog or menu over the window, or the keyboard on the carousel: the pages hold.
    bool held() const;
    QWidget *coveringModal() const;
    void interacting(const QString &key, bool active);
    void turn();
    void rebuildChips();
    void rebuildGrid();
    void rebuildDots();
    void pageChanged();
    void reconcilePages();
    void loadPictures();
    QString pictureOf(const DashboardFeature &page) const;

    Theme m_theme;
    QList<DashboardFeature> m_features;
    QList<DashboardFeature> m_pages;
    bool m_hasAd = false;
    int m_adIndex = 0;
    bool m_adIntroduced = false;
    ads::NativeAdPlacement *m_placement = nullptr;
    QPointer<ads::PromotionCard> m_adCard;
    QHash<QString, QPixmap> m_pictures;
    QSet<QString> m_pictureRequests;
    QList<DashboardPanel> m_panels;
    QString m_allLabel;
    std::optional<QString> m_selectedTitle;
    QStringList m_titles;
    int m_current = 0;
    int m_columns = 0;
    bool m_userInteracted = false;
    QStringList m_activeInteractions;
    QTimer m_rotation;
    // The sheet or dialog last seen over the view: its going lets the pages turn again.
    QPointer<QWidget> m_cover;
    QMetaObject::Connection m_focusWatch, m_appStateWatch;
    bool m_focusLookQueued = false;
    Carousel *m_carousel = nullptr;
    QWidget *m_dots = nullptr;
    QHBoxLayout *m_dotsRow = nullptr;
    QWidget *m_chips = nullptr;
    QVBoxLayout *m_chipsBox = nullptr;
    QWidget *m_grid = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QVBoxLayout *m_column = nullptr;
    int m_bottomPadding = 0;
};

} // namespace lease
