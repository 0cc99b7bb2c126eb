#pragma once

#include <QObject>

class QPainter;
class QVariantAnimation;
class QWidget;

namespace core {

// The short entry of the tile controls: over 300 ms (ease in and out) the opacity goes from 0 to
// 1 and the scale about the centre from 0.95 to 1; at once under reduced motion.
class EntryAnimation : public QObject {
    Q_OBJECT
public:
    explicit EntryAnimation(QWidget *target);
    void restart();
    double progress() const { return m_progress; }
    // Sets the painter's opacity and scale for the current progress.
    void apply(QPainter &painter) const;

private:
    QWidget *m_target;
    double m_progress = 0;
    QVariantAnimation *m_animation;
};

} // namespace core
