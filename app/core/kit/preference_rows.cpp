/*
 * Builds the rows and panels of a settings screen, with geometry worked out by hand and decoration
 * painted in the current theme. The tile places its labels and controls when resized and paints
 * only what has no widget of its own, so its measuring, placing and painting code must agree on
 * the same widths. The switch tile wraps such a tile around a switch and treats the caller as
 * owner of the value: a click only emits changed(), and the display moves when setValue() is
 * called. Option rows are stacked by a group that paints the panel behind them. Theme changes
 * arrive through KitTheme's signal and lead to a repaint, and in the tile also to new fonts and a
 * new size.
 */
#include "core/kit/preference_rows.h"
#include "core/kit/kit_text.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace core {

namespace {

constexpr int badgeSize = 38;

// Changes only the WindowText role on a copy of the label's palette, so its other colours stay as
// they were.
void setLabelStyle(QLabel *label, const TextStyle &style, QRgb color)
{
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, qc(color));
    label->setPalette(pal);
}

} // namespace

AppPreferenceTile::AppPreferenceTile(const Options &options, QWidget *parent)
    : QAbstractButton(parent), m_options(options), m_title(new QLabel(options.title, this)),
      m_subtitle(new QLabel(options.subtitle, this))
{
    // QAbstractButton reads an ampersand in its text as a shortcut marker, so the text goes
    // through a conversion while the accessible name takes the title as given.
    setText(literalButtonText(m_options.title));
    setAccessibleName(m_options.title);
    if (!m_options.subtitle.isEmpty())
        setAccessibleDescription(m_options.subtitle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The labels lie on top of the button and would otherwise receive the mouse events over the
    // text; with this attribute a press there reaches the tile.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitle->setWordWrap(true);
    m_subtitle->setVisible(!m_options.subtitle.isEmpty());
    // Either control may be null. One that is given becomes a child of the tile, which then
    // deletes it along with itself.
    for (QWidget *w : {m_options.leading, m_options.trailing})
        if (w)
            w->setParent(this);
    if (m_options.tappable) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, &AppPreferenceTile::applyTheme);
    applyTheme();
}

// Runs once from the constructor and again on each theme change. New fonts can change the text
// height, so the layout is told through updateGeometry() as well as the tile being repainted.
void AppPreferenceTile::applyTheme()
{
    const Theme &th = KitTheme::current();
    setLabelStyle(m_title, th.text.bodyMedium.withWeight(600), th.scheme.onSurface);
    TextStyle sub = th.text.bodySmall;
    sub.height = sub.size * 1.3;
    setLabelStyle(m_subtitle, sub, th.scheme.onSurfaceVariant);
    updateGeometry();
    update();
}

void AppPreferenceTile::setIcon(char32_t icon)
{
    if (m_options.icon == icon)
        return;
    m_options.icon = icon;
    update();
}

int AppPreferenceTile::trailingMaxWidth(int rowWidth)
{
    // A row 360 wide gives int(165.6) = 165; a row of 100 is raised from 46 to 60, and one of 500
    // is cut from 230 to 190.
    return std::clamp(int(rowWidth * 0.46), 60, 190);
}

bool AppPreferenceTile::showsChevron() const
{
    // A trailing control takes the chevron's place, even when showChevron is set.
    return !m_options.trailing && m_options.tappable && m_options.showChevron;
}

int AppPreferenceTile::leadingWidth() const
{
    // Includes the gap before the text: 8 after a given control, 12 after the badge, so 50 in the
    // badge case.
    return m_options.leading ? m_options.leading->sizeHint().width() + 8 : badgeSize + 12;
}

// Width taken at the end of the row, including the gap of 8 before it; 0 when there is neither
// control nor chevron, so the text may run up to the padding.
int AppPreferenceTile::endWidth(int rowWidth) const
{
    if (m_options.trailing)
        return 8 + std::min(m_options.trailing->sizeHint().width(), trailingMaxWidth(rowWidth));
    return showsChevron() ? 8 + 20 : 0;
}

// Height without the vertical padding: the tallest of text block, leading part and trailing
// control. The subtitle is measured just as in resizeEvent(), so a change to the wrapping, the
// limit of three lines or the gap of 2 has to be made in both places.
int AppPreferenceTile::contentHeight(int width) const
{
    // With the default padding and a badge, a 360 wide row without trailing control or chevron
    // leaves 360 - 24 - 50 = 286 for the text. The floor of 1 keeps the measuring rectangle valid
    // in very narrow rows.
    const int textWidth = std::max(
        1, width - m_options.padding.left() - m_options.padding.right() - leadingWidth() - endWidth(width));
    int text = m_title->sizeHint().height();
    if (!m_options.subtitle.isEmpty()) {
        const QFontMetrics fm(m_subtitle->font());
        // The wrapped height is divided by the line spacing to get a line count, held between 1
        // and 3. The 10000 is only a height generous enough not to restrict the wrapping.
        const int lines = std::min(3,
            std::max(1,
                fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_options.subtitle).height()
                    / std::max(1, fm.lineSpacing())));
        text += 2 + lines * fm.lineSpacing();
    }
    int leading = m_options.leading ? m_options.leading->sizeHint().height() : badgeSize;
    int trailing = m_options.trailing ? m_options.trailing->sizeHint().height() : 0;
    return std::max({text, leading, trailing});
}

QSize AppPreferenceTile::sizeHint() const
{
    // A nominal width, needed because the height depends on where the subtitle wraps.
    const int width = 360;
    return {width, m_options.padding.top() + contentHeight(width) + m_options.padding.bottom()};
}

QSize AppPreferenceTile::minimumSizeHint() const
{
    // The height is measured at the present width once there is one, so a narrow row whose
    // subtitle takes more lines asks for more than sizeHint() does. The 60 is the width kept for
    // text.
    return {leadingWidth() + m_options.padding.left() + m_options.padding.right() + 60,
        m_options.padding.top() + contentHeight(width() > 0 ? width() : 360) + m_options.padding.bottom()};
}

// Positions are computed as if left to right and then passed through mirror(), so the arithmetic
// exists only once. The leading part is placed first, then the trailing one, and the text gets
// what is left between them.
void AppPreferenceTile::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    const QRect inner = rect().marginsRemoved(m_options.padding);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // QRect::right() is the last pixel inside, hence the - 1: in a 360 wide row a rectangle at 12
    // with width 38 ends at 49 and moves to 310, again 12 from the edge.
    const auto mirror
        = [&](QRect r) { return rtl ? QRect(width() - r.right() - 1, r.top(), r.width(), r.height()) : r; };
    int x = inner.left();
    if (m_options.leading) {
        const QSize s = m_options.leading->sizeHint();
        m_options.leading->setGeometry(
            mirror(QRect(x, inner.center().y() - s.height() / 2, s.width(), s.height())));
    }
    // Advances also without a leading control, since paintEvent() draws the badge in that space.
    x += leadingWidth();
    int end = inner.right() + 1;
    if (m_options.trailing) {
        const QSize s = m_options.trailing->sizeHint();
        const int w = std::min(s.width(), trailingMaxWidth(width()));
        m_options.trailing->setGeometry(
            mirror(QRect(end - w, inner.center().y() - s.height() / 2, w, s.height())));
    }
    // endWidth() also covers the chevron, which is painted and has no widget to place.
    end -= endWidth(width());
    const int textWidth = std::max(0, end - x);
    const int titleHeight = m_title->sizeHint().height();
    int subtitleHeight = 0;
    if (!m_options.subtitle.isEmpty()) {
        const QFontMetrics fm(m_subtitle->font());
        const int lines = std::min(3,
            std::max(1,
                fm.boundingRect(
                      QRect(0, 0, std::max(1, textWidth), 10000), Qt::TextWordWrap, m_options.subtitle)
                        .height()
                    / std::max(1, fm.lineSpacing())));
        subtitleHeight = lines * fm.lineSpacing();
    }
    // Title and subtitle are centred as one block; without a subtitle the gap of 2 is dropped too.
    const int block = titleHeight + (subtitleHeight ? 2 + subtitleHeight : 0);
    int y = inner.center().y() - block / 2 + 1;
    m_title->setGeometry(mirror(QRect(x, y, textWidth, titleHeight)));
    // Elided from the full title in the options, not from the label's present text, so that a row
    // made wider again gets the lost letters back.
    m_title->setText(m_title->fontMetrics().elidedText(m_options.title, Qt::ElideRight, textWidth));
    if (subtitleHeight)
        m_subtitle->setGeometry(mirror(QRect(x, y + titleHeight + 2, textWidth, subtitleHeight)));
}

// Paints the pressed tint, focus ring, badge and chevron; the labels and given controls are child
// widgets and draw themselves on top.
void AppPreferenceTile::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect inner = rect().marginsRemoved(m_options.padding);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (isDown())
        p.fillRect(rect(), qc(colors::withAlpha(th.scheme.onSurface, 0.06)));
    if (hasFocus())
        KitPaint::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 12, 0, th.scheme.primary, 1.5);
    // A given leading control already stands in the badge's place, so the badge and its icon are
    // left out.
    if (!m_options.leading) {
        const double x = rtl ? inner.right() + 1 - badgeSize : inner.left();
        const QRectF badge(x, inner.center().y() - badgeSize / 2.0 + 0.5, badgeSize, badgeSize);
        KitPaint::roundedBox(p, badge, 12, colors::withAlpha(th.scheme.onSurface, 0.05));
        KitPaint::icon(p, badge, m_options.icon, 19, th.scheme.onSurfaceVariant);
    }
    if (showsChevron()) {
        const double x = rtl ? inner.left() : inner.right() + 1 - 20;
        // The icon as well as its position depends on the direction, so the chevron points away
        // from the text in both.
        KitPaint::icon(p, QRectF(x, inner.center().y() - 9.5, 20, 20),
            rtl ? NavIcon::chevronLeft : NavIcon::chevronRight, 20, th.scheme.onSurfaceVariant);
    }
}

void AppPreferenceTile::keyPressEvent(QKeyEvent *event)
{
    // An ignored key event goes on to the parent widget, so a row that cannot be tapped does not
    // swallow keys.
    if (!m_options.tappable) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

AppPreferenceSwitch::AppPreferenceSwitch(bool value, bool interactive, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(value);
    // Qt gives a disabled widget no clicks and leaves it out of the Tab order.
    setEnabled(interactive);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void AppPreferenceSwitch::setValue(bool value)
{
    // setChecked() would emit toggled(); blocking it keeps a value set by code from looking like a
    // change made by the user.
    QSignalBlocker block(this);
    setChecked(value);
    update();
}

QRgb AppPreferenceSwitch::trackColor() const
{
    const ColorScheme &s = KitTheme::current().scheme;
    return isChecked() ? AppAccentStyle::lightPrimary(s) : s.surfaceContainerHighest;
}

QRgb AppPreferenceSwitch::thumbColor() const
{
    const ColorScheme &s = KitTheme::current().scheme;
    return isChecked() ? s.primary : s.onSurfaceVariant;
}

// Zero doubles as the sign for no outline, and paintEvent() derives the pen width from it.
QRgb AppPreferenceSwitch::outlineColor() const
{
    return isChecked() ? 0 : KitTheme::current().scheme.outlineVariant;
}

void AppPreferenceSwitch::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.38);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    KitPaint::roundedBox(p, track, track.height() / 2, trackColor(), outlineColor(), outlineColor() ? 2 : 0);
    // The thumb grows when on. At the size hint of 52 by 32 the track is 50 by 30: on gives a
    // diameter of 22 centred at x = 51 - 4 - 11 = 36, off gives 16 centred at 1 + 7 + 8 = 16.
    const double d = isChecked() ? track.height() - 8 : track.height() - 14;
    const double cx = isChecked() ? track.right() - 4 - d / 2 : track.left() + 7 + d / 2;
    KitPaint::roundedBox(p, QRectF(cx - d / 2, track.center().y() - d / 2, d, d), d / 2, thumbColor());
    if (hasFocus())
        KitPaint::roundedBox(p, track, track.height() / 2, 0, th.scheme.primary, 1.5);
}

// The switch is created without a parent, because the tile adopts it when it is handed over as
// leading or trailing control. It must therefore exist before the tile is built.
AppPreferenceSwitchTile::AppPreferenceSwitchTile(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options),
      m_switch(new AppPreferenceSwitch(options.value, options.interactive))
{
    if (!m_options.switchName.isEmpty())
        m_switch->setObjectName(m_options.switchName);
    // The switch has no text of its own, so a screen reader gets the row's title for it.
    m_switch->setAccessibleName(m_options.title);
    AppPreferenceTile::Options tile {.icon = m_options.icon,
        .title = m_options.title,
        .tappable = m_options.interactive,
        .padding = {5, 4, 5, 4}};
    (m_options.switchLeading ? tile.leading : tile.trailing) = m_switch;
    // The tile is only now given its options, after the switch has been put into one of the two
    // slots; it reads them in its constructor.
    m_tile = new AppPreferenceTile(tile, this);
    // The switch is the one stop in the tab order; the tile only takes the mouse.
    m_tile->setFocusPolicy(Qt::NoFocus);
    m_tile->setFocusProxy(m_switch);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tile);
    // Reads the stored value at the moment of the click and stores nothing, so repeated clicks ask
    // for the same value until the caller answers with setValue().
    const auto ask = [this] {
        if (m_options.interactive)
            emit changed(!value());
    };
    connect(m_tile, &QAbstractButton::clicked, this, ask);
    // The switch flips itself on a click; the caller owns the value.
    connect(m_switch, &QAbstractButton::clicked, this, [this, ask] {
        // With a stored value of false, the click checks the switch, this line unchecks it, and
        // changed(true) goes out; the switch turns on only if setValue(true) follows.
        m_switch->setValue(m_options.value);
        ask();
    });
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

// Emits no changed(), so a handler may call it directly without starting a loop.
void AppPreferenceSwitchTile::setValue(bool value)
{
    m_options.value = value;
    m_switch->setValue(value);
}

// The icon is seen only with a trailing switch, as the tile draws no badge beside a leading
// control.
void AppPreferenceSwitchTile::setIcon(char32_t icon)
{
    m_options.icon = icon;
    m_tile->setIcon(icon);
}

bool AppPreferenceSwitchTile::value() const
{
    return m_options.value;
}

// The tile on top fills no background while at rest, so this panel shows through around its
// contents.
void AppPreferenceSwitchTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KitPaint::roundedBox(p, QRectF(rect()), 14, KitTheme::current().scheme.surfaceContainerLow);
}

namespace {

// A line one pixel high. Its object name is what dividerCount() searches for, so both strings must
// stay the same.
class GroupDivider : public QWidget {
public:
    GroupDivider()
    {
        setFixedHeight(1);
        setObjectName(QStringLiteral("preferenceGroupDivider"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), qc(colors::withAlpha(KitTheme::current().scheme.outlineVariant, 0.42)));
    }
};

} // namespace

// The layout makes the rows children of the group, which then owns them. A divider goes before
// each row but the first, so three rows get two dividers and an empty list gets none.
PreferenceOptionsGroup::PreferenceOptionsGroup(const QList<QWidget *> &options, QWidget *parent)
    : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (i > 0)
            col->addWidget(new GroupDivider);
        col->addWidget(options[i]);
    }
    // Repainting the group also repaints the dividers lying on it, so they need no connection of
    // their own.
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

QRgb PreferenceOptionsGroup::background() const
{
    const Theme &th = KitTheme::current();
    return th.isDark() ? th.scheme.surfaceContainer : th.scheme.surfaceContainerLowest;
}

int PreferenceOptionsGroup::dividerCount() const
{
    return int(findChildren<QWidget *>(QStringLiteral("preferenceGroupDivider")).size());
}

void PreferenceOptionsGroup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KitPaint::roundedBox(p, QRectF(rect()), 16, background());
}

// The look follows m_selected, which is set here and not changed by a click, while the checked
// state tells accessibility tools about the choice. Showing another selection takes a new row.
PreferenceOptionRow::PreferenceOptionRow(char32_t icon, const QString &title, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_selected(selected)
{
    setText(literalButtonText(title));
    setAccessibleName(title);
    setCheckable(true);
    setChecked(selected);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

QRgb PreferenceOptionRow::titleColor() const
{
    const ColorScheme &s = KitTheme::current().scheme;
    return colors::withAlpha(m_selected ? s.primary : s.onSurface, 0.85);
}

QSize PreferenceOptionRow::sizeHint() const
{
    const QFontMetrics fm(KitTheme::current().text.bodyLarge.withWeight(600).font());
    // Reserves room for the check circle whether selected or not, so the wanted width does not
    // depend on the selection.
    return {14 + 22 + 10 + fm.horizontalAdvance(shownButtonText(text())) + 10 + 20 + 14,
        std::max(52, fm.height() + 16)};
}

void PreferenceOptionRow::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected)
        p.fillRect(rect(), qc(colors::withAlpha(th.scheme.primary, 0.08)));
    if (isDown())
        p.fillRect(rect(), qc(colors::withAlpha(th.scheme.onSurface, 0.06)));
    if (hasFocus())
        KitPaint::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 8, 0, th.scheme.primary, 1.5);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Takes a distance from the start edge and a width and returns the left coordinate; right to
    // left in a 360 wide row the icon at 14 with width 22 lands at 324.
    const auto x = [&](double left, double w) { return rtl ? width() - left - w : left; };
    const double cy = height() / 2.0;
    KitPaint::icon(p, QRectF(x(14, 22), cy - 11, 22, 22), m_icon, 22, titleColor());
    // The text ends earlier when the check circle is shown: at width 360 it runs from 46 to 316 if
    // selected, else to 346.
    const double end = m_selected ? width() - 14 - 20 - 10 : width() - 14;
    p.setFont(th.text.bodyLarge.withWeight(600).font());
    p.setPen(qc(titleColor()));
    const QRectF label(x(14 + 22 + 10, end - 46), 0, end - 46, height());
    p.drawText(label, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
        p.fontMetrics().elidedText(shownButtonText(text()), Qt::ElideRight, int(label.width())));
    if (m_selected)
        KitPaint::icon(p, QRectF(x(width() - 14 - 20, 20), cy - 10, 20, 20), NavIcon::checkCircle, 20,
            th.scheme.primary);
}

} // namespace core
