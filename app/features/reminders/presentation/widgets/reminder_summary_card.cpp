/*
 * Builds the folding card that sums up a period's collected payments, and inside it one folding
 * tile per contract. The payment rows come in through setHistory, are grouped by contract id, and
 * each group goes to a builder callback that returns its widget; layoutGroups then deals those
 * widgets out over one to three columns. The card keeps the built widgets between calls, so a
 * resize moves them while changed rows or a new theme replace them. fitBody runs after such
 * changes to set the scroll area's height from its content. Clicks leave through callbacks and
 * signals, and nothing here reads or loads data itself.
 */
#include "features/reminders/presentation/widgets/reminder_summary_card.h"

#include "core/kit/crafted_expansion_tile.h"
#include "core/kit/kit_paint.h"
#include "core/kit/layout_helpers.h"
#include "features/leasing/presentation/widgets/lease_rules.h"
#include "features/reports/presentation/widgets/report_view_components.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lease {

namespace {

// The name comes out as "#rrggbb", the form the style sheets below take. Alpha is dropped, so a
// translucent theme colour would turn opaque here.
QString rgb(QRgb colour)
{
    return QColor::fromRgb(colour).name();
}

// The panel of a group's payments: a click anywhere on it opens the contract's ledger.
class PaymentsPanel final : public QWidget {
public:
    PaymentsPanel(std::function<void()> open, QWidget *parent = nullptr)
        : QWidget(parent), m_open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
        // A QWidget subclass does not paint a style sheet background unless this attribute is set.
        setAttribute(Qt::WA_StyledBackground, true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The position is checked on release, so pressing on the panel and letting go outside it
        // cancels the click. The ledger button inside the panel accepts its own left click, so
        // that click does not arrive here as well and the ledger opens once.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
            m_open();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_open;
};

// A glyph of the icon font as a button's icon, drawn at twice its size for sharp edges.
QIcon glyphIcon(char32_t code, QRgb colour, int size)
{
    // For size 16 the pixmap has 32 by 32 real pixels. With the ratio set to 2 the painter still
    // works in 16 by 16 logical units, so the rectangle and the glyph size below stay unscaled.
    QPixmap pixmap(QSize(size, size) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    core::KitPaint::icon(painter, QRectF(0, 0, size, size), code, size, colour);
    return QIcon(pixmap);
}

QString tenantName(const TenantModel &tenant)
{
    // Trimming removes the space left over when there is no last name. With both names empty the
    // result is empty, which the tenant group replaces by a general word.
    return (tenant.tenantFirstName + QLatin1Char(' ') + tenant.tenantLastName.value_or(QString())).trimmed();
}

} // namespace

// One pass over the rows, with a hash from contract id to the group's position. Rows A 100, B 50,
// A 25 give group A with two payments and total 125, then group B with total 50. Rows without a
// contract id share one group under the empty id.
std::vector<PaymentHistoryGroup> groupPaymentHistory(const std::vector<pms::PaymentHistoryReadRow> &rows)
{
    std::vector<PaymentHistoryGroup> groups;
    // Holds positions, not pointers or references, because push_back may move the groups in
    // memory.
    QHash<QString, std::size_t> index;
    for (const pms::PaymentHistoryReadRow &row : rows) {
        const QString contract = row.contract.contractId.value_or(QString());
        auto at = index.constFind(contract);
        if (at == index.cend()) {
            // The size is read before the push_back, so it is the position the new group is about
            // to take.
            at = index.insert(contract, groups.size());
            groups.push_back({contract, {}, 0});
        }
        PaymentHistoryGroup &group = groups[at.value()];
        group.payments.push_back(row);
        group.total += row.payment.paidAmount.value_or(0);
    }
    return groups;
}

int summaryColumnCount(int width)
{
    // Both limits are exclusive: a width of exactly 1100 gives 2 columns and exactly 600 gives 1.
    return width > 1100 ? 3 : width > 600 ? 2 : 1;
}

std::vector<std::vector<int>> summaryColumns(int groups, int columns)
{
    // At least one column is made, so the modulo below cannot divide by zero. Five groups over
    // three columns give {0, 3}, {1, 4} and {2}; with fewer groups than columns the last ones come
    // back empty.
    std::vector<std::vector<int>> out(std::size_t(std::max(1, columns)));
    for (int i = 0; i < groups; ++i)
        out[std::size_t(i) % out.size()].push_back(i);
    return out;
}

// Needs a group with at least one payment, which groupPaymentHistory guarantees. Tenant, contract,
// property and status are read from the first payment's row and stand for the whole group. The
// text, money and date callbacks are called during construction without a check, so they must be
// set; the two actions may be empty.
ReminderSummaryTenantGroup::ReminderSummaryTenantGroup(const PaymentHistoryGroup &group, const Theme &theme,
    const ReminderSummaryTexts &texts, Actions actions, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("reminderSummaryGroup"));
    const pms::PaymentHistoryReadRow &first = group.payments.front();
    const ContractModel &contract = first.contract;
    const ColorScheme &s = theme.scheme;
    // The status is worked out from the contract's length, its end dates and the time paid for.
    // Its foreground colour becomes the accent shared by the avatar, the total and the payment
    // numbers.
    const auto status = leasing::ContractDisplayStatuses::resolve(int(first.contractDuration),
        contract.contractEndedOn, int(first.totalDurationPaidFor), contract.contractEndDate);
    const QRgb accent = leasing::ContractDisplayStatuses::foreground(status, s);

    // Header: the tenant and the path from the leased property up, the group's total.
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *avatar = new QLabel(tenantName(first.tenant).left(1).toUpper());
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px; font-weight: 700;")
                              .arg(rgb(s.surfaceContainerLow), rgb(accent)));
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    const QString name = tenantName(first.tenant);
    auto *nameLabel = new QLabel(name.isEmpty() ? texts.text(QStringLiteral("tenant")) : name);
    nameLabel->setObjectName(QStringLiteral("reminderSummaryTenant"));
    column->addWidget(nameLabel);
    // The hierarchy is turned round so that its last element comes first. A stored building,
    // floor, room is shown as room › floor › building, and index 0 is then the leased property,
    // which the loop styles differently.
    std::vector<properties::PropertyModel> path(first.hierarchy.rbegin(), first.hierarchy.rend());
    // Without a hierarchy the row's own property makes a path of one chip. If that has no id
    // either, the chip row is left out.
    if (path.empty() && first.property.propertyId)
        path.push_back(first.property);
    if (!path.empty()) {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(4);
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i > 0) {
                auto *chevron = new QLabel(QStringLiteral("›"));
                chevron->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(s.onSurfaceVariant)));
                chips->addWidget(chevron);
            }
            auto *chip = new QPushButton(path[i].propertyName);
            chip->setObjectName(
                i == 0 ? QStringLiteral("reminderSummaryPlace") : QStringLiteral("reminderSummaryStep"));
            chip->setAccessibleName(path[i].propertyName);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                               "border-radius: 12px; padding: 3px 10px; font-weight: 700; }")
                                    .arg(rgb(i == 0 ? s.primaryContainer : s.surfaceBright),
                                        rgb(i == 0 ? s.onPrimaryContainer : s.onSurface)));
            // The leased property's chip shows what kind of place it is.
            if (i == 0) {
                chip->setIcon(glyphIcon(core::PropertyUtils::typeIcon(core::propertyTypeFromStoredValue(
                                            path[i].propertyType.value_or(QString()))),
                    s.onPrimaryContainer, 16));
                chip->setIconSize({16, 16});
            }
            // Copied for the click handler, because the path is local to this constructor and gone
            // by the time a chip is clicked.
            const properties::PropertyModel step = path[i];
            connect(chip, &QPushButton::clicked, this, [open = actions.openProperty, step] {
                if (open)
                    open(step);
            });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }
    row->addLayout(column, 1);
    auto *total = new QLabel(texts.money(group.total));
    total->setObjectName(QStringLiteral("reminderSummaryGroupTotal"));
    total->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(rgb(accent)));
    row->addWidget(total, 0, Qt::AlignTop);

    // Body: the numbered payments, and the way to the ledger.
    auto *panel = new PaymentsPanel(actions.openLedger);
    panel->setObjectName(QStringLiteral("reminderSummaryPayments"));
    // The rule names the panel's id so that its background and radius do not pass down to the
    // labels inside.
    panel->setStyleSheet(QStringLiteral("#reminderSummaryPayments { background: %1; border-radius: 14px; }")
                             .arg(rgb(s.surfaceContainerLowest)));
    auto *lines = new QVBoxLayout(panel);
    lines->setContentsMargins(10, 8, 10, 8);
    lines->setSpacing(4);
    for (std::size_t i = 0; i < group.payments.size(); ++i) {
        const pms::PaymentHistoryReadRow &payment = group.payments[i];
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *number = new QLabel(QString::number(i + 1));
        number->setFixedSize(32, 32);
        number->setAlignment(Qt::AlignCenter);
        number->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: 16px; font-weight: 700;")
                .arg(rgb(s.surfaceContainerLow), rgb(accent)));
        line->addWidget(number);
        // A payment without a date still gets its empty label, since that label carries the
        // stretch that pushes the amount to the right edge.
        auto *date = new QLabel(
            payment.payment.actualPayedDate ? texts.date(*payment.payment.actualPayedDate) : QString());
        date->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(s.onSurfaceVariant)));
        line->addWidget(date, 1);
        auto *amount = new QLabel(texts.money(payment.payment.paidAmount.value_or(0)));
        amount->setStyleSheet(QStringLiteral("font-weight: 600;"));
        line->addWidget(amount);
        lines->addLayout(line);
    }
    auto *ledger = new QPushButton(texts.text(QStringLiteral("ledger")));
    ledger->setObjectName(QStringLiteral("reminderSummaryLedger"));
    // The button's words are the same in each group, so the tenant's name is added to tell the
    // groups apart in a screen reader.
    ledger->setAccessibleName(
        texts.text(QStringLiteral("ledger")) + QStringLiteral(": ") + nameLabel->text());
    ledger->setFlat(true);
    connect(ledger, &QPushButton::clicked, this, [open = actions.openLedger] {
        if (open)
            open();
    });
    lines->addWidget(ledger, 0, Qt::AlignRight);

    core::CraftedExpansionTile::Options options;
    options.title = header;
    options.children = {panel};
    options.childrenPadding = {10, 0, 10, 10};
    m_tile = new core::CraftedExpansionTile(options);
    m_tile->setObjectName(QStringLiteral("reminderSummaryGroupTile"));
    m_tile->setAttribute(Qt::WA_StyledBackground, true);
    m_tile->setStyleSheet(QStringLiteral("#reminderSummaryGroupTile { background: %1; border-radius: 16px; }")
                              .arg(rgb(s.surface)));
    // The trigger may be null, so it is checked before use.
    if (QAbstractButton *trigger = m_tile->trigger())
        trigger->setAccessibleDescription(nameLabel->text());

    // The frame gets the same four contract values that resolved the status above. Change both
    // places together, or the frame and the accent colour may disagree.
    ContractStatusContainer::Options frame;
    frame.contractEndedOn = contract.contractEndedOn;
    frame.contractEndDate = contract.contractEndDate;
    frame.contractDuration = int(first.contractDuration);
    frame.totalDurationPaidFor = int(first.totalDurationPaidFor);
    frame.backgroundColor = s.surface;
    auto *container = new ContractStatusContainer(m_tile, frame, theme, texts.text, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(container);
}

// Builds the empty shell: the labels and the button have no words until setSummary runs, and no
// groups appear until setHistory. restyle comes last and finds its targets by the object names set
// here, so renaming one means changing the style sheet too.
ReminderSummaryCard::ReminderSummaryCard(const Theme &theme, ReminderSummaryTexts texts, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("reminderCollectionSummary"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto *header = new QWidget;
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(6);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("reminderSummaryTitle"));
    headerColumn->addWidget(m_title);
    auto *stats = new QHBoxLayout;
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("reminderSummaryCount"));
    stats->addWidget(m_count, 0, Qt::AlignBottom);
    stats->addStretch(1);
    auto *money = new QVBoxLayout;
    money->setSpacing(0);
    m_collectedLabel = new QLabel;
    m_collectedLabel->setAlignment(Qt::AlignRight);
    m_collected = new QLabel;
    m_collected->setObjectName(QStringLiteral("reminderSummaryCollected"));
    m_collected->setAlignment(Qt::AlignRight);
    money->addWidget(m_collectedLabel);
    money->addWidget(m_collected);
    stats->addLayout(money);
    headerColumn->addLayout(stats);

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(10);
    m_loading = new QLabel;
    m_loading->setAlignment(Qt::AlignCenter);
    bodyColumn->addWidget(m_loading);
    m_groupsHost = new QWidget;
    // layoutGroups casts this layout back to QHBoxLayout without a check, so the host must keep a
    // layout of that type.
    new QHBoxLayout(m_groupsHost);
    m_groupsHost->layout()->setContentsMargins(0, 0, 0, 3);
    m_groupsHost->layout()->setSpacing(4);
    bodyColumn->addWidget(m_groupsHost);
    m_loadMore = new QPushButton;
    m_loadMore->setObjectName(QStringLiteral("reminderSummaryLoadMore"));
    bodyColumn->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    connect(m_loadMore, &QPushButton::clicked, this, [this] { emit loadMoreRequested(); });
    m_scroll = new QScrollArea;
    // Lets the body follow the viewport's width. fitBody relies on that when it asks for the
    // height at this width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(body);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    core::CraftedExpansionTile::Options options;
    options.title = header;
    options.children = {m_scroll};
    options.childrenPadding = {12, 0, 12, 12};
    options.borderRadius = 20;
    m_tile = new core::CraftedExpansionTile(options, this);
    connect(
        m_tile, &core::CraftedExpansionTile::expansionChanged, this, &ReminderSummaryCard::expansionChanged);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_tile);
    restyle();
}

QString ReminderSummaryCard::countText(qint64 count, const std::function<QString(const QString &)> &text)
{
    // The suffix is left off for exactly 1, so a count of 0 takes it too.
    return QString::number(count) + QLatin1Char(' ') + text(QStringLiteral("paymentCount"))
        + (count == 1 ? QString() : text(QStringLiteral("s")));
}

// Looks the words up again on each call. It gives the load button its idle words, so while more
// payments are loading setHistory has to run after this to put the loading words back.
void ReminderSummaryCard::setSummary(const QString &title, qint64 paymentCount, double collected,
    core::CraftedExpansionTileController *controller)
{
    m_title->setText(title);
    m_count->setText(countText(paymentCount, m_texts.text));
    m_collectedLabel->setText(m_texts.text(QStringLiteral("totalCollected")));
    m_collected->setText(m_texts.money(collected));
    m_loading->setText(m_texts.text(QStringLiteral("loadingPayments")));
    m_loadMore->setText(m_texts.text(QStringLiteral("loadMorePayments")));
    m_loadMore->setAccessibleName(m_loadMore->text());
    if (QAbstractButton *trigger = m_tile->trigger())
        trigger->setAccessibleDescription(title);
    m_tile->setController(controller);
}

void ReminderSummaryCard::setHistory(const History &history, GroupBuilder build)
{
    // Compared before m_history is overwritten below. An empty view list never counts as
    // unchanged: views are not built during loading, so the same rows arriving again afterwards
    // must still lead to a build.
    const bool sameRows = history.rows == m_history.rows && !m_groupViews.empty();
    m_history = history;
    // With unchanged rows the new builder is only stored; the present views stay as the earlier
    // one made them until the next rebuild.
    m_build = std::move(build);
    m_loading->setVisible(history.loading);
    m_groupsHost->setVisible(!history.loading);
    m_loadMore->setVisible(!history.loading && history.hasMore);
    m_loadMore->setEnabled(!history.loadingMore);
    m_loadMore->setText(m_texts.text(
        history.loadingMore ? QStringLiteral("loadingPayments") : QStringLiteral("loadMorePayments")));
    layoutGroups(!sameRows);
    // layoutGroups returns early when neither rows nor columns changed, yet the loading label or
    // the button may just have appeared or gone, so the height is measured here as well.
    fitBody();
}

void ReminderSummaryCard::setTheme(const Theme &theme)
{
    // Tenant groups write their colours into style sheets when they are constructed, so a new
    // theme needs new views and not just a restyled card.
    m_theme = theme;
    restyle();
    layoutGroups(true);
}

void ReminderSummaryCard::setBodyMaximumHeight(int height)
{
    // Heights under 160 are raised to it, so the body keeps a usable size in a low window.
    m_bodyMaximum = std::max(160, height);
    fitBody();
}

void ReminderSummaryCard::fitBody()
{
    QWidget *body = m_scroll->widget();
    // Applies pending layout changes first; otherwise the height could be measured from before the
    // last views came or went.
    body->layout()->activate();
    const int wanted = body->layout()->hasHeightForWidth()
        ? body->layout()->heightForWidth(m_scroll->viewport()->width())
        : body->sizeHint().height();
    // With a maximum of 480, content of 300 gives a height of 300, and content of 700 gives 480
    // with the rest reached by scrolling.
    m_scroll->setFixedHeight(std::min(wanted, m_bodyMaximum));
}

void ReminderSummaryCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Moves the views only if the new width crosses a column limit, as from 1000 to 1101, which
    // goes from 2 to 3. The height is fitted either way, because wrapped content changes height
    // with width.
    layoutGroups(false);
    fitBody();
}

// With rebuild the views are thrown away and made again from m_history; without it the present
// ones are dealt out anew, and only if the column count changed. In both cases the column layouts
// are replaced.
void ReminderSummaryCard::layoutGroups(bool rebuild)
{
    const int columns = summaryColumnCount(width());
    if (!rebuild && columns == m_columns)
        return;
    auto *row = static_cast<QHBoxLayout *>(m_groupsHost->layout());
    // The group views stay while the rows do; only their columns change with the width.
    if (rebuild) {
        // Later: a group's own click may have led here.
        for (const QPointer<QWidget> &view : m_groupViews)
            if (view) {
                // Detached at once because the deletion waits for the event loop, and until then
                // the old view would remain a child of the host beside the new ones.
                view->hide();
                view->setParent(nullptr);
                view->deleteLater();
            }
        m_groupViews.clear();
        // While loading, the list stays empty, which makes the next setHistory build the views
        // even for equal rows.
        if (m_build && !m_history.loading)
            for (const PaymentHistoryGroup &group : groupPaymentHistory(m_history.rows))
                if (QWidget *view = m_build(group)) {
                    m_groupViews.emplace_back(view);
                    // Folding a tenant's tile changes the body's height. The timer waits until the
                    // signal's handlers have returned before measuring, and with the card as its
                    // context it does not fire once the card is gone. Another kind of widget from
                    // the builder is laid out but not watched.
                    if (auto *tenant = qobject_cast<ReminderSummaryTenantGroup *>(view))
                        connect(tenant->tile(), &core::CraftedExpansionTile::expansionChanged, this,
                            [this] { QTimer::singleShot(0, this, [this] { fitBody(); }); });
                }
    }
    // The host owns the views, not the columns, so the columns can be deleted and made again
    // without losing a view.
    for (const QPointer<QWidget> &view : m_groupViews)
        if (view)
            view->setParent(m_groupsHost);
    // Deleting a layout item leaves its widget alive. For a column the item is the QVBoxLayout
    // itself, so the last delete frees the column after its entries.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QLayout *column = item->layout())
            while (QLayoutItem *inner = column->takeAt(0))
                delete inner;
        delete item;
    }
    m_columns = columns;
    for (const std::vector<int> &members : summaryColumns(int(m_groupViews.size()), columns)) {
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        // The numbers are positions in m_groupViews. A view destroyed elsewhere leaves a null
        // entry that is skipped here, so the others keep their places.
        for (int i : members)
            if (QWidget *view = m_groupViews[std::size_t(i)]) {
                column->addWidget(view);
                // Reparenting hides a widget, so a view newly moved to the host has to be shown
                // explicitly.
                view->show();
            }
        // Takes up the spare height, so a short column's tiles stay at the top. The equal stretch
        // below gives empty columns their share too: a single group in three columns fills about a
        // third of the width.
        column->addStretch(1);
        row->addLayout(column, 1);
    }
    fitBody();
    // Again once the new views took their style and fonts.
    QTimer::singleShot(0, this, [this] { fitBody(); });
}

void ReminderSummaryCard::restyle()
{
    const ColorScheme &s = m_theme.scheme;
    // The transparent rule on the scroll area and its content lets the card's rounded background
    // show through. The rules name ids, so they reach the labels wherever these sit inside the
    // tile.
    setStyleSheet(
        QStringLiteral("#reminderCollectionSummary { background: %1; border-radius: 20px; } "
                       "#reminderSummaryTitle { font-weight: 700; color: %2; } "
                       "#reminderSummaryCount { background: %3; color: %4; border-radius: 12px; "
                       "padding: 4px 10px; } "
                       "#reminderSummaryCollected { color: %4; font-size: 18px; font-weight: 800; } "
                       "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
            .arg(rgb(s.surfaceContainerLow), rgb(s.onSurface), rgb(s.primaryContainer), rgb(s.primary)));
}

} // namespace lease
