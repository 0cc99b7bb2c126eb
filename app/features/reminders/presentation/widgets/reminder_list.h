#pragma once

#include "config/theme/app_theme.h"
#include "features/lease/domain/queries/reminder_query.h"
#include "features/leasing/presentation/widgets/card_grid_view.h"
#include "features/leasing/presentation/widgets/card_pictures.h"
#include "shared/keyset_list_model.h"
#include "shared/list_row_delegate.h"

#include <QAbstractButton>
#include <QDate>

#include <array>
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

using ReminderText = std::function<QString(const QString &key)>;

// A card's status in words: "3 Days left", "1 Day Overdue", "Due Today", "Ended • 2 Days ago" or
// "Paid up • 12 Days left", with its icon and colour.
struct ReminderCardStatus {
    ReminderRowStatus status = ReminderRowStatus::upcoming;
    QString text;
    char32_t icon = 0;
    QRgb colour = 0;
};
ReminderCardStatus reminderCardStatus(const pms::ReminderReadRow &row, QDate today, int dueSoonDays,
    const ColorScheme &scheme, const ReminderText &text);

// One chip of a card's property path, from the leased property up to the top: the step of the
// row's chain it opens, or -1 for the leased property outside the chain (it opens nothing).
struct ReminderPathChip {
    int step = -1;
    char32_t icon = 0;
    QString name;
};
QList<ReminderPathChip> reminderPathChips(const pms::ReminderReadRow &row, const ReminderText &text);

// Finished, or every cycle of a contract with a length paid: the card asks for action, not payment.
bool reminderComplete(const pms::ReminderReadRow &row);

// The parts of a card a click or a key reaches; the path's arrows scroll it.
enum class ReminderCardPart {
    card,
    tenant,
    editTenant,
    property,
    message,
    call,
    payment,
    pathBack,
    pathForward
};

// Where a card's parts lie in its rectangle; below 390 wide the card is compact.
struct ReminderCardGeometry {
    static constexpr int compactBelow = 390;
    bool compact = false;
    int radius = 22;
    QRect card, banner, status, path, avatar, edit, phone, identity, metrics, message, call, payment;
};
ReminderCardGeometry reminderCardGeometry(const QRect &card, bool hasPhone);
// The chips of the path one after another from the start of `path`, scrolled `offset` towards the
// end; a long chain runs on past the path's end.
QList<QRect> reminderChipRects(
    const QRect &path, const QList<ReminderPathChip> &chips, const QFont &font, int offset = 0);
// How far the chips reach past the path's end: the most the path scrolls.
int reminderPathReach(const QRect &path, const QList<ReminderPathChip> &chips, const QFont &font);
// The path's arrows at its two ends, and the part of the path between those shown at `offset`.
struct ReminderPathWindow {
    QRect back, forward, shown;
};
ReminderPathWindow reminderPathWindow(const QRect &path, int offset, int reach);
// The font of a card's small texts: `pixels` high in the family of `base`.
QFont reminderCardFont(const QFont &base, double pixels, bool bold = false);

// The reminder cards: banner with the status and due day, the property path, the tenant's avatar,
// edit badge and phone, the amount, frequency and paid tiles, and the message, call and payment
// buttons. A click on a part says which; anywhere else on the card it is the card itself.
class ReminderCardDelegate final : public ListRowDelegate {
    Q_OBJECT
public:
    struct Texts {
        ReminderText text;
        std::function<QString(double amount)> money;
        std::function<QString(const core::DateTime &date)> date;
        // Whether a payment of the term's contract is under way.
        std::function<bool(const pms::ReminderReadRow &row)> busy;
    };
    static constexpr int cardHeight = 266;

    ReminderCardDelegate(Theme theme, Texts texts, int dueSoonDays, QObject *parent = nullptr);
    void setTheme(const Theme &theme) { m_theme = theme; }
    void setDueSoonDays(int days) { m_dueSoonDays = days; }
    int dueSoonDays() const { return m_dueSoonDays; }
    bool isBusy(const pms::ReminderReadRow &row) const { return m_texts.busy && m_texts.busy(row); }
    const ReminderText &text() const { return m_texts.text; }
    // The part of the card in `content` at `point`, and the chain step of a path chip.
    std::pair<ReminderCardPart, int> partAt(
        const pms::ReminderReadRow &row, const QRect &content, const QFont &font, QPoint point) const;
    static QRect contentOf(const QRect &cell);
    // How far a card's path is scrolled; back at its start once the path changes.
    int pathOffset(const pms::ReminderReadRow &row) const;
    // Scrolls the path of the card in `content` by `delta` within its reach; whether it moved.
    bool scrollPath(const pms::ReminderReadRow &row, const QRect &content, const QFont &font, int delta);
    // Scrolls the path so that chip `index` shows whole; whether it moved.
    bool revealChip(const pms::ReminderReadRow &row, const QRect &content, const QFont &font, int index);

signals:
    void partClicked(int row, ReminderCardPart part, int step);
    // A card's path was scrolled by its arrows.
    void pathScrolled();

protected:
    void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    void paintMetrics(QPainter &painter, const ReminderCardGeometry &geometry,
        const pms::ReminderReadRow &row, const QFont &base) const;
    void paintActions(QPainter &painter, const ReminderCardGeometry &geometry,
        const pms::ReminderReadRow &row, const QFont &base) const;

    void paintPath(QPainter &painter, const ReminderCardGeometry &geometry, const pms::ReminderReadRow &row,
        const QFont &base) const;
    // The path's signature: a new one scrolls back to the start.
    static QString pathKey(const pms::ReminderReadRow &row);
    bool setPathOffset(const pms::ReminderReadRow &row, int offset, int reach);

    Theme m_theme;
    Texts m_texts;
    int m_dueSoonDays;
    CardPictures *m_pictures;
    // Per term: the path it was scrolled for and how far.
    QHash<QString, std::pair<QString, int>> m_pathOffsets;
};

// Six cards in grey shapes in the list's columns while its first page is coming.
class ReminderPlaceholderCards final : public QWidget {
    Q_OBJECT
public:
    static constexpr int count = 6;
    explicit ReminderPlaceholderCards(QWidget *parent = nullptr);
    void setTheme(const Theme &theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme m_theme;
};

// The current card's parts as buttons over their drawing, in the Tab order after the list: the
// avatar (the tenant's tab), the edit badge, the path's chips, message, call and the payment. They
// draw only their focus ring; the card under them draws the rest.
class ReminderCardKeys final : public QObject {
    Q_OBJECT
public:
    static constexpr int maxChips = 5;

    ReminderCardKeys(CardGridView *list, ReminderCardDelegate *delegate, ReminderText text);
    // Follows the list's current card; hidden without one on screen.
    void place();
    void setAccent(QRgb colour);
    QAbstractButton *button(ReminderCardPart part) const;
    // The chip buttons placed for the current card, in the path's order.
    QList<QAbstractButton *> chipButtons() const;

signals:
    void partClicked(int row, ReminderCardPart part, int step);

protected:
    // A chip reached by Tab scrolls into view; a sideways wheel over a path scrolls it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractButton *make(ReminderCardPart part, int chip = -1);

    CardGridView *m_list;
    ReminderCardDelegate *m_delegate;
    ReminderText m_text;
    QAbstractButton *m_tenant, *m_edit;
    std::array<QAbstractButton *, maxChips> m_chips {};
    std::array<int, maxChips> m_chipSteps {};
    // The index among the path's chips of each chip button.
    std::array<int, maxChips> m_chipIndex {};
    int m_chipsPlaced = 0;
    QAbstractButton *m_message, *m_call, *m_payment;
    int m_row = -1;
};

} // namespace lease
