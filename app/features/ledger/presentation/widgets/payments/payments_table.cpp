// The table's widgets: its header, its rows built a few per turn, their cells and their breakdowns.
#include "features/ledger/presentation/widgets/payments/payments_table.h"

#include "features/ledger/presentation/widgets/payments/payments_table_allocation.h"

#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "features/ledger/presentation/widgets/payments/payment_details.h"
#include "features/ledger/presentation/widgets/payments/table_cell_text.h"
#include "shared/lease_kit/lease_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <type_traits>

namespace lease {

namespace {

QRgb paymentsHeaderFill(const Theme &t)
{
    return t.scheme.surfaceContainerHigh;
}

// Rows take turns a step below and a step above the card's own surface, so that both stand apart
// from it.
QRgb paymentsRowFill(const Theme &t, int index)
{
    return index % 2 == 0 ? t.scheme.surfaceContainerLowest : t.scheme.surfaceContainer;
}

// Partly paid and due today share the primary colour, so their label text alone tells them apart.
QRgb paymentStatusColor(const Theme &t, RentalPeriodStatus status)
{
    // The switch has no default, so a compiler can warn when a status is added without a colour
    // here. The return after it serves values that match no case.
    switch (status) {
    case RentalPeriodStatus::paid:
        return t.semantic.success;
    case RentalPeriodStatus::partiallyPaid:
    case RentalPeriodStatus::dueToday:
        return t.scheme.primary;
    case RentalPeriodStatus::upcoming:
        return t.scheme.onSurfaceVariant;
    case RentalPeriodStatus::overdue:
        return t.scheme.error;
    }
    return t.scheme.onSurface;
}

// Fills `box` with the surface `fill` names in the current theme, again after every theme change.
void followFill(QWidget *box, std::function<QRgb(const Theme &)> fill)
{
    // A plain widget paints its palette's window colour only with auto fill on. The callback
    // changes that one role on a copy of the box's own palette, so the other roles stay as they
    // are.
    box->setAutoFillBackground(true);
    core::followTheme(box, [box, fill = std::move(fill)] {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, core::qc(fill(core::KitTheme::current())));
        box->setPalette(palette);
    });
}

// Cells start centred. A caller that wants another alignment sets it on the returned label, as the
// breakdown lines do.
QLabel *cellText(const QString &text, core::StyleOf style, core::ColorOf color)
{
    auto *label = new TableCellText(text);
    label->setAlignment(Qt::AlignCenter);
    core::followTextLook(label, std::move(style), std::move(color));
    return label;
}

// A date breaks only after its month: a narrow cell shows the month over the day and year, not the
// day and the year on lines of their own.
QString dateCellText(QString date)
{
    // The first space stays breakable and each later one becomes a non-breaking space. In "March 5
    // 2024" the first is at 5, so the loop starts at 6 and replaces the one at 7. A text without a
    // space gives -1 and comes back unchanged.
    const qsizetype month = date.indexOf(QLatin1Char(' '));
    for (qsizetype i = month + 1; month >= 0 && i < date.size(); ++i)
        if (date[i] == QLatin1Char(' '))
            date[i] = QChar::Nbsp;
    return date;
}

} // namespace

namespace {

// A receipt's paid day as a flat button whose text breaks after the month on a narrow cell, as the
// other date cells do.
class PaidDateButton : public QAbstractButton {
public:
    // Painting and measuring read m_date, the raw text. The button's own text is set as well, in
    // literal form.
    explicit PaidDateButton(const QString &date) : m_date(date)
    {
        setText(core::literalButtonText(date));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Hover tracking repaints the button when the pointer enters or leaves. Without it the
        // tint that paintEvent draws under the mouse could stay or come late.
        setAttribute(Qt::WA_Hover);
        // Preferred width lets a layout shrink the button from its one-line hint to its two-line
        // minimum, while the height stays fixed at the hint.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Measured once for the font: a layout pass asks several times.
    QSize sizeHint() const override
    {
        measure();
        return m_hint;
    }
    QSize minimumSizeHint() const override
    {
        measure();
        return m_minimum;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = core::KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse())
            core::KitPaint::roundedBox(p, QRectF(rect()), 12, colors::withAlpha(t.scheme.primary, 0.10));
        // The ring is inset by one on each side to leave room for its 1.5 stroke inside the
        // widget.
        if (hasFocus())
            core::KitPaint::roundedBox(
                p, QRectF(rect()).adjusted(1, 1, -1, -1), 12, 0, t.scheme.primary, 1.5);
        p.setFont(font());
        p.setPen(core::qc(t.scheme.onSurface));
        // The test uses the same sum as the hint in measure(), so the date stands on one line
        // exactly when the button has at least its hinted width. A date 90 wide needs 98; at 97 it
        // is drawn as two lines.
        const QFontMetrics fm(font());
        const QString shown
            = fm.horizontalAdvance(m_date) + 2 * pad <= width() ? m_date : lines().join(u'\n');
        p.drawText(rect().adjusted(pad, 0, -pad, 0), Qt::AlignCenter, shown);
    }
    void changeEvent(QEvent *event) override
    {
        // The cached sizes belong to the old font. This makes the layout ask for them again, and
        // measure() then sees that the font differs.
        if (event->type() == QEvent::FontChange)
            updateGeometry();
        QAbstractButton::changeEvent(event);
    }

private:
    // The font is the only key of the cache because m_date is set once, in the constructor. Code
    // that lets the date change must also clear m_measured.
    void measure() const
    {
        if (m_measured && m_measuredFont == font())
            return;
        const QFontMetrics fm(font());
        int widest = 0;
        for (const QString &line : lines())
            widest = std::max(widest, fm.horizontalAdvance(line));
        // Hint and minimum differ in width only, so a row keeps its height when the date wraps.
        // With a font height of 16 both are max(36, 38) = 38; with 10 both are max(30, 26) = 30.
        m_hint = {fm.horizontalAdvance(m_date) + 2 * pad, height(fm)};
        m_minimum = {widest + 2 * pad, height(fm)};
        m_measuredFont = font();
        m_measured = true;
    }
    static constexpr int pad = 4;
    // Room for the two lines of a narrow cell, as for one with the cells' padding.
    static int height(const QFontMetrics &fm) { return std::max(fm.height() + 20, 2 * fm.height() + 6); }
    // The month, then the day and the year.
    QStringList lines() const
    {
        // The space at the break is dropped: "March 5 2024" gives "March" and "5 2024". A date
        // without a space gives one line, so the list is never empty.
        const qsizetype month = m_date.indexOf(QLatin1Char(' '));
        if (month < 0)
            return {m_date};
        return {m_date.left(month), m_date.mid(month + 1)};
    }
    QString m_date;
    // The cache is mutable because the size hints that fill it are const.
    mutable bool m_measured = false;
    mutable QFont m_measuredFont;
    mutable QSize m_hint;
    mutable QSize m_minimum;
};

// Changes whenever the theme does: the style sizes buttons by the theme's metrics.
int rowButtonLook()
{
    // The count goes into the key of each cached button size, so sizes measured under an earlier
    // theme no longer match. The static initialiser connects once, on the first call. Theme
    // changes before that need no count, since a size is cached only after a call to this
    // function.
    static int look = 0;
    [[maybe_unused]] static const bool following = [] {
        QObject::connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, [] { ++look; });
        return true;
    }();
    return look;
}

// What the style measures a button of a row by.
struct RowButtonLook {
    QString text;
    QFont font;
    QString variant;
    // The style serves as an identity only: it is compared and hashed by address and never
    // dereferenced through this key.
    const QStyle *style = nullptr;
    int look = 0;
    int flags = 0; // flat or raised, default
    bool hasIcon = false;
    QSize iconSize;
    bool operator==(const RowButtonLook &) const = default;
};

// The hash takes in the same fields that equality compares. A field added to the struct but not
// here would still work, with more collisions; one left out of equality would let buttons that
// differ share a size.
size_t qHash(const RowButtonLook &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.variant, key.style, key.look, key.flags, key.hasIcon,
        key.iconSize.width(), key.iconSize.height());
}

// A button of a row, measured once for its text and look and sharing the measure with the buttons
// of the other rows that look alike (their amounts and statuses repeat). Qt measures a button
// again after any change event, and every change of a row's fill reaches each of its buttons as a
// palette change, so a layout pass over a long table measured each button several times.
template<class Button>
class RowButton : public Button {
public:
    using Button::Button;
    // A lookup by look comes first, and only a miss asks the real button class to measure.
    // Anything new that alters how the style sizes a row button has to become part of the key, or
    // a button may get the size of another.
    QSize sizeHint() const override
    {
        // As Qt does: the style may give the button its font.
        this->ensurePolished();
        // Each button class gets its own map, because the static lives in the template's instance;
        // push and tool buttons with equal flag numbers therefore never mix. The map is never
        // deleted, so it stays usable while other statics are torn down at exit.
        static auto *measured = new QHash<RowButtonLook, QSize>;
        RowButtonLook look {this->text(), this->font(), this->property("kitVariant").toString(),
            this->style(), rowButtonLook(), flags(), !this->icon().isNull(), this->iconSize()};
        if (const auto found = measured->constFind(look); found != measured->cend())
            return *found;
        // Entries for old themes and texts are not removed one by one, so the whole map is emptied
        // at 4096. That costs only a new measure for the looks still in use.
        if (measured->size() >= 4096)
            measured->clear();
        const QSize hint = Button::sizeHint();
        // The key is moved from here, so it must not be read after this line.
        measured->insert(std::move(look), hint);
        return hint;
    }

private:
    // The style's answer can depend on these states, so they are packed one per bit. A push button
    // that is flat and auto-default but not default gives 1 | 0 | 4 = 5; a tool button has only
    // its auto-raise bit.
    int flags() const
    {
        if constexpr (std::is_base_of_v<QPushButton, Button>)
            return int(this->isFlat()) | int(this->isDefault()) << 1 | int(this->autoDefault()) << 2;
        else
            return int(this->autoRaise());
    }
};

// The delete glyph of a receipt, in the error colour.
QToolButton *deleteButton(const RentalViewContext &context, const QString &name)
{
    // The button comes back without a parent or a click handler; the caller adds it to a layout
    // and connects it.
    auto *remove = new RowButton<QToolButton>;
    remove->setObjectName(name);
    remove->setText(QString(QChar(0xe92b)));
    remove->setToolTip(context.text(QStringLiteral("deletePayment")));
    // The button's text is a single icon glyph, so assistive technology needs the translated words
    // as its name.
    remove->setAccessibleName(context.text(QStringLiteral("deletePayment")));
    remove->setAutoRaise(true);
    // The glyph exists under this code in the icon family, so the button must keep this font to
    // show it.
    QFont glyphFont(core::KitIcon::family());
    glyphFont.setPixelSize(18);
    remove->setFont(glyphFont);
    core::followTheme(remove, [remove] {
        QPalette pal = remove->palette();
        pal.setColor(QPalette::ButtonText, core::qc(core::KitTheme::current().scheme.error));
        remove->setPalette(pal);
    });
    return remove;
}

// Used both when a row is built and when it is toggled, so the two agree. The tooltip names what
// the next press does: an open row says collapse.
void setExpandLook(const RentalViewContext &context, QToolButton *expand, bool open)
{
    expand->setText(QString(QChar(open ? core::KitIcon::expandLess : core::KitIcon::expandMore)));
    expand->setToolTip(context.text(open ? QStringLiteral("collapse") : QStringLiteral("expand")));
    expand->setAccessibleName(expand->toolTip());
}

} // namespace

// The rows are worked out once, here, against the clock's current day; rebuild() only makes
// widgets from them. The expanded set must be filled before rebuild(), because buildRows() reads
// it to decide which rows start unfolded.
PaymentsTableWidget::PaymentsTableWidget(RentalViewContext context, Options options, QWidget *parent)
    : QWidget(parent), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("payments-table-") + m_options.contract.contractId.value_or(QString()));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_rows = paymentTableRows(m_options.contract, m_options.ledger, m_options.financeEntries,
        core::DueDateUtils::today(core::EthiopianCalendarService::clock().now()));
    // The set of open breakdowns belongs to the caller and may be absent. Only ids of rows that
    // can unfold in this table are taken from it, so ids of other rows stay in the shared set
    // without effect here.
    if (m_options.openBreakdowns)
        for (const PaymentTableRow &row : std::as_const(m_rows))
            if (const QString id = row.payment.paymentId.value_or(QString());
                row.expandable && m_options.openBreakdowns->contains(id))
                m_expanded.insert(id);
    rebuild();
}

// One call flips one key: remove() tells whether it was there, so the row opens exactly when it
// was not. The change goes to the table's own set, to the caller's set when there is one, and then
// to the widgets already built.
void PaymentsTableWidget::toggleExpanded(const QString &rowKey)
{
    const bool open = !m_expanded.remove(rowKey);
    if (open)
        m_expanded.insert(rowKey);
    if (m_options.openBreakdowns) {
        if (open)
            m_options.openBreakdowns->insert(rowKey);
        else
            m_options.openBreakdowns->remove(rowKey);
    }
    // A row not built yet reads the set when it is.
    for (int i = 0; i < m_built.size(); ++i) {
        if (!m_rows[i].expandable || m_rows[i].payment.paymentId.value_or(QString()) != rowKey)
            continue;
        BuiltRow &built = m_built[i];
        if (built.expand)
            setExpandLook(m_context, built.expand, open);
        if (built.breakdown) {
            // Hiding takes the old panel out of the layout's view at once, while its deletion
            // waits for the event loop.
            built.breakdown->hide();
            built.breakdown->deleteLater();
            built.breakdown = nullptr;
        }
        if (open && built.box) {
            built.breakdown = breakdown(m_rows[i], i);
            // The row may stand in the table itself or in the holder of the later rows, so the
            // layout is found through its parent. The cast relies on both being vertical box
            // layouts. The panel goes right after its row.
            auto *owner = static_cast<QVBoxLayout *>(built.box->parentWidget()->layout());
            owner->insertWidget(owner->indexOf(built.box) + 1, built.breakdown);
        }
    }
}

// Starts over from m_rows. The new generation number makes timers left from the previous build
// return without touching the new widgets.
void PaymentsTableWidget::rebuild()
{
    ++m_generation;
    m_built.clear();
    m_lastFocusable = nullptr;
    // Until the later rows join the table their holder is not in m_layout, so the loop below would
    // miss it. Its rows are its children and go with it.
    if (m_rest)
        m_rest->deleteLater();
    m_rest = nullptr;
    // takeAt() hands over the layout item, which has to be deleted here; the widget it held is a
    // separate object and is deleted later.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_rows.isEmpty()) {
        auto *empty = cellText(
            m_context.text(QStringLiteral("noPaymentsRecorded")),
            [](const Theme &t) { return t.text.titleSmall.withWeight(700); },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; });
        empty->setObjectName(QStringLiteral("payments-empty"));
        empty->setContentsMargins(24, 24, 24, 24);
        m_layout->addWidget(empty);
        return;
    }
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("payments-header"));
    followFill(header, [](const Theme &t) { return paymentsHeaderFill(t); });
    auto *headerRow = new QHBoxLayout(header);
    // The right margin of 24 matches the fixed slot that ends each row, and the stretches 4, 3, 4
    // are those of the rows' cells. At 596 wide, 572 remain, 52 a share: 208, 156 and 208 when no
    // cell needs more. Change header and rows together or the columns drift apart.
    headerRow->setContentsMargins(0, 8, 24, 0);
    const auto headerCell = [&](const QString &text, int stretch) {
        auto *label = cellText(
            text, [](const Theme &t) { return t.text.bodyMedium.withWeight(600); },
            [](const Theme &t) { return t.scheme.onSurface; });
        label->setContentsMargins(4, 10, 4, 10);
        headerRow->addWidget(label, stretch);
    };
    headerCell(
        m_context.text(QStringLiteral("payment")) + QLatin1Char(' ') + m_context.text(QStringLiteral("date")),
        4);
    headerCell(m_context.text(QStringLiteral("amount")), 3);
    headerCell(m_context.text(QStringLiteral("status")), 4);
    m_layout->addWidget(header);
    m_header = header;
    // The filter on the header is how the table learns that it has been painted, see
    // eventFilter().
    header->installEventFilter(this);
    buildRows(firstScreenRows);
    if (!rowsPending())
        return;
    // The later rows gather out of sight and join the table together: a row added to the shown
    // table has the whole ledger laid out again, one pass per turn.
    m_rest = new QWidget(this);
    // The holder is made only after the first rows are built, because buildRows() picks its target
    // by whether m_rest is set.
    m_rest->setObjectName(QStringLiteral("payments-later-rows"));
    m_rest->hide();
    auto *rest = new QVBoxLayout(m_rest);
    rest->setContentsMargins(0, 0, 0, 0);
    rest->setSpacing(0);
    // The first screen is painted before the later rows take a turn of their own; a table out of
    // sight (below the view, on the hidden tab, in a window not on screen) starts them at once.
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (generation != m_generation)
            return;
        // The native window handle can be null before the window is first shown, which counts as
        // not on screen.
        const QWindow *window = this->window()->windowHandle();
        // Only a table that is really about to be painted may wait. Out of view no header paint
        // would come, and its later rows would wait with it.
        if (!m_painted && isVisible() && window && window->isExposed() && !visibleRegion().isEmpty())
            m_rowsAfterPaint = true;
        else
            scheduleRows();
    });
}

void PaymentsTableWidget::buildRows(int count)
{
    // Continues after the last built row and stops at the end of the list: with 12 built of 30 and
    // a count of 8 it builds up to 20, with 28 built it adds two.
    const qsizetype end = std::min(m_rows.size(), m_built.size() + count);
    while (m_built.size() < end) {
        // A row's index is the number built before it, so m_built[i] belongs to m_rows[i].
        // toggleExpanded() relies on that, so rows must be appended in order and never skipped.
        const int i = int(m_built.size());
        QLayout *into = m_rest ? m_rest->layout() : m_layout;
        BuiltRow built = rowWidget(m_rows[i], i);
        // The row joins a layout first, which gives it a parent in the table's window;
        // placeInTabOrder() links only controls of the same window.
        into->addWidget(built.box);
        placeInTabOrder(built.box);
        // Polished and measured out of sight, turn by turn, not all together when they join the table.
        if (m_rest)
            measureOutOfSight(built.box);
        if (m_rows[i].expandable && m_expanded.contains(m_rows[i].payment.paymentId.value_or(QString()))) {
            built.breakdown = breakdown(m_rows[i], i);
            into->addWidget(built.breakdown);
        }
        m_built.append(built);
    }
}

void PaymentsTableWidget::measureOutOfSight(QWidget *part) const
{
    part->ensurePolished();
    // The width the shown rows have, which the joined ones will take.
    const QWidget *shown = m_built.isEmpty() ? nullptr : m_built.front().box.data();
    // The results are dropped on purpose. Asking is enough for the layouts and the row buttons to
    // keep their sizes, which the pass after joining can then reuse.
    if (shown && shown->isVisible() && shown->width() > 0)
        std::ignore = part->heightForWidth(shown->width());
    else
        std::ignore = part->sizeHint();
}

// Each turn does one piece of work and then queues the next through the event loop, so painting
// and input get in between and the stack does not grow. With 50 rows, 10 shown first and 10 a
// turn, four turns would build and a fifth would join.
void PaymentsTableWidget::scheduleRows()
{
    if (!rowsPending())
        return;
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (generation != m_generation)
            return;
        // The built rows join the table in a turn of their own, its layout pass being the longest.
        if (m_built.size() < m_rows.size())
            buildRows(rowsPerTurn);
        else if (m_rest) {
            // The holder joins as a single item, so the table's layout changes once for all later
            // rows.
            m_layout->addWidget(m_rest);
            m_rest->show();
        }
        scheduleRows();
    });
}

// Links the controls of a new part after the last one placed, so that Tab goes through the table
// row by row even though the rows are made over several turns.
void PaymentsTableWidget::placeInTabOrder(QWidget *part)
{
    QList<QWidget *> controls;
    // The controls are gathered before any is moved, because setTabOrder() rewrites the very chain
    // this loop walks. The walk ends at the first widget outside the part, or back at the part
    // itself.
    for (QWidget *w = part->nextInFocusChain(); w != part && part->isAncestorOf(w); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            controls.append(w);
    for (QWidget *control : std::as_const(controls)) {
        if (m_lastFocusable && m_lastFocusable->window() == control->window())
            QWidget::setTabOrder(m_lastFocusable, control);
        m_lastFocusable = control;
    }
}

// Builds one row without a parent; the caller places it. The result carries the expand button,
// null when the row cannot unfold, and no breakdown, which buildRows() or toggleExpanded() adds.
PaymentsTableWidget::BuiltRow PaymentsTableWidget::rowWidget(const PaymentTableRow &row, int index)
{
    const Payment &p = row.payment;
    const QString id = p.paymentId.value_or(QString());
    // A row with a paid day is a receipt; one without stands for something still to be paid and
    // shows its due date.
    const bool dated = p.actualPayedDate.has_value();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("payment-row-") + id);
    followFill(box, [index](const Theme &t) { return paymentsRowFill(t, index); });
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(0);

    if (dated && !row.isFee) {
        // A receipt's day moves by picking another.
        line->addWidget(paidDateCell(p), 4);
    } else {
        auto *date = cellText(
            dateCellText(core::EthiopianCalendarService::formatFullDate(
                dated ? p.actualPayedDate.value_or(row.dueDate) : row.dueDate, 3)),
            [](const Theme &t) { return t.text.bodyMedium; },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; });
        date->setObjectName(QStringLiteral("payment-date-") + id);
        date->setContentsMargins(4, 10, 4, 10);
        line->addWidget(date, 4);
    }

    const QString amountText
        = row.amount && *row.amount != 0 ? rentalDisplayMoney(m_context, *row.amount) : QStringLiteral("-");
    // A receipt's amount opens an adjustment whether or not new payments may be recorded; an
    // undated row needs that permission.
    const bool tappable = row.canTapAmount && (dated || m_options.canRecordPayments);
    if (tappable) {
        auto *amount = new RowButton<QPushButton>(amountText);
        amount->setObjectName(QStringLiteral("payment-amount-") + id);
        amount->setProperty("kitVariant", QStringLiteral("text"));
        amount->setFlat(true);
        amount->setAccessibleName((dated ? m_context.text(QStringLiteral("adjustPayment"))
                                         : m_context.text(QStringLiteral("recordPayment")))
            + QStringLiteral(": ") + amountText);
        // front() needs a schedule period, so a row may allow a tap on its amount only if it has
        // one. The period and the payment are copied for the handler, which runs long after this
        // call.
        const RentalPeriod period = row.schedulePeriods.front();
        // An empty original means a new payment is recorded; a filled one means that receipt is
        // adjusted.
        const std::optional<Payment> original = dated ? std::optional<Payment>(p) : std::nullopt;
        connect(amount, &QPushButton::clicked, this,
            [this, period, original] { std::ignore = openPeriodPayment(period, original); });
        line->addWidget(amount, 3);
    } else {
        // An amount no press changes reads as the figure it is, not as a greyed-out button.
        auto *amount = cellText(
            amountText, [](const Theme &t) { return t.text.labelLarge; },
            [](const Theme &t) { return t.scheme.onSurface; });
        amount->setObjectName(QStringLiteral("payment-amount-") + id);
        line->addWidget(amount, 3);
    }

    auto *status = new QWidget;
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 4, 0, 4);
    statusRow->setSpacing(0);
    // A fee is named by its kind and ignores the status. After that at most one timing line is
    // added, and a timing key wins over the paid-late label.
    QString label = row.isFee
        ? m_context.text(p.isOverstayFee() ? QStringLiteral("proRatedCost") : QStringLiteral("rentalLateFee"))
        : (row.status == RentalPeriodStatus::partiallyPaid
                ? m_context.text(QStringLiteral("partialPaidShort"))
                : rentalStatusLabel(m_context, row.status));
    // The timing goes on a line of its own so that a narrow table keeps its width.
    if (row.timingKey)
        label += QLatin1Char('\n') + m_context.text(*row.timingKey);
    else if (row.paidLate)
        label += QLatin1Char('\n') + m_context.text(QStringLiteral("paidLateLabel"));
    // Copied out because the theme callback outlives this call and the row reference.
    const RentalPeriodStatus rowStatus = row.status;
    const bool fee = row.isFee;
    auto *chip = new RowButton<QPushButton>(label);
    chip->setObjectName(QStringLiteral("payment-status-") + id);
    chip->setProperty("kitVariant", QStringLiteral("text"));
    chip->setFlat(true);
    // The line break of the label is turned into a dot on a copy, so it is read as one phrase
    // while the chip keeps its two lines.
    chip->setAccessibleName(m_context.text(QStringLiteral("paymentDetails")) + QStringLiteral(": ")
        + QString(label).replace(QLatin1Char('\n'), QStringLiteral(" · ")));
    core::followTheme(chip, [chip, rowStatus, fee] {
        const Theme &t = core::KitTheme::current();
        chip->setProperty(
            "kitTextColor", core::qc(fee ? t.scheme.primary : paymentStatusColor(t, rowStatus)));
        // Changing a dynamic property does not repaint a widget by itself.
        chip->update();
    });
    // A receipt whose terms differ from those before it says so; the details show both.
    const bool termsChanged = dated && !row.isFee
        && std::ranges::any_of(row.periods, [](const RentalPeriod &period) { return period.termsChanged(); });
    if (termsChanged) {
        auto *changed = new QToolButton;
        changed->setObjectName(QStringLiteral("terms-change-") + id);
        changed->setText(QString(QChar(0xe863)));
        changed->setToolTip(m_context.text(QStringLiteral("rentalTermsChanged")));
        changed->setAccessibleName(changed->toolTip());
        changed->setAutoRaise(true);
        // A fixed size makes the shared measuring of RowButton needless here, as for the expand
        // button below.
        changed->setFixedSize(24, 28);
        QFont glyphFont(core::KitIcon::family());
        glyphFont.setPixelSize(18);
        changed->setFont(glyphFont);
        core::followTheme(changed, [changed] {
            QPalette pal = changed->palette();
            pal.setColor(QPalette::ButtonText, core::qc(core::KitTheme::current().scheme.primary));
            changed->setPalette(pal);
        });
        connect(changed, &QToolButton::clicked, this,
            [this, row] { showDetails(row, PaymentDetailsFocus::terms); });
        statusRow->addWidget(changed);
    }
    // The details need periods to show, except for a fee, which opens without any.
    chip->setEnabled(!row.periods.isEmpty() || row.isFee);
    connect(chip, &QPushButton::clicked, this, [this, row] { showDetails(row); });
    statusRow->addWidget(chip, 1);
    // Only dated receipts that are not fees can be deleted from the table.
    if (dated && !row.isFee) {
        auto *remove = deleteButton(m_context, QStringLiteral("payment-delete-") + id);
        connect(remove, &QToolButton::clicked, this, [this, row] { confirmDelete(row); });
        statusRow->addWidget(remove);
    }
    line->addWidget(status, 4);

    if (!row.expandable) {
        // The slot stays empty: nothing to unfold, nothing for a screen reader to press.
        auto *slot = new QWidget;
        // The same size as the expand button, so the columns of rows with and without one line up.
        slot->setFixedSize(24, 28);
        line->addWidget(slot);
        return {box, nullptr, nullptr};
    }
    box->setCursor(Qt::PointingHandCursor);
    // The key marks the whole row as pressable: eventFilter() toggles whatever carries it, and the
    // header, which has none, is left alone.
    box->setProperty("paymentRowKey", id);
    box->installEventFilter(this);
    auto *expand = new QToolButton;
    expand->setFixedSize(24, 28);
    expand->setAutoRaise(true);
    expand->setObjectName(QStringLiteral("payment-breakdown-") + id);
    QFont glyphFont(core::KitIcon::family());
    glyphFont.setPixelSize(20);
    expand->setFont(glyphFont);
    // The look is read from the set, so a row built in a later turn shows the state it was given
    // meanwhile.
    setExpandLook(m_context, expand, m_expanded.contains(id));
    connect(expand, &QToolButton::clicked, this, [this, id] { toggleExpanded(id); });
    line->addWidget(expand);
    return {box, expand, nullptr};
}

// Serves two kinds of watched widget: the header, whose first paint releases the waiting rows, and
// the unfoldable rows, whose left clicks toggle them. It only observes, and the event goes on as
// usual.
bool PaymentsTableWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The header is painted with the first screen (the table itself is all covered by its parts).
    if (event->type() == QEvent::Paint && watched == m_header) {
        m_painted = true;
        if (m_rowsAfterPaint) {
            // Cleared first so that later header paints do not start a second chain of turns.
            m_rowsAfterPaint = false;
            scheduleRows();
        }
    }
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // A widget without the property gives an empty key, which stops here.
        const QString key = watched->property("paymentRowKey").toString();
        if (!key.isEmpty())
            QTimer::singleShot(0, this, [this, key] { toggleExpanded(key); });
    }
    return QWidget::eventFilter(watched, event);
}

// A grouped row lists its instalments with a running total for the one period; another row lists
// each period its receipt paid towards. The panel is returned without a parent, to be placed under
// the row.
QWidget *PaymentsTableWidget::breakdown(const PaymentTableRow &row, int index)
{
    auto *panel = new QWidget;
    const QString id = row.payment.paymentId.value_or(QString());
    panel->setObjectName(QStringLiteral("payment-breakdown-content-") + id);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(2);
    const auto addLine = [&](const QString &left, const QString &right, const QString &name) {
        auto *r = new QHBoxLayout;
        auto *l = cellText(
            left, [](const Theme &t) { return t.text.bodySmall; },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; });
        // Replaces the centring from cellText(), so labels stand left and figures right.
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto *v = cellText(
            right, [](const Theme &t) { return t.text.bodySmall.withWeight(600); },
            [](const Theme &t) { return t.scheme.onSurface; });
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setObjectName(name);
        r->addWidget(l, 1);
        r->addWidget(v);
        column->addLayout(r);
    };
    if (row.group) {
        // The total is in hundredths and includes the instalment being listed, so the order of the
        // receipts matters. For 300.00 and then 200.00 towards 500.00 the lines get 30000 and
        // 50000, shown as 300 and 500 of 500.
        qint64 through = 0;
        for (const Payment &instalment : row.group->receipts) {
            through += allocatedTo(instalment, row.group->period);
            column->addWidget(instalmentLine(instalment, row.group->period, through));
        }
    } else
        for (const RentalPeriod &period : row.periods) {
            // Shows the period as it stood at this receipt, not with what was paid later. The
            // status below reads the receipt's paid day without a check, so an ungrouped row that
            // lists periods must have one.
            const RentalPeriod at = rentalPeriodAtReceipt(period, row.payment);
            addLine(rentalPeriodLabel(period),
                rentalMoney(m_context, double(at.paidMinor) / 100) + QStringLiteral(" / ")
                    + rentalMoney(m_context, period.amountDue) + QStringLiteral(" · ")
                    + rentalStatusLabel(m_context,
                        paymentRowStatus(row.payment, {at}, period.dueDate, *row.payment.actualPayedDate)),
                QStringLiteral("allocation-") + id + QLatin1Char('-') + period.key());
        }
    (void)index;
    return panel;
}

// Wraps a date picker around a button of the table's own look. The table does not move the date
// itself: it passes a changed receipt to the caller's handler, and without a handler a pick has no
// effect.
QWidget *PaymentsTableWidget::paidDateCell(const Payment &receipt)
{
    const QString id = receipt.paymentId.value_or(QString());
    core::CraftedDatePickerOptions options;
    options.selectedDate = receipt.actualPayedDate;
    // The table's own look: the day as a flat text button.
    options.builder = [this](const core::DatePickerData &data) -> QWidget * {
        auto *button = new PaidDateButton(data.text);
        button->setAccessibleName(
            m_context.text(QStringLiteral("paymentDate")) + QStringLiteral(": ") + data.text);
        core::followTextLook(
            button, [](const Theme &t) { return t.text.bodyMedium.withWeight(600); },
            [](const Theme &t) { return t.scheme.onSurface; });
        // The picker's tap action is copied into the handler and may be empty, hence the test.
        connect(button, &QAbstractButton::clicked, this, [tap = data.onTap] {
            if (tap)
                tap();
        });
        return button;
    };
    // The guarded pointer becomes null when the table is destroyed, so a date picked after that is
    // dropped. The receipt is held by value for the same reason.
    options.onDateSelected = [self = QPointer(this), receipt](core::DateTime picked) {
        if (!self || !self->m_options.onPaymentDateChanged)
            return;
        PaymentModel moved;
        // Assigns only the Payment part of the model, so the receipt's fields are kept and
        // whatever the model adds stays at its default. The paid day is replaced after this, or
        // the copy would undo it.
        static_cast<Payment &>(moved) = receipt;
        moved.actualPayedDate = picked;
        self->m_options.onPaymentDateChanged(moved);
    };
    auto *picker = core::CraftedDatePicker::single(options);
    picker->setObjectName(QStringLiteral("payment-date-") + id);
    picker->setContentsMargins(4, 2, 4, 2);
    return picker;
}

// `through` is what the period had received up to and including this instalment, in hundredths;
// breakdown() adds it up.
QWidget *PaymentsTableWidget::instalmentLine(
    const Payment &instalment, const RentalPeriod &period, qint64 through)
{
    const QString id = instalment.paymentId.value_or(QString());
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("instalment-") + id);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(paidDateCell(instalment), 1);
    // The instalment's amount opens its adjustment; what the period received so far follows.
    const QString amountText = rentalDisplayMoney(m_context, instalment.paidAmount.value_or(0));
    auto *amount = new QPushButton(amountText);
    amount->setObjectName(QStringLiteral("instalment-amount-") + id);
    amount->setProperty("kitVariant", QStringLiteral("text"));
    amount->setFlat(true);
    amount->setAccessibleName(
        m_context.text(QStringLiteral("adjustPayment")) + QStringLiteral(": ") + amountText);
    // The instalment goes along as the original, so the press adjusts it and does not record
    // another payment.
    connect(amount, &QPushButton::clicked, this,
        [this, period, instalment] { std::ignore = openPeriodPayment(period, instalment); });
    row->addWidget(amount);
    auto *progress = cellText(
        rentalMoney(m_context, double(through) / 100) + QStringLiteral(" / ")
            + rentalMoney(m_context, period.amountDue),
        [](const Theme &t) { return t.text.bodySmall.withWeight(600); },
        [](const Theme &t) { return t.scheme.onSurface; });
    progress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(progress);
    auto *remove = deleteButton(m_context, QStringLiteral("instalment-delete-") + id);
    // One instalment alone goes.
    PaymentTableRow single;
    // Only the payment is set and the other fields keep their defaults, so confirmDelete() is
    // given this one receipt and not the group it belongs to.
    single.payment = instalment;
    connect(remove, &QToolButton::clicked, this, [this, single] { confirmDelete(single); });
    row->addWidget(remove);
    return line;
}

} // namespace lease
