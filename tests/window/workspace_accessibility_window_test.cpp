// Every control of the pages, sheets and dialogs: named for a screen reader and reached by Tab.

#include "window/lease_workspace_fixture.h"

namespace windowtest {
namespace {

// What a screen reader says of a control: its accessible name, else the text it shows.
QString spokenName(const QWidget *control)
{
    QString name;
    if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(control)))
        name = face->text(QAccessible::Name);
    if (name.trimmed().isEmpty())
        if (auto *field = qobject_cast<const QLineEdit *>(control))
            name = field->placeholderText();
    if (name.trimmed().isEmpty())
        if (auto *button = qobject_cast<const QAbstractButton *>(control))
            name = button->text();
    return name.trimmed();
}

bool showsHand(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor;
}

// A piece of a standard control that the control itself names and reaches: a combo box's editor,
// a spin box's field, a tab bar's scroll arrows, a scroll area's bars, an item view's viewport, a
// scrolling strip's arrows (Tab walks the strip's content and scrolls it into view).
bool isPartOfAControl(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto *strip = qobject_cast<const core::ScrollHintStrip *>(up))
            if (widget == strip->backArrow() || widget == strip->forwardArrow())
                return true;
        if (qobject_cast<const QComboBox *>(up) || qobject_cast<const QAbstractSpinBox *>(up)
            || qobject_cast<const QTabBar *>(up))
            return true;
        if (qobject_cast<const QScrollBar *>(widget) && qobject_cast<const QAbstractScrollArea *>(up))
            return true;
        // An item view's viewport, which shows the hand while the pointer is over a drawn card: the
        // view is the control.
        if (auto *view = qobject_cast<const QAbstractItemView *>(up); view && view->viewport() == widget)
            return true;
        // Inside a clickable control that takes the focus: the control speaks for it.
        if (showsHand(widget) && !qobject_cast<const QAbstractButton *>(widget) && showsHand(up)
            && (up->focusPolicy() & Qt::TabFocus))
            return true;
    }
    return false;
}

// A row drawn as a button that shows neither the hand nor takes the focus, around widgets of its
// own (a switch, a dropdown, a value): a frame, not a control; what it holds is surveyed itself.
bool isAFrameOnly(const QWidget *widget)
{
    // A toast is read out as it comes and leaves by itself; a click only sends it away sooner.
    if (qobject_cast<const core::ToastCard *>(widget))
        return true;
    return qobject_cast<const QAbstractButton *>(widget) && !showsHand(widget)
        && !widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
}

// A day of a month grid: Tab reaches the grid's one focused day, the arrows move between the days.
bool isReachedByArrows(const QWidget *control)
{
    const auto *grid = qobject_cast<const core::CalendarMonthGrid *>(control->parentWidget());
    if (!grid)
        return false;
    for (const QWidget *day : grid->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (day->focusPolicy() & Qt::TabFocus)
            return true;
    return false;
}

// The visible, enabled controls a user acts on: the standard ones, the kit's, and whatever shows
// the hand cursor.
QList<QWidget *> actionableControls(QWidget &window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (!widget->isVisible() || !widget->isEnabled() || widget->width() <= 0 || widget->height() <= 0)
            continue;
        const bool standard = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
            || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSlider *>(widget)
            || qobject_cast<QAbstractItemView *>(widget);
        const bool kit = QLatin1String(widget->metaObject()->className()).contains(QLatin1String("Crafted"))
            && widget->focusPolicy() != Qt::NoFocus;
        if ((standard || kit || showsHand(widget)) && !isPartOfAControl(widget))
            controls << widget;
    }
    return controls;
}

// The control's class and name, with the nearest named widgets above it.
QString controlPath(const QWidget *control)
{
    QStringList names;
    for (const QWidget *up = control->parentWidget(); up && names.size() < 3; up = up->parentWidget())
        if (!up->objectName().isEmpty())
            names.prepend(up->objectName());
    const QString self
        = control->objectName().isEmpty() ? QStringLiteral("(unnamed)") : control->objectName();
    return names.join(QLatin1Char('/')) + QLatin1Char('/') + self + QLatin1Char(' ')
        + QLatin1String(control->metaObject()->className()) + QStringLiteral(" \"") + spokenName(control)
        + QLatin1Char('"');
}

// The controls of the shown pages, sheets and dialogs, each listed once with the first place it
// was seen: those without a name, those Tab does not reach, and what Tab stops at that says
// nothing (a scroll area or frame that takes the focus).
class ControlSurvey {
public:
    ControlSurvey(QWidget &window, std::function<void()> settle)
        : m_window(window), m_settle(std::move(settle))
    {
    }

    void look(const QString &place)
    {
        m_settle();
        waitUntil([] { return false; }, 400ms);
        for (QWidget *shown : shownWindows(m_window)) {
            for (QWidget *control : actionableControls(*shown)) {
                const QString where = controlPath(control);
                if (spokenName(control).isEmpty())
                    m_unnamed.try_emplace(where, place);
                const QWidget *focused = control->focusProxy() ? control->focusProxy() : control;
                if (!(focused->focusPolicy() & Qt::TabFocus) && !isAFrameOnly(control)
                    && !isReachedByArrows(control))
                    m_untabbable.try_emplace(where, place);
            }
            for (QWidget *stop : shown->findChildren<QWidget *>()) {
                if (!stop->isVisible() || !stop->isEnabled() || stop->focusProxy()
                    || !(stop->focusPolicy() & Qt::TabFocus) || isPartOfAControl(stop))
                    continue;
                if (spokenName(stop).isEmpty())
                    m_silent.try_emplace(controlPath(stop), place);
            }
        }
    }

    void report() const
    {
        const auto listed = [](const std::map<QString, QString> &offenders) {
            QStringList lines;
            for (const auto &[control, place] : offenders)
                lines << place + QStringLiteral(": ") + control;
            return lines.join(QLatin1Char('\n')).toStdString();
        };
        EXPECT_TRUE(m_unnamed.empty()) << "without a name:\n" << listed(m_unnamed);
        EXPECT_TRUE(m_untabbable.empty()) << "not reached by Tab:\n" << listed(m_untabbable);
        EXPECT_TRUE(m_silent.empty()) << "Tab stops that say nothing:\n" << listed(m_silent);
    }

private:
    QWidget &m_window;
    std::function<void()> m_settle;
    std::map<QString, QString> m_unnamed;
    std::map<QString, QString> m_untabbable;
    std::map<QString, QString> m_silent;
};

// Every control a user acts on across the program's pages, with seeded data, tells a screen reader
// what it is and is reached by Tab; nothing Tab stops at is silent.
TEST_F(LeaseWorkspaceWindowTest, EveryControlOnThePagesHasANameAndAKeyboardPath)
{
    m_window->resize(1600, 900);
    ControlSurvey survey(*m_window, [&] { settle(); });
    for (const char *location : {"/home", "/reminders", "/tenants", "/settings", "/backup", "/backup/import",
             "/team-management", "/help-support", "/edit-profile", "/tenants/new", "/properties/new"}) {
        router().go(QString::fromLatin1(location));
        survey.look(QString::fromLatin1(location));
    }
    // A phone's width: the bottom bar and the pages' narrow layouts.
    m_window->resize(420, 860);
    for (const char *location : {"/home", "/reminders", "/tenants", "/settings", "/properties"}) {
        router().go(QString::fromLatin1(location));
        survey.look(QStringLiteral("narrow ") + QString::fromLatin1(location));
    }
    m_window->resize(1600, 900);
    router().go(QStringLiteral("/properties"));
    settle();
    survey.look(QStringLiteral("catalogue"));
    for (const QString &level :
        {QStringLiteral("Bole Site"), QStringLiteral("Tower A"), QStringLiteral("1st Floor")}) {
        openRow(level);
        survey.look(QStringLiteral("catalogue ") + level);
    }
    openRoom(QStringLiteral("103"), 3, false);
    const QStringList tabs {
        QStringLiteral("asset"), QStringLiteral("tenant"), QStringLiteral("lease"), QStringLiteral("ledger")};
    for (int tab = 0; tab < int(tabs.size()); ++tab) {
        workspace()->showTab(tab);
        survey.look(QStringLiteral("workspace ") + tabs[tab]);
    }
    survey.report();
}

// The sheets, dialogs and menus a landlord opens, each reached as a user reaches it, tell a screen
// reader what their controls are and are walked by Tab.
TEST_F(LeaseWorkspaceWindowTest, EveryControlOnTheSheetsAndDialogsHasANameAndAKeyboardPath)
{
    ASSERT_NO_FATAL_FAILURE(seedLateFeeAndExpense());
    m_window->resize(1600, 900);
    ControlSurvey survey(*m_window, [&] { settle(); });
    const auto go = [&](const QString &location) {
        return [this, location] {
            router().go(location);
            settle();
        };
    };
    const auto ledger = [&] { openRoom(QStringLiteral("103"), 3, false); };
    const auto ledgerOf104 = [&] { openRoom(QStringLiteral("104"), 3, false); };
    // The shown control whose name starts so, clicked.
    const auto clickStarting = [&](const QString &start) {
        QString found;
        waitUntil(
            [&] {
                for (QWidget *widget : shown<QWidget>())
                    if (nameOf(widget).startsWith(start) && widget->isEnabled())
                        found = nameOf(widget);
                return !found.isEmpty();
            },
            15s);
        return click(found.isEmpty() ? start : found);
    };
    const auto clicks = [&](QStringList names) {
        return [&, names] {
            for (const QString &name : names)
                if (!click(name))
                    return false;
            return true;
        };
    };
    struct Sheet {
        QString name;
        std::function<void()> reach;
        std::function<bool()> open;
    };
    const std::vector<Sheet> sheets {
        {QStringLiteral("record payment"), ledger, clicks({QStringLiteral("Record Payment")})},
        {QStringLiteral("record payment on a day of its own"), ledger,
            [&] {
                return click(QStringLiteral("Record Payment"))
                    && clickStarting(QStringLiteral("Select Custom Date"))
                    && waitFor(QStringLiteral("Payment Date"));
            }},
        {QStringLiteral("the payment's day"), ledger,
            [&] {
                return click(QStringLiteral("Record Payment"))
                    && clickStarting(QStringLiteral("Select Custom Date"))
                    && key(QStringLiteral("Payment Date"), Qt::Key_Space)
                    && waitUntil(
                        [] {
                            QWidget *focus = QApplication::focusWidget();
                            return focus && qobject_cast<core::CalendarMonthGrid *>(focus->parentWidget());
                        },
                        10s);
            }},
        {QStringLiteral("payment details"), ledger,
            [&] { return clickStarting(QStringLiteral("Payment Details: Paid")); }},
        {QStringLiteral("contract actions"), ledger, clicks({QStringLiteral("Actions")})},
        {QStringLiteral("rent terms"), ledger,
            [&] { return clickStarting(QStringLiteral("Edit agreement: ")); }},
        {QStringLiteral("ledger reports"), ledger, clicks({QStringLiteral("Reports")})},
        {QStringLiteral("deposit"), ledger,
            clicks({QStringLiteral("Expenses & deposit"), QStringLiteral("Record deposit received")})},
        {QStringLiteral("dashboard reports"), go(QStringLiteral("/home")),
            clicks({QStringLiteral("Reports")})},
        {QStringLiteral("report downloads"), go(QStringLiteral("/home")),
            clicks({QStringLiteral("Reports"), QStringLiteral("Download report")})},
        {QStringLiteral("report properties"), go(QStringLiteral("/home")),
            [&] {
                return clicks({QStringLiteral("Reports"), QStringLiteral("Download report"),
                           QStringLiteral("Monthly report (PDF)")})()
                    && waitFor(QStringLiteral("Select properties"), 30s);
            }},
        {QStringLiteral("tax preview"), go(QStringLiteral("/home")),
            [&] {
                // The tax report is the menu's first entry, which takes the focus as it opens.
                return key(QStringLiteral("Reports"), Qt::Key_Space)
                    && waitUntil(
                        [] {
                            QWidget *focus = QApplication::focusWidget();
                            return focus && nameOf(focus) == QStringLiteral("Tax report");
                        },
                        10s)
                    && keyToFocus(Qt::Key_Return) && waitFor(QStringLiteral("Select properties"), 30s)
                    && click(QStringLiteral("Confirm")) && click(QStringLiteral("Calculate & Preview Tax"))
                    && waitFor(QStringLiteral("Generate PDF"), 60s);
            }},
        {QStringLiteral("send"), go(QStringLiteral("/properties")), clicks({QStringLiteral("Send")})},
        {QStringLiteral("receive"), go(QStringLiteral("/properties")), clicks({QStringLiteral("Receive")})},
        {QStringLiteral("advanced filters"), go(QStringLiteral("/properties")),
            clicks({QStringLiteral("Advanced Filters")})},
        {QStringLiteral("card menu"), go(QStringLiteral("/properties")),
            clicks({QStringLiteral("More actions for 102")})},
        {QStringLiteral("add choices"), go(QStringLiteral("/properties")),
            clicks({QStringLiteral("Add Room")})},
        {QStringLiteral("bulk rooms"), go(QStringLiteral("/properties")),
            [&] {
                return click(QStringLiteral("Add Room"))
                    && clickStarting(QStringLiteral("Create Multiple Rooms"));
            }},
        {QStringLiteral("tenant form"), go(QStringLiteral("/properties")),
            [&] {
                // The free room's card asks for its tenant; the tenant tab it opens offers the form.
                if (!click(QStringLiteral("Add Tenant")))
                    return false;
                settle();
                return !named(QStringLiteral("Add Tenant")) || click(QStringLiteral("Add Tenant"));
            }},
        {QStringLiteral("new room"), go(QStringLiteral("/properties")),
            [&] {
                return click(QStringLiteral("Add Room")) && clickStarting(QStringLiteral("Add Single Room"));
            }},
        {QStringLiteral("extend the contract"), ledger,
            [&] { return click(QStringLiteral("Actions")) && clickStarting(QStringLiteral("Extend")); }},
        {QStringLiteral("late fee settlement"), ledgerOf104,
            [&] {
                // The first month paid today with its fee left owed, then the fee settled.
                return click(QStringLiteral("Record Payment")) && clickStarting(QStringLiteral("Today, "))
                    && click(QStringLiteral("Add fee owed")) && click(QStringLiteral("Confirm payment"))
                    && waitUntil([&] { return !named(QStringLiteral("Confirm payment")); }, 15s)
                    && steady(QStringLiteral("Payment Details: Paid · Late"))
                    && click(QStringLiteral("Payment Details: Paid · Late"))
                    && clickStarting(QStringLiteral("Settle late fee: "));
            }},
        {QStringLiteral("who paid the expense"), ledgerOf104,
            [&] {
                return click(QStringLiteral("Expenses & deposit"))
                    && clickStarting(QStringLiteral("Broken window, "));
            }},
        {QStringLiteral("restore"), go(QStringLiteral("/backup")), clicks({QStringLiteral("Replace All")})},
        {QStringLiteral("theme colour"), go(QStringLiteral("/settings")),
            clicks({QStringLiteral("Theme Color")})},
        {QStringLiteral("new owner"), go(QStringLiteral("/owners")), clicks({QStringLiteral("Add Owner")})},
        {QStringLiteral("new expense"), go(QStringLiteral("/expenses")),
            clicks({QStringLiteral("Add Expense")})},
    };
    for (const Sheet &sheet : sheets) {
        SCOPED_TRACE(sheet.name.toStdString());
        sheet.reach();
        if (sheet.open())
            survey.look(sheet.name);
        else
            ADD_FAILURE() << "not opened: " << names().toStdString();
        closeSheets();
    }
    survey.report();
}

} // namespace
} // namespace windowtest
