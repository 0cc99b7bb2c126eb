#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace properties {

// One choice of a new property's level: its icon in a small rounded square, the label cut to one
// line, and a round mark at the end that fills with a check when chosen. It is active (tinted
// border, bold label) while chosen or pressed; Space or Enter chooses it.
class PropertyTypeTile : public QAbstractButton {
    Q_OBJECT
public:
    PropertyTypeTile(
        char32_t icon, QString value, const QString &label, bool isSelected, QWidget *parent = nullptr);

    const QString &value() const { return m_value; }
    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHighlighted(bool highlighted);

    char32_t m_icon;
    QString m_value;
    bool m_selected;
    bool m_highlighted = false;
    double m_mark; // 0 outlined, 1 filled with its check
    QVariantAnimation *m_markAnimation;
};

} // namespace properties
