#pragma once

#include "core/date_time.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/lease/domain/lease_action.h"
#include "features/properties/models/property_model.h"
#include "read_model/rows/pms_sql.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace pms {

struct ReminderReadRequest {
    QString ownerId;
    QString userId;
    bool isLandlord = false;
    ReminderViewType viewType = ReminderViewType::allDue;
    // The period kind last chosen: monthly or yearly.
    ReminderViewType periodViewType = ReminderViewType::monthly;
    core::DateTime selectedMonth;
    core::DateTime selectedYear;
    QString search;
    // Set once the user chose a view or a period; a search then stays within the view.
    bool searchWithinView = false;
    int limit = 60;
    int dueSoonDays = 3;

    // The chosen month or year in the active calendar, as [start, end); nothing for other kinds.
    std::optional<std::pair<core::DateTime, core::DateTime>> period() const;

    bool operator==(const ReminderReadRequest &) const = default;
};

// The keyset position after a row: its due date as stored, its contract and its term.
struct ReminderPageCursor {
    QString dueDate;
    QString contractId;
    qint64 termIndex = 0;

    bool operator==(const ReminderPageCursor &) const = default;
};

// One projected due term with its lease, tenant and property.
struct ReminderReadRow {
    QString termId;
    qint64 termIndex = 0;
    // The local calendar day of the due moment.
    core::DateTime dueDate;
    // The due moment as the projection stored it; pages continue after it.
    QString storedDueDate;
    double amount = 0;
    std::optional<double> proRatedAmount;
    qint64 cycleMonths = 1;
    qint64 totalDurationPaidFor = 0;
    qint64 contractDuration = 0;
    bool isFinished = false;
    lease::ContractModel contract;
    lease::AgreementModel agreement;
    lease::TenantModel tenant;
    properties::PropertyModel property;
    std::vector<properties::PropertyModel> hierarchy;

    static ReminderReadRow fromMap(const pms::Row &row);
    [[nodiscard]] ReminderReadRow copyWithHierarchy(std::vector<properties::PropertyModel> chain) const;
    QVariantMap toUiMap() const;
    ReminderPageCursor cursor() const;

    bool operator==(const ReminderReadRow &) const = default;
};

struct ReminderDashboardCounts {
    qint64 totalCount = 0;
    qint64 overdueCount = 0;
    qint64 dueTodayCount = 0;
    qint64 finishedCount = 0;

    bool operator==(const ReminderDashboardCounts &) const = default;
};

struct FinancialAggregate {
    qint64 paymentCount = 0;
    double collected = 0;
    qint64 dueCount = 0;
    double due = 0;
    // The due total, never below 0.
    double outstanding = 0;

    bool operator==(const FinancialAggregate &) const = default;
};

} // namespace pms
