#pragma once

#include "core/data_change_notifier.h"
#include "core/enums.h"
#include "features/lease/domain/rental_expense_settlement.h"
#include "features/properties/domain/property_record_kind.h"
#include "features/properties/models/property_model.h"
#include "features/settings/domain/app_settings.h"
#include "read_model/rows/pms_property_records.h"

#include <QSet>
#include <QString>

class QWidget;

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace core {
class DataChangeNotifier;
class UserSession;
} // namespace core

namespace properties {

class PropertyLogRepository;
class PropertyRecordsQuery;
class PropertyRepository;

// The account a record screen was opened for; every write compares it with the live session.
struct PropertyRecordScope {
    QString signature;
    QString ownerId;
    QString userId;
    bool isLandlord = false;

    static PropertyRecordScope of(const core::UserSession &session);
    bool isValid() const { return !ownerId.isEmpty() && !userId.isEmpty(); }
};

// A broken record rule, with the message the user reads.
class PropertyRecordStateError : public std::runtime_error {
public:
    explicit PropertyRecordStateError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The message of a rule error; "Unable to complete this request. Please try again." for any other.
QString propertyRecordError(const std::exception_ptr &error);

// The currency amounts are shown in and its rate from the rental currency.
struct RecordDisplayCurrency {
    QString code;
    double rate = 1.0;
    bool operator==(const RecordDisplayCurrency &) const = default;
};

// What the record commands write through and re-read with.
struct PropertyRecordServices {
    core::UserSession &session;
    // The workspace owner's property as stored (for a team member only one within their grants).
    std::function<QCoro::Task<std::optional<PropertyModel>>(
        bool isLandlord, QString ownerId, QString propertyId, QString userId)>
        propertyForEdit;
    // Re-projects the properties' rows now.
    std::function<QCoro::Task<>(QString ownerId, QStringList propertyIds)> refreshPropertyRows;
    PropertyRecordsQuery &records;
    PropertyRepository &properties;
    PropertyLogRepository &logs;
    core::DataChangeNotifier &notifier;
    // Re-projects the log rows of the properties now.
    std::function<QCoro::Task<>(QString ownerId, QStringList propertyIds)> refreshLogRows;
    // The currency of rental amounts (the settings' base currency).
    std::function<QString()> rentalCurrency;
    // The display currency chosen and its rate from the rental currency; none when it cannot be read.
    std::function<QCoro::Task<std::optional<RecordDisplayCurrency>>()> displayCurrency = {};
    // The settings' expense or issue templates; none: the built-in ones.
    std::function<QList<settings::PropertyLogTemplate>(core::LogType)> logTemplates = {};
    // Every property a new expense or issue may be written to at once.
    std::function<QCoro::Task<std::vector<PropertyModel>>(bool isLandlord, QString ownerId, QString userId)>
        selectableProperties = {};
    // Opens the catalogue at `target`, one of `chain` (the path from the top).
    std::function<void(
        const QObject *context, const QString &target, const std::vector<PropertyModel> &chain)>
        openHierarchy = {};
    // Asks who paid for an expense or issue being resolved; none when the user dismissed it.
    std::function<QCoro::Task<std::optional<lease::RentalExpenseSettlement>>(
        QWidget *context, PropertyLog entry)>
        askFunding = {};
    // Resolves an expense paid within a tenancy, through the contract finances.
    std::function<QCoro::Task<>(PropertyLog shown, lease::RentalExpenseSettlement settlement)>
        resolveThroughTenancy = {};
    // The month (or year) picker at `shown`; the day chosen, none when dismissed.
    std::function<QCoro::Task<std::optional<core::DateTime>>(
        QWidget *context, bool monthly, core::DateTime shown)>
        pickPeriod = {};
};

// Every change of an owner, expense or issue: the account, the property and the record are checked
// again before each write, then the property is re-projected and the change signalled.
class PropertyRecordActions {
public:
    explicit PropertyRecordActions(PropertyRecordServices services) : m(std::move(services)) { }

    static QString scopeChangedMessage()
    {
        return QStringLiteral("Your account or property access changed. Open this page again.");
    }

    QCoro::Task<PropertyModel> checkProperty(PropertyRecordScope scope, QString propertyId);
    QCoro::Task<> saveOwner(PropertyRecordScope scope, QString propertyId, PropertyOwner owner, bool isNew);
    QCoro::Task<> saveLog(PropertyRecordScope scope, PropertyLogModel entry, bool isNew);
    QCoro::Task<> finishLogWritesForProperties(PropertyRecordScope scope, QSet<QString> propertyIds);
    QCoro::Task<> toggleResolved(PropertyRecordScope scope, PropertyRecordKind kind,
        pms::PropertyRecordRow row, std::optional<lease::RentalExpenseSettlement> settlement);
    QCoro::Task<> transferLog(
        PropertyRecordScope scope, PropertyRecordKind kind, pms::PropertyRecordRow row, core::LogType type);
    QCoro::Task<> deleteRecord(PropertyRecordScope scope, PropertyRecordKind kind, pms::PropertyRecordRow row,
        bool refreshAfterWrite = true);
    // After deletions made without a refresh: the touched properties re-projected, one change signalled.
    QCoro::Task<> finishSelectedDeletes(
        PropertyRecordScope scope, PropertyRecordKind kind, QSet<QString> propertyIds);

    static QString tenancySettlementMessage()
    {
        return QStringLiteral(
            "This expense was settled through a tenancy. Change it in the tenancy's ledger.");
    }

private:
    void checkScope(const PropertyRecordScope &scope) const;
    QCoro::Task<pms::PropertyRecordRow> checkRecord(
        PropertyRecordScope scope, PropertyRecordKind kind, QString propertyId, QString recordId);
    QCoro::Task<> changed(PropertyRecordScope scope, QString propertyId, core::DataType type);

    PropertyRecordServices m;
};

} // namespace properties
