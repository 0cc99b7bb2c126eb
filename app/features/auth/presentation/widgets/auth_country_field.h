#pragma once

#include "config/theme/app_theme.h"
#include "core/country.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace core {
class CraftedDropdownField;
}

namespace auth {

// The country picker of the account forms: a searchable list of "name (dial code)", so a country is
// found by either; compact shows the country's code in the closed field.
class AuthCountryField : public QWidget {
    Q_OBJECT
public:
    AuthCountryField(const Theme &theme, QList<core::Country> countries,
        std::optional<core::Country> selected, bool compact,
        std::function<void(const core::Country &)> onChanged, QWidget *parent = nullptr);
    core::CraftedDropdownField *dropdown() const { return m_dropdown; }

    // The text a country is listed and searched under.
    static QString listLabel(const core::Country &country);

private:
    QList<core::Country> m_countries;
    core::CraftedDropdownField *m_dropdown;
};

// The start of a phone field: the phone icon and, after it, the dial code the number is sent with
// (none: the icon alone).
class AuthPhonePrefix : public QWidget {
    Q_OBJECT
public:
    explicit AuthPhonePrefix(std::optional<QString> dialCode = std::nullopt, QWidget *parent = nullptr);
    void setDialCode(const std::optional<QString> &dialCode);
    std::optional<QString> dialCode() const { return m_dialCode; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_dialCode;
};

} // namespace auth
