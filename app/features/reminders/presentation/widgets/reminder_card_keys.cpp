/*
 * Lays real buttons over the painted parts of the current reminder card, so that they can be
 * reached by keyboard and carry accessible names, and paints the placeholder cards. One set of
 * buttons serves the whole list: place() moves it to the current row and records the row and chip
 * steps that a later click reports. It runs again when cells move or a card's path scrolls. The
 * rectangles come from reminderCardGeometry(), which the card painting uses as well, so buttons,
 * drawing and placeholders line up.
 */
#include "features/leasing/presentation/widgets/card_part_button.h"
#include "features/reminders/presentation/widgets/reminder_list.h"

#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace lease {

ReminderCardKeys::ReminderCardKeys(CardGridView *list, ReminderCardDelegate *delegate, ReminderText text)
    : QObject(list), m_list(list), m_delegate(delegate), m_text(std::move(text))
{
    m_tenant = make(ReminderCardPart::tenant);
    m_edit = make(ReminderCardPart::editTenant);
    for (int i = 0; i < maxChips; ++i)
        m_chips[std::size_t(i)] = make(ReminderCardPart::property, i);
    m_message = make(ReminderCardPart::message);
    m_call = make(ReminderCardPart::call);
    m_payment = make(ReminderCardPart::payment);
    // Chains the focus order from the list through avatar, edit badge, path chips, message, call
    // and payment. setTabOrder() links pairs, so each button has to follow the one set just before
    // it.
    QWidget *previous = m_list;
    for (QAbstractButton *button : {m_tenant, m_edit}) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    for (QAbstractButton *chip : m_chips) {
        QWidget::setTabOrder(previous, chip);
        previous = chip;
    }
    for (QAbstractButton *button : {m_message, m_call, m_payment}) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    // The chips are watched for focus, to scroll them into sight, and the viewport for the wheel.
    for (QAbstractButton *chip : m_chips)
        chip->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &CardGridView::cellsMoved, this, [this] { place(); });
    connect(m_delegate, &ReminderCardDelegate::pathScrolled, this, [this] { place(); });
    place();
}

QList<QAbstractButton *> ReminderCardKeys::chipButtons() const
{
    QList<QAbstractButton *> placed;
    for (int i = 0; i < m_chipsPlaced; ++i)
        placed << m_chips[std::size_t(i)];
    return placed;
}

// Focus events are watched but passed on, so the button still receives them. A wheel event over a
// card's path is consumed; others go on to the list.
bool ReminderCardKeys::eventFilter(QObject *watched, QEvent *event)
{
    const auto *model = dynamic_cast<const ReminderListModel *>(m_list->model());
    if (!model)
        return false;
    if (event->type() == QEvent::FocusIn && m_row >= 0 && m_row < model->rowCount()) {
        for (int i = 0; i < m_chipsPlaced; ++i)
            if (watched == m_chips[std::size_t(i)]) {
                const QRect cell = m_list->visualRect(model->index(m_row));
                // revealChip() counts all chips of the path while the buttons skip those without a
                // step, so the index stored by place() is used and not the button's own number.
                if (m_delegate->revealChip(model->rowAt(m_row), ReminderCardDelegate::contentOf(cell),
                        m_list->font(), m_chipIndex[std::size_t(i)])) {
                    m_list->viewport()->update();
                    place();
                }
            }
        return false;
    }
    if (watched != m_list->viewport() || event->type() != QEvent::Wheel)
        return false;
    // A sideways wheel (or Shift with the wheel) over a card's path scrolls that path.
    const auto *wheel = static_cast<QWheelEvent *>(event);
    // A sideways movement wins. The vertical one counts only with Shift, so a plain wheel keeps
    // scrolling the list.
    const int delta = wheel->angleDelta().x() != 0
        ? wheel->angleDelta().x()
        : (wheel->modifiers() & Qt::ShiftModifier ? wheel->angleDelta().y() : 0);
    const QPoint at = wheel->position().toPoint();
    const QModelIndex index = m_list->indexAt(at);
    if (delta == 0 || !index.isValid() || index.row() >= model->rowCount())
        return false;
    const pms::ReminderReadRow &row = model->rowAt(index.row());
    const QRect content = ReminderCardDelegate::contentOf(m_list->visualRect(index));
    // The path's rectangle does not depend on the phone, so `true` does for any row.
    if (!reminderCardGeometry(content, true).path.contains(at))
        return false;
    // A usual wheel notch is 120 units and moves the path 60 px; the sign is turned because a
    // positive delta leads back to the start.
    if (m_delegate->scrollPath(row, content, m_list->font(), -delta / 2)) {
        m_list->viewport()->update();
        place();
    }
    // Consumed even when the path is already at its end, so that the list does not start to scroll
    // in its place.
    return true;
}

// The button is a child of the viewport, so it shares the coordinates of visualRect(). The row and
// the step are read when the click comes, not when the connection is made, because the same button
// moves from card to card.
QAbstractButton *ReminderCardKeys::make(ReminderCardPart part, int chip)
{
    auto *button = new CardPartButton(m_list->viewport(), part == ReminderCardPart::editTenant ? 12 : 14);
    button->hide();
    connect(button, &QAbstractButton::clicked, this, [this, part, chip] {
        if (m_row >= 0)
            emit partClicked(m_row, part, chip < 0 ? -1 : m_chipSteps[std::size_t(chip)]);
    });
    return button;
}

// For a property this is the first chip's button, placed or not. The card itself and the path's
// arrows have no button and give null.
QAbstractButton *ReminderCardKeys::button(ReminderCardPart part) const
{
    switch (part) {
    case ReminderCardPart::tenant:
        return m_tenant;
    case ReminderCardPart::editTenant:
        return m_edit;
    case ReminderCardPart::message:
        return m_message;
    case ReminderCardPart::call:
        return m_call;
    case ReminderCardPart::payment:
        return m_payment;
    case ReminderCardPart::property:
        return m_chips[0];
    case ReminderCardPart::card:
    case ReminderCardPart::pathBack:
    case ReminderCardPart::pathForward:
        break;
    }
    return nullptr;
}

void ReminderCardKeys::setAccent(QRgb colour)
{
    for (QObject *child : m_list->viewport()->children())
        if (auto *button = dynamic_cast<CardPartButton *>(child)) {
            button->ring = colour;
            button->update();
        }
}

void ReminderCardKeys::place()
{
    const auto *model = dynamic_cast<const ReminderListModel *>(m_list->model());
    const QModelIndex current = m_list->currentIndex();
    const QRect cell = current.isValid() ? m_list->visualRect(current) : QRect();
    // The current index can be past the model's rows or its card scrolled out of sight. In either
    // case m_row becomes -1, which silences clicks, and the buttons are hidden.
    const bool shown = model && current.isValid() && current.row() < model->rowCount()
        && cell.intersects(m_list->viewport()->rect());
    m_row = shown ? current.row() : -1;
    if (!shown) {
        m_chipsPlaced = 0;
        for (QObject *child : m_list->viewport()->children())
            if (auto *button = dynamic_cast<CardPartButton *>(child))
                button->hide();
        return;
    }
    const pms::ReminderReadRow &row = model->rowAt(current.row());
    const QString phone = row.tenant.tenantPhone.value_or(QString()).trimmed();
    const ReminderCardGeometry g
        = reminderCardGeometry(ReminderCardDelegate::contentOf(cell), !phone.isEmpty());
    const auto put = [](QAbstractButton *button, const QRect &box, const QString &name, bool visible = true) {
        button->setGeometry(box);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setVisible(visible);
    };
    put(m_tenant, g.avatar, m_text(QStringLiteral("tenantDetails")));
    put(m_edit, g.edit, m_text(QStringLiteral("editTenant")));
    // The badge overlaps the avatar's top right corner. Raised, it gets the clicks there, as
    // partAt() also tests the badge before the avatar.
    m_edit->raise();
    const QList<ReminderPathChip> chips = reminderPathChips(row, m_text);
    const int offset = m_delegate->pathOffset(row);
    const QList<QRect> rects = reminderChipRects(g.path, chips, m_list->font(), offset);
    const ReminderPathWindow window
        = reminderPathWindow(g.path, offset, reminderPathReach(g.path, chips, m_list->font()));
    int used = 0;
    for (qsizetype i = 0; i < rects.size() && used < maxChips; ++i) {
        // A chip with step -1 is not in the row's hierarchy and gets no button. If it leads the
        // path, button 0 stands for chip 1, which is why m_chipSteps and m_chipIndex are kept per
        // button.
        if (chips[i].step < 0)
            continue;
        m_chipSteps[std::size_t(used)] = chips[i].step;
        m_chipIndex[std::size_t(used)] = int(i);
        // A chip scrolled out of the path keeps a sliver at the path's edge, so that Tab still
        // reaches it and scrolls it in.
        QRect shown = rects[i].intersected(window.shown);
        if (shown.isEmpty())
            shown = rects[i].left() < window.shown.left()
                ? QRect(window.shown.left(), rects[i].top(), 1, rects[i].height())
                : QRect(window.shown.right(), rects[i].top(), 1, rects[i].height());
        put(m_chips[std::size_t(used)], shown,
            m_text(QStringLiteral("reminderShowPlace")).replace(QStringLiteral("{0}"), chips[i].name));
        ++used;
    }
    // Entries past this count may still hold steps of an earlier card, so chipButtons() and the
    // event filter stop here.
    m_chipsPlaced = used;
    for (int i = used; i < maxChips; ++i)
        m_chips[std::size_t(i)]->hide();
    put(m_message, g.message, m_text(QStringLiteral("message")), !phone.isEmpty());
    put(m_call, g.call, m_text(QStringLiteral("call")), !phone.isEmpty());
    put(m_payment, g.payment,
        m_text(reminderComplete(row) ? QStringLiteral("actionRequired") : QStringLiteral("recordPayment")));
    // Stays in place but disabled while the row is busy, to match the faded drawing of the
    // delegate.
    m_payment->setEnabled(!m_delegate->isBusy(row));
}

ReminderPlaceholderCards::ReminderPlaceholderCards(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
}

void ReminderPlaceholderCards::setTheme(const Theme &theme)
{
    m_theme = theme;
    update();
}

void ReminderPlaceholderCards::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = m_theme.scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int columns = CardGridView::columnsFor(width(), 5);
    const int cell = width() / columns;
    const QColor card = QColor::fromRgb(s.surfaceContainerLow);
    const QColor shape = QColor::fromRgb(s.surfaceContainerHighest);
    const auto fill = [&](const QRect &box, double radius, const QColor &colour) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box), radius, radius);
        painter.fillPath(path, colour);
    };
    for (int i = 0; i < count; ++i) {
        // Slots fill row by row: with three columns, slot 4 is the second in the second row.
        const QRect slot((i % columns) * cell,
            (i / columns) * (ReminderCardDelegate::cardHeight + CardGridView::gap), cell,
            ReminderCardDelegate::cardHeight + CardGridView::gap);
        // Later slots are never higher than this one, so painting can stop.
        if (slot.top() > height())
            break;
        // Laid out as if there were a phone, so that the message rectangle exists and the action
        // bar can start at it.
        const ReminderCardGeometry g = reminderCardGeometry(ReminderCardDelegate::contentOf(slot), true);
        fill(g.card, g.radius, card);
        fill(QRect(g.status.topLeft(), QSize(g.status.width() / 2, g.status.height())), 14, shape);
        fill(QRect(g.path.topLeft(), QSize(g.path.width() * 2 / 3, g.path.height())), 13, shape);
        fill(g.avatar, 18, shape);
        fill(QRect(g.identity.topLeft(), QSize(g.identity.width() * 2 / 3, 18)), 9, shape);
        fill(g.metrics, 12, shape);
        fill(QRect(g.message.topLeft(), QPoint(g.payment.right(), g.payment.bottom())), 12, shape);
    }
}

} // namespace lease
