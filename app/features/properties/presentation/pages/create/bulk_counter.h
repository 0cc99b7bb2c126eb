#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QSlider;
class QTimer;

namespace core {
class KitIconButton;
}

namespace properties {

// A count from 0 to a maximum: "Label: value" with a decrease and an increase button, over a slider
// of whole steps. The slider takes the keyboard (arrows, Page Up/Down, Home, End) and carries the
// label as its accessible name; while it is held or moved by keys a bubble over its handle shows
// the value.
class BulkCounter : public QWidget {
    Q_OBJECT
public:
    BulkCounter(const QString &label, int maximum, int value, QWidget *parent = nullptr);

    int value() const { return m_value; }
    int maximum() const { return m_maximum; }
    // Kept within 0..maximum; emits `changed` when the value moves.
    void setValue(int value);
    QSlider *slider() const { return m_slider; }
    QAbstractButton *decreaseButton() const;
    QAbstractButton *increaseButton() const;
    // The slider is held by the mouse: the counter may not be replaced now.
    bool isDragging() const;
    // "Floors 2" for the counter of a later group, read after the caption a sighted user sees.
    void setAccessibleLabel(const QString &name);
    // The value over the handle; shown while the slider is held or just moved by keys.
    QLabel *valueBubble() const { return m_bubble; }

signals:
    void changed(int value);
    // The mouse let go of the slider.
    void released();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void display();
    void placeBubble();

    QString m_label;
    int m_maximum;
    int m_value = 0;
    QLabel *m_caption;
    core::KitIconButton *m_decrease, *m_increase;
    QSlider *m_slider;
    QLabel *m_bubble;
    QTimer *m_bubbleHide;
};

} // namespace properties
