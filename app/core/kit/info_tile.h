#pragma once

#include <QAbstractButton>
#include <QMarginsF>
#include <QStringList>

#include <optional>

namespace core {

class EntryAnimation;

// An icon-and-text chip: an icon strip at the start edge and one line of text (wrapping when
// expanded); a border on the chosen edges (the bottom always) only with a border colour. With a tap
// action it is a button.
class InfoTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString text;
        bool expanded = false;
        std::optional<QRgb> backgroundColor, textColor, iconColor, borderColor;
        double iconSize = 16;
        double fontSize = 12;
        std::optional<int> fontWeight;
        QMarginsF padding;
        QMarginsF textPadding {0, 4, 8, 3.4};
        double textGap = 0;
        double startRadius = 6, endRadius = 16;
        std::optional<double> iconStartRadius;
        double iconEndRadius = 0;
        bool borderLeft = false, borderTop = false, borderRight = false;
        bool tappable = false;
    };
    explicit InfoTile(const Options &options, QWidget *parent = nullptr);

    QRgb background() const;
    QRgb textColor() const;
    QRgb iconColor() const;
    // The edges that get a line: left, top, right, bottom; none without a border colour.
    std::array<bool, 4> borderEdges() const;
    QRectF textRect() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return m_options.expanded; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont textFont() const;
    Options m_options;
};

// What a statistic of a property tile counts, and its icon.
struct StatItem {
    QStringList types;
    char32_t baseIcon = 0;
    friend bool operator==(const StatItem &, const StatItem &) = default;
};

// The five statistics of a property tile: tenants, sites, buildings, floors and rooms.
QList<StatItem> assetCountItems();

// A small statistic chip: the item's icon in a 22-wide strip and the value; fades and grows in
// over 300 ms when shown and whenever the value changes.
class TileStatCard : public QWidget {
    Q_OBJECT
public:
    TileStatCard(const StatItem &item, const QString &value, double startRadius = 6, double endRadius = 6,
        QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const { return m_value; }
    double entryProgress() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyAccessibleName();

    StatItem m_item;
    QString m_value;
    double m_startRadius, m_endRadius;
    EntryAnimation *m_entry;
};

} // namespace core
