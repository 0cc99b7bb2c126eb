/*
 * Offers preset values as chips and rebuilds them when the selection text changes. refresh() asks
 * the selection callback, then builds either one selected chip or a scrolling strip of choices. A
 * click goes through a zero timer to onSelected; the row does not change itself, so the owner
 * updates its field and calls refresh() again. Each rebuild carries the Tab position and the
 * keyboard focus over to the new chips.
 */
#include "features/leasing/presentation/widgets/rent_shortcuts.h"

#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/small_controls.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace leasing {

namespace RentShortcuts {

const QList<int> &rentValues()
{
    static const QList<int> values {2000, 5000, 10000, 20000, 50000, 100000};
    return values;
}

const QList<int> &cycleValues()
{
    static const QList<int> values {1, 2, 3, 4, 6, 12};
    return values;
}

std::optional<int> cycleOf(const QString &text)
{
    // Text that is not a whole number fails in toInt, so " 6 " gives 6 while "1.5", "0", "13" and
    // an empty field give none.
    bool ok = false;
    const int months = text.trimmed().toInt(&ok);
    if (!ok || months < 1 || months > 12)
        return std::nullopt;
    return months;
}

} // namespace RentShortcuts

RentShortcutRow::RentShortcutRow(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The selection and label callbacks can run here already, so whatever they read must exist
    // before the row is made.
    refresh();
}

void RentShortcutRow::refresh()
{
    const std::optional<QString> selection = m_options.selection ? m_options.selection() : std::nullopt;
    // m_shown starts out empty, which equals "no selection"; without m_built a row that begins
    // without a value would never get its chips.
    if (m_built && selection == m_shown)
        return;
    m_built = true;
    m_shown = selection;
    m_showsSelection = selection.has_value();
    // The new chips take the old ones' place in the Tab order, and the focus when a chip held it.
    QWidget *before = nullptr;
    bool focused = false;
    if (m_content) {
        // The neighbour ahead of the first old chip is read while that chip is still in the focus
        // chain.
        if (auto *first = m_content->findChild<core::CraftedChip *>())
            before = first->previousInFocusChain();
        // This has to be asked before hide(), because hiding a widget that holds the focus takes
        // the focus away from it.
        focused = m_content->isAncestorOf(QApplication::focusWidget());
        // A chip may be the sender of the change: gone from sight now, deleted once its signal returns.
        m_content->hide();
        m_content->deleteLater();
    }
    // The timer has this row as its context, so a pick still waiting when the row is destroyed is
    // dropped.
    const auto pick = [this](std::optional<int> value) {
        // After the chip's own click: the pick may replace this row's content.
        QTimer::singleShot(0, this, [this, value] {
            if (m_options.onSelected)
                m_options.onSelected(value);
        });
    };
    if (selection) {
        auto *box = new QWidget(this);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto *chip = new core::CraftedChip(*selection, 0xe5cd, box);
        chip->setSelected(true);
        chip->setObjectName(m_options.keyPrefix + QStringLiteral("-selected"));
        chip->setAccessibleName(*selection);
        chip->setAccessibleDescription(SlangUtils::tr(QStringLiteral("clear")));
        chip->setToolTip(SlangUtils::tr(QStringLiteral("clear")));
        connect(chip, &QAbstractButton::clicked, this, [pick] { pick(std::nullopt); });
        row->addWidget(chip);
        row->addStretch();
        m_content = box;
    } else {
        auto *strip = new QWidget;
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        for (int value : m_options.values) {
            const QString label = m_options.labelOf ? m_options.labelOf(value) : QString::number(value);
            auto *chip = new core::CraftedChip(label, m_options.icon, strip);
            chip->setObjectName(m_options.keyPrefix + QLatin1Char('-') + QString::number(value));
            chip->setAccessibleName(m_options.accessibleOf ? m_options.accessibleOf(value) : label);
            connect(chip, &QAbstractButton::clicked, this, [pick, value] { pick(value); });
            row->addWidget(chip);
        }
        row->addStretch();
        auto *scroll = new LeaseHorizontalScroll({strip}, nullptr, this);
        // Its chips take the focus; the strip itself is no stop of its own.
        scroll->hint()->scrollArea()->setFocusPolicy(Qt::NoFocus);
        m_content = scroll;
    }
    m_layout->addWidget(m_content);
    const QList<core::CraftedChip *> chips = m_content->findChildren<core::CraftedChip *>();
    for (core::CraftedChip *chip : chips) {
        // Each chip is linked behind the one before it, starting from the old neighbour.
        // setTabOrder needs both widgets in the same window, so the chain is left alone when they
        // are not.
        if (!before || before == this || before->window() != chip->window())
            break;
        QWidget::setTabOrder(before, chip);
        before = chip;
    }
    // After a keyboard pick the focus lands on the selected chip, and after clearing on the first
    // choice, instead of leaving the row.
    if (focused && !chips.isEmpty())
        chips.front()->setFocus(Qt::TabFocusReason);
}

} // namespace leasing
