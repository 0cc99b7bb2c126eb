/*
 * Shows a contract document as a layer over its window, either as a zoomable picture or as a card
 * of text. build() chooses the body from the source and runs again when the theme or the language
 * changes, replacing the whole content. Keys, buttons and the wheel all end in setZoom() of the
 * zoom view, which has place() size the picture and then sets the scroll bars. Zooming stays off
 * until the image widget reports a picture. Escape and the close button both go through dismiss().
 */
#include "features/leasing/presentation/widgets/contract_preview.h"

#include "core/kit/adaptive_media_image.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace leasing {

bool ContractPreviewSource::isPdf() const
{
    // A picked document wins over a stored path, so its own flag decides even when storedPath
    // names a file of the other kind.
    if (hasPicked())
        return pickedIsPdf;
    return LeaseKitRules::isPdfPath(storedPath.trimmed());
}

namespace {

QRgb scrimOf(const Theme &theme)
{
    // A scrim of 0 counts as not set and becomes opaque black.
    return theme.scheme.scrim ? theme.scheme.scrim : qRgb(0, 0, 0);
}

} // namespace

// `window` must not be null: it becomes the parent, and its size and resize events place the
// dialog.
ContractPreviewDialog::ContractPreviewDialog(
    const ContractPreviewSource &source, std::function<void()> openStored, QWidget *window)
    : QWidget(window), m_source(source), m_openStored(std::move(openStored))
{
    setObjectName(QStringLiteral("contractPreview"));
    // The close() in dismiss() also deletes the dialog, so a caller that keeps the pointer from
    // open() must not use it after closed().
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(SlangUtils::tr(QStringLiteral("previewContractDocument")));
    build();
    // Built again in the theme and the language in force.
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, &ContractPreviewDialog::build);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this,
        &ContractPreviewDialog::build);
    // No layout of the window holds this dialog, so eventFilter() has to follow the window's size.
    window->installEventFilter(this);
    setGeometry(window->rect());
}

// Rebuilding starts a picture again at zoom 1, because the zoom view is made anew; m_source and
// m_openStored are kept for this.
void ContractPreviewDialog::build()
{
    if (m_content) {
        // deleteLater() leaves the old content alive until control is back in the event loop, so
        // it is hidden at once to keep it from showing beside the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    // Cleared here because the old view still exists until its deferred deletion, and the PDF
    // branches set no new one; keys and zoom() would otherwise reach the old view.
    m_zoom = nullptr;
    auto *grid = new QGridLayout(m_content);
    grid->setContentsMargins(0, 0, 0, 0);
    const ContractPreviewSource &source = m_source;
    QWidget *body = nullptr;
    // The picked document is tested first. Its PDF card gets no action, since m_openStored opens
    // the stored document and not the picked one.
    if (source.hasPicked() && source.isPdf()) {
        body = placeholder(0xe415, QStringLiteral("contractPreviewSelectedPdf"),
            QStringLiteral("contractPreviewSelectedPdfMessage"), {});
    } else if (source.hasPicked()) {
        // The title is set before the image widget exists, because the fallback below calls
        // placeholder(), which puts its own title in m_title.
        m_title = SlangUtils::tr(QStringLiteral("previewContractDocument"));
        body = m_zoom = new ContractZoomView(
            new core::AdaptiveMemoryImage(source.pickedBytes, 2400, [this](const QString &) {
                return placeholder(0xe873, QStringLiteral("contractPreviewDocument"),
                    QStringLiteral("contractPreviewCannotRender"), {});
            }));
    } else if (source.isPdf()) {
        // When m_openStored is empty the card simply has no button.
        body = placeholder(0xe415, QStringLiteral("contractPreviewPdf"),
            QStringLiteral("contractPreviewPdfMessage"), m_openStored);
    } else {
        m_title = SlangUtils::tr(QStringLiteral("previewContractDocument"));
        body = m_zoom = new ContractZoomView(new core::AdaptiveMediaImage(
            {}, source.storedPath.trimmed(), core::ImageFit::contain, [this](const QString &) {
                return placeholder(0xe3ad, QStringLiteral("contractPreviewUnavailable"),
                    QStringLiteral("contractPreviewUnavailableMessage"), {});
            }));
    }
    body->setParent(m_content);
    // The body and the close button's corner share cell (0, 0), so they overlap; the corner is
    // made later and therefore lies on top.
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
    grid->addWidget(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    // The outer layout is made by the first build and used again by later ones, as a widget can
    // have only one layout.
    if (!layout()) {
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
    }
    layout()->addWidget(m_content);
    m_content->show();
}

ContractPreviewDialog *ContractPreviewDialog::open(
    const ContractPreviewSource &source, std::function<void()> openStored, QWidget *from)
{
    QWidget *window = from->window();
    auto *dialog = new ContractPreviewDialog(source, std::move(openStored), window);
    // Noted before setFocus() below moves the focus, so that dismiss() can give it back to the
    // widget that had it.
    dialog->m_focusBefore = QApplication::focusWidget();
    dialog->show();
    dialog->raise();
    // Without the focus, Escape and the zoom keys would not reach keyPressEvent().
    dialog->setFocus();
    return dialog;
}

// Makes the centred card and also changes m_title, so titleText() follows what is shown. m_content
// must already be the new content, as it becomes the parent.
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
    // An empty function means there is nothing to open, and the button is left out.
    if (action) {
        column->addSpacing(16);
        auto *open = leaseActionButton(
            SlangUtils::tr(QStringLiteral("openFile")), QStringLiteral("contractPreviewOpen"), content);
        open->setAccessibleName(open->text());
        // The lambda holds its own copy of `action`, because the reference parameter need not
        // outlive this call.
        connect(open, &QPushButton::clicked, this, [action] { action(); });
        column->addWidget(open, 0, Qt::AlignHCenter);
    }
    LeaseCardSurface::Options surface;
    surface.padding = QMargins(28, 28, 28, 28);
    surface.borderRadius = 24;
    surface.color = theme.scheme.surfaceContainerHigh;
    auto *card = new LeaseCardSurface(content, surface, outer);
    card->setObjectName(QStringLiteral("contractPreviewCard"));
    card->setMaximumWidth(420);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch();
    return outer;
}

void ContractPreviewDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // fromRgb() ignores the alpha of the colour, so the fill is opaque and hides the window below.
    painter.fillRect(rect(), QColor::fromRgb(scrimOf(core::KitTheme::current())));
}

double ContractPreviewDialog::zoom() const
{
    return m_zoom ? m_zoom->zoom() : 1;
}

// Keys not used here go on to QWidget, which leaves them to the parent.
void ContractPreviewDialog::keyPressEvent(QKeyEvent *event)
{
    // Tested before the zoom keys, so that it also works on a card, where m_zoom is null.
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    if (m_zoom && m_zoom->zoomable()) {
        switch (event->key()) {
        case Qt::Key_Plus:
        // On many keyboards plus is the shifted equals key, so the plain key zooms in as well.
        case Qt::Key_Equal:
            m_zoom->zoomIn();
            return;
        case Qt::Key_Minus:
            m_zoom->zoomOut();
            return;
        case Qt::Key_0:
            m_zoom->setZoom(1);
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

bool ContractPreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: the base class answers false, and the window still handles its
    // own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// The focus goes back first, and closed() is emitted while the dialog still exists. A direct call
// of close() does neither.
void ContractPreviewDialog::dismiss()
{
    // The widget may have been deleted while the preview was open; the QPointer is null then.
    if (m_focusBefore)
        m_focusBefore->setFocus();
    emit closed();
    close();
}

// `picture` passes to the scroll area, which owns it from setWidget() on. The controls are
// children of this view and not of the scroll area, so they stay in place while the picture
// scrolls.
ContractZoomView::ContractZoomView(QWidget *picture, QWidget *parent) : QWidget(parent), m_picture(picture)
{
    setObjectName(QStringLiteral("contractZoom"));
    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    // place() sets the picture's size from the zoom; a resizable widget would be stretched to the
    // viewport instead.
    m_area->setWidgetResizable(false);
    m_area->setAlignment(Qt::AlignCenter);
    // Transparent so that the dialog's scrim shows around the picture.
    m_area->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_area->setWidget(picture);
    // Both are watched, since the mouse may be over the picture or over the empty space beside it.
    m_area->viewport()->installEventFilter(this);
    picture->installEventFilter(this);
    const Theme &theme = core::KitTheme::current();
    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("contractZoomControls"));
    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    const auto button = [&](const QString &key, char32_t icon, const QString &name) {
        auto *b = new core::KitIconButton(icon, SlangUtils::tr(key), m_controls);
        b->setObjectName(name);
        b->setToolTip(b->accessibleName());
        b->setFocusPolicy(Qt::StrongFocus);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
        return b;
    };
    m_out = button(QStringLiteral("contractPreviewZoomOut"), 0xe900, QStringLiteral("contractZoomOut"));
    m_level = leaseTextLabel(
        QString(), theme.text.labelLarge.withWeight(700), theme.scheme.onSurface, m_controls);
    m_level->setObjectName(QStringLiteral("contractZoomLevel"));
    m_level->setWordWrap(false);
    m_level->setAlignment(Qt::AlignCenter);
    // Room for the changing text, so that the buttons beside it need not move between "75%" and
    // "500%".
    m_level->setMinimumWidth(52);
    row->addWidget(m_level);
    m_in = button(QStringLiteral("contractPreviewZoomIn"), 0xe8ff, QStringLiteral("contractZoomIn"));
    auto *fit
        = button(QStringLiteral("contractPreviewZoomReset"), 0xe56b, QStringLiteral("contractZoomReset"));
    connect(m_out, &QAbstractButton::clicked, this, [this] { zoomOut(); });
    connect(m_in, &QAbstractButton::clicked, this, [this] { zoomIn(); });
    connect(fit, &QAbstractButton::clicked, this, [this] { setZoom(1); });
    // Without this the Window colour set on the palette below would not be painted.
    m_controls->setAutoFillBackground(true);
    QPalette pal = m_controls->palette();
    pal.setColor(QPalette::Window, core::qc(theme.scheme.surfaceContainerHigh));
    m_controls->setPalette(pal);
    // Zooming is offered once a picture is drawn, not over the card of a picture that failed.
    if (auto *view = qobject_cast<core::KitImageView *>(picture)) {
        connect(view, &core::KitImageView::pictureShown, this, [this] { setZoomable(true); });
        connect(view, &core::KitImageView::failed, this, [this] {
            setZoom(1);
            setZoomable(false);
        });
        // The picture may have been drawn before the signals were connected, so the present state
        // is read too.
        setZoomable(view->hasPicture());
    }
    // Comes last because it writes the first level text and button states, which need all the
    // controls.
    setZoom(1);
}

// place() runs again so that controls that have just appeared are sized, centred and raised.
void ContractZoomView::setZoomable(bool zoomable)
{
    m_zoomable = zoomable;
    m_controls->setVisible(zoomable);
    place();
}

// Every change of zoom passes through here. From 1, two steps out give 0.8 and then 0.64, which is
// clamped to 0.75.
void ContractZoomView::setZoom(double zoom, std::optional<QPointF> anchor)
{
    zoom = std::clamp(zoom, minZoom, maxZoom);
    if (!m_zoomable)
        zoom = 1;
    // The share of the picture under the anchor stays under it.
    const QPointF at
        = anchor.value_or(QPointF(m_area->viewport()->width() / 2.0, m_area->viewport()->height() / 2.0));
    // The anchor is turned into a share of the picture's old size, so this must be read before
    // place() resizes it. In a view 800 wide at zoom 1, an anchor at x = 200 is a share of 0.25.
    const QPointF inPicture = m_picture->mapFrom(m_area->viewport(), at.toPoint());
    const QSizeF before = m_picture->size();
    const double shareX = before.width() > 0 ? inPicture.x() / before.width() : 0.5;
    const double shareY = before.height() > 0 ? inPicture.y() / before.height() : 0.5;
    m_zoom = zoom;
    place();
    // At zoom 1.25 that picture is 1000 wide, and 0.25 * 1000 - 200 scrolls it to 50, which puts
    // the same point back under x = 200. The bars limit values outside their range.
    m_area->horizontalScrollBar()->setValue(int(std::lround(shareX * m_picture->width() - at.x())));
    m_area->verticalScrollBar()->setValue(int(std::lround(shareY * m_picture->height() - at.y())));
    m_level->setText(QString::number(std::lround(m_zoom * 100)) + QLatin1Char('%'));
    m_level->setAccessibleName(m_level->text());
    // The small margin keeps a rounding error from leaving a button enabled at its limit.
    m_out->setEnabled(m_zoom > minZoom + 1e-9);
    m_in->setEnabled(m_zoom < maxZoom - 1e-9);
}

void ContractZoomView::place()
{
    m_area->setGeometry(rect());
    // Measured from this view and not from the scroll area's viewport, which shrinks when scroll
    // bars appear and would change the fitted size. A view of 800 by 600 at zoom 1.25 gives 1000
    // by 750.
    const QSize viewport = rect().size();
    m_picture->resize(
        QSize(int(std::lround(viewport.width() * m_zoom)), int(std::lround(viewport.height() * m_zoom))));
    m_area->setHorizontalScrollBarPolicy(m_zoom > 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(m_zoom > 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_controls->adjustSize();
    m_controls->move((width() - m_controls->width()) / 2, height() - m_controls->height() - 24);
    // The scroll area fills the whole view, so the controls must lie above it.
    m_controls->raise();
}

void ContractZoomView::resizeEvent(QResizeEvent *)
{
    place();
}

bool ContractZoomView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_zoomable || (watched != m_area->viewport() && watched != m_picture))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const int delta = wheel->angleDelta().y();
        // A purely sideways scroll has no vertical part and is left to the scroll area.
        if (delta == 0)
            return false;
        // The position is relative to the watched widget, and the picture may be scrolled, so it
        // is mapped to the viewport that setZoom() expects.
        const QPointF at
            = m_area->viewport()->mapFrom(static_cast<QWidget *>(watched), wheel->position().toPoint());
        // A usual wheel notch is 120 and gives one full step of 1.25; a touchpad's 60 gives about
        // 1.118. Answering true keeps the scroll area from scrolling as well.
        setZoom(m_zoom * std::pow(step, delta / 120.0), at);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton)
            m_dragFrom = press->globalPosition().toPoint();
        return false;
    }
    case QEvent::MouseMove:
        if (m_dragFrom) {
            // Global positions are used because the picture itself moves under the pointer during
            // a drag, which would distort local ones.
            const QPoint now = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            const QPoint moved = now - *m_dragFrom;
            // Moving the start along makes each event count only the distance since the last one.
            // A move of 30 to the right lowers the scroll value by 30, so the picture follows the
            // pointer.
            m_dragFrom = now;
            m_area->horizontalScrollBar()->setValue(m_area->horizontalScrollBar()->value() - moved.x());
            m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->value() - moved.y());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        m_dragFrom.reset();
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace leasing
