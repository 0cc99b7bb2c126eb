#include "features/properties/presentation/pages/create/bulk_create_sheet.h"

#include "config/router/page_subscription.h"
#include "config/theme/app_theme.h"
#include "core/floor_naming_utils.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/kit/layout_helpers.h"
#include "core/kit/preference_rows.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/shared/rebuilt_layout.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_notices.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace properties {

namespace {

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

BulkCreateSheet::BulkCreateSheet(
    catalogue::PropertyBloc &bloc, core::PropertyType level, std::optional<QString> parentId, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_state(level, std::move(parentId))
{
    setObjectName(QStringLiteral("bulkCreateSheet"));
    new QVBoxLayout(this);
    build();
    routing::subscribe(this, m_bloc, [this](const catalogue::PropertyState &state) {
        QString message;
        switch (m_state.onState(state, &message)) {
        case BulkCreateSheetState::Outcome::created:
            if (onCreated)
                onCreated();
            break;
        case BulkCreateSheetState::Outcome::failed:
            m_failure = catalogue::PropertyBloc::userFacingPropertyError(message);
            build();
            break;
        case BulkCreateSheetState::Outcome::none:
            break;
        }
    });
    const auto redraw = [this] {
        collect();
        build();
    };
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, redraw);
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, redraw);
}

void BulkCreateSheet::build()
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->setContentsMargins(0, 0, 0, 0);
    clearRebuiltLayout(outer);
    m_counts.clear();
    m_levelFields.clear();
    m_siteFields.clear();
    m_nameFields.clear();
    m_summary = nullptr;
    m_pinnedSummary = nullptr;
    m_builtSites = siteSignature();
    // A narrow sheet pins the summary above its form, once the header toggle asks for it.
    if (!m_wide && m_summaryVisibility == true && m_state.level() != core::PropertyType::room) {
        auto values = summaryValues();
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
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(16, 16, 16, 16);
    pageRow->setSpacing(14);
    auto *content = new QWidget(page);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    pageRow->addWidget(content, 3, Qt::AlignTop);
    if (m_wide && m_summaryVisibility != false && m_state.level() != core::PropertyType::room) {
        auto *side = new QWidget(page);
        auto *sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(0, 0, 0, 0);
        m_summary = new PropertyCreationSummary(summaryValues(), side);
        m_summary->setObjectName(QStringLiteral("bulkSummary"));
        sideColumn->addWidget(m_summary);
        sideColumn->addStretch();
        pageRow->addWidget(side, 2, Qt::AlignTop);
    }
    scroll->setWidget(page);
    // The sheet's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    const bool locked = m_state.isLocked() || m_state.isCreating();
    if (const std::optional<QString> subtitle = subtitleFor(m_state.level())) {
        LeaseHeroHeader::Options hero;
        hero.icon = core::PropertyUtils::childTypeIcon(m_state.level());
        hero.description = *subtitle;
        hero.showTitle = false;
        hero.expandDescription = true;
        hero.padding = QMargins(16, 16, 16, 16);
        hero.gradientColors = AppAccentStyle::bannerGradient(s);
        hero.watermarkColor = AppAccentStyle::bannerArtwork(s);
        auto *banner = new LeaseHeroHeader(hero, content);
        banner->setObjectName(QStringLiteral("bulkIntroBanner"));
        column->addWidget(banner);
    }
    // After a failed request: what may be stored, and the way to look.
    if (m_state.isLocked()) {
        LeaseNoticeBanner::Options notice;
        notice.icon = 0xe000; // error
        notice.title = SlangUtils::tr(QStringLiteral("bulkCreationRecovery"));
        if (!m_failure.isEmpty())
            notice.message = m_failure;
        notice.tone = s.error;
        auto *banner = new LeaseNoticeBanner(notice, content);
        banner->setObjectName(QStringLiteral("bulkNotice"));
        // Its wrapped text may need more than the banner's own hint.
        banner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        column->addWidget(banner);
        auto *review
            = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("setupViewProperties")),
                                           .icon = TileIcon::homeWork,
                                           .style = PropertyActionStyle::outlined,
                                           .expand = false,
                                           .height = 38},
                content);
        review->setObjectName(QStringLiteral("bulkReviewProperties"));
        review->setEnabled(bool(onReviewProperties));
        connect(review, &QAbstractButton::clicked, this, [this] {
            if (onReviewProperties)
                onReviewProperties();
        });
        column->addWidget(review, 0, Qt::AlignLeft);
        column->addSpacing(6);
    }

    // Each field under its caption, so that a filled field still says what it counts.
    const auto captioned = [&](const QString &caption, QWidget *field) -> QWidget * {
        return new core::CraftedLabel(caption, field, content);
    };
    const auto count
        = [&](const char *label, const char *caption, int *value, int max, int group, char32_t icon) {
              core::CraftedTextFormField::Options o;
              o.labelText = SlangUtils::tr(QString::fromLatin1(caption));
              o.hintText = o.labelText;
              o.initialValue = QString::number(*value);
              o.inputPattern = QStringLiteral("[0-9]{0,3}");
              o.prefixIcon = icon;
              o.suffixText = QStringLiteral("0–%1").arg(max);
              o.enabled = !locked;
              auto *field = new core::CraftedTextFormField(o, nullptr, content);
              field->setObjectName(QStringLiteral("bulk_%1_%2").arg(QString::fromLatin1(label)).arg(group));
              connect(field, &core::CraftedTextFormField::textChanged, this, [this, field] {
                  field->setErrorText(std::nullopt);
                  collect();
                  refreshSummary();
              });
              m_counts << Counted {field, group, [value](int v) { *value = v; }, max};
              return captioned(o.labelText, field);
          };
    // One count per new level, each under the level's name: basements deepest first, then the
    // ground floor and the floors above it.
    const auto levelCounts = [&](int group, int basements, int floors, const QList<int> &counts) {
        QList<QWidget *> fields;
        const Translations &texts = LocaleSettings::instance().current();
        for (int i = 0; i < basements + floors; ++i) {
            const int floor = i - basements;
            const QString english = floor < 0 ? QStringLiteral("Basement %1").arg(basements - i)
                : floor == 0                  ? QStringLiteral("Ground Floor")
                                              : core::FloorNamingUtils::getOrdinalFloorName(floor);
            core::CraftedTextFormField::Options o;
            o.labelText = core::FloorNamingUtils::getLocalizedDisplayForFloor(texts, english);
            o.hintText = o.labelText;
            o.initialValue = QString::number(i < counts.size() ? counts[i] : 0);
            o.inputPattern = QStringLiteral("[0-9]{0,3}");
            o.prefixIcon = TileIcon::meetingRoom;
            o.suffixText = QStringLiteral("0–%1").arg(BulkBuildingBatch::maxRoomsPerLevel);
            o.enabled = !locked;
            auto *field = new core::CraftedTextFormField(o, nullptr, content);
            field->setObjectName(QStringLiteral("bulk_level_%1_%2").arg(group).arg(i));
            connect(field, &core::CraftedTextFormField::textChanged, this, [this, field] {
                field->setErrorText(std::nullopt);
                collect();
                refreshSummary();
            });
            const auto store = [this, group, i](int v) {
                QList<int> &list = group < 0 ? m_state.roomsPerLevel : m_state.groups[group].roomCounts;
                if (i < list.size())
                    list[i] = v;
            };
            m_counts << Counted {field, group, store, BulkBuildingBatch::maxRoomsPerLevel};
            fields << captioned(o.labelText, field);
        }
        m_levelFields.insert(group, int(fields.size()));
        return fields;
    };
    const auto row = [&](QList<QWidget *> widgets) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        for (QWidget *w : widgets)
            line->addWidget(w, 1);
        column->addLayout(line);
    };
    // The room configuration: the same count on every new level, or one per level.
    const auto roomConfiguration = [&](int group, bool equal, int *common, int basements, int floors,
                                       const QList<int> &counts) {
        column->addWidget(bulkText(SlangUtils::tr(QStringLiteral("roomConfiguration")),
            theme.text.titleSmall.withWeight(700), s.onSurface, content));
        auto *modeRow = new QHBoxLayout;
        modeRow->setSpacing(6);
        modeRow->addWidget(bulkText(SlangUtils::tr(equal ? QStringLiteral("sameRoomCountDescription")
                                                         : QStringLiteral("customRoomCountDescription")),
                               theme.text.bodySmall, s.onSurfaceVariant, content),
            1);
        for (const bool value : {true, false}) {
            auto *choice = new PropertyActionButton(
                {.label = SlangUtils::tr(value ? QStringLiteral("equal") : QStringLiteral("custom")),
                    .enabled = !locked,
                    .style = equal == value ? PropertyActionStyle::primary : PropertyActionStyle::outlined,
                    .expand = false,
                    .height = 34},
                content);
            choice->setObjectName(QStringLiteral("bulk_%1_%2").arg(value ? "equal" : "custom").arg(group));
            choice->setCheckable(true);
            choice->setChecked(equal == value);
            connect(choice, &QAbstractButton::clicked, this, [this, group, value] {
                // After the click: the button goes with the form it is rebuilt into.
                QTimer::singleShot(0, this, [this, group, value] { setEqualRooms(group, value); });
            });
            modeRow->addWidget(choice);
        }
        column->addLayout(modeRow);
        if (equal) {
            row({count("room", "roomsPerFloor", common, BulkBuildingBatch::maxRoomsPerLevel, group,
                TileIcon::meetingRoom)});
            return;
        }
        const QList<QWidget *> fields = levelCounts(group, basements, floors, counts);
        for (qsizetype first = 0; first < fields.size(); first += 3)
            row(fields.mid(first, 3));
    };
    switch (m_state.level()) {
    case core::PropertyType::site:
        for (int i = 0; i < m_state.groups.size(); ++i) {
            auto &g = m_state.groups[i];
            auto *heading = new QHBoxLayout;
            heading->addWidget(
                bulkText(SlangUtils::tr(QStringLiteral("building")) + QStringLiteral(" %1").arg(i + 1),
                    theme.text.titleMedium.withWeight(700), s.onSurface, content),
                1);
            if (m_state.groups.size() >= 2 && !locked) {
                auto *remove = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("remove")),
                                                            .icon = 0xe5cd, // close
                                                            .style = PropertyActionStyle::outlined,
                                                            .expand = false,
                                                            .height = 32},
                    content);
                remove->setObjectName(QStringLiteral("bulk-remove-%1").arg(i));
                remove->setAccessibleName(remove->options().label + QStringLiteral(" ")
                    + SlangUtils::tr(QStringLiteral("building")) + QStringLiteral(" %1").arg(i + 1));
                connect(remove, &QAbstractButton::clicked, this, [this, i] {
                    // After the click: the button goes with the form.
                    QTimer::singleShot(0, this, [this, i] { removeGroup(i); });
                });
                heading->addWidget(remove);
            }
            column->addLayout(heading);
            const auto text = [&](const char *label, const QString &caption, const char *hint,
                                  const QString &value, char32_t icon) {
                core::CraftedTextFormField::Options o;
                o.labelText = caption;
                o.hintText = SlangUtils::tr(QString::fromLatin1(hint));
                o.initialValue = value;
                o.prefixIcon = icon;
                o.enabled = !locked;
                auto *field = new core::CraftedTextFormField(o, nullptr, content);
                field->setObjectName(QStringLiteral("bulk_%1_%2").arg(QString::fromLatin1(label)).arg(i));
                connect(field, &core::CraftedTextFormField::textChanged, this, [this, field] {
                    field->setErrorText(std::nullopt);
                    collect();
                    refreshSummary();
                });
                return field;
            };
            const QString siteCaption = SlangUtils::tr(QStringLiteral("siteName"));
            const QString nameCaption = SlangUtils::tr(QStringLiteral("buildingName")) + QStringLiteral(" *");
            auto *name = text("name", nameCaption, "enterPropertyName", g.name, TileIcon::homeWork);
            m_nameFields << name;
            core::CraftedTextFormField *site = nullptr;
            if (m_state.hasParent()) {
                // Every building goes under the sheet's own site.
                m_siteFields << nullptr;
                row({captioned(nameCaption, name)});
            } else {
                if (i > 0) {
                    core::AppPreferenceSwitchTile::Options reuse;
                    reuse.icon = TileIcon::map;
                    reuse.title = SlangUtils::tr(QStringLiteral("bulkReuseSite"));
                    reuse.value = g.reuses.has_value();
                    reuse.interactive = !locked && m_state.canReuseSite(i);
                    reuse.switchName = QStringLiteral("bulk-reuse-site-%1").arg(i);
                    auto *tile = new core::AppPreferenceSwitchTile(reuse, content);
                    tile->switchControl()->setAccessibleName(
                        reuse.title + QStringLiteral(" ") + QString::number(i + 1));
                    connect(tile, &core::AppPreferenceSwitchTile::changed, this, [this, i](bool on) {
                        QTimer::singleShot(0, this, [this, i, on] { setReuseSite(i, on); });
                    });
                    column->addWidget(tile);
                }
                QWidget *siteControl = nullptr;
                if (g.reuses) {
                    core::CraftedDropdownOptions o;
                    for (int choice : m_state.siteChoices(i))
                        o.items << QVariant(choice);
                    o.value = QVariant(*g.reuses);
                    o.label = siteCaption;
                    o.fillWidth = true;
                    // As tall as the name field beside it.
                    o.customButtonHeight = name->sizeHint().height();
                    o.buttonBorderRadius = 12;
                    o.leadingIcon = TileIcon::map;
                    o.enabled = !locked;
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
                    auto *dropdown = new core::CraftedDropdownField(o, content);
                    dropdown->setObjectName(QStringLiteral("bulk-site-choice-%1").arg(i));
                    dropdown->setAccessibleName(siteCaption + QStringLiteral(" ") + QString::number(i + 1));
                    siteControl = dropdown;
                } else {
                    site = text("site", siteCaption, "buildingWithoutSite", g.site, TileIcon::map);
                    siteControl = site;
                }
                m_siteFields << site;
                row({captioned(siteCaption, siteControl), captioned(nameCaption, name)});
            }
            row({count("floor", "floors", &g.floors, BulkBuildingBatch::maxFloors, i, TileIcon::layers),
                count("basement", "basements", &g.basements, BulkBuildingBatch::maxBasements, i,
                    TileIcon::layers)});
            roomConfiguration(i, g.equalRooms, &g.rooms, g.basements, g.floors, g.roomCounts);
        }
        if (m_state.groups.size() < BulkBuildingBatch::maxPlans && !locked) {
            auto *add = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("addBuilding")),
                                                     .icon = 0xe147,
                                                     .style = PropertyActionStyle::outlined,
                                                     .expand = false,
                                                     .height = 38},
                content);
            add->setObjectName(QStringLiteral("bulkAddGroup"));
            connect(add, &QAbstractButton::clicked, this, [this] {
                if (!collect())
                    return;
                BulkCreateSheetState::Group next;
                next.site = m_state.effectiveSite(int(m_state.groups.size()) - 1);
                m_state.groups << next;
                build();
            });
            column->addWidget(add, 0, Qt::AlignLeft);
        }
        break;
    case core::PropertyType::building:
        row({count("floor", "floors", &m_state.floors, BulkBuildingBatch::maxFloors, -1, TileIcon::layers),
            count("basement", "basements", &m_state.basements, BulkBuildingBatch::maxBasements, -1,
                TileIcon::layers)});
        roomConfiguration(-1, m_state.sameRoomsPerFloor, &m_state.roomsPerFloor, m_state.basements,
            m_state.floors, m_state.roomsPerLevel);
        break;
    case core::PropertyType::floor:
        row({count("room", "roomsPerFloor", &m_state.rooms, BulkBuildingBatch::maxRoomsPerLevel, -1,
            TileIcon::meetingRoom)});
        break;
    case core::PropertyType::room:
        column->addWidget(bulkText(SlangUtils::tr(QStringLiteral("bulkRoomNotice")), theme.text.bodyMedium,
            s.onSurfaceVariant, content));
        break;
    }
    column->addStretch();
    m_create = new PropertyActionButton({.label = SlangUtils::tr(QStringLiteral("create")),
                                            .icon = 0xe147,
                                            .style = PropertyActionStyle::primary,
                                            .isLoading = m_state.isCreating(),
                                            .height = 40},
        this);
    m_create->setObjectName(QStringLiteral("bulkCreate"));
    connect(m_create, &QAbstractButton::clicked, this, &BulkCreateSheet::submit);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 8, 16, 16);
    footer->addWidget(m_create);
    outer->addLayout(footer);
    refreshSummary();
}

bool BulkCreateSheet::collect()
{
    bool ok = true;
    for (const Counted &c : m_counts) {
        bool number = false;
        const int value = c.field->text().trimmed().toInt(&number);
        if (!number || value < 0 || value > c.max) {
            ok = false;
            continue;
        }
        c.store(value);
    }
    for (int i = 0; i < m_siteFields.size() && i < m_state.groups.size(); ++i) {
        if (m_siteFields[i])
            m_state.groups[i].site = m_siteFields[i]->text();
        m_state.groups[i].name = m_nameFields[i]->text();
        m_state.groups[i].layout(m_state.groups[i].floors, m_state.groups[i].basements);
    }
    m_state.updateRoomsPerLevel();
    rebuildWhenLevelsChanged();
    return ok;
}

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
    return parts.join(QChar(0x1f));
}

bool BulkCreateSheet::levelsStale() const
{
    // The reuse switches and site choices follow the sites typed.
    if (siteSignature() != m_builtSites)
        return true;
    const auto stale = [this](int group, bool equal, int levels) {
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

void BulkCreateSheet::rebuildWhenLevelsChanged()
{
    if (m_rebuildPending || !levelsStale())
        return;
    // Not inside the keystroke of a field the rebuild replaces.
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        if (levelsStale())
            rebuildKeepingFocus();
    });
}

void BulkCreateSheet::rebuildKeepingFocus()
{
    QString focused;
    int cursor = -1;
    for (QWidget *w = QApplication::focusWidget(); w && w != this; w = w->parentWidget())
        if (auto *field = qobject_cast<core::CraftedTextFormField *>(w)) {
            focused = field->objectName();
            cursor = field->effectiveController()->cursorPosition();
            break;
        }
    build();
    if (focused.isEmpty())
        return;
    if (auto *field = findChild<core::CraftedTextFormField *>(focused)) {
        field->effectiveController()->setFocus();
        field->effectiveController()->setCursorPosition(cursor);
    }
}

void BulkCreateSheet::removeGroup(int group)
{
    if (m_state.isCreating() || m_state.isLocked() || m_state.groups.size() < 2 || group < 0
        || group >= m_state.groups.size())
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
    build();
    refreshSummary();
}

void BulkCreateSheet::setReuseSite(int group, bool on)
{
    if (m_state.isCreating() || m_state.isLocked())
        return;
    collect();
    m_state.setReuseSite(group, on);
    build();
}

void BulkCreateSheet::chooseSite(int group, int source)
{
    if (m_state.isCreating() || m_state.isLocked() || group < 0 || group >= m_state.groups.size())
        return;
    collect();
    if (m_state.groups[group].reuses && m_state.siteChoices(group).contains(source))
        m_state.groups[group].reuses = source;
    build();
}

void BulkCreateSheet::setEqualRooms(int group, bool equal)
{
    if (m_state.isCreating() || m_state.isLocked())
        return;
    collect();
    if (group < 0) {
        m_state.sameRoomsPerFloor = equal;
        m_state.updateRoomsPerLevel();
    } else if (group < m_state.groups.size()) {
        // A custom layout starts from the equal counts.
        auto &g = m_state.groups[group];
        const QList<int> now = g.counts();
        g.equalRooms = equal;
        g.roomCounts = now;
    }
    build();
}

PropertyCreationSummary::Values BulkCreateSheet::summaryValues() const
{
    PropertyCreationSummary::Values v;
    switch (m_state.level()) {
    case core::PropertyType::site: {
        const BulkBuildingBatch batch = m_state.batch();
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

void BulkCreateSheet::setSummaryVisibility(std::optional<bool> visible)
{
    if (visible == m_summaryVisibility)
        return;
    m_summaryVisibility = visible;
    collect();
    build();
}

void BulkCreateSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() - 16 >= wideWidth;
    if (wide == m_wide)
        return;
    m_wide = wide;
    collect();
    build();
}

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
        o.enabled = m_state.canCreate() && values.total > 0;
        m_create->setOptions(o);
    }
}

void BulkCreateSheet::submit()
{
    if (m_state.isCreating() || m_state.isLocked())
        return;
    bool ok = true;
    for (const Counted &c : m_counts) {
        bool number = false;
        const int value = c.field->text().trimmed().toInt(&number);
        if (!number || value < 0 || value > c.max) {
            c.field->setErrorText(SlangUtils::tr(QStringLiteral("bulkCountRange"), {QString::number(c.max)}));
            ok = false;
        }
    }
    collect();
    if (m_state.level() == core::PropertyType::site)
        for (int i = 0; i < m_nameFields.size(); ++i)
            if (const auto error = m_state.nameError(i)) {
                m_nameFields[i]->setErrorText(*error);
                ok = false;
            }
    if (!ok)
        return;
    if (auto event = m_state.create()) {
        build();
        m_bloc.add(std::move(*event));
    }
}

} // namespace properties
