#pragma once

#include "config/theme/app_theme.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace core {
class AppBackButton;
}

namespace auth {

// What one account page puts into the shell.
struct AuthShellOptions {
    // Shown above the headline in a box 100 to 160 high; the shell owns it from then on.
    QWidget *artwork = nullptr;
    double artworkHeightFactor = 1;
    QString title;
    QString subtitle;
    QList<QWidget *> children;
    QList<QWidget *> footer;
    double sectionSpacing = 0;
    double childSpacing = 0;
    double maxContentWidth = 600;
    // Where a column shorter than the page sits: Qt::AlignTop, Qt::AlignVCenter or Qt::AlignBottom.
    Qt::Alignment contentAlignment = Qt::AlignBottom;
    std::optional<QRgb> backgroundColor;
    bool showBackButton = false;
    bool scrollToBottomOnShow = false;
};

// What the shell asks of the window around it.
struct AuthShellHost {
    std::function<bool()> canPop;
    std::function<void()> pop;
    // The theme and language controls of the top-end corner; none shows none.
    QWidget *preferenceControls = nullptr;
};

// The frame of every account page: a pinned top bar with the back button on narrow windows, the
// artwork, the headline and the form in one column at most maxContentWidth wide, placed at the
// top, middle or bottom of the visible height and scrolling when taller, and the theme and language
// controls over the top-end corner.
class AuthShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int topBarHeight = 56;
    static constexpr int narrowBelow = 600;

    AuthShell(
        const AuthShellOptions &options, const Theme &theme, AuthShellHost host, QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *column() const { return m_column; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    bool backButtonShown() const;
    void scrollToBottom();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeOverlay();
    void applyBackButton();
    // Tries again after the next turn of the event loop until the layout has a scroll range.
    void tryScrollToBottom(int triesLeft);

    AuthShellOptions m_options;
    QRgb m_background;
    AuthShellHost m_host;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_topBar;
    core::AppBackButton *m_back;
    QPointer<QWidget> m_overlay;
};

} // namespace auth
