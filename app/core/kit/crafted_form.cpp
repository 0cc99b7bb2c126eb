/*
 * Keeps controls paired with validators and runs them in the order added; the two field-specific
 * overloads wrap their rule in a closure and go through the general one. Controls are held weakly,
 * so one destroyed before validation drops out instead of failing the form.
 */
#include "core/kit/crafted_form.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_text_field.h"

namespace core {

CraftedForm::CraftedForm(QObject *parent) : QObject(parent) { }

void CraftedForm::add(CraftedTextFormField *field)
{
    QPointer<CraftedTextFormField> guard(field);
    add(field, [guard] { return !guard || guard->validate(); });
}

void CraftedForm::add(
    CraftedDropdownField *dropdown, std::function<std::optional<QString>(const QVariant &)> rule)
{
    QPointer<CraftedDropdownField> guard(dropdown);
    add(dropdown, [guard, rule = std::move(rule)] {
        if (!guard)
            return true;
        const std::optional<QString> error = rule ? rule(guard->value()) : std::nullopt;
        guard->setErrorText(error);
        return !error.has_value();
    });
}

void CraftedForm::add(QWidget *control, std::function<bool()> validate)
{
    m_entries.append({control, std::move(validate)});
}

bool CraftedForm::validate()
{
    m_firstInvalid.clear();
    for (const Entry &e : m_entries) {
        if (!e.control)
            continue;
        // The validator runs before the m_firstInvalid test, so a later field still shows its
        // error after an earlier one has failed.
        if (!e.validate() && !m_firstInvalid)
            m_firstInvalid = e.control;
    }
    if (!m_firstInvalid)
        return true;
    if (auto *field = qobject_cast<CraftedTextFormField *>(m_firstInvalid.data()))
        field->editor()->setFocus(Qt::OtherFocusReason);
    else
        m_firstInvalid->setFocus(Qt::OtherFocusReason);
    return false;
}

} // namespace core
