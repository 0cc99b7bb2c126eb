#pragma once

#include "config/theme/app_theme.h"
#include "core/date_time.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace lease {

// "Jan 5, 2024 - 2025" when both ends fall on the same month and day, the one date when they are the
// same day, else both dates in full.
QString formatCompactContractDateRange(const core::DateTime &start, const core::DateTime &end);

// A contract's card with a status tab above it once the contract is no longer simply active: ended,
// terminated, or paid up to its end and waiting for an action.
class ContractStatusContainer : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<core::DateTime> contractEndedOn;
        std::optional<core::DateTime> contractEndDate;
        int contractDuration = 0;
        int totalDurationPaidFor = 0;
        std::optional<QRgb> backgroundColor;
    };
    ContractStatusContainer(QWidget *child, const Options &options, const Theme &theme,
        const std::function<QString(const QString &)> &text, QWidget *parent = nullptr);

    // The tab's text; empty while the contract is active.
    QString statusText() const { return m_text; }
    // The status colour of a dark or light theme.
    static QRgb actionRequiredColor(bool dark);

private:
    QString m_text;
};

// A contract's summary card: its payment count, tenant, property, collected amount and paid
// duration.
class SummarySectionWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString tenantName;
        QString propertyName;
        std::optional<QString> propertyType;
        QString collectedAmount;
        int totalDurationPaidFor = 0;
        int contractDuration = 0;
        int paymentCount = 0;
        // In place of the tenant and property items.
        QWidget *tenantPropertyPath = nullptr;
    };
    SummarySectionWidget(const Options &options, const Theme &theme,
        const std::function<QString(const QString &)> &text, QWidget *parent = nullptr);

    // "3/12 Months", or "3 Months" for a contract without a duration.
    static QString paidDuration(int paid, int duration, const QString &monthsText);
    // "1 Payment", "2 Payments".
    static QString paymentsBadge(int count, const std::function<QString(const QString &)> &text);
};

// The head of an ongoing contract on the ledger: its header line, 8 px, the summary card, and the
// footer (the payment actions) 8 px below when given.
class DocumentHeaderWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The contract's header line (number, term, status and actions), made by the caller.
        QWidget *contractHeader = nullptr;
        QString contractId;
        // Its property line is made from propertyName and isPropertyLoading.
        SummarySectionWidget::Options summary;
        std::optional<QString> propertyName;
        bool isPropertyLoading = false;
        QWidget *footer = nullptr;
    };
    DocumentHeaderWidget(Options options, const Theme &theme,
        const std::function<QString(const QString &)> &text, QWidget *parent = nullptr);

    const QString &contractId() const { return m_contractId; }
    // "Loading..." while the property loads, else its name, else "Unknown Property".
    static QString propertyLine(bool isPropertyLoading, const std::optional<QString> &propertyName,
        const std::function<QString(const QString &)> &text);

private:
    QString m_contractId;
};

} // namespace lease
