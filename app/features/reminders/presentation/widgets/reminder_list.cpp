/*
 * Works out and paints the reminder cards: a row's status, its property path, where each part lies
 * and which part a point hits. The free functions compute these from a row or a rectangle.
 * ReminderCardDelegate calls them for painting in paintRow(), for clicks in editorEvent() and
 * partAt(), and for scrolling in scrollPath() and revealChip(), so that what is drawn and what is
 * hit follow the same numbers. Between calls the delegate remembers each scrolled path's offset,
 * which both painting and hit testing read; a changed offset therefore needs a repaint of the
 * viewport.
 */
#include "features/reminders/presentation/widgets/reminder_list.h"

#include "config/theme/app_theme_extensions.h"
#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/kit_theme.h"
#include "core/kit/layout_helpers.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <numeric>

namespace lease {

// A finished row is paid whatever its date. Otherwise the due moment is turned into a local day
// first, so the comparison is between calendar days and the hour plays no part.
ReminderRowStatus reminderRowStatus(const pms::ReminderReadRow &row, QDate today, int dueSoonDays)
{
    if (row.isFinished)
        return ReminderRowStatus::paid;
    const QDate due = row.dueDate.toLocal().date();
    if (due < today)
        return ReminderRowStatus::overdue;
    if (due == today)
        return ReminderRowStatus::dueToday;
    // The setting is held between 1 and 15 days and its last day still counts. With 3 and today
    // the 10th, the 11th to the 13th are due soon and the 14th is upcoming; a setting of 0 acts as
    // 1.
    if (due < today.addDays(std::clamp(dueSoonDays, 1, 15) + 1))
        return ReminderRowStatus::dueSoon;
    return ReminderRowStatus::upcoming;
}

QString reminderRowStatusKey(ReminderRowStatus status)
{
    switch (status) {
    case ReminderRowStatus::paid:
        return QStringLiteral("paid");
    case ReminderRowStatus::overdue:
        return QStringLiteral("overdue");
    case ReminderRowStatus::dueToday:
        return QStringLiteral("dueToday");
    case ReminderRowStatus::dueSoon:
        return QStringLiteral("dueSoon");
    case ReminderRowStatus::upcoming:
        break;
    }
    return QStringLiteral("reminderUpcoming");
}

// Identifies a term across reads, for instance for the remembered path offsets. Without a term id
// it is the contract id, an "@" and the due date as stored, so two such rows of one contract with
// the same stored date share a key.
QString reminderTermKey(const pms::ReminderReadRow &row)
{
    if (!row.termId.isEmpty())
        return row.termId;
    return row.contract.contractId.value_or(QString()) + QLatin1Char('@') + row.storedDueDate;
}

// Trimming the joined name removes the space left over by a missing first or last name. If nothing
// remains the business name steps in, and the result can still be empty.
QString reminderTenantName(const pms::ReminderReadRow &row)
{
    const QString name
        = (row.tenant.tenantFirstName + QLatin1Char(' ') + row.tenant.tenantLastName.value_or(QString()))
              .trimmed();
    return name.isEmpty() ? row.tenant.businessName.value_or(QString()).trimmed() : name;
}

// Shared by the cards' statuses and the page's counters, so both show a view in the same colour.
// Due today and the two period views take the primary colour.
QRgb reminderViewColour(const ColorScheme &s, ReminderViewType view)
{
    switch (view) {
    case ReminderViewType::finished:
        return s.tertiary;
    case ReminderViewType::overdue:
        return s.error;
    case ReminderViewType::dueSoon:
        return s.secondary;
    case ReminderViewType::allDue:
        return s.onSurfaceVariant;
    case ReminderViewType::monthly:
    case ReminderViewType::yearly:
    case ReminderViewType::dueToday:
        break;
    }
    return s.primary;
}

namespace {

namespace Glyph {
// Code points for the font from core::KitIcon::family(), which drawGlyph() sets. They lie in
// Unicode's private use area, so another font would show other signs or none.
constexpr char32_t checkCircleOutline = 0xe92d;
constexpr char32_t lateAssignment = 0xe85f;
constexpr char32_t today = 0xe8df;
constexpr char32_t timer = 0xe425;
constexpr char32_t eventAvailable = 0xe614;
constexpr char32_t event = 0xe878;
constexpr char32_t phone = 0xe0cd;
constexpr char32_t person = 0xe7fd;
constexpr char32_t edit = 0xe3c9;
constexpr char32_t payments = 0xef63;
constexpr char32_t checklist = 0xe6b1;
constexpr char32_t add = 0xe145;
constexpr char32_t chevron = 0xe5cc;
constexpr char32_t chevronBack = 0xe5cb;
constexpr char32_t map = 0xe55b;
constexpr char32_t homeWork = 0xea09;
constexpr char32_t layers = 0xe53b;
constexpr char32_t meetingRoom = 0xeb4f;
constexpr char32_t cottage = 0xe587;
} // namespace Glyph

QColor faded(QRgb colour, double alpha)
{
    QColor c = QColor::fromRgb(colour);
    c.setAlphaF(alpha);
    return c;
}

QString glyph(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

// Leaves the icon font and the pen set on the painter. A caller that draws text afterwards has to
// set both again, as drawPill() does.
void drawGlyph(QPainter &painter, const QRect &box, char32_t code, double pixels, const QColor &colour)
{
    QFont font(core::KitIcon::family());
    font.setPixelSize(std::max(1, int(pixels)));
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, glyph(code));
}

// The banner's large icon of the leased property's level.
char32_t bannerGlyph(const pms::ReminderReadRow &row)
{
    // The contract's own type wins over the one stored with the property. When neither gives a
    // type, the room icon is drawn.
    const std::optional<core::PropertyType> type = row.contract.propertyType
        ? row.contract.propertyType
        : core::propertyTypeFromStoredValue(row.property.propertyType.value_or(QString()));
    switch (type.value_or(core::PropertyType::room)) {
    case core::PropertyType::site:
        return Glyph::map;
    case core::PropertyType::building:
        return Glyph::homeWork;
    case core::PropertyType::floor:
        return Glyph::layers;
    case core::PropertyType::room:
        return Glyph::meetingRoom;
    }
    return Glyph::cottage;
}

// Exactly one takes the singular, so zero reads as "0 days".
QString plural(const ReminderText &text, qint64 count, const char *one, const char *many)
{
    return text(QString::fromLatin1(count == 1 ? one : many));
}

void fillRounded(QPainter &painter, const QRectF &box, double radius, const QColor &colour)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, colour);
}

// A pill of an icon and a text, the text elided to what is left of `maxWidth`.
int pillWidth(const QFontMetrics &metrics, const QString &text)
{
    // Start padding, icon, gap, text and end padding: a text 60 px wide needs 103. drawPill()
    // keeps 10 px free at the end instead of 12, which leaves the text 2 px of slack before it
    // would be elided.
    return 10 + 16 + 5 + metrics.horizontalAdvance(text) + 12;
}

void drawPill(QPainter &painter, const QRect &box, char32_t icon, const QString &text, const QFont &font,
    const QColor &background, const QColor &foreground, double iconPixels = 16)
{
    // Half the height as radius makes the ends full half circles.
    fillRounded(painter, box, box.height() / 2.0, background);
    drawGlyph(painter, QRect(box.left() + 8, box.top(), 18, box.height()), icon, iconPixels, foreground);
    painter.setFont(font);
    painter.setPen(foreground);
    const QRect textBox = box.adjusted(10 + 16 + 5, 0, -10, 0);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(text, Qt::ElideRight, textBox.width()));
}

struct Metric {
    char32_t icon;
    QString label;
    QString value;
    // When not empty, this text is measured for the tile's share of the width in place of `value`.
    QString measured;
};

} // namespace

QFont reminderCardFont(const QFont &base, double pixels, bool bold)
{
    QFont font = base;
    // Rounds to whole pixels, so 10.5 becomes 11, and stays at 1 or more because QFont takes no
    // pixel size of zero.
    font.setPixelSize(std::max(1, int(pixels + 0.5)));
    font.setBold(bold);
    return font;
}

ReminderCardStatus reminderCardStatus(const pms::ReminderReadRow &row, QDate today, int dueSoonDays,
    const ColorScheme &s, const ReminderText &text)
{
    // Positive while the due day lies ahead and negative once it has passed. The branches turn the
    // sign where needed, so the texts show a count without a minus.
    const qint64 n = today.daysTo(row.dueDate.toLocal().date());
    const auto days
        = [&](qint64 count) { return QString::number(count) + u' ' + plural(text, count, "day", "days"); };
    ReminderCardStatus status;
    status.status = reminderRowStatus(row, today, dueSoonDays);
    switch (status.status) {
    case ReminderRowStatus::paid:
        status.icon = Glyph::checkCircleOutline;
        status.colour = reminderViewColour(s, ReminderViewType::finished);
        // A paid row can lie on either side of its date: at -5 it reads as a contract that ended
        // five days ago, at 0 or more as paid up with that many days left.
        status.text = n < 0 ? text(QStringLiteral("contractEnded")) + QStringLiteral(" • ") + days(-n) + u' '
                + text(QStringLiteral("ago"))
                            : text(QStringLiteral("paidUp")) + QStringLiteral(" • ") + days(n) + u' '
                + text(QStringLiteral("left"));
        break;
    case ReminderRowStatus::overdue:
        status.icon = Glyph::lateAssignment;
        status.colour = reminderViewColour(s, ReminderViewType::overdue);
        status.text = days(-n) + u' ' + text(QStringLiteral("overdueSingular"));
        break;
    case ReminderRowStatus::dueToday:
        status.icon = Glyph::today;
        status.colour = reminderViewColour(s, ReminderViewType::dueToday);
        status.text = text(QStringLiteral("dueToday"));
        break;
    case ReminderRowStatus::dueSoon:
    case ReminderRowStatus::upcoming: {
        // The two statuses differ in icon and colour and share the text of the remaining days.
        const bool soon = status.status == ReminderRowStatus::dueSoon;
        status.icon = soon ? Glyph::timer : Glyph::eventAvailable;
        status.colour = reminderViewColour(s, soon ? ReminderViewType::dueSoon : ReminderViewType::allDue);
        status.text = days(n) + u' ' + text(QStringLiteral("remains"));
        break;
    }
    }
    return status;
}

// Lists the path from the leased property upwards. The hierarchy runs the other way, so it is
// walked from its end: with site, building and room the chips carry the steps 2, 1 and 0. A step
// is the index into row.hierarchy that a click reports.
QList<ReminderPathChip> reminderPathChips(const pms::ReminderReadRow &row, const ReminderText &text)
{
    const QString id
        = row.contract.propertyId.value_or(row.property.propertyId.value_or(QString())).trimmed();
    QString name = row.property.propertyName.trimmed();
    if (name.isEmpty())
        name = text(QStringLiteral("unknown"));
    QList<ReminderPathChip> chips;
    const auto &chain = row.hierarchy;
    // Tells whether the hierarchy already ends with the leased property, by id if there is one and
    // else by name. If not, the property is put in front with step -1, which draws it but leaves
    // it without a click target or button.
    const bool chainEndsHere = !chain.empty()
        && (id.isEmpty() ? chain.back().propertyName.trimmed() == name
                         : chain.back().propertyId.value_or(QString()).trimmed() == id);
    if (!chainEndsHere)
        chips.append({-1,
            core::PropertyUtils::typeIcon(
                core::propertyTypeFromStoredValue(row.property.propertyType.value_or(QString()))),
            name});
    for (int step = int(chain.size()) - 1; step >= 0; --step) {
        const properties::PropertyModel &place = chain[std::size_t(step)];
        const QString shown = place.propertyName.trimmed();
        chips.append({step,
            core::PropertyUtils::typeIcon(
                core::propertyTypeFromStoredValue(place.propertyType.value_or(QString()))),
            shown.isEmpty() ? text(QStringLiteral("unnamed")) : shown});
    }
    return chips;
}

// Payments complete a row only when the contract has a duration: 12 paid of 12 is complete, while
// with a duration of 0 the row has to be marked finished.
bool reminderComplete(const pms::ReminderReadRow &row)
{
    return row.isFinished || (row.contractDuration >= 1 && row.totalDurationPaidFor >= row.contractDuration);
}

// The one source of a card's layout, for painting, hit tests, the key buttons and the
// placeholders. Without a phone, the phone, message and call rectangles stay null and the payment
// button takes the full width. The path, status and banner do not depend on the phone, which lets
// callers pass `true` when they need just the path.
ReminderCardGeometry reminderCardGeometry(const QRect &card, bool hasPhone)
{
    ReminderCardGeometry g;
    g.compact = card.width() < ReminderCardGeometry::compactBelow;
    g.radius = g.compact ? 18 : 22;
    const int pad = g.compact ? 10 : 12;
    const int avatar = g.compact ? 66 : 72;
    const int reach = g.compact ? 27 : 30;
    g.card = card;
    g.banner = QRect(card.left(), card.top(), card.width(), g.compact ? 108 : 112);
    const int inner = card.width() - 2 * pad;
    g.status = QRect(card.left() + pad, card.top() + 9, inner, 28);
    g.path = QRect(card.left() + pad, card.top() + 45, inner, 26);
    // QRect's bottom() is the last row inside the rectangle, hence the + 1. The avatar reaches 30
    // px into the banner and hangs 42 px below it, or 27 and 39 on a compact card.
    g.avatar = QRect(card.left() + pad, g.banner.bottom() + 1 - reach, avatar, avatar);
    // Set over the avatar's top right corner, so the two rectangles overlap and hit tests have to
    // try the badge first.
    g.edit = QRect(g.avatar.right() - 17, g.avatar.top() - 7, 24, 24);
    const int beside = g.avatar.right() + 12;
    if (hasPhone)
        g.phone = QRect(beside, g.banner.bottom() - 29, std::min(190, card.right() - pad - beside), 24);
    g.identity = QRect(beside, g.banner.bottom() + 5, card.right() - pad - beside, 40);
    // Built up from the card's bottom edge: 36 px high with `pad` left below. The metrics are then
    // placed above it, so both stay at the bottom whatever the card's height.
    g.payment = QRect(card.left() + pad, card.bottom() - pad - 35, inner, 36);
    if (hasPhone) {
        g.message = QRect(g.payment.left(), g.payment.top(), 36, 36);
        g.call = QRect(g.message.right() + 9, g.payment.top(), 36, 36);
        // setLeft() keeps the right edge, so the button shrinks by the two squares and their gaps,
        // 88 px in all: an inner width of 300 leaves 212.
        g.payment.setLeft(g.call.right() + 9);
    }
    // The tiles end 10 px above the payment button.
    g.metrics = QRect(card.left() + pad, g.payment.top() - 10 - 46, inner, 46);
    return g;
}

// Places the chips one after another from the path's left edge, moved left by the offset; the
// rectangles are not cut to the path. A name 60 px wide makes a chip of 101 px, and the next
// starts 117 px after it. The text's share stops at 180 px and a longer name is elided when
// painted.
QList<QRect> reminderChipRects(
    const QRect &path, const QList<ReminderPathChip> &chips, const QFont &font, int offset)
{
    const QFont chipFont = reminderCardFont(font, 12, true);
    const QFontMetrics metrics(chipFont);
    QList<QRect> rects;
    int x = path.left() - offset;
    for (qsizetype i = 0; i < chips.size(); ++i) {
        if (i > 0)
            x += 16; // the chevron between
        // Icon, gap, text (a little slack so that a whole name is never elided) and end padding.
        const int width = 8 + 16 + 4 + std::min(180, metrics.horizontalAdvance(chips[i].name) + 3) + 10;
        rects.append(QRect(x, path.top(), width, path.height()));
        x += width;
    }
    return rects;
}

// How far the path can be scrolled, taken from the unscrolled chips: chips of 380 px in a path of
// 300 give 80. It is 0 when they fit, and then no arrow is shown.
int reminderPathReach(const QRect &path, const QList<ReminderPathChip> &chips, const QFont &font)
{
    const QList<QRect> rects = reminderChipRects(path, chips, font);
    return rects.isEmpty() ? 0 : std::max(0, rects.back().right() - path.right());
}

ReminderPathWindow reminderPathWindow(const QRect &path, int offset, int reach)
{
    constexpr int arrow = 24;
    ReminderPathWindow window;
    window.shown = path;
    // In the 26 px high path this leaves one pixel above and one below the arrow.
    const int top = path.center().y() - arrow / 2 + 1;
    // An arrow exists only on a side that still has something to scroll to; otherwise its
    // rectangle stays null, which contains no point and which paintPath() skips. An arrow takes 26
    // px from `shown` with its gap.
    if (offset > 0) {
        window.back = QRect(path.left(), top, arrow, arrow);
        window.shown.setLeft(window.back.right() + 3);
    }
    if (offset < reach) {
        window.forward = QRect(path.right() + 1 - arrow, top, arrow, arrow);
        window.shown.setRight(window.forward.left() - 3);
    }
    return window;
}

ReminderCardDelegate::ReminderCardDelegate(Theme theme, Texts texts, int dueSoonDays, QObject *parent)
    : ListRowDelegate(cardHeight + CardGridView::gap,
        {CardGridView::gap / 2, CardGridView::gap / 2, CardGridView::gap / 2, CardGridView::gap / 2}, parent),
      m_theme(std::move(theme)), m_texts(std::move(texts)), m_dueSoonDays(dueSoonDays),
      m_pictures(new CardPictures(this))
{
}

// Has to match the insets that the constructor gives ListRowDelegate. Otherwise clicks and the key
// buttons would lie beside the painted card.
QRect ReminderCardDelegate::contentOf(const QRect &cell)
{
    const int half = CardGridView::gap / 2;
    return cell.adjusted(half, half, -half, -half);
}

// Describes the path that an offset was set for. When the property is renamed or its hierarchy
// changes, the key no longer matches and pathOffset() starts again at 0.
QString ReminderCardDelegate::pathKey(const pms::ReminderReadRow &row)
{
    QStringList names {row.contract.propertyId.value_or(row.property.propertyId.value_or(QString())),
        row.property.propertyName};
    for (const auto &place : row.hierarchy)
        names << place.propertyName;
    return names.join(u'/');
}

int ReminderCardDelegate::pathOffset(const pms::ReminderReadRow &row) const
{
    const auto found = m_pathOffsets.constFind(reminderTermKey(row));
    return found != m_pathOffsets.constEnd() && found->first == pathKey(row) ? found->second : 0;
}

// Keeps the offset within 0 and the reach: at 60 of 80, a step of 60 more stops at 80. It returns
// false when nothing moved, which lets callers skip the repaint.
bool ReminderCardDelegate::setPathOffset(const pms::ReminderReadRow &row, int offset, int reach)
{
    const int clamped = std::clamp(offset, 0, std::max(0, reach));
    if (clamped == pathOffset(row))
        return false;
    m_pathOffsets.insert(reminderTermKey(row), {pathKey(row), clamped});
    return true;
}

bool ReminderCardDelegate::scrollPath(
    const pms::ReminderReadRow &row, const QRect &content, const QFont &font, int delta)
{
    const QRect path = reminderCardGeometry(content, true).path;
    return setPathOffset(
        row, pathOffset(row) + delta, reminderPathReach(path, reminderPathChips(row, m_texts.text), font));
}

// Scrolls just far enough to show one chip, for a chip button that gets the focus. An index
// outside the path changes nothing, which also covers a row whose path has become shorter.
bool ReminderCardDelegate::revealChip(
    const pms::ReminderReadRow &row, const QRect &content, const QFont &font, int index)
{
    const QRect path = reminderCardGeometry(content, true).path;
    const QList<ReminderPathChip> chips = reminderPathChips(row, m_texts.text);
    if (index < 0 || index >= chips.size())
        return false;
    const int reach = reminderPathReach(path, chips, font);
    const int offset = pathOffset(row);
    // Measured without an offset, so the place on screen is this rectangle less `offset`.
    const QRect chip = reminderChipRects(path, chips, font)[index];
    // Whole between the arrows the path shows once scrolled there.
    int wanted = offset;
    const ReminderPathWindow now = reminderPathWindow(path, offset, reach);
    // The 30 px clear the arrow, which takes 26 from the shown part. A chip 200 px along the path
    // gets offset 170 and then stands at 30. The first chip needs no such room, since there is no
    // back arrow at offset 0. For the last chip the extra 30 go past the reach, and
    // setPathOffset() cuts them off.
    if (chip.left() - offset < now.shown.left())
        wanted = chip.left() - path.left() - (index > 0 ? 30 : 0);
    else if (chip.right() - offset > now.shown.right())
        wanted = chip.right() - path.right() + 30;
    return setPathOffset(row, wanted, reach);
}

// Tests the parts from the top layer down, since some overlap: the arrows before the chips they
// may cover, the edit badge before the avatar. What hits no part belongs to the card itself.
std::pair<ReminderCardPart, int> ReminderCardDelegate::partAt(
    const pms::ReminderReadRow &row, const QRect &content, const QFont &font, QPoint point) const
{
    const bool hasPhone = !row.tenant.tenantPhone.value_or(QString()).trimmed().isEmpty();
    const ReminderCardGeometry g = reminderCardGeometry(content, hasPhone);
    const QList<ReminderPathChip> chips = reminderPathChips(row, m_texts.text);
    const int offset = pathOffset(row);
    const ReminderPathWindow window
        = reminderPathWindow(g.path, offset, reminderPathReach(g.path, chips, font));
    if (window.back.contains(point))
        return {ReminderCardPart::pathBack, -1};
    if (window.forward.contains(point))
        return {ReminderCardPart::pathForward, -1};
    if (g.edit.contains(point))
        return {ReminderCardPart::editTenant, -1};
    if (g.avatar.contains(point))
        return {ReminderCardPart::tenant, -1};
    if (hasPhone && g.message.contains(point))
        return {ReminderCardPart::message, -1};
    if (hasPhone && g.call.contains(point))
        return {ReminderCardPart::call, -1};
    if (g.payment.contains(point))
        return {ReminderCardPart::payment, -1};
    const QList<QRect> rects = reminderChipRects(g.path, chips, font, offset);
    // Chips count only where they can be seen between the arrows. A click on a chip with step -1
    // falls through to the card.
    for (qsizetype i = 0; i < rects.size(); ++i)
        if (rects[i].intersected(window.shown).contains(point) && chips[i].step >= 0)
            return {ReminderCardPart::property, chips[i].step};
    return {ReminderCardPart::card, -1};
}

bool ReminderCardDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on the release of the button; other events go to the base class.
    if (event->type() != QEvent::MouseButtonRelease)
        return ListRowDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const auto *reminders = dynamic_cast<const ReminderListModel *>(model);
    // A release outside the row, or on a row the model no longer holds, is dropped before rowAt()
    // is called.
    if (mouse->button() != Qt::LeftButton || !reminders || index.row() >= reminders->rowCount()
        || !option.rect.contains(mouse->position().toPoint()))
        return false;
    const pms::ReminderReadRow &row = reminders->rowAt(index.row());
    const QRect content = contentOf(option.rect);
    const auto [part, step] = partAt(row, content, option.font, mouse->position().toPoint());
    // The arrows are handled here and not reported as a clicked part. pathScrolled tells the key
    // buttons to move along with the chips.
    if (part == ReminderCardPart::pathBack || part == ReminderCardPart::pathForward) {
        // An arrow scrolls by 70 % of the path.
        const int page = reminderCardGeometry(content, true).path.width() * 7 / 10;
        if (scrollPath(row, content, option.font, part == ReminderCardPart::pathBack ? -page : page))
            if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
                view->viewport()->update();
        emit pathScrolled();
        return true;
    }
    emit partClicked(index.row(), part, step);
    return true;
}

void ReminderCardDelegate::paintRow(QPainter &painter, const QRect &content,
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = dynamic_cast<const ReminderListModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const pms::ReminderReadRow &row = model->rowAt(index.row());
    const ColorScheme &s = m_theme.scheme;
    const bool dark = m_theme.isDark();
    const QFont &base = option.font;
    const QString phone = row.tenant.tenantPhone.value_or(QString()).trimmed();
    const ReminderCardGeometry g = reminderCardGeometry(content, !phone.isEmpty());
    // Read on each paint, so a card that is repainted after midnight moves from due today to
    // overdue without new data.
    const QDate today = core::DueDateUtils::today(core::EthiopianCalendarService::clock().now()).date();
    const ReminderCardStatus status = reminderCardStatus(row, today, m_dueSoonDays, s, m_texts.text);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    // Half a pixel in, so that the one pixel outline lies on whole pixels and is not blurred by
    // antialiasing.
    card.addRoundedRect(QRectF(content).adjusted(0.5, 0.5, -0.5, -0.5), g.radius, g.radius);
    painter.fillPath(card, QColor::fromRgb(s.surfaceContainerLow));

    // The banner, its artwork cut by the card's edge.
    painter.save();
    // The banner and its large icon are square-cornered and reach beyond the card. The clip is
    // undone before the outline is drawn, which would otherwise lose its outer half.
    painter.setClipPath(card);
    const QList<QRgb> gradient = AppAccentStyle::subtleGradient(s);
    QLinearGradient band(g.banner.topLeft(), g.banner.bottomRight());
    // Spreads the colours evenly: three stand at 0, 0.5 and 1. A single colour goes to 0, which
    // avoids a division by zero.
    for (qsizetype i = 0; i < gradient.size(); ++i)
        band.setColorAt(
            gradient.size() > 1 ? double(i) / double(gradient.size() - 1) : 0, QColor::fromRgb(gradient[i]));
    painter.fillRect(g.banner, band);
    const int art = g.compact ? 118 : 138;
    drawGlyph(painter, QRect(g.banner.right() - art * 2 / 3, g.banner.top() - art / 6, art, art),
        bannerGlyph(row), art, faded(core::PropertyUtils::neutralIconColor, 0.15));
    painter.restore();
    const bool current = option.state & QStyle::State_Selected;
    painter.setPen(QPen(QColor::fromRgb(current ? s.primary : s.outlineVariant), current ? 2 : 1));
    painter.drawPath(card);

    // The status and the due day; the day is never cut.
    const QFont statusFont = reminderCardFont(base, 14, true);
    const QFont small = reminderCardFont(base, 12);
    const QFont smallBold = reminderCardFont(base, 12, true);
    const QString due = m_texts.date(row.dueDate);
    // The date is measured first and set against the right edge. The status gets what is left: in
    // a line of 300 px, a date of 110 leaves it at most 182 after the gap of 8, and a longer text
    // is elided.
    const int dateWidth = pillWidth(QFontMetrics(smallBold), due);
    const QRect datePill(g.status.right() + 1 - dateWidth, g.status.top(), dateWidth, g.status.height());
    const QColor surface = QColor::fromRgb(s.surface);
    drawPill(painter, datePill, Glyph::event, due, smallBold, surface, QColor::fromRgb(s.onSurface));
    const int statusWidth = std::min(
        pillWidth(QFontMetrics(statusFont), status.text) + 2, datePill.left() - 8 - g.status.left());
    const QRect statusPill(g.status.left(), g.status.top(), statusWidth, g.status.height());
    // The status colour is laid on at 6 or 10 % alone, so an opaque pill goes underneath to keep
    // the banner from showing through.
    fillRounded(painter, statusPill, statusPill.height() / 2.0, surface);
    drawPill(painter, statusPill, status.icon, status.text, statusFont,
        faded(status.colour, dark ? 0.10 : 0.06), QColor::fromRgb(status.colour), 18);

    paintPath(painter, g, row, base);

    // The tenant: avatar (the picture once it is read, a person until then) with its edit badge,
    // phone, name and business.
    const double avatarRadius = g.compact ? 16 : 18;
    fillRounded(painter, g.avatar, avatarRadius, QColor::fromRgb(s.secondaryContainer));
    if (const std::optional<QPixmap> picture
        = m_pictures->picture(row.tenant.tenantPictureUrl, option.widget)) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(g.avatar), avatarRadius, avatarRadius);
        drawCardPicture(painter, shape, QRectF(g.avatar), *picture);
    } else {
        drawGlyph(painter, g.avatar, Glyph::person, g.avatar.height() * 0.55,
            QColor::fromRgb(s.onSecondaryContainer));
    }
    // A ring in the card's colour sets the avatar off from the banner. It is drawn after the
    // picture so that it covers the picture's edge.
    painter.setPen(QPen(QColor::fromRgb(s.surfaceContainerLow), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(g.avatar), avatarRadius, avatarRadius);
    painter.setPen(QPen(QColor::fromRgb(s.surfaceContainerLow), 2));
    painter.setBrush(QColor::fromRgb(s.primary));
    painter.drawEllipse(g.edit);
    drawGlyph(painter, g.edit, Glyph::edit, 14, QColor::fromRgb(s.onPrimary));
    if (!phone.isEmpty())
        drawPill(painter,
            QRect(g.phone.left(), g.phone.top(),
                std::min(g.phone.width(), pillWidth(QFontMetrics(small), phone)), g.phone.height()),
            Glyph::phone, phone, small, surface, QColor::fromRgb(s.onSurface), 14);
    QString name = (row.tenant.tenantFirstName.trimmed() + u' '
        + row.tenant.tenantLastName.value_or(QString()).trimmed())
                       .trimmed();
    // Unlike reminderTenantName(), this does not fall back to the business name, which has a line
    // of its own below.
    if (name.isEmpty())
        name = m_texts.text(QStringLiteral("tenant"));
    const QFont nameFont = reminderCardFont(base, 15, true);
    painter.setFont(nameFont);
    painter.setPen(QColor::fromRgb(s.onSurface));
    const QRect nameLine(g.identity.left(), g.identity.top(), g.identity.width(), 21);
    painter.drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, nameLine.width()));
    const QString business = row.tenant.businessName.value_or(QString()).trimmed();
    if (!business.isEmpty()) {
        painter.setFont(small);
        painter.setPen(QColor::fromRgb(s.onSurfaceVariant));
        const QRect line(g.identity.left(), nameLine.bottom() + 1, g.identity.width(), 17);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(small).elidedText(business, Qt::ElideRight, line.width()));
    }

    paintMetrics(painter, g, row, base);
    paintActions(painter, g, row, base);
}

void ReminderCardDelegate::paintPath(QPainter &painter, const ReminderCardGeometry &g,
    const pms::ReminderReadRow &row, const QFont &base) const
{
    // The property path from the leased property up, scrolled as far as the card was; chips past
    // either end are cut by the path's edge, which fades under an arrow.
    const ColorScheme &s = m_theme.scheme;
    const QFont smallBold = reminderCardFont(base, 12, true);
    const QList<ReminderPathChip> chips = reminderPathChips(row, m_texts.text);
    const int offset = pathOffset(row);
    const int reach = reminderPathReach(g.path, chips, base);
    const QList<QRect> chipRects = reminderChipRects(g.path, chips, base, offset);
    painter.save();
    // Intersects with the clip that is already set instead of replacing it.
    painter.setClipRect(g.path, Qt::IntersectClip);
    for (qsizetype i = 0; i < chipRects.size(); ++i) {
        const QRect &box = chipRects[i];
        // The 16 px on the left belong to the chevron before the chip, which can still be in sight
        // when the chip itself is not.
        if (!box.adjusted(-16, 0, 0, 0).intersects(g.path))
            continue;
        if (i > 0)
            drawGlyph(painter, QRect(box.left() - 16, box.top(), 16, box.height()), Glyph::chevron, 16,
                QColor::fromRgb(s.onSurfaceVariant));
        const QColor fill = QColor::fromRgb(i == 0 ? AppAccentStyle::lightPrimary(s) : s.surfaceBright);
        fillRounded(painter, box, box.height() / 2.0, fill);
        const QColor ink = QColor::fromRgb(i == 0 ? s.primary : s.onSurfaceVariant);
        drawGlyph(painter, QRect(box.left() + 6, box.top(), 18, box.height()), chips[i].icon, 15, ink);
        painter.setFont(smallBold);
        painter.setPen(QColor::fromRgb(s.onSurface));
        const QRect text = box.adjusted(8 + 16 + 4, 0, -10, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(smallBold).elidedText(chips[i].name, Qt::ElideRight, text.width()));
    }
    painter.restore();
    const ReminderPathWindow window = reminderPathWindow(g.path, offset, reach);
    const QList<QRgb> gradient = AppAccentStyle::subtleGradient(s);
    for (const bool forward : {false, true}) {
        const QRect arrow = forward ? window.forward : window.back;
        if (arrow.isNull())
            continue;
        // The banner's colour at that end covers the chips under the arrow and fades over 24 px.
        QColor edge = QColor::fromRgb(
            gradient.isEmpty() ? s.surfaceContainerLow : (forward ? gradient.back() : gradient.front()));
        // 48 px wide: the arrow's 24 and 24 more towards the middle of the path.
        const QRect fade = forward
            ? QRect(arrow.left() - 24, g.path.top(), g.path.right() + 1 - arrow.left() + 24, g.path.height())
            : QRect(g.path.left(), g.path.top(), arrow.right() + 1 - g.path.left() + 24, g.path.height());
        QLinearGradient shade(fade.left(), 0, fade.right(), 0);
        QColor clear = edge;
        clear.setAlpha(0);
        // Clear at the inner end, then full colour over the outer 45 %, mirrored for the two
        // sides.
        shade.setColorAt(forward ? 0 : 1, clear);
        shade.setColorAt(forward ? 0.55 : 0.45, edge);
        shade.setColorAt(forward ? 1 : 0, edge);
        painter.fillRect(fade, shade);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(s.surface, 0.92));
        painter.drawEllipse(QRectF(arrow).adjusted(1, 1, -1, -1));
        drawGlyph(
            painter, arrow, forward ? Glyph::chevron : Glyph::chevronBack, 18, QColor::fromRgb(s.primary));
    }
}

void ReminderCardDelegate::paintMetrics(QPainter &painter, const ReminderCardGeometry &g,
    const pms::ReminderReadRow &row, const QFont &base) const
{
    const ColorScheme &s = m_theme.scheme;
    const ReminderText &text = m_texts.text;
    const double amount = row.proRatedAmount.value_or(row.amount);
    // At least one month, so a stored cycle of 0 is shown as 1.
    const qint64 cycle = std::max<qint64>(1, row.cycleMonths);
    const QString unit = g.compact ? plural(text, cycle, "monthShortSingular", "monthShortPlural")
                                   : plural(text, cycle, "month", "months");
    // "3/12" with a duration; without one there is no total to show, just the count.
    const QString paid = row.contractDuration < 1
        ? QString::number(row.totalDurationPaidFor)
        : QString::number(row.totalDurationPaidFor) + u'/' + QString::number(row.contractDuration);
    const std::array<Metric, 3> metrics {
        Metric {Glyph::payments,
            text(row.proRatedAmount ? QStringLiteral("adjustedAmount") : QStringLiteral("amount")),
            m_texts.money(amount), QString::number(amount, 'f', 2)},
        Metric {core::KitIcon::timelapse, text(QStringLiteral("frequency")),
            QString::number(cycle) + u' ' + unit, {}},
        Metric {Glyph::checklist, text(QStringLiteral("paid")), paid, {}},
    };
    const QFont valueFont = reminderCardFont(base, 13, true);
    const QFont labelFont = reminderCardFont(base, 10.5);
    const QFontMetrics valueMetrics(valueFont);
    const QFontMetrics labelMetrics(labelFont);
    std::array<int, 3> weights {};
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        // The amount is weighed by its plain number with two decimals and not by the money text
        // shown, so the tiles' shares do not follow the currency's name. A text that does not fit
        // its tile is elided.
        const QString measured = metrics[i].measured.isEmpty() ? metrics[i].value : metrics[i].measured;
        // Icon and margins take 42 of the 49 px, the rest is slack. The lower bound of 1 keeps the
        // sum above zero for the division below.
        weights[i] = std::clamp(std::max(valueMetrics.horizontalAdvance(measured),
                                    labelMetrics.horizontalAdvance(metrics[i].label))
                + 49,
            1, 999);
    }
    const int sum = std::accumulate(weights.begin(), weights.end(), 0);
    const int room = g.metrics.width() - 2 * 6;
    int x = g.metrics.left();
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        // Shares the width by weight: weights of 120, 100 and 80 in a row of 312 px get exactly
        // those widths, after two gaps of 6. The last tile runs to the right edge and so takes up
        // what integer division dropped.
        const int width = i + 1 == metrics.size() ? g.metrics.right() + 1 - x : room * weights[i] / sum;
        const QRect tile(x, g.metrics.top(), width, g.metrics.height());
        x += width + 6;
        fillRounded(painter, tile, 12, QColor::fromRgb(s.surfaceContainerHigh));
        const QRect iconBox(tile.left() + 6, tile.center().y() - 13, 26, 26);
        fillRounded(painter, iconBox, 8, QColor::fromRgb(AppAccentStyle::lightPrimary(s)));
        drawGlyph(painter, iconBox, metrics[i].icon, 16, QColor::fromRgb(s.primary));
        const QRect texts(
            iconBox.right() + 6, tile.top() + 4, tile.right() - iconBox.right() - 10, tile.height() - 8);
        painter.setFont(labelFont);
        painter.setPen(faded(s.onSurfaceVariant, 0.75));
        const QRect label(texts.left(), texts.top(), texts.width(), texts.height() / 2);
        painter.drawText(label, Qt::AlignLeft | Qt::AlignBottom,
            labelMetrics.elidedText(metrics[i].label, Qt::ElideRight, label.width()));
        painter.setFont(valueFont);
        painter.setPen(QColor::fromRgb(s.onSurface));
        const QRect value(texts.left(), label.bottom() + 1, texts.width(), texts.height() - label.height());
        painter.drawText(value, Qt::AlignLeft | Qt::AlignTop,
            valueMetrics.elidedText(metrics[i].value, Qt::ElideRight, value.width()));
    }
}

void ReminderCardDelegate::paintActions(QPainter &painter, const ReminderCardGeometry &g,
    const pms::ReminderReadRow &row, const QFont &base) const
{
    const Theme &theme = m_theme;
    const ColorScheme &s = theme.scheme;
    // The message rectangle is null without a phone, and the call button goes with it.
    if (g.message.isValid()) {
        fillRounded(painter, g.message, 10, QColor::fromRgb(theme.semantic.infoContainer));
        drawGlyph(painter, g.message, core::KitIcon::message, 18, QColor::fromRgb(theme.semantic.info));
        fillRounded(painter, g.call, 10, QColor::fromRgb(theme.semantic.successContainer));
        drawGlyph(painter, g.call, Glyph::phone, 18, QColor::fromRgb(theme.semantic.success));
    }
    const bool complete = reminderComplete(row);
    const bool busy = isBusy(row);
    QColor ink;
    // A complete row gets an outlined button and an open one a filled button, each with its own
    // label and icon.
    if (complete) {
        fillRounded(
            painter, g.payment, 12, QColor::fromRgb(theme.isDark() ? s.surfaceContainerLowest : s.surface));
        painter.setPen(QPen(QColor::fromRgb(s.primary), 1.2));
        painter.setBrush(Qt::NoBrush);
        // Drawn in by half the pen's width, so that the outline stays inside the button.
        painter.drawRoundedRect(QRectF(g.payment).adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
        ink = QColor::fromRgb(s.primary);
    } else {
        fillRounded(painter, g.payment, 12,
            QColor::fromRgb(AppAccentStyle::actionBackground(theme, s.secondaryContainer)));
        ink = QColor::fromRgb(AppAccentStyle::actionForeground(theme, s.onSecondaryContainer));
    }
    if (busy)
        ink.setAlphaF(0.5);
    const QString label
        = m_texts.text(complete ? QStringLiteral("actionRequired") : QStringLiteral("recordPayment"));
    const QFont font = reminderCardFont(base, 13, true);
    const QFontMetrics metrics(font);
    // The 44 px are 24 for the icon with its gap and 20 of margin. Icon and text are then centred
    // as one block: a label of 100 px makes a block of 124.
    const int textWidth = std::min(metrics.horizontalAdvance(label), g.payment.width() - 44);
    const int left = g.payment.center().x() - (textWidth + 24) / 2;
    const QRect icon(left, g.payment.top(), 18, g.payment.height());
    if (busy) {
        painter.setPen(QPen(ink, 2));
        // Qt counts arc angles in sixteenths of a degree: three quarters of a circle, starting at
        // the top.
        painter.drawArc(QRect(icon.left() + 1, icon.center().y() - 8, 16, 16), 90 * 16, 270 * 16);
    } else {
        drawGlyph(painter, icon, complete ? Glyph::checklist : Glyph::add, 18, ink);
    }
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(icon.right() + 7, g.payment.top(), textWidth + 2, g.payment.height()),
        Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(label, Qt::ElideRight, textWidth + 2));
}

} // namespace lease
