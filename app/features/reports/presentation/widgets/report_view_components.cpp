/*
 * Builds the header of a lease document and the status tab of a contract. DocumentHeaderWidget
 * stacks an optional contract header, a SummarySectionWidget and an optional footer, after
 * settling which property name the summary shows. The summary lays small labelled boxes in a
 * two-column grid. ContractStatusContainer wraps a given widget and puts a coloured tab above it
 * unless the contract is active. Texts and colours are resolved through the `text` callback and
 * the theme during construction, so a change of language or theme needs new widgets. Widgets
 * passed in are taken over by the layouts they are added to.
 */
#include "features/reports/presentation/widgets/report_view_components.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/lease_rules.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lease {

namespace {

using Calendar = core::EthiopianCalendarService;
using leasing::ContractDisplayStatus;
namespace ContractDisplayStatuses = leasing::ContractDisplayStatuses;

// A rounded box painted in one colour behind its layout.
class Box : public QWidget {
public:
    Box(QRgb fill, double radius, QWidget *parent = nullptr) : QWidget(parent), m_fill(fill), m_radius(radius)
    {
    }

protected:
    // A parent paints before its children, so the labels in the layout land on top of this fill.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        core::KitPaint::roundedBox(p, rect(), m_radius, m_fill);
    }

private:
    QRgb m_fill;
    double m_radius;
};

// fromRgba keeps the alpha channel; building the QColor directly from the QRgb would drop it and
// draw the faded captions fully opaque.
QLabel *coloured(const QString &text, QRgb color, const QFont &font)
{
    auto *label = new QLabel(text);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(p);
    return label;
}

// One tile: icon and faded caption on the first line, the value in bold below. `name` becomes the
// tile's object name and, with "-value" added, that of the value label, so both can be looked up.
QWidget *infoItem(const Theme &theme, char32_t icon, const QString &label, const QString &value,
    std::optional<QRgb> valueColor, const QString &name)
{
    const ColorScheme &s = theme.scheme;
    // A colour of 0 counts as not set by the scheme, so the plain surface colour stands in.
    auto *box = new Box(s.surfaceContainerHigh ? s.surfaceContainerHigh : s.surface, 12);
    box->setObjectName(name);
    // Caption and value are joined so that a screen reader can announce the tile as one phrase.
    box->setAccessibleName(label + QStringLiteral(": ") + value);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(10, 8, 10, 8);
    v->setSpacing(2);
    auto *head = new QHBoxLayout;
    auto *glyph = new QLabel(QString::fromUcs4(&icon, 1));
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(15);
    glyph->setFont(iconFont);
    QPalette gp = glyph->palette();
    gp.setColor(QPalette::WindowText, QColor::fromRgba(s.primary));
    glyph->setPalette(gp);
    head->addWidget(glyph);
    QFont small = theme.text.labelSmall.font();
    small.setPixelSize(12);
    head->addWidget(coloured(label, colors::withAlpha(s.onSurface, 0.6), small), 1);
    v->addLayout(head);
    QLabel *shown
        = coloured(value, valueColor.value_or(s.onSurface), theme.text.bodyMedium.withWeight(600).font());
    shown->setObjectName(name + QStringLiteral("-value"));
    v->addWidget(shown);
    return box;
}

} // namespace

// Shortens a range whose dates differ in the year alone. If they format as "Jan 5, 2023" and "Jan
// 5, 2024", the result is "Jan 5, 2023 - 2024".
QString formatCompactContractDateRange(const core::DateTime &start, const core::DateTime &end)
{
    const QString a = Calendar::formatFullDate(start, std::nullopt, 3);
    const QString b = Calendar::formatFullDate(end, std::nullopt, 3);
    // One day (a contract with no end stands in its start) is no range.
    if (a == b)
        return a;
    // The last space splits off the year, so this relies on the formatted date ending with it. In
    // "Jan 5, 2023" the index is 6 and the part before it is "Jan 5,".
    const int ia = int(a.lastIndexOf(QLatin1Char(' ')));
    const int ib = int(b.lastIndexOf(QLatin1Char(' ')));
    // An index of -1 means no space was found, and such a date is not shortened. The comma is
    // removed from the shared part because one is added back before the years.
    if (ia > 0 && ib > 0 && a.left(ia) == b.left(ib))
        return a.left(ia).remove(QLatin1Char(',')).trimmed() + QStringLiteral(", ")
            + QString::number(Calendar::getYear(start)) + QStringLiteral(" - ")
            + QString::number(Calendar::getYear(end));
    return a + QStringLiteral(" - ") + b;
}

// A light blue for dark themes and a deep blue for light ones, both fully opaque.
QRgb ContractStatusContainer::actionRequiredColor(bool dark)
{
    return dark ? 0xFF7DD3FC : 0xFF0369A1;
}

ContractStatusContainer::ContractStatusContainer(QWidget *child, const Options &options, const Theme &theme,
    const std::function<QString(const QString &)> &text, QWidget *parent)
    : QWidget(parent)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The status is worked out once, here; a contract that changes later needs a new container.
    const ContractDisplayStatus status = ContractDisplayStatuses::resolve(options.contractDuration,
        options.contractEndedOn, options.totalDurationPaidFor, options.contractEndDate);
    // An active contract gets no tab, and m_text is not assigned.
    if (status != ContractDisplayStatus::active) {
        QRgb color = actionRequiredColor(theme.isDark());
        // Colour and icon start out as those of actionRequired; the other branch replaces both.
        char32_t icon = 0xe614;
        if (status == ContractDisplayStatus::actionRequired) {
            m_text = text(QStringLiteral("actionRequired"));
        } else {
            // Whatever is neither active nor actionRequired lands here, and anything but finished
            // is worded as terminated.
            color = ContractDisplayStatuses::foreground(status, theme.scheme);
            icon = status == ContractDisplayStatus::finished ? 0xe86c : 0xe5c9;
            const QString date
                = options.contractEndedOn ? Calendar::formatFullDate(*options.contractEndedOn) : QString();
            m_text = text(status == ContractDisplayStatus::finished ? QStringLiteral("finishedOn")
                                                                    : QStringLiteral("terminatedOn"))
                + QLatin1Char(' ') + date;
        }
        // The tint is laid over the colour behind the tab, which the caller can name when the
        // container sits on another background.
        const QRgb under = options.backgroundColor.value_or(
            theme.scheme.surfaceContainerLow ? theme.scheme.surfaceContainerLow : theme.scheme.surface);
        auto *tab = new Box(colors::over(colors::withAlpha(color, theme.isDark() ? 0.16 : 0.10), under), 12);
        tab->setObjectName(QStringLiteral("contract-status-tab"));
        tab->setAccessibleName(m_text);
        auto *h = new QHBoxLayout(tab);
        h->setContentsMargins(10, 5, 10, 9);
        // The icon font is passed without a size, so the pixel size is set on the label's font
        // afterwards.
        auto *glyph = coloured(QString::fromUcs4(&icon, 1), color, QFont(core::KitIcon::family()));
        QFont f = glyph->font();
        f.setPixelSize(14);
        glyph->setFont(f);
        h->addWidget(glyph);
        QLabel *label = coloured(m_text, color, theme.text.labelSmall.withWeight(600).font());
        label->setObjectName(QStringLiteral("contract-status-text"));
        label->setWordWrap(true);
        h->addWidget(label);
        auto *row = new QHBoxLayout;
        // The stretch comes first and takes the free width, pushing the tab to the end of the row.
        row->addStretch(1);
        row->addWidget(tab);
        v->addLayout(row);
    }
    // Added last, so it sits below the tab, touching it because the spacing is 0. The layout makes
    // this container its parent, which then deletes it.
    v->addWidget(child);
}

// 3 paid of 12 gives "3/12 months"; a duration of 0 means there is no total to show, giving "3
// months".
QString SummarySectionWidget::paidDuration(int paid, int duration, const QString &monthsText)
{
    if (duration != 0)
        return QString::number(paid) + QLatin1Char('/') + QString::number(duration) + QLatin1Char(' ')
            + monthsText;
    return QString::number(paid) + QLatin1Char(' ') + monthsText;
}

// Only exactly 1 takes the singular: "1 payment", but "0 payments" and "5 payments".
QString SummarySectionWidget::paymentsBadge(int count, const std::function<QString(const QString &)> &text)
{
    return QString::number(count) + QLatin1Char(' ')
        + text(count == 1 ? QStringLiteral("payment") : QStringLiteral("payments"));
}

SummarySectionWidget::SummarySectionWidget(const Options &options, const Theme &theme,
    const std::function<QString(const QString &)> &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("summary-section"));
    const ColorScheme &s = theme.scheme;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new Box(s.surface, 20, this);
    outer->addWidget(card);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    auto *title = new QHBoxLayout;
    // The stretch of 1 gives the title all spare width, which keeps the badge at the far end.
    title->addWidget(
        coloured(text(QStringLiteral("summary")), s.onSurface, theme.text.titleMedium.withWeight(700).font()),
        1);
    QLabel *badge = coloured(
        paymentsBadge(options.paymentCount, text), s.primary, theme.text.labelLarge.withWeight(600).font());
    badge->setObjectName(QStringLiteral("summary-payments"));
    title->addWidget(badge);
    v->addLayout(title);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // Advanced by the last item of the first row, so the collected and paid tiles land in row 1
    // whichever branch runs.
    int row = 0;
    // A given property path replaces both the tenant and the property tile and spans the two
    // columns.
    if (options.tenantPropertyPath) {
        auto *path = new Box(s.surfaceContainerHigh ? s.surfaceContainerHigh : s.surface, 12);
        path->setObjectName(QStringLiteral("summary-property-breadcrumb"));
        auto *h = new QHBoxLayout(path);
        h->addWidget(options.tenantPropertyPath);
        grid->addWidget(path, row++, 0, 1, 2);
    } else {
        // A missing type is handled like an unknown one: generic icon, generic word.
        const QString kind = options.propertyType.value_or(QString());
        const char32_t icon = kind == QLatin1String("site") ? 0xe55b
            : kind == QLatin1String("building")             ? 0xe0af
            : kind == QLatin1String("floor")                ? 0xe53b
            : kind == QLatin1String("room")                 ? 0xeb4f
                                                            : 0xf201;
        // Only the four known kinds are used as translation keys, so an unexpected type such as
        // "villa" shows the word for property rather than a raw key.
        const QString kindName = kind == QLatin1String("site") || kind == QLatin1String("building")
                || kind == QLatin1String("floor") || kind == QLatin1String("room")
            ? text(kind)
            : text(QStringLiteral("property"));
        grid->addWidget(infoItem(theme, 0xe7fd, text(QStringLiteral("tenant")), options.tenantName,
                            std::nullopt, QStringLiteral("summary-tenant")),
            row, 0);
        grid->addWidget(
            infoItem(theme, icon, text(QStringLiteral("property")) + QStringLiteral(": ") + kindName,
                options.propertyName, std::nullopt, QStringLiteral("summary-property")),
            row++, 1);
    }
    grid->addWidget(infoItem(theme, 0xe850, text(QStringLiteral("collected")), options.collectedAmount,
                        s.primary, QStringLiteral("summary-collected")),
        row, 0);
    grid->addWidget(infoItem(theme, 0xebcc, text(QStringLiteral("paidDuration")),
                        paidDuration(options.totalDurationPaidFor, options.contractDuration,
                            text(QStringLiteral("months"))),
                        std::nullopt, QStringLiteral("summary-paid-duration")),
        row, 1);
    // Equal stretch shares the spare width evenly between the columns, even when one value is much
    // longer.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The grid has no parent widget until now; adding it here makes the card the parent and owner
    // of the tiles.
    v->addLayout(grid);
}

// Loading wins even when a name is already there. A name that is present but empty is shown as it
// is; the unknown text is for a missing one.
QString DocumentHeaderWidget::propertyLine(bool isPropertyLoading, const std::optional<QString> &propertyName,
    const std::function<QString(const QString &)> &text)
{
    if (isPropertyLoading)
        return text(QStringLiteral("loading"));
    if (propertyName)
        return *propertyName;
    return text(QStringLiteral("unknownProperty"));
}

DocumentHeaderWidget::DocumentHeaderWidget(
    Options options, const Theme &theme, const std::function<QString(const QString &)> &text, QWidget *parent)
    : QWidget(parent), m_contractId(options.contractId)
{
    // The contract id in the object name tells apart the headers of several contracts on one page.
    setObjectName(QStringLiteral("document-header-") + options.contractId);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (options.contractHeader)
        column->addWidget(options.contractHeader);
    // Overwrites any name the caller put in the summary options, and must run before the summary
    // is built because its constructor reads the name. The options are taken by value, so the
    // caller's copy stays unchanged.
    options.summary.propertyName = propertyLine(options.isPropertyLoading, options.propertyName, text);
    column->addWidget(new SummarySectionWidget(options.summary, theme, text, this));
    if (options.footer)
        column->addWidget(options.footer);
}

} // namespace lease
