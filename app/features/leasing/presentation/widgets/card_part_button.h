#pragma once

#include <QAbstractButton>

namespace lease {

// A part of a drawn card as a button over its drawing: it draws only its focus ring, in `ring`.
// Space and Enter press it.
class CardPartButton final : public QAbstractButton {
    Q_OBJECT
public:
    CardPartButton(QWidget *parent, double radius);
    QRgb ring = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    double m_radius;
};

} // namespace lease
