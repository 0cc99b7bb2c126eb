/*
 * Covers a window with a house ad that cannot be dismissed until its countdown is over or its link
 * has opened. The host's openAd() creates the viewer; a one-second timer drives tick(), which
 * lowers m_remaining and finally calls allowClosing(). That sets m_canClose, the flag the pill,
 * the close button and the Back keys go by. Dismissing runs onClose once and leaves the viewer in
 * place; the host's closeAd() removes it. afterInterstitial() lets a screen wait for the
 * registered service before it goes on.
 */
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"

#include "core/kit/adaptive_media_image.h"
#include "core/kit/kit_image_source.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "features/ads/presentation/widgets/ad_links.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ads {

namespace {

// The viewer's own colours: the ad is shown the same way in light and dark.
constexpr QRgb viewerBlack = 0xFF000000;
constexpr QRgb viewerWhite = 0xFFFFFFFF;
constexpr QRgb text87 = 0xDE000000;
constexpr QRgb green = 0xFF4CAF50;

// The registered service, not owned: the QPointer turns null when the service is destroyed, so
// callers then see no service instead of a dangling pointer.
QPointer<InterstitialAdService> &installedInterstitials()
{
    static QPointer<InterstitialAdService> service;
    return service;
}

// The ad's white card; a press on it is a click on the ad.
class AdCard final : public QWidget {
public:
    AdCard(std::function<void()> clicked, QWidget *parent) : QWidget(parent), m_clicked(std::move(clicked))
    {
        setObjectName(QStringLiteral("interstitialCard"));
        setCursor(Qt::PointingHandCursor);
        setMinimumWidth(280);
        setMaximumWidth(500);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        core::KitPaint::roundedBox(p, QRectF(rect()), 16, viewerWhite);
    }
    // A release outside the card, after dragging off it, is no click. The action button handles
    // its own mouse events, so a press on it does not also arrive here as a second click.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()) && m_clicked)
            m_clicked();
    }

private:
    std::function<void()> m_clicked;
};

} // namespace

// The pill with the ring and the seconds left, green with "Skip Ad" once closing is allowed.
class InterstitialAdViewer::Countdown final : public QWidget {
public:
    explicit Countdown(InterstitialAdViewer *viewer) : QWidget(viewer), m_viewer(viewer)
    {
        setObjectName(QStringLiteral("interstitialCountdown"));
        setFixedHeight(36);
    }
    QString label() const
    {
        return m_viewer->m_canClose ? core::kitText(QStringLiteral("adSkip"))
                                    : QString::number(m_viewer->m_remaining);
    }
    QSize sizeHint() const override
    {
        QFont font = core::KitTheme::current().text.labelLarge.withWeight(700).font();
        font.setPixelSize(14);
        // Left margin 12, ring 18, gap 8, text, right margin 12: a label 20 pixels wide needs 70.
        // paintEvent() lays the parts out with the same figures, so change both together.
        return {int(QFontMetricsF(font).horizontalAdvance(label())) + 12 + 18 + 8 + 12, 36};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool done = m_viewer->m_canClose;
        core::KitPaint::roundedBox(p, QRectF(rect()), 20, done ? green : viewerWhite);
        const QRectF ring(12, (height() - 18) / 2.0, 18, 18);
        p.setPen(QPen(QColor(0, 0, 0, 31), 2.5));
        p.drawEllipse(ring);
        // The divisor is at least 1, so a countdown of 0 seconds does not divide by zero.
        const double share = done ? 1.0 : double(m_viewer->m_remaining) / std::max(1, m_viewer->m_countdown);
        p.setPen(QPen(core::qc(done ? viewerWhite : text87), 2.5));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: 90 * 16
        // starts at the top and the minus sign runs clockwise. With 3 of 5 seconds left the arc
        // spans 0.6 * 360 = 216 degrees.
        p.drawArc(ring, 90 * 16, int(-share * 360 * 16));
        QFont font = core::KitTheme::current().text.labelLarge.withWeight(700).font();
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(core::qc(done ? viewerWhite : text87));
        p.drawText(
            QRectF(ring.right() + 8, 0, width() - ring.right() - 20, height()), Qt::AlignVCenter, label());
    }

private:
    InterstitialAdViewer *m_viewer;
};

// The picture, title, description and button are created just for the fields the ad has. The
// viewer is a child of the window but in none of its layouts, so it takes the window's size here
// and follows later resizes in eventFilter(). Without a window it becomes a top-level widget.
InterstitialAdViewer::InterstitialAdViewer(
    AdModel ad, int countdownSeconds, std::function<void()> onClose, QWidget *window)
    : QWidget(window), m_ad(std::move(ad)), m_countdown(countdownSeconds), m_onClose(std::move(onClose)),
      m_remaining(countdownSeconds)
{
    setObjectName(QStringLiteral("interstitialAd"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 0);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    m_indicator = new Countdown(this);
    top->addWidget(m_indicator);
    top->addStretch();
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("interstitialClose"));
    close->setFont(QFont(core::KitIcon::family()));
    close->setText(QString::fromUcs4(&core::KitIcon::close, 1));
    close->setFixedSize(44, 44);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 22px; background: #FFFFFF; color: #DE000000; "
                       "font-size: 24px; } QToolButton:disabled { background: #424242; "
                       "color: #61FFFFFF; }"));
    // Disabled and hidden until allowClosing() undoes both.
    close->setEnabled(false);
    close->hide();
    connect(close, &QToolButton::clicked, this, &InterstitialAdViewer::handleDismiss);
    m_close = close;
    top->addWidget(close);
    layout->addLayout(top);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("interstitialContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget(scroll);
    auto *centre = new QVBoxLayout(content);
    centre->setContentsMargins(24, 52, 24, 24);
    centre->addStretch();
    m_card = new AdCard([this] { handleAdClick(); }, content);
    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    // Only a web picture: the ad's address is never read as a file.
    if (m_ad.imageUrl && core::KitImagePaths::isNetworkUrl(m_ad.imageUrl->trimmed())) {
        auto *picture = new core::AdaptiveNetworkImage(
            m_ad.imageUrl->trimmed(),
            [](const QString &) {
                auto *broken = new QLabel;
                broken->setFont(QFont(core::KitIcon::family()));
                broken->setText(QString(QChar(0xe3ad)));
                broken->setAlignment(Qt::AlignCenter);
                broken->setStyleSheet(
                    QStringLiteral("background: #E0E0E0; color: #9E9E9E; font-size: 64px;"));
                return broken;
            },
            core::ImageFit::cover, Qt::AlignCenter, m_card);
        picture->setObjectName(QStringLiteral("interstitialPicture"));
        picture->setMinimumHeight(200);
        // Presses on the picture fall through to the card, which counts them as clicks on the ad.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        cardLayout->addWidget(picture);
    }
    auto *details = new QVBoxLayout;
    details->setContentsMargins(20, 20, 20, 20);
    details->setSpacing(12);
    if (m_ad.title) {
        auto *title = new QLabel(*m_ad.title, m_card);
        title->setObjectName(QStringLiteral("interstitialTitle"));
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignCenter);
        // The ad's text is shown literally; by default QLabel guesses the format and could render
        // markup in it.
        title->setTextFormat(Qt::PlainText);
        QFont font = core::KitTheme::current().text.headlineSmall.withWeight(700).font();
        font.setPixelSize(24);
        title->setFont(font);
        title->setStyleSheet(QStringLiteral("color: #DE000000;"));
        details->addWidget(title);
    }
    if (m_ad.description) {
        auto *description = new QLabel(*m_ad.description, m_card);
        description->setObjectName(QStringLiteral("interstitialDescription"));
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignCenter);
        description->setTextFormat(Qt::PlainText);
        QFont font = core::KitTheme::current().text.bodyLarge.font();
        font.setPixelSize(16);
        description->setFont(font);
        description->setStyleSheet(QStringLiteral("color: #8A000000;"));
        details->addWidget(description);
    }
    if (m_ad.ctaText) {
        details->addSpacing(12);
        auto *action = new QPushButton(*m_ad.ctaText, m_card);
        action->setObjectName(QStringLiteral("interstitialAction"));
        action->setCursor(Qt::PointingHandCursor);
        action->setStyleSheet(
            QStringLiteral("QPushButton { background: #448AFF; color: #FFFFFF; border-radius: 12px; "
                           "padding: 16px 32px; font-size: 18px; font-weight: 700; }"));
        connect(action, &QPushButton::clicked, this, &InterstitialAdViewer::handleAdClick);
        m_action = action;
        details->addWidget(action, 0, Qt::AlignHCenter);
    }
    cardLayout->addLayout(details);
    centre->addWidget(m_card, 0, Qt::AlignHCenter);
    centre->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    if (window) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &InterstitialAdViewer::tick);
    m_timer.start();
    retranslate();
    raise();
    show();
    // Takes the keyboard from the page beneath, so that Escape and Tab arrive here from the start.
    setFocus(Qt::PopupFocusReason);
}

// Runs on each counted second as well as on building. The pill's width changes with its label, say
// from 10 to 9 or to the skip text, so the layout has to ask for its size again.
void InterstitialAdViewer::retranslate()
{
    setAccessibleName(m_ad.title.value_or(core::kitText(QStringLiteral("adBanner"))));
    m_close->setAccessibleName(core::kitText(QStringLiteral("adClose")));
    m_close->setToolTip(m_close->accessibleName());
    m_indicator->setAccessibleName(m_indicator->label());
    m_indicator->updateGeometry();
    m_indicator->update();
}

// Reaching 0 and allowing to close are separate ticks: starting from 3, the ticks show 2, 1 and 0,
// and the fourth allows closing.
void InterstitialAdViewer::tick()
{
    if (m_remaining > 0) {
        --m_remaining;
        retranslate();
        return;
    }
    allowClosing();
}

// Reached from the timer or early from a click on the ad, so it also sets the seconds to 0 and
// stops the timer. A second call, such as after another click, changes nothing more.
void InterstitialAdViewer::allowClosing()
{
    m_remaining = 0;
    m_timer.stop();
    if (m_canClose)
        return;
    m_canClose = true;
    m_close->setEnabled(true);
    m_close->show();
    retranslate();
}

// Empties m_onClose before calling it, so a second press during or after the callback finds
// nothing to run. The local copy keeps the callable alive while it runs.
void InterstitialAdViewer::handleDismiss()
{
    if (!m_canClose)
        return;
    if (auto close = std::exchange(m_onClose, {}))
        close();
}

// Closing is allowed early just when openAdLink() reports success; an ad without a link, or with
// one that did not open, leaves the countdown running.
void InterstitialAdViewer::handleAdClick()
{
    if (!m_ad.clickUrl || !openAdLink(*m_ad.clickUrl))
        return;
    allowClosing();
}

void InterstitialAdViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), core::qc(viewerBlack));
    QLinearGradient shade(0, 0, 0, 60);
    shade.setColorAt(0, QColor(0, 0, 0, 204));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRect(0, 0, width(), 60), shade);
}

void InterstitialAdViewer::keyPressEvent(QKeyEvent *event)
{
    // Back does nothing while counting; afterwards it closes the ad.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        handleDismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool InterstitialAdViewer::event(QEvent *event)
{
    // A key combination that reaches the ad is its own: the pages beneath take no shortcut (Back
    // among them) while it covers them. Tab and the keys that close it come on as key presses.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Moves Tab focus round a closed ring: the viewer, then its visible, enabled children that take
// Tab. Focus outside the ring counts as position 0. Going back adds count - 1 so that the index
// cannot turn negative: from 0 in a ring of 3, (0 + 2) % 3 is 2, the last one. Returning true
// tells Qt the move is done.
bool InterstitialAdViewer::focusNextPrevChild(bool next)
{
    QList<QWidget *> chain {this};
    for (QWidget *child : findChildren<QWidget *>())
        if (child->isVisibleTo(this) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
            chain << child;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype count = chain.size();
    chain[((at < 0 ? 0 : at) + (next ? 1 : count - 1)) % count]->setFocus(
        next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool InterstitialAdViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

InterstitialAdOverlayHost::InterstitialAdOverlayHost(std::function<QWidget *()> window)
    : m_window(std::move(window))
{
}

// Covers the window the host was given, else the active one, else the first visible top-level
// window. A viewer still open is removed first, without running its onClose, so a host has at most
// one up.
void InterstitialAdOverlayHost::openAd(const AdModel &ad, int countdownSeconds, std::function<void()> onClose)
{
    QWidget *window = m_window ? m_window() : nullptr;
    if (!window)
        window = QApplication::activeWindow();
    if (!window) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && !window)
                window = top;
    }
    closeAd();
    m_viewer = new InterstitialAdViewer(ad, countdownSeconds, std::move(onClose), window);
}

// Hides at once but deletes later, since the call may come from inside the viewer's own close
// handler through onClose.
void InterstitialAdOverlayHost::closeAd()
{
    if (m_viewer) {
        m_viewer->hide();
        m_viewer->deleteLater();
    }
    m_viewer = nullptr;
}

InterstitialAdService *interstitialAdService()
{
    return installedInterstitials();
}

void setInterstitialAdService(InterstitialAdService *service)
{
    installedInterstitials() = service;
}

// Without a service, then() runs before this returns. Otherwise the coroutine waits for the
// service and checks the screen again before going on, as it may have been destroyed meanwhile.
void afterInterstitial(QWidget *screen, std::function<void()> then)
{
    InterstitialAdService *service = interstitialAdService();
    if (!service) {
        then();
        return;
    }
    QPointer<QWidget> alive(screen);
    InterstitialScreen context {[alive] { return !alive.isNull(); }};
    // The lambda captures nothing: its arguments are kept in the coroutine's frame and outlast
    // this call, while captures would live in the temporary lambda, which is gone once this
    // function returns.
    [](InterstitialAdService *service, InterstitialScreen context, QPointer<QWidget> alive,
        std::function<void()> then) -> QCoro::Task<> {
        co_await service->showAdAsync(std::move(context));
        if (alive)
            then();
    }(service, std::move(context), alive, std::move(then));
}

} // namespace ads
