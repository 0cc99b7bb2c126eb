#pragma once

#include "config/theme/app_theme.h"
#include "features/lease/domain/queries/tenant_list_query.h"
#include "shared/keyset_list_model.h"
#include "shared/list_row_delegate.h"

#include <QListView>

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

// The tenant book's list: it scrolls on past its last card by the room the floating buttons over its
// end take, so that they cover no card once the list is at its end.
class TenantListView final : public QListView {
    Q_OBJECT
public:
    explicit TenantListView(QWidget *parent = nullptr);
    void setEndRoom(int pixels);
    int endRoom() const { return m_endRoom; }

protected:
    void updateGeometries() override;

private:
    int m_endRoom = 0;
};

} // namespace lease
