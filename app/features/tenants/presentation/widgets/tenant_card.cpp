/*
 * Paints tenants as cards and reports which part of a card was clicked or pressed by key.
 * tenantCardGeometry is the one source of the rectangles for painting, hit testing and the real
 * buttons laid over the current card, so a change there moves all three together. The delegate
 * holds the selecting and removing state, and TenantCardKeys reads it from there. The delegate's
 * setters neither repaint nor notify, so whoever changes that state has to update the view and
 * call place() afterwards.
 */
#include "features/tenants/presentation/widgets/tenant_card.h"

#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/card_part_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>

namespace lease {

TenantStatus tenantStatusOfRank(int rank)
{
    switch (rank) {
    case 0:
        return TenantStatus::active;
    case 1:
        return TenantStatus::assigned;
    default:
        return TenantStatus::inactive;
    }
}

QString tenantStatusKey(TenantStatus status)
{
    switch (status) {
    case TenantStatus::active:
        return QStringLiteral("active");
    case TenantStatus::assigned:
        return QStringLiteral("assigned");
    // Leaves the switch for the final return, so the function also has a result for a value
    // outside the enum.
    case TenantStatus::inactive:
        break;
    }
    return QStringLiteral("inactive");
}

QString tenantDisplayName(const lease::Tenant &tenant)
{
    // Trimming comes first so that a name of spaces only becomes empty and is dropped: "Sara" with
    // a blank last name gives "Sara" without a trailing space.
    QStringList parts {tenant.tenantFirstName.trimmed(), tenant.tenantLastName.value_or(QString()).trimmed()};
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

QString tenantPlaceLabel(const pms::TenantManagementReadRow &row)
{
    QStringList chain;
    for (const auto &place : row.hierarchy)
        chain << place.propertyName.trimmed();
    // Blank names go before the join, or the label would show " > " with nothing beside it. A
    // chain of blank names only counts as no chain and falls through to the property.
    chain.removeAll(QString());
    if (!chain.isEmpty())
        return chain.join(QStringLiteral(" > "));
    return row.property ? row.property->propertyName.trimmed() : QString();
}

// The row is one gap taller than the card, and half a gap is left free on each side, so
// neighbouring cards stand apart. contentOf has to take off the same halves.
TenantCardDelegate::TenantCardDelegate(
    Theme theme, std::function<QString(const QString &key)> text, QObject *parent)
    : ListRowDelegate(cardHeight + CardGridView::gap,
        {CardGridView::gap / 2, CardGridView::gap / 2, CardGridView::gap / 2, CardGridView::gap / 2}, parent),
      m_theme(std::move(theme)), m_text(std::move(text)), m_pictures(new CardPictures(this))
{
}

// QRect's right() and bottom() are the last pixels inside, hence the + 1. For a content of 320 by
// 96 at 0,0, inner spans x 14 to 305 and y 10 to 85, so remove starts at x 274 and y 56, contracts
// at x 238 and edit at x 202. The buttons reach two pixels below inner.
TenantCardGeometry tenantCardGeometry(const QRect &content)
{
    TenantCardGeometry g;
    g.inner = content.adjusted(14, 10, -14, -10);
    g.avatar = QRect(g.inner.left(), g.inner.top() + 2, 40, 40);
    const int size = TenantCardGeometry::button;
    const int step = size + 4;
    g.remove = QRect(g.inner.right() + 1 - size, g.inner.bottom() + 3 - size, size, size);
    g.contracts = g.remove.translated(-step, 0);
    g.edit = g.contracts.translated(-step, 0);
    return g;
}

// Gives from a whole cell the rectangle that paintRow receives as content. It must match the
// margins passed in the constructor, or clicks and the overlaid buttons would be off from the
// drawing.
QRect TenantCardDelegate::contentOf(const QRect &cell)
{
    const int half = CardGridView::gap / 2;
    return cell.adjusted(half, half, -half, -half);
}

TenantCardPart TenantCardDelegate::partAt(const QRect &content, QPoint point) const
{
    // While selecting, neither photo nor buttons are drawn, so the whole card answers as one.
    if (m_selecting)
        return TenantCardPart::card;
    const TenantCardGeometry g = tenantCardGeometry(content);
    // A round button takes its square, so that a click at its edge is not lost to the card.
    if (g.edit.contains(point))
        return TenantCardPart::edit;
    if (g.contracts.contains(point))
        return TenantCardPart::contracts;
    if (g.remove.contains(point))
        return TenantCardPart::remove;
    // Unlike the buttons, the photo takes only its circle; the corners of its square belong to the
    // card.
    if (QRegion(g.avatar, QRegion::Ellipse).contains(point))
        return TenantCardPart::photo;
    return TenantCardPart::card;
}

bool TenantCardDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only the release of the left button can trigger a part; presses, moves and double clicks go
    // on to the base class.
    if (event->type() != QEvent::MouseButtonRelease)
        return ListRowDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const auto *tenants = dynamic_cast<const TenantListModel *>(model);
    if (mouse->button() != Qt::LeftButton || !tenants || index.row() >= tenants->rowCount())
        return ListRowDelegate::editorEvent(event, model, option, index);
    // The card itself is the list's: a click makes it current, a double click or Enter opens it.
    const TenantCardPart part = partAt(contentOf(option.rect), mouse->position().toPoint());
    if (part == TenantCardPart::card)
        return ListRowDelegate::editorEvent(event, model, option, index);
    // The signal carries a row number, which means this tenant only as long as the model's rows do
    // not change. Returning true marks the event as handled.
    emit partClicked(index.row(), part);
    return true;
}

namespace {

// Centres one character of the icon font in the box. It leaves the painter with that font and pen,
// so the caller has to set its own before drawing further.
void drawTenantGlyph(QPainter &painter, const QRect &box, char32_t code, const QColor &colour)
{
    QFont font(core::KitIcon::family());
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&code, 1));
}

// A font is sized either in pixels or in points, and the unused one reads as -1, so the one in use
// is scaled. Pixels are rounded and kept at 1 or more: 14 px by 0.88 is 12.32 and becomes 12, by
// 1.05 it is 14.7 and becomes 15.
QFont tenantCardFont(QFont font, double factor)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * factor + 0.5)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

// Draws from the back to the front: card, photo or check, pill, the three text lines, then the
// buttons. The painter's state is not saved between the steps, so font, pen and brush carry over
// until a step sets them again.
void TenantCardDelegate::paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    const auto *model = dynamic_cast<const TenantListModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const pms::TenantManagementReadRow &row = model->rowAt(index.row());
    const ColorScheme &s = m_theme.scheme;
    const TenantStatus status = tenantStatusOfRank(row.statusRank);
    // The inactive colours are the starting point; the two other statuses replace them below.
    QRgb pill = s.surfaceContainerHighest;
    QRgb onPill = s.onSurface;
    if (status == TenantStatus::active) {
        pill = m_theme.semantic.success;
        onPill = m_theme.semantic.onSuccess;
    } else if (status == TenantStatus::assigned) {
        pill = m_theme.semantic.warning;
        onPill = m_theme.semantic.onWarning;
    }
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    card.addRoundedRect(QRectF(content), 14, 14);
    // The view's selection state decides both the card's colours and, while selecting, whether the
    // check is filled.
    const bool selected = option.state & QStyle::State_Selected;
    painter.fillPath(card, QColor::fromRgb(selected ? s.secondaryContainer : s.surfaceContainerLow));
    painter.setPen(QPen(QColor::fromRgb(selected ? s.primary : s.outlineVariant), selected ? 2 : 1));
    painter.drawPath(card);

    const TenantCardGeometry g = tenantCardGeometry(content);
    const QRect inner = g.inner;
    const QRect circle = g.avatar;
    const QString name = tenantDisplayName(row.tenant);
    const QString shownName = name.isEmpty() ? m_text(QStringLiteral("tenant")) : name;
    if (m_selecting) {
        // A round check: filled with a tick when chosen, an outline otherwise.
        const QRectF check = QRectF(circle).adjusted(8, 8, -8, -8);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgb(s.primary));
            painter.drawEllipse(check);
            QPen tick(QColor::fromRgb(s.onPrimary), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(tick);
            painter.setBrush(Qt::NoBrush);
            const QPointF c = check.center();
            painter.drawPolyline(
                QList<QPointF> {c + QPointF(-5, 0), c + QPointF(-1.5, 3.5), c + QPointF(5, -3.5)});
        } else {
            painter.setPen(QPen(QColor::fromRgb(s.outline), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(check);
        }
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(s.primaryContainer));
        painter.drawEllipse(circle);
        // The picture once it is read, the initial until then.
        if (const std::optional<QPixmap> picture
            = m_pictures->picture(row.tenant.tenantPictureUrl, option.widget)) {
            QPainterPath shape;
            shape.addEllipse(QRectF(circle));
            drawCardPicture(painter, shape, QRectF(circle), *picture);
        } else {
            QFont initialFont = option.font;
            initialFont.setBold(true);
            painter.setFont(initialFont);
            painter.setPen(QColor::fromRgb(s.onPrimaryContainer));
            painter.drawText(circle, Qt::AlignCenter, shownName.left(1).toUpper());
        }
    }

    // The status pill at the end of the first line; the texts take what is left.
    const QFont small = tenantCardFont(option.font, 0.88);
    const QFontMetrics smallMetrics(small);
    const QString badge = m_text(tenantStatusKey(status));
    // The pill has 10 pixels beside its text on each side until it reaches 112, after which the
    // padding gives way first, down to 6. A text of 50 makes a pill of 70; one of 120 makes 112
    // and is elided to 100.
    const int badgeWidth = std::min(smallMetrics.horizontalAdvance(badge) + 20, 112);
    const QRect badgeRect(
        inner.right() - badgeWidth + 1, inner.top() + 2, badgeWidth, smallMetrics.height() + 6);
    QPainterPath pillPath;
    pillPath.addRoundedRect(QRectF(badgeRect), badgeRect.height() / 2.0, badgeRect.height() / 2.0);
    painter.fillPath(pillPath, QColor::fromRgb(pill));
    painter.setFont(small);
    painter.setPen(QColor::fromRgb(onPill));
    painter.drawText(
        badgeRect, Qt::AlignCenter, smallMetrics.elidedText(badge, Qt::ElideRight, badgeWidth - 12));

    const int textLeft = circle.right() + 12;
    QFont strong = tenantCardFont(option.font, 1.05);
    strong.setBold(true);
    const QFontMetrics strongMetrics(strong);
    // Whole-pixel thirds: an inner height of 76 gives three lines of 25, with one pixel left at
    // the bottom.
    const int lineHeight = inner.height() / 3;
    // Only this line shares its height with the pill, so it alone ends 10 pixels before it.
    const QRect nameLine(textLeft, inner.top(), badgeRect.left() - 10 - textLeft, lineHeight);
    painter.setFont(strong);
    painter.setPen(QColor::fromRgb(s.onSurface));
    painter.drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
        strongMetrics.elidedText(shownName, Qt::ElideRight, nameLine.width()));

    // The lower lines end before the buttons.
    const int textRight = m_selecting ? inner.right() : g.edit.left() - 8;
    const QString place = tenantPlaceLabel(row);
    const QRect placeLine(textLeft, inner.top() + lineHeight, textRight - textLeft, lineHeight);
    painter.setFont(small);
    painter.setPen(QColor::fromRgb(place.isEmpty() ? s.onSurfaceVariant : s.primary));
    const QString placeText = place.isEmpty() ? m_text(QStringLiteral("notLinkedToProperty")) : place;
    // Elided in the middle so that both ends of the chain, the site and the room, stay readable.
    painter.drawText(placeLine, Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(placeText, Qt::ElideMiddle, placeLine.width()));

    const QString phone = row.tenant.tenantPhone.value_or(QString()).trimmed();
    // The phone is named even when it is missing, while the business is added only when there is
    // one.
    QString details = m_text(QStringLiteral("phone")) + QStringLiteral(": ")
        + (phone.isEmpty() ? m_text(QStringLiteral("notSet")) : phone);
    const QString business = row.tenant.businessName.value_or(QString()).trimmed();
    if (!business.isEmpty())
        details
            += QStringLiteral(" · ") + m_text(QStringLiteral("business")) + QStringLiteral(": ") + business;
    const QRect detailLine(textLeft, inner.top() + 2 * lineHeight, textRight - textLeft, lineHeight);
    // The small font is still set from the place line.
    painter.setPen(QColor::fromRgb(s.onSurfaceVariant));
    painter.drawText(detailLine, Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(details, Qt::ElideRight, detailLine.width()));
    if (!m_selecting)
        paintButtons(painter, g, row);
}

void TenantCardDelegate::paintButtons(
    QPainter &painter, const TenantCardGeometry &g, const pms::TenantManagementReadRow &row) const
{
    const ColorScheme &s = m_theme.scheme;
    const auto round = [&](const QRect &box, QRgb fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(fill));
        painter.drawEllipse(QRectF(box));
    };
    round(g.edit, s.surfaceContainerHighest);
    drawTenantGlyph(painter, g.edit, 0xe3c9, QColor::fromRgb(s.onSurfaceVariant));
    round(g.contracts, s.surfaceContainerHighest);
    drawTenantGlyph(painter, g.contracts, 0xe873, QColor::fromRgb(s.onSurfaceVariant));

    // Only the row's id is trimmed here, so setRemoving must be given an id without surrounding
    // blanks for its card to be found.
    const bool mine = m_removing && row.tenant.tenantId && row.tenant.tenantId->trimmed() == *m_removing;
    QColor fill = QColor::fromRgb(s.errorContainer);
    QColor ink = QColor::fromRgb(s.onErrorContainer);
    // The remove buttons of the other cards fade while one removal runs.
    if (m_removing && !mine) {
        fill.setAlphaF(0.38);
        ink.setAlphaF(0.38);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(g.remove));
    if (mine) {
        // A 16-pixel spinner's arc while this tenant is being removed.
        painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock: the arc
        // starts at the top and runs 270 degrees, leaving the upper right quarter open. In a 32
        // pixel box center() lies 15 in, so taking off 7 leaves 8 pixels on either side of the 16.
        painter.drawArc(QRect(g.remove.center() - QPoint(7, 7), QSize(16, 16)), 90 * 16, 270 * 16);
    } else {
        drawTenantGlyph(painter, g.remove, 0xe872, ink);
    }
}

// Lays real, focusable buttons over the painted ones. They are children of the viewport because
// visualRect answers in its coordinates. One set serves the whole list and is moved to the current
// card by place().
TenantCardKeys::TenantCardKeys(
    CardGridView *list, TenantCardDelegate *delegate, std::function<QString(const QString &key)> text)
    : QObject(list), m_list(list), m_delegate(delegate), m_text(std::move(text))
{
    m_photo = new CardPartButton(m_list->viewport(), 20);
    m_photo->hide();
    connect(m_photo, &QAbstractButton::clicked, this, [this] {
        // m_row is -1 while the buttons are hidden, and then no row may be reported.
        if (m_row >= 0)
            emit partClicked(m_row, TenantCardPart::photo);
    });
    QWidget::setTabOrder(m_list, m_photo);
    QWidget *previous = m_photo;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        auto *button = new CardPartButton(m_list->viewport(), TenantCardGeometry::button / 2.0);
        button->hide();
        // Relies on the enum's order: edit, contracts and remove are 1 to 3 and sit at indexes 0
        // to 2. The photo comes after them and is kept apart. Reordering TenantCardPart would
        // break this and button().
        const auto part = TenantCardPart(int(i) + 1);
        connect(button, &QAbstractButton::clicked, this, [this, part] {
            if (m_row >= 0)
                emit partClicked(m_row, part);
        });
        QWidget::setTabOrder(previous, button);
        previous = button;
        m_buttons[i] = button;
    }
    m_buttons[1]->setObjectName(QStringLiteral("tenant-contracts-button"));
    connect(m_list, &CardGridView::cellsMoved, this, [this] { place(); });
    // Sets the first state, as cellsMoved may not come before the list is used.
    place();
}

// Null for the card itself, which has no button of its own.
QAbstractButton *TenantCardKeys::button(TenantCardPart part) const
{
    if (part == TenantCardPart::photo)
        return m_photo;
    return part == TenantCardPart::card ? nullptr : m_buttons[std::size_t(int(part) - 1)];
}

void TenantCardKeys::setAccent(QRgb colour)
{
    for (QAbstractButton *button : {m_photo, m_buttons[0], m_buttons[1], m_buttons[2]}) {
        // The cast holds because the constructor creates all four as CardPartButton; another kind
        // of button in these members would break it.
        static_cast<CardPartButton *>(button)->ring = colour;
        button->update();
    }
}

// Moves the buttons to the current card, or hides them when there is none to serve. Safe to
// repeat, as it works everything out anew from the list and the delegate.
void TenantCardKeys::place()
{
    const QModelIndex current = m_list->currentIndex();
    const QRect cell = current.isValid() ? m_list->visualRect(current) : QRect();
    // A current card scrolled wholly out of the viewport counts as not shown; one that is partly
    // visible keeps its buttons.
    const bool shown = !m_delegate->selecting() && m_list->model() && current.isValid()
        && current.row() < m_list->model()->rowCount() && cell.intersects(m_list->viewport()->rect());
    m_row = shown ? current.row() : -1;
    if (!shown) {
        // Hidden widgets take no focus, so Tab passes over them.
        m_photo->hide();
        for (QAbstractButton *button : m_buttons)
            button->hide();
        return;
    }
    const TenantCardGeometry g = tenantCardGeometry(TenantCardDelegate::contentOf(cell));
    m_photo->setGeometry(g.avatar);
    m_photo->setAccessibleName(m_text(QStringLiteral("tenantCardPhoto")));
    m_photo->setToolTip(m_photo->accessibleName());
    m_photo->show();
    // In the order of m_buttons, since the loop pairs the two by index. The texts are fetched on
    // each call, so a changed language shows after the next place().
    const std::array<std::pair<QRect, const char *>, 3> parts {std::pair {g.edit, "editTenant"},
        std::pair {g.contracts, "tenantContracts"}, std::pair {g.remove, "removeTenant"}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        QAbstractButton *button = m_buttons[i];
        button->setGeometry(parts[i].first);
        button->setAccessibleName(m_text(QString::fromLatin1(parts[i].second)));
        button->setToolTip(button->accessibleName());
        button->show();
    }
    // Disabled while any tenant is being removed, not just this card's; edit and contracts stay
    // usable.
    m_buttons[2]->setEnabled(!m_delegate->removing());
}

} // namespace lease
