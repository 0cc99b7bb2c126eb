/*
 * Paints a rounded gradient banner with a user's initials, name, e-mail and an edit button. The
 * constructor copies the content, builds the child widgets and registers applyTheme, which sets
 * their fonts and colours; the banner itself is drawn in paintEvent from the current theme. Each
 * resize runs arrange, which turns one box layout between a row and a column. The content is fixed
 * for the life of the widget, so changed user data needs a new header.
 */
#include "features/settings/presentation/widgets/settings_profile_header.h"

#include "core/kit/kit_theme.h"
#include "features/settings/presentation/widgets/settings_icons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace settings {

namespace {

// Starts from a body style for everything but the family and the size; the line height equals the
// size, which keeps the glyph's line box square with it.
TextStyle iconStyle(const Theme &theme, double size)
{
    TextStyle style = theme.text.bodyMedium;
    style.family = core::KitIcon::family();
    style.size = size;
    style.height = size;
    return style;
}

} // namespace

QString SettingsProfileHeader::initials(const QString &firstName, const QString &lastName)
{
    QString letters;
    // Names are trimmed before the first letter is taken, so " selam" and "bekele" give "SB". A
    // blank name adds nothing, and at(0) is never reached on an empty string.
    if (!firstName.trimmed().isEmpty())
        letters += firstName.trimmed().at(0);
    if (!lastName.trimmed().isEmpty())
        letters += lastName.trimmed().at(0);
    return letters.toUpper();
}

SettingsProfileHeader::SettingsProfileHeader(
    const Content &content, std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("settings-profile-header"));
    m_avatar = new QLabel(initials(content.firstName, content.lastName), this);
    m_avatar->setObjectName(QStringLiteral("settings-profile-initials"));
    m_avatar->setAlignment(Qt::AlignCenter);
    // The size is fixed before applyTheme runs, because the corner radius there is half of this
    // width.
    const int avatar = content.compact ? 52 : 68;
    m_avatar->setFixedSize(avatar, avatar);
    m_name = new QLabel(nameText(), this);
    m_name->setObjectName(QStringLiteral("settings-profile-name"));
    m_name->setWordWrap(true);
    m_email = new QLabel(content.email, this);
    m_email->setObjectName(QStringLiteral("settings-profile-email"));
    m_email->setWordWrap(true);
    m_edit = new QPushButton(QString::fromUcs4(&SettingsIcon::edit, 1) + u' ' + content.editLabel, this);
    m_edit->setText(content.editLabel);
    m_edit->setObjectName(QStringLiteral("settings-profile-edit"));
    m_edit->setAccessibleName(content.editLabel);
    // A height of 40 matches the 20px corner radius in applyTheme's style sheet, which makes the
    // ends of the button half circles.
    m_edit->setMinimumHeight(40);
    m_edit->setCursor(Qt::PointingHandCursor);
    connect(m_edit, &QPushButton::clicked, this, [onEdit = std::move(onEdit)] {
        if (onEdit)
            onEdit();
    });

    auto *identity = new QWidget(this);
    auto *identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(0, 0, 0, 0);
    identityRow->setSpacing(content.compact ? 12 : 18);
    identityRow->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The stretches above and below keep the two texts together at the middle of the avatar's
    // height.
    texts->addStretch();
    texts->addWidget(m_name);
    texts->addWidget(m_email);
    texts->addStretch();
    identityRow->addLayout(texts, 1);

    // Starts as a column, in step with m_beside being false, so a narrow header passes its first
    // arrange without a change.
    m_row = new QBoxLayout(QBoxLayout::TopToBottom, this);
    const int pad = content.compact ? 16 : 24;
    m_row->setContentsMargins(pad, pad, pad, pad);
    m_row->setSpacing(14);
    m_row->addWidget(identity, 1);
    m_row->addWidget(m_edit, 0, Qt::AlignLeft);
    // Comes last because applyTheme uses the labels and the button made above.
    core::followTheme(this, [this] { applyTheme(); });
}

QString SettingsProfileHeader::nameText() const
{
    // Trimming the joined text also removes the space left by one missing name: "Selam" and ""
    // give "Selam". With both empty only the space remains, and the fallback name is used.
    const QString name = (m_content.firstName + u' ' + m_content.lastName).trimmed();
    return name.isEmpty() ? m_content.fallbackName : name;
}

QString SettingsProfileHeader::emailText() const
{
    return m_email->text();
}

void SettingsProfileHeader::applyTheme()
{
    const Theme &th = core::KitTheme::current();
    const QRgb foreground = AppAccentStyle::bannerForeground(th);
    // Changes a copy of the widget's palette, so its other colours stay as they were. Setting both
    // text roles lets the same helper serve labels and buttons.
    auto paint = [](QWidget *widget, QRgb color, const TextStyle &style) {
        widget->setFont(style.font());
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, core::qc(color));
        palette.setColor(QPalette::ButtonText, core::qc(color));
        widget->setPalette(palette);
    };
    paint(
        m_name, foreground, (m_content.compact ? th.text.titleLarge : th.text.headlineSmall).withWeight(700));
    paint(m_email, colors::withAlpha(foreground, 0.75),
        m_content.compact ? th.text.bodyMedium : th.text.bodyLarge);
    paint(m_avatar, AppAccentStyle::bannerControlForeground(th),
        (m_content.compact ? th.text.titleLarge : th.text.headlineSmall).withWeight(700));
    const QRgb controlBack = AppAccentStyle::bannerControlBackground(th);
    const QRgb controlFore = AppAccentStyle::bannerControlForeground(th);
    // Half of the width makes a circle: 68 gives a radius of 34, 52 gives 26. HexArgb keeps the
    // alpha of the colour in the style sheet.
    m_avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                .arg(core::qc(controlBack).name(QColor::HexArgb))
                                .arg(m_avatar->width() / 2));
    m_edit->setFont(th.text.labelLarge.font());
    // The text colour fills both places marked %2, the label and the focus border, so the focused
    // button is outlined in its own text colour.
    m_edit->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                       " padding: 0 20px; } QPushButton:focus { border: 2px solid %2; }")
            .arg(core::qc(controlBack).name(QColor::HexArgb), core::qc(controlFore).name(QColor::HexArgb)));
    // The gradient and the mark are read from the theme only while painting, so the banner needs a
    // repaint of its own.
    update();
}

void SettingsProfileHeader::arrange()
{
    // At a width of 700 the button stands beside the identity, at 699 below it.
    const bool beside = width() >= actionsBesideMinWidth;
    // Runs on each resize; leaving early when nothing changes avoids needless layout work.
    if (beside == m_beside && m_row->count() > 0
        && m_row->direction() == (beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
        return;
    m_beside = beside;
    m_row->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The alignment has to turn with the direction: at the right end and centred in a row, at the
    // left edge in a column.
    m_row->setAlignment(m_edit, beside ? Qt::AlignVCenter | Qt::AlignRight : Qt::AlignLeft);
}

void SettingsProfileHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void SettingsProfileHeader::paintEvent(QPaintEvent *)
{
    const Theme &th = core::KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    const QList<QRgb> stops = AppAccentStyle::prominentGradient(th);
    // Spreads the colours evenly: three stops land at 0, 0.5 and 1. A single stop is placed at 0,
    // since the division would otherwise be by zero.
    for (qsizetype i = 0; i < stops.size(); ++i)
        gradient.setColorAt(stops.size() == 1 ? 0 : double(i) / double(stops.size() - 1), core::qc(stops[i]));
    QPainterPath shape;
    shape.addRoundedRect(box, 24, 24);
    p.fillPath(shape, gradient);
    // A large, faint account mark cut off at the bottom end corner.
    p.setClipPath(shape);
    // The mark grows with the banner up to 180: a height of 100 gives 130, while 150 would give
    // 195 and is held at 180.
    const double size = std::min(box.height() * 1.3, 180.0);
    QFont mark = iconStyle(th, size).font();
    mark.setPixelSize(int(size));
    p.setFont(mark);
    p.setPen(core::qc(colors::withAlpha(AppAccentStyle::bannerForeground(th), 0.05)));
    // A fifth of the square lies past the right edge and a quarter below the bottom; the clip set
    // above cuts both off. For a size of 100 that is about 20 and 25 pixels.
    const QRectF markBox(box.right() - size * 0.8, box.bottom() - size * 0.75, size, size);
    p.drawText(markBox, Qt::AlignCenter, QString::fromUcs4(&SettingsIcon::accountCircle, 1));
}

} // namespace settings
