/*
 * Shows the counts of a planned bulk creation in one card: a panel with the total, a row of chips
 * per kind of property and a further group of chips for each planned building. totalStats() and
 * planStats() turn the data into label and value pairs, and build() matches these by position with
 * separate lists of icons, so both sides must keep the same order and conditions. The content is
 * made anew by build() after setValues() and after a change of theme or translations. Only
 * m_values carries over from one build to the next.
 */
#include "features/properties/presentation/widgets/forms/property_creation_summary.h"

#include "core/kit/details_card.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "features/properties/presentation/widgets/shared/property_icon_label.h"
#include "features/properties/presentation/widgets/shared/rebuilt_layout.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace properties {

namespace {

namespace SummaryIcon {
constexpr char32_t sparkle = 0xe65f;
constexpr char32_t dashboard = 0xe871;
constexpr char32_t map = 0xe55b;
constexpr char32_t apartment = 0xea40;
constexpr char32_t layers = 0xe53b;
constexpr char32_t foundation = 0xf200;
constexpr char32_t room = 0xeb4f;
constexpr char32_t list = 0xe896;
} // namespace SummaryIcon

QString summaryTr(const char *key)
{
    return SlangUtils::tr(QString::fromLatin1(key));
}

// A small panel with an icon, "label: " and the value in bold.
class StatChip final : public QWidget {
public:
    // Reads the theme and takes finished texts once, so a chip is not updated later but replaced
    // by the next build().
    StatChip(char32_t icon, const QString &label, const QString &value, QWidget *parent) : QWidget(parent)
    {
        const Theme &theme = core::KitTheme::current();
        setObjectName(QStringLiteral("summaryStat"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        row->addWidget(propertyIconLabel(icon, 18, theme.scheme.primary, this), 0, Qt::AlignTop);
        auto *text = new QLabel(this);
        // Rich text is needed for the bold value. Label and value are therefore escaped below, so
        // that a building named "A<B" shows as typed and is not read as a tag.
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setFont(theme.text.bodySmall.font());
        text->setText(
            label.toHtmlEscaped() + QStringLiteral(": <b>") + value.toHtmlEscaped() + QStringLiteral("</b>"));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
        text->setPalette(palette);
        row->addWidget(text, 1);
        // Screen readers get the text without the markup.
        setAccessibleName(label + QStringLiteral(": ") + value);
        m_plain = label + QStringLiteral(": ") + value;
        // The fixed vertical policy keeps the chip at the height of its size hint when there is
        // more room.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString plain() const { return m_plain; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        core::KitPaint::roundedBox(
            p, QRectF(rect()), 10, colors::withAlpha(core::KitTheme::current().scheme.primary, 0.1));
    }

private:
    QString m_plain;
};

// Paints its own rounded background, a diagonal gradient of the primary colour that fades from 10%
// opacity at the top left to 5% at the bottom right. The labels on it are ordinary children laid
// out by build().
class TotalPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QRgb primary = core::KitTheme::current().scheme.primary;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, core::qc(colors::withAlpha(primary, 0.1)));
        gradient.setColorAt(1, core::qc(colors::withAlpha(primary, 0.05)));
        // Without this the painter's default pen would draw an outline around the panel.
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

PropertyCreationSummary::PropertyCreationSummary(const Values &values, QWidget *parent)
    : QWidget(parent), m_values(values)
{
    setObjectName(QStringLiteral("propertyCreationSummary"));
    // Must exist before build(), which casts layout() to QVBoxLayout. It stays for the widget's
    // lifetime; only its content is replaced.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, [this] { build(); });
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, [this] { build(); });
}

// Does not compare with the old values, so equal values cause a full rebuild as well.
void PropertyCreationSummary::setValues(const Values &values)
{
    m_values = values;
    build();
}

// Only exactly 1 takes the singular; 0 is shown with the plural.
QString PropertyCreationSummary::totalCaption(qint64 total)
{
    return summaryTr("total") + QLatin1Char(' ') + summaryTr(total == 1 ? "unit" : "units");
}

// Kinds with a count of 0 are left out, except rooms, which is shown even then. With 2 buildings,
// 6 floors, 24 rooms and no sites or basements, the result is building 2, floors 6, rooms 24.
// build() repeats these conditions for its icons, so change both together.
QList<PropertyCreationSummary::Stat> PropertyCreationSummary::totalStats(const Values &v)
{
    QList<Stat> stats;
    const auto add = [&stats](const char *key, qint64 value, bool always = false) {
        if (always || value > 0)
            stats << Stat {summaryTr(key), QString::number(value)};
    };
    add("site", v.sites);
    add("building", v.buildings);
    add("floors", v.floors);
    add("basements", v.basements);
    add("rooms", v.rooms, true);
    return stats;
}

// The order is building, site, floors, basements if there are any, rooms, and rooms per floor if
// the plan has counts. build() lists its icons in this same order.
QList<PropertyCreationSummary::Stat> PropertyCreationSummary::planStats(
    const BulkBuildingPlan &plan, bool existingSite)
{
    QList<Stat> stats;
    // Trimmed first, so a name of spaces alone also shows as a dash.
    const QString name = plan.name().trimmed();
    stats << Stat {summaryTr("building"), name.isEmpty() ? QStringLiteral("—") : name};
    const QString site = plan.siteName().value_or(QString()).trimmed();
    // An existing site wins over a site name in the plan. Otherwise a blank name means that the
    // building stands alone.
    stats << Stat {summaryTr("site"),
        existingSite         ? summaryTr("bulkExistingSite")
            : site.isEmpty() ? summaryTr("bulkStandalone")
                             : site};
    stats << Stat {summaryTr("floors"), QString::number(plan.floors())};
    if (plan.basements() > 0)
        stats << Stat {summaryTr("basements"), QString::number(plan.basements())};
    stats << Stat {summaryTr("rooms"), QString::number(plan.roomCount())};
    const QList<int> &counts = plan.roomCounts();
    if (!counts.isEmpty()) {
        // Equal counts shrink to one number: 4, 4, 4 shows "4", while 4, 6, 4 shows "4 / 6 / 4".
        // first() needs the check for an empty list above.
        const bool equal
            = std::all_of(counts.begin(), counts.end(), [&](int n) { return n == counts.first(); });
        QStringList each;
        for (int n : counts)
            each << QString::number(n);
        stats << Stat {summaryTr("roomsPerFloor"), equal ? each.first() : each.join(QStringLiteral(" / "))};
    }
    return stats;
}

void PropertyCreationSummary::build()
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    // The outer layout is kept between runs and each run adds a card to it, so the earlier card
    // has to go first.
    clearRebuiltLayout(outer);
    const Theme &theme = core::KitTheme::current();
    // Made without a parent, because the card that takes it in is created at the end.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *panel = new TotalPanel(body);
    auto *panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(12, 12, 12, 12);
    panelRow->setSpacing(10);
    panelRow->addWidget(propertyIconLabel(SummaryIcon::dashboard, 32, theme.scheme.primary, panel));
    auto *totals = new QVBoxLayout;
    totals->setSpacing(0);
    auto *total = new QLabel(QString::number(m_values.total), panel);
    total->setObjectName(QStringLiteral("summaryTotal"));
    total->setFont(theme.text.headlineSmall.withWeight(700).font());
    auto *caption = new QLabel(totalCaption(m_values.total), panel);
    caption->setObjectName(QStringLiteral("summaryTotalCaption"));
    caption->setFont(theme.text.bodyMedium.font());
    for (QLabel *label : {total, caption}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
        label->setPalette(palette);
        totals->addWidget(label);
    }
    panelRow->addLayout(totals, 1);
    // Gives number and caption as one phrase, such as "12 Total Units".
    panel->setAccessibleName(QString::number(m_values.total) + QLatin1Char(' ') + caption->text());
    column->addWidget(panel);
    column->addSpacing(12);

    // Pairs stats and icons by index. value(i) yields 0 when the icon list is too short, and
    // surplus icons are not read.
    const auto chips = [&](const QList<Stat> &stats, const QList<char32_t> &icons, const QString &name) {
        auto *box = new ChipWrap(body);
        box->setObjectName(name);
        for (qsizetype i = 0; i < stats.size(); ++i)
            box->addWidget(new StatChip(icons.value(i), stats[i].first, stats[i].second, box));
        column->addWidget(box);
    };
    // Follows the conditions of totalStats() one by one. With no sites, 2 buildings, 6 floors and
    // no basements the icons are apartment, layers, room; a condition that differed would shift
    // the later icons onto the wrong chips.
    QList<char32_t> totalIcons;
    if (m_values.sites > 0)
        totalIcons << SummaryIcon::map;
    if (m_values.buildings > 0)
        totalIcons << SummaryIcon::apartment;
    if (m_values.floors > 0)
        totalIcons << SummaryIcon::layers;
    if (m_values.basements > 0)
        totalIcons << SummaryIcon::foundation;
    totalIcons << SummaryIcon::room;
    chips(totalStats(m_values), totalIcons, QStringLiteral("summaryTotals"));
    for (qsizetype g = 0; g < m_values.groups.size(); ++g) {
        const BulkBuildingPlan &plan = m_values.groups[g];
        auto *divider = new QWidget(body);
        // 28 is made up of 13 above, the line of 1 and 13 below.
        divider->setFixedHeight(28);
        auto *dividerLayout = new QVBoxLayout(divider);
        dividerLayout->setContentsMargins(0, 13, 0, 13);
        auto *line = new QFrame(divider);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        // A plain QFrame line is drawn in the WindowText colour, so that role sets the divider's
        // colour.
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, core::qc(theme.scheme.outlineVariant));
        line->setPalette(palette);
        dividerLayout->addWidget(line);
        column->addWidget(divider);
        // Here the building comes before the site, as in planStats(), whereas the totals start
        // with the site.
        QList<char32_t> icons {SummaryIcon::apartment, SummaryIcon::map, SummaryIcon::layers};
        if (plan.basements() > 0)
            icons << SummaryIcon::foundation;
        // The last icon belongs to the rooms per floor. If the plan has no counts, that chip is
        // missing and the icon is simply left over.
        icons << SummaryIcon::room << SummaryIcon::list;
        chips(planStats(plan, m_values.existingSite), icons, QStringLiteral("summaryPlan%1").arg(g));
    }

    core::DetailsCard::Options o;
    o.section.title = summaryTr("summary");
    o.section.icon = SummaryIcon::sparkle;
    o.section.children = {body};
    auto *card = new core::DetailsCard(o, this);
    outer->addWidget(card);
}

} // namespace properties
