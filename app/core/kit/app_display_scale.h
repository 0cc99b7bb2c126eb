#pragma once

#include "core/appearance.h"

#include <QWidget>

namespace core {

// The interface's zoom wrapper. On the desktop the factor is always 1.0: the display size is kept but
// not applied, so the wrapper lays its child out unchanged.
class AppDisplayScale : public QWidget {
    Q_OBJECT
public:
    explicit AppDisplayScale(AppDisplaySize size = AppDisplaySize::compact, QWidget *parent = nullptr);

    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    void setDisplaySize(AppDisplaySize size);
    AppDisplaySize displaySize() const { return m_size; }
    double factor() const { return m_factor; }

    // The factor of the nearest wrapper above `widget`, 1.0 outside any.
    static double factorOf(const QWidget *widget);

signals:
    void factorChanged(double factor);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    AppDisplaySize m_size;
    double m_factor = 1.0;
    QWidget *m_child = nullptr;
};

// Keeps its content at its unscaled 50-pixel height inside a zoomed interface.
class UnscaledDisplayContent : public QWidget {
    Q_OBJECT
public:
    static constexpr double contentHeight = 50;
    explicit UnscaledDisplayContent(QWidget *child, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child;
};

} // namespace core
