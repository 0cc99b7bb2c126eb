#include "features/properties/presentation/pages/setup/property_setup_guide.h"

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

namespace {

struct StepSpec {
    char32_t icon;
    const char *title;
};
// By step number; step 1 is never current.
constexpr StepSpec stepSpecs[] = {
    {0xe766, "setupWelcome"},
    {0xe97a, "properties"},
    {0xf0c5, "selectProperty"},
    {0xe7fe, "setupTenant"},
    {0xe873, "setupLease"},
    {0xef63, "setupPayment"},
    {0xe7f7, "setupReminders"},
    {0xe87a, "setupExplore"},
};
constexpr int progressSteps[] = {0, 2, 3, 4, 5, 6, 7};
constexpr char32_t routeIcon = 0xeacd;
constexpr char32_t errorOutline = 0xe001;
constexpr char32_t lockIcon = 0xe897;

const char *guidanceKey(int step)
{
    switch (step) {
    case 2:
        return "setupChooseSavedProperty";
    case 3:
        return "setupTenantMessage";
    case 4:
        return "setupLeaseMessage";
    case 5:
        return "setupPaymentMessage";
    default:
        return "";
    }
}

QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    // A button's "&" marks a shortcut letter; texts such as "Check & continue" show it as written.
    auto *control = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    control->setObjectName(name);
    control->setAccessibleName(text);
    control->setCursor(Qt::PointingHandCursor);
    control->setMinimumHeight(40);
    return control;
}

// A pane's column, edge to edge.
QVBoxLayout *paneColumn(QWidget *pane, int spacing)
{
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The box the step's explanation and message go in.
QWidget *guidanceBox(QWidget *pane)
{
    auto *guidance = new QWidget(pane);
    guidance->setObjectName(QStringLiteral("setup-editor-guidance"));
    paneColumn(guidance, 8);
    return guidance;
}

} // namespace

PropertySetupGuide::PropertySetupGuide(
    SetupGuideServices services, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_context(context)
{
    setObjectName(QStringLiteral("propertySetupGuide"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    m_back = button(QStringLiteral("setup-back-action"), {}, this);
    m_back->setFlat(true);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("setup-header-heading"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setWordWrap(true);
    m_infoToggle = button(QStringLiteral("setup-info-toggle"), {}, this);
    m_infoToggle->setCheckable(true);
    m_infoToggle->setFlat(true);
    m_saveExit = button(QStringLiteral("setup-save-exit-action"), {}, this);
    header->addWidget(m_back);
    header->addWidget(m_heading, 1);
    header->addWidget(m_infoToggle);
    header->addWidget(m_saveExit);
    column->addLayout(header);
    m_headingNarrow = new QLabel(this);
    m_headingNarrow->setObjectName(QStringLiteral("setup-current-step-title"));
    m_headingNarrow->setAlignment(Qt::AlignCenter);
    m_headingNarrow->setWordWrap(true);
    column->addWidget(m_headingNarrow);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("setup-progress"));
    m_progress->setRange(0, SetupGuideController::stepCount);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    column->addWidget(m_progress);

    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    m_sideList = new QWidget(this);
    m_sideList->setObjectName(QStringLiteral("setup-side-list"));
    m_sideList->setFixedWidth(250);
    new QVBoxLayout(m_sideList);
    body->addWidget(m_sideList, 0, Qt::AlignTop);
    m_pane = new QVBoxLayout;
    m_pane->setSpacing(8);
    body->addLayout(m_pane, 1);
    column->addLayout(body, 1);
    setTabOrder(m_back, m_infoToggle);
    setTabOrder(m_infoToggle, m_saveExit);

    connect(m_back, &QPushButton::clicked, this, &PropertySetupGuide::back);
    connect(m_infoToggle, &QPushButton::clicked, this, [this] {
        m_info = !m_info;
        render();
    });
    connect(m_saveExit, &QPushButton::clicked, this, [this] { close(); });
    connect(&m_services.session, &core::UserSession::changed, this, [this] { render(); });

    try {
        m_guide = std::make_unique<SetupGuideController>(
            m_services.preferences, m_services.session, m_services.reads);
        m_guide->changed = [this] { render(); };
        // Opening the guide marks it as offered and keeps where it stands.
        checkSavedRoom();
        m_guide->save();
    } catch (...) {
        m_guide.reset();
        m_readFailed = true;
    }
    // In the desktop frame the title bar names the guide: the route icon and the title on one line.
    auto *frameHeader = new QWidget;
    auto *frameRow = new QHBoxLayout(frameHeader);
    frameRow->setContentsMargins(0, 0, 0, 0);
    frameRow->setSpacing(8);
    m_frameIcon = new QLabel(QString::fromUcs4(&routeIcon, 1), frameHeader);
    m_frameTitle = new QLabel(frameHeader);
    m_frameTitle->setObjectName(QStringLiteral("setup-desktop-header-title"));
    frameRow->addStretch(1);
    frameRow->addWidget(m_frameIcon);
    frameRow->addWidget(m_frameTitle);
    frameRow->addStretch(1);
    m_headerPublisher = new core::DesktopHeaderPublisher(this, frameHeaderData(), frameHeader);
    renderFrameHeader();
    m_context.onAppearanceChanged(this, [this] {
        renderFrameHeader();
        // The picker and the workspace keep where the user is; the other panes are built again.
        if (m_content && (m_picker || m_workspace)) {
            if (m_picker)
                m_picker->retranslate();
            renderHeader();
            renderSideList();
            updateGuidance();
            updateFooter();
            return;
        }
        m_shownStep = -1;
        render();
    });
}

PropertySetupGuide::~PropertySetupGuide()
{
    *m_alive = false;
    if (m_guide) {
        m_guide->save();
        m_guide->changed = nullptr;
        m_guide->dispose();
    }
}

core::DesktopHeaderController::Data PropertySetupGuide::frameHeaderData() const
{
    auto data = std::make_shared<core::DesktopHeaderData>();
    data->title = m_context.text(QStringLiteral("setupGuide"));
    data->icon = routeIcon;
    data->backVisible = false;
    return data;
}

void PropertySetupGuide::renderFrameHeader()
{
    const Theme &theme = m_context.theme();
    m_frameIcon->setFont(QFont(core::KitIcon::family(), 18));
    m_frameTitle->setFont(theme.text.titleSmall.withWeight(700).font());
    m_frameTitle->setText(m_context.text(QStringLiteral("setupGuide")));
    for (QLabel *label : {m_frameIcon.data(), m_frameTitle.data()}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
        label->setPalette(palette);
    }
    static_cast<core::DesktopHeaderPublisher *>(m_headerPublisher)->setData(frameHeaderData());
}

bool PropertySetupGuide::blocked() const
{
    return (m_guide && m_guide->busy()) || m_opening || m_closing;
}

bool PropertySetupGuide::embedsWorkspace() const
{
    if (!m_guide || !m_guide->roomId())
        return false;
    const int step = m_guide->step();
    return (step >= 3 && step <= 5) || (step == 2 && !m_guide->attempted());
}

void PropertySetupGuide::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // On phone widths the shell's navigation bar floats over the bottom of the page.
    const int bottom = event->size().width() < twoRowHeaderWidth ? phoneBarClearance + 8 : 8;
    layout()->setContentsMargins(16, 8, 16, bottom);
    renderHeader();
    renderSideList();
}

void PropertySetupGuide::render()
{
    renderHeader();
    renderSideList();
    renderBody();
}

void PropertySetupGuide::renderHeader()
{
    const bool isBlocked = blocked();
    m_back->setText(QStringLiteral("‹ ") + m_context.text(QStringLiteral("back")));
    m_back->setAccessibleName(m_context.text(QStringLiteral("back")));
    m_back->setToolTip(m_back->accessibleName());
    m_back->setEnabled(!isBlocked);
    m_infoToggle->setText(m_context.text(QStringLiteral("info")));
    m_infoToggle->setAccessibleName(m_infoToggle->text());
    m_infoToggle->setToolTip(m_infoToggle->text());
    m_infoToggle->setChecked(m_info);
    m_saveExit->setText(m_context.text(QStringLiteral("setupSaveAndExit")));
    m_saveExit->setAccessibleName(m_saveExit->text());
    m_saveExit->setToolTip(m_saveExit->text());
    m_saveExit->setEnabled(!isBlocked);

    QString heading = m_context.text(QStringLiteral("setupGuide"));
    if (m_guide && m_guide->roomId() && m_guide->step() >= 2) {
        heading = QStringLiteral("%1 / %2 · %3")
                      .arg(m_guide->stepNumber())
                      .arg(SetupGuideController::stepCount)
                      .arg(m_context.text(QString::fromLatin1(stepSpecs[m_guide->step()].title)));
    }
    const bool wide = width() >= twoRowHeaderWidth;
    const QFont font = m_context.theme().text.titleMedium.withWeight(700).font();
    m_heading->setFont(font);
    m_headingNarrow->setFont(font);
    m_heading->setText(heading);
    m_headingNarrow->setText(heading);
    m_heading->setVisible(wide);
    m_headingNarrow->setVisible(!wide);

    const int number = m_guide ? m_guide->stepNumber() : 0;
    m_progress->setValue(number);
    m_progress->setAccessibleName(m_context.text(QStringLiteral("setupProgressLabel"),
        {QString::number(number), QString::number(SetupGuideController::stepCount)}));
    m_progress->setVisible(m_guide && m_guide->canCreate());
}

void PropertySetupGuide::renderSideList()
{
    const bool show = width() >= sideListWidth && m_guide && m_guide->canCreate();
    m_sideList->setVisible(show);
    if (!show)
        return;
    QLayout *layout = m_sideList->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Theme &theme = m_context.theme();
    const int current = m_guide->step() == 1 ? 0 : m_guide->step();
    for (int step : progressSteps) {
        const bool selected = step == current;
        const QString title = m_context.text(QString::fromLatin1(stepSpecs[step].title));
        const QRgb foreground
            = selected ? AppAccentStyle::selectionForeground(theme, true) : theme.scheme.onSurface;
        QPalette palette = m_sideList->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(foreground));
        palette.setColor(
            QPalette::Window, QColor::fromRgba(AppAccentStyle::selectionBackground(theme, true)));
        auto *item = new QWidget(m_sideList);
        item->setObjectName(QStringLiteral("setup-step-surface-%1").arg(step));
        item->setAccessibleName(title);
        item->setPalette(palette);
        item->setAutoFillBackground(selected);
        auto *text = new QLabel(title, item);
        text->setObjectName(QStringLiteral("setup-step-title"));
        text->setWordWrap(true);
        text->setFont(selected ? theme.text.labelLarge.withWeight(700).font() : theme.text.labelLarge.font());
        text->setPalette(palette);
        // The icon stands centred on the title's first line, however many lines the title takes; a
        // one-line entry is 40 high.
        const int line = std::max(text->fontMetrics().height(), 20);
        QLabel *icon = propertyIconLabel(stepSpecs[step].icon, 18, foreground, item);
        icon->setObjectName(QStringLiteral("setup-step-icon"));
        icon->setFixedSize(20, line);
        auto *row = new QHBoxLayout(item);
        const int inset = std::max(4, (40 - line) / 2);
        row->setContentsMargins(12, inset, 12, inset);
        row->setSpacing(10);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1, Qt::AlignTop);
        layout->addWidget(item);
    }
    static_cast<QVBoxLayout *>(layout)->addStretch();
}

QCoro::Task<> PropertySetupGuide::checkSavedRoom()
{
    const int step = m_guide->step();
    m_checkingRoom = m_guide->roomId().has_value() && step >= 2 && step <= 5;
    QPointer<PropertySetupGuide> self(this);
    co_await m_guide->validateSelectedProperty();
    if (!self || !m_checkingRoom)
        co_return;
    m_checkingRoom = false;
    render();
}

// The room's pane as it will stand, under a shimmer: the workspace's tabs, its card and rows.
QWidget *PropertySetupGuide::paneSkeleton(QWidget *parent) const
{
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
    column->addStretch(1);
    auto *skeleton = new core::AppSkeleton(bones, true, false, parent);
    skeleton->setObjectName(QStringLiteral("setup-pane-skeleton"));
    skeleton->setAccessibleName(m_context.text(QStringLiteral("loadingContent")));
    return skeleton;
}

void PropertySetupGuide::replacePane(QWidget *pane, int shownStep)
{
    delete m_content;
    m_content = pane;
    m_pane->addWidget(pane, 1);
    m_shownStep = shownStep;
}

void PropertySetupGuide::renderBody()
{
    if (m_guide && m_guide->canCreate() && m_checkingRoom) {
        // A saved room is shown once it is known to be there still.
        constexpr int checking = -4;
        if (m_shownStep == checking && m_content)
            return;
        m_workspace = nullptr;
        replacePane(paneSkeleton(this), checking);
        updateFooter();
        return;
    }
    if (!m_guide || !m_guide->canCreate()) {
        const int state = m_readFailed ? -2 : -3;
        if (m_shownStep == state && m_content)
            return;
        delete m_content;
        m_workspace = nullptr;
        LeaseStateCard::Options card;
        if (m_readFailed) {
            card.icon = errorOutline;
            card.title = m_context.text(QStringLiteral("setupReadFailed"));
        } else {
            card.icon = lockIcon;
            card.title = m_context.text(QStringLiteral("setupOwnerOnly"));
            card.message = m_context.text(QStringLiteral("setupOwnerOnlyMessage"));
        }
        auto *holder = new QWidget(this);
        auto *layout = new QVBoxLayout(holder);
        layout->addStretch();
        auto *shown = new LeaseStateCard(card, holder);
        shown->setObjectName(QStringLiteral("setup-owner-only"));
        layout->addWidget(shown, 0, Qt::AlignHCenter);
        layout->addStretch();
        m_pane->addWidget(holder, 1);
        m_content = holder;
        m_shownStep = state;
        return;
    }
    const int step = m_guide->step();
    const bool sameWorkspace = embedsWorkspace() && m_workspace && m_shownRoom == m_guide->roomId()
        && m_shownStep >= 2 && m_shownStep <= 5;
    if (sameWorkspace) {
        // The workspace stays; it only follows the step to its tab.
        if (m_shownStep != step)
            QMetaObject::invokeMethod(m_workspace, "showTab", Q_ARG(int, step - 2));
        m_shownStep = step;
        m_shownInfo = m_info;
        updateGuidance();
        updateFooter();
        return;
    }
    if (m_content && m_shownStep == step && m_shownRoom == m_guide->roomId()
        && m_shownAttempted == m_guide->attempted() && m_shownInfo == m_info && (step < 3 || step > 5)) {
        // Only the blocked state changed.
        if (m_content)
            m_content->setEnabled(!blocked());
        updateFooter();
        return;
    }
    // The old pane goes before the new one is built (it may hold the workspace).
    delete m_content;
    m_workspace = nullptr;
    replacePane(stepPane(this), step);
    m_shownRoom = m_guide->roomId();
    m_shownAttempted = m_guide->attempted();
    m_shownInfo = m_info;
    updateGuidance();
    updateFooter();
}

QWidget *PropertySetupGuide::notice(const QString &key, bool error, QWidget *parent) const
{
    if (error) {
        LeaseNoticeBanner::Options banner;
        banner.icon = errorOutline;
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
        policy.setHeightForWidth(true);
        shown->setSizePolicy(policy);
        return shown;
    }
    LeaseHeroHeader::Options hero;
    hero.icon = stepSpecs[m_guide->step()].icon;
    hero.title = m_context.text(QString::fromLatin1(stepSpecs[m_guide->step()].title));
    hero.description = m_context.text(key);
    hero.expandDescription = true;
    auto *shown = new LeaseHeroHeader(hero, parent);
    shown->setObjectName(QStringLiteral("setup-info-notice"));
    return shown;
}

QWidget *PropertySetupGuide::stepPane(QWidget *parent)
{
    const int step = m_guide->step();
    m_guidance = nullptr;
    m_footer = nullptr;
    m_picker = nullptr;
    if (embedsWorkspace())
        return workspacePane(parent);
    if (step == 2 && !m_guide->attempted())
        return choosePane(parent);
    m_footer = nullptr;
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("setup-page-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);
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
    default:
        body = welcomePane(page);
        break;
    }
    page->setMaximumWidth(1160);
    layout->addWidget(body);
    layout->addStretch();
    scroll->setWidget(page);
    if (step != 2 && step != 6 && step != 7)
        return scroll;
    // The steps that end with the guide's own action.
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroll, 1);
    auto *footerRow = new QHBoxLayout;
    footerRow->setObjectName(QStringLiteral("setup-floating-actions"));
    footerRow->addStretch();
    m_footer = button(QStringLiteral("setup-primary-action"), {}, holder);
    connect(m_footer, &QPushButton::clicked, this, &PropertySetupGuide::primaryAction);
    footerRow->addWidget(m_footer);
    column->addLayout(footerRow);
    return holder;
}

QPushButton *PropertySetupGuide::stepButton(
    const QString &name, const QString &key, QWidget *pane, std::function<void()> action)
{
    auto *control = button(name, m_context.text(key), pane);
    connect(control, &QPushButton::clicked, this, [this, action = std::move(action)] {
        if (!blocked())
            action();
    });
    return control;
}

QWidget *PropertySetupGuide::guidedPane(const QString &name, QWidget *parent, QVBoxLayout *&layout)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(name);
    layout = paneColumn(pane, 8);
    m_guidance = guidanceBox(pane);
    layout->addWidget(m_guidance);
    return pane;
}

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
        auto *info
            = static_cast<LeaseHeroHeader *>(notice(QStringLiteral("setupSharedFormsIntro"), false, pane));
        if (QLabel *description = info->descriptionLabel())
            description->setText(m_context.text(QStringLiteral("setupSharedFormsIntro"))
                + QStringLiteral("\n\n") + m_context.text(QStringLiteral("setupOptionalMessage")));
        layout->addWidget(info);
    }
    auto *options = new AddPropertyOptionsSheet(
        core::PropertyType::site, std::nullopt, [this] { createSingle(); }, [this] { createBulk(); }, pane);
    layout->addWidget(options);
    auto *existing = stepButton(QStringLiteral("setup-existing-property"),
        QStringLiteral("setupChooseExisting"), pane, [this] { m_guide->go(2); });
    layout->addWidget(existing, 0, Qt::AlignLeft);
    return pane;
}

QWidget *PropertySetupGuide::choosePane(QWidget *parent)
{
    QVBoxLayout *layout = nullptr;
    QWidget *pane = guidedPane(QStringLiteral("setup-choose-pane"), parent, layout);
    auto *picker = new PropertyRecordPropertyPicker(m_services.records, m_services.session, pane);
    m_picker = picker;
    layout->addWidget(picker, 1);
    auto *choose = button(
        QStringLiteral("setup-use-property"), m_context.text(QStringLiteral("selectProperty")), pane);
    choose->setEnabled(false);
    const auto use = [this](const pms::PropertyRecordRow &row) {
        if (!blocked())
            m_guide->useProperty(row.property);
    };
    picker->onSelected = [choose](const pms::PropertyRecordRow &) { choose->setEnabled(true); };
    picker->onChosen = use;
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
    if (m_guide->messageKey() != QStringLiteral("setupCreationRecovery")) {
        QWidget *warning = notice(QStringLiteral("setupCreationRecovery"), true, pane);
        warning->setObjectName(QStringLiteral("setup-recovery-warning"));
        layout->addWidget(warning);
    }
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    if (m_guide->rootId()) {
        auto *saved = button(QStringLiteral("setup-use-saved-room"),
            m_context.text(QStringLiteral("setupUseSavedRoom")), pane);
        connect(saved, &QPushButton::clicked, this, [this] { m_guide->recoverSavedRoom(); });
        actions->addWidget(saved);
    }
    auto *review = button(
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
    auto *open = button(
        QStringLiteral("setup-open-reminders"), m_context.text(QStringLiteral("setupOpenReminders")), pane);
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
    for (const Tool &tool : {Tool {"expenses", "setupExpenseTip", "/expenses"},
             Tool {"issues", "setupIssueTip", "/issues"}, Tool {"owners", "setupOwnerTip", "/owners"}}) {
        const QString title = m_context.text(QString::fromLatin1(tool.title));
        auto *item = button(QStringLiteral("setup-tool-") + QString::fromLatin1(tool.title),
            title + QStringLiteral(" — ") + m_context.text(QString::fromLatin1(tool.tip))
                + QStringLiteral("  ›"),
            pane);
        item->setAccessibleName(title);
        item->setAccessibleDescription(m_context.text(QString::fromLatin1(tool.tip)));
        const QString location = QString::fromLatin1(tool.location);
        connect(item, &QPushButton::clicked, this, [this, location] { m_context.push(location); });
        layout->addWidget(item);
    }
    const QString reports = m_context.text(QStringLiteral("setupReports"));
    auto *report = button(QStringLiteral("setup-tool-reports"),
        reports + QStringLiteral(" — ") + m_context.text(QStringLiteral("setupReportTip"))
            + QStringLiteral("  ›"),
        pane);
    report->setAccessibleName(reports);
    report->setEnabled(m_guide->roomId().has_value());
    connect(report, &QPushButton::clicked, this, [this] {
        if (!m_guide->current() || !m_guide->roomId() || m_opening)
            return;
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
    auto *other = button(
        QStringLiteral("setup-choose-property"), m_context.text(QStringLiteral("selectProperty")), pane);
    connect(other, &QPushButton::clicked, this, [this] {
        if (blocked())
            return;
        showPropertyRecordPropertyDialog(this, m_services.records, m_services.session,
            [this, alive = m_alive](const pms::PropertyRecordRow &row) {
                if (*alive && m_guide && !blocked())
                    m_guide->useProperty(row.property);
            });
    });
    footerRow->addWidget(other);
    footerRow->addStretch();
    m_footer = button(QStringLiteral("setup-primary-action"), {}, pane);
    connect(m_footer, &QPushButton::clicked, this, &PropertySetupGuide::primaryAction);
    footerRow->addWidget(m_footer);
    layout->addLayout(footerRow);
    QWidget *workspace = m_services.workspace
        ? m_services.workspace(*m_guide->roomId(), m_guide->propertyType(), m_guide->step() - 2, pane)
        : nullptr;
    if (workspace) {
        workspace->setObjectName(QStringLiteral("guided-workspace-") + *m_guide->roomId());
        connect(workspace, SIGNAL(tabChanged(int)), this, SLOT(workspaceTabChanged(int)));
        layout->addWidget(workspace, 1);
        m_workspace = workspace;
    } else {
        layout->addStretch();
    }
    return pane;
}

void PropertySetupGuide::updateGuidance()
{
    if (!m_guidance)
        return;
    QLayout *layout = m_guidance->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int step = m_guide->step();
    if (m_info && *guidanceKey(step))
        layout->addWidget(notice(QString::fromLatin1(guidanceKey(step)), false, m_guidance));
    if (m_guide->messageKey())
        layout->addWidget(notice(*m_guide->messageKey(), true, m_guidance));
    m_guidance->setVisible(layout->count() > 0);
}

void PropertySetupGuide::updateFooter()
{
    // The choosers of a kept pane follow the language too.
    if (m_content) {
        const QString choose = m_context.text(QStringLiteral("selectProperty"));
        for (const QString &name :
            {QStringLiteral("setup-choose-property"), QStringLiteral("setup-use-property")})
            for (QPushButton *chooser : m_content->findChildren<QPushButton *>(name)) {
                chooser->setText(choose);
                chooser->setAccessibleName(choose);
            }
    }
    if (!m_footer)
        return;
    const int step = m_guide->step();
    const char *key = step == 6 ? "setupContinue"
        : step == 7             ? "setupFinish"
        : step == 2             ? "setupCreateProperties"
                                : "setupCheckProgress";
    const QString text = m_context.text(QString::fromLatin1(key));
    const QString shown = QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    m_footer->setText(blocked() ? QStringLiteral("… ") + shown : shown + QStringLiteral("  →"));
    m_footer->setAccessibleName(text);
    m_footer->setEnabled(!blocked() && step != 2);
    // At step 2 it shows only over a stored structure, whose recovery buttons act instead.
    m_footer->setVisible(step != 2 || m_guide->attempted());
}

void PropertySetupGuide::workspaceTabChanged(int tab)
{
    if (!m_guide || !m_guide->current() || blocked())
        return;
    const int step = m_guide->step();
    if (step >= 2 && step <= 5 && step != tab + 2)
        m_guide->go(tab + 2);
}

void PropertySetupGuide::primaryAction()
{
    if (!m_guide || blocked())
        return;
    const int step = m_guide->step();
    if (step >= 3 && step <= 5)
        m_guide->checkTask();
    else if (step == 6)
        openReminders();
    else if (step == 7)
        close();
}

void PropertySetupGuide::back()
{
    if (blocked())
        return;
    if (!m_guide || m_guide->step() <= 1) {
        close();
        return;
    }
    const int step = m_guide->step();
    m_guide->go(step == 2 ? 0 : step - 1);
}

QCoro::Task<> PropertySetupGuide::close()
{
    if ((m_guide && m_guide->busy()) || m_opening || m_closing)
        co_return;
    m_closing = true;
    render();
    if (m_guide && !m_guide->save() && m_guide->current()) {
        m_closing = false;
        render();
        co_return;
    }
    if (!m_context.pop())
        m_context.go(QStringLiteral("/properties"));
}

void PropertySetupGuide::createSingle()
{
    if (m_opening || !m_guide->current() || m_guide->busy())
        return;
    m_opening = true;
    render();
    core::CraftedModal *modal
        = showSinglePropertyCreateSheet(this, m_services.bloc, core::PropertyType::site);
    const std::shared_ptr<bool> alive = m_alive;
    connect(modal, &core::CraftedModal::finished, this, [this, alive](const std::optional<QVariant> &result) {
        if (!*alive)
            return;
        m_opening = false;
        if (result && result->canConvert<Property>() && m_guide->current()) {
            PropertyModel created;
            static_cast<Property &>(created) = result->value<Property>();
            m_guide->useProperty(created);
        }
        render();
    });
}

void PropertySetupGuide::createBulk()
{
    if (m_opening || !m_guide->current() || m_guide->busy())
        return;
    m_opening = true;
    render();
    const std::shared_ptr<bool> alive = m_alive;
    core::CraftedModal *modal = showBulkCreatePropertySheet(
        this, m_services.bloc, core::PropertyType::site, m_context.text(QStringLiteral("bulkCreateComplex")),
        [this, alive] {
            if (*alive && m_guide->current())
                m_guide->sharedPropertiesCreated();
        },
        std::nullopt, 0,
        [this, alive] {
            if (*alive)
                m_context.go(QStringLiteral("/properties"));
        });
    connect(modal, &core::CraftedModal::finished, this, [this, alive](const std::optional<QVariant> &) {
        if (!*alive)
            return;
        m_opening = false;
        render();
    });
}

QCoro::Task<> PropertySetupGuide::openReminders()
{
    if (m_opening || m_closing || !m_guide || m_guide->busy() || !m_guide->current())
        co_return;
    m_opening = true;
    m_guide->go(7);
    if (m_guide->current())
        m_context.go(QStringLiteral("/reminders"));
    if (*m_alive) {
        m_opening = false;
        render();
    }
}

} // namespace properties
