#include "features/properties/presentation/pages/create/bulk_create_sheet.h"

#include "config/router/page_subscription.h"
#include "config/theme/app_theme.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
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
            build();
            m_notice->setText(catalogue::PropertyBloc::userFacingPropertyError(message) + QStringLiteral("\n")
                + SlangUtils::tr(QStringLiteral("bulkCreationRecovery")));
            m_notice->show();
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
    while (QLayoutItem *item = outer->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_counts.clear();
    m_siteFields.clear();
    m_nameFields.clear();
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setMaximumWidth(760);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    const bool locked = m_state.isLocked() || m_state.isCreating();

    const auto count = [&](const char *label, int *value, int max, int group, char32_t icon) {
        core::CraftedTextFormField::Options o;
        o.labelText = SlangUtils::tr(QString::fromLatin1(label));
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
        m_counts << Counted {field, group, value, max};
        return field;
    };
    const auto row = [&](QList<QWidget *> widgets) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        for (QWidget *w : widgets)
            line->addWidget(w, 1);
        column->addLayout(line);
    };
    switch (m_state.level()) {
    case core::PropertyType::site:
        for (int i = 0; i < m_state.groups.size(); ++i) {
            auto &g = m_state.groups[i];
            column->addWidget(
                bulkText(SlangUtils::tr(QStringLiteral("building")) + QStringLiteral(" %1").arg(i + 1),
                    theme.text.titleMedium.withWeight(700), s.onSurface, content));
            const auto text = [&](const char *label, const QString &value, char32_t icon) {
                core::CraftedTextFormField::Options o;
                o.labelText = SlangUtils::tr(QString::fromLatin1(label));
                o.hintText = o.labelText;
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
            auto *site = text("site", g.site, TileIcon::map);
            auto *name = text("name", g.name, TileIcon::homeWork);
            m_siteFields << site;
            m_nameFields << name;
            row({site, name});
            row({count("floor", &g.floors, BulkBuildingBatch::maxFloors, i, TileIcon::layers),
                count("basement", &g.basements, BulkBuildingBatch::maxBasements, i, TileIcon::layers),
                count("room", &g.rooms, BulkBuildingBatch::maxRoomsPerLevel, i, TileIcon::meetingRoom)});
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
        row({count("floor", &m_state.floors, BulkBuildingBatch::maxFloors, -1, TileIcon::layers),
            count("basement", &m_state.basements, BulkBuildingBatch::maxBasements, -1, TileIcon::layers),
            count("room", &m_state.roomsPerFloor, BulkBuildingBatch::maxRoomsPerLevel, -1,
                TileIcon::meetingRoom)});
        break;
    case core::PropertyType::floor:
        row({count("room", &m_state.rooms, BulkBuildingBatch::maxRoomsPerLevel, -1, TileIcon::meetingRoom)});
        break;
    case core::PropertyType::room:
        column->addWidget(bulkText(SlangUtils::tr(QStringLiteral("bulkRoomNotice")), theme.text.bodyMedium,
            s.onSurfaceVariant, content));
        break;
    }
    m_summary = bulkText({}, theme.text.bodyMedium.withWeight(600), s.onSurfaceVariant, content);
    m_summary->setObjectName(QStringLiteral("bulkSummary"));
    column->addWidget(m_summary);
    m_notice = bulkText({}, theme.text.bodyMedium, s.error, content);
    m_notice->setObjectName(QStringLiteral("bulkNotice"));
    m_notice->setVisible(m_state.isLocked());
    if (m_state.isLocked())
        m_notice->setText(SlangUtils::tr(QStringLiteral("bulkCreationRecovery")));
    column->addWidget(m_notice);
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
        *c.value = value;
    }
    for (int i = 0; i < m_siteFields.size() && i < m_state.groups.size(); ++i) {
        m_state.groups[i].site = m_siteFields[i]->text();
        m_state.groups[i].name = m_nameFields[i]->text();
        m_state.groups[i].layout(m_state.groups[i].floors, m_state.groups[i].basements);
    }
    m_state.updateRoomsPerLevel();
    return ok;
}

void BulkCreateSheet::refreshSummary()
{
    qint64 sites = 0, buildings = 0, floors = 0, basements = 0, rooms = 0;
    switch (m_state.level()) {
    case core::PropertyType::site: {
        const BulkBuildingBatch batch = m_state.batch();
        sites = batch.parentId() ? 0 : batch.siteCount();
        buildings = batch.plans().size();
        floors = batch.floors();
        basements = batch.basements();
        rooms = batch.rooms();
        break;
    }
    case core::PropertyType::building:
        floors = m_state.floors;
        basements = m_state.basements;
        for (int n : m_state.roomsPerLevel)
            rooms += n;
        break;
    case core::PropertyType::floor:
        rooms = m_state.rooms;
        break;
    case core::PropertyType::room:
        break;
    }
    const qint64 total = sites + buildings + floors + basements + rooms;
    m_summary->setText(SlangUtils::tr(QStringLiteral("bulkSummaryLine"),
        {QString::number(total), QString::number(sites), QString::number(buildings), QString::number(floors),
            QString::number(basements), QString::number(rooms)}));
    if (m_create) {
        auto o = m_create->options();
        o.enabled = m_state.canCreate() && total > 0;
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
