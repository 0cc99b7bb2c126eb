/*
 * Shows one property's asset, tenant, lease and ledger pages in a stack, switched by a tab bar on
 * narrow widths and by a side rail on wide ones. A page is made by the builder when its tab is
 * first selected and kept until another property is opened, which drops them all and raises the
 * generation. Clicks that switch tabs wait for the event loop and end in select, which builds the
 * page, shows it, renews the bar or rail and then reports the change. The selected tab, the asset
 * page's sections and a pending return to the first section are shared by these steps.
 */
#include "features/leasing/presentation/pages/workspace/tab_view_wrapper.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/app_rail_button.h"
#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/lease_progress_strip.h"
#include "features/leasing/presentation/widgets/lease_shell_insets.h"
#include "features/leasing/presentation/widgets/lease_workspace_state.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace leasing {

namespace {

// The key serves both as the text key of the label and as the end of the object names of the slot
// and the tab button, so changing it changes all of them.
struct TabEntry {
    const char *key;
    char32_t icon;
    // In the rail.
    char32_t railIcon;
};
// The position is the tab's index. Index 0 is treated as the asset tab throughout, so the order
// cannot be changed here alone.
constexpr std::array<TabEntry, TabViewWrapper::tabCount> tabEntries {{
    {"asset", 0xe88a, 0xf201}, // roofing
    {"tenant", 0xe7ff, 0xe7ff}, // person outline
    {"lease", 0xe873, 0xe873}, // description
    {"ledger", 0xea19, 0xea19}, // menu book
}};

// The asset page's sections in the rail, in order: property, expenses, issues, owners, rental terms.
struct SectionEntry {
    const char *key;
    const char *label;
    char32_t icon;
};
// buildRail tests positions 3 and 4 for the owners and the rental terms, so a section inserted
// before them would move those conditions to the wrong entries.
constexpr std::array<SectionEntry, 5> sectionEntries {{
    {"workspace-asset-0", "property", 0xea09}, // home work
    {"workspace-asset-1", "expenses", 0xe227}, // attach money
    {"workspace-asset-2", "issues", 0xef48}, // build circle
    {"workspace-asset-3", "owners", 0xe7fc}, // people outline
    {"workspace-asset-rental-terms", "rentalTerms", 0xf0c5}, // fact check
}};

} // namespace

// The progress controller must exist before the slots, which are tied to it, and all slots before
// the closing select, which fills one of them.
TabViewWrapper::TabViewWrapper(
    const routing::PageContext &context, Options options, TabBuilder builder, QWidget *parent)
    : QWidget(parent), m_context(context), m_options(std::move(options)), m_builder(std::move(builder)),
      m_propertyId(m_options.propertyId), m_propertyType(m_options.propertyType),
      m_parentId(m_options.parentId)
{
    setObjectName(QStringLiteral("leasingWorkspace"));
    m_selected = clampWorkspaceTab(m_options.initialTab);
    // Opened on another tab, the workspace still owes the asset page its first section; the first
    // visit to that tab settles it.
    m_assetResetPending = m_selected != 0;
    m_progress = new LeaseWorkspaceProgressController(this);
    m_assetNavigation = new AssetWorkspaceNavigation(this);
    m_navigationScope = new LeaseWorkspaceNavigationScope(this);
    // Opened on the asset tab, the rail shows its sections.
    m_assetOpen = m_selected == 0;
    // The tab bar shows no sections, so a change among them needs a rebuild only while the rail is
    // used.
    connect(m_assetNavigation, &AssetWorkspaceNavigation::changed, this, [this] {
        if (m_usesRail)
            buildChrome();
    });
    // The embedding page's buttons sit under the tabs.
    if (m_options.embedded)
        LeaseEditorCompanionScope::install(this);
    connect(m_progress, &LeaseWorkspaceProgressController::changed, this, [this] { refreshProgress(); });
    // The shown tab's loading line, the tabs and their pages, the shell's room on phone widths.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *line = new LeaseWorkspaceProgressStrip(this);
    line->setObjectName(QStringLiteral("leasingWorkspaceProgress"));
    line->setActive(false);
    outer->addWidget(line);
    m_progressLine = line;
    auto *body = new QWidget(this);
    outer->addWidget(body, 1);
    auto *spacer = new LeaseShellClearanceSpacer(this);
    spacer->setSuppressed(m_options.embedded);
    outer->addWidget(spacer);
    m_row = new QHBoxLayout(body);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    auto *column = new QWidget(body);
    m_main = new QVBoxLayout(column);
    m_main->setContentsMargins(0, 0, 0, 0);
    m_main->setSpacing(0);
    m_pages = new QStackedWidget(column);
    m_pages->setObjectName(QStringLiteral("leasingWorkspacePages"));
    m_viewport = new LeaseWorkspaceViewport(m_pages, column);
    m_main->addWidget(m_viewport, 1);
    m_row->addWidget(column, 1);
    // Each tab gets an empty slot at once, so the stack index equals the tab index before any page
    // exists. ensureBuilt puts the page into its slot later.
    for (int tab = 0; tab < tabCount; ++tab) {
        auto *slot = new QWidget(m_pages);
        slot->setObjectName(
            QStringLiteral("workspaceTab-") + QString::fromLatin1(tabEntries[std::size_t(tab)].key));
        auto *layout = new QVBoxLayout(slot);
        layout->setContentsMargins(0, 0, 0, 0);
        slot->setProperty("leaseWorkspaceTabActive", tab == m_selected);
        // The selected tab is passed as a function, so the scope reads the current one whenever it
        // asks, not the one at construction.
        LeaseWorkspaceProgressScope::install(slot, m_progress, tab, [this] { return m_selected; });
        m_slots[std::size_t(tab)] = slot;
        m_pages->addWidget(slot);
    }
    m_context.onAppearanceChanged(this, [this] { buildChrome(); });
    // The selected tab is already set, so this builds the first page and the tab bar or rail
    // without reporting a tab change.
    select(m_selected);
}

bool TabViewWrapper::showsProgress() const
{
    return m_progressLine && m_progressLine->isActive();
}

// Looks at the selected tab only: a hidden tab that is loading does not light the line until it is
// shown.
void TabViewWrapper::refreshProgress()
{
    if (m_progressLine)
        m_progressLine->setActive(m_progress->isLoading(m_selected));
}

// Gives null for an index out of range and also for a tab whose page has not been built yet.
QWidget *TabViewWrapper::tabPage(int tab) const
{
    if (tab < 0 || tab >= tabCount)
        return nullptr;
    return m_built[std::size_t(tab)];
}

void TabViewWrapper::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool rail = event->size().width() >= railWidth;
    // Acts only when the width crosses the limit, so ordinary resizing does not rebuild the tabs.
    // A width equal to railWidth already uses the rail.
    if (rail != m_usesRail) {
        m_usesRail = rail;
        m_navigationScope->setUsesRail(rail);
        buildChrome();
    }
}

// Replaces the tab bar or rail completely instead of updating it, so selection, sections, texts
// and colors are read afresh each time.
void TabViewWrapper::buildChrome()
{
    delete m_tabBar;
    QString railFocus;
    if (m_rail) {
        // The focused entry is remembered by object name, because the widget itself is about to be
        // replaced and the new rail gives the same entry the same name.
        if (QWidget *focused = QApplication::focusWidget(); focused && m_rail->isAncestorOf(focused))
            railFocus = focused->objectName();
        // Not deleted at once: the rebuild may come from a click on one of its entries.
        m_rail->hide();
        m_rail->deleteLater();
        m_rail = nullptr;
    }
    QList<LeaseTabItem> items;
    QStringList keys;
    for (const TabEntry &entry : tabEntries) {
        items.append({entry.icon, m_context.text(QString::fromLatin1(entry.key))});
        keys << QStringLiteral("workspaceTabButton-") + QString::fromLatin1(entry.key);
    }
    if (m_usesRail) {
        m_rail = buildRail();
        m_row->insertWidget(0, m_rail);
        // The keyboard stays on the entry it was on.
        if (!railFocus.isEmpty())
            if (auto *entry = m_rail->findChild<QWidget *>(railFocus))
                entry->setFocus(Qt::OtherFocusReason);
        return;
    }
    LeaseAdaptiveTabBar::Options bar;
    bar.items = items;
    bar.selectedIndex = m_selected;
    bar.itemKeys = keys;
    // buildChrome deletes the old bar at once, so the switch waits until the bar has finished
    // handling the click that caused it.
    bar.onSelected = [this](int tab) { QTimer::singleShot(0, this, [this, tab] { navigateToTab(tab); }); };
    auto *tabs = new LeaseAdaptiveTabBar(bar, this);
    tabs->setObjectName(QStringLiteral("leasingWorkspaceTabs"));
    for (int tab = 0; tab < int(tabs->tabs().size()); ++tab)
        tabs->tabs()[tab]->setAccessibleName(items[tab].label);
    m_main->insertWidget(0, tabs);
    m_tabBar = tabs;
}

// Reads the selected tab, the unfolded state and the asset navigation, and changes none of them.
// Its entries only pass clicks on to the methods below.
QWidget *TabViewWrapper::buildRail()
{
    // A scrolling list of the tabs, the asset entry unfolding the sections of the asset page.
    auto *rail = new QScrollArea(this);
    rail->setObjectName(QStringLiteral("leasingWorkspaceRail"));
    rail->setFixedWidth(252);
    rail->setFrameShape(QFrame::NoFrame);
    rail->setWidgetResizable(true);
    rail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(rail);
    list->setObjectName(QStringLiteral("lease-workspace-rail-scroll"));
    list->setAutoFillBackground(true);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Window, core::qc(core::KitTheme::current().scheme.surfaceContainerLow));
    list->setPalette(palette);
    rail->setPalette(palette);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    // The helper captures local variables by reference, so it may be used only inside this method;
    // the click handlers it receives carry their own copies.
    const auto entry = [&](const QString &key, const QString &label, char32_t icon, bool selected,
                           bool indented, std::function<void()> onClick) {
        core::AppRailButton::Options options;
        options.icon = icon;
        options.label = label;
        options.selected = selected;
        options.extended = true;
        auto *button = new core::AppRailButton(options, list);
        button->setObjectName(key);
        connect(button, &QAbstractButton::clicked, this, std::move(onClick));
        if (!indented) {
            layout->addWidget(button);
            return button;
        }
        auto *row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 0, 0);
        row->addWidget(button);
        layout->addLayout(row);
        return button;
    };
    const bool onAsset = m_selected == 0;
    // The asset entry is highlighted only while folded. Unfolded, the highlight belongs to the
    // section entry beneath it.
    core::AppRailButton *asset
        = entry(QStringLiteral("workspace-asset"), m_context.text(QStringLiteral("asset")),
            tabEntries[0].railIcon, onAsset && !m_assetOpen, false, [this] { toggleAsset(); });
    asset->setTrailing(m_assetOpen ? 0xe5ce : 0xe5cf); // expand less, expand more
    asset->setExpanded(m_assetOpen);
    if (m_assetOpen) {
        const AssetWorkspaceNavigation &sections = *m_assetNavigation;
        const int terms = sections.rentalTermsSection();
        for (int i = 0; i < int(sectionEntries.size()); ++i) {
            const bool isTerms = i == 4;
            // Until the asset page has published its sections, only the first entry is listed and
            // the loop ends at the second.
            if (i > 0 && !sections.hasSections())
                break;
            if (i == 3 && !sections.showsOwners())
                continue;
            // The first four entries use their position as section number. The rental terms take
            // theirs from the navigation, so their place in this table need not match the page's
            // numbering.
            const int section = isTerms ? terms : i;
            const SectionEntry &info = sectionEntries[std::size_t(i)];
            entry(QString::fromLatin1(info.key), m_context.text(QString::fromLatin1(info.label)), info.icon,
                onAsset && sections.selectedSection() == section, true,
                [this, section] { chooseSection(section); });
        }
    }
    // Starts at 1, because the asset tab was added above with its sections.
    for (int tab = 1; tab < tabCount; ++tab)
        entry(QStringLiteral("workspace-primary-") + QString::number(tab),
            m_context.text(QString::fromLatin1(tabEntries[std::size_t(tab)].key)),
            tabEntries[std::size_t(tab)].railIcon, m_selected == tab, false, [this, tab] { chooseTab(tab); });
    layout->addStretch();
    rail->setWidget(list);
    return rail;
}

// On the asset tab this only folds or unfolds the sections. From another tab it goes to the asset
// tab and unfolds them, whatever their state was before.
void TabViewWrapper::toggleAsset()
{
    if (m_selected != 0) {
        m_assetOpen = true;
        chooseTab(0);
        return;
    }
    m_assetOpen = !m_assetOpen;
    // Deferred because the call comes from the click of a rail entry that the rebuild will
    // replace.
    QTimer::singleShot(0, this, [this] { buildChrome(); });
}

void TabViewWrapper::chooseSection(int section)
{
    // The section chosen stays: no return to the first one.
    QTimer::singleShot(0, this, [this, section] {
        // The flag is cleared before select(0), which would otherwise go back to section 0.
        // Choosing section 2 from the ledger tab thus ends on section 2.
        m_assetResetPending = false;
        m_assetNavigation->select(section);
        select(0);
    });
}

void TabViewWrapper::chooseTab(int tab)
{
    // The clicked entry goes with the rail's next build: not inside its own click.
    QTimer::singleShot(0, this, [this, tab] { navigateToTab(tab); });
}

// Builds a tab's page at most once per property. If the builder returns no page the slot stays
// empty, and the next selection of the tab tries again.
void TabViewWrapper::ensureBuilt(int tab)
{
    if (m_built[std::size_t(tab)] || !m_builder)
        return;
    WorkspaceTabArgs args;
    args.propertyId = m_propertyId;
    args.propertyType = m_propertyType;
    args.parentId = m_parentId;
    args.generation = m_generation;
    // The contract to expand and the given lease belong to the property the workspace was opened
    // with. After openProperty the generation is above 0, and the pages start from a fresh
    // contract dated by the calendar service's clock.
    if (m_generation == 0)
        args.contractToExpand = m_options.initialContractIdToExpand;
    if (m_generation == 0 && m_options.lease)
        args.lease = *m_options.lease;
    else
        args.lease.contract = lease::freshLeaseContract(core::EthiopianCalendarService::clock().now());
    // The page may call this after the workspace is gone; the guarded pointer then makes the call
    // do nothing.
    args.navigateToTab = [self = QPointer<TabViewWrapper>(this)](int to, std::optional<QString> propertyId,
                             std::optional<core::PropertyType> type) {
        if (self)
            self->navigateToTab(to, std::move(propertyId), type);
    };
    QWidget *slot = m_slots[std::size_t(tab)];
    QWidget *page = m_builder(tab, args, slot);
    if (!page)
        return;
    slot->layout()->addWidget(page);
    m_built[std::size_t(tab)] = page;
}

// Every tab switch ends here. The index is clamped, so a caller may pass one out of range.
void TabViewWrapper::select(int tab)
{
    tab = clampWorkspaceTab(tab);
    const bool changed = tab != m_selected;
    m_selected = tab;
    // The pending return is used up before the page is built, so a newly built asset page already
    // finds the first section selected.
    if (tab == 0 && m_assetResetPending) {
        m_assetResetPending = false;
        m_assetNavigation->select(0);
    }
    // The slots are marked before ensureBuilt, so a page created now sits in a slot that is
    // already marked active.
    for (int i = 0; i < tabCount; ++i)
        m_slots[std::size_t(i)]->setProperty("leaseWorkspaceTabActive", i == tab);
    ensureBuilt(tab);
    m_pages->setCurrentIndex(tab);
    // The edge bar follows the shown tab's page.
    QTimer::singleShot(0, m_viewport, [viewport = m_viewport] { viewport->adoptScrollables(); });
    buildChrome();
    refreshProgress();
    // Reported last, when the page, the rail and the progress line already match the new tab.
    // Selecting the shown tab again reports nothing.
    if (changed && m_options.onTabChanged)
        m_options.onTabChanged(tab);
    if (changed)
        emit tabChanged(tab);
}

// A different, non-empty property given with its type goes to openProperty and ends the call
// there. Otherwise only the tab changes, and an id without a type is ignored.
void TabViewWrapper::navigateToTab(int tab, std::optional<QString> propertyId,
    std::optional<core::PropertyType> propertyType, std::optional<QString> parentId)
{
    tab = clampWorkspaceTab(tab);
    if (propertyId && propertyType && !propertyId->isEmpty() && *propertyId != m_propertyId) {
        openProperty(*propertyId, *propertyType, parentId.value_or(QString()), tab);
        return;
    }
    if (propertyId && propertyType && *propertyId == m_propertyId) {
        // For the same property the new type and parent are only stored: tabs built from now on
        // receive them, while pages already built are left as they are.
        m_propertyType = *propertyType;
        if (parentId)
            m_parentId = *parentId;
    }
    // The asset tab opens on its first section once another tab was shown, or at once when it is
    // asked for again while shown.
    if (tab != 0 || m_selected != 0)
        m_assetResetPending = true;
    else
        m_assetNavigation->select(0);
    // Going from the ledger, tab 3, to the asset tab sets the pending flag above, and this call
    // uses it up at once by selecting section 0. Going to any other tab leaves it set for the next
    // visit.
    select(tab);
}

// Drops every built page and starts over with the new property. A blank id is ignored, and with
// handsOnProperty set the choice is only emitted and this workspace keeps its property.
void TabViewWrapper::openProperty(
    const QString &propertyId, core::PropertyType type, const QString &parentId, int tab)
{
    if (propertyId.trimmed().isEmpty())
        return;
    if (m_options.handsOnProperty) {
        emit propertySelected(propertyId, core::enumName(type), parentId);
        return;
    }
    m_propertyId = propertyId;
    m_propertyType = type;
    m_parentId = parentId;
    // Raised before any page is built for the new property, so ensureBuilt no longer passes on the
    // initial lease.
    ++m_generation;
    // The new property's asset page publishes its own sections; until then it has none. The rail
    // lists them unfolded only when the property opens on its asset tab, which shows its first.
    m_assetNavigation->configure(false, false);
    // The tab is clamped here as it will be in select, so both agree on whether the asset tab
    // opens. Opening on tab 2, for instance, folds the sections and leaves the return to the first
    // one pending.
    m_assetOpen = clampWorkspaceTab(tab) == 0;
    m_assetResetPending = !m_assetOpen;
    // Every tab starts again for the new property.
    for (int i = 0; i < tabCount; ++i) {
        // The call may come from inside one of these pages through navigateToTab, so they are
        // deleted later. The pointers are cleared at once, which is what lets ensureBuilt create
        // new pages.
        if (m_built[std::size_t(i)])
            m_built[std::size_t(i)]->deleteLater();
        m_built[std::size_t(i)] = nullptr;
    }
    // No tab has index -1, so the select below counts as a change even when the new property opens
    // on the tab already shown, and listeners are told.
    m_selected = -1;
    select(tab);
}

} // namespace leasing
