/*
 * Builds the pane for the guide's current step, along with the buttons, notices and loading
 * skeleton those panes share. stepPane() is the entry: it prefers the embedded leasing workspace,
 * then the property picker, and otherwise wraps a step's body in a scrolling page. The builders
 * read the step, plan, room and message from the controller and send clicks back to it through
 * calls such as useProperty(), go() and newLayout(). The guidance box, primary button, picker and
 * workspace of the new pane are left in members, and stepPane() clears the first three before it
 * builds.
 */
#include "features/properties/presentation/pages/setup/property_setup_guide.h"

#include "features/properties/presentation/pages/setup/property_setup_guide_parts.h"

#include "config/router/page_context.h"
#include "config/router/router.h"
#include "core/frame/desktop_header_widgets.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/properties/domain/entities/property.h"
#include "features/properties/presentation/pages/create/add_property_sheets.h"
#include "features/properties/presentation/pages/records/property_record_property_picker.h"
#include "features/properties/presentation/widgets/forms/add_property_options_sheet.h"
#include "features/properties/presentation/widgets/forms/property_creation_summary.h"
#include "features/properties/presentation/widgets/shared/property_icon_label.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace properties {

QPushButton *guide::button(const QString &name, const QString &text, QWidget *parent)
{
    // A button's "&" marks a shortcut letter; texts such as "Check & continue" show it as written.
    auto *control = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    control->setObjectName(name);
    // The accessible name takes the text before its "&" is doubled, so "Check & continue" is read
    // out as written and not as "Check && continue".
    control->setAccessibleName(text);
    control->setCursor(Qt::PointingHandCursor);
    control->setMinimumHeight(40);
    return control;
}

namespace {

// A pane's column, edge to edge.
QVBoxLayout *paneColumn(QWidget *pane, int spacing)
{
    // Passing the pane to the constructor installs the layout on it. A widget holds one layout
    // only, so each pane may go through here once, whether directly or by way of noticeColumn() or
    // guidedPane().
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The box the step's explanation and message go in.
QWidget *guidanceBox(QWidget *pane)
{
    // The box starts empty but already has its own column, so content can be added later without
    // touching the layout of the pane around it.
    auto *guidance = new QWidget(pane);
    guidance->setObjectName(QStringLiteral("setup-editor-guidance"));
    paneColumn(guidance, 8);
    return guidance;
}

} // namespace

// The room's pane as it will stand, under a shimmer: the workspace's tabs, its card and rows.
QWidget *PropertySetupGuide::paneSkeleton(QWidget *parent) const
{
    // The bones are built without a parent and handed to the AppSkeleton below once the column is
    // complete.
    auto *bones = new QWidget;
    auto *column = new QVBoxLayout(bones);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    for (int i = 0; i < 4; ++i)
        tabs->addWidget(new core::AppSkeletonBone(96, 36, 18, bones));
    tabs->addStretch(1);
    column->addLayout(tabs);
    column->addWidget(new core::AppSkeletonBone(std::nullopt, 180, 16, bones));
    for (int i = 0; i < 3; ++i)
        column->addWidget(new core::AppSkeletonBone(std::nullopt, 56, 12, bones));
    // The stretch takes up the spare height, so the bones stay at the top in a tall pane.
    column->addStretch(1);
    auto *skeleton = new core::AppSkeleton(bones, true, false, parent);
    skeleton->setObjectName(QStringLiteral("setup-pane-skeleton"));
    skeleton->setAccessibleName(m_context.text(QStringLiteral("loadingContent")));
    return skeleton;
}

// Returns one of two unrelated widget types: a LeaseNoticeBanner when `error` is set, a
// LeaseHeroHeader otherwise. welcomePane() casts the result on the strength of this, so the types
// must not change without it.
QWidget *PropertySetupGuide::notice(const QString &key, bool error, QWidget *parent) const
{
    if (error) {
        LeaseNoticeBanner::Options banner;
        banner.icon = guide::errorOutline;
        banner.title = m_context.text(key);
        const Theme &theme = m_context.theme();
        banner.tone = theme.scheme.error;
        banner.background = theme.scheme.errorContainer;
        banner.foreground = theme.scheme.onErrorContainer;
        auto *shown = new LeaseNoticeBanner(banner, parent);
        shown->setObjectName(QStringLiteral("setup-error-notice"));
        shown->setAccessibleName(banner.title);
        // A long message in a narrow pane keeps the height its wrapped lines need.
        QSizePolicy policy = shown->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Minimum);
        // Both this flag and the policy's vertical part are changed on a copy, so the banner's
        // horizontal policy stays as it was.
        policy.setHeightForWidth(true);
        shown->setSizePolicy(policy);
        return shown;
    }
    LeaseHeroHeader::Options hero;
    // An info notice borrows the icon and title of the current step and uses `key` only for the
    // description. The step indexes stepSpecs directly, so it must be a valid position in that
    // table.
    hero.icon = guide::stepSpecs[m_guide->step()].icon;
    hero.title = m_context.text(QString::fromLatin1(guide::stepSpecs[m_guide->step()].title));
    hero.description = m_context.text(key);
    hero.expandDescription = true;
    auto *shown = new LeaseHeroHeader(hero, parent);
    shown->setObjectName(QStringLiteral("setup-info-notice"));
    return shown;
}

QWidget *PropertySetupGuide::stepPane(QWidget *parent)
{
    const int step = m_guide->step();
    // A QPointer becomes null by itself only when its widget is destroyed. The pane being replaced
    // may still exist at this point, so these are cleared by hand; otherwise a step without a
    // picker or footer would still point at the old ones.
    m_guidance = nullptr;
    m_footer = nullptr;
    m_picker = nullptr;
    if (embedsWorkspace())
        return workspacePane(parent);
    // Step 2 has two faces: the picker until a creation has been attempted, and from then on
    // recoveryPane() through the switch below.
    if (step == 2 && !m_guide->attempted())
        return choosePane(parent);
    m_footer = nullptr;
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("setup-page-scroll"));
    // The page follows the width of the viewport, which lets its labels wrap, until it reaches the
    // maximum width set below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);
    // Only the scrolling pages get the controller's message here. The workspace and picker panes
    // have returned by now and carry a guidance box instead.
    if (m_guide->messageKey())
        layout->addWidget(notice(*m_guide->messageKey(), true, page));
    QWidget *body = nullptr;
    switch (step) {
    case 2:
        body = recoveryPane(page);
        break;
    case 6:
        body = remindersPane(page);
        break;
    case 7:
        body = explorePane(page);
        break;
    // Takes step 1 and any other step not handled above, for example step 4 when embedsWorkspace()
    // is false.
    default:
        body = welcomePane(page);
        break;
    }
    page->setMaximumWidth(1160);
    layout->addWidget(body);
    layout->addStretch();
    // The scroll area takes ownership of the page. Qt wants the page's layout in place before this
    // call, or the page may not show.
    scroll->setWidget(page);
    if (step != 2 && step != 6 && step != 7)
        return scroll;
    // The steps that end with the guide's own action.
    auto *holder = new QWidget(parent);
    // The footer goes beside the scroll area and not inside it, so the primary button stays in
    // view while the page scrolls. Adding `scroll` to this column also moves it from `parent` to
    // `holder`.
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroll, 1);
    auto *footerRow = new QHBoxLayout;
    footerRow->setObjectName(QStringLiteral("setup-floating-actions"));
    footerRow->addStretch();
    // The button is created without text; stepPane() and workspacePane() only place it and connect
    // it to primaryAction().
    m_footer = guide::button(QStringLiteral("setup-primary-action"), {}, holder);
    connect(m_footer, &QPushButton::clicked, this, &PropertySetupGuide::primaryAction);
    footerRow->addWidget(m_footer);
    column->addLayout(footerRow);
    return holder;
}

QPushButton *PropertySetupGuide::stepButton(
    const QString &name, const QString &key, QWidget *pane, std::function<void()> action)
{
    auto *control = guide::button(name, m_context.text(key), pane);
    // blocked() is asked at the moment of the click, so the button need not be rebuilt or disabled
    // when a check starts or ends. A click made while blocked is dropped, not kept for later.
    connect(control, &QPushButton::clicked, this, [this, action = std::move(action)] {
        if (!blocked())
            action();
    });
    return control;
}

// Hands back two things: the pane as the result and its column through `layout`, to which the
// caller adds its content below the guidance box. The box is also kept in m_guidance.
QWidget *PropertySetupGuide::guidedPane(const QString &name, QWidget *parent, QVBoxLayout *&layout)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(name);
    layout = paneColumn(pane, 8);
    m_guidance = guidanceBox(pane);
    layout->addWidget(m_guidance);
    return pane;
}

// The notice is built only while m_info is set, so switching the info on or off shows in these
// panes once they are built again.
QVBoxLayout *PropertySetupGuide::noticeColumn(QWidget *pane, int spacing, const QString &noticeKey)
{
    QVBoxLayout *layout = paneColumn(pane, spacing);
    if (m_info)
        layout->addWidget(notice(noticeKey, false, pane));
    return layout;
}

QWidget *PropertySetupGuide::welcomePane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    auto *layout = paneColumn(pane, 12);
    if (m_info) {
        // The cast holds because notice() returns a LeaseHeroHeader whenever `error` is false.
        auto *info
            = static_cast<LeaseHeroHeader *>(notice(QStringLiteral("setupSharedFormsIntro"), false, pane));
        // notice() takes a single key, so the second paragraph is added afterwards by replacing
        // the description with both texts, parted by a blank line.
        if (QLabel *description = info->descriptionLabel())
            description->setText(m_context.text(QStringLiteral("setupSharedFormsIntro"))
                + QStringLiteral("\n\n") + m_context.text(QStringLiteral("setupOptionalMessage")));
        layout->addWidget(info);
    }
    auto *options = new AddPropertyOptionsSheet(
        core::PropertyType::site, std::nullopt, [this] { createSingle(); }, [this] { createBulk(); }, pane);
    layout->addWidget(options);
    // Leads to the picker as long as no creation has been attempted; after an attempt, step 2
    // shows the recovery pane.
    auto *existing = stepButton(QStringLiteral("setup-existing-property"),
        QStringLiteral("setupChooseExisting"), pane, [this] { m_guide->go(2); });
    layout->addWidget(existing, 0, Qt::AlignLeft);
    return pane;
}

QWidget *PropertySetupGuide::choosePane(QWidget *parent)
{
    QVBoxLayout *layout = nullptr;
    QWidget *pane = guidedPane(QStringLiteral("setup-choose-pane"), parent, layout);
    auto *picker = new PropertyRecordPropertyPicker(m_services.records, m_services.session, m_context, pane);
    m_picker = picker;
    layout->addWidget(picker, 1);
    auto *choose = guide::button(
        QStringLiteral("setup-use-property"), m_context.text(QStringLiteral("selectProperty")), pane);
    // There is nothing to use until a row is selected. The first selection enables the button, and
    // nothing in this pane disables it again.
    choose->setEnabled(false);
    // Shared by both ways of choosing, the picker's own onChosen and the button below, so both
    // obey blocked().
    const auto use = [this](const pms::PropertyRecordRow &row) {
        if (!blocked())
            m_guide->useProperty(row.property);
    };
    picker->onSelected = [choose](const pms::PropertyRecordRow &) { choose->setEnabled(true); };
    picker->onChosen = use;
    // The selection is read when the button is clicked, so the row used is the one selected last,
    // not the one that enabled the button.
    connect(choose, &QPushButton::clicked, this, [picker, use] {
        if (picker->selection())
            use(*picker->selection());
    });
    layout->addWidget(choose, 0, Qt::AlignRight);
    return pane;
}

QWidget *PropertySetupGuide::recoveryPane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    QVBoxLayout *layout = noticeColumn(pane, 12, QStringLiteral("setupReviewMessage"));
    // What the stored structure holds, as the bulk sheet's summary shows it.
    const SetupStructurePlan &plan = m_guide->plan();
    // Buildings, floors and basements are summed over the active buildings, while the total and
    // the rooms come from the plan itself. Two active buildings with 3 floors and 1 basement, and
    // 2 floors and none, give 2 buildings, 5 floors and 1 basement.
    PropertyCreationSummary::Values values;
    values.total = plan.propertyCount();
    values.sites = plan.multiple ? 1 : 0;
    for (const SetupBuildingDraft &building : plan.activeBuildings()) {
        ++values.buildings;
        values.floors += building.floors;
        values.basements += building.basements;
        values.groups.append(BulkBuildingPlan(plan.multiple ? std::optional(plan.siteName) : std::nullopt,
            building.name, building.floors, building.basements, building.levelRoomCounts()));
    }
    values.rooms = plan.roomCount();
    auto *summary = new PropertyCreationSummary(values, pane);
    summary->setObjectName(QStringLiteral("setup-layout-summary"));
    summary->setAccessibleName(m_context.text(QStringLiteral("setupStructureSummary"),
        {QString::number(values.total), QString::number(values.buildings), QString::number(values.floors),
            QString::number(values.basements), QString::number(values.rooms)}));
    layout->addWidget(summary);
    // stepPane() already puts the controller's message at the top of the page, so the warning is
    // left out when it would be the same text. With no message set the comparison is true and the
    // warning appears.
    if (m_guide->messageKey() != QStringLiteral("setupCreationRecovery")) {
        QWidget *warning = notice(QStringLiteral("setupCreationRecovery"), true, pane);
        // Replaces the general name given by notice(), so this warning can be told apart from the
        // message at the top.
        warning->setObjectName(QStringLiteral("setup-recovery-warning"));
        layout->addWidget(warning);
    }
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The saved room is offered only when the controller has a root id to recover from.
    if (m_guide->rootId()) {
        auto *saved = guide::button(QStringLiteral("setup-use-saved-room"),
            m_context.text(QStringLiteral("setupUseSavedRoom")), pane);
        connect(saved, &QPushButton::clicked, this, [this] { m_guide->recoverSavedRoom(); });
        actions->addWidget(saved);
    }
    auto *review = guide::button(
        QStringLiteral("setup-view-properties"), m_context.text(QStringLiteral("setupViewProperties")), pane);
    connect(review, &QPushButton::clicked, this, [this] { m_context.push(QStringLiteral("/properties")); });
    actions->addWidget(review);
    auto *another = stepButton(QStringLiteral("setup-another-property"),
        QStringLiteral("setupAnotherProperty"), pane, [this] { m_guide->newLayout(); });
    actions->addWidget(another);
    actions->addStretch();
    layout->addLayout(actions);
    return pane;
}

QWidget *PropertySetupGuide::remindersPane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    QVBoxLayout *layout = noticeColumn(pane, 12, QStringLiteral("setupReminderMessage"));
    auto *open = guide::button(
        QStringLiteral("setup-open-reminders"), m_context.text(QStringLiteral("setupOpenReminders")), pane);
    // The returned task is not awaited. QCoro starts it at once, and it carries on after the click
    // handler has returned.
    connect(open, &QPushButton::clicked, this, [this] { openReminders(); });
    layout->addWidget(open, 0, Qt::AlignLeft);
    auto *tip = new QLabel(m_context.text(QStringLiteral("setupReturnTip")), pane);
    tip->setWordWrap(true);
    layout->addWidget(tip);
    return pane;
}

QWidget *PropertySetupGuide::explorePane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    QVBoxLayout *layout = noticeColumn(pane, 8, QStringLiteral("setupExploreMessage"));
    struct Tool {
        const char *title, *tip, *location;
    };
    // Each title serves as both the text key and the end of the button's object name, so changing
    // one changes the other.
    for (const Tool &tool : {Tool {"expenses", "setupExpenseTip", "/expenses"},
             Tool {"issues", "setupIssueTip", "/issues"}, Tool {"owners", "setupOwnerTip", "/owners"}}) {
        const QString title = m_context.text(QString::fromLatin1(tool.title));
        auto *item = guide::button(QStringLiteral("setup-tool-") + QString::fromLatin1(tool.title),
            title + QStringLiteral(" — ") + m_context.text(QString::fromLatin1(tool.tip))
                + QStringLiteral("  ›"),
            pane);
        // Replaces the name set by guide::button(), which would include the tip and the arrow; the
        // tip becomes the description instead.
        item->setAccessibleName(title);
        item->setAccessibleDescription(m_context.text(QString::fromLatin1(tool.tip)));
        const QString location = QString::fromLatin1(tool.location);
        connect(item, &QPushButton::clicked, this, [this, location] { m_context.push(location); });
        layout->addWidget(item);
    }
    const QString reports = m_context.text(QStringLiteral("setupReports"));
    auto *report = guide::button(QStringLiteral("setup-tool-reports"),
        reports + QStringLiteral(" — ") + m_context.text(QStringLiteral("setupReportTip"))
            + QStringLiteral("  ›"),
        pane);
    report->setAccessibleName(reports);
    // Set once, when the pane is built. The click handler checks the room again because it reads
    // the controller's state at that later time.
    report->setEnabled(m_guide->roomId().has_value());
    connect(report, &QPushButton::clicked, this, [this] {
        if (!m_guide->current() || !m_guide->roomId() || m_opening)
            return;
        // The destination gets its arguments as a map: the type travels as the name of the enum
        // value, and the tab as a number.
        m_context.push(QStringLiteral("/tabview"),
            QVariantMap {{QStringLiteral("propertyId"), *m_guide->roomId()},
                {QStringLiteral("propertyType"), core::enumName(m_guide->propertyType())},
                {QStringLiteral("initialTab"), 3}});
    });
    layout->addWidget(report);
    auto *another = stepButton(QStringLiteral("setup-explore-new-layout"),
        QStringLiteral("setupAnotherProperty"), pane, [this] { m_guide->newLayout(); });
    layout->addWidget(another, 0, Qt::AlignLeft);
    return pane;
}

QWidget *PropertySetupGuide::workspacePane(QWidget *parent)
{
    QVBoxLayout *layout = nullptr;
    QWidget *pane = guidedPane(QStringLiteral("setup-embedded-pane"), parent, layout);
    auto *footerRow = new QHBoxLayout;
    footerRow->setObjectName(QStringLiteral("setup-floating-actions"));
    auto *other = guide::button(
        QStringLiteral("setup-choose-property"), m_context.text(QStringLiteral("selectProperty")), pane);
    // blocked() is checked before the dialog opens and again when a row is chosen, since a check
    // may have begun while the dialog was open.
    connect(other, &QPushButton::clicked, this, [this] {
        if (blocked())
            return;
        showPropertyRecordPropertyDialog(this, m_services.records, m_services.session, m_context,
            [this, alive = m_alive](const pms::PropertyRecordRow &row) {
                // The flag is shared with the callback, so it can be read even if the guide is
                // gone. It must be tested first, because m_guide and blocked() both need a living
                // guide.
                if (*alive && m_guide && !blocked())
                    m_guide->useProperty(row.property);
            });
    });
    footerRow->addWidget(other);
    footerRow->addStretch();
    m_footer = guide::button(QStringLiteral("setup-primary-action"), {}, pane);
    connect(m_footer, &QPushButton::clicked, this, &PropertySetupGuide::primaryAction);
    footerRow->addWidget(m_footer);
    // The row is added before the workspace, so the buttons stand between the guidance and the
    // workspace.
    layout->addLayout(footerRow);
    // Steps map to tabs by subtracting 2: step 3 opens tab 1 and step 5 opens tab 3. A room id
    // must be set by the time this pane is built, as it is dereferenced here without a check.
    QWidget *workspace = m_services.workspace
        ? m_services.workspace(*m_guide->roomId(), m_guide->propertyType(), m_guide->step() - 2, pane)
        : nullptr;
    if (workspace) {
        workspace->setObjectName(QStringLiteral("guided-workspace-") + *m_guide->roomId());
        // The factory returns a plain QWidget, so the signals are matched by their text at run
        // time. Renaming a signal or slot, or changing its arguments, still compiles but leaves
        // the connection unmade with only a warning.
        connect(workspace, SIGNAL(tabChanged(int)), this, SLOT(workspaceTabChanged(int)));
        // Queued: the guide puts a new workspace in place of the one that is still telling.
        connect(workspace, SIGNAL(propertySelected(QString, QString, QString)), this,
            SLOT(workspacePropertySelected(QString, QString, QString)), Qt::QueuedConnection);
        layout->addWidget(workspace, 1);
        m_workspace = workspace;
    } else {
        // Without a workspace the stretch fills its place and keeps the guidance and buttons at
        // the top.
        layout->addStretch();
    }
    return pane;
}

} // namespace properties
