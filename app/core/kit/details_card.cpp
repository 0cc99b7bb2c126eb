/*
 * Builds the whole card once, in the constructor: each section becomes a column of header, body
 * and footer, stacked with rules between sections. After that, a resize can move header actions
 * between the header row and the space under it, and a theme change restyles the title and
 * subtitle labels. The card paints its own background, hover tint and focus outline beneath those
 * child widgets. A left release inside it, or a key press while it has the focus, reaches the
 * owner as tapped().
 */
#include "core/kit/details_card.h"

#include "core/kit/flow_layout.h"
#include "core/kit/kit_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace core {

namespace {

// A 1-pixel rule indented 16 on both sides in outlineVariant at 0.55.
class CardDivider : public QWidget {
public:
    CardDivider()
    {
        setFixedHeight(1);
        // dividerCount() finds the rules by this name, so the two must change together.
        setObjectName(QStringLiteral("detailsCardDivider"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A divider 300 wide draws from x 16 to 284; below 32 the width is held at 0 instead of
        // going negative.
        p.fillRect(QRect(16, 0, std::max(0, width() - 32), 1),
            qc(colors::withAlpha(KitTheme::current().scheme.outlineVariant, 0.55)));
    }
};

// The 40 by 40 badge at the start of a header. It stores only the icon and reads its colours from
// the theme at each paint, so a theme change needs no more than a repaint.
class IconBadge : public QWidget {
public:
    explicit IconBadge(char32_t icon) : m_icon(icon) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = KitTheme::current().scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        KitPaint::roundedBox(p, QRectF(rect()), 14, colors::withAlpha(s.primary, 0.1));
        KitPaint::icon(p, QRectF(rect()), m_icon, 21, s.primary);
    }

private:
    char32_t m_icon;
};

} // namespace

DetailsCard::DetailsCard(const Options &options, QWidget *parent) : QWidget(parent), m_options(options)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    KitAccessible::install();
    if (m_options.tappable) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A non-empty `sections` wins over `section`, and even a list of one counts as several here,
    // which turns the header divider off. The fallback to `section` keeps the list from being
    // empty, so front() below is valid.
    const bool several = !m_options.sections.isEmpty();
    const QList<DetailsCardSection> sections = several ? m_options.sections : QList {m_options.section};
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (i > 0) {
            auto *divider = new CardDivider;
            m_dividers.append(divider);
            column->addWidget(divider);
        }
        Built built;
        column->addWidget(buildSection(sections[i], !several && m_options.showHeaderDivider, built));
        m_sections.append(built);
    }
    setAccessibleName(sections.front().title.isEmpty() ? sections.front().subtitle : sections.front().title);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, &DetailsCard::applyTheme);
    // Must come after the sections are built, because it styles labels that it looks up among the
    // children.
    applyTheme();
}

// Returns the section without a parent; the constructor's column adopts it. `built` receives the
// header parts that placeActions() needs later, and its `actions` stays null when there are none.
// Body widgets become children of the section through its layout, so they are deleted with the
// card.
QWidget *DetailsCard::buildSection(const DetailsCardSection &section, bool headerDivider, Built &built)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const bool hasHeader = !section.title.isEmpty() || !section.subtitle.isEmpty() || section.icon
        || !section.headerActions.isEmpty();
    if (hasHeader) {
        auto *header = new QWidget;
        header->setObjectName(QStringLiteral("detailsCardHeader"));
        built.headerColumn = new QVBoxLayout(header);
        built.headerColumn->setContentsMargins(m_options.headerPadding);
        // Matters once the actions move below: it is the gap between the header row and them.
        built.headerColumn->setSpacing(10);
        built.headerRow = new QHBoxLayout;
        built.headerRow->setSpacing(0);
        built.headerColumn->addLayout(built.headerRow);
        if (section.icon) {
            built.headerRow->addWidget(new IconBadge(section.icon), 0, Qt::AlignTop);
            built.headerRow->addSpacing(12);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        if (!section.title.isEmpty()) {
            auto *title = new QLabel(section.title);
            title->setObjectName(QStringLiteral("detailsCardTitle"));
            title->setWordWrap(true);
            texts->addWidget(title);
        }
        if (!section.subtitle.isEmpty()) {
            auto *subtitle = new QLabel(section.subtitle);
            subtitle->setObjectName(QStringLiteral("detailsCardSubtitle"));
            subtitle->setWordWrap(true);
            texts->addWidget(subtitle);
        }
        built.headerRow->addLayout(texts, 1);
        if (!section.headerActions.isEmpty()) {
            built.actions = new QWidget;
            auto *row = new FlowLayout(built.actions);
            for (QWidget *a : section.headerActions)
                row->addWidget(a);
            // Declares that the height depends on the width, for actions that wrap onto more lines
            // when space is short.
            QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            policy.setHeightForWidth(true);
            built.actions->setSizePolicy(policy);
            built.actionCount = int(section.headerActions.size());
            built.headerRow->addSpacing(8);
            built.headerRow->addWidget(built.actions, 0, Qt::AlignTop);
        }
        col->addWidget(header);
    }
    if (headerDivider)
        col->addWidget(new CardDivider);
    if (!section.children.isEmpty()) {
        auto *body = new QVBoxLayout;
        body->setContentsMargins(m_options.bodyPadding);
        body->setSpacing(8);
        for (QWidget *c : section.children)
            body->addWidget(c);
        col->addLayout(body);
    }
    if (!section.footerActions.isEmpty()) {
        auto *footerBox = new QWidget;
        auto *footer = new FlowLayout(footerBox);
        footer->setContentsMargins(12, 8, 12, 12);
        for (QWidget *a : section.footerActions)
            footer->addWidget(a);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        footerBox->setSizePolicy(policy);
        col->addWidget(footerBox);
    }
    return box;
}

// Searches all descendants by name, so the header divider counts as well as the rules between
// sections: three sections give 2, and a single one with showHeaderDivider gives 1.
int DetailsCard::dividerCount() const
{
    return int(findChildren<QWidget *>(QStringLiteral("detailsCardDivider")).size());
}

bool DetailsCard::actionsBelow(int index) const
{
    // For an index out of range value() returns a default Built, so the answer is false.
    return m_sections.value(index).below;
}

// Compares the wanted place with the stored one and touches the layouts only when they differ.
// With three actions a card 639 wide puts them below and one 640 wide keeps them in the row; with
// two they stay in the row at any width.
void DetailsCard::placeActions()
{
    for (Built &b : m_sections) {
        if (!b.actions)
            continue;
        const bool below = b.actionCount >= 3 && width() < actionsBelowWidth;
        if (below == b.below)
            continue;
        b.below = below;
        if (below) {
            b.headerRow->removeWidget(b.actions);
            b.headerColumn->addWidget(b.actions);
        } else {
            // The spacing of 8 from buildSection() is still the last item of the row, so appending
            // puts the actions back in their old place.
            b.headerColumn->removeWidget(b.actions);
            b.headerRow->addWidget(b.actions, 0, Qt::AlignTop);
        }
    }
}

void DetailsCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeActions();
}

QRgb DetailsCard::background() const
{
    return m_options.backgroundColor.value_or(KitTheme::current().scheme.surfaceContainerLow);
}

// Fonts and palettes are stored in the labels, so they have to be set again for each theme;
// painted colours are read afresh and need only the update() at the end. The title uses the
// heading family, or titleMedium's own family when there is no heading one.
void DetailsCard::applyTheme()
{
    const Theme &th = KitTheme::current();
    const QString heading
        = AppTypography::headingFamily(th.text.titleMedium.family).value_or(th.text.titleMedium.family);
    for (auto *title : findChildren<QLabel *>(QStringLiteral("detailsCardTitle"))) {
        TextStyle style = th.text.titleMedium.withWeight(800);
        style.family = heading;
        style.letterSpacing = -0.2;
        title->setFont(style.font());
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, qc(th.scheme.onSurface));
        title->setPalette(pal);
    }
    for (auto *subtitle : findChildren<QLabel *>(QStringLiteral("detailsCardSubtitle"))) {
        subtitle->setFont(th.text.bodySmall.font());
        QPalette pal = subtitle->palette();
        pal.setColor(QPalette::WindowText, qc(th.scheme.onSurfaceVariant));
        subtitle->setPalette(pal);
    }
    update();
}

void DetailsCard::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    KitPaint::roundedBox(p, box, m_options.borderRadius, background());
    if (m_options.tappable && m_hovered)
        KitPaint::roundedBox(p, box, m_options.borderRadius, colors::withAlpha(th.scheme.primary, 0.04));
    // The outline is inset by 0.75, half of its 1.5 width, so that the stroke stays inside the
    // widget.
    if (hasFocus())
        KitPaint::roundedBox(
            p, box.adjusted(0.75, 0.75, -0.75, -0.75), m_options.borderRadius, 0, th.scheme.primary, 1.5);
}

// Letting go outside the card cancels the tap. The base handler still runs after the signal, so a
// slot must not delete the card directly; deleteLater() is fine.
void DetailsCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_options.tappable && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint()))
        emit tapped();
    QWidget::mouseReleaseEvent(event);
}

void DetailsCard::keyPressEvent(QKeyEvent *event)
{
    if (m_options.tappable
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)) {
        emit tapped();
        // Returning here leaves the event accepted, so the key does not go on to the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

void DetailsCard::enterEvent(QEnterEvent *event)
{
    // Tracked for every card, though paintEvent() tints only tappable ones.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void DetailsCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace core
