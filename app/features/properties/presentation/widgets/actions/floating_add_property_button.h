#pragma once

#include <QAbstractButton>

struct Theme;

namespace catalogue {

// The extended add button over the catalogue: an add glyph and the label in bold on the theme's
// action colours, with no shadow in any state. Its tooltip and accessible name are the label's
// full words.
class FloatingAddPropertyButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 52;

    // The theme must outlive the button; it is read at each paint.
    explicit FloatingAddPropertyButton(const Theme *theme, QWidget *parent = nullptr);

    void setLabel(const QString &label, const QString &tooltip);
    QSize sizeHint() const override;

    // The fill and the glyph and label colour in `theme`.
    static QRgb backgroundOf(const Theme &theme);
    static QRgb foregroundOf(const Theme &theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    const Theme *m_theme;
};

} // namespace catalogue
