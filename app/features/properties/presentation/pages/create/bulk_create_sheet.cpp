/*
 * Builds and runs a form that creates many properties at once: buildings with their floors and
 * rooms, the levels of one building, or the rooms of one floor. The widgets are throwaway views of
 * m_state. Counters write into it through callbacks, typed text is copied in by collect(), and
 * build() draws the whole form again from it. Changes that alter the form's structure therefore go
 * collect(), change m_state, rebuildKeepingFocus(); plain count changes just refresh the summary
 * and the Create button. submit() turns the state into an event for the bloc, and the subscription
 * made in the constructor feeds the bloc's states back, ending in onCreated or in a rebuilt form
 * with a recovery notice.
 */
#include "features/properties/presentation/pages/create/bulk_create_sheet.h"

#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"

#include "features/properties/presentation/pages/create/bulk_counter.h"

#include "config/router/page_subscription.h"
#include "config/theme/app_theme.h"
#include "core/floor_naming_utils.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/details_card.h"
#include "core/kit/kit_theme.h"
#include "core/kit/layout_helpers.h"
#include "core/kit/preference_rows.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/pages/details/property_segmented_tabs.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/shared/rebuilt_layout.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_notices.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace properties {

namespace {

constexpr char32_t equalIcon = 0xe235; // rows of one length
constexpr char32_t customIcon = 0xe429; // tune

// The colour is fixed in the label's own palette when it is made. A theme change reaches it
// because the sheet rebuilds its form on themeChanged.
QLabel *bulkText(const QString &text, const TextStyle &style, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(style.font());
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, core::qc(color));
    label->setPalette(pal);
    return label;
}

} // namespace

// Leaves the form when the workspace changes under a sheet that creates inside an existing parent;
// a sheet without a parent stays as it is. The timer has the sheet as its context, so the call is
// dropped if the sheet is destroyed first, and onReviewProperties is read when the timer fires.
void BulkCreateSheet::followWorkspace(const routing::PageContext &context)
{
    context.keepCurrent(this, {}, [this](const routing::PageChange &change) {
        if (!change.workspace || !m_state.hasParent())
            return;
        // Out of the event that told it: the sheet may be on its way to the screen.
        QTimer::singleShot(0, this, [this] {
            if (onReviewProperties)
                onReviewProperties();
        });
    });
}

// The level names the place being filled, not what is created: site adds buildings, building adds
// floors and basements, floor adds rooms. Nothing is created under a room, so it has no subtitle
// and the sheet shows no banner for it.
std::optional<QString> BulkCreateSheet::subtitleFor(core::PropertyType level)
{
    switch (level) {
    case core::PropertyType::site:
        return SlangUtils::tr(QStringLiteral("scaffoldSiteDescription"));
    case core::PropertyType::building:
        return SlangUtils::tr(QStringLiteral("addBuildingDescription"));
    case core::PropertyType::floor:
        return SlangUtils::tr(QStringLiteral("createFloorDescription"));
    case core::PropertyType::room:
        break;
    }
    return std::nullopt;
}

// The order matters: build() casts layout() and uses it at once, so the layout has to exist first,
// and the form stands before the subscription can report a state that rebuilds it.
BulkCreateSheet::BulkCreateSheet(
    catalogue::PropertyBloc &bloc, core::PropertyType level, std::optional<QString> parentId, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_state(level, std::move(parentId))
{
    setObjectName(QStringLiteral("bulkCreateSheet"));
    new QVBoxLayout(this);
    build();
    routing::subscribe(this, m_bloc, [this](const catalogue::PropertyState &state) {
        QString message;
        // onState() decides what a bloc state means for this sheet and fills in the message, which
        // is read for a failure alone. Outcome none leaves the form untouched, so other bloc
        // traffic does not disturb typing.
        switch (m_state.onState(state, &message)) {
        case BulkCreateSheetState::Outcome::created:
            // A full-window ad may follow a creation; the sheet closes once it is gone.
            ads::afterInterstitial(this, [this] {
                if (onCreated)
                    onCreated();
            });
            break;
        case BulkCreateSheetState::Outcome::failed:
            // Stored before build(), because buildRecoveryNotice() reads m_failure while the form
            // is drawn.
            m_failure = catalogue::PropertyBloc::userFacingPropertyError(message);
            build();
            break;
        case BulkCreateSheetState::Outcome::none:
            break;
        }
    });
    // The form's texts, colours and icons are fixed when its widgets are made, so a theme or
    // language change needs a full rebuild. collect() goes first to carry the typed text over.
    const auto redraw = [this] {
        collect();
        rebuildKeepingFocus();
    };
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, redraw);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, redraw);
}

// Replaces the whole content of the sheet with a form drawn from m_state. Text that is still only
// in a field is lost here, so callers that may hold some call collect() first. It can run any
// number of times, but not from inside a signal of a control it replaces; such callers defer it
// with a zero timer.
void BulkCreateSheet::build()
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    clearRebuiltLayout(outer);
    // These lists and pointers refer to widgets of the form just cleared. They are emptied before
    // the new sections are built, since those fill them again.
    m_counters.clear();
    m_levelFields.clear();
    m_siteFields.clear();
    m_nameFields.clear();
    m_summary = nullptr;
    m_pinnedSummary = nullptr;
    // What the reuse switches and site lists are about to be drawn from. levelsStale() compares it
    // with a fresh signature to see whether they still fit.
    m_builtSites = siteSignature();
    // A narrow sheet pins the summary above its form, once the header toggle asks for it.
    if (!m_wide && m_summaryVisibility == true && m_state.level() != core::PropertyType::room) {
        auto values = summaryValues();
        // The pinned summary shows totals without the list of buildings; refreshSummary() strips
        // the groups in the same way.
        values.groups.clear();
        m_pinnedSummary = new PropertyCreationSummary(values, this);
        m_pinnedSummary->setObjectName(QStringLiteral("bulkPinnedSummary"));
        auto *pinned = new QWidget(this);
        auto *pinnedLayout = new QVBoxLayout(pinned);
        pinnedLayout->setContentsMargins(16, 8, 16, 0);
        pinnedLayout->addWidget(m_pinnedSummary);
        outer->addWidget(pinned);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(12);
    if (QWidget *banner = buildIntroductionBanner())
        column->addWidget(banner);
    // After a failed request: what may be stored, and the way to look.
    if (m_state.isLocked() && !m_state.isCreating())
        column->addWidget(buildRecoveryNotice());
    column->addWidget(buildFormForPropertyType());
    // Takes up the spare height when the form is shorter than the viewport, so the cards stay at
    // the top instead of spreading out.
    column->addStretch();
    scroll->setWidget(page);
    // The sheet's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns autoFillBackground on for the widget it is given.
    page->setAutoFillBackground(false);
    // The scroll area is the one item with a stretch, so it takes the free height while the pinned
    // summary and the footer stay in view outside it.
    outer->addWidget(scroll, 1);

    // Whether the button is enabled is not decided here: refreshSummary() at the end of build()
    // sets it from the state and the total.
    m_create = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("create")),
                                            .icon = 0xe147, // add circle
                                            .style = PropertyActionStyle::primary,
                                            .isLoading = m_state.isCreating(),
                                            .height = 40},
        this);
    m_create->setObjectName(QStringLiteral("bulkCreate"));
    connect(m_create, &QAbstractButton::clicked, this, &BulkCreateSheet::submit);
    m_footer = new QHBoxLayout;
    m_footer->setContentsMargins(16, 8, 16, 16);
    m_footer->addWidget(m_create);
    outer->addLayout(m_footer);
    // Both calls need the new button, and placeCreate() also needs the new footer, so they close
    // the build.
    placeCreate();
    refreshSummary();
}

// Runs after each build and on each resize. The measure is the window and not the sheet: at 599
// the button expands and has no alignment, so it fills the footer; at 600 it keeps its own width
// at the right.
void BulkCreateSheet::placeCreate()
{
    // A resize may arrive before the first build has made the button.
    if (!m_create)
        return;
    // A phone-wide window gives Create the footer's width; a wider one its own, at the end.
    const bool span = window()->width() < 600;
    // The options are written back only when expand flips, so dragging the window edge does not
    // reset the button at each step.
    auto o = m_create->options();
    if (o.expand != span) {
        o.expand = span;
        m_create->setOptions(o);
    }
    m_footer->setAlignment(m_create, span ? Qt::Alignment() : Qt::AlignRight);
}

QWidget *BulkCreateSheet::buildIntroductionBanner()
{
    const std::optional<QString> subtitle = subtitleFor(m_state.level());
    if (!subtitle)
        return nullptr;
    const auto &s = core::KitTheme::current().scheme;
    LeaseHeroHeader::Options hero;
    hero.icon = core::PropertyUtils::childTypeIcon(m_state.level());
    hero.description = *subtitle;
    hero.showTitle = false;
    hero.expandDescription = true;
    hero.padding = QMargins(16, 16, 16, 16);
    hero.gradientColors = AppAccentStyle::bannerGradient(s);
    hero.watermarkColor = AppAccentStyle::bannerArtwork(s);
    auto *banner = new LeaseHeroHeader(hero);
    banner->setObjectName(QStringLiteral("bulkIntroBanner"));
    return banner;
}

// Chooses the form by level. A room can hold nothing further, so that level gets a centred notice
// in place of inputs.
QWidget *BulkCreateSheet::buildFormForPropertyType()
{
    switch (m_state.level()) {
    case core::PropertyType::site:
        return buildSiteCreationForm();
    case core::PropertyType::building:
        return buildBuildingLevelForm();
    case core::PropertyType::floor:
        return buildFloorLevelForm();
    case core::PropertyType::room:
        break;
    }
    const Theme &theme = core::KitTheme::current();
    auto *notice = bulkText(SlangUtils::tr(QStringLiteral("bulkRoomNotice")), theme.text.bodyMedium,
        theme.scheme.onSurfaceVariant, nullptr);
    notice->setAlignment(Qt::AlignCenter);
    return notice;
}

// Lays sections out in one column, or in two when the sheet is wide. `leading` is how many
// sections go left; the others go right, below the summary if there is one. For a building group,
// leading 2 with {property, levels, rooms} puts property and levels on the left and rooms on the
// right. In the narrow layout `leading` and `includeSummary` have no effect.
QWidget *BulkCreateSheet::buildBulkFormSections(
    int leading, const QList<QWidget *> &sections, bool includeSummary)
{
    auto *box = new QWidget;
    const auto stack = [](QWidget *owner, const QList<QWidget *> &widgets) {
        auto *col = new QVBoxLayout(owner);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        for (QWidget *w : widgets)
            col->addWidget(w);
        return col;
    };
    if (!m_wide) {
        stack(box, sections);
        return box;
    }
    box->setObjectName(QStringLiteral("bulk-create-form-columns"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto *left = new QWidget(box);
    // The stretch keeps the cards at the top of the shorter column.
    stack(left, sections.mid(0, leading))->addStretch();
    QList<QWidget *> rightSections;
    // An unset visibility counts as shown here, while the pinned summary in build() needs an
    // explicit true. By default the summary is therefore visible on a wide sheet and hidden on a
    // narrow one.
    if (includeSummary && m_summaryVisibility != false) {
        // m_summary holds a single widget, the one refreshSummary() updates, so a form made of
        // several groups may ask for the summary in one of them only.
        m_summary = new PropertyCreationSummary(summaryValues());
        m_summary->setObjectName(QStringLiteral("bulkSummary"));
        rightSections << m_summary;
    }
    rightSections << sections.mid(leading);
    auto *right = new QWidget(box);
    stack(right, rightSections)->addStretch();
    row->addWidget(left, 3);
    row->addWidget(right, 2);
    return box;
}

// Makes a counter tied to the state. On a change, onChanged stores the number first and
// countChanged() then redraws the totals from the stored value, so a callback must leave m_state
// complete. The names begin with "bulk" and are the same in each build, which is how
// rebuildKeepingFocus() finds the control again.
BulkCounter *BulkCreateSheet::labeledSlider(
    const QString &label, int maximum, std::function<void(int)> onChanged, int value, const QString &name)
{
    auto *counter = new BulkCounter(label, maximum, value);
    counter->setObjectName(name);
    counter->slider()->setObjectName(name + QStringLiteral("-slider"));
    counter->decreaseButton()->setObjectName(name + QStringLiteral("-decrease"));
    counter->increaseButton()->setObjectName(name + QStringLiteral("-increase"));
    counter->setEnabled(!locked());
    // Connected after the counter has its starting value, so setting up a form does not call
    // onChanged.
    connect(counter, &BulkCounter::changed, this, [this, onChanged = std::move(onChanged)](int v) {
        if (locked())
            return;
        onChanged(v);
        countChanged();
    });
    // A rebuild that fell due while the slider was held was skipped; letting go asks for it again.
    connect(counter, &BulkCounter::released, this, &BulkCreateSheet::rebuildWhenLevelsChanged);
    // Registered so that rebuildWhenLevelsChanged() can see whether one of the sliders is being
    // dragged.
    m_counters << counter;
    return counter;
}

// Makes a text field named after its purpose and group, such as bulk_name_0; focus is restored
// through that name after a rebuild. Each edit clears the field's error and is collected at once,
// so m_state follows the typing.
core::CraftedTextFormField *BulkCreateSheet::textField(int group, const char *label, const QString &caption,
    const char *hint, const QString &value, char32_t icon)
{
    core::CraftedTextFormField::Options o;
    o.labelText = caption;
    o.hintText = SlangUtils::tr(QString::fromLatin1(hint));
    o.initialValue = value;
    o.prefixIcon = icon;
    o.enabled = !locked();
    auto *field = new core::CraftedTextFormField(o, nullptr);
    field->setObjectName(QStringLiteral("bulk_%1_%2").arg(QString::fromLatin1(label)).arg(group));
    connect(field, &core::CraftedTextFormField::textChanged, this, [this, field] {
        field->setErrorText(std::nullopt);
        collect();
        refreshSummary();
        // A typed site can change which groups may reuse a site and what their lists show, so
        // typing may call for a rebuild as well.
        rebuildWhenLevelsChanged();
    });
    return field;
}

// Index i runs from the lowest level upwards and is also the index into `counts`. With 2 basements
// and 3 floors, i = 0 to 4 gives floor = -2 to 2: Basement 2, Basement 1, Ground Floor, then the
// ordinal names for 1 and 2. The English name serves as the key from which the localized label is
// made.
QList<QWidget *> BulkCreateSheet::buildIndividualFloorRoomInputs(
    int group, int basements, int floors, const QList<int> &counts, std::function<void(int, int)> onLevel)
{
    // One count per new level, each under the level's name: basements deepest first, then the
    // ground floor and the floors above it.
    QList<QWidget *> counters;
    const Translations &texts = LocaleSettings::instance().current();
    for (int i = 0; i < basements + floors; ++i) {
        const int floor = i - basements;
        const QString english = floor < 0 ? QStringLiteral("Basement %1").arg(basements - i)
            : floor == 0                  ? QStringLiteral("Ground Floor")
                                          : core::FloorNamingUtils::getOrdinalFloorName(floor);
        const QString label = core::FloorNamingUtils::getLocalizedDisplayForFloor(texts, english);
        // A level without a stored count yet starts at 0 instead of reading past the end of the
        // list.
        auto *counter = labeledSlider(
            label, BulkBuildingBatch::maxRoomsPerLevel, [onLevel, i](int v) { onLevel(i, v); },
            i < counts.size() ? counts[i] : 0, QStringLiteral("bulk_level_%1_%2").arg(group).arg(i));
        // Groups are numbered from 1 for the reader, so index 1 is read with "2". The first group
        // and the building level's group -1 keep the plain label.
        if (group > 0)
            counter->setAccessibleLabel(label + QStringLiteral(" ") + QString::number(group + 1));
        counters << counter;
    }
    // The number of level counters now on screen; levelsStale() compares it with the levels in the
    // state.
    m_levelFields.insert(group, int(counters.size()));
    return counters;
}

// Shows one shared room counter in equal mode, or one counter per level in custom mode, so just
// one of onRooms and onLevel is used in a given build. The values come in as arguments because the
// building level keeps them in m_state itself, passed as group -1, while the site level keeps them
// in each group.
QWidget *BulkCreateSheet::buildRoomConfigurationSection(int group, int basements, int floors, bool equal,
    int rooms, const QList<int> &counts, std::function<void(int, int)> onLevel,
    std::function<void(int)> onRooms, std::function<void(bool)> onEqual)
{
    const Theme &theme = core::KitTheme::current();
    auto *modeBox = new QWidget;
    auto *modeRow = new QHBoxLayout(modeBox);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(6);
    modeRow->addWidget(bulkText(SlangUtils::tr(equal ? QStringLiteral("sameRoomCountDescription")
                                                     : QStringLiteral("customRoomCountDescription")),
                           theme.text.bodySmall, theme.scheme.onSurfaceVariant, modeBox),
        1);
    const QString suffix = group > 0 ? QStringLiteral(" ") + QString::number(group + 1) : QString();
    // Equal or Custom: one segmented choice; the arrows move it.
    auto *mode = new PropertySegmentedTabs(modeBox);
    mode->setObjectName(QStringLiteral("bulk_room_mode_%1").arg(group));
    for (const bool value : {true, false}) {
        // The segment's id is the mode as a number, 1 for equal and 0 for custom, and the click
        // handler turns it back with bool(id).
        auto *choice = mode->addSegment(int(value), value ? equalIcon : customIcon,
            QStringLiteral("bulk_%1_%2").arg(value ? "equal" : "custom").arg(group));
        choice->setText(SlangUtils::tr(value ? QStringLiteral("equal") : QStringLiteral("custom")));
        choice->setAccessibleName(choice->text() + suffix);
        choice->setEnabled(!locked());
        choice->setChecked(equal == value);
    }
    mode->followChecked(false);
    // A click on the segment already chosen is ignored. Comparing with the captured `equal` works
    // because a change of mode goes through setEqualRooms(), which rebuilds this control with the
    // new value.
    connect(mode->group(), &QButtonGroup::idClicked, this, [this, onEqual, equal](int id) {
        // After the click: the control goes with the form it is rebuilt into.
        if (bool(id) != equal)
            QTimer::singleShot(0, this, [onEqual, id] { onEqual(bool(id)); });
    });
    modeRow->addWidget(mode);
    // 16 under the choice: the card's own 8 twice, around an empty row.
    auto *gap = new QWidget;
    gap->setFixedHeight(0);
    QList<QWidget *> children {modeBox, gap};
    if (equal) {
        auto *counter = labeledSlider(SlangUtils::tr(QStringLiteral("roomsPerFloor")),
            BulkBuildingBatch::maxRoomsPerLevel, std::move(onRooms), rooms,
            QStringLiteral("bulk_room_%1").arg(group));
        if (group > 0)
            counter->setAccessibleLabel(SlangUtils::tr(QStringLiteral("roomsPerFloor")) + suffix);
        children << counter;
    } else {
        auto *levels = new QWidget;
        auto *col = new QVBoxLayout(levels);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        for (QWidget *counter :
            buildIndividualFloorRoomInputs(group, basements, floors, counts, std::move(onLevel)))
            col->addWidget(counter);
        children << levels;
    }
    core::DetailsCard::Options o;
    o.section.title = SlangUtils::tr(QStringLiteral("roomConfiguration"));
    o.section.icon = TileIcon::meetingRoom;
    o.section.children = children;
    auto *card = new core::DetailsCard(o);
    card->setObjectName(QStringLiteral("bulk-room-configuration-%1").arg(group));
    return card;
}

namespace {

core::DetailsCard *bulkCard(const QString &title, char32_t icon, const QList<QWidget *> &children,
    const QList<QWidget *> &actions = {})
{
    core::DetailsCard::Options o;
    o.section.title = title;
    o.section.icon = icon;
    o.section.children = children;
    o.section.headerActions = actions;
    return new core::DetailsCard(o);
}

} // namespace

// A floor has one number to ask for. Its single section is a leading one, so on a wide sheet the
// right column holds nothing but the summary.
QWidget *BulkCreateSheet::buildFloorLevelForm()
{
    auto *rooms = labeledSlider(
        SlangUtils::tr(QStringLiteral("roomsPerFloor")), BulkBuildingBatch::maxRoomsPerLevel,
        [this](int v) { m_state.rooms = v; }, m_state.rooms, QStringLiteral("bulk_room_-1"));
    return buildBulkFormSections(
        1, {bulkCard(SlangUtils::tr(QStringLiteral("bulkCreateRooms")), TileIcon::meetingRoom, {rooms})});
}

// The callbacks call updateRoomsPerLevel() after storing a number, because summaryValues() adds up
// roomsPerLevel for this level. Without that call the totals and the Create button would work from
// the old list.
QWidget *BulkCreateSheet::buildBuildingLevelForm()
{
    auto *floors = labeledSlider(
        SlangUtils::tr(QStringLiteral("floors")), BulkBuildingBatch::maxFloors,
        [this](int v) {
            m_state.floors = v;
            m_state.updateRoomsPerLevel();
        },
        m_state.floors, QStringLiteral("bulk_floor_-1"));
    auto *basements = labeledSlider(
        SlangUtils::tr(QStringLiteral("basements")), BulkBuildingBatch::maxBasements,
        [this](int v) {
            m_state.basements = v;
            m_state.updateRoomsPerLevel();
        },
        m_state.basements, QStringLiteral("bulk_basement_-1"));
    auto *levels = bulkCard(
        SlangUtils::tr(QStringLiteral("floorsAndBasements")), TileIcon::layers, {floors, basements});
    auto *rooms = buildRoomConfigurationSection(
        -1, m_state.basements, m_state.floors, m_state.sameRoomsPerFloor, m_state.roomsPerFloor,
        m_state.roomsPerLevel,
        [this](int level, int v) {
            // The list can shrink before the counters do: after the floors are lowered, the old
            // level counters stay until the queued rebuild runs. A counter beyond the new end is
            // ignored.
            if (level < m_state.roomsPerLevel.size())
                m_state.roomsPerLevel[level] = v;
        },
        [this](int v) {
            m_state.roomsPerFloor = v;
            m_state.updateRoomsPerLevel();
        },
        [this](bool equal) { setEqualRooms(-1, equal); });
    return buildBulkFormSections(1, {levels, rooms});
}

// Shows the failure text when there is one, otherwise the title alone, with a button that leads to
// the stored properties.
QWidget *BulkCreateSheet::buildRecoveryNotice()
{
    const auto &s = core::KitTheme::current().scheme;
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    LeaseNoticeBanner::Options notice;
    notice.icon = 0xe000; // error
    notice.title = SlangUtils::tr(QStringLiteral("bulkCreationRecovery"));
    if (!m_failure.isEmpty())
        notice.message = RefusalTexts::shown(m_failure);
    notice.tone = s.error;
    auto *banner = new LeaseNoticeBanner(notice, box);
    banner->setObjectName(QStringLiteral("bulkNotice"));
    // Its wrapped text may need more than the banner's own hint.
    banner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    col->addWidget(banner);
    auto *review = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("setupViewProperties")),
                                                .icon = TileIcon::homeWork,
                                                .style = PropertyActionStyle::outlined,
                                                .expand = false,
                                                .height = 38},
        box);
    review->setObjectName(QStringLiteral("bulkReviewProperties"));
    // The button's state is taken from the callback as it is at build time; the click tests the
    // callback again before calling it.
    review->setEnabled(bool(onReviewProperties));
    connect(review, &QAbstractButton::clicked, this, [this] {
        if (onReviewProperties)
            onReviewProperties();
    });
    col->addWidget(review, 0, Qt::AlignLeft);
    return box;
}

// Builds the cards of one building. The callbacks capture the index and look the group up again
// instead of keeping `g`, since adding or removing groups can move the list's elements. The index
// stays right because both operations rebuild the form.
QWidget *BulkCreateSheet::buildBuildingGroup(int i)
{
    auto &g = m_state.groups[i];
    const QString position = QString::number(i + 1);
    const QString title = SlangUtils::tr(QStringLiteral("property")) + QStringLiteral(" ") + position;
    QList<QWidget *> actions;
    // A single group has no remove button, so the batch keeps at least one building; removeGroup()
    // enforces the same limit.
    if (m_state.groups.size() >= 2) {
        auto *remove = new core::KitIconButton(0xe5cd, // close
            SlangUtils::tr(QStringLiteral("remove")) + QStringLiteral(" ") + title);
        remove->setToolTip(SlangUtils::tr(QStringLiteral("remove")));
        remove->setObjectName(QStringLiteral("bulk-remove-%1").arg(i));
        remove->setEnabled(!locked());
        connect(remove, &QAbstractButton::clicked, this, [this, i] {
            // After the click: the button goes with the form.
            QTimer::singleShot(0, this, [this, i] { removeGroup(i); });
        });
        actions << remove;
    }
    // Each field under its caption, so that a filled field still says what it counts. The name's
    // caption carries the required mark; its accessible name does not.
    const QString siteCaption = SlangUtils::tr(QStringLiteral("siteName"));
    const QString nameCaption = SlangUtils::tr(QStringLiteral("buildingName"));
    QList<QWidget *> fields;
    // Made before the site control although it is shown below it, because the site dropdown takes
    // its height from this field.
    auto *name = textField(i, "name", nameCaption, "enterPropertyName", g.name, TileIcon::homeWork);
    m_nameFields << name;
    core::CraftedTextFormField *site = nullptr;
    if (!m_state.hasParent()) {
        // Reuse points to another group's site, so the first group does not offer it.
        if (i > 0) {
            core::AppPreferenceSwitchTile::Options reuse;
            reuse.icon = TileIcon::map;
            reuse.title = SlangUtils::tr(QStringLiteral("bulkReuseSite"));
            reuse.value = g.reuses.has_value();
            reuse.interactive = !locked() && m_state.canReuseSite(i);
            reuse.switchName = QStringLiteral("bulk-reuse-site-%1").arg(i);
            auto *tile = new core::AppPreferenceSwitchTile(reuse);
            tile->switchControl()->setAccessibleName(reuse.title + QStringLiteral(" ") + position);
            connect(tile, &core::AppPreferenceSwitchTile::changed, this,
                [this, i](bool on) { QTimer::singleShot(0, this, [this, i, on] { setReuseSite(i, on); }); });
            fields << tile;
        }
        QWidget *siteControl = nullptr;
        // A group that reuses a site picks from a list; otherwise it has a text field of its own.
        // The list's values are group indexes, not site names, so two groups with equally named
        // sites remain separate choices.
        if (g.reuses) {
            core::CraftedDropdownOptions o;
            for (int choice : m_state.siteChoices(i))
                o.items << QVariant(choice);
            o.value = QVariant(*g.reuses);
            o.label = siteCaption;
            o.fillWidth = true;
            // As tall as the name field under it.
            o.customButtonHeight = name->sizeHint().height();
            o.buttonBorderRadius = 12;
            o.leadingIcon = TileIcon::map;
            o.enabled = !locked();
            // Reads the name from the state when asked, so it follows later typing. An index
            // outside the groups gives an empty text.
            o.itemLabel = [this](const QVariant &v) -> std::optional<QString> {
                const int at = v.toInt();
                return at >= 0 && at < m_state.groups.size() ? m_state.effectiveSite(at) : QString();
            };
            o.itemIcon = [](const QVariant &) -> std::optional<char32_t> { return TileIcon::map; };
            o.onChanged = [this, i](const QVariant &v) {
                if (!v.isValid())
                    return;
                QTimer::singleShot(0, this, [this, i, at = v.toInt()] { chooseSite(i, at); });
            };
            auto *dropdown = new core::CraftedDropdownField(o);
            dropdown->setObjectName(QStringLiteral("bulk-site-choice-%1").arg(i));
            dropdown->setAccessibleName(siteCaption + QStringLiteral(" ") + position);
            siteControl = dropdown;
        } else {
            site = textField(i, "site", siteCaption, "buildingWithoutSite", g.site, TileIcon::map);
            siteControl = site;
        }
        fields << new core::CraftedLabel(siteCaption, siteControl);
    }
    // Appended even when null, under an existing parent or with a reused site, so that
    // m_siteFields and m_nameFields share the group's index. Users of the list must test for null.
    m_siteFields << site;
    fields << new core::CraftedLabel(nameCaption + QStringLiteral(" *"), name);
    auto *property = bulkCard(title, 0xe0af /* business */, fields, actions);
    property->setObjectName(QStringLiteral("bulk-group-%1").arg(i));

    const QString suffix = i > 0 ? QStringLiteral(" ") + position : QString();
    // layout() receives the one count that changed; the other is passed as nullopt.
    auto *floors = labeledSlider(
        SlangUtils::tr(QStringLiteral("floors")), BulkBuildingBatch::maxFloors,
        [this, i](int v) { m_state.groups[i].layout(v, std::nullopt); }, g.floors,
        QStringLiteral("bulk_floor_%1").arg(i));
    auto *basements = labeledSlider(
        SlangUtils::tr(QStringLiteral("basements")), BulkBuildingBatch::maxBasements,
        [this, i](int v) { m_state.groups[i].layout(std::nullopt, v); }, g.basements,
        QStringLiteral("bulk_basement_%1").arg(i));
    if (i > 0) {
        floors->setAccessibleLabel(SlangUtils::tr(QStringLiteral("floors")) + suffix);
        basements->setAccessibleLabel(SlangUtils::tr(QStringLiteral("basements")) + suffix);
    }
    auto *levels = bulkCard(
        SlangUtils::tr(QStringLiteral("floorsAndBasements")), TileIcon::layers, {floors, basements});
    auto *rooms = buildRoomConfigurationSection(
        i, g.basements, g.floors, g.equalRooms, g.rooms, g.roomCounts,
        [this, i](int level, int v) {
            QList<int> &list = m_state.groups[i].roomCounts;
            // The same guard as at the building level: a counter may outlast its entry until the
            // rebuild.
            if (level < list.size())
                list[level] = v;
        },
        [this, i](int v) { m_state.groups[i].rooms = v; },
        [this, i](bool equal) { setEqualRooms(i, equal); });
    // The summary covers the whole batch, so the first group alone carries it.
    return buildBulkFormSections(2, {property, levels, rooms}, i == 0);
}

// Stacks the groups in index order, with the add button and its help text below. The button is
// disabled at maxPlans, and addGroup() checks that limit again because it runs later, from a
// timer.
QWidget *BulkCreateSheet::buildSiteCreationForm()
{
    const Theme &theme = core::KitTheme::current();
    auto *form = new QWidget;
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (int i = 0; i < m_state.groups.size(); ++i) {
        if (i > 0)
            col->addSpacing(24);
        col->addWidget(buildBuildingGroup(i));
    }
    col->addSpacing(16);
    auto *add = new PropertyActionButton(
        {.label = SlangUtils::tr(QStringLiteral("add")),
            .enabled = !locked() && m_state.groups.size() < BulkBuildingBatch::maxPlans,
            .icon = 0xe145, // add
            .style = PropertyActionStyle::outlined,
            .expand = false,
            .height = 38},
        form);
    add->setObjectName(QStringLiteral("bulk-add-group"));
    // Read with what it adds; the shown word stays at its start.
    add->setAccessibleName(SlangUtils::tr(QStringLiteral("addBuilding")));
    connect(add, &QAbstractButton::clicked, this, [this] {
        // After the click: the button goes with the form.
        QTimer::singleShot(0, this, [this] { addGroup(); });
    });
    col->addWidget(add, 0, Qt::AlignLeft);
    col->addSpacing(8);
    col->addWidget(bulkText(SlangUtils::tr(QStringLiteral("bulkBuildingGroupsHelp")), theme.text.bodySmall,
        theme.scheme.onSurfaceVariant, form));
    return form;
}

void BulkCreateSheet::addGroup()
{
    if (locked() || m_state.groups.size() >= BulkBuildingBatch::maxPlans)
        return;
    collect();
    BulkCreateSheetState::Group next;
    // The new group starts with the last group's site as its own text, not as a link: if the last
    // site is "North", the field begins with "North" and can be changed without touching the other
    // group. effectiveSite() is used because the last group may itself be reusing a site.
    next.site = m_state.effectiveSite(int(m_state.groups.size()) - 1);
    m_state.groups << next;
    rebuildKeepingFocus();
}

// Copies the typed names and sites from the fields into the state. Counts are not read here, since
// their callbacks store them directly. A group without a site field keeps the site text it already
// has, and on levels without name fields the loop does nothing.
void BulkCreateSheet::collect()
{
    for (int i = 0; i < m_nameFields.size() && i < m_state.groups.size(); ++i) {
        if (i < m_siteFields.size() && m_siteFields[i])
            m_state.groups[i].site = m_siteFields[i]->text();
        m_state.groups[i].name = m_nameFields[i]->text();
    }
}

void BulkCreateSheet::countChanged()
{
    refreshSummary();
    rebuildWhenLevelsChanged();
}

// Condenses what the site controls depend on into one string, with a part for each group after the
// first. "+" or "-" says whether the group may reuse a site; the names on offer follow only if it
// does reuse one. If group 1 could reuse but does not, and group 2 chooses between North and
// South, the parts are "+" and "+|North|South". Typing that alters neither leaves the string
// equal, so no rebuild interrupts it.
QString BulkCreateSheet::siteSignature() const
{
    if (m_state.level() != core::PropertyType::site || m_state.hasParent())
        return {};
    QStringList parts;
    for (int i = 1; i < m_state.groups.size(); ++i) {
        QString part = m_state.canReuseSite(i) ? QStringLiteral("+") : QStringLiteral("-");
        if (m_state.groups[i].reuses)
            for (int choice : m_state.siteChoices(i))
                part += QLatin1Char('|') + m_state.effectiveSite(choice);
        parts << part;
    }
    // Joined with a control character, so that the parts stay apart from ordinary text in the
    // names.
    return parts.join(QChar(0x1f));
}

// Tells whether the form on screen no longer fits the state, either in its site controls or in its
// number of level counters. The floor level has neither, so it is not stale.
bool BulkCreateSheet::levelsStale() const
{
    // The reuse switches and site choices follow the sites typed.
    if (siteSignature() != m_builtSites)
        return true;
    const auto stale = [this](int group, bool equal, int levels) {
        // Equal mode has one counter whatever the number of levels, so it does not go stale this
        // way. In custom mode, 3 floors and 1 basement were built as 4 counters; a fourth floor
        // makes 5 levels, and 4 != 5 asks for a rebuild. A group with no record yields -1, which
        // matches no count.
        return !equal && m_levelFields.value(group, -1) != levels;
    };
    if (m_state.level() == core::PropertyType::building)
        return stale(-1, m_state.sameRoomsPerFloor, m_state.floors + m_state.basements);
    if (m_state.level() == core::PropertyType::site)
        for (int i = 0; i < m_state.groups.size() && i < m_siteFields.size(); ++i) {
            const auto &g = m_state.groups[i];
            if (stale(i, g.equalRooms, g.floors + g.basements))
                return true;
        }
    return false;
}

// Queues at most one rebuild, however many changes arrive before the timer fires.
void BulkCreateSheet::rebuildWhenLevelsChanged()
{
    if (m_rebuildPending || !levelsStale())
        return;
    // Not inside the keystroke or the step of a control the rebuild replaces.
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the drag check, so that the release of the slider can queue a new rebuild
        // after this one gives up. Left set, it would block later rebuilds.
        m_rebuildPending = false;
        // A held slider is kept until it is let go.
        for (BulkCounter *counter : std::as_const(m_counters))
            if (counter->isDragging())
                return;
        // Asked again because the state may have moved back, or another path may have rebuilt the
        // form, since the timer was started.
        if (levelsStale())
            rebuildKeepingFocus();
    });
}

// Rebuilds the form and returns the focus to the control of the same name, with the cursor
// position for a text field. If that control is gone or disabled, the focus is not restored.
void BulkCreateSheet::rebuildKeepingFocus()
{
    // The nearest named widget around the focus: a field, a counter's slider or button, a choice.
    QString focused;
    int cursor = -1;
    // Stops at the sheet, whose own name also begins with "bulk" and would otherwise be taken for
    // a control.
    for (QWidget *w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
        if (auto *field = qobject_cast<core::CraftedTextFormField *>(w)) {
            focused = field->objectName();
            cursor = field->effectiveController()->cursorPosition();
            break;
        }
        if (!w->objectName().isEmpty() && w->objectName().startsWith(QLatin1String("bulk"))) {
            focused = w->objectName();
            break;
        }
    }
    // Worked out before build(), which replaces the focused widget. With the focus outside the
    // sheet, the walk above can end at a foreign widget; this test keeps the sheet from pulling
    // the focus to itself.
    const bool inside
        = !focused.isEmpty() && QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
    build();
    if (!inside)
        return;
    if (auto *field = findChild<core::CraftedTextFormField *>(focused)) {
        field->effectiveController()->setFocus();
        field->effectiveController()->setCursorPosition(cursor);
    } else if (auto *widget = findChild<QWidget *>(focused); widget && widget->isEnabled()) {
        widget->setFocus();
    }
}

// Removes a group and repairs the links of the others, which are stored as indexes. On removing
// group 1, a group reusing 1 gets that site as its own text, a link to 2 becomes 1, and a link to
// 0 stays.
void BulkCreateSheet::removeGroup(int group)
{
    if (locked() || m_state.groups.size() < 2 || group < 0 || group >= m_state.groups.size())
        return;
    collect();
    // Groups that took this group's site keep it as their own.
    const QString site = m_state.effectiveSite(group);
    for (auto &g : m_state.groups) {
        if (g.reuses == group) {
            g.site = site;
            g.reuses.reset();
        } else if (g.reuses && *g.reuses > group) {
            g.reuses = *g.reuses - 1;
        }
    }
    m_state.groups.removeAt(group);
    rebuildKeepingFocus();
}

// The typed sites are collected first, so the state decides on current text. The rebuild follows
// in either case, so the switch shows the value the state really holds.
void BulkCreateSheet::setReuseSite(int group, bool on)
{
    if (locked())
        return;
    collect();
    m_state.setReuseSite(group, on);
    rebuildKeepingFocus();
}

void BulkCreateSheet::chooseSite(int group, int source)
{
    if (locked() || group < 0 || group >= m_state.groups.size())
        return;
    collect();
    // The choice arrives through a timer, so the group may have stopped reusing or the source may
    // have left the list by now. Such a choice is dropped, and the rebuild puts the dropdown back
    // to the stored one.
    if (m_state.groups[group].reuses && m_state.siteChoices(group).contains(source))
        m_state.groups[group].reuses = source;
    rebuildKeepingFocus();
}

// Switches between one shared room count and a count per level. A negative group means the
// building level, whose settings sit in m_state itself.
void BulkCreateSheet::setEqualRooms(int group, bool equal)
{
    if (locked())
        return;
    collect();
    if (group < 0) {
        m_state.sameRoomsPerFloor = equal;
        m_state.updateRoomsPerLevel();
    } else if (group < m_state.groups.size()) {
        // A custom layout starts from the equal counts.
        auto &g = m_state.groups[group];
        // Taken before equalRooms flips, so these are the counts of the mode being left. g.rooms
        // is not touched, so going back to Equal shows the earlier shared count.
        const QList<int> now = g.counts();
        g.equalRooms = equal;
        g.roomCounts = now;
    }
    rebuildKeepingFocus();
}

// Computes the totals from m_state alone, so typed text has to be collected before it counts. At
// the building level, 3 floors and 1 basement with 2 rooms on each give rooms = 8 and total = 3 +
// 1 + 8 = 12.
PropertyCreationSummary::Values BulkCreateSheet::summaryValues() const
{
    PropertyCreationSummary::Values v;
    switch (m_state.level()) {
    case core::PropertyType::site: {
        const BulkBuildingBatch batch = m_state.batch();
        // An existing parent site is not created by the batch, so it adds nothing to the total;
        // existingSite passes that on to the summary.
        v.sites = batch.parentId() ? 0 : batch.siteCount();
        v.buildings = batch.plans().size();
        v.floors = batch.floors();
        v.basements = batch.basements();
        v.rooms = batch.rooms();
        v.groups = batch.plans();
        v.existingSite = batch.parentId().has_value();
        break;
    }
    case core::PropertyType::building:
        v.floors = m_state.floors;
        v.basements = m_state.basements;
        for (int n : m_state.roomsPerLevel)
            v.rooms += n;
        break;
    case core::PropertyType::floor:
        v.rooms = m_state.rooms;
        break;
    case core::PropertyType::room:
        break;
    }
    v.total = v.sites + v.buildings + v.floors + v.basements + v.rooms;
    return v;
}

// Unset, true and false are three different answers: unset leaves the choice to the layout's
// width. Setting the same value again returns early and spares a rebuild.
void BulkCreateSheet::setSummaryVisibility(std::optional<bool> visible)
{
    if (visible == m_summaryVisibility)
        return;
    m_summaryVisibility = visible;
    collect();
    rebuildKeepingFocus();
}

void BulkCreateSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCreate();
    // The rebuild happens only when this limit is crossed, not at each step of a resize.
    const bool wide = width() - 16 >= wideWidth;
    if (wide == m_wide)
        return;
    // Set before the rebuild, because build() and buildBulkFormSections() read it to choose the
    // layout.
    m_wide = wide;
    collect();
    rebuildKeepingFocus();
}

// Updates the totals and the Create button in place, without replacing a widget, so it may run
// during typing and while a slider is held.
void BulkCreateSheet::refreshSummary()
{
    const PropertyCreationSummary::Values values = summaryValues();
    if (m_summary)
        m_summary->setValues(values);
    if (m_pinnedSummary) {
        auto pinned = values;
        pinned.groups.clear();
        m_pinnedSummary->setValues(pinned);
    }
    if (m_create) {
        auto o = m_create->options();
        // Create needs something to create: a floor with its room count at 0 has a total of 0 and
        // keeps the button disabled.
        o.enabled = m_state.canCreate() && values.total > 0;
        m_create->setOptions(o);
    }
}

// Checks the names, then hands the request to the bloc. The loop does not stop at the first
// missing or refused name, so the user sees each one marked at once.
void BulkCreateSheet::submit()
{
    if (locked())
        return;
    collect();
    bool ok = true;
    if (m_state.level() == core::PropertyType::site)
        for (int i = 0; i < m_nameFields.size(); ++i)
            if (const auto error = m_state.nameError(i)) {
                m_nameFields[i]->setErrorText(*error);
                ok = false;
            }
    if (!ok)
        return;
    // create() may return nothing, and then neither the form nor the bloc is touched.
    if (auto event = m_state.create()) {
        // Draws the state that create() left, including the loading mark on the button, before the
        // event is sent. A reply that arrives while add() is still running then has the last word
        // on the form.
        build();
        m_bloc.add(std::move(*event));
    }
}

} // namespace properties
