#pragma once

#include "features/ads/data/ad_model.h"
#include "features/ads/services/interstitial_ad_service.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace ads {

// A full-window house ad: the ad's card over a black page, a countdown at the top and a close
// button that becomes usable once the countdown is over (or at once after the ad was clicked).
// Escape does nothing during the countdown and closes the ad after it. Its picture is read only from
// the web (never from a file), and its link opens only as an http(s) address in the browser.
class InterstitialAdViewer final : public QWidget {
    Q_OBJECT
public:
    InterstitialAdViewer(AdModel ad, int countdownSeconds, std::function<void()> onClose, QWidget *window);

    int remainingSeconds() const { return m_remaining; }
    bool canClose() const { return m_canClose; }
    QAbstractButton *closeButton() const { return m_close; }
    QAbstractButton *actionButton() const { return m_action; }
    QWidget *card() const { return m_card; }
    // One second of the countdown, as its timer does.
    void tick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // As a modal dialog: the window's shortcuts and Tab stay with the ad while it shows.
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    class Countdown;
    void allowClosing();
    void handleDismiss();
    void handleAdClick();
    void retranslate();

    AdModel m_ad;
    int m_countdown;
    std::function<void()> m_onClose;
    int m_remaining;
    bool m_canClose = false;
    QTimer m_timer;
    Countdown *m_indicator = nullptr;
    QAbstractButton *m_close = nullptr;
    QAbstractButton *m_action = nullptr;
    QWidget *m_card = nullptr;
};

// Opens the viewer over the program's window.
class InterstitialAdOverlayHost final : public InterstitialAdHost {
public:
    // window gives the window to cover; none: the active one.
    explicit InterstitialAdOverlayHost(std::function<QWidget *()> window = {});
    void openAd(const AdModel &ad, int countdownSeconds, std::function<void()> onClose) override;
    void closeAd() override;
    InterstitialAdViewer *viewer() const { return m_viewer; }

private:
    std::function<QWidget *()> m_window;
    QPointer<InterstitialAdViewer> m_viewer;
};

// The process-wide interstitial service, when one is registered.
InterstitialAdService *interstitialAdService();
void setInterstitialAdService(InterstitialAdService *service);
// Shows an interstitial over `screen` when one is due, then runs `then` while the screen is still
// there; without a service `then` runs at once.
void afterInterstitial(QWidget *screen, std::function<void()> then);

} // namespace ads
