/*
 * Builds the advanced filter form and edits a working copy of the criteria. A chip, a slider or a
 * clear button passes a small change function to edit(), which applies it to m_criteria and calls
 * render() to bring the controls in line. build() makes the widgets anew for a theme, language or
 * narrow-layout change and records them in m_chips and m_ranges, which render() walks; the working
 * copy survives this. apply() hands the copy to the cubit and closes the modal, if there is one.
 */
#include "features/properties/presentation/widgets/filters/property_filter_sheet.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/details_card.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/filters/filter_range_slider.h"
#include "features/properties/presentation/widgets/management/property_action_chip.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "features/properties/presentation/widgets/shared/rebuilt_layout.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace catalogue {

namespace {

namespace FilterIcon {
// These code points show as glyphs only in the icon font, so text drawn with them must use that
// family.
constexpr char32_t filter = 0xef4f;
constexpr char32_t door = 0xeb4f;
constexpr char32_t key = 0xe73c;
constexpr char32_t pieChart = 0xe6c4;
constexpr char32_t people = 0xe7fb;
// Shared with PropertyActionChip: a change there changes the pending chip here as well.
constexpr char32_t pending = PropertyActionChip::pendingIcon;
constexpr char32_t publicOff = 0xf1ca;
constexpr char32_t copy = 0xe14d;
constexpr char32_t personOff = 0xe510;
constexpr char32_t checklist = 0xe6b1;
constexpr char32_t checkCircleOutline = 0xe92d;
constexpr char32_t checkCircle = 0xe86c;
constexpr char32_t clear = 0xe14c;
constexpr char32_t clearAll = 0xe0b8;
constexpr char32_t straighten = 0xe41c;
constexpr char32_t bed = 0xefdf;
constexpr char32_t bathtub = 0xea41;
} // namespace FilterIcon

using Option = std::tuple<QString, QString, char32_t, std::function<bool(const AdvancedFilterCriteria &)>,
    std::function<void(AdvancedFilterCriteria &)>>;

// Flips membership, so the same click adds a value and takes it away again: {site} with room
// becomes {site, room}, and with room once more {site}.
template<class T>
void toggleMember(QSet<T> &set, const T &value)
{
    if (set.contains(value))
        set.remove(value);
    else
        set.insert(value);
}

// The option's value, or none when the field already holds it.
void choose(std::optional<bool> &field, bool value)
{
    // An empty optional equals neither true nor false, so a first choice is stored. Two chips over
    // one field exclude each other: from true, choosing false gives false, and choosing false
    // again gives none.
    field = field == value ? std::nullopt : std::optional(value);
}

// For a criterion with a single chip: true becomes none, and none or false becomes true. It never
// stores false.
void toggleFlag(std::optional<bool> &field)
{
    field = field == true ? std::nullopt : std::optional(true);
}

// Sections one under the other at the top of their column.
QWidget *sectionColumn(const QList<QWidget *> &sections, int spacing)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *section : sections)
        layout->addWidget(section);
    // Takes up spare height when the column is given more than its sections need, so the sections
    // aren't pulled apart.
    layout->addStretch(1);
    return column;
}

// The full spans of the sliders, which stand for no filter. They must match the maximums passed to
// rangeSection(), and the ranges of a default-constructed AdvancedFilterCriteria, since Clear All
// assigns one; otherwise a cleared sheet would still count ranges as active.
const FilterRange levelDefaults {0, 10};
const FilterRange areaDefaults {0, 10000};

} // namespace

// The cubit is held by reference and used again in apply(), so it must outlive the sheet.
PropertyFilterBottomSheet::PropertyFilterBottomSheet(PropertyFilterCubit &filters, QWidget *parent)
    : QWidget(parent), m_filters(filters), m_criteria(filters.state().advancedFilters)
{
    setObjectName(QStringLiteral("propertyFilterSheet"));
    // Must be installed before build(), which fetches it back through layout().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    // Colours and translated texts are read while the widgets are made, so a change of either
    // needs a full build rather than a repaint.
    const auto rebuild = [this] { build(); };
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, rebuild);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, rebuild);
}

// A set counts once however many values it holds, and a flag counts when it has a value, even
// false. Types {site, room}, bedrooms 2 to 10 and isPubliclyListed = false give 3.
int PropertyFilterBottomSheet::countActiveFilters(const AdvancedFilterCriteria &c)
{
    int count = 0;
    count += !c.propertyTypes.isEmpty();
    count += !c.propertyConditions.isEmpty();
    count += !c.occupancyStatus.isEmpty();
    count += c.bedroomRange != levelDefaults;
    count += c.bathroomRange != levelDefaults;
    count += c.areaRange != areaDefaults;
    for (const auto &flag : {c.hasActiveIssues, c.hasDoubleOccupancy, c.hasOrphanLease, c.isPubliclyListed})
        count += flag.has_value();
    return count;
}

QString PropertyFilterBottomSheet::rangeText(const FilterRange &range, bool area)
{
    // The cast drops any fraction, so 2.9 shows as 2. The unit is looked up at each call and
    // follows the current language.
    const auto value = [area](double v) {
        const QString number = QString::number(qint64(v));
        return area ? number + QLatin1Char(' ') + SlangUtils::tr(QStringLiteral("sqm")) : number;
    };
    return value(range.start) + QStringLiteral(" - ") + value(range.end);
}

// The height depends on the width because the content may wrap. The width reported lies between
// 560 and 1100: at a current width of 1300 the height is worked out for 1300 and the width
// returned is 1100.
QSize PropertyFilterBottomSheet::sizeHint() const
{
    // The modal sizes itself by this: the sections' full height and the footer.
    const int width = std::max(320, this->width());
    int height = 0;
    // Found by the object name that build() sets, so the two strings must stay equal. Before the
    // first build there is none and the height stays 0.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("filterSheetScroll"));
        scroll && scroll->widget()) {
        QWidget *content = scroll->widget();
        height
            += content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    }
    if (m_apply)
        height += m_apply->sizeHint().height() + 24;
    return {std::min(1100, std::max(width, 560)), height};
}

// Replaces the whole content of the sheet. It leaves m_criteria alone, and the final render() puts
// the edits made so far back on the new widgets.
void PropertyFilterBottomSheet::build()
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    properties::clearRebuiltLayout(outer);
    // Both lists hold plain pointers to the widgets of the previous build, and render() would go
    // on using them if they weren't emptied with the layout.
    m_chips.clear();
    m_ranges.clear();
    const Theme &theme = core::KitTheme::current();

    const auto tr = [](const char *key) { return SlangUtils::tr(QString::fromLatin1(key)); };
    // Makes the test for a chip backed by a set of strings. The member pointer says which set, and
    // the criteria come in with the call, so the function holds no reference to m_criteria and
    // works on the copy that edit() changes.
    const auto inSet = [](QSet<QString> AdvancedFilterCriteria::*set, const QString &value) {
        return std::function<bool(const AdvancedFilterCriteria &)>(
            [set, value](const AdvancedFilterCriteria &c) { return (c.*set).contains(value); });
    };
    const auto toggleIn = [](QSet<QString> AdvancedFilterCriteria::*set, const QString &value) {
        return std::function<void(AdvancedFilterCriteria &)>(
            [set, value](AdvancedFilterCriteria &c) { toggleMember(c.*set, value); });
    };

    QList<Option> types;
    // Each string serves three ends: the value stored in the criteria, the translation key and
    // part of the chip's object name. Renaming one changes what is filtered, not just the label.
    for (const auto &[value, icon] : {std::pair {"site", properties::TileIcon::map},
             std::pair {"building", properties::TileIcon::apartment},
             std::pair {"floor", properties::TileIcon::layers}, std::pair {"room", FilterIcon::door}}) {
        const QString v = QString::fromLatin1(value);
        types << Option {v, tr(value), icon, inSet(&AdvancedFilterCriteria::propertyTypes, v),
            toggleIn(&AdvancedFilterCriteria::propertyTypes, v)};
    }
    QList<Option> conditions;
    // Indexed by the numeric value of the condition, so the order must follow the enum and each
    // condition needs an entry; a missing one would be read past the end of the array.
    static constexpr char32_t conditionIcons[]
        = {properties::TileIcon::healing, properties::TileIcon::construction, properties::TileIcon::apartment,
            properties::TileIcon::architecture, properties::TileIcon::homeRepair,
            properties::TileIcon::autoFix, properties::TileIcon::verified};
    for (const core::AssetCondition condition : core::enumValues<core::AssetCondition>()) {
        const QString name = core::enumName(condition);
        // inSet and toggleIn take sets of strings, while this set holds enum values, so the two
        // functions are written out here.
        conditions << Option {name, SlangUtils::tr(core::translationKey(condition)),
            conditionIcons[std::size_t(condition)],
            [condition](const AdvancedFilterCriteria &c) { return c.propertyConditions.contains(condition); },
            [condition](AdvancedFilterCriteria &c) { toggleMember(c.propertyConditions, condition); }};
    }
    QList<Option> occupancy;
    for (const auto &[value, icon] :
        {std::pair {"vacant", FilterIcon::key}, std::pair {"partiallyOccupied", FilterIcon::pieChart},
            std::pair {"rentedSp", FilterIcon::people}, std::pair {"pending", FilterIcon::pending}}) {
        const QString v = QString::fromLatin1(value);
        occupancy << Option {v, tr(value), icon, inSet(&AdvancedFilterCriteria::occupancyStatus, v),
            toggleIn(&AdvancedFilterCriteria::occupancyStatus, v)};
    }
    // Gives the test and the change for one of two opposite chips on the same field. With the
    // field at false, the chip for true tests false and the chip for false tests true; with no
    // value neither is selected.
    const auto triState = [](std::optional<bool> AdvancedFilterCriteria::*field, bool value) {
        return std::pair {std::function<bool(const AdvancedFilterCriteria &)>(
                              [field, value](const AdvancedFilterCriteria &c) { return c.*field == value; }),
            std::function<void(AdvancedFilterCriteria &)>(
                [field, value](AdvancedFilterCriteria &c) { choose(c.*field, value); })};
    };
    // The counterpart for a field with one chip: only a stored true shows as selected.
    const auto flag = [](std::optional<bool> AdvancedFilterCriteria::*field) {
        return std::pair {std::function<bool(const AdvancedFilterCriteria &)>(
                              [field](const AdvancedFilterCriteria &c) { return c.*field == true; }),
            std::function<void(AdvancedFilterCriteria &)>(
                [field](AdvancedFilterCriteria &c) { toggleFlag(c.*field); })};
    };
    const auto published = triState(&AdvancedFilterCriteria::isPubliclyListed, true);
    const auto notPublished = triState(&AdvancedFilterCriteria::isPubliclyListed, false);
    const auto doubled = flag(&AdvancedFilterCriteria::hasDoubleOccupancy);
    const auto orphan = flag(&AdvancedFilterCriteria::hasOrphanLease);
    const auto issues = triState(&AdvancedFilterCriteria::hasActiveIssues, true);
    const auto noIssues = triState(&AdvancedFilterCriteria::hasActiveIssues, false);

    const int gap = m_narrow ? 10 : 14;
    QWidget *main
        = sectionColumn({chipSection(tr("propertyType"), types), chipSection(tr("condition"), conditions),
                            chipSection(tr("occupancyStatus"), occupancy),
                            chipSection(tr("publicationStatus"),
                                {Option {"published", tr("publishedProperties"), properties::TileIcon::globe,
                                     published.first, published.second},
                                    Option {"notPublished", tr("notPublishedProperties"),
                                        FilterIcon::publicOff, notPublished.first, notPublished.second}})},
            gap);
    // The numbers after the defaults are maximum and divisions: 10000 in 100 divisions moves the
    // area in steps of 100, while 10 in 10 moves the room counts by 1. The last argument adds the
    // unit.
    QWidget *side
        = sectionColumn({chipSection(tr("dataIntegrity"),
                             {Option {"doubleOccupied", tr("doubleOccupied"), FilterIcon::copy, doubled.first,
                                  doubled.second},
                                 Option {"orphanLease", tr("orphanLease"), FilterIcon::personOff,
                                     orphan.first, orphan.second}}),
                            chipSection(tr("expenseStatus"),
                                {Option {"unresolvedTasks", tr("unresolvedTasks"), FilterIcon::checklist,
                                     issues.first, issues.second},
                                    Option {"noUnresolvedTasks", tr("noUnresolvedTasks"),
                                        FilterIcon::checkCircleOutline, noIssues.first, noIssues.second}}),
                            rangeSection("propertyArea", FilterIcon::straighten,
                                &AdvancedFilterCriteria::areaRange, areaDefaults, 10000, 100, true),
                            rangeSection("bedroomCount", FilterIcon::bed,
                                &AdvancedFilterCriteria::bedroomRange, levelDefaults, 10, 10, false),
                            rangeSection("bathroomCount", FilterIcon::bathtub,
                                &AdvancedFilterCriteria::bathroomRange, levelDefaults, 10, 10, false)},
            gap);
    auto *columns = new LeaseDetailsFormColumns(main, side);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 8);
    contentLayout->addWidget(columns);
    // Spare height goes below the columns instead of stretching them.
    contentLayout->addStretch();
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("filterSheetScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width; with no horizontal scroll bar, its sections have to
    // fit that width by wrapping.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The scroll area keeps the content's changes of size to itself: the modal sizes by them.
    content->installEventFilter(this);
    QPalette palette = scroll->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    scroll->setPalette(palette);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the content's background filling on. Together
    // with the transparent palette this lets the surface behind the sheet show through.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    m_clearAll = new properties::PropertyActionButton({.label = tr("clearAll"),
                                                          .icon = FilterIcon::clearAll,
                                                          .style = properties::PropertyActionStyle::outlined,
                                                          .expand = false,
                                                          .height = 38,
                                                          .foregroundColor = theme.scheme.onSurface,
                                                          .borderColor = theme.scheme.outlineVariant},
        this);
    m_clearAll->setObjectName(QStringLiteral("filterClearAll"));
    m_clearAll->setAccessibleName(tr("clearAll"));
    // Goes through edit() like the other changes: it resets the working copy only, and the cubit
    // hears of it when Apply Filters is pressed.
    connect(m_clearAll, &QAbstractButton::clicked, this,
        [this] { edit([](AdvancedFilterCriteria &c) { c = AdvancedFilterCriteria {}; }); });
    const bool narrow = m_narrow;
    m_apply = new properties::PropertyActionButton({.label = tr("applyFilters"),
                                                       .icon = FilterIcon::checkCircle,
                                                       .style = properties::PropertyActionStyle::primary,
                                                       .expand = narrow,
                                                       .height = 38},
        this);
    m_apply->setObjectName(QStringLiteral("filterApply"));
    m_apply->setAccessibleName(tr("applyFilters"));
    connect(m_apply, &QAbstractButton::clicked, this, &PropertyFilterBottomSheet::apply);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 8, 0, 0);
    footer->setSpacing(8);
    // In a wide window the stretch pushes both buttons to the right; in a narrow one there is none
    // and Apply Filters takes the room left over.
    if (!narrow)
        footer->addStretch(1);
    footer->addWidget(m_clearAll);
    footer->addWidget(m_apply, narrow ? 1 : 0);
    outer->addLayout(footer);
    setTabOrder(m_clearAll, m_apply);
    // Comes last because it needs the filled lists and m_clearAll; until then the chips are
    // unselected and the range labels empty.
    render();
}

// Makes a card of chips from tuples of value, label, glyph, test and change. The change goes to
// the chip's click, and the test goes into m_chips for render(). A chip doesn't decide its own
// state: a click alters the criteria and render() reads them back.
QWidget *PropertyFilterBottomSheet::chipSection(const QString &title, const QList<Option> &options)
{
    const Theme &theme = core::KitTheme::current();
    auto *chips = new properties::ChipWrap;
    for (const auto &[value, label, icon, selected, toggle] : options) {
        auto *chip = new core::CraftedChip(label, icon, chips);
        chip->setObjectName(QStringLiteral("filterChip_%1").arg(value));
        chip->setBackgroundColor(theme.isDark() ? theme.scheme.surfaceContainerHigh : 0xFFFFFFFF);
        // The change function is captured by copy, since the options list is gone by the time of a
        // click.
        connect(chip, &QAbstractButton::clicked, this, [this, toggle] { edit(toggle); });
        chips->addWidget(chip);
        m_chips << Chip {chip, selected};
    }
    core::DetailsCard::Options o;
    o.section.title = title;
    o.section.children = {chips};
    return new core::DetailsCard(o);
}

// Makes a card with the range as text, a clear button and a slider, all tied to one range of the
// criteria through the member pointer. The defaults are what the clear button writes back and what
// render() compares with to show or hide it.
QWidget *PropertyFilterBottomSheet::rangeSection(const QString &titleKey, char32_t icon,
    FilterRange AdvancedFilterCriteria::*field, FilterRange defaults, double maximum, int divisions,
    bool area)
{
    const Theme &theme = core::KitTheme::current();
    const QString title = SlangUtils::tr(titleKey);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    auto *text = new QLabel(body);
    text->setObjectName(QStringLiteral("filterRangeText_%1").arg(titleKey));
    text->setFont(theme.text.bodyMedium.withWeight(600).font());
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
    text->setPalette(palette);
    row->addWidget(text, 1);
    auto *clear = new QToolButton(body);
    clear->setObjectName(QStringLiteral("filterRangeClear_%1").arg(titleKey));
    clear->setAutoRaise(true);
    // The button's text is a glyph, so it needs the icon family; in the normal font it would not
    // show as the icon.
    QFont iconFont(core::KitIcon::family());
    iconFont.setPixelSize(18);
    clear->setFont(iconFont);
    clear->setText(QString::fromUcs4(&FilterIcon::clear, 1));
    clear->setToolTip(SlangUtils::tr(QStringLiteral("clear")));
    // The range sections have the same clear glyph and tooltip, so the title is added to tell them
    // apart for a screen reader.
    clear->setAccessibleName(SlangUtils::tr(QStringLiteral("clear")) + QStringLiteral(": ") + title);
    connect(clear, &QToolButton::clicked, this, [this, field, defaults] {
        edit([field, defaults](AdvancedFilterCriteria &c) { c.*field = defaults; });
    });
    row->addWidget(clear);
    column->addLayout(row);
    auto *slider = new FilterRangeSlider(maximum, divisions, body);
    slider->setObjectName(QStringLiteral("filterRange_%1").arg(titleKey));
    slider->setAccessibleName(title);
    // Set before the render() at the end of build(), whose setRange() call brings the slider's
    // accessible description into this format.
    slider->format = [area](double v) {
        const QString number = QString::number(qint64(v));
        return area ? number + QLatin1Char(' ') + SlangUtils::tr(QStringLiteral("sqm")) : number;
    };
    // A drag runs from here through edit() and render() to setRange() on the sliders. setRange()
    // emits nothing, so the round ends there.
    connect(slider, &FilterRangeSlider::rangeChanged, this, [this, field](double start, double end) {
        edit([field, start, end](AdvancedFilterCriteria &c) { c.*field = FilterRange {start, end}; });
    });
    column->addWidget(slider);
    m_ranges << Range {field, defaults, area, text, clear, slider};
    core::DetailsCard::Options o;
    o.section.title = title;
    o.section.icon = icon;
    o.section.children = {body};
    return new core::DetailsCard(o);
}

// The single way to alter m_criteria after construction. The change runs on a copy so that the
// result can be compared: if nothing differs, nothing is drawn again, and otherwise the controls
// follow at once.
void PropertyFilterBottomSheet::edit(const std::function<void(AdvancedFilterCriteria &)> &change)
{
    AdvancedFilterCriteria next = m_criteria;
    change(next);
    if (next == m_criteria)
        return;
    m_criteria = std::move(next);
    render();
}

void PropertyFilterBottomSheet::render()
{
    for (const Chip &chip : m_chips) {
        const bool selected = chip.selected(m_criteria);
        chip.chip->setSelected(selected);
        // Must come before setChecked(), which Qt ignores on a button that isn't checkable.
        // Setting the checked state also overrides the toggle a checkable button makes by itself
        // on a click.
        chip.chip->setCheckable(true);
        chip.chip->setChecked(selected);
    }
    for (const Range &range : m_ranges) {
        const FilterRange &value = m_criteria.*range.field;
        range.text->setText(rangeText(value, range.area));
        // Shown only while there is something to clear: a bedroom range of 2 to 10 shows the
        // button, 0 to 10 hides it.
        range.clear->setVisible(value != range.defaults);
        range.slider->setRange(value.start, value.end);
    }
    m_clearAll->setVisible(m_criteria.hasActiveFilters());
}

// Receives the events of the scroll area's content. A layout request there means its size needs
// may have changed, and updateGeometry() has the sheet's sizeHint() read again. The event is
// passed on, so the content still lays itself out.
bool PropertyFilterBottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void PropertyFilterBottomSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The window's width decides, not the sheet's. While the sheet is its own window, before it is
    // placed in another, it counts as wide. A window 599 wide is narrow, one of 600 is not.
    const bool narrow = window() != this && window()->width() < 600;
    // Builds only when the limit is crossed: going from 700 to 580 builds once, and from 580 to
    // 500 not at all.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        build();
    }
    // The height asked for follows the width: the modal is told when the width changed.
    if (event->oldSize().width() != width())
        updateGeometry();
}

void PropertyFilterBottomSheet::apply()
{
    // The filters are handed over before the modal closes, so they are already applied when
    // closing starts. Outside a modal, of() gives null and the sheet stays open with its filters
    // applied.
    m_filters.applyAdvancedFilters(m_criteria);
    if (core::CraftedModal *modal = core::CraftedModal::of(this))
        modal->pop();
}

// The sheet is made without a parent and passed to the modal. The filters are read at this moment,
// so each opening starts from the criteria then in force.
void PropertyFilterBottomSheet::open(
    QWidget *context, PropertyFilterCubit &filters, std::function<void()> onClosed)
{
    auto *sheet = new PropertyFilterBottomSheet(filters);
    core::CraftedModalOptions options;
    options.title = SlangUtils::tr(QStringLiteral("advancedFilters"));
    options.titleIcon = core::ModalTitleIcon {FilterIcon::filter};
    // Matches the widest width that sizeHint() reports.
    options.maxWidth = 1100;
    // The sheet brings its own scroll area and keeps the footer outside it, so the buttons stay in
    // view while the sections scroll.
    options.wrapContentWithScroll = false;
    options.useRootNavigator = true;
    options.onDismissed = std::move(onClosed);
    core::showCraftedModalBottomSheet(context, sheet, options);
}

} // namespace catalogue
