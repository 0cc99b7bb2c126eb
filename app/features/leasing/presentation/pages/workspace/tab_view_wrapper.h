#pragma once

#include "config/router/page_context.h"
#include "core/enums.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/leasing/presentation/pages/lease/lease_page.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;
class LeaseWorkspaceViewport;

namespace leasing {

class AssetWorkspaceNavigation;
class LeaseWorkspaceNavigationScope;
class LeaseWorkspaceProgressController;
class LeaseWorkspaceProgressStrip;

// The lease a tab is handed: the contract, its agreement and its first payment.
struct WorkspaceLease {
    lease::ContractModel contract;
    lease::AgreementModel agreement;
    lease::PaymentModel payment;
};

// What a tab's page is built for.
struct WorkspaceTabArgs {
    QString propertyId;
    core::PropertyType propertyType = core::PropertyType::site;
    QString parentId;
    // Raised every time another property opens; tabs of generation 0 get the route's arguments.
    int generation = 0;
    std::optional<QString> contractToExpand;
    // Generation 0: the workspace's own; later: a fresh contract and empty models.
    WorkspaceLease lease;
    NavigateToTab navigateToTab;
};

// The leasing workspace of one property: asset, tenant, lease and ledger, each page built when its
// tab first shows and kept afterwards. A tab strip above the pages on narrow windows, a rail on the
// left from 1,024 wide, whose asset entry unfolds the sections the asset page publishes. Any page
// moves it to another tab, or to another property, through navigateToTab.
class TabViewWrapper : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabCount = 4;
    static constexpr int railWidth = 1024;
    using TabBuilder = std::function<QWidget *(int tab, const WorkspaceTabArgs &args, QWidget *parent)>;
    struct Options {
        QString propertyId;
        core::PropertyType propertyType = core::PropertyType::site;
        QString parentId;
        int initialTab = 0;
        std::optional<QString> initialContractIdToExpand;
        // Handed to the tabs of the first property shown; none: a fresh contract and empty models.
        std::optional<WorkspaceLease> lease;
        std::function<void(int)> onTabChanged;
        // Inside another page (the guided setup), which keeps the shell's room at the bottom itself.
        bool embedded = false;
        // Another property chosen on a tab is handed on through propertySelected, not opened here:
        // the page around the workspace (the guided setup) drives it itself.
        bool handsOnProperty = false;
    };

    TabViewWrapper(
        const routing::PageContext &context, Options options, TabBuilder builder, QWidget *parent = nullptr);

    int selectedIndex() const { return m_selected; }
    QString propertyId() const { return m_propertyId; }
    core::PropertyType propertyType() const { return m_propertyType; }
    int generation() const { return m_generation; }
    bool usesRail() const { return m_usesRail; }
    // Whether the shown tab's page reports loading (the line above the pages shows).
    bool showsProgress() const;
    // The page of a tab, once built.
    QWidget *tabPage(int tab) const;
    AssetWorkspaceNavigation *assetNavigation() const { return m_assetNavigation; }
    // Whether the rail lists the asset page's sections.
    bool assetGroupOpen() const { return m_assetOpen; }
    void navigateToTab(int tab, std::optional<QString> propertyId = std::nullopt,
        std::optional<core::PropertyType> propertyType = std::nullopt,
        std::optional<QString> parentId = std::nullopt);

public slots:
    // For a page that embeds the workspace without its header.
    void showTab(int tab) { navigateToTab(tab); }

signals:
    // The user or a page moved to another tab.
    void tabChanged(int tab);
    // Another property chosen on a tab while the workspace hands it on; `propertyType` is the
    // type's stored name.
    void propertySelected(const QString &propertyId, const QString &propertyType, const QString &parentId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void select(int tab);
    void ensureBuilt(int tab);
    void buildChrome();
    QWidget *buildRail();
    // The rail's asset entry: to the asset tab unfolded, or on it folded or unfolded.
    void toggleAsset();
    void chooseSection(int section);
    // A tab entry: the asset page opens on its first section when it next shows.
    void chooseTab(int tab);
    void refreshProgress();
    void openProperty(const QString &propertyId, core::PropertyType type, const QString &parentId, int tab);

    routing::PageContext m_context;
    Options m_options;
    TabBuilder m_builder;
    QString m_propertyId;
    core::PropertyType m_propertyType;
    QString m_parentId;
    int m_selected = 0;
    int m_generation = 0;
    bool m_usesRail = false;
    QHBoxLayout *m_row = nullptr;
    QVBoxLayout *m_main = nullptr;
    QPointer<QWidget> m_tabBar;
    QPointer<QWidget> m_rail;
    QStackedWidget *m_pages = nullptr;
    LeaseWorkspaceViewport *m_viewport = nullptr;
    LeaseWorkspaceProgressController *m_progress = nullptr;
    AssetWorkspaceNavigation *m_assetNavigation = nullptr;
    LeaseWorkspaceNavigationScope *m_navigationScope = nullptr;
    bool m_assetOpen = false;
    bool m_assetResetPending = false;
    QPointer<LeaseWorkspaceProgressStrip> m_progressLine;
    std::array<QPointer<QWidget>, tabCount> m_slots;
    std::array<QPointer<QWidget>, tabCount> m_built;
};

} // namespace leasing
