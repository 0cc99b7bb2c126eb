#pragma once

#include "config/theme/app_theme.h"
#include "core/date_time.h"
#include "read_model/rows/pms_payment_history_read_row.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace core {
class CraftedExpansionTile;
class CraftedExpansionTileController;
} // namespace core

namespace lease {

// One contract's payments of the period.
struct PaymentHistoryGroup {
    QString contractId;
    std::vector<pms::PaymentHistoryReadRow> payments;
    // The payments' amounts; one without an amount counts 0.
    double total = 0;
};

// The history's payments by contract: the groups in the order of each contract's first payment,
// the payments in their order within.
std::vector<PaymentHistoryGroup> groupPaymentHistory(const std::vector<pms::PaymentHistoryReadRow> &rows);
// Columns for the groups at a width: 3 above 1,100 px, 2 above 600, else 1.
int summaryColumnCount(int width);
// Group i of n goes to column i mod columns; each column's groups in order.
std::vector<std::vector<int>> summaryColumns(int groups, int columns);

struct ReminderSummaryTexts {
    std::function<QString(const QString &key)> text;
    std::function<QString(double amount)> money;
    std::function<QString(const core::DateTime &date)> date;
};

// One contract's payments: the tenant in the contract's status colour, the property path from the
// leased property up as chips (each opens that property), the total; unfolded, the numbered
// payments with their dates and amounts and the way to the contract's ledger.
class ReminderSummaryTenantGroup final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openLedger;
        std::function<void(const properties::PropertyModel &step)> openProperty;
    };
    ReminderSummaryTenantGroup(const PaymentHistoryGroup &group, const Theme &theme,
        const ReminderSummaryTexts &texts, Actions actions, QWidget *parent = nullptr);

    core::CraftedExpansionTile *tile() const { return m_tile; }

private:
    core::CraftedExpansionTile *m_tile = nullptr;
};

// The period's collection summary: how many payments came in and the total collected; unfolded, the
// period's payments grouped per contract in one to three columns by width, with "Load more
// payments" while more exist. Its unfolding is the controller's, kept by the page.
class ReminderSummaryCard final : public QWidget {
    Q_OBJECT
public:
    struct History {
        std::vector<pms::PaymentHistoryReadRow> rows;
        bool loading = false;
        bool loadingMore = false;
        bool hasMore = false;
    };
    using GroupBuilder = std::function<QWidget *(const PaymentHistoryGroup &group)>;

    ReminderSummaryCard(const Theme &theme, ReminderSummaryTexts texts, QWidget *parent = nullptr);

    // The period's figures and the controller of its unfolding.
    void setSummary(const QString &title, qint64 paymentCount, double collected,
        core::CraftedExpansionTileController *controller);
    // The payments read so far; the group views are made again only for other rows.
    void setHistory(const History &history, GroupBuilder build);
    void setTheme(const Theme &theme);
    // The unfolded part scrolls beyond this height.
    void setBodyMaximumHeight(int height);
    int columnCount() const { return m_columns; }
    // "5 payments": the count, "payment" and, unless it is 1, "s".
    static QString countText(qint64 count, const std::function<QString(const QString &)> &text);

signals:
    void expansionChanged(bool expanded);
    void loadMoreRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutGroups(bool rebuild);
    // The unfolded part as tall as what it holds, up to its maximum; it scrolls beyond.
    void fitBody();
    void restyle();

    Theme m_theme;
    ReminderSummaryTexts m_texts;
    core::CraftedExpansionTile *m_tile = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_collectedLabel = nullptr;
    QLabel *m_collected = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_groupsHost = nullptr;
    QLabel *m_loading = nullptr;
    QPushButton *m_loadMore = nullptr;
    History m_history;
    GroupBuilder m_build;
    std::vector<QPointer<QWidget>> m_groupViews;
    int m_columns = 0;
    int m_bodyMaximum = 480;
};

} // namespace lease
