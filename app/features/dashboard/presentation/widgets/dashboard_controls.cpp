/*
 * Hand-painted parts of a dashboard: rows of equally stretched widgets, a titled section, a pair
 * of arrows, a period bar and a card surface. Widgets passed in go into Qt layouts, and callbacks
 * are kept as std::function, where an empty one means the control does nothing when used. What
 * depends on size is worked out again on each resize: the section fixes or frees its last child's
 * height, and the period bar picks the label that fits. Colours come from a Theme copied at
 * construction, so a new theme needs new widgets.
 */
#include "features/dashboard/presentation/widgets/dashboard_controls.h"

#include "core/kit/kit_paint.h"
#include "shared/lease_kit/lease_layout.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lease {

namespace {

// A role of 0, fully transparent as a QRgb, counts as not set and gives way to the surface colour.
QRgb roleOrSurface(QRgb role, const ColorScheme &s)
{
    return role ? role : s.surface;
}

// A flat button painted by hand: an icon, or a text aligned to the start.
class DashboardFlatButton : public QAbstractButton {
public:
    // An icon of 0 selects the text form, the only one that reads textFont. WA_Hover makes Qt
    // repaint on enter and leave, which the highlight in paintEvent relies on.
    DashboardFlatButton(const Theme &theme, char32_t icon, QWidget *parent)
        : QAbstractButton(parent), m_theme(theme), m_icon(icon)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }
    // Fades the icon and drops the highlight but does not disable the button, so whoever sets it
    // must also leave the click unconnected.
    bool dimmed = false;
    QFont textFont;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = m_theme.scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRgb fg = s.onSurface;
        if (!dimmed && (underMouse() || isDown() || hasFocus()))
            core::KitPaint::roundedBox(
                p, QRectF(rect()), m_icon ? 0 : 10, colors::withAlpha(fg, hasFocus() ? 0.10 : 0.08));
        if (m_icon) {
            core::KitPaint::icon(p, QRectF(rect()), m_icon, 24, dimmed ? colors::withAlpha(fg, 0.3) : fg);
            return;
        }
        p.setFont(textFont);
        p.setPen(QColor::fromRgba(s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface));
        // These 8 pixels a side are the 16 that DashboardDateControls::relayout adds to the
        // measured text. If the padding grew here alone, a label that was measured to fit would be
        // cut with an ellipsis.
        const QRectF inner = QRectF(rect()).adjusted(8, 0, -8, 0);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(textFont).elidedText(text(), Qt::ElideRight, inner.width()));
    }

private:
    Theme m_theme;
    char32_t m_icon;
};

// Used both to draw the label and to measure it in relayout; with two different fonts the fitted
// width would not match the painted text.
QFont dateLabelFont(const Theme &theme)
{
    QFont font = theme.text.bodyMedium.withWeight(600).font();
    font.setPixelSize(16);
    return font;
}

} // namespace

DashboardMetricGrid::DashboardMetricGrid(const QList<QList<QWidget *>> &rows, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const QList<QWidget *> &row : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(0);
        // Equal stretch shares out each row by itself: two children get half each and three get a
        // third, so columns need not line up between rows.
        for (QWidget *child : row)
            line->addWidget(child, 1);
        column->addLayout(line, 1);
    }
}

DashboardSection::DashboardSection(const QString &title, const QList<QWidget *> &children,
    bool fixedLastChildHeight, const Theme &theme, bool narrowWindow, QWidget *parent)
    : QWidget(parent), m_fixLast(fixedLastChildHeight)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dashboardSectionTitle"));
    TextStyle style = leaseSectionTitleStyle(theme).withColor(theme.scheme.onSurface);
    heading->setFont(style.font());
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(style.color));
    heading->setPalette(palette);
    column->addWidget(heading);
    // The column's own spacing of 6 applies here as well, so this adds 0 or 2 pixels for a gap of
    // 6 or 8 below the heading.
    column->addSpacing((narrowWindow ? 6 : 8) - 6);
    for (QWidget *child : children)
        column->addWidget(child);
    // Null for an empty section, which lastChildFixed and applyLastChildHeight both check.
    m_last = children.isEmpty() ? nullptr : children.back();
    applyLastChildHeight();
}

bool DashboardSection::lastChildFixed() const
{
    return m_fixLast && m_last && width() >= fixedHeightMinWidth;
}

void DashboardSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLastChildHeight();
}

void DashboardSection::applyLastChildHeight()
{
    if (!m_last)
        return;
    if (lastChildFixed()) {
        // This is the class constant of 260 pixels; the constructor's bool parameter of the same
        // name hides it only there.
        m_last->setFixedHeight(fixedLastChildHeight);
    } else {
        // setFixedHeight had set both limits, so both are reset. A section narrowed from 420 to
        // 419 pixels thus gives its last child a free height again.
        m_last->setMinimumHeight(0);
        m_last->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

DashboardDateNavigation::DashboardDateNavigation(std::function<void()> onPrevious,
    std::function<void()> onNext, const Theme &theme, const QString &previousName, const QString &nextName,
    QWidget *parent)
    : QWidget(parent), m_theme(theme)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(1);
    // The click handler keeps its own copy of the action, since the parameter is gone once make
    // returns. With an empty action nothing is connected and the arrow takes no focus, so the Tab
    // key passes over it.
    auto make = [&](char32_t icon, std::function<void()> action, const QString &name) {
        auto *button = new DashboardFlatButton(theme, icon, this);
        button->setFixedSize(36, 34);
        button->setAccessibleName(name);
        button->dimmed = !action;
        if (action)
            connect(button, &QAbstractButton::clicked, this, [action] { action(); });
        else
            button->setFocusPolicy(Qt::NoFocus);
        line->addWidget(button);
        return button;
    };
    m_previous = make(0xe5cb, std::move(onPrevious), previousName);
    m_next = make(0xe5cc, std::move(onNext), nextName);
    // Two buttons of 36 and the gap of 1 make 73; paintEvent draws the divider in that gap, at x =
    // 36.
    setFixedSize(73, 34);
}

void DashboardDateNavigation::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = m_theme.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRgb fill = m_theme.isDark() ? roleOrSurface(s.surfaceContainerHigh, s)
                                       : roleOrSurface(s.surfaceContainerLowest, s);
    core::KitPaint::roundedBox(p, QRectF(rect()), 10, fill);
    p.fillRect(
        QRectF(36, (height() - 22) / 2.0, 1, 22), QColor::fromRgba(colors::withAlpha(s.onSurface, 0.12)));
}

DashboardDateControls::DashboardDateControls(const Options &options, const Theme &theme, QWidget *parent)
    : QWidget(parent), m_options(options), m_theme(theme)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    if (m_options.periodControl) {
        m_options.periodControl->setParent(this);
        line->addWidget(m_options.periodControl);
        line->addSpacing(6);
    }
    auto *label = new DashboardFlatButton(theme, 0, this);
    label->textFont = dateLabelFont(theme);
    label->setFixedHeight(34);
    // Stays the full label even while the compact one is shown.
    label->setAccessibleName(m_options.label);
    label->setObjectName(QStringLiteral("dashboardPeriodLabel"));
    if (m_options.onLabelTap)
        connect(label, &QAbstractButton::clicked, this, [action = m_options.onLabelTap] { action(); });
    m_label = label;
    line->addWidget(label);
    line->addStretch(1);
    line->addSpacing(6);
    m_navigation = new DashboardDateNavigation(
        m_options.onPrevious, m_options.onNext, theme, m_options.previousName, m_options.nextName, this);
    line->addWidget(m_navigation);
    relayout();
}

int DashboardDateControls::availableLabelWidth(int width, bool hasPeriodControl)
{
    // The 79 is the arrows' 73 plus the 6 pixels before them. At a width of 400 the label gets
    // 321, or 203 beside a period control; a bar too narrow gives 0 rather than a negative width.
    return std::max(0, width - (hasPeriodControl ? 118 : 0) - 79);
}

QString DashboardDateControls::shownLabel() const
{
    return m_label->text();
}

void DashboardDateControls::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Decides afresh from m_options and not from the text now shown, so the full label comes back once
// the bar is wide enough.
void DashboardDateControls::relayout()
{
    const QFontMetricsF metrics(dateLabelFont(m_theme));
    const int full = int(std::ceil(metrics.horizontalAdvance(m_options.label))) + 16;
    const int available = availableLabelWidth(width(), m_options.periodControl != nullptr);
    // A full label that needs 246 pixels gives way when only 203 are left. Without a compact label
    // the full one stays and the button cuts it with an ellipsis.
    m_compact = m_options.compactLabel && available < full;
    const int wanted
        = m_compact ? int(std::ceil(metrics.horizontalAdvance(*m_options.compactLabel))) + 16 : full;
    m_label->setText(m_compact ? *m_options.compactLabel : m_options.label);
    m_label->setToolTip(m_compact ? m_options.label : QString());
    m_label->setFixedWidth(std::min(wanted, std::max(available, 0)));
}

DashboardCardSurface::DashboardCardSurface(
    QWidget *content, const Theme &theme, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_onTap(std::move(onTap))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    // The content must not be null; as a child of the card it is deleted with it.
    content->setParent(this);
    box->addWidget(content);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

void DashboardCardSurface::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = m_theme.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRgb fill = m_theme.isDark() ? roleOrSurface(s.surfaceContainerLow, s)
                                       : roleOrSurface(s.surfaceContainerLowest, s);
    core::KitPaint::roundedBox(p, QRectF(rect()), 24, fill);
    if (hasFocus())
        core::KitPaint::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 24, 0, s.primary, 2);
}

void DashboardCardSurface::keyPressEvent(QKeyEvent *event)
{
    // Other keys, and all keys on a card without an action, go on to QWidget so that a parent can
    // still handle them.
    if (m_onTap
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space)) {
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DashboardCardSurface::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the card cancels the tap.
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onTap();
}

} // namespace lease
