/*
 * Covers a whole window with a contract document, drawn as a picture or described by a card when
 * it is a PDF or cannot be drawn. open() creates the dialog as a child of the window, and the
 * constructor calls build(), which picks the body from the source. A change of theme or
 * translations runs build() again, replacing m_content while m_source, m_openStored and the
 * remembered focus stay. Both build() and placeholder() set m_title, so the title follows
 * whichever body was made last. Escape and the close button both end in dismiss(), after which the
 * dialog deletes itself.
 */
#include "features/lease/presentation/widgets/lease/contract_preview.h"

#include "core/kit/adaptive_media_image.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_theme.h"
#include "features/lease/presentation/widgets/common/lease_page_parts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_kit_rules.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace leasing {

bool ContractPreviewSource::isPdf() const
{
    // The flag counts only while there are picked bytes: with pickedIsPdf set but no bytes, the
    // stored path decides.
    if (hasPicked())
        return pickedIsPdf;
    return LeaseKitRules::isPdfPath(storedPath.trimmed());
}

namespace {

QRgb scrimOf(const Theme &theme)
{
    // A scrim of 0 counts as not set. Opaque black is 0xff000000, not 0, so a scheme that sets it
    // keeps it.
    return theme.scheme.scrim ? theme.scheme.scrim : qRgb(0, 0, 0);
}

} // namespace

ContractPreviewDialog::ContractPreviewDialog(
    const ContractPreviewSource &source, std::function<void()> openStored, QWidget *window)
    : QWidget(window), m_source(source), m_openStored(std::move(openStored))
{
    setObjectName(QStringLiteral("contractPreview"));
    // close() also deletes the dialog, so a pointer got from open() must not be used after the
    // preview is gone.
    setAttribute(Qt::WA_DeleteOnClose);
    // A click on the bare scrim puts the focus on the dialog, where keyPressEvent() sees Escape.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(SlangUtils::tr(QStringLiteral("previewContractDocument")));
    build();
    // Built again in the theme and the language in force.
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, &ContractPreviewDialog::build);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this,
        &ContractPreviewDialog::build);
    // No layout of the window manages this child, so its size is set by hand here and again by
    // eventFilter() at each resize. The window must not be null.
    window->installEventFilter(this);
    setGeometry(window->rect());
}

void ContractPreviewDialog::build()
{
    if (m_content) {
        // deleteLater() waits for the event loop; hiding takes the old content out of the layout
        // at once, so that it does not share the space with the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    // Set before the body is chosen, because placeholder() makes its widget a child of m_content.
    m_content = new QWidget(this);
    auto *grid = new QGridLayout(m_content);
    grid->setContentsMargins(0, 0, 0, 0);
    const ContractPreviewSource &source = m_source;
    QWidget *body = nullptr;
    // Picked bytes win over the stored path. A picked PDF gets no open button, as m_openStored
    // would open the stored document instead.
    if (source.hasPicked() && source.isPdf()) {
        body = placeholder(0xe415, QStringLiteral("contractPreviewSelectedPdf"),
            QStringLiteral("contractPreviewSelectedPdfMessage"), {});
    } else if (source.hasPicked()) {
        // Stands while the picture is shown; if the image widget asks for its fallback,
        // placeholder() puts its own title in m_title.
        m_title = SlangUtils::tr(QStringLiteral("previewContractDocument"));
        body = new core::AdaptiveMemoryImage(source.pickedBytes, 2400, [this](const QString &) {
            return placeholder(0xe873, QStringLiteral("contractPreviewDocument"),
                QStringLiteral("contractPreviewCannotRender"), {});
        });
    } else if (source.isPdf()) {
        // The one case that hands on m_openStored, and so the one card that can have an open
        // button.
        body = placeholder(0xe415, QStringLiteral("contractPreviewPdf"),
            QStringLiteral("contractPreviewPdfMessage"), m_openStored);
    } else {
        m_title = SlangUtils::tr(QStringLiteral("previewContractDocument"));
        body = new core::AdaptiveMediaImage(
            {}, source.storedPath.trimmed(), core::ImageFit::contain, [this](const QString &) {
                return placeholder(0xe3ad, QStringLiteral("contractPreviewUnavailable"),
                    QStringLiteral("contractPreviewUnavailableMessage"), {});
            });
    }
    // Comes before the corner is made: a widget given a new parent goes on top of its siblings and
    // would otherwise cover the close button.
    body->setParent(m_content);
    grid->addWidget(body, 0, 0);
    auto *close = new core::CraftedModalCloseButton([this] { dismiss(); }, m_content);
    close->setObjectName(QStringLiteral("contractPreviewClose"));
    close->setAccessibleName(SlangUtils::tr(QStringLiteral("close")));
    close->setToolTip(close->accessibleName());
    // 12 from the top end corner, over the body.
    auto *corner = new QWidget(m_content);
    auto *cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 12, 12, 0);
    cornerLayout->addWidget(close);
    // The same cell as the body, so the button lies over the document and takes no room from it.
    grid->addWidget(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    // The outer layout is made by the first build and reused by later ones; a widget can have only
    // one.
    if (!layout()) {
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
    }
    layout()->addWidget(m_content);
    // A child made under a parent that is already visible starts hidden, which is the case at each
    // rebuild.
    m_content->show();
}

ContractPreviewDialog *ContractPreviewDialog::open(
    const ContractPreviewSource &source, std::function<void()> openStored, QWidget *from)
{
    QWidget *window = from->window();
    auto *dialog = new ContractPreviewDialog(source, std::move(openStored), window);
    // Read before setFocus() below, or the dialog would remember itself and dismiss() could not
    // give the focus back.
    dialog->m_focusBefore = QApplication::focusWidget();
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    return dialog;
}

// Builds the centred card and also stores the translated title in m_title. The returned widget
// belongs to m_content and goes away with it at the next build.
QWidget *ContractPreviewDialog::placeholder(
    char32_t icon, const QString &titleKey, const QString &messageKey, const std::function<void()> &action)
{
    const Theme &theme = core::KitTheme::current();
    m_title = SlangUtils::tr(titleKey);
    auto *outer = new QWidget(m_content);
    auto *centre = new QVBoxLayout(outer);
    centre->setContentsMargins(24, 24, 24, 24);
    centre->addStretch();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *mark = new LeaseIconTile(icon, 58, QSize(64, 64), theme.scheme.primary, 0, 0, content);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto *title
        = leaseTextLabel(m_title, theme.text.titleLarge.withWeight(800), theme.scheme.onSurface, content);
    title->setObjectName(QStringLiteral("contractPreviewTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(7);
    auto *message = leaseTextLabel(
        SlangUtils::tr(messageKey), theme.text.bodyMedium, theme.scheme.onSurfaceVariant, content);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    // An empty function tests as false, so passing {} leaves the button out.
    if (action) {
        column->addSpacing(16);
        auto *open = leaseActionButton(
            SlangUtils::tr(QStringLiteral("openFile")), QStringLiteral("contractPreviewOpen"), content);
        open->setAccessibleName(open->text());
        // The lambda holds its own copy of the action, since the parameter is a reference that
        // need not outlive this call. Opening the file leaves the preview up.
        connect(open, &QPushButton::clicked, this, [action] { action(); });
        column->addWidget(open, 0, Qt::AlignHCenter);
    }
    LeaseCardSurface::Options surface;
    surface.padding = QMargins(28, 28, 28, 28);
    surface.borderRadius = 24;
    surface.color = theme.scheme.surfaceContainerHigh;
    auto *card = new LeaseCardSurface(content, surface, outer);
    card->setObjectName(QStringLiteral("contractPreviewCard"));
    // An upper limit only: a window 400 wide leaves 352 between the two margins of 24, and the
    // card stays within that.
    card->setMaximumWidth(420);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch();
    return outer;
}

void ContractPreviewDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // QColor::fromRgb drops the alpha, so the fill is opaque and nothing of the page shows
    // through.
    painter.fillRect(rect(), QColor::fromRgb(scrimOf(core::KitTheme::current())));
}

void ContractPreviewDialog::keyPressEvent(QKeyEvent *event)
{
    // Handled here and not passed on, so Escape does not also reach the window behind. Other keys
    // go to the base class.
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ContractPreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The window already has its new size when the event arrives. The result comes from the base
    // class, so the window still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ContractPreviewDialog::dismiss()
{
    // The guarded pointer is null if that widget was deleted meanwhile. Focus goes back first,
    // then closed() is sent while the dialog still exists, so a listener can still read
    // titleText(). Calling close() directly skips both steps.
    if (m_focusBefore)
        m_focusBefore->setFocus();
    emit closed();
    close();
}

} // namespace leasing
