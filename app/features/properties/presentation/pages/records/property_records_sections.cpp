/*
 * Folds the pending and resolved runs of records under a property by hiding list rows, and lays
 * real buttons over the path chips the delegate paints. A user's choice is kept in m_sectionOpen;
 * isSectionOpen reads it, with a default behind it, and applySections turns the answers into
 * hidden rows and a current row that shows. Sections are found by comparing neighbouring rows, so
 * a property's records must stand together, pending apart from resolved. Chip positions come from
 * the delegate for cursor and buttons alike, and a button's click ends in openTrailStep.
 */
#include "features/properties/presentation/pages/records/property_records_page.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_breadcrumb_trail.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/pages/records/property_record_row_delegate.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
#include "features/properties/presentation/widgets/loading/property_skeletons.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <numeric>

// The group headings' open state and the keyboard stops over their trail chips.

namespace properties {

// A stored choice wins over the default. For a property "p1" with one pending and three resolved
// records and no choice made, the pending section is open and the resolved one closed; once
// nothing is pending, the resolved one opens by itself.
bool PropertyRecordsPage::isSectionOpen(const QString &propertyId, bool resolved) const
{
    const auto chosen = m_sectionOpen.constFind(
        propertyId + (resolved ? QStringLiteral("/true") : QStringLiteral("/false")));
    if (chosen != m_sectionOpen.cend())
        return *chosen;
    return !resolved || !propertyHasPending(propertyId);
}

// The choice is stored before applySections runs, as that reads it back through isSectionOpen.
// Inserting replaces an earlier choice under the same key.
void PropertyRecordsPage::setSectionOpen(const QString &propertyId, bool resolved, bool open)
{
    m_sectionOpen.insert(propertyId + (resolved ? QStringLiteral("/true") : QStringLiteral("/false")), open);
    applySections();
    render();
}

// A folded section keeps its first row, drawn as the heading alone; the others are hidden.
void PropertyRecordsPage::applySections()
{
    if (!logs())
        return;
    const auto &rows = m_model->rows();
    for (int i = 0; i < int(rows.size()); ++i) {
        const QString id = rows[std::size_t(i)].property.propertyId.value_or(QString());
        // Testing i == 0 first keeps rows[i - 1] in range. With rows A pending, A pending, A
        // resolved, B pending, the sections start at 0, 2 and 3, so folding A's pending section
        // hides row 1 alone.
        const bool first = i == 0
            || rows[std::size_t(i - 1)].property.propertyId != rows[std::size_t(i)].property.propertyId
            || rowResolved(i - 1) != rowResolved(i);
        m_list->setRowHidden(i, !first && !isSectionOpen(id, rowResolved(i)));
    }
    // Hiding rows only schedules a layout; running it now gives the code below row positions that
    // already leave the hidden rows out.
    m_list->doItemsLayout();
    // The current row stays one that shows its card.
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid() && current.row() < int(rows.size())
        && !isSectionOpen(rows[std::size_t(current.row())].property.propertyId.value_or(QString()),
            rowResolved(current.row()))) {
        // Walks up to the section's first row, which is never hidden. With rows 4 to 7 folded and
        // row 6 current, it passes 6 and 5 and stops at 4.
        int first = current.row();
        while (first > 0 && m_list->isRowHidden(first))
            --first;
        m_list->setCurrentIndex(m_model->index(first, 0));
    }
    placeRowMenu();
}

void PropertyRecordsPage::toggleSectionOf(int row)
{
    // Owner lists have no sections, and the row may come from a position with no record behind it.
    if (!logs() || row < 0 || row >= int(m_model->rows().size()))
        return;
    const QString id = m_model->rowAt(row).property.propertyId.value_or(QString());
    const bool resolved = rowResolved(row);
    // Flips the state in effect, not the stored one: a resolved section that is open by default is
    // stored as closed on its first toggle.
    setSectionOpen(id, resolved, !isSectionOpen(id, resolved));
}

void PropertyRecordsPage::openTrailStep(const RecordTrailChip &chip, int row)
{
    // A chip button keeps the row it was built for, so the row is checked against the rows loaded
    // now.
    if (m_busy || !chip.step.canNavigate || !m_services.openHierarchy || row < 0
        || row >= int(m_model->rows().size()))
        return;
    std::vector<PropertyModel> chain;
    for (const pms::PropertyRecordBreadcrumb &step :
        PropertyRecordBreadcrumbTrail::steps(m_model->rowAt(row)))
        chain.push_back(step.property);
    // The chain holds the row's whole path, not just the part up to the chip; the id tells which
    // step was picked.
    m_services.openHierarchy(this, chip.step.property.propertyId.value_or(QString()), chain);
}

void PropertyRecordsPage::showTrailCursor(QPoint at)
{
    // The point is in viewport coordinates, as are visualRect and the chip rectangles made from
    // it.
    const QModelIndex index = m_list->indexAt(at);
    bool opens = false;
    if (index.isValid() && !m_busy && m_services.openHierarchy) {
        const auto *delegate = static_cast<const PropertyRecordRowDelegate *>(m_list->itemDelegate());
        for (const RecordTrailChip &chip : delegate->trailChips(m_list->visualRect(index), index.row()))
            opens = opens || (chip.step.canNavigate && chip.rect.contains(at));
    }
    if (opens)
        m_list->viewport()->setCursor(Qt::PointingHandCursor);
    else
        m_list->viewport()->unsetCursor();
}

void PropertyRecordsPage::placeTrailKeys()
{
    if (!m_trailKeys)
        return;
    const auto *delegate = static_cast<const PropertyRecordRowDelegate *>(m_list->itemDelegate());
    // The row is -1 when nothing is current; the loop is then skipped and the empty rectangle
    // leads to the hiding branch. Otherwise it climbs to the row that carries the group's heading.
    int row = m_list->currentIndex().row();
    while (row > 0 && !delegate->startsGroup(row))
        --row;
    const QRect rowRect = row >= 0 ? m_list->visualRect(m_model->index(row, 0)) : QRect();
    const QList<RecordTrailChip> chips = rowRect.isEmpty() || !m_list->isVisible()
        ? QList<RecordTrailChip>()
        : delegate->trailChips(rowRect, row);
    if (chips.isEmpty()) {
        m_trailKeys->hide();
        m_trailRow = -1;
        return;
    }
    // The key holds what the buttons are built from, with horizontal offsets only. Scrolling the
    // list up or down leaves it equal, so the buttons are moved and not rebuilt.
    QString key = QString::number(row) + u'/' + QString::number(m_busy) + u'/'
        + QString::number(int(m_context.locale()));
    for (const RecordTrailChip &chip : chips)
        key += u'/' + chip.step.property.propertyId.value_or(QString()) + u'=' + chip.text + u'@'
            + QString::number(chip.rect.left() - rowRect.left()) + u'x' + QString::number(chip.rect.width());
    const QPoint origin = chips.front().rect.topLeft();
    // Chips at (20,10) sized 60x24 and (90,10) sized 50x24 give a span of 120x24, and the second
    // button sits at (70,0) inside the holder.
    const QRect span = std::accumulate(chips.begin(), chips.end(), QRect(),
        [](const QRect &all, const RecordTrailChip &chip) { return all.united(chip.rect); });
    if (key != m_trailKey) {
        m_trailKey = key;
        m_trailRow = row;
        // Read before the old buttons are deleted, since a deleted button loses the focus that is
        // handed to a new one below.
        const bool hadFocus = m_trailKeys->isAncestorOf(QApplication::focusWidget());
        qDeleteAll(m_trailKeys->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly));
        // Tab goes from the list to the first chip and on through the others in path order.
        QWidget *previous = m_list;
        for (const RecordTrailChip &chip : chips) {
            auto *button = new QToolButton(m_trailKeys);
            button->setObjectName(
                QStringLiteral("record-breadcrumb-") + chip.step.property.propertyId.value_or(QString()));
            button->setAccessibleName(chip.step.property.propertyName);
            button->setAccessibleDescription(SlangUtils::tr(QStringLiteral("openPropertyHierarchy")));
            button->setToolTip(SlangUtils::tr(QStringLiteral("openPropertyHierarchy")));
            button->setFocusPolicy(Qt::StrongFocus);
            button->setCursor(Qt::PointingHandCursor);
            // The delegate draws the chip; the button only takes the pointer and the keyboard.
            button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
            button->setEnabled(!m_busy && chip.step.canNavigate);
            button->setGeometry(chip.rect.translated(-origin));
            button->installEventFilter(this);
            connect(button, &QToolButton::clicked, this, [this, chip, row] { openTrailStep(chip, row); });
            setTabOrder(previous, button);
            previous = button;
        }
        if (hadFocus)
            if (auto *first = m_trailKeys->findChild<QToolButton *>())
                first->setFocus();
    }
    // Done on each call that has chips, outside the key check, so the holder follows its heading
    // while the buttons stay the same.
    m_trailKeys->setGeometry(QRect(origin, span.size()));
    m_trailKeys->show();
    m_trailKeys->raise();
}

} // namespace properties
