/*
 * Builds and runs the option list that opens from a dropdown trigger. The constructor asks the
 * field once for its entries and makes one row for each in the same order, so a row number is also
 * an index into m_entries. Searching hides rows instead of removing them, which keeps that match
 * intact. Key presses in the search box and the list pass through eventFilter(), and both Enter
 * and a click end in activate(), which closes the popup and then emits picked(). open() comes
 * after construction, since it measures the finished header before it places the panel.
 */
#include "core/kit/crafted_dropdown_popup.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/dropdown_logic.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace core {

namespace {

// Blank pixels under a row. RowDelegate::sizeHint() and the height sum in open() both add them and
// must agree, or the panel would cut off its last row or leave a gap.
constexpr int separator = 4;
constexpr int innerPadding = 6;
constexpr int headerHeight = 88;

// A role that was not set on a row reads back as an invalid QVariant, which is how paint() learns
// that there is no icon or no icon colour.
enum Role { entryRole = Qt::UserRole + 1, iconRole, iconColorRole, selectedRole };

// One row: leading icon, label cut with an ellipsis, and the check mark of the selected row (an
// empty 18-wide space otherwise, so that labels line up).
// The list of options: what the user does moves the current row and never the selection, which
// marks the chosen value.
class OptionList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    // NoUpdate makes clicks and arrow keys leave the selection alone, so it stays on the row the
    // popup's constructor selected.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &, const QEvent *) const override
    {
        return QItemSelectionModel::NoUpdate;
    }
};

// Reads the field's options at each paint, while texts, icons and the selected mark come from the
// data stored on the row.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(CraftedDropdownField *field, QObject *parent)
        : QStyledItemDelegate(parent), m_field(field) { }

    // The width can be 0 because a list view stretches its rows to the viewport. With the default
    // itemHeight of 40 a row takes 40 + 4 = 44.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {0, int(m_field->options().itemHeight) + separator};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Theme &th = KitTheme::current();
        const ColorScheme &s = th.scheme;
        const CraftedDropdownOptions &o = m_field->options();
        // Only itemHeight is painted, so the separator pixels at the bottom of option.rect stay
        // empty.
        const QRectF row(option.rect.left(), option.rect.top(), option.rect.width(), o.itemHeight);
        const bool selected = index.data(selectedRole).toBool();
        // The row counts as hot under the mouse, with keyboard focus, or as the current row. The
        // last case is needed in search mode, where the focus sits in the search box and the list
        // reports none.
        const bool hot = (option.state & QStyle::State_MouseOver) || (option.state & QStyle::State_HasFocus)
            || index.row() == m_currentRow();
        p->save();
        if (selected)
            KitPaint::roundedBox(*p, row, 12, colors::withAlpha(s.primary, 0.08));
        // Drawn over the selected tint, not in place of it, so a chosen row still shows when it is
        // hot.
        if (hot)
            KitPaint::roundedBox(*p, row, 12, colors::withAlpha(s.onSurface, 0.07));
        const QRectF inner = row.marginsRemoved(QMarginsF(o.itemPadding));
        double x = inner.left();
        if (index.data(iconRole).isValid()) {
            const QRectF box(x + o.iconPadding.left(), inner.top() + (inner.height() - 18) / 2, 18, 18);
            const QVariant color = index.data(iconColorRole);
            KitPaint::icon(*p, box, char32_t(index.data(iconRole).toUInt()), 18,
                color.isValid() ? QRgb(color.toUInt()) : s.onSurfaceVariant);
            x = box.right() + o.iconPadding.right();
        }
        // The text style hook and the stronger text colour apply if one of these is set;
        // useCustomButton is true by default.
        const bool custom = o.useCustomButton || o.useNativeButton || o.customListItems;
        TextStyle style = th.text.titleMedium.withSize(14).withWeight(600);
        const QVariant item = index.data(entryRole);
        if (custom && o.listItemTextStyle)
            style = o.listItemTextStyle(item, style);
        const QRgb color = custom || selected ? s.onSurface : s.onSurfaceVariant;
        const QRectF mark(inner.right() - 18, inner.top() + (inner.height() - 18) / 2, 18, 18);
        // The label ends 8 before the check mark. In a row 200 wide with the default paddings and
        // an icon, inner runs from 10 to 190, the mark starts at 172 and the label at 10 + 18 + 7
        // = 35, which leaves 172 - 8 - 35 = 129. The lower limit of 0 keeps a very narrow row from
        // giving a negative width.
        const QRectF label(x, inner.top(), std::max(0.0, mark.left() - 8 - x), inner.height());
        const QFont f = style.font();
        p->setFont(f);
        p->setPen(qc(color));
        p->drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(f).elidedText(
                index.data(Qt::DisplayRole).toString(), Qt::ElideRight, int(label.width())));
        if (selected)
            KitPaint::icon(*p, mark, KitIcon::checkCircle, 18, s.onSurfaceVariant);
        p->restore();
    }

    // The popup replaces this after construction; until then -1 matches no row.
    std::function<int()> m_currentRow = [] { return -1; };

private:
    CraftedDropdownField *m_field;
};

// The search header's box: filled, rounded 12, outlined; primary at 1.5 while focused.
class SearchFrame : public QWidget {
public:
    explicit SearchFrame(QLineEdit *edit) : m_edit(edit) { }

protected:
    // The outline depends on the focus of the line edit, as the frame itself does not take part in
    // typing. The icon fills the left 40 pixels, the same 40 that the frame's layout keeps free.
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = KitTheme::current().scheme;
        QPainter p(this);
        const bool focused = m_edit->hasFocus();
        KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, s.surfaceContainerLowest,
            focused ? s.primary : colors::withAlpha(s.outlineVariant, 0.9), focused ? 1.5 : 1);
        KitPaint::icon(p, QRectF(0, (height() - 40) / 2.0, 40, 40), KitIcon::search, 19, s.onSurfaceVariant);
    }

private:
    QLineEdit *m_edit;
};

class ClearButton : public QAbstractButton {
public:
    // The button paints just an icon, so the tooltip and the accessible name carry its meaning.
    ClearButton()
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setToolTip(kitText("clearSearch"));
        setAccessibleName(kitText("clearSearch"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = KitTheme::current().scheme;
        QPainter p(this);
        KitPaint::roundedBox(p, QRectF(rect()), 9, s.primaryContainer);
        KitPaint::icon(p, QRectF(rect()), KitIcon::close, 17, s.onPrimaryContainer);
    }
};

// The 88-high band above the rows: a title line with the option count, then the search box.
class SearchHeader : public QWidget {
public:
    // open() counts on this fixed height. The margins 8 + 10, the spacing of 7 and the box of 40
    // leave 88 - 65 = 23 for the title line.
    SearchHeader() { setFixedHeight(headerHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = KitTheme::current().scheme;
        QPainter p(this);
        p.fillRect(rect(), qc(s.surfaceContainer));
        p.fillRect(QRectF(0, height() - 1, width(), 1), qc(colors::withAlpha(s.outlineVariant, 0.72)));
        KitPaint::icon(p, QRectF(10, 8, 17, 17), KitIcon::manageSearch, 17, s.primary);
    }
};

// Takes functions of the theme, not finished values, so that the look can be worked out from
// whichever theme is passed in.
QLabel *styledLabel(const QString &text, StyleOf style, ColorOf color)
{
    auto *l = new QLabel(text);
    followTextLook(l, std::move(style), std::move(color));
    return l;
}

} // namespace

// The entries are fetched here and not again, so a popup shows the choices as they were when it
// was made. The search members stay null outside search mode, and the other methods use m_search
// and m_header as the test for that mode.
DropdownPopup::DropdownPopup(CraftedDropdownField *field)
    : KitPopup(field), m_field(field), m_entries(field->optionList()), m_list(new OptionList(this)),
      m_scrollbar(new ThinScrollbar(
          {5, 2.5, 1, [](const Theme &th) { return colors::withAlpha(th.scheme.onSurfaceVariant, 0.35); }},
          this))
{
    setObjectName("dropdownPopup");
    const CraftedDropdownOptions &o = field->options();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(innerPadding, innerPadding, innerPadding, innerPadding);
    column->setSpacing(0);

    if (o.mode == DropdownMode::search) {
        m_header = new SearchHeader;
        m_header->setObjectName("searchHeader");
        auto *hl = new QVBoxLayout(m_header);
        hl->setContentsMargins(10, 8, 10, 10);
        hl->setSpacing(7);
        auto *titleRow = new QHBoxLayout;
        // Leaves room for the icon that SearchHeader paints: 17 for the icon and 7 as a gap.
        titleRow->setContentsMargins(17 + 7, 0, 0, 0);
        QLabel *title = styledLabel(
            kitText("search"), [](const Theme &t) { return t.text.labelMedium.withWeight(700); },
            [](const Theme &t) { return t.scheme.onSurface; });
        title->setObjectName("searchTitle");
        titleRow->addWidget(title);
        titleRow->addStretch(1);
        // Counts the entries offered, including an empty choice; filter() does not change it.
        m_count = styledLabel(
            kitText("optionCount", {QString::number(m_entries.size())}),
            [](const Theme &t) { return t.text.labelSmall.withWeight(500); },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; });
        m_count->setObjectName("optionCount");
        titleRow->addWidget(m_count);
        hl->addLayout(titleRow);

        m_search = new QLineEdit;
        m_search->setObjectName("dropdownSearch");
        m_search->setFrame(false);
        m_search->setPlaceholderText(kitText("typeToSearch"));
        m_search->setAccessibleName(kitText("search"));
        // The base colour is transparent so that the fill painted by SearchFrame shows through the
        // line edit.
        followTheme(m_search, [search = m_search] {
            const Theme &t = KitTheme::current();
            search->setFont(t.text.bodyMedium.withWeight(500).font());
            QPalette pal = search->palette();
            pal.setColor(QPalette::Base, Qt::transparent);
            pal.setColor(QPalette::Text, qc(t.scheme.onSurface));
            pal.setColor(QPalette::PlaceholderText, qc(colors::withAlpha(t.scheme.onSurfaceVariant, 0.78)));
            search->setPalette(pal);
        });
        m_search->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        auto *frame = new SearchFrame(m_search);
        auto *fl = new QHBoxLayout(frame);
        // On the right, 5 equals the space above and below the 30-high clear button in the 40-high
        // frame.
        fl->setContentsMargins(40, 0, 5, 0);
        fl->addWidget(m_search, 1);
        m_clear = new ClearButton;
        m_clear->setObjectName("clearSearch");
        m_clear->hide();
        fl->addWidget(m_clear);
        frame->setFixedHeight(40);
        hl->addWidget(frame);
        column->addWidget(m_header);
        // Clearing the box by the button also ends here, since clear() changes the text: the
        // button hides again and the rows are filtered anew.
        connect(m_search, &QLineEdit::textChanged, this, [this, frame](const QString &q) {
            m_clear->setVisible(!q.isEmpty());
            filter(q);
            frame->update();
        });
        connect(m_clear, &QAbstractButton::clicked, m_search, &QLineEdit::clear);
        // Lets the arrow keys and Enter work on the rows while the typing focus stays in the
        // search box.
        m_search->installEventFilter(this);
    }

    m_list->setObjectName("dropdownList");
    m_list->setFrameShape(QFrame::NoFrame);
    // The built-in bar is hidden but still holds the scroll range and position, which the thin
    // scrollbar is bound to below.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setCursor(Qt::PointingHandCursor);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // Only the chosen value is selected (so assistive technology hears which row it is); the
    // keyboard and the mouse move the current row alone.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAccessibleName(field->accessibleName());
    auto *delegate = new RowDelegate(field, m_list);
    // In search mode the current row is shown whatever has the focus; otherwise only while the
    // list has it. The condition groups as (focus or search) ? row : -1.
    delegate->m_currentRow = [this] { return m_list->hasFocus() || m_search ? m_list->currentRow() : -1; };
    m_list->setItemDelegate(delegate);
    int selectedRow = -1;
    for (const QVariant &entry : m_entries) {
        // Passing the list as parent appends the item, so the rows keep the order of m_entries
        // that activate() relies on.
        auto *item = new QListWidgetItem(field->listLabel(entry), m_list);
        item->setData(entryRole, entry);
        if (const auto icon = field->listIcon(entry))
            item->setData(iconRole, uint(*icon));
        if (o.listItemIconColor) {
            if (const auto color = o.listItemIconColor(entry))
                item->setData(iconColorRole, uint(*color));
        }
        // Two invalid QVariants compare equal, so the empty choice is marked when the field holds
        // no value.
        const bool selected = entry == field->value();
        item->setData(selectedRole, selected);
        if (selected)
            selectedRow = m_list->count() - 1;
    }
    // Starts on the chosen row, or on row 0 when none is chosen (max(0, -1) = 0). NoUpdate keeps
    // that fallback row from looking like the chosen value.
    m_list->setCurrentRow(std::max(0, selectedRow), QItemSelectionModel::NoUpdate);
    if (selectedRow >= 0)
        m_list->item(selectedRow)->setSelected(true);
    column->addWidget(m_list, 1);
    m_scrollbar->bind(m_list->verticalScrollBar());
    connect(m_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { activate(m_list->row(item)); });
    // The highlight depends on the current row even without list focus, so the viewport is
    // repainted when it moves.
    connect(m_list, &QListWidget::currentRowChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    m_list->installEventFilter(this);
    // setFocus() on the popup, as in open(), thereby lands in the search box if there is one and
    // in the list otherwise.
    setFocusProxy(m_search ? static_cast<QWidget *>(m_search) : m_list);
}

QStringList DropdownPopup::visibleLabels() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i) {
        if (!m_list->item(i)->isHidden())
            out.append(m_list->item(i)->text());
    }
    return out;
}

// The row must exist. visualItemRect() counts from the scrolled viewport, so the result moves with
// scrolling, can lie outside the panel, and includes the separator.
QRect DropdownPopup::rowRect(int row) const
{
    const QRect r = m_list->visualItemRect(m_list->item(row));
    return QRect(m_list->viewport()->mapTo(this, r.topLeft()), r.size());
}

// The current row moves only when it gets hidden. If rows 0 to 2 exist, row 0 is current and just
// 1 and 2 match, it moves to 1. With no match it stays on a hidden row, which activate() refuses,
// so Enter then does nothing.
void DropdownPopup::filter(const QString &query)
{
    int first = -1;
    for (int i = 0; i < m_list->count(); ++i) {
        const bool match = DropdownLogic::matches(m_list->item(i)->text(), query);
        m_list->item(i)->setHidden(!match);
        if (match && first < 0)
            first = i;
    }
    if (first >= 0 && (m_list->currentRow() < 0 || m_list->currentItem()->isHidden()))
        m_list->setCurrentRow(first, QItemSelectionModel::NoUpdate);
}

void DropdownPopup::activate(int row)
{
    if (row < 0 || row >= m_entries.size() || m_list->item(row)->isHidden())
        return;
    // Copied before closing, and the signal comes last, so listeners run when the popup has been
    // dismissed. The object must outlive dismiss() for the emit to work.
    const QVariant item = m_entries[row];
    dismiss();
    emit picked(item);
}

bool DropdownPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_search || watched == m_list)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Walks to the next visible row and stops at the ends without wrapping. With rows 1 and 2
        // hidden, Down goes from 0 to 3; with no visible row left, nothing moves.
        auto step = [this](int direction) {
            for (int i = m_list->currentRow() + direction; i >= 0 && i < m_list->count(); i += direction) {
                if (!m_list->item(i)->isHidden()) {
                    m_list->setCurrentRow(i, QItemSelectionModel::NoUpdate);
                    m_list->scrollToItem(m_list->item(i));
                    return;
                }
            }
        };
        switch (key->key()) {
        case Qt::Key_Down:
            step(1);
            return true;
        case Qt::Key_Up:
            step(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // A space typed in the search box belongs to the query; only in the list does it pick
            // the row.
            if (key->key() == Qt::Key_Space && watched == m_search)
                break;
            activate(m_list->currentRow());
            return true;
        case Qt::Key_Escape:
            dismiss();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Focus stays between the search box and the rows.
            if (m_search)
                (watched == m_search ? static_cast<QWidget *>(m_list) : m_search)->setFocus();
            // Swallowed even without a search box, so Tab does not carry the focus out of the
            // list.
            return true;
        default:
            break;
        }
    }
    return KitPopup::eventFilter(watched, event);
}

void DropdownPopup::resizeEvent(QResizeEvent *event)
{
    KitPopup::resizeEvent(event);
    // Reaches 5 pixels past the list's right edge, into the panel's padding of 6.
    m_scrollbar->placeAlong(m_list->geometry().adjusted(0, 0, innerPadding - 1, 0));
}

void DropdownPopup::open()
{
    const CraftedDropdownOptions &o = m_field->options();
    const QRectF anchor = anchorRect();
    // Never narrower than its trigger (a form's field), unless the caller fixed its width; in search
    // mode wide enough for the header's texts and the search box's hint.
    double width = m_field->popupWidth().value_or(anchor.width());
    // With popupWidth() at 150, a trigger of 120 gives 150 and one of 300 gives 300.
    if (!o.dropdownWidth)
        width = std::max(width, anchor.width());
    if (m_header) {
        const QFontMetrics title(m_header->findChild<QLabel *>("searchTitle")->font());
        const QFontMetrics hint(m_search->font());
        // These sums mirror the margins set in the constructor and must change with them. With
        // texts 50, 60 and 100 wide for title, count and hint, header is 24 + 50 + 12 + 60 + 2 =
        // 148 and box is 40 + 100 + 8 + 5 + 28 = 181, so the panel gets at least 181 + 20 + 12 =
        // 213. This minimum applies to a fixed dropdownWidth as well.
        const int header = 24 + title.horizontalAdvance(kitText("search")) + 12
            + QFontMetrics(m_count->font()).horizontalAdvance(m_count->text()) + 2;
        const int box = 40 + hint.horizontalAdvance(m_search->placeholderText()) + 8 + 5 + 28;
        width = std::max(width, double(std::max(header, box) + 2 * 10 + 2 * innerPadding));
    }
    const int rows = int(m_entries.size());
    // Three rows of 40 need 12 + 3 * 44 = 144, or 232 with the header. An empty list still gets
    // the room of one row, and past popupMaxHeight() the list scrolls.
    const double content
        = 2 * innerPadding + (m_header ? headerHeight : 0) + std::max(1, rows) * (o.itemHeight + separator);
    const double height = std::min(content, m_field->popupMaxHeight());
    const bool rtl = m_field->layoutDirection() == Qt::RightToLeft;
    // The end is the right side, or the left one in right-to-left layouts, so the two flags cancel
    // out when both are set. For a trigger from 100 to 220 and a width of 150, right alignment
    // gives x = 70.
    const bool alignEnd = o.alignPopupToEnd != rtl;
    const double x = alignEnd ? anchor.right() - width : anchor.left();
    present(QPointF(x, anchor.bottom() + 10), QSizeF(width, height), clearanceFor(10.0));
    // Scrolling waits until the panel has been given its size, as the position depends on the
    // height of the viewport.
    m_list->scrollToItem(m_list->currentItem());
    setFocus();
}

} // namespace core
