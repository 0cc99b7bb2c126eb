#pragma once

#include <QWidget>

namespace core {
class FlowLayout;
}

namespace properties {

// Chips in rows that wrap, 8 apart, from the start edge. The box asks for the height its rows take
// at its width, so that the cards holding it grow with it.
class ChipWrap final : public QWidget {
    Q_OBJECT
public:
    explicit ChipWrap(QWidget *parent = nullptr);
    core::FlowLayout *flow() const { return m_flow; }
    void addWidget(QWidget *widget);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    core::FlowLayout *m_flow;
};

} // namespace properties
