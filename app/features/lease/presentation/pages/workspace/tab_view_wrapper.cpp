/*
 * Keeps the four tab pages of one property in a stacked widget and builds a page only when its tab
 * is first shown. A tab button, or a page through the callback it was given, calls navigateToTab,
 * which either stays with the current property or goes through openProperty to replace it and drop
 * the built pages; both ways end in select. select stores the new m_selected before it rebuilds
 * the tab controls and refreshes the progress line, because both read it. The controls are a side
 * rail or a tab bar, depending on the width, and are recreated instead of updated.
 */
#include "features/lease/presentation/pages/workspace/tab_view_wrapper.h"

#include "core/kit/kit_theme.h"
#include "features/lease/presentation/widgets/common/lease_progress_strip.h"
#include "features/lease/presentation/widgets/common/lease_shell_insets.h"
#include "features/lease/presentation/widgets/common/lease_workspace_state.h"
#include "shared/lease_kit/lease_notices.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace leasing {

namespace {

// The key is both the translation key of the label and the tail of the object names, so renaming
// one changes both. The icon reaches only the tab bar; the rail shows text alone.
struct TabEntry {
    const char *key;
    char32_t icon;
};
// An entry's position is the tab index used for the slots, m_built and the builder, so reordering
// the entries would pair labels with the wrong pages. An entry left out would still compile, with
// a null key.
constexpr std::array<TabEntry, TabViewWrapper::tabCount> tabEntries {{
    {"asset", 0xe88a},
    {"tenant", 0xe7ff},
    {"lease", 0xe873},
    {"ledger", 0xea19},
}};

} // namespace

TabViewWrapper::TabViewWrapper(
    const routing::PageContext &context, Options options, TabBuilder builder, QWidget *parent)
    : QWidget(parent), m_context(context), m_options(std::move(options)), m_builder(std::move(builder)),
      m_propertyId(m_options.propertyId), m_propertyType(m_options.propertyType),
      m_parentId(m_options.parentId)
{
    setObjectName(QStringLiteral("leasingWorkspace"));
    // With the starting tab already stored here, the select call at the end sees no change, so
    // neither onTabChanged nor tabChanged fires during construction.
    m_selected = clampWorkspaceTab(m_options.initialTab);
    m_progress = new LeaseWorkspaceProgressController(this);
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
    m_main->addWidget(m_pages, 1);
    m_row->addWidget(column, 1);
    // Every tab gets an empty slot at once, so the stack index equals the tab index even while the
    // pages are still unbuilt.
    for (int tab = 0; tab < tabCount; ++tab) {
        auto *slot = new QWidget(m_pages);
        slot->setObjectName(
            QStringLiteral("workspaceTab-") + QString::fromLatin1(tabEntries[std::size_t(tab)].key));
        auto *layout = new QVBoxLayout(slot);
        layout->setContentsMargins(0, 0, 0, 0);
        slot->setProperty("leaseWorkspaceTabActive", tab == m_selected);
        LeaseWorkspaceProgressScope::install(slot, m_progress, tab, [this] { return m_selected; });
        m_slots[std::size_t(tab)] = slot;
        m_pages->addWidget(slot);
    }
    m_context.onAppearanceChanged(this, [this] { buildChrome(); });
    select(m_selected);
}

bool TabViewWrapper::showsProgress() const
{
    return m_progressLine && m_progressLine->isActive();
}

// Only the selected tab drives the line: while tab 1 is shown, loading in tab 3 leaves it off
// until select moves there and calls this again.
void TabViewWrapper::refreshProgress()
{
    if (m_progressLine)
        m_progressLine->setActive(m_progress->isLoading(m_selected));
}

// Null means an index out of range, a tab not opened yet, or a builder that returned no page.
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
    // Resizing sends many events; the controls are rebuilt only when the width crosses railWidth,
    // and a width equal to it already gets the rail.
    if (rail != m_usesRail) {
        m_usesRail = rail;
        buildChrome();
    }
}

void TabViewWrapper::buildChrome()
{
    delete m_tabBar;
    delete m_rail;
    QList<LeaseTabItem> items;
    QStringList keys;
    for (const TabEntry &entry : tabEntries) {
        items.append({entry.icon, m_context.text(QString::fromLatin1(entry.key))});
        keys << QStringLiteral("workspaceTabButton-") + QString::fromLatin1(entry.key);
    }
    if (m_usesRail) {
        auto *rail = new QWidget(this);
        rail->setObjectName(QStringLiteral("leasingWorkspaceRail"));
        rail->setFixedWidth(252);
        auto *layout = new QVBoxLayout(rail);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(6);
        for (int tab = 0; tab < tabCount; ++tab) {
            auto *button = new QPushButton(items[tab].label, rail);
            button->setObjectName(keys[tab]);
            button->setAccessibleName(items[tab].label);
            button->setCheckable(true);
            button->setChecked(tab == m_selected);
            button->setMinimumHeight(44);
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &QPushButton::clicked, this, [this, tab] { navigateToTab(tab); });
            layout->addWidget(button);
        }
        layout->addStretch();
        m_row->insertWidget(0, rail);
        m_rail = rail;
        return;
    }
    LeaseAdaptiveTabBar::Options bar;
    bar.items = items;
    bar.selectedIndex = m_selected;
    bar.itemKeys = keys;
    // Selecting a tab deletes this bar, so the move waits for the event loop, when the bar's own
    // handler has returned.
    bar.onSelected = [this](int tab) { QTimer::singleShot(0, this, [this, tab] { navigateToTab(tab); }); };
    auto *tabs = new LeaseAdaptiveTabBar(bar, this);
    tabs->setObjectName(QStringLiteral("leasingWorkspaceTabs"));
    for (int tab = 0; tab < int(tabs->tabs().size()); ++tab)
        tabs->tabs()[tab]->setAccessibleName(items[tab].label);
    m_main->insertWidget(0, tabs);
    m_tabBar = tabs;
}

void TabViewWrapper::ensureBuilt(int tab)
{
    // When the builder returns no page, m_built stays empty and the next selection of the tab
    // tries again.
    if (m_built[std::size_t(tab)] || !m_builder)
        return;
    WorkspaceTabArgs args;
    args.propertyId = m_propertyId;
    args.propertyType = m_propertyType;
    args.parentId = m_parentId;
    args.generation = m_generation;
    // The contract to expand belongs to the property the workspace was opened with; the generation
    // leaves 0 at the first openProperty.
    if (m_generation == 0)
        args.contractToExpand = m_options.initialContractIdToExpand;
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

void TabViewWrapper::select(int tab)
{
    tab = clampWorkspaceTab(tab);
    // Compared before m_selected is overwritten. The notifications come last, so a listener
    // already finds the new page shown.
    const bool changed = tab != m_selected;
    m_selected = tab;
    for (int i = 0; i < tabCount; ++i)
        m_slots[std::size_t(i)]->setProperty("leaseWorkspaceTabActive", i == tab);
    ensureBuilt(tab);
    m_pages->setCurrentIndex(tab);
    buildChrome();
    refreshProgress();
    if (changed && m_options.onTabChanged)
        m_options.onTabChanged(tab);
    if (changed)
        emit tabChanged(tab);
}

void TabViewWrapper::navigateToTab(int tab, std::optional<QString> propertyId,
    std::optional<core::PropertyType> propertyType, std::optional<QString> parentId)
{
    tab = clampWorkspaceTab(tab);
    // Changing the property needs both id and type; an id alone just selects the tab. On a change
    // a missing parentId clears the old parent, while for the same property it keeps it.
    if (propertyId && propertyType && !propertyId->isEmpty() && *propertyId != m_propertyId) {
        openProperty(*propertyId, *propertyType, parentId.value_or(QString()), tab);
        return;
    }
    if (propertyId && propertyType && *propertyId == m_propertyId) {
        m_propertyType = *propertyType;
        if (parentId)
            m_parentId = *parentId;
    }
    select(tab);
}

void TabViewWrapper::openProperty(
    const QString &propertyId, core::PropertyType type, const QString &parentId, int tab)
{
    m_propertyId = propertyId;
    m_propertyType = type;
    m_parentId = parentId;
    // Raised before select, since ensureBuilt passes the generation to the builder.
    ++m_generation;
    // Every tab starts again for the new property.
    for (int i = 0; i < tabCount; ++i) {
        // Deleted later because the call may come from inside one of these pages, through
        // args.navigateToTab.
        if (m_built[std::size_t(i)])
            m_built[std::size_t(i)]->deleteLater();
        m_built[std::size_t(i)] = nullptr;
    }
    // No tab equals -1, so select reports a change even when the tab index stays the same.
    m_selected = -1;
    select(tab);
}

} // namespace leasing
