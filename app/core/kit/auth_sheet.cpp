/*
 * Assembles a form sheet once, in the constructor, from a single Options value. An optional
 * summary box, a scrolling list and an optional action box are stacked in one column, and the list
 * holds the header followed by the caller's sections. The list has the column's stretch, so the
 * pinned boxes keep their height while it takes up the rest. Widgets handed over in Options are
 * reparented by the layouts and from then on live and die with the sheet. After construction, the
 * theme callbacks repaint the boxes and the icon and restyle the header texts.
 */
#include "core/kit/auth_sheet.h"

#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace core {

namespace {

// A rounded box of a fill with a thin edge, around a pinned part of the sheet.
class SheetBox : public QWidget {
public:
    SheetBox(bool low, double radius, QWidget *parent = nullptr)
        : QWidget(parent), m_low(low), m_radius(radius)
    {
        followTheme(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = KitTheme::current().scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A container colour of 0 counts as not set by the theme and falls back to the plain
        // surface colour.
        const QRgb fill
            = m_low ? s.surfaceContainerLow : (s.surfaceContainer ? s.surfaceContainer : s.surface);
        // The half-pixel inset keeps a 1-wide edge centred on the outline inside the widget
        // instead of being cut at its border.
        KitPaint::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, fill,
            colors::withAlpha(s.outlineVariant, 0.55), 1);
    }

private:
    bool m_low;
    double m_radius;
};

// The icon of the header in its raised circle.
class HeaderIcon : public QWidget {
public:
    explicit HeaderIcon(char32_t icon, QWidget *parent = nullptr) : QWidget(parent), m_icon(icon)
    {
        // 112 + 2 * 12 gives a 136-pixel square. The circle sits at x = (136 - 112) / 2 = 12 but
        // at y = 4, which leaves 20 pixels below it for the shadow that is shifted down by 5.
        setFixedSize(112 + 2 * 12, 112 + 2 * 12);
        followTheme(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = KitTheme::current().scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle((width() - 112) / 2.0, 4, 112, 112);
        KitPaint::shadows(p, circle, 56,
            {BoxShadow {colors::withAlpha(s.shadow ? s.shadow : qRgb(0, 0, 0), 0.14), {0, 5}, 16, 0}});
        KitPaint::roundedBox(
            p, circle, 56, s.surfaceContainerHigh, colors::withAlpha(s.outlineVariant, 0.7), 1);
        KitPaint::icon(p, circle, m_icon, 62, s.onSurfaceVariant);
    }

private:
    char32_t m_icon;
};

} // namespace

AuthSheet::AuthSheet(const Options &options, QWidget *parent)
    : QWidget(parent), m_scroll(new QScrollArea(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(options.padding);
    column->setSpacing(0);

    if (options.pinnedSummary) {
        auto *box = new SheetBox(false, 24, this);
        box->setObjectName(QStringLiteral("sheet-pinned-summary"));
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(8, 10, 8, 10);
        inner->addWidget(options.pinnedSummary);
        column->addWidget(box);
    }

    auto *list = new QWidget;
    auto *items = new QVBoxLayout(list);
    items->setContentsMargins(8, 8, 8, 8);
    items->setSpacing(0);
    if (options.heroHeader) {
        items->addWidget(options.heroHeader);
        items->addSpacing(12);
    }
    items->addWidget(buildHeader(options));
    for (QWidget *child : options.children)
        items->addWidget(child);
    // The list is stretched to the viewport when its content is shorter, and this stretch takes
    // the surplus so that the sections stay together at the top.
    items->addStretch(1);
    m_scroll->setWidget(list);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which turns the background fill of its widget on; set
    // earlier, it would be overwritten.
    list->setAutoFillBackground(false);
    // One scroll bar: inside a modal whose body draws its own, this list draws none.
    QPointer<QScrollArea> scroll(m_scroll);
    // The check runs from the event loop, after the code that creates the sheet has had the chance
    // to place it inside a modal. With the scroll area as context, the call is dropped if the area
    // is destroyed first.
    QTimer::singleShot(0, m_scroll, [scroll] {
        if (scroll && CraftedModalScrollBody::ownsScrollbar(scroll))
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    });
    column->addWidget(m_scroll, 1);

    if (options.actionPanel) {
        m_actionBox = new SheetBox(true, 20, this);
        m_actionBox->setObjectName(QStringLiteral("sheet-action-panel"));
        auto *inner = new QVBoxLayout(m_actionBox);
        inner->setContentsMargins(6, 6, 6, 6);
        inner->addWidget(options.actionPanel);
        if (options.compactActions) {
            // The leading stretch pushes the box to the end of the row, where it keeps its natural
            // width.
            auto *row = new QHBoxLayout;
            row->setContentsMargins(8, 8, 8, 8);
            row->addStretch(1);
            row->addWidget(m_actionBox);
            column->addLayout(row);
        } else {
            column->addWidget(m_actionBox);
        }
    }
}

QWidget *AuthSheet::buildHeader(const Options &options)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("sheet-header"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (options.icon) {
        column->addWidget(new HeaderIcon(options.icon), 0, Qt::AlignHCenter);
        column->addSpacing(12);
    }
    // The name, font and colour depend on the title flag, and the gap goes below the text. The
    // label has no parent until it is added to the column.
    const auto addText = [column](const QString &text, bool title, int gap) {
        auto *label = new QLabel(text);
        label->setObjectName(title ? QStringLiteral("sheet-title") : QStringLiteral("sheet-subtitle"));
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        followTheme(label, [label, title] {
            const Theme &theme = KitTheme::current();
            QFont font = (title ? theme.text.headlineSmall : theme.text.bodyMedium).font();
            if (title) {
                font.setWeight(QFont::ExtraBold);
                font.setLetterSpacing(QFont::AbsoluteSpacing, -0.25);
            }
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(
                QPalette::WindowText, qc(title ? theme.scheme.onSurface : theme.scheme.onSurfaceVariant));
            label->setPalette(palette);
        });
        column->addWidget(label);
        column->addSpacing(gap);
    };
    if (!options.title.trimmed().isEmpty())
        addText(options.title, true, 6);
    if (!options.subtitle.trimmed().isEmpty())
        addText(options.subtitle, false, 10);
    // An explicit hide() survives the later showing of the sheet, so an empty header takes no room
    // above the sections.
    if (!options.icon && options.title.trimmed().isEmpty() && options.subtitle.trimmed().isEmpty())
        header->hide();
    return header;
}

} // namespace core
