#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class QTimer;

namespace rlottie {
class Animation;
}

namespace core {

// One Lottie animation parsed by rlottie; frames render into premultiplied ARGB images.
class KitLottie {
public:
    // Nothing when the JSON is no animation rlottie can play.
    static std::unique_ptr<KitLottie> fromJson(const QByteArray &json);
    ~KitLottie();

    int frameCount() const;
    double frameRate() const;
    QSize naturalSize() const;
    // The frame at `size`, the aspect ratio kept.
    QImage render(int frame, QSize size) const;

private:
    explicit KitLottie(std::unique_ptr<rlottie::Animation> animation);
    std::unique_ptr<rlottie::Animation> m_animation;
};

// The picture of an empty state: the Lottie animation of an application asset
// ("assets/animations/…json"), looping while shown (its middle frame, still, under reduced motion),
// or, where the application ships no such animation, a still picture of our own around `icon`.
class EmptyStateAnimation : public QWidget {
    Q_OBJECT
public:
    EmptyStateAnimation(const QString &assetPath, char32_t icon, QWidget *parent = nullptr);
    ~EmptyStateAnimation() override;

    bool isAnimated() const { return m_lottie != nullptr; }
    int currentFrame() const { return m_frame; }
    QSize sizeHint() const override { return {200, 200}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return std::min(width, 200); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void paintStill(QPainter &p, const QRectF &box);
    void startOrStop();

    char32_t m_icon;
    std::unique_ptr<KitLottie> m_lottie;
    QTimer *m_timer;
    int m_frame = 0;
};

} // namespace core
