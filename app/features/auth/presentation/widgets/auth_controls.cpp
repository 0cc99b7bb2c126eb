/*
 * Builds the themed controls that the account pages share: buttons, section cards, an agreement
 * text with links, pictures, the Google button, and the theme and language pickers. Colours and
 * fonts are taken from the Theme passed in while a control is built and are not read again here,
 * so a control keeps the look it was built with. Custom-drawn widgets store those values in
 * members and use them in paintEvent, while the others receive them through palettes or option
 * structs. User actions leave through Qt signals or the callbacks handed to the constructors, and
 * sign-in progress comes back into the Google control through setAuthState.
 */
#include "features/auth/presentation/widgets/auth_controls.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/kit/tile_action_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace auth {

namespace {

// Replaces the alpha of the colour and drops the one it had. `alpha` runs from 0 to 1 and is
// rounded to a byte: 0.5 gives 127.5, stored as 128. A value outside that range would not fit the
// byte.
QRgb withAlpha(QRgb color, double alpha)
{
    return qRgba(qRed(color), qGreen(color), qBlue(color), int(std::lround(alpha * 255)));
}

// Sets the same colour for three palette roles because labels, check boxes and buttons do not all
// draw their text with the same one. setColor without a group covers the disabled state too, so a
// disabled widget keeps this colour unless its style changes it.
void setTextLook(QWidget *widget, const TextStyle &style, QRgb color)
{
    widget->setFont(style.font());
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    pal.setColor(QPalette::Text, core::qc(color));
    pal.setColor(QPalette::ButtonText, core::qc(color));
    widget->setPalette(pal);
}

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

// The label, icon and loading colours are all set to onSurface because the fill is a light accent.
// The size policy goes with fullWidth: the layout may stretch the button sideways, but its height
// stays fixed.
core::TileActionButton *authPrimaryButton(
    const Theme &theme, const QString &label, char32_t icon, QWidget *parent)
{
    core::TileActionButton::Options options;
    options.label = label;
    options.icon = icon;
    options.backgroundColor = AppAccentStyle::lightPrimary(theme.scheme);
    options.labelColor = theme.scheme.onSurface;
    options.iconColor = theme.scheme.onSurface;
    options.loadingColor = theme.scheme.onSurface;
    options.showBorder = false;
    options.fullWidth = true;
    options.height = 48;
    options.radius = 16;
    options.fontWeight = 700;
    options.fontSize = 14;
    auto *button = new core::TileActionButton(options, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// Differs from the primary button by its border and by leaving the background and the font size at
// the defaults of Options. The height comes from the caller, while the radius stays 16 whatever
// that height is.
core::TileActionButton *authOutlinedButton(
    const Theme &theme, const QString &label, char32_t icon, int height, QWidget *parent)
{
    core::TileActionButton::Options options;
    options.label = label;
    options.icon = icon;
    options.labelColor = theme.scheme.onSurface;
    options.iconColor = theme.scheme.onSurface;
    options.loadingColor = theme.scheme.onSurface;
    options.borderColor = theme.scheme.outlineVariant;
    options.showBorder = true;
    options.fullWidth = true;
    options.height = height;
    options.radius = 16;
    options.fontWeight = 600;
    auto *button = new core::TileActionButton(options, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

QPushButton *authLinkButton(const Theme &theme, const QString &label, int weight, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(label);
    QFont font = theme.text.labelLarge.withWeight(weight).font();
    font.setUnderline(true);
    button->setFont(font);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, core::qc(theme.scheme.primary));
    button->setPalette(pal);
    // Maximum keeps the link no wider than its text, so the empty space beside it in a layout does
    // not react to clicks.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// Lays out the head row and, when there is content, the divider and the content below it. Each
// colour left unset in `colors` falls back to the theme. The card becomes the parent of `content`
// and so deletes it; a null `content` gives a card with the head only.
AuthSectionCard::AuthSectionCard(const Theme &theme, char32_t icon, const QString &title,
    const QString &subtitle, QWidget *content, Colors colors, QWidget *parent)
    : QWidget(parent), m_fill(colors.card.value_or(theme.scheme.surfaceContainerLow)),
      m_divider(withAlpha(theme.scheme.outlineVariant, 0.7)), m_title(new QLabel(title, this)),
      m_dividerLine(new QWidget(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    // The 0 is the border argument, written out only to reach the parent argument after it.
    auto *iconBox
        = new AuthArtwork(icon, 38, 12, colors.iconBackground.value_or(theme.scheme.surfaceContainerHighest),
            colors.icon.value_or(theme.scheme.onSurfaceVariant), 0, this);
    // AuthArtwork gives no size hint of its own, so without a fixed size the layout could squeeze
    // the box away.
    iconBox->setFixedSize(38, 38);
    head->addWidget(iconBox, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 1, 0, 0);
    texts->setSpacing(3);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    m_title->setWordWrap(true);
    setTextLook(
        m_title, theme.text.titleSmall.withWeight(700), colors.title.value_or(theme.scheme.onSurface));
    texts->addWidget(m_title);
    auto *sub = new QLabel(subtitle, this);
    sub->setObjectName(QStringLiteral("sectionSubtitle"));
    sub->setWordWrap(true);
    setTextLook(sub, theme.text.bodySmall, colors.subtitle.value_or(theme.scheme.onSurfaceVariant));
    texts->addWidget(sub);
    head->addLayout(texts, 1);
    column->addLayout(head);
    // This widget only reserves one pixel of height in the layout; paintEvent reads its geometry
    // and draws the line there. Without content it is hidden and never enters the layout, which
    // also stops the drawing.
    m_dividerLine->setFixedHeight(1);
    m_dividerLine->setVisible(content != nullptr);
    if (content) {
        column->addSpacing(16);
        column->addWidget(m_dividerLine);
        column->addSpacing(16);
        content->setParent(this);
        column->addWidget(content);
    }
}

// Fills all five optionals, so no theme fallback applies to an error card. The divider has no
// entry in Colors and keeps its outlineVariant colour.
AuthSectionCard::Colors AuthSectionCard::errorColors(const Theme &theme)
{
    Colors colors;
    colors.card = theme.scheme.errorContainer;
    colors.iconBackground = theme.scheme.error;
    colors.icon = theme.scheme.onError;
    colors.title = theme.scheme.onErrorContainer;
    colors.subtitle = theme.scheme.onErrorContainer;
    return colors;
}

// The fill has to come first, since the divider is drawn on top of it. Child widgets paint after
// their parent, so the title, icon and content appear above both.
void AuthSectionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(p, QRectF(rect()), 16, m_fill);
    if (m_dividerLine->isVisible())
        p.fillRect(m_dividerLine->geometry(), core::qc(m_divider));
}

AuthCheckRow::AuthCheckRow(const Theme &theme, const QString &label, bool value, QWidget *parent)
    : QCheckBox(label, parent)
{
    setChecked(value);
    setAccessibleName(label);
    setTextLook(this, theme.text.bodyMedium, theme.scheme.onSurface);
    setMinimumHeight(40);
    setCursor(Qt::PointingHandCursor);
}

AuthOrDivider::AuthOrDivider(const Theme &theme, const QString &label, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(0);
    // Makes one rule per call, as a layout needs a separate widget on each side. A QFrame has no
    // frame shape by default, so the line is only its Window colour, and that is painted only
    // because autoFillBackground is on.
    auto line = [&] {
        auto *l = new QFrame(this);
        l->setFixedHeight(1);
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, core::qc(theme.scheme.outlineVariant));
        l->setPalette(pal);
        return l;
    };
    // Both rules have stretch 1 and the label has none, so they share the spare width equally and
    // the label stays centred.
    row->addWidget(line(), 1);
    auto *text = new QLabel(label, this);
    text->setContentsMargins(16, 4, 16, 4);
    setTextLook(text, theme.text.bodySmall, theme.scheme.onSurfaceVariant);
    row->addWidget(text);
    row->addWidget(line(), 1);
}

AgreementParts splitAgreement(const QString &text)
{
    // Only word characters count as a name, so "{}" or "{my terms}" stays ordinary text. Being
    // static, the pattern is built once.
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    AgreementParts parts;
    QList<QRegularExpressionMatch> matches;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    if (matches.isEmpty()) {
        parts.lead = text;
        return parts;
    }
    parts.lead = text.left(matches.first().capturedStart());
    for (qsizetype i = 0; i < matches.size(); ++i) {
        parts.names.append(matches[i].captured(1));
        if (i + 1 < matches.size())
            parts.gaps.append(text.mid(
                matches[i].capturedEnd(), matches[i + 1].capturedStart() - matches[i].capturedEnd()));
    }
    // The text after the last placeholder goes to the tail, so its gap is empty. The entry is
    // still needed: it keeps gaps as long as names, and the label's loop reads both with one
    // index.
    parts.gaps.append(QString());
    parts.tail = text.mid(matches.last().capturedEnd());
    return parts;
}

// Turns the parts into rich text with the lead, the placeholders with their gaps, and the tail
// each starting on a line of their own. `linkTexts` and `actions` are both looked up by
// placeholder name; a name without a link text is shown as it is.
AgreementSplitPlaceholders::AgreementSplitPlaceholders(const Theme &theme, const QString &text,
    std::map<QString, QString> linkTexts, std::map<QString, std::function<void()>> actions, QWidget *parent)
    : core::LinkLabel(parent)
{
    setObjectName(QStringLiteral("agreementText"));
    const AgreementParts parts = splitAgreement(text);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(8, 8, 8, 8);
    setTextLook(this, theme.text.bodySmall, theme.scheme.onSurfaceVariant);
    // The text is escaped even without links, because setLinkText is given markup elsewhere and a
    // "<" or "&" in a translation must show as typed.
    if (!parts.hasPlaceholders()) {
        setLinkText(htmlEscaped(text));
        return;
    }
    const QString link = QStringLiteral(
        "<a href=\"%1\" style=\"color:%2; font-weight:600; text-decoration:underline\">%3</a>");
    QString html = htmlEscaped(parts.lead.trimmed());
    // The break depends on the trimmed lead, so a text that starts with a placeholder does not
    // open with an empty line.
    if (!html.isEmpty())
        html += QStringLiteral("<br>");
    for (qsizetype i = 0; i < parts.names.size(); ++i) {
        const QString &name = parts.names[i];
        const auto label = linkTexts.find(name);
        const QString shown = htmlEscaped(label == linkTexts.end() ? name : label->second);
        // The placeholder's name becomes the href, which is the key the click handler below looks
        // up. It holds word characters only, so it needs no escaping there. The three-argument
        // arg() fills all places in one pass, so a "%1" inside a link text is not replaced again.
        if (actions.contains(name))
            html += link.arg(name, core::qc(theme.scheme.primary).name(), shown);
        else
            html += shown;
        html += htmlEscaped(parts.gaps[i]);
    }
    if (!parts.tail.trimmed().isEmpty())
        html += QStringLiteral("<br>") + htmlEscaped(parts.tail.trimmed());
    // Read as shown: the link texts, not the placeholders' names.
    setLinkText(html);
    // The map moves into the handler, so this must stay after the loop that still reads `actions`.
    // An entry may hold an empty function: its link is drawn, and the check on found->second keeps
    // a click from calling it.
    connect(this, &QLabel::linkActivated, this, [actions = std::move(actions)](const QString &name) {
        const auto found = actions.find(name);
        if (found != actions.end() && found->second)
            found->second();
    });
}

AuthArtwork *authIconArtwork(const Theme &theme, char32_t icon)
{
    return new AuthArtwork(icon, 120, 32, theme.scheme.surfaceContainerHigh, theme.scheme.onSurfaceVariant);
}

// The picture is loaded on the first call, which must come after the application object exists
// because it is a QPixmap. Later calls share the same pixel data. If loading fails the pixmap is
// null, and AuthArtwork then draws nothing.
QPixmap authSplashPicture()
{
    static const QPixmap picture(QStringLiteral(":/assets/images/splash.png"));
    return picture;
}

AuthArtwork::AuthArtwork(const QPixmap &picture, double width, bool floating, QRgb backdrop, QWidget *parent)
    : QWidget(parent), m_picture(picture), m_width(width), m_backdrop(backdrop)
{
    // Clicks pass through the picture to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A duration of 0 or less from the kit theme means no animation is made, and the picture rests
    // at offset 0.
    if (floating && core::KitTheme::instance().duration(floatPeriodMs) > 0) {
        m_float = new QVariantAnimation(this);
        m_float->setStartValue(-floatAmplitude);
        m_float->setEndValue(floatAmplitude);
        m_float->setDuration(floatPeriodMs);
        m_float->setEasingCurve(QEasingCurve::InOutSine);
        // Forward, then back: one up-and-down cycle every two periods.
        connect(m_float, &QVariantAnimation::finished, this, [this] {
            m_float->setDirection(m_float->direction() == QAbstractAnimation::Forward
                    ? QAbstractAnimation::Backward
                    : QAbstractAnimation::Forward);
            m_float->start();
        });
        connect(m_float, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_offset = v.toDouble();
            update();
        });
        m_float->start();
    }
}

// Leaves the picture null and makes no animation. A non-zero icon is what tells paintEvent to take
// the glyph branch.
AuthArtwork::AuthArtwork(
    char32_t icon, double box, double radius, QRgb fill, QRgb iconColor, QRgb border, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_box(box), m_radius(radius), m_fill(fill), m_iconColor(iconColor),
      m_border(border)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AuthArtwork::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_icon) {
        // The box shrinks to the smaller side of the widget but never grows past m_box. Radius and
        // glyph shrink with it: a box of 120 with radius 32 in a widget 60 high becomes 60 with
        // radius 16 and a glyph of 30.
        const double side = std::min({m_box, double(width()), double(height())});
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        core::KitPaint::roundedBox(p, box, m_radius * side / m_box, m_fill, m_border, m_border ? 1 : 0);
        core::KitPaint::icon(p, box, m_icon, side / 2, m_iconColor);
        return;
    }
    if (m_picture.isNull())
        return;
    // A backdrop keeps a light picture visible on a light page.
    const double inset = m_backdrop ? 14 : 0;
    // The picture keeps its proportions inside what is left after the backdrop's margin on each
    // side and 10 pixels of height for floating. In a widget 200 high without a backdrop it is at
    // most 190 high.
    QSizeF size
        = QSizeF(m_picture.size())
              .scaled(QSizeF(std::min(m_width, double(width())) - 2 * inset, height() - 2 * inset - 10),
                  Qt::KeepAspectRatio);
    // Half the offset is used, so -10 to 10 moves the picture 5 pixels either way, which is
    // exactly the 10 kept free above. A picture 190 high in a widget of 200 rests at y 5 and
    // travels between 0 and 10 without being cut.
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2 + m_offset * 0.5,
        size.width(), size.height());
    if (m_backdrop)
        core::KitPaint::roundedBox(p, target.adjusted(-inset, -inset, inset, inset), 24, m_backdrop);
    p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}

namespace {

// Google's own look: white, a grey border, dark text, the same when disabled but fainter.
class GoogleButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Draws the whole button itself with fixed colours, so neither the theme nor the style changes
    // its look. The opacity is set before anything is drawn and so fades box, icon and text
    // together.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.6);
        // The half-pixel inset puts the middle of the 1-pixel border on pixel centres, which keeps
        // it sharp and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        core::KitPaint::roundedBox(p, box, 16, 0xFFFFFFFF, 0xFF747775, 1);
        if (isDown())
            core::KitPaint::roundedBox(p, box, 16, 0x141F1F1F);
        if (hasFocus())
            core::KitPaint::roundedBox(p, box.adjusted(1, 1, -1, -1), 15, 0, 0xFF1F1F1F, 1.5);
        const QFontMetrics fm(font());
        const int textWidth = fm.horizontalAdvance(text()) + 2;
        // Icon (20), gap (10) and text are centred as one block. With a width of 300 and a text
        // width of 120 the block is 150 wide, so the icon starts at 75 and the text at 105. A
        // label too long for the space to the right of the icon is elided.
        const int full = 20 + 10 + textWidth;
        const int x = (width() - full) / 2;
        icon().paint(&p, QRect(x, (height() - 20) / 2, 20, 20));
        p.setPen(core::qc(0xFF1F1F1F));
        p.drawText(QRect(x + 30, 0, std::min(textWidth, width() - x - 30), height()),
            Qt::AlignVCenter | Qt::AlignLeft,
            fm.elidedText(text(), Qt::ElideRight, std::max(0, width() - x - 30)));
    }
};

} // namespace

GoogleAuthButton::GoogleAuthButton(
    const Theme &theme, const QString &label, const QString &cancelLabel, QWidget *parent)
    : QWidget(parent), m_button(new GoogleButton(label, this)), m_cancel(new QPushButton(cancelLabel, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_button->setObjectName(QStringLiteral("google-auth-button"));
    m_button->setAccessibleName(label);
    m_button->setMinimumHeight(48);
    m_button->setCursor(Qt::PointingHandCursor);
    QPalette pal = m_button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Button, Qt::white);
        pal.setColor(group, QPalette::ButtonText, core::qc(0xFF1F1F1F));
    }
    m_button->setPalette(pal);
    m_button->setFont(theme.text.labelLarge.withWeight(600).font());
    // The G mark drawn in Google's four colours.
    QPixmap mark(40, 40);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF ring(6, 6, 28, 28);
        // Each pair is a start angle and a span in degrees, counter-clockwise from three o'clock.
        // The spans 100, 80, 100 and 80 add up to 360 and each arc starts where the one before
        // ends, so there are no gaps; the last runs from 320 through 0 to 40. drawArc takes
        // sixteenths of a degree, hence the factor 16.
        const QList<std::pair<QColor, std::pair<int, int>>> arcs {{QColor(0xEA4335), {40, 100}},
            {QColor(0xFBBC05), {140, 80}}, {QColor(0x34A853), {220, 100}}, {QColor(0x4285F4), {320, 80}}};
        for (const auto &[color, span] : arcs) {
            p.setPen(QPen(color, 6, Qt::SolidLine, Qt::FlatCap));
            p.drawArc(ring, span.first * 16, span.second * 16);
        }
        p.fillRect(QRectF(20, 17, 15, 6), QColor(0x4285F4));
    }
    m_button->setIcon(QIcon(mark));
    m_button->setIconSize(QSize(20, 20));
    column->addWidget(m_button);
    m_cancel->setObjectName(QStringLiteral("google-cancel-button"));
    m_cancel->setAccessibleName(cancelLabel);
    m_cancel->setFlat(true);
    // Stays hidden until setAuthState reports a wait that can be cancelled.
    m_cancel->hide();
    column->addWidget(m_cancel);
    connect(m_button, &QPushButton::clicked, this, &GoogleAuthButton::requested);
    connect(m_cancel, &QPushButton::clicked, this, &GoogleAuthButton::cancelled);
}

// Derives both buttons from the given state alone, so calls may come in any order and repeat.
// Every loading state disables the main button, but only AuthGoogleLoading with canCancel shows
// Cancel; any other state gives a null pointer and hides it. Cancel is a sibling of the main
// button, so it stays clickable while that one is disabled.
void GoogleAuthButton::setAuthState(const AuthState &state)
{
    m_button->setEnabled(!isLoadingState(state));
    const auto *google = std::get_if<AuthGoogleLoading>(&state);
    m_cancel->setVisible(google && google->canCancel);
}

// `settings` is moved into m_settings before the body runs, so the code below must read the
// member, not the parameter. Each callback may be empty: the mode then counts as system, the
// language as "en", and a missing change callback makes its control do nothing.
AuthPreferenceControls::AuthPreferenceControls(const Theme &theme, AuthPreferenceSettings settings,
    std::function<QString(const QString &)> text, QWidget *parent)
    : QWidget(parent), m_settings(std::move(settings)), m_language(new QPushButton(this))
{
    setObjectName(QStringLiteral("authPreferenceControls"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const core::ThemeMode current = m_settings.themeMode ? m_settings.themeMode() : core::ThemeMode::system;
    core::CraftedDropdownOptions options;
    // The modes travel through the dropdown as plain ints in a QVariant and are cast back to
    // ThemeMode in the lambdas below.
    options.items = {QVariant(int(core::ThemeMode::system)), QVariant(int(core::ThemeMode::light)),
        QVariant(int(core::ThemeMode::dark))};
    options.value = QVariant(int(current));
    // An invalid value, the system mode and an unknown number all end in the "system" text. `text`
    // is captured by copy because the dropdown keeps this lambda after the constructor has
    // returned.
    auto label = [text](const QVariant &value) -> std::optional<QString> {
        if (!value.isValid())
            return text(QStringLiteral("system"));
        switch (core::ThemeMode(value.toInt())) {
        case core::ThemeMode::light:
            return text(QStringLiteral("light"));
        case core::ThemeMode::dark:
            return text(QStringLiteral("dark"));
        case core::ThemeMode::system:
            break;
        }
        return text(QStringLiteral("system"));
    };
    // Follows the label's cases, except that an invalid value gets an icon of its own instead of
    // the system one.
    auto icon = [](const QVariant &value) -> std::optional<char32_t> {
        if (!value.isValid())
            return char32_t(0xe8fd);
        switch (core::ThemeMode(value.toInt())) {
        case core::ThemeMode::light:
            return core::NavIcon::lightMode;
        case core::ThemeMode::dark:
            return core::NavIcon::darkMode;
        case core::ThemeMode::system:
            break;
        }
        return core::NavIcon::brightnessAuto;
    };
    options.triggerLabel = label;
    options.listItemLabel = label;
    options.itemLabel = label;
    options.triggerIcon = icon;
    options.listItemIcon = icon;
    options.width = 132;
    options.customButtonHeight = 40;
    options.customButtonRadius = 12;
    options.customButtonPadding = {10, 0, 10, 0};
    options.iconPadding = {0, 0, 6, 0};
    options.itemPadding = {10, 0, 10, 0};
    options.triggerChevronIcon = core::NavIcon::expandMore;
    options.textColor = theme.scheme.onSurface;
    options.iconColor = theme.scheme.onSurfaceVariant;
    // The current mode is asked for again at the moment of the choice, since it may have changed
    // after construction. Picking the mode already in use calls nothing, which keeps the promise
    // made in AuthPreferenceSettings.
    options.onChanged = [this](const QVariant &value) {
        if (!value.isValid() || !m_settings.changeThemeMode)
            return;
        const auto mode = core::ThemeMode(value.toInt());
        const core::ThemeMode now = m_settings.themeMode ? m_settings.themeMode() : core::ThemeMode::system;
        if (mode != now)
            m_settings.changeThemeMode(mode);
    };
    m_theme = new core::CraftedDropdownField(options, this);
    m_theme->setObjectName(QStringLiteral("authThemeMode"));
    m_theme->setCaption(text(QStringLiteral("theme")));
    row->addWidget(m_theme);

    const QString language = m_settings.language ? m_settings.language() : QStringLiteral("en");
    m_language->setObjectName(QStringLiteral("authLanguageButton"));
    // The button shows the current language, not the one a click leads to. Any code other than
    // "en" is shown as Amharic.
    m_language->setText(text(language == QStringLiteral("en") ? QStringLiteral("languageCodeEnglish")
                                                              : QStringLiteral("languageCodeAmharic")));
    m_language->setToolTip(text(QStringLiteral("changeAppLanguage")));
    m_language->setAccessibleName(text(QStringLiteral("changeAppLanguage")));
    m_language->setMinimumHeight(40);
    m_language->setFont(theme.text.labelLarge.withWeight(800).font());
    QPalette pal = m_language->palette();
    pal.setColor(QPalette::Button, core::qc(theme.scheme.surfaceContainerHigh));
    pal.setColor(QPalette::ButtonText, core::qc(theme.scheme.onSurface));
    m_language->setPalette(pal);
    // Switches between two languages: "en" leads to "am", and every other value leads back to
    // "en". The language is read at click time, so the result follows the setting and not the
    // button's text.
    connect(m_language, &QPushButton::clicked, this, [this] {
        const QString now = m_settings.language ? m_settings.language() : QStringLiteral("en");
        if (m_settings.changeLanguage)
            m_settings.changeLanguage(
                now == QStringLiteral("en") ? QStringLiteral("am") : QStringLiteral("en"));
    });
    row->addWidget(m_language);
}

} // namespace auth
