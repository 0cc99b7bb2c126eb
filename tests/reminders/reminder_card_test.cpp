#include "core/kit/kit_theme.h"
#include "features/reminders/presentation/widgets/reminder_list.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using pms::ReminderReadRow;

const TranslationTable &cardEnglishTable()
{
    static const TranslationTable table = LocaleSettings::loadBundledTable(AppLocale::en);
    return table;
}

QString cardEnglish(const QString &key)
{
    const QString *text = cardEnglishTable().find(key);
    return text ? *text : key;
}

ColorScheme cardColours()
{
    ColorScheme s;
    s.primary = 0xFF000001;
    s.secondary = 0xFF000002;
    s.tertiary = 0xFF000003;
    s.error = 0xFF000004;
    s.onSurfaceVariant = 0xFF000005;
    return s;
}

properties::PropertyModel cardPlace(const QString &id, const QString &name, const QString &type)
{
    properties::PropertyModel model;
    model.propertyId = id;
    model.propertyName = name;
    model.propertyType = type;
    return model;
}

ReminderReadRow cardRowDue(QDate due, bool finished = false)
{
    ReminderReadRow row;
    row.termId = QStringLiteral("t");
    row.dueDate = core::DateTime::localMidnight(due);
    row.isFinished = finished;
    row.tenant.tenantFirstName = QStringLiteral("Sara");
    row.property = cardPlace(QStringLiteral("R1"), QStringLiteral("Room 1"), QStringLiteral("room"));
    return row;
}

} // namespace

// A card's status counts calendar days from today: due today, overdue, due soon up to the window,
// upcoming past it, and a finished contract's end or paid-up days.
TEST(ReminderCard, StatusSaysTheDaysInWordsAndTakesTheViewsColour)
{
    const QDate today(2024, 3, 10);
    const ColorScheme s = cardColours();
    struct Case {
        QDate due;
        bool finished;
        QString text;
        ReminderViewType colourOf;
    };
    const std::vector<Case> cases {
        {today, false, "Due Today", ReminderViewType::dueToday},
        {today.addDays(-1), false, "1 Day Overdue", ReminderViewType::overdue},
        {today.addDays(-30), false, "30 Days Overdue", ReminderViewType::overdue},
        {today.addDays(1), false, "1 Day left", ReminderViewType::dueSoon},
        {today.addDays(3), false, "3 Days left", ReminderViewType::dueSoon},
        {today.addDays(4), false, "4 Days left", ReminderViewType::allDue},
        {today.addDays(-2), true, "Ended • 2 Days ago", ReminderViewType::finished},
        {today.addDays(12), true, "Paid up • 12 Days left", ReminderViewType::finished},
        {today, true, "Paid up • 0 Days left", ReminderViewType::finished},
    };
    for (const Case &c : cases) {
        const lease::ReminderCardStatus status
            = lease::reminderCardStatus(cardRowDue(c.due, c.finished), today, 3, s, cardEnglish);
        EXPECT_EQ(status.text, c.text) << c.due.toString().toStdString();
        EXPECT_EQ(status.colour, lease::reminderViewColour(s, c.colourOf)) << c.text.toStdString();
    }
}

// The path runs from the leased property up to the top; the leased property leads as a chip that
// opens nothing when the chain does not end in it; blank names read "Unnamed" and "Unknown".
TEST(ReminderCard, ThePathStartsAtTheLeasedPropertyAndClimbsTheChain)
{
    ReminderReadRow row = cardRowDue(QDate(2024, 3, 10));
    const auto chips = [&] {
        QStringList shown;
        for (const lease::ReminderPathChip &chip : lease::reminderPathChips(row, cardEnglish))
            shown << QString::number(chip.step) + u':' + chip.name;
        return shown;
    };
    EXPECT_EQ(chips(), (QStringList {"-1:Room 1"}));
    row.hierarchy = {cardPlace("S1", "Bole", "site"), cardPlace("B1", "Tower", "building"), row.property};
    EXPECT_EQ(chips(), (QStringList {"2:Room 1", "1:Tower", "0:Bole"}));
    row.hierarchy = {cardPlace("S1", "Bole", "site"), cardPlace("B1", " ", "building")};
    EXPECT_EQ(chips(), (QStringList {"-1:Room 1", "1:Unnamed", "0:Bole"}));
    row.property.propertyName = QStringLiteral("  ");
    row.hierarchy.clear();
    EXPECT_EQ(chips(), (QStringList {"-1:Unknown"}));
}

// A click lands on the part drawn under it, at the normal and the compact size, with and without a
// phone; anywhere else the card itself.
TEST(ReminderCard, AClickLandsOnThePartDrawnThere)
{
    lease::ReminderCardDelegate delegate(Theme {},
        {cardEnglish, [](double) { return QStringLiteral("1,000 ETB"); },
            [](const core::DateTime &) { return QStringLiteral("Mar 10, 2024"); }, {}},
        3);
    ReminderReadRow row = cardRowDue(QDate(2024, 3, 10));
    row.hierarchy = {cardPlace("S1", "Bole", "site"), row.property};
    const QFont font = QApplication::font();
    using Part = lease::ReminderCardPart;
    for (const int width : {420, 340}) {
        for (const bool phone : {true, false}) {
            row.tenant.tenantPhone = phone ? std::optional(QStringLiteral("0911223344")) : std::nullopt;
            const QRect card(0, 0, width, lease::ReminderCardDelegate::cardHeight);
            const lease::ReminderCardGeometry g = lease::reminderCardGeometry(card, phone);
            EXPECT_EQ(g.compact, width < 390);
            const auto at = [&](QPoint point) { return delegate.partAt(row, card, font, point); };
            EXPECT_EQ(at(g.avatar.center()).first, Part::tenant) << width;
            EXPECT_EQ(at(g.edit.center()).first, Part::editTenant) << width;
            EXPECT_EQ(at(g.payment.center()).first, Part::payment) << width;
            EXPECT_EQ(at(g.metrics.center()).first, Part::card) << width;
            EXPECT_EQ(at(g.status.center()).first, Part::card) << width;
            if (phone) {
                EXPECT_EQ(at(g.message.center()).first, Part::message) << width;
                EXPECT_EQ(at(g.call.center()).first, Part::call) << width;
            } else {
                EXPECT_EQ(at(QPoint(g.payment.left() + 4, g.payment.center().y())).first, Part::payment);
            }
            const QList<QRect> chips
                = lease::reminderChipRects(g.path, lease::reminderPathChips(row, cardEnglish), font);
            ASSERT_EQ(chips.size(), 2) << width;
            EXPECT_EQ(at(chips[0].center()), std::pair(Part::property, 1)) << width;
            EXPECT_EQ(at(chips[1].center()), std::pair(Part::property, 0)) << width;
            // Everything lies inside the card.
            for (const QRect &part : {g.avatar, g.edit, g.payment, g.metrics, g.path, chips.back()})
                EXPECT_TRUE(card.contains(part)) << width;
        }
    }
}

// Every cycle of a contract with a length paid asks for action even before the finished row; a
// contract without a length never does until it is finished.
TEST(ReminderCard, ACardIsCompleteWhenFinishedOrEveryCycleIsPaid)
{
    struct Case {
        qint64 paid;
        qint64 duration;
        bool finished;
        bool complete;
    };
    for (const Case &c : std::vector<Case> {
             {12, 12, false, true}, {11, 12, false, false}, {5, 0, false, false}, {0, 0, true, true}}) {
        ReminderReadRow row = cardRowDue(QDate(2024, 3, 10), c.finished);
        row.totalDurationPaidFor = c.paid;
        row.contractDuration = c.duration;
        EXPECT_EQ(lease::reminderComplete(row), c.complete) << c.paid << "/" << c.duration;
    }
}

namespace {

// A chain too long for one card: four named steps above the room.
ReminderReadRow cardRowOnLongPath()
{
    ReminderReadRow row = cardRowDue(QDate(2024, 3, 10));
    row.property.propertyName = QStringLiteral("Room 101 with the long balcony");
    row.hierarchy = {cardPlace("S1", "Bole Medhanealem Site", "site"),
        cardPlace("B1", "Tower A of the business centre", "building"),
        cardPlace("F1", "First floor east wing", "floor"), row.property};
    return row;
}

lease::ReminderCardDelegate::Texts cardTexts()
{
    return {cardEnglish, [](double) { return QStringLiteral("1,000 ETB"); },
        [](const core::DateTime &) { return QStringLiteral("Mar 10, 2024"); }, {}};
}

} // namespace

// A path longer than its card scrolls: an arrow shows at each end with more behind it, a chip
// under an arrow or past the end takes no click, the forward arrow scrolls on to the end, a chip
// asked for scrolls into view whole, and a changed path starts again at its beginning.
TEST(ReminderCard, ALongPathScrollsBetweenItsArrowsAndStartsAgainWhenItChanges)
{
    lease::ReminderCardDelegate delegate(Theme {}, cardTexts(), 3);
    ReminderReadRow row = cardRowOnLongPath();
    const QFont font = QApplication::font();
    using Part = lease::ReminderCardPart;
    const QRect card(0, 0, 340, lease::ReminderCardDelegate::cardHeight);
    const lease::ReminderCardGeometry g = lease::reminderCardGeometry(card, false);
    const QList<lease::ReminderPathChip> chips = lease::reminderPathChips(row, cardEnglish);
    ASSERT_EQ(chips.size(), 4);
    const int reach = lease::reminderPathReach(g.path, chips, font);
    ASSERT_GT(reach, 0);
    const auto at = [&](QPoint point) { return delegate.partAt(row, card, font, point); };
    const auto chipCentre = [&](int i) {
        return lease::reminderChipRects(g.path, chips, font, delegate.pathOffset(row))[i].center();
    };

    // At the start: the forward arrow only; the last chip lies past the end.
    lease::ReminderPathWindow window = lease::reminderPathWindow(g.path, 0, reach);
    EXPECT_TRUE(window.back.isNull());
    ASSERT_FALSE(window.forward.isNull());
    EXPECT_EQ(at(window.forward.center()).first, Part::pathForward);
    EXPECT_EQ(at(chipCentre(0)), std::pair(Part::property, 3));
    EXPECT_FALSE(g.path.contains(chipCentre(3)));
    EXPECT_EQ(at(chipCentre(3)).first, Part::card);

    // Scrolled past the end it stops there, both ways.
    EXPECT_TRUE(delegate.scrollPath(row, card, font, 10 * reach));
    EXPECT_EQ(delegate.pathOffset(row), reach);
    EXPECT_FALSE(delegate.scrollPath(row, card, font, 50));
    window = lease::reminderPathWindow(g.path, reach, reach);
    EXPECT_TRUE(window.forward.isNull());
    EXPECT_EQ(at(window.back.center()).first, Part::pathBack);
    EXPECT_EQ(at(chipCentre(3)), std::pair(Part::property, 0));
    EXPECT_TRUE(delegate.scrollPath(row, card, font, -10 * reach));
    EXPECT_EQ(delegate.pathOffset(row), 0);

    // A chip asked for shows whole between the arrows.
    for (const int chip : {3, 0, 2}) {
        delegate.revealChip(row, card, font, chip);
        const int offset = delegate.pathOffset(row);
        const QRect shown = lease::reminderPathWindow(g.path, offset, reach).shown;
        EXPECT_TRUE(shown.contains(lease::reminderChipRects(g.path, chips, font, offset)[chip])) << chip;
    }
    EXPECT_GT(delegate.pathOffset(row), 0);
    // Renamed, the path is another: back at its start.
    row.hierarchy[1].propertyName = QStringLiteral("Tower B");
    EXPECT_EQ(delegate.pathOffset(row), 0);

    // A short path neither scrolls nor shows arrows.
    const ReminderReadRow shortPath = cardRowDue(QDate(2024, 3, 10));
    EXPECT_EQ(lease::reminderPathReach(g.path, lease::reminderPathChips(shortPath, cardEnglish), font), 0);
    EXPECT_FALSE(delegate.scrollPath(shortPath, card, font, 80));
}

// On the list, Tab to a chip past the card's end scrolls the path to it; a sideways wheel over the
// path scrolls it and a plain wheel is left to the list.
TEST(ReminderCard, TabAndASidewaysWheelScrollTheCurrentCardsPath)
{
    lease::CardGridView list(lease::ReminderCardDelegate::cardHeight);
    lease::ReminderListModel model([](const ReminderReadRow &) { return QStringLiteral("card"); });
    model.setSource([](const std::optional<pms::ReminderPageCursor> &) {
        return lease::ReminderRowsPage {{cardRowOnLongPath()}, std::nullopt, false};
    });
    list.setModel(&model);
    lease::ReminderCardDelegate delegate(core::KitTheme::current(), cardTexts(), 3);
    list.setItemDelegate(&delegate);
    lease::ReminderCardKeys keys(&list, &delegate, cardEnglish);
    list.resize(340, 600);
    list.show();
    model.fetchMore({});
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 1 && !model.isLoading(); }));
    list.setCurrentIndex(model.index(0));
    keys.place();
    drainEvents();
    const QList<QAbstractButton *> chips = keys.chipButtons();
    ASSERT_EQ(chips.size(), 4);
    const QRect path = lease::reminderCardGeometry(
        lease::ReminderCardDelegate::contentOf(list.visualRect(model.index(0))), false)
                           .path;
    EXPECT_EQ(delegate.pathOffset(model.rowAt(0)), 0);
    EXPECT_EQ(chips[3]->accessibleName(), QStringLiteral("Show property: Bole Medhanealem Site"));
    chips[3]->setFocus();
    drainEvents();
    EXPECT_GT(delegate.pathOffset(model.rowAt(0)), 0);
    EXPECT_TRUE(path.contains(chips[3]->geometry()));
    EXPECT_GT(chips[3]->width(), 40);

    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        const QPointF at = QPointF(path.left() + 60, path.center().y());
        QWheelEvent event(at, list.viewport()->mapToGlobal(at), {}, angle, Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &event);
        drainEvents();
        return delegate.pathOffset(model.rowAt(0));
    };
    const int end = delegate.pathOffset(model.rowAt(0));
    EXPECT_LT(wheel(QPoint(120, 0), {}), end) << "sideways towards the start";
    const int middle = delegate.pathOffset(model.rowAt(0));
    EXPECT_EQ(wheel(QPoint(0, -120), {}), middle) << "a plain wheel scrolls the list, not the path";
    EXPECT_GT(wheel(QPoint(0, -120), Qt::ShiftModifier), middle);
}
