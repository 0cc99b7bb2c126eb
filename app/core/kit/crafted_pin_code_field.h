#pragma once

#include <QLineEdit>

namespace core {

// A one-time code typed into a row of boxes, one character a box. The control is a line edit
// underneath (keyboard, selection, paste and accessibility are its own); it paints the boxes
// instead of the text: the box to type into is focused, typed ones filled, all of them red while an
// error is set. Typing the last character emits `completed`.
class CraftedPinCodeField : public QLineEdit {
    Q_OBJECT
public:
    explicit CraftedPinCodeField(int length = 6, QWidget *parent = nullptr);

    int length() const { return m_length; }
    bool hasError() const { return m_error; }
    // Cleared by the next edit.
    void setError(bool error);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void completed(const QString &code);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Each box's rectangle, centred in the control and shrunk to fit a narrow one.
    QList<QRectF> boxes() const;

    int m_length;
    bool m_error = false;
};

} // namespace core
