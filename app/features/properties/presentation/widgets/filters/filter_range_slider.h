#pragma once

#include <QWidget>

#include <functional>

namespace catalogue {

// A two-thumb slider over 0..maximum in `divisions` equal steps. A thumb follows the pointer from
// the nearer end; from the keyboard the arrows move the focused thumb and Tab goes from the start
// thumb to the end thumb before it leaves the slider.
class FilterRangeSlider final : public QWidget {
    Q_OBJECT
public:
    FilterRangeSlider(double maximum, int divisions, QWidget *parent = nullptr);

    double start() const { return m_start; }
    double end() const { return m_end; }
    // Snapped to the steps and kept in order; emits nothing.
    void setRange(double start, double end);
    // The text a thumb's value shows.
    std::function<QString(double)> format = [](double value) { return QString::number(value); };
    // The thumb the keyboard moves: 0 start, 1 end.
    int focusedThumb() const { return m_focusedThumb; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void rangeChanged(double start, double end);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    double step() const { return m_maximum / m_divisions; }
    double snap(double value) const;
    QRectF track() const;
    double xOf(double value) const;
    double valueAt(double x) const;
    void moveThumb(int thumb, double value);
    void describe();

    double m_maximum;
    int m_divisions;
    double m_start = 0;
    double m_end;
    int m_dragged = -1;
    int m_focusedThumb = 0;
};

} // namespace catalogue
