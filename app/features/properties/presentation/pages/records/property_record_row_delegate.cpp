/*
 * Measures and paints record rows, with a heading above the first row of each property and a
 * foldable band above each pending or resolved run. Headings are not rows of their own: sizeHint
 * makes the row that starts a group or section taller, and sectionBand, body, dots and trailChips
 * divide its rectangle by the same sums. Painting and hit tests share those methods, so a click
 * lands on what was drawn. Groups and sections are found by comparing neighbouring rows at each
 * call, while a callback tells whether a section is open.
 */
#include "features/properties/presentation/pages/records/property_record_row_delegate.h"

#include "config/theme/app_theme.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/pages/records/property_record_breadcrumb_trail.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"
#include "i18n/translations.h"

#include <QPainter>
#include <QPainterPath>

namespace properties {

// A row without a log counts as not resolved.
bool resolvedRecordRow(const pms::PropertyRecordRow &row)
{
    return row.log && row.log->resolvedAt.has_value();
}

// The owner goes before the log, and a row with neither has an empty title.
QString recordRowTitle(const pms::PropertyRecordRow &row)
{
    if (row.owner)
        return row.owner->name;
    return row.log ? row.log->title : QString();
}

// What a row says under its title: its state, and the amount or the owner's share and contact.
QString recordRowDetail(const pms::PropertyRecordRow &row, const QString &currency)
{
    // Missing values leave no gap, because the separator is put in by the join. The amount is
    // tested for being present, not for its size, so a log with an amount of 0 still shows it.
    QStringList parts;
    if (row.owner) {
        if (row.owner->isPrimary)
            parts << SlangUtils::tr(QStringLiteral("recordPrimaryOwner"));
        if (row.owner->ownershipPercentage)
            parts << ownershipShareText(*row.owner->ownershipPercentage) + QStringLiteral(" %");
        if (row.owner->email && !row.owner->email->isEmpty())
            parts << *row.owner->email;
        if (row.owner->phone && !row.owner->phone->isEmpty())
            parts << *row.owner->phone;
    } else if (row.log) {
        parts << SlangUtils::tr(
            row.log->resolvedAt ? QStringLiteral("resolved") : QStringLiteral("unresolved"));
        if (row.log->amount)
            parts << groupedAmountText(*row.log->amount) + QLatin1Char(' ') + currency;
        parts << core::EthiopianCalendarService::formatFullDate(row.log->createdAt);
    }
    return parts.join(QStringLiteral(" · "));
}

namespace {

// The name of a property's type, in capitals, as its group's heading starts.
QString typeHeading(const PropertyModel &property)
{
    // A missing or unknown stored type gives no value here, and the heading falls back to the
    // general word for a property.
    const std::optional<core::PropertyType> type
        = core::propertyTypeFromStoredValue(property.propertyType.value_or(QString()));
    return SlangUtils::tr(type ? core::enumName(*type) : QStringLiteral("property")).toUpper();
}

} // namespace

// The model is held by reference and must outlive the delegate. The currency is asked for at each
// paint, so a change shows with the next repaint. The insets 12 and 4 are repeated by hand in
// dots, so the two have to change together.
PropertyRecordRowDelegate::PropertyRecordRowDelegate(const KeysetListModel<PropertyRecordListPage> &model,
    std::function<QString()> currency, bool logs, std::function<bool(int row)> sectionOpen,
    PropertyRecordKind kind, QObject *parent)
    : ListRowDelegate(64, {12, 4, 12, 4}, parent), m_model(model), m_currency(std::move(currency)),
      m_logs(logs), m_sectionOpen(std::move(sectionOpen)), m_kind(kind)
{
}

bool PropertyRecordRowDelegate::inRange(int row) const
{
    return row >= 0 && row < int(m_model.rows().size());
}

// Row 0 answers true without a look at the model, which also keeps rowAt from being asked for row
// -1. Since that holds for an empty model too, a caller that goes on to read the row must test
// inRange itself, as trailChips does.
bool PropertyRecordRowDelegate::startsGroup(int row) const
{
    if (row <= 0 || !inRange(row))
        return row == 0;
    return m_model.rowAt(row).property.propertyId != m_model.rowAt(row - 1).property.propertyId;
}

// The group test has to come first: it is true for row 0, so rowAt(row - 1) is not reached there.
// For the rows A pending, A pending, A resolved, B resolved, sections start at rows 0, 2 and 3.
bool PropertyRecordRowDelegate::startsSection(int row) const
{
    if (!m_logs || !inRange(row))
        return false;
    return startsGroup(row)
        || resolvedRecordRow(m_model.rowAt(row)) != resolvedRecordRow(m_model.rowAt(row - 1));
}

// Counts forward from first until the property or the state changes, so first must be the row that
// starts the section, or the count comes out short. It covers the rows loaded so far, and a log
// without an amount adds 0.
RecordSection PropertyRecordRowDelegate::sectionAt(int first) const
{
    RecordSection section;
    if (!inRange(first))
        return section;
    const pms::PropertyRecordRow &head = m_model.rowAt(first);
    section.resolved = resolvedRecordRow(head);
    for (int i = first; inRange(i); ++i) {
        const pms::PropertyRecordRow &row = m_model.rowAt(i);
        if (row.property.propertyId != head.property.propertyId || resolvedRecordRow(row) != section.resolved)
            break;
        ++section.count;
        if (row.log)
            section.amount += row.log->amount.value_or(0);
    }
    return section;
}

// In a row that starts both at top 0, the heading takes 0 to 63, this band 64 to 93, and the card
// begins at 94.
QRect PropertyRecordRowDelegate::sectionBand(const QRect &rowRect, int row) const
{
    if (!startsSection(row))
        return {};
    const int top = rowRect.top() + (startsGroup(row) ? headingHeight : 0);
    return QRect(rowRect.left() + 12, top, rowRect.width() - 24, sectionHeight);
}

QRect PropertyRecordRowDelegate::body(const QRect &rowRect, int row) const
{
    if (m_logs && !m_sectionOpen(row))
        return {};
    int top = rowRect.top() + (startsGroup(row) ? headingHeight : 0);
    if (startsSection(row))
        top += sectionHeight;
    // QRect::bottom is top + height - 1, hence the + 1. A row 158 high from 0 has its bottom at
    // 157; with the card from 94 that leaves 157 - 94 + 1 = 64.
    return QRect(rowRect.left(), top, rowRect.width(), rowRect.bottom() - top + 1);
}

QRect PropertyRecordRowDelegate::dots(const QRect &rowRect, int row) const
{
    // For a folded row body is a null rectangle, and shrinking it gives a negative width, which
    // isEmpty catches. The box must equal the one paintRow draws, since the page lays its menu
    // button over it.
    const QRect card = body(rowRect, row).adjusted(12, 4, -12, -4);
    if (card.isEmpty())
        return {};
    return QRect(card.right() - dotsWidth - 6, card.center().y() - dotsWidth / 2, dotsWidth, dotsWidth);
}

// Folding takes away the height of the record but not that of its headings, so the band stays
// there to unfold the section. A folded row that starts a group and a section is 0 + 64 + 30 = 94
// high; the other rows of that section are 0.
QSize PropertyRecordRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = ListRowDelegate::sizeHint(option, index);
    const int row = index.row();
    if (m_logs && inRange(row) && !m_sectionOpen(row))
        size.setHeight(0);
    if (startsGroup(row))
        size.rheight() += headingHeight;
    if (startsSection(row))
        size.rheight() += sectionHeight;
    return size;
}

void PropertyRecordRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The headings are drawn against the whole row rectangle, and the record itself is then left
    // to the base class.
    const int row = index.row();
    if (!inRange(row))
        return;
    const pms::PropertyRecordRow &record = m_model.rowAt(row);
    const Theme &theme = core::KitTheme::current();
    painter->save();
    if (startsGroup(row)) {
        const QRect band(option.rect.left() + 14, option.rect.top() + 8, option.rect.width() - 28, 18);
        painter->setFont(theme.text.labelSmall.withWeight(800).font());
        painter->setPen(core::qc(theme.scheme.primary));
        painter->drawText(band, Qt::AlignVCenter | Qt::AlignLeft, typeHeading(record.property));
        paintTrail(*painter, option.rect, row);
    }
    if (const QRect band = sectionBand(option.rect, row); !band.isEmpty()) {
        const RecordSection section = sectionAt(row);
        const bool open = m_sectionOpen(row);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(band).adjusted(0.5, 2.5, -0.5, -2.5), 10, 10);
        painter->fillPath(shape, core::qc(theme.scheme.surfaceContainer));
        const QRect icon(band.left() + 6, band.top(), 22, band.height());
        core::KitPaint::icon(*painter, icon, section.resolved ? DetailsIcon::check : DetailsIcon::schedule,
            16, section.resolved ? theme.scheme.primary : theme.scheme.tertiary);
        painter->setFont(theme.text.labelLarge.withWeight(700).font());
        painter->setPen(core::qc(theme.scheme.onSurface));
        // Leaves 32 on either side for the state icon and the fold arrow, so a long title is
        // elided before it reaches them.
        const QRect text = band.adjusted(32, 0, -32, 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(sectionTitle(section), Qt::ElideRight, text.width()));
        core::KitPaint::icon(*painter, QRect(band.right() - 28, band.top(), 24, band.height()),
            open ? char32_t(0xe5ce) : char32_t(0xe5cf), 18, theme.scheme.onSurfaceVariant);
    }
    // Restored before the base class paints, so the heading's font, pen and render hint do not
    // carry over into the record.
    painter->restore();
    const QRect card = body(option.rect, row);
    if (card.isEmpty())
        return;
    // The copied option has the card as its rectangle, so the base class lays the record out as if
    // there were no heading above it.
    QStyleOptionViewItem rowOption = option;
    rowOption.rect = card;
    ListRowDelegate::paint(painter, rowOption, index);
}

QList<RecordTrailChip> PropertyRecordRowDelegate::trailChips(const QRect &rowRect, int row) const
{
    QList<RecordTrailChip> chips;
    if (!inRange(row) || !startsGroup(row))
        return chips;
    const std::vector<pms::PropertyRecordBreadcrumb> path
        = PropertyRecordBreadcrumbTrail::steps(m_model.rowAt(row));
    // Must be the font paintTrail draws with, or the measured widths would not fit the text.
    const QFontMetrics metrics(core::KitTheme::current().text.labelLarge.withWeight(600).font());
    // Below the type line, which ends at 8 + 18 = 26. A chip of 28 from here ends at 58, inside
    // the heading's 64.
    const int top = rowRect.top() + 30;
    const int right = rowRect.right() - 14;
    int x = rowRect.left() + 14;
    // The path runs from the top of the hierarchy down to the property, so it is walked backwards.
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        if (!chips.isEmpty())
            x += chevronWidth;
        // Icon, gap and padding around the name.
        const int frame = 8 + 17 + 6 + 10;
        // In a row 400 wide from 0, right is 399 - 14 = 385 and the first chip has 385 - 14 - 41 =
        // 330 for its name. A name 100 wide makes a chip of 141, so the next starts at 14 + 141 +
        // 22 = 177 and has 167 left. Under 24 the walk ends and the higher steps are dropped.
        const int room = right - x - frame;
        if (room < 24)
            break;
        const QString text = metrics.elidedText(step->property.propertyName, Qt::ElideRight, room);
        const int width = frame + metrics.horizontalAdvance(text);
        chips.append({QRect(x, top, width, chipHeight), *step, text});
        x += width;
    }
    return chips;
}

void PropertyRecordRowDelegate::paintTrail(QPainter &painter, const QRect &rowRect, int row) const
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    // With no callback set, -1 matches no row and no ring is drawn.
    const auto [focusRow, focusChip] = m_focusedChip ? m_focusedChip() : std::pair {-1, -1};
    const QList<RecordTrailChip> chips = trailChips(rowRect, row);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(theme.text.labelLarge.withWeight(600).font());
    for (int i = 0; i < chips.size(); ++i) {
        const RecordTrailChip &chip = chips[i];
        const bool first = i == 0;
        if (!first)
            core::KitPaint::icon(painter,
                QRect(chip.rect.left() - chevronWidth, chip.rect.top(), chevronWidth, chip.rect.height()),
                0xe5cc, 14, s.onSurfaceVariant);
        QPainterPath shape;
        shape.addRoundedRect(
            QRectF(chip.rect).adjusted(0.5, 0.5, -0.5, -0.5), chipHeight / 2.0, chipHeight / 2.0);
        QColor tint = core::qc(s.primary);
        tint.setAlphaF(0.12);
        // The tint of the first chip is mostly transparent, so an opaque ground goes under it.
        painter.fillPath(shape, core::qc(s.surfaceContainerLow));
        painter.fillPath(shape, first ? tint : core::qc(s.surfaceContainerHighest));
        if (row == focusRow && i == focusChip)
            painter.strokePath(shape, QPen(core::qc(s.primary), 2));
        core::KitPaint::icon(painter, QRect(chip.rect.left() + 8, chip.rect.top(), 17, chip.rect.height()),
            recordTrailIcon(chip.step.property.propertyType), 17, first ? s.primary : s.onSurfaceVariant);
        painter.setPen(core::qc(s.onSurface));
        painter.drawText(
            chip.rect.adjusted(8 + 17 + 6, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, chip.text);
    }
}

QString PropertyRecordRowDelegate::sectionTitle(const RecordSection &section) const
{
    QString title
        = SlangUtils::tr(section.resolved ? QStringLiteral("resolved") : QStringLiteral("unresolved"))
        + QStringLiteral(" · ") + QString::number(section.count);
    // Of the kinds, only expenses show a sum.
    if (m_kind == PropertyRecordKind::expenses)
        title += QStringLiteral(" · ") + SlangUtils::tr(QStringLiteral("total")) + QStringLiteral(": ")
            + (m_total ? m_total(section.amount)
                       : groupedAmountText(section.amount) + QLatin1Char(' ') + m_currency());
    return title;
}

void PropertyRecordRowDelegate::paintRow(QPainter &painter, const QRect &content,
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option);
    if (!inRange(index.row()))
        return;
    const pms::PropertyRecordRow &row = m_model.rowAt(index.row());
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(content).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, core::qc(s.surfaceContainerLow));
    // Keeps the text clear of the dots at the right end.
    const QRect text = content.adjusted(14, 6, -14 - dotsWidth, -6);
    // Title and detail share the height evenly; an odd pixel is left over at the bottom.
    const int line = text.height() / 2;
    painter.setFont(theme.text.titleSmall.withWeight(700).font());
    painter.setPen(core::qc(s.onSurface));
    painter.drawText(QRect(text.left(), text.top(), text.width(), line), Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(recordRowTitle(row), Qt::ElideRight, text.width()));
    painter.setFont(theme.text.bodySmall.font());
    painter.setPen(core::qc(s.onSurfaceVariant));
    painter.drawText(QRect(text.left(), text.top() + line, text.width(), line),
        Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(recordRowDetail(row, m_currency()), Qt::ElideRight, text.width()));
    const QRect dotsBox(
        content.right() - dotsWidth - 6, content.center().y() - dotsWidth / 2, dotsWidth, dotsWidth);
    core::KitPaint::icon(painter, dotsBox, DetailsIcon::more, 20, s.onSurfaceVariant);
}

} // namespace properties
