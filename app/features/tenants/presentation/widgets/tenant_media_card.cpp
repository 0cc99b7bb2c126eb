/*
 * Shows one tenant file as a card with a heading, a preview and buttons to pick or remove it.
 * setTexts and setContent each replace their whole value and call render(), which derives labels,
 * visibility, styling and the preview from the two. Button clicks are passed on as signals and
 * change nothing in the card, so the owner has to answer with a new setContent.
 */
#include "features/tenants/presentation/widgets/tenant_media_card.h"

#include "core/kit/adaptive_media_image.h"
#include "core/kit/kit_theme.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lease {

namespace {

constexpr char32_t brokenImageIcon = 0xe3ad;
constexpr char32_t checkIcon = 0xe86c;
constexpr int previewHeight = 150;

// Gives the "#rrggbb" form that style sheets accept; alpha is dropped, so 0xff336699 becomes
// "#336699".
QString cssColour(QRgb colour)
{
    return QColor::fromRgb(colour).name();
}

} // namespace

// objectName is also the style sheet selector in render() and the stem of the button names, so it
// has to be a valid selector name: "photo" gives "photoPick" and "photoRemove".
TenantMediaCard::TenantMediaCard(char32_t icon, const QString &objectName, QWidget *parent)
    : QFrame(parent), m_icon(icon)
{
    setObjectName(objectName);
    const Theme &theme = core::KitTheme::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new LeaseIconTile(icon, 20, QSize(24, 24), theme.scheme.primary, 0, 0, this));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("tenantMediaTitle"));
    m_title->setWordWrap(true);
    heading->addWidget(m_title, 1);
    m_check = new LeaseIconTile(checkIcon, 18, QSize(24, 24), theme.scheme.primary, 0, 0, this);
    heading->addWidget(m_check);
    column->addLayout(heading);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("tenantMediaFrame"));
    frame->setFixedHeight(previewHeight);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(2, 2, 2, 2);
    // While no image can be shown: a broken image when there is one, else the card's own icon.
    QPointer<TenantMediaCard> self(this);
    m_preview = new core::AdaptiveMediaImage(
        {}, {}, core::ImageFit::contain,
        [self](const QString &) -> QWidget * {
            // Read on each call, so a placeholder built later uses the theme of that moment.
            const Theme &now = core::KitTheme::current();
            const char32_t shown
                = self && self->m_content.holdsMedia() ? brokenImageIcon : (self ? self->m_icon : 0);
            auto *centred = new QWidget;
            auto *layout = new QHBoxLayout(centred);
            layout->addWidget(new LeaseIconTile(shown, 40, QSize(72, 72), now.scheme.onSurfaceVariant, 0, 0),
                0, Qt::AlignCenter);
            return centred;
        },
        frame);
    frameLayout->addWidget(m_preview);
    column->addWidget(frame);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_pick = new QPushButton(this);
    m_pick->setObjectName(objectName + QStringLiteral("Pick"));
    buttons->addWidget(m_pick, 1);
    m_remove = new QPushButton(this);
    m_remove->setObjectName(objectName + QStringLiteral("Remove"));
    buttons->addWidget(m_remove);
    column->addLayout(buttons);

    connect(m_pick, &QPushButton::clicked, this, &TenantMediaCard::pickRequested);
    connect(m_remove, &QPushButton::clicked, this, &TenantMediaCard::removeRequested);
    // Comes last because render() touches the labels, buttons and preview created above.
    render();
}

void TenantMediaCard::setTexts(Texts texts)
{
    m_texts = std::move(texts);
    render();
}

void TenantMediaCard::setContent(Content content)
{
    m_content = std::move(content);
    render();
}

void TenantMediaCard::render()
{
    const Theme &theme = core::KitTheme::current();
    const ColorScheme &s = theme.scheme;
    m_title->setText(m_texts.title);
    m_check->setVisible(m_content.holdsMedia());
    setAccessibleName(m_texts.title);
    // One arg() call with six values fills the markers in a single pass, so a percent sign in a
    // value is not expanded again. The border is dashed while the card is empty.
    setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; } "
                                 "#tenantMediaTitle { font-weight: 700; color: %3; } "
                                 "#tenantMediaFrame { border: 1px %4 %5; border-radius: 10px; } "
                                 "#%1Remove { color: %6; }")
                      .arg(objectName(), cssColour(s.surfaceContainer), cssColour(s.onSurface),
                          m_content.holdsMedia() ? QStringLiteral("solid") : QStringLiteral("dashed"),
                          cssColour(s.outlineVariant), cssColour(s.error)));
    setAttribute(Qt::WA_StyledBackground, true);

    const QByteArray bytes = m_content.picked.value_or(QByteArray());
    // A picked file leaves the source empty, so the preview gets either bytes or a url, not both.
    const QString source
        = m_content.picked || !m_content.hasExisting() ? QString() : m_content.existingUrl.trimmed();
    const std::optional<QByteArray> shownBytes = m_content.picked;
    // Reloads the preview just when its input changed, since render() also runs for new texts or a
    // lock. Comparing optionals keeps "nothing picked" apart from an empty file. The last test
    // clears a picture that is still showing after the media is gone.
    if (shownBytes != m_shownBytes || source != m_shownSource
        || (!m_content.holdsMedia() && m_preview->hasPicture())) {
        m_shownBytes = shownBytes;
        m_shownSource = source;
        m_preview->setMedia(bytes, source);
    }

    // Preparing comes first, so its text shows even when the card already holds media.
    const QString pickText = m_content.preparing ? m_texts.preparing
        : m_content.holdsMedia()                 ? m_texts.replace
                                                 : m_texts.choose;
    m_pick->setText(pickText);
    m_pick->setAccessibleName(m_texts.title + QStringLiteral(": ") + pickText);
    m_pick->setEnabled(!m_content.preparing && !m_content.locked);
    m_remove->setVisible(m_content.canRemove());
    m_remove->setText(m_texts.remove);
    m_remove->setToolTip(m_texts.remove);
    m_remove->setAccessibleName(m_texts.title + QStringLiteral(": ") + m_texts.remove);
    // Disabled under the same conditions as picking, so the file cannot be removed while a new one
    // is being prepared.
    m_remove->setEnabled(!m_content.preparing && !m_content.locked);
}

} // namespace lease
