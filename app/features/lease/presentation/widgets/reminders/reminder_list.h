#pragma once

#include "config/theme/app_theme.h"
#include "features/lease/domain/queries/reminder_query.h"
#include "shared/keyset_list_model.h"
#include "shared/list_row_delegate.h"

#include <QDate>

#include <functional>

namespace lease {

using ReminderRowsPage = pms::CursorPage<pms::ReminderReadRow, pms::ReminderPageCursor>;
using ReminderListModel = KeysetListModel<ReminderRowsPage>;

// Where a term stands on a given local day.
enum class ReminderRowStatus { paid, overdue, dueToday, dueSoon, upcoming };
ReminderRowStatus reminderRowStatus(const pms::ReminderReadRow &row, QDate today, int dueSoonDays);
// The colour of a view, and of the cards and counters of its status.
QRgb reminderViewColour(const ColorScheme &scheme, ReminderViewType view);
// The key of the status's label.
QString reminderRowStatusKey(ReminderRowStatus status);
// What names one term across reads: its id, else its contract and stored due moment.
QString reminderTermKey(const pms::ReminderReadRow &row);
// "Sara Bekele": the tenant's first and last name, else the business name.
QString reminderTenantName(const pms::ReminderReadRow &row);

// One reminder card of the list: avatar, tenant, property path and due day, the amount and a
// status chip in the status colour.
class ReminderCardDelegate final : public ListRowDelegate {
    Q_OBJECT
public:
    struct Texts {
        std::function<QString(const QString &key)> text;
        std::function<QString(double amount)> money;
        std::function<QString(const core::DateTime &date)> date;
    };
    static constexpr int cardHeight = 84;

    ReminderCardDelegate(Theme theme, Texts texts, int dueSoonDays, QObject *parent = nullptr);
    void setTheme(const Theme &theme) { m_theme = theme; }
    void setDueSoonDays(int days) { m_dueSoonDays = days; }

protected:
    void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

private:
    Theme m_theme;
    Texts m_texts;
    int m_dueSoonDays;
};

} // namespace lease
