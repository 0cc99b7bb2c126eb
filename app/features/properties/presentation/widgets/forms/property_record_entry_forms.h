#pragma once

#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/settings/domain/app_settings.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLineEdit;
class QPushButton;

namespace catalogue {
class PropertyLogEntryController;
}

namespace core {
class AppPreferenceSwitchTile;
class CraftedChip;
class CraftedTextFormField;
} // namespace core

namespace properties {

class ChipWrap;
class PropertyLogEntryCard;

// The check of a log amount: blank passes for issues and is required for expenses; otherwise a
// finite number above 0 once the group separators are gone.
std::optional<QString> logAmountError(const QString &text, bool expense);
// The check of an owner's e-mail (blank passes) and ownership share (blank passes, else 0 to 100).
std::optional<QString> ownerEmailError(const QString &text);
std::optional<QString> ownershipShareError(const QString &text);
// A stored share as the landlord types it: 40 reads "40", 12.5 reads "12.5".
QString ownershipShareText(double share);

// The drafts of an expense or issue entry controller: a heading, the template chips, one card per
// draft and, unless an existing log is corrected, a button adding a blank draft. It holds nothing of
// its own: sync() brings it in line with the controller after each change.
class PropertyLogEntryForm : public QWidget {
    Q_OBJECT
public:
    PropertyLogEntryForm(catalogue::PropertyLogEntryController &controller, QString currency,
        QList<settings::PropertyLogTemplate> templates, QWidget *parent = nullptr);

    void sync();
    // Runs the checks of every card; true when all pass.
    bool validate();
    PropertyLogEntryCard *card(const QString &draftId) const { return m_cards.value(draftId); }

private:
    catalogue::PropertyLogEntryController &m_controller;
    QString m_currency;
    QList<settings::PropertyLogTemplate> m_templates;
    QList<core::CraftedChip *> m_chips;
    QWidget *m_cardsBox = nullptr;
    QHash<QString, PropertyLogEntryCard *> m_cards;
    QPushButton *m_add = nullptr;
};

// One draft: title, description, amount, the day it is recorded for and whether it is paid or
// resolved. A saved draft, or any while the controller saves, is read only.
class PropertyLogEntryCard : public QWidget {
    Q_OBJECT
public:
    PropertyLogEntryCard(catalogue::PropertyLogEntryController &controller, QString draftId,
        const QString &currency, QWidget *parent = nullptr);

    void sync();
    bool validate();
    core::CraftedTextFormField *titleField() const { return m_title; }
    core::CraftedTextFormField *amountField() const { return m_amount; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    catalogue::PropertyLogEntryController &m_controller;
    QString m_id;
    bool m_syncing = false;
    core::CraftedTextFormField *m_title, *m_description, *m_amount;
    QWidget *m_remove, *m_saved;
    QWidget *m_date;
    core::AppPreferenceSwitchTile *m_status;
    QGridLayout *m_when;
    bool m_whenSideBySide = false;
};

// Controls in a wrapping row: from 700 wide two single-line fields share a row, (W − 12) / 2 each;
// every other control, and every control below 700, takes the whole width.
class PropertyRecordFormFields : public QWidget {
    Q_OBJECT
public:
    struct Control {
        QWidget *widget;
        bool singleLine = true;
    };
    explicit PropertyRecordFormFields(QList<Control> controls, QWidget *parent = nullptr);
    bool isTwoColumn() const { return m_twoColumn; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool twoColumn);

    QList<Control> m_controls;
    QGridLayout *m_grid;
    bool m_twoColumn = false;
};

// One owner's fields over the caller's editors: name (required), e-mail, phone, share and the
// primary-contact switch.
class PropertyOwnerEntryForm : public QWidget {
    Q_OBJECT
public:
    PropertyOwnerEntryForm(QLineEdit *name, QLineEdit *email, QLineEdit *phone, QLineEdit *percentage,
        bool primary, std::function<void(bool)> onPrimary, QWidget *parent = nullptr);
    bool validate();
    void setPrimary(bool primary);
    // Hands the caller's editors back before this form goes, so that a form built in its place
    // keeps them.
    void releaseEditors();

private:
    QList<core::CraftedTextFormField *> m_fields;
    core::AppPreferenceSwitchTile *m_primary;
};

// The save action of the record forms: a save icon, or a spinner while busy; without an action it
// is disabled.
class PropertyRecordSaveButton : public PropertyActionButton {
    Q_OBJECT
public:
    explicit PropertyRecordSaveButton(QWidget *parent = nullptr);
    void setState(const QString &label, bool enabled, bool busy);
};

} // namespace properties
