#pragma once

#include <QLayout>
#include <QList>

namespace core {

// Lays its items out in rows that wrap to the next line when the width runs out, `spacing` apart
// within a row and `runSpacing` between rows; each row aligned to the start or the end edge.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8, int runSpacing = 8, bool alignEnd = true);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    // The number of rows at `width`.
    int rowCount(int width) const;

private:
    int arrange(const QRect &rect, bool apply, int *rows = nullptr) const;
    QList<QLayoutItem *> m_items;
    int m_spacing, m_runSpacing;
    bool m_alignEnd;
};

} // namespace core
