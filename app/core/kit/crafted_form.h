#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace core {

class CraftedDropdownField;
class CraftedTextFormField;

// The fields of one form. Validating runs every field's rule (so every error shows at once) and puts
// the keyboard focus in the first field, in the order added, that has one.
class CraftedForm : public QObject {
    Q_OBJECT
public:
    explicit CraftedForm(QObject *parent = nullptr);

    void add(CraftedTextFormField *field);
    // A dropdown with its rule: the error the rule gives for the value, or none.
    void add(CraftedDropdownField *dropdown, std::function<std::optional<QString>(const QVariant &)> rule);
    // Any other control: `validate` shows its error and returns whether it is valid.
    void add(QWidget *control, std::function<bool()> validate);
    // True when every field is valid; otherwise the first invalid one has the focus.
    bool validate();
    // The first field that failed the last validation, or none.
    QWidget *firstInvalid() const { return m_firstInvalid; }

private:
    struct Entry {
        QPointer<QWidget> control;
        std::function<bool()> validate;
    };
    QList<Entry> m_entries;
    QPointer<QWidget> m_firstInvalid;
};

} // namespace core
