#pragma once

#include "core/date_time.h"
#include "features/leasing/presentation/widgets/rental_labels.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QSpinBox;

namespace core {
class CraftedDatePicker;
}

namespace lease {

class PaymentChoiceCard;

// The earliest new end date of an extension: the day after the end date (its time of day kept),
// else the day after the start plus the months in the user's calendar, else the day after now.
// Days are local calendar days, so a day of 23 or 25 hours moves no boundary.
core::DateTime extendMinimumDate(const core::DateTime &startDate,
    const std::optional<core::DateTime> &endDate, int totalMonths, const core::DateTime &now);

// The same instant of the local calendar day after `day`.
core::DateTime nextCalendarDay(const core::DateTime &day);

// "The contract duration has been fulfilled (12 Months). Please choose an action."
QString contractFulfilmentMessage(const RentalViewContext &context, int totalMonths);

// What to do with a contract whose term is fulfilled: finish (or terminate), extend, renew or a new
// lease; as a full card, or as one "Actions" button that opens the card in a sheet. The card
// changes no data: it hands the choice to its caller's handlers.
class ContractCompletionCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool durationPreferred = false;
        int totalMonths = 0;
        core::DateTime startDate;
        std::optional<core::DateTime> endDate;
        std::function<void()> onFinish;
        std::function<void(int)> onExtendByDuration;
        std::function<void(core::DateTime)> onExtendToDate;
        std::function<void()> onNewLease;
        std::function<void()> onRenew;
        bool showHeader = true;
        bool durationFulfilled = false;
        bool compact = false;
        bool headerAction = false;
        // Replaces the Extend button's own extend options.
        std::function<void()> onExtend;
        // The moment the minimum end date counts from; the clock's now when empty.
        std::function<core::DateTime()> now;
    };
    ContractCompletionCard(RentalViewContext context, Options options, QWidget *parent = nullptr);

    // The sheet of the four actions (compact form); each closes it before its action runs.
    void showActionPicker();
    // The extend options in a sheet; its handlers run after it closed.
    void showExtendOptions();
    // One of its sheets is on screen.
    bool sheetOpen() const { return m_sheetOpen; }

signals:
    void sheetClosed();

private:
    void build();
    // 0 finish, 1 extend, 2 renew, 3 new lease.
    void run(int action);
    static QWidget *fullCard(
        const RentalViewContext &context, const Options &options, const std::function<void(int)> &choose);

    RentalViewContext m_context;
    Options m_options;
    bool m_sheetOpen = false;
};

// Extend to a new total duration in months or to a new end date, checked before the handler runs.
class ExtendOptionsContent : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool durationPreferred = false;
        int totalMonths = 0;
        core::DateTime startDate;
        std::optional<core::DateTime> endDate;
        core::DateTime now;
        std::function<void(int)> onExtendByDuration;
        std::function<void(core::DateTime)> onExtendToDate;
    };
    ExtendOptionsContent(RentalViewContext context, Options options, QWidget *parent = nullptr);

    bool durationMode() const { return m_useDuration; }
    void setDurationMode(bool duration);
    void setSelectedTotalMonths(int months);
    void setSelectedDate(const core::DateTime &date);
    core::DateTime minimumDate() const { return m_minimum; }
    // The Extend button: the handler of the mode, or the reason shown under its control.
    void confirm();
    QString errorText() const;

private:
    void rebuild();
    QString monthsText(int months) const;

    RentalViewContext m_context;
    Options m_options;
    core::DateTime m_minimum;
    bool m_useDuration;
    int m_selectedTotalMonths;
    std::optional<core::DateTime> m_selectedDate;
    // The key of the reason shown under the control.
    std::optional<QString> m_errorKey;
    QPointer<QWidget> m_body;
};

} // namespace lease
