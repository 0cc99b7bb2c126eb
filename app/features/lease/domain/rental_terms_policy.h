#pragma once

#include "core/json_utils.h"
#include "features/lease/domain/entities/rental_policy.h"
#include "features/lease/domain/rent_schedule_records.h"

#include <QList>
#include <QString>

#include <optional>

namespace lease {

// One property of a hierarchy walk: its id, its name and its own policy.
struct RentalPolicyEntry {
    QString id;
    QString name;
    RentalPolicy terms;
};

// Decoding, validation, hierarchy resolution and lease snapshots of rental policies. Every
// operation returns a new value.
class RentalTermsPolicy {
public:
    // Absent text gives the default policy (every term inherited).
    [[nodiscard]] static RentalResult<RentalPolicy> decode(const std::optional<QString> &json);
    // Validates (not as a snapshot) before writing.
    [[nodiscard]] static RentalResult<QString> encode(const RentalPolicy &policy);
    // A snapshot may not hold an inherited term.
    [[nodiscard]] static RentalResult<void> validate(const RentalPolicy &policy, bool snapshot = false);
    // Only custom settings are checked.
    [[nodiscard]] static RentalResult<void> validate(const RentalTermSetting &setting, RentalTermKind kind);

    [[nodiscard]] static RentalResult<RentalTermSetting> settingFromJson(const core::OrderedJson &json);
    static core::OrderedJson settingToJson(const RentalTermSetting &setting);

    // The entries run from the nearest property up to its ancestors; terms nobody sets become none.
    static RentalPolicy resolve(const QList<RentalPolicyEntry> &entries);
    // Late fee and deposit as fixed amounts in the lease currency; months is the payment cycle
    // (0 without one) and rent the rent per cycle (0 without one).
    [[nodiscard]] static RentalResult<RentalPolicy> snapshot(
        const RentalPolicy &policy, const QString &currency, int months, double rent);
    // Adds the property's include-in-lease terms that the lease neither sets nor declined.
    static RentalPolicy includeMissingDefaults(const RentalPolicy &lease, const RentalPolicy &property);
    // The terms a new lease starts with: those marked include-in-lease.
    static RentalPolicy leaseDraftDefaults(const RentalPolicy &policy);

    static QString kindName(RentalTermKind kind);
};

} // namespace lease
