#pragma once

#include "config/theme/app_theme.h"
#include "features/lease/domain/queries/tenant_list_query.h"
#include "features/leasing/presentation/widgets/card_grid_view.h"
#include "features/leasing/presentation/widgets/card_pictures.h"
#include "shared/keyset_list_model.h"
#include "shared/list_row_delegate.h"

#include <QAbstractButton>

#include <array>
#include <functional>
#include <optional>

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

// The parts of a card a click or a key reaches.
enum class TenantCardPart { card, edit, contracts, remove, photo };

// Where a card's parts lie in its rectangle: the initial, and the three round action buttons at
// the end of its lower two lines.
struct TenantCardGeometry {
    static constexpr int button = 32;
    QRect inner, avatar, edit, contracts, remove;
};
TenantCardGeometry tenantCardGeometry(const QRect &content);

// One tenant card of the list: photo (the initial until it is read; a check while selecting), name,
// place (or that it has none), phone and business, a pill of the status, and the edit, contracts and
// remove buttons (not while selecting). A click on the photo or a button says which; anywhere else
// the list takes it.
class TenantCardDelegate final : public ListRowDelegate {
    Q_OBJECT
public:
    static constexpr int cardHeight = 96;

    TenantCardDelegate(
        Theme theme, std::function<QString(const QString &key)> text, QObject *parent = nullptr);
    void setTheme(const Theme &theme) { m_theme = theme; }
    // While selecting, each card shows whether it is chosen in place of its initial and buttons.
    void setSelecting(bool selecting) { m_selecting = selecting; }
    bool selecting() const { return m_selecting; }
    // The tenant being removed: its card spins, and no card can remove meanwhile.
    void setRemoving(std::optional<QString> tenantId) { m_removing = std::move(tenantId); }
    bool removing() const { return m_removing.has_value(); }
    // The part of the card in `content` at `point`.
    TenantCardPart partAt(const QRect &content, QPoint point) const;
    static QRect contentOf(const QRect &cell);

signals:
    void partClicked(int row, TenantCardPart part);

protected:
    void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    void paintButtons(
        QPainter &painter, const TenantCardGeometry &geometry, const pms::TenantManagementReadRow &row) const;

    Theme m_theme;
    std::function<QString(const QString &key)> m_text;
    bool m_selecting = false;
    std::optional<QString> m_removing;
    CardPictures *m_pictures;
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

// The current card's photo, edit, contracts and remove buttons as buttons over their drawing, in
// the Tab order after the list; hidden while selecting or without a current card on screen.
class TenantCardKeys final : public QObject {
    Q_OBJECT
public:
    TenantCardKeys(
        CardGridView *list, TenantCardDelegate *delegate, std::function<QString(const QString &key)> text);
    void place();
    void setAccent(QRgb colour);
    QAbstractButton *button(TenantCardPart part) const;

signals:
    void partClicked(int row, TenantCardPart part);

private:
    CardGridView *m_list;
    TenantCardDelegate *m_delegate;
    std::function<QString(const QString &key)> m_text;
    QAbstractButton *m_photo;
    std::array<QAbstractButton *, 3> m_buttons {};
    int m_row = -1;
};

} // namespace lease
