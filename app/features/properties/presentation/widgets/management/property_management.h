#pragma once

#include <QComboBox>
#include <QToolButton>

#include <optional>

class QPainter;
struct Theme;

namespace catalogue {

// The square tonal icon button of the catalogue's search row: 40 × 40, an 18-px glyph on a
// rounded fill. Its tooltip is also its accessible name. Disabled, it draws in the muted colours.
class PropertyIconAction final : public QToolButton {
    Q_OBJECT
public:
    static constexpr int side = 40;
    static constexpr int iconSize = 18;

    explicit PropertyIconAction(char32_t icon, QWidget *parent = nullptr);

    void setGlyph(char32_t icon);
    char32_t glyph() const { return m_icon; }
    void setTooltipText(const QString &text);
    // None: the on-surface foreground and the lowest surface-container fill.
    void setColors(std::optional<QRgb> foreground, std::optional<QRgb> background);
    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The colours drawn for the enabled state given, in `theme`.
    struct Colors {
        QRgb foreground;
        QRgb background;
    };
    Colors colorsFor(const Theme &theme, bool enabled) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    std::optional<QRgb> m_foreground, m_background;
};

// The closed face of a picker: a glyph in the primary colour, the label unless compact, and a
// down arrow, on a 40-px rounded fill.
namespace PropertyDropdownHeader {
constexpr int height = 40;
QSize sizeFor(const QFont &font, const QString &label, bool compact);
void paint(QPainter &p, const QRect &box, const Theme &theme, char32_t icon, const QString &label,
    bool compact, bool focused);
} // namespace PropertyDropdownHeader

// A picker whose items each carry a glyph (item data role `glyphRole`) and whose closed face is
// the dropdown header; compact shows only the glyph and the arrow.
class PropertyDropdownPicker final : public QComboBox {
    Q_OBJECT
public:
    static constexpr int glyphRole = Qt::UserRole + 1;

    explicit PropertyDropdownPicker(QWidget *parent = nullptr);
    void addGlyphItem(char32_t glyph, const QString &text, const QVariant &data);
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // The item icons drawn again in the theme's colours.
    void refreshIcons();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_compact = false;
};

} // namespace catalogue
