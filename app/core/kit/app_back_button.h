#pragma once

#include <QAbstractButton>

#include <functional>

namespace core {

// The round back button: a small back chevron on a surface circle. Without an action it is drawn
// disabled; without a tooltip it says "Back" in the user's language.
class AppBackButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AppBackButton(
        std::function<void()> onPressed = {}, const QString &tooltip = {}, QWidget *parent = nullptr);
    void setOnPressed(std::function<void()> onPressed);
    void setTooltipText(const QString &tooltip);
    QSize sizeHint() const override { return {40, 40}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    std::function<void()> m_onPressed;
    QString m_tooltip;
};

} // namespace core
