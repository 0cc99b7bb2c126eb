#pragma once

#include "shared/lease_kit/lease_layout.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRgb>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

// An icon on a rounded tile; `fill` of 0 draws no tile.
class LeaseIconTile : public QWidget {
    Q_OBJECT
public:
    LeaseIconTile(char32_t icon, double iconSize, QSize tile, QRgb color, QRgb fill, double radius,
        QWidget *parent = nullptr);
    QSize sizeHint() const override { return m_tile; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    double m_iconSize;
    QSize m_tile;
    QRgb m_color, m_fill;
    double m_radius;
};

// A flat rounded card: 14 of padding and corners of 16 on narrow windows, 18 and 20 otherwise, in
// the low surface-container colour. With a tap handler the whole card is a button.
class LeaseCardSurface : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QMargins> padding;
        std::optional<double> borderRadius;
        std::optional<QRgb> color;
        // A 1 px line along the edge; none by default.
        std::optional<QRgb> borderColor;
        std::function<void()> onTap;
        QString accessibleName; // of a tappable card
    };
    explicit LeaseCardSurface(QWidget *child, Options options = {}, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    double radius() const;
    QRgb color() const;

protected:
    void relayout() override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_child;
    Options m_options;
    QVBoxLayout *m_layout;
};

// The icon in a primary-tinted square, the title and an optional subtitle, an optional trailing.
class LeaseSectionHeading : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        char32_t icon = 0;
        QString subtitle;
        QWidget *trailing = nullptr;
        QMargins padding;
    };
    explicit LeaseSectionHeading(const Options &options, QWidget *parent = nullptr);
    QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_subtitle = nullptr;
};

// A titled card section: the heading (or a custom one, without a gap) over the content.
class LeaseSection : public LeaseCardSurface {
    Q_OBJECT
public:
    struct Options {
        QString title;
        char32_t icon = 0;
        QString subtitle;
        QWidget *trailing = nullptr;
        QWidget *heading = nullptr; // replaces the standard heading
        bool edgeToEdge = false;
    };
    LeaseSection(QWidget *content, const Options &options, QWidget *parent = nullptr);
    // The gap between heading and content.
    int headingGap() const { return m_gap; }

private:
    int m_gap = 0;
};

// The coloured banner at the top of a page: title row, description, chips, trailing control and a
// large faint icon at the bottom end corner.
class LeaseHeroHeader : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString title;
        QString description;
        QWidget *content = nullptr;
        QList<QWidget *> chips;
        QWidget *trailing = nullptr;
        std::optional<QMargins> padding;
        QList<QRgb> gradientColors;
        QRgb watermarkColor = 0;
        bool limitDescriptionOnPhones = false;
        bool expandDescription = false;
        bool showTitle = true;
    };
    explicit LeaseHeroHeader(const Options &options, QWidget *parent = nullptr);
    QLabel *descriptionLabel() const { return m_description; }
    // Whether the trailing control stands in the title row.
    bool trailingInTitleRow() const { return m_trailingInTitleRow; }
    std::optional<int> descriptionLines() const;

protected:
    void relayout() override;
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
    QLabel *m_description = nullptr;
    bool m_trailingInTitleRow = false;
};

// The rounded action button of the banners: icon, label, trailing icon.
class LeaseHeroActionButton : public QAbstractButton {
    Q_OBJECT
public:
    LeaseHeroActionButton(
        char32_t icon, const QString &label, char32_t trailingIcon, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon, m_trailing;
};

// A banner action that leads to another entity: a forward arrow and the label as its tooltip.
class LeaseEntityNavigationAction : public LeaseHeroActionButton {
    Q_OBJECT
public:
    LeaseEntityNavigationAction(char32_t icon, const QString &label, QWidget *parent = nullptr);
};

// A one-line chip: "label: value" (the value alone for a blank label) with an icon.
class LeaseEntityChip : public QWidget {
    Q_OBJECT
public:
    enum class Kind { featured, detail, badge };
    LeaseEntityChip(
        Kind kind, char32_t icon, const QString &label, const QString &value, QWidget *parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    char32_t m_icon;
    QString m_label, m_value;
};
LeaseEntityChip *leaseEntityFeaturedDetail(char32_t icon, const QString &label, const QString &value);
LeaseEntityChip *leaseEntityDetail(char32_t icon, const QString &label, const QString &value);
LeaseEntityChip *leaseEntityBadge(const QString &label);

enum class LeaseEntityHeaderStyle { contractDocument, tenantProfile };
QString toString(LeaseEntityHeaderStyle style);

// The picture or document tile of an entity header.
class LeaseEntityMediaTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        LeaseEntityHeaderStyle style = LeaseEntityHeaderStyle::contractDocument;
        QString mediaPath;
        QByteArray mediaBytes;
        bool mediaBusy = false;
        bool forcePdf = false;
        char32_t placeholderIcon = 0;
        QString mediaTooltip;
        std::function<void()> onMediaTap;
        std::function<void()> onMediaEdit;
        bool showAddPlaceholder = false;
    };
    LeaseEntityMediaTile(const Options &options, QSize tile, QWidget *parent = nullptr);
    bool hasMedia() const;
    bool isPdf() const;
    enum class Content { busy, pdf, picture, addPlaceholder, placeholder };
    Content content() const;
    QAbstractButton *editButton() const { return m_edit; }
    QSize sizeHint() const override { return m_tile; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tapped();
    Options m_options;
    QSize m_tile;
    QImage m_image;
    QAbstractButton *m_edit = nullptr;
};

// The header of one entity (a contract, a tenant): its tile, title, featured details, details
// and badges; the banner layout of editor pages.
class LeaseEntityOverviewHeader : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        char32_t headingIcon = 0;
        char32_t backgroundIcon = 0;
        LeaseEntityMediaTile::Options media;
        QList<QWidget *> badges, featuredDetails, details;
        QWidget *action = nullptr;
        double width = 0;
    };
    explicit LeaseEntityOverviewHeader(const Options &options, QWidget *parent = nullptr);
    LeaseEntityMediaTile *tile() const { return m_tile; }
    bool actionInRow() const { return m_actionInRow; }
    // Places the action beside the title or under it for a header `width` wide.
    void placeAction(double width);
    static QSize bannerTileSize(LeaseEntityHeaderStyle style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void putAction(bool inRow);
    Options m_options;
    LeaseEntityMediaTile *m_tile;
    QHBoxLayout *m_titleRow = nullptr;
    QVBoxLayout *m_actionBelow = nullptr;
    bool m_actionInRow = false;
};

struct LeaseMetricData {
    char32_t icon = 0;
    int count = 0;
    QString label;
    QString caption;
    bool inlineCaption = false;
    std::optional<QRgb> color;
};

// One counter: the count (and an inline caption), the label, a caption line when not inline.
class LeaseMetricCard : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    LeaseMetricCard(const LeaseMetricData &data, bool compact, bool expand, QWidget *parent = nullptr);
    QString mainLine() const;
    bool captionLine() const;
    bool isCompact() const { return m_compact; }

private:
    LeaseMetricData m_data;
    bool m_compact;
};

// The counters of a list page: a row of equal cards on two-pane windows, a scrolling row otherwise.
class LeaseMetrics : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    explicit LeaseMetrics(const QList<LeaseMetricData> &items, QWidget *parent = nullptr);
    QList<LeaseMetricCard *> cards() const;

protected:
    void relayout() override;

private:
    QList<LeaseMetricData> m_items;
    QVBoxLayout *m_layout;
    std::optional<LeaseKitRules::WindowClass> m_built;
};
