/*
 * Shows a row with a title and value that opens to reveal its input, accordion style. A click or
 * key press on the header calls toggle(), which closes the other open items found in a list shared
 * by the whole process and then flips this one. apply() turns the expanded state into padding,
 * visibility and accessibility data, so state changes end there. The closed header's chip follows
 * the input through signals or a wrapped callback. Horizontal insets depend on a dynamic property
 * that an ancestor may carry.
 */
#include "core/kit/expandable_item.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace core {

namespace {

constexpr char edgeProperty[] = "kitExpandableEdgeToEdge";

QString formatPickedDate(QDate day)
{
    return EthiopianCalendarService::dateLocale().toString(day, QStringLiteral("MMM dd, yyyy"));
}

// Open items in the order they were opened. The entries are guarded pointers, so a destroyed item
// turns into null and readers have to skip it.
QList<QPointer<ExpandableItem>> &openList()
{
    static QList<QPointer<ExpandableItem>> list;
    return list;
}

} // namespace

void ExpandableItemInsets::set(QWidget *root, bool edgeToEdge)
{
    root->setProperty(edgeProperty, edgeToEdge);
}

bool ExpandableItemInsets::edgeToEdgeOf(const QWidget *context)
{
    // The nearest widget carrying the property decides, the context itself included, so an inner
    // false overrides an outer true.
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(edgeProperty);
        if (v.isValid())
            return v.toBool();
    }
    return false;
}

std::optional<int> ExpandableItemInsets::horizontalPaddingOf(const QWidget *context)
{
    // This also stops a null context, for which edgeToEdgeOf() returns false, before it is
    // dereferenced below.
    if (!edgeToEdgeOf(context))
        return std::nullopt;
    const QWidget *window = context->window();
    return window && window->width() < 600 ? 12 : 16;
}

// The tappable row: icon badge (closed), title with an optional information icon, value chip (closed).
class ExpandableItem::Header : public QWidget {
public:
    explicit Header(ExpandableItem *owner) : QWidget(owner), m_owner(owner)
    {
        KitAccessible::install();
        setProperty(KitAccessible::buttonProperty, true);
        // Read while the owner's initialiser list is still running, so m_expanded has to be
        // declared before m_header.
        setProperty(KitAccessible::expandedProperty, owner->isExpanded());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QRectF chipRect() const
    {
        const QMargins pad = m_owner->headerPadding();
        const QRect inner = rect().marginsRemoved(pad);
        // The chip takes at most a third of the row. With 300 available, a text 50 wide gives a
        // chip of 70, while one 150 wide is held at 100 and elided to 88 when painted.
        const double share = inner.width() / 3.0;
        const QFontMetrics fm(chipFont());
        // A little room beyond the text's advance: a value that fits is never cut by rounding.
        const double w = std::min(share, double(fm.horizontalAdvance(m_owner->displayedValue()) + 20));
        // QRect::right() is one less than left plus width, hence the + 1.
        return {
            inner.right() + 1 - w, inner.center().y() - (fm.height() + 4) / 2.0, w, double(fm.height() + 4)};
    }
    // Set by the last paint, so it is empty before the first one and when there is no description.
    QRectF infoRect() const { return m_info; }
    QSize sizeHint() const override
    {
        const QMargins pad = m_owner->headerPadding();
        const int row = std::max(4 + 36 + 4, QFontMetrics(titleFont()).height() + 8);
        return {300, pad.top() + row + pad.bottom()};
    }

protected:
    QFont titleFont() const { return KitTheme::current().text.titleSmall.withWeight(600).font(); }
    QFont chipFont() const { return KitTheme::current().text.bodyMedium.withWeight(600).font(); }
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool open = m_owner->isExpanded();
        const QMargins pad = m_owner->headerPadding();
        const QRect inner = rect().marginsRemoved(pad);
        if (hasFocus())
            KitPaint::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 10, 0, th.scheme.primary, 1.5);
        const double titleShare = open ? inner.width() : inner.width() * 2.0 / 3.0 - 4;
        double x = inner.left() + (open ? 0 : 8);
        if (!open) {
            const QRectF badge(x, inner.center().y() - 18, 36, 36);
            KitPaint::roundedBox(p, badge, 10, colors::withAlpha(th.scheme.onSurface, 0.1));
            KitPaint::icon(p, badge, m_owner->m_options.icon, 20, th.scheme.onSurface);
            x = badge.right() + 8;
        }
        p.setFont(titleFont());
        p.setPen(qc(th.scheme.onSurface));
        const QFontMetrics fm = p.fontMetrics();
        // Closed, 300 available gives the title a share of 200 - 4 = 196, leaving a gap of 4
        // before the chip's third. Badge and gaps use the first 52, so 144 remain, or 124 when 20
        // are kept for the information icon and its gap.
        const double titleWidth = std::max(
            0.0, inner.left() + titleShare - x - (m_owner->m_options.description.isEmpty() ? 0 : 20));
        const QString title = fm.elidedText(m_owner->m_options.title, Qt::ElideRight, int(titleWidth));
        p.drawText(
            QRectF(x, inner.top(), titleWidth, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        m_info = {};
        if (!m_owner->m_options.description.isEmpty()) {
            m_info = QRectF(x + fm.horizontalAdvance(title) + 4, inner.center().y() - 8, 16, 16);
            KitPaint::icon(p, m_info, KitIcon::infoOutline, 16, th.scheme.onSurfaceVariant);
        }
        if (!open) {
            const QRectF chip = chipRect();
            KitPaint::roundedBox(p, chip, 24, colors::withAlpha(th.scheme.primary, 0.1));
            p.setFont(chipFont());
            p.setPen(qc(th.scheme.primary));
            p.drawText(chip.adjusted(6, 2, -6, -2), Qt::AlignCenter,
                p.fontMetrics().elidedText(
                    m_owner->displayedValue(), Qt::ElideRight, int(chip.width() - 12)));
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing outside the row cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_owner->toggle();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            m_owner->toggle();
        else
            QWidget::keyPressEvent(event);
    }

private:
    ExpandableItem *m_owner;
    mutable QRectF m_info;
};

namespace {

class ItemDivider : public QWidget {
public:
    ItemDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(16, 0, std::max(0, width() - 32), 1), QColor(128, 128, 128, 77));
    }
};

} // namespace

ExpandableItem::ExpandableItem(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options), m_expanded(options.initiallyExpanded),
      m_currentValue(options.value), m_header(new Header(this)), m_divider(new ItemDivider),
      m_content(new QWidget), m_contentLayout(new QVBoxLayout(m_content))
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(m_divider);
    col->addWidget(m_header);
    col->addWidget(m_content);
    m_contentLayout->setSpacing(0);
    m_contentLayout->addSpacing(4);
    m_header->setAccessibleName(m_options.title);
    m_header->setToolTip(m_options.description);
    if (m_options.input) {
        m_contentLayout->addWidget(m_options.input);
        // The chip follows what is typed into a text input.
        if (auto *field = qobject_cast<CraftedTextFormField *>(m_options.input)) {
            connect(field, &CraftedTextFormField::textChanged, this, [this](const QString &text) {
                m_currentValue = text;
                m_header->update();
            });
        } else if (auto *picker = qobject_cast<CraftedDatePicker *>(m_options.input)) {
            // A picked day shows in the chip as "Jan 05, 2025"; the picker's own handler still runs.
            CraftedDatePickerOptions o = picker->options();
            // The picker's callback may run after this item is gone, so it checks the pointer and
            // still passes the day on.
            QPointer<ExpandableItem> self(this);
            o.onDateSelected = [self, previous = o.onDateSelected](DateTime day) {
                if (self) {
                    self->m_currentValue = formatPickedDate(day.date());
                    self->m_header->update();
                }
                if (previous)
                    previous(day);
            };
            picker->setOptions(o);
        } else if (auto *edit = qobject_cast<QLineEdit *>(m_options.input)) {
            connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) {
                m_currentValue = text;
                m_header->update();
            });
        }
    }
    // An item that starts expanded joins the list without closing others, so several can be open
    // until the next toggle().
    if (m_expanded)
        openList().append(this);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        m_header->updateGeometry();
        update();
    });
    if (window())
        window()->installEventFilter(this);
    apply();
}

ExpandableItem::~ExpandableItem()
{
    // The guarded pointer to this item is cleared later, by the base class destructors, so it can
    // still be matched here.
    openList().removeAll(this);
    openList().removeAll(nullptr);
}

QWidget *ExpandableItem::header() const
{
    return m_header;
}

QList<ExpandableItem *> ExpandableItem::openItems()
{
    QList<ExpandableItem *> out;
    for (const auto &item : openList())
        if (item)
            out.append(item);
    return out;
}

// Edge to edge, both sides get 12 or 16; otherwise the left is 0 and the right 8. The bottom
// padding goes while open, which makes the header 4 lower in height.
QMargins ExpandableItem::headerPadding() const
{
    const auto side = ExpandableItemInsets::horizontalPaddingOf(this);
    return {side.value_or(0), 4, side.value_or(8), m_expanded ? 0 : 4};
}

QString ExpandableItem::displayedValue() const
{
    const QString notSet = kitText(QStringLiteral("notSet"));
    if (m_currentValue.isEmpty())
        return notSet;
    // A value equal to the "not set" text gets no suffix; "5" with the suffix "km" becomes "5 km".
    if (!m_options.suffixText.isEmpty() && m_currentValue != notSet)
        return m_currentValue + u' ' + m_options.suffixText;
    return m_currentValue;
}

void ExpandableItem::setValue(const QString &value)
{
    // Compared with the last value set by the caller, not with what was typed. After value 5 and
    // typed text 7, setting 5 again changes nothing and the chip keeps 7.
    if (value == m_options.value)
        return;
    m_options.value = value;
    m_currentValue = value;
    m_header->update();
}

// Touches this item alone and emits nothing; closing the others and announcing changes is left to
// toggle().
void ExpandableItem::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    openList().removeAll(this);
    if (expanded)
        openList().append(this);
    apply();
}

void ExpandableItem::toggle()
{
    // Iterates over a copy because setExpanded() removes entries from the shared list. The others
    // close and signal first, so listeners hear of closings before this item's own change.
    for (const auto &other : QList(openList())) {
        if (other && other != this) {
            other->setExpanded(false);
            emit other->expansionChanged(false);
        }
    }
    openList().removeAll(nullptr);
    setExpanded(!m_expanded);
    emit expansionChanged(m_expanded);
}

void ExpandableItem::apply()
{
    const auto side = ExpandableItemInsets::horizontalPaddingOf(this);
    m_contentLayout->setContentsMargins(
        m_options.contentPadding.value_or(QMargins(side.value_or(8), 0, side.value_or(8), 4)));
    m_divider->setVisible(m_options.showDivider && !m_expanded);
    m_content->setVisible(m_expanded);
    // Closed, the value is heard first; the information icon's text (a tooltip the keyboard cannot
    // open) is heard in both states.
    QStringList description;
    if (!m_expanded)
        description.append(displayedValue());
    if (!m_options.description.isEmpty())
        description.append(m_options.description);
    m_header->setAccessibleDescription(description.join(QStringLiteral(". ")));
    KitAccessible::setState(m_header, KitAccessible::expandedProperty, m_expanded);
    // The header's height depends on the open state through headerPadding(), so the layout has to
    // ask for its size again.
    m_header->updateGeometry();
    m_header->update();
}

bool ExpandableItem::eventFilter(QObject *watched, QEvent *event)
{
    // Edge-to-edge insets follow the window's width.
    if (event->type() == QEvent::Resize && watched == window())
        apply();
    return QWidget::eventFilter(watched, event);
}

void ExpandableItem::changeEvent(QEvent *event)
{
    // After a move to another parent the new window needs the filter too. Resizes of a former
    // window are ignored by the check in eventFilter(), and installing twice on the same window
    // still calls the filter once.
    if (event->type() == QEvent::ParentChange && window())
        window()->installEventFilter(this);
    QWidget::changeEvent(event);
}

} // namespace core
