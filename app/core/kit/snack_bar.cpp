/*
 * Shows a short message in a bar that floats at the bottom of a host widget and deletes itself
 * after lifeMs. A messenger is a direct child of its host and keeps at most one bar, replacing the
 * old one on each show. Lookup climbs the parent chain to the nearest messenger and falls back to
 * a process-wide root, which is held weakly. Measuring and painting a bar share the same fonts and
 * spacing, so both must change together.
 */
#include "core/kit/snack_bar.h"

#include "core/kit/crafted_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace core {

namespace {
constexpr int margin = 16;
constexpr int padding = 14;
constexpr int iconSize = 20;
constexpr int iconGap = 10;

QFont messageFont()
{
    return KitTheme::current().text.bodyMedium.withWeight(700).font();
}

QFont detailFont()
{
    return KitTheme::current().text.bodySmall.font();
}

// A detail of only spaces counts as none. Callers test this before dereferencing the optional.
bool hasDetail(const SnackBarContent &c)
{
    return c.additionalMessage && !c.additionalMessage->trimmed().isEmpty();
}

// The QPointer turns null when the root messenger is destroyed with its host, so lookups then give
// null and not a dangling pointer.
QPointer<SnackBarMessenger> &rootMessenger()
{
    static QPointer<SnackBarMessenger> root;
    return root;
}
} // namespace

SnackBar::SnackBar(QWidget *host, const SnackBarContent &content)
    : QWidget(host), m_content(content), m_life(new QTimer(this))
{
    CraftedAccessible::install();
    setObjectName("snackBar");
    setAccessibleName(content.message);
    if (hasDetail(content))
        setAccessibleDescription(*content.additionalMessage);
    m_life->setSingleShot(true);
    // The timer is a child of the bar, so a bar replaced early takes its pending timeout with it.
    connect(m_life, &QTimer::timeout, this, &QObject::deleteLater);
    m_life->start(lifeMs);
    host->installEventFilter(this);
    // Placed before it is shown, so it first appears at its final position, then raised above its
    // siblings.
    place();
    show();
    raise();
    CraftedAccessible::announceAlert(this);
}

// Width left for text after margins, padding and icon. A 400 wide host gives 400 - 32 - 28 = 340,
// or 310 with an icon. The floor of 40 applies before the icon is taken off, so a very narrow host
// leaves 10 beside one.
int SnackBar::textWidth() const
{
    const int inner
        = std::max(40, (parentWidget() ? parentWidget()->width() : 400) - 2 * margin - 2 * padding);
    return inner - (m_content.icon ? iconSize + iconGap : 0);
}

QSize SnackBar::sizeHint() const
{
    const int tw = textWidth();
    // The 10000 height is just ample room for wrapping; the measured height is what counts.
    int h = QFontMetrics(messageFont())
                .boundingRect(0, 0, tw, 10000, Qt::TextWordWrap, m_content.message)
                .height();
    if (hasDetail(m_content))
        h += 2
            + QFontMetrics(detailFont())
                  .boundingRect(0, 0, tw, 10000, Qt::TextWordWrap, *m_content.additionalMessage)
                  .height();
    // One short line still gets the icon's height: max(17, 20) + 28 = 48.
    return {
        tw + 2 * padding + (m_content.icon ? iconSize + iconGap : 0), std::max(h, iconSize) + 2 * padding};
}

void SnackBar::place()
{
    if (!parentWidget())
        return;
    const QSize s = sizeHint();
    setGeometry((parentWidget()->width() - s.width()) / 2, parentWidget()->height() - margin - s.height(),
        s.width(), s.height());
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    // The message may wrap differently at the new width, so the bar is measured again, not just
    // moved.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    QPainter p(this);
    KitPaint::roundedBox(p, QRectF(rect()), th.snackBar.radius, s.surfaceContainerHigh);
    int x = padding;
    if (m_content.icon) {
        KitPaint::icon(p, QRectF(x, padding, iconSize, iconSize), m_content.icon, iconSize, s.primary);
        x += iconSize + iconGap;
    }
    // Comes to the same width as textWidth() when the bar has its hinted size, so lines wrap as
    // measured.
    const int tw = width() - x - padding;
    p.setFont(messageFont());
    p.setPen(qc(s.onSurface));
    const QRect m = p.boundingRect(QRect(x, padding, tw, 10000), Qt::TextWordWrap, m_content.message);
    p.drawText(QRect(x, padding, tw, m.height()), Qt::TextWordWrap, m_content.message);
    if (hasDetail(m_content)) {
        p.setFont(detailFont());
        p.setPen(qc(s.onSurfaceVariant));
        p.drawText(
            QRect(x, padding + m.height() + 2, tw, height()), Qt::TextWordWrap, *m_content.additionalMessage);
    }
}

SnackBarMessenger::SnackBarMessenger(QWidget *host) : QObject(host)
{
    setObjectName("snackBarMessenger");
}

SnackBarMessenger *SnackBarMessenger::install(QWidget *host)
{
    // Direct children only: a messenger belonging to a nested host must not be taken for this
    // host's own.
    if (auto *existing = host->findChild<SnackBarMessenger *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SnackBarMessenger(host);
}

SnackBarMessenger *SnackBarMessenger::maybeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *m = w->findChild<SnackBarMessenger *>(QString(), Qt::FindDirectChildrenOnly))
            return m;
    }
    return root();
}

SnackBarMessenger *SnackBarMessenger::root()
{
    return rootMessenger().data();
}

void SnackBarMessenger::makeRoot()
{
    rootMessenger() = this;
}

RootMessageHost::RootMessageHost(QWidget *content, QWidget *parent)
    : QWidget(parent), m_messenger(SnackBarMessenger::install(this))
{
    setObjectName("rootMessageHost");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The latest caller wins; an earlier root still serves the widgets below its own host.
    m_messenger->makeRoot();
    setContent(content);
}

void RootMessageHost::setContent(QWidget *content)
{
    // Without this check, setting the same widget again would delete it and then add the dead
    // pointer to the layout.
    if (content == m_content)
        return;
    delete m_content.data();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

SnackBarMessenger *installRootMessageHost(QWidget *window)
{
    SnackBarMessenger *messenger = SnackBarMessenger::install(window);
    messenger->makeRoot();
    return messenger;
}

void SnackBarMessenger::clearSnackBars()
{
    // The pointer is already null if the bar timed out, and deleting null does nothing.
    delete m_current.data();
}

SnackBar *SnackBarMessenger::show(const SnackBarContent &content)
{
    clearSnackBars();
    m_current = new SnackBar(static_cast<QWidget *>(parent()), content);
    return m_current;
}

} // namespace core
