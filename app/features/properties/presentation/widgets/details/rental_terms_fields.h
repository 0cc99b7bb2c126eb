#pragma once

#include "features/lease/domain/entities/rental_policy.h"

#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace core {
class CraftedTextFormField;
}

namespace properties {

// The translated title of a term ("Grace period", "Late fee", "Security deposit").
QString rentalTermTitle(lease::RentalTermKind kind);
// A term as display text: "None" unless custom; days, a multiple of the monthly rent, a percent of
// the rent due, or an amount with its currency ("ETB" without one).
QString rentalTermValue(lease::RentalTermKind kind, const lease::RentalTermSetting &setting);
// "#,##0.##": thousands grouped with commas, at most two decimals, none when whole.
QString groupedAmountText(double value);
// The first text of a term's value field: empty without a value; a deposit always with a decimal
// part (1000 shows "1000.0"), the other terms whole values without one.
QString rentalTermInputText(lease::RentalTermKind kind, std::optional<double> value);
// Why a custom value cannot be kept, or none: the value as typed (commas allowed) checked with the
// term's limits; a late fee must be whole whatever its basis.
std::optional<QString> rentalTermInputError(lease::RentalTermKind kind, const QString &text,
    lease::RentalAmountBasis basis, const QString &currencyCode);

// The editor of one or more rental terms: for each, whether it is inherited, custom or none, what it
// would inherit and from where, and for a custom term its basis, value and whether new leases
// include it. Every change goes to onChanged as the whole policy.
class RentalTermsFields : public QWidget {
    Q_OBJECT
public:
    struct Options {
        lease::RentalPolicy policy;
        lease::RentalPolicy inherited;
        QString currencyCode = QStringLiteral("ETB");
        bool allowInherit = true;
        std::vector<lease::RentalTermKind> kinds {
            lease::RentalPolicy::kinds.begin(), lease::RentalPolicy::kinds.end()};
        bool showIncludeInLease = true;
    };

    explicit RentalTermsFields(Options options, QWidget *parent = nullptr);

    const lease::RentalPolicy &policy() const { return m_options.policy; }
    // Checks every custom value and shows the message under each that fails.
    bool validate();
    void setEnabledForInput(bool enabled);

    std::function<void(const lease::RentalPolicy &)> onChanged;

private:
    struct Change {
        std::optional<std::optional<double>> amount;
        std::optional<lease::RentalAmountBasis> basis;
        std::optional<std::optional<bool>> includeInLease;
        std::optional<lease::RentalTermMode> mode;
    };
    QWidget *buildSection(lease::RentalTermKind kind);
    void rebuildSection(lease::RentalTermKind kind);
    void change(lease::RentalTermKind kind, const Change &change, bool rebuild);

    Options m_options;
    QMap<lease::RentalTermKind, QWidget *> m_sections;
    QMap<lease::RentalTermKind, core::CraftedTextFormField *> m_inputs;
    QWidget *m_grid = nullptr;
    bool m_inputEnabled = true;
};

} // namespace properties
