#pragma once

#include "config/theme/app_theme.h"
#include "features/lease/domain/queries/tenant_list_query.h"
#include "features/lease/presentation/widgets/common/card_grid_view.h"
#include "shared/keyset_list_model.h"
#include "shared/list_row_delegate.h"

#include <functional>

namespace lease {

using TenantRowsPage = pms::CursorPage<pms::TenantManagementReadRow, pms::TenantPageCursor>;
using TenantListModel = KeysetListModel<TenantRowsPage>;

enum class TenantStatus { active, assigned, inactive };
// 0 active, 1 assigned, anything else inactive.
TenantStatus tenantStatusOfRank(int rank);
// The key of the status's label ("active", "assigned", "inactive").
QString tenantStatusKey(TenantStatus status);

// "Sara Bekele": the first and last name without blank parts; empty when both are blank.
QString tenantDisplayName(const lease::Tenant &tenant);
// "Bole > Tower > Room 1": the row's chain from the site down, else its property's name; empty
// when the tenant is placed nowhere.
QString tenantPlaceLabel(const pms::TenantManagementReadRow &row);

// One tenant card of the list: initial (a check while selecting), name, place (or that it has none),
// phone and business, and a pill of the status.
class TenantCardDelegate final : public ListRowDelegate {
    Q_OBJECT
public:
    static constexpr int cardHeight = 96;

    TenantCardDelegate(
        Theme theme, std::function<QString(const QString &key)> text, QObject *parent = nullptr);
    void setTheme(const Theme &theme) { m_theme = theme; }
    // While selecting, each card shows whether it is chosen in place of its initial.
    void setSelecting(bool selecting) { m_selecting = selecting; }

protected:
    void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

private:
    Theme m_theme;
    std::function<QString(const QString &key)> m_text;
    bool m_selecting = false;
};

// The tenant book's cards in columns of 340 (one below 720), scrolling on past the last by the room
// the floating buttons over its end take.
class TenantListView final : public CardGridView {
    Q_OBJECT
public:
    explicit TenantListView(QWidget *parent = nullptr)
        : CardGridView(TenantCardDelegate::cardHeight, 5, parent)
    {
    }
};

} // namespace lease
