#pragma once

#include "core/enums.h"

#include <QRgb>
#include <QString>
#include <QWidget>

#include <optional>

namespace core {

// The layout band of the window that holds `context`.
namespace ResponsiveBreakpoints {
bool isMobile(const QWidget *context);
bool isTablet(const QWidget *context);
bool isDesktop(const QWidget *context);
bool canShowDualPane(const QWidget *context);
} // namespace ResponsiveBreakpoints

// Page content centred and at most `maxWidth` wide; without one, 1400 on medium and wide windows
// and 600 on narrow ones.
class ConstrainedContentWrapper : public QWidget {
    Q_OBJECT
public:
    explicit ConstrainedContentWrapper(
        QWidget *content, std::optional<double> maxWidth = std::nullopt, QWidget *parent = nullptr);
    static ConstrainedContentWrapper *wrap(QWidget *content, std::optional<double> maxWidth = std::nullopt)
    {
        return new ConstrainedContentWrapper(content, maxWidth);
    }
    double effectiveMaxWidth() const;
    QWidget *content() const { return m_content; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    std::optional<double> m_maxWidth;
};

// A small pill at the top end corner of a card: a count of child properties, or the open issues
// of a property (its own, then those below it).
class CountBadge : public QWidget {
    Q_OBJECT
public:
    // Nothing when `count` is below 1.
    static CountBadge *count(QRgb color, int count, const QString &accessibleText, QWidget *parent = nullptr);
    // Nothing when both counts are 0; red when the property itself has open issues.
    static CountBadge *logs(int descendantCount, int directCount, QWidget *parent = nullptr);

    QStringList parts() const { return m_parts; }
    QRgb fill() const { return m_fill; }
    // The ring that sets a log badge off from a picture or panel behind it; 0 for none.
    QRgb border() const { return m_border; }
    QRgb textColor() const { return m_text; }
    bool isStrong() const { return m_strong; }
    // How far the pill reaches beyond the end edge and above the top of the card.
    QPoint overhang() const { return m_overhang; }
    // Places the badge over the top end corner of its parent.
    void place();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CountBadge(QStringList parts, QRgb fill, QRgb text, QPoint overhang, QWidget *parent);
    QStringList m_parts;
    QRgb m_fill, m_text;
    QRgb m_border = 0;
    bool m_strong = false;
    QPoint m_overhang;
};

namespace PropertyUtils {
// "Site", "Building", "Floor", "Room", or "Property" for none, in the user's language.
QString displayName(std::optional<PropertyType> type);
// The icon of the level below: building under a site, floor under a building, room under a floor;
// the site icon for a room, which has no children.
char32_t childTypeIcon(PropertyType type);
char32_t typeIcon(std::optional<PropertyType> type);
// The theme's primary with a colourful accent, else onSurfaceVariant.
QRgb iconColor();
// Without a theme at hand.
inline constexpr QRgb neutralIconColor = 0xFF767676;
} // namespace PropertyUtils

// The warning toast of an action the user's access does not allow.
void showAccessDenied(QWidget *context);
// A success flush bar for 3 s on the root message host once the event loop turns; nothing when no
// root host is installed.
void showGlobalFlush(const QString &message);

} // namespace core
