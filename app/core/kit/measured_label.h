#pragma once

#include <QLabel>

namespace core {

// A plain-text label whose size hints and heights for a width are measured once for its text,
// font and geometry, and shared by every label measured alike. A layout pass asks each label for
// them several times, and a plain QLabel lays its text out again for every answer (for a
// word-wrapped one, at several trial widths). A word-wrapped text as wide as its one line, or
// wider, is answered without laying it out. Rich or selectable text is measured as by QLabel.
class MeasuredLabel : public QLabel {
public:
    explicit MeasuredLabel(const QString &text = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
};

} // namespace core
