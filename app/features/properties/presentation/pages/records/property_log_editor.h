#pragma once

#include "features/properties/presentation/pages/records/property_record_actions.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace core {
class CraftedTextFormField;
}

namespace properties {

class PropertyActionButton;

// The editor of one expense or issue of a property: title, description and, for an expense, its
// amount. Bad input is named beside its field and writes nothing; a save that failed can be sent
// again and writes the same entry (a new one is not added twice).
class PropertyLogEditor : public QWidget {
    Q_OBJECT
public:
    PropertyLogEditor(PropertyRecordServices services, QString propertyId, core::LogType type,
        std::optional<PropertyLogModel> existing, QWidget *parent = nullptr);
    ~PropertyLogEditor() override;

    QCoro::Task<> save();
    bool isSaving() const { return m_saving; }

    // Told when the editor closes: whether something was saved.
    std::function<void(bool saved)> onClose;

private:
    std::optional<QString> amountError(const QString &text) const;

    PropertyRecordServices m_services;
    QString m_propertyId;
    core::LogType m_type;
    std::optional<PropertyLogModel> m_existing;
    // The id a new entry keeps across retries, and whether it has been written once.
    QString m_newId;
    bool m_written = false;
    bool m_saving = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    core::CraftedTextFormField *m_title = nullptr, *m_description = nullptr, *m_amount = nullptr;
    QLabel *m_error = nullptr;
    PropertyActionButton *m_save = nullptr;
};

} // namespace properties
