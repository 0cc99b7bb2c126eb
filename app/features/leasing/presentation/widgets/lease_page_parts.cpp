/*
 * Builds and maintains the shared pieces of leasing pages: labels and buttons, the emptying of a
 * layout before a rebuild, keyboard focus across that rebuild, modal titles, the scrolling tab
 * body, an amount tile and the spacer at the bottom of a scroll. A rebuild depends on the order of
 * calls: LeaseFocusMemory::capture runs while the old widgets are still shown, then
 * leaseClearLayout hides them, then the page adds the new ones and calls restore. Hiding ties
 * these together, since the focus search skips explicitly hidden widgets and so does not land on
 * old ones awaiting deletion.
 */
#include "features/leasing/presentation/widgets/lease_page_parts.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/lease_progress_strip.h"
#include "features/leasing/presentation/widgets/lease_shell_insets.h"

#include "shared/lease_kit/lease_layout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace leasing {

QLabel *leaseTextLabel(const QString &text, const TextStyle &style, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(style.font());
    // Starting from the label's own palette changes the text colour alone and keeps its other
    // roles.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(pal);
    return label;
}

QPushButton *leaseActionButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    leaseSetButtonText(button, text);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void leaseSetButtonText(QAbstractButton *button, const QString &text)
{
    // An ampersand of the text is shown, not taken as a shortcut mark.
    button->setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // The accessible name takes the text undoubled: "Rent & Fees" is set on the button as "Rent &&
    // Fees", and a screen reader should not read out both marks.
    button->setAccessibleName(text);
}

void leaseClearLayout(QLayout *layout)
{
    // takeAt hands over ownership of the item and closes the gap, so index 0 is the next item each
    // time until it returns null on an empty layout.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Hiding sets the explicit show/hide mark that kept() tests, so a focus search made
            // before the deletion passes over this widget.
            old->hide();
            // Deletion waits for the event loop because the rebuild may have been started by a
            // signal of this very widget.
            old->deleteLater();
        }
        // A widget's layout item does not own the widget, so deleting the item leaves the widget
        // to its deferred deletion.
        delete item;
    }
}

namespace {

// Shown or about to be: no widget up to `root` was hidden on purpose (a rebuild hides what it lets
// go; what it adds shows on the next turn of the event loop).
bool kept(const QWidget *widget, const QWidget *root)
{
    // isHidden() is also true for a child that was just created and not shown yet, so it is not
    // enough alone; the explicit mark tells a deliberate hide from a pending show. `root` itself
    // is not tested, so this works on a page that is not visible yet.
    for (const QWidget *w = widget; w && w != root; w = w->parentWidget())
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
    return true;
}

QList<QWidget *> shownNamed(const QWidget *root, const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *candidate : root->findChildren<QWidget *>(name))
        if (kept(candidate, root))
            found << candidate;
    return found;
}

} // namespace

// Yields an empty memory, which restore answers with false, when nothing inside `page` has the
// focus or when no name on the way up is unique.
LeaseFocusMemory LeaseFocusMemory::capture(const QWidget *page)
{
    LeaseFocusMemory memory;
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !page || !page->isAncestorOf(focus))
        return memory;
    // Walks outwards from the focused widget to the first name found once on the page. If two rows
    // each hold a field "amount", that name counts 2 and is passed over; the row's own unique name
    // becomes objectName and "amount" becomes innerName.
    for (const QWidget *w = focus; w && w != page; w = w->parentWidget())
        if (!w->objectName().isEmpty() && shownNamed(page, w->objectName()).size() == 1) {
            memory.objectName = w->objectName();
            if (w != focus)
                memory.innerName = focus->objectName();
            break;
        }
    if (const auto *edit = qobject_cast<QLineEdit *>(focus))
        memory.cursorPosition = edit->cursorPosition();
    return memory;
}

// Looks the names up afresh, so it holds no pointer to widgets of the old build. False means the
// focus was left where it is.
bool LeaseFocusMemory::restore(QWidget *page) const
{
    if (objectName.isEmpty() || !page)
        return false;
    const QList<QWidget *> parts = shownNamed(page, objectName);
    if (parts.isEmpty())
        return false;
    QWidget *part = parts.front();
    QWidget *receiver = nullptr;
    // An inner name means a child had the focus, so the part itself qualifies only without one.
    if (innerName.isEmpty() && part->focusPolicy() != Qt::NoFocus)
        receiver = part;
    // Takes the first focusable child that is not hidden inside the part; with no inner name to
    // match, the first of them will do.
    for (QWidget *child : part->findChildren<QWidget *>())
        if (!receiver && child->focusPolicy() != Qt::NoFocus && kept(child, part)
            && (innerName.isEmpty() || child->objectName() == innerName))
            receiver = child;
    if (!receiver)
        return false;
    // With this reason a line edit does not select its whole text, as it would for a Tab, so the
    // cursor set next stands without a selection.
    receiver->setFocus(Qt::OtherFocusReason);
    // The text may be shorter after the rebuild: a remembered position of 8 in a text of 5
    // characters becomes 5.
    if (auto *edit = qobject_cast<QLineEdit *>(receiver); edit && cursorPosition >= 0)
        edit->setCursorPosition(std::min(cursorPosition, int(edit->text().size())));
    return true;
}

// Finds the header's labels by object name, in both label classes a header may use, and then the
// sheet's own labels. A modal without a surface is left untouched.
void leaseRetitleModal(
    core::CraftedModal *modal, const QString &title, const std::optional<QString> &subtitle)
{
    QWidget *shown = modal ? modal->surface() : nullptr;
    if (!shown)
        return;
    QWidget *content = modal->body();
    // Content may use the names "title" and "subtitle" too, so labels inside the body are
    // excluded; without a body every match counts as header.
    const auto inHeader
        = [content](const QWidget *label) { return !content || !content->isAncestorOf(label); };
    for (QLabel *label : shown->findChildren<QLabel *>(QStringLiteral("title")))
        if (inHeader(label))
            label->setText(title);
    for (core::ElidedText *label : shown->findChildren<core::ElidedText *>(QStringLiteral("title")))
        if (inHeader(label))
            label->setText(title);
    if (modal->sheet() && modal->sheet()->titleLabel())
        modal->sheet()->titleLabel()->setText(title);
    shown->setAccessibleName(title);
    // No subtitle keeps the one shown, whereas an empty string replaces it with nothing.
    if (!subtitle)
        return;
    for (QLabel *label : shown->findChildren<QLabel *>(QStringLiteral("subtitle")))
        if (inHeader(label))
            label->setText(*subtitle);
    for (core::ElidedText *label : shown->findChildren<core::ElidedText *>(QStringLiteral("subtitle")))
        if (inHeader(label))
            label->setText(*subtitle);
    if (modal->sheet() && modal->sheet()->subtitleLabel())
        modal->sheet()->subtitleLabel()->setText(*subtitle);
}

QScrollArea *leaseWorkspaceScroll(QWidget *holder, const QList<QWidget *> &blocks, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *stack = new LeaseContentStack(blocks, 8, 12, holder);
    auto *frame = new LeaseWorkspace(stack, 1400, std::nullopt, holder);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(frame);
    // The stretch takes up spare height when the content is shorter than the viewport, which keeps
    // the frame at the top.
    holderLayout->addStretch();
    holderLayout->addWidget(new LeaseScrollBottomSpacer(holder));
    // The holder needs its layout before it is handed over, or its content would not show; from
    // here the scroll area owns it.
    scroll->setWidget(holder);
    return scroll;
}

int leasePhoneBarRoom(const QWidget *page, int otherwise)
{
    // A tab of the leasing workspace: the workspace keeps the room under all its tabs.
    if (!page || LeaseWorkspaceProgressScope::maybeOf(page))
        return otherwise;
    // Rounding comes before the test, so a clearance under half a pixel counts as none and gives
    // `otherwise`; a clearance of 64 gives 72.
    const int clearance = int(std::lround(LeaseShellInsets::bottomClearance(page)));
    return clearance > 0 ? clearance + 8 : otherwise;
}

LeaseOutstandingMetric::LeaseOutstandingMetric(
    char32_t icon, const QString &label, const QString &value, QRgb color, QRgb background, QWidget *parent)
    : QWidget(parent), m_background(background)
{
    const Theme &theme = core::KitTheme::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(7);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(17);
    // The length of 1 is needed because a single code point has no terminating zero.
    auto *glyph = new QLabel(QString::fromUcs4(&icon, 1), this);
    glyph->setFont(iconFont);
    QPalette palette = glyph->palette();
    palette.setColor(QPalette::WindowText, core::qc(color));
    glyph->setPalette(palette);
    head->addWidget(glyph, 0, Qt::AlignVCenter);
    head->addWidget(leaseTextLabel(label, theme.text.labelSmall, colors::withAlpha(color, 0.82), this), 1);
    column->addLayout(head);
    m_value = leaseTextLabel(value, theme.text.titleMedium.withWeight(800), color, this);
    m_value->setObjectName(QStringLiteral("metricValue"));
    column->addWidget(m_value);
    setAccessibleName(label + QLatin1Char(' ') + value);
}

// The label is the only store of the value, so this reads back what is shown.
QString LeaseOutstandingMetric::value() const
{
    return m_value->text();
}

void LeaseOutstandingMetric::setValue(const QString &value)
{
    m_value->setText(value);
}

void LeaseOutstandingMetric::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::roundedBox(painter, rect(), 14, m_background);
}

LeaseScrollBottomSpacer::LeaseScrollBottomSpacer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("leaseScrollBottomPadding"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

// The padding depends on the window, which is not final at construction. Each show or change of
// parent therefore moves the resize filter from the old window to the present one and measures
// again.
bool LeaseScrollBottomSpacer::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        if (window() != m_window) {
            if (m_window)
                m_window->removeEventFilter(this);
            m_window = window();
            m_window->installEventFilter(this);
        }
        refresh();
    }
    return QWidget::event(event);
}

// Only watches: the resize goes on to the window as usual.
bool LeaseScrollBottomSpacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        refresh();
    return QWidget::eventFilter(watched, event);
}

void LeaseScrollBottomSpacer::refresh()
{
    const int height = LeaseDetailsEditorViewport::scrollBottomPadding(this);
    // Skips needless layout passes. The minimum is compared as well because the height may match
    // by chance before it has been fixed.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

} // namespace leasing
