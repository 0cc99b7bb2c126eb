// The column mapping of the spreadsheet-import page: the column choosers, the relation skeleton
// of the linking keys, each lease section's sheet and its link buttons.
#include "features/backup/presentation/pages/excel_import_layout.h"
#include "features/backup/presentation/pages/excel_import_page.h"

#include "config/router/page_subscription.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/details_card.h"
#include "core/kit/kit_theme.h"
#include "features/backup/presentation/widgets/backup_icons.h"
#include "features/backup/presentation/widgets/backup_progress_view.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace backup {

using excel_import::card;
using excel_import::row;

// Reads and writes one of three mappings: `payment` is tested first, then `skeleton`, and
// otherwise the field mapping is used. The reading above and the writing in the callback have to
// test in the same order, or the chooser would show one mapping and change another. The section
// matters for the list of available columns and for setFieldMapping; the other two setters take
// the key alone.
core::CraftedDropdownField *ExcelImportPage::columnChooser(const QString &name, const QString &caption,
    const QString &section, bool payment, const QString &key, bool skeleton, QWidget *parent)
{
    const ColumnMapping &mapping
        = payment ? m_form.paymentMapping() : (skeleton ? m_form.skeletonMapping() : m_form.fieldMapping());
    const std::optional<QString> current = mapping.column(key);
    std::vector<std::pair<QVariant, QString>> entries;
    // An empty optional in the list is the "ignore" entry. It travels through the chooser as an
    // invalid QVariant, which the callback turns back into nullopt to clear the mapping.
    for (const std::optional<QString> &column :
        m_form.availableColumnsForField(section, payment, key, skeleton))
        entries.emplace_back(column ? QVariant(*column) : QVariant(),
            column ? *column : m_context.text(QStringLiteral("importIgnoreColumn")));
    return chooser(
        name, caption, entries, current ? QVariant(*current) : QVariant(),
        [this, section, payment, key, skeleton](const QVariant &data) {
            const std::optional<QString> column
                = data.isValid() ? std::optional(data.toString()) : std::nullopt;
            if (payment)
                m_form.setPaymentMapping(key, column);
            else if (skeleton)
                m_form.setSkeletonMapping(key, column);
            else
                m_form.setFieldMapping(section, key, column);
            // The widgets read the form only while they are made, so the page is rebuilt after the
            // form has changed. That also refreshes the columns offered by the other choosers and
            // the default controls, which depend on whether a column is mapped.
            build();
        },
        parent);
}

// Makes three heading labels and then one row per linking key, each with a column chooser for the
// master sheet and an unlink button. Sections that stay on the master sheet show no chooser of
// their own for these keys, so this is where their column is set.
QList<QWidget *> ExcelImportPage::skeletonRows(QWidget *parent)
{
    auto *title = new QLabel(m_context.text(QStringLiteral("importSkeletonTitle")), parent);
    title->setFont(m_context.theme().text.titleSmall.withWeight(700).font());
    QList<QWidget *> rows {title,
        label(m_context.text(
                  QStringLiteral("importSkeletonSubtitle"), {m_form.masterSheet().value_or(QString())}),
            parent, true),
        label(m_context.text(QStringLiteral("importSkeletonNote")), parent, true)};
    for (const QString &key : m_form.linkingKeys()) {
        // A key without a definition still gets its row, only without the asterisk of a required
        // field.
        const std::optional<FieldDefinition> definition = ExcelImportFormState::fieldDefinition(key);
        const QString fieldLabel = m_context.text(QStringLiteral("importField.") + key);
        auto *name = label(
            fieldLabel + (definition && definition->isRequired ? QStringLiteral(" *") : QString()), parent);
        name->setMinimumWidth(140);
        // "property" is passed for every key, whichever section the field belongs to. The choice
        // is still stored per key, because the skeleton flag sends it to setSkeletonMapping(),
        // which takes no section.
        auto *column = columnChooser(QStringLiteral("importSkeleton_") + key, fieldLabel,
            QStringLiteral("property"), false, key, true, parent);
        name->setBuddy(column);
        rows << row(parent, {name, column, linkButton(key, fieldLabel, true, parent)}, {0, 1, 0});
    }
    return rows;
}

// Lets one lease section read from a sheet of its own. The first entry carries an invalid QVariant
// and means the master sheet, so choosing it removes the section's own sheet.
QWidget *ExcelImportPage::sectionSheetChooser(
    const QString &section, const QString &sectionTitle, QWidget *parent)
{
    std::vector<std::pair<QVariant, QString>> entries {
        {QVariant(), m_context.text(QStringLiteral("importSheetSourceMaster"))}};
    // The master sheet is left out because the first entry already stands for it: with sheets A, B
    // and C and A as master, the list is master, B, C. While no sheet names are known, only the
    // first entry remains.
    for (const QString &sheet : m_form.sheetNames().value_or(QStringList()))
        if (sheet != m_form.masterSheet())
            entries.emplace_back(sheet, m_context.text(QStringLiteral("importSheetNamed"), {sheet}));
    const std::optional<QString> own = m_form.sectionSheet(section).sheetName;
    auto *source = chooser(
        QStringLiteral("importSheetSource_") + section,
        m_context.text(QStringLiteral("importSheetSourceOf"), {sectionTitle}), entries,
        own ? QVariant(*own) : QVariant(),
        [this, section](const QVariant &sheet) {
            m_form.selectSectionSheet(
                section, sheet.isValid() ? std::optional(sheet.toString()) : std::nullopt);
            build();
        },
        parent);
    auto *name = label(m_context.text(QStringLiteral("importSheetSource")), parent);
    name->setMinimumWidth(140);
    name->setBuddy(source);
    return row(parent, {name, source}, {0, 1});
}

// `linked` chooses the text and the object name only; a click toggles the key whatever was passed.
// Callers therefore have to pass the form's present state, or the button would announce the
// opposite of what it does.
QPushButton *ExcelImportPage::linkButton(
    const QString &key, const QString &fieldLabel, bool linked, QWidget *parent)
{
    auto *button = new QPushButton(
        m_context.text(linked ? QStringLiteral("importUnlink") : QStringLiteral("importLink")), parent);
    button->setObjectName((linked ? QStringLiteral("importUnlink_") : QStringLiteral("importLink_")) + key);
    // The visible text is the same on every row, so the accessible name and the tooltip add the
    // field's label to tell the buttons apart.
    button->setAccessibleName(m_context.text(
        linked ? QStringLiteral("importUnlinkNamed") : QStringLiteral("importLinkNamed"), {fieldLabel}));
    button->setToolTip(button->accessibleName());
    button->setFlat(true);
    connect(button, &QPushButton::clicked, this, [this, key] {
        // A true result means the toggle was refused: the user is told that the link is required,
        // and nothing is rebuilt because the page still matches the form.
        if (m_form.toggleLinkingKey(key)) {
            core::ToastOptions o;
            o.isError = true;
            m_context.showToast(this, m_context.text(QStringLiteral("importUnitNameLinkRequired")), o);
            return;
        }
        build();
    });
    return button;
}

// Builds the mapping for either tab from the form's current values: the sheet chooser, then the
// skeleton rows if keys are linked, then each section with its fields. The payments tab has no
// linking keys, section sheets or defaults, which is why `!payments` guards those parts.
QWidget *ExcelImportPage::mappingCard(bool payments, QWidget *parent)
{
    QList<QWidget *> children;
    // The sheet: the master sheet of the lease tab, the payment sheet of the payments tab.
    const std::optional<QStringList> names = payments ? m_form.paymentSheetNames() : m_form.sheetNames();
    const std::optional<QString> chosen = payments ? m_form.paymentSheet() : m_form.masterSheet();
    std::vector<std::pair<QVariant, QString>> sheets;
    // Only the payment sheet can be unset again, through this entry without a value. The master
    // sheet has no such entry, and the callback ignores invalid data for it.
    if (payments)
        sheets.emplace_back(QVariant(), m_context.text(QStringLiteral("importChoose")));
    for (const QString &name : names.value_or(QStringList()))
        sheets.emplace_back(name, name);
    const QString sheetCaption = m_context.text(
        payments ? QStringLiteral("importPaymentSheet") : QStringLiteral("importMasterSheet"));
    auto *sheet = chooser(
        payments ? QStringLiteral("importPaymentSheet") : QStringLiteral("importMasterSheet"), sheetCaption,
        sheets, chosen ? QVariant(*chosen) : QVariant(),
        [this, payments](const QVariant &data) {
            if (payments)
                m_form.selectPaymentSheet(data.isValid() ? std::optional(data.toString()) : std::nullopt);
            else if (data.isValid())
                m_form.selectMasterSheet(data.toString());
            build();
        },
        parent);
    auto *sheetLabel = label(sheetCaption, parent);
    sheetLabel->setBuddy(sheet);
    children << sheetLabel << sheet;
    if (!payments && !m_form.linkingKeys().isEmpty())
        children << skeletonRows(parent);

    const FieldSections &sections
        = payments ? ExcelImportFormState::paymentSections() : ExcelImportFormState::leaseSections();
    // Payment fields wait until the columns of the payment sheet are known; lease sections are
    // listed in any case.
    if (!payments || m_form.paymentColumns()) {
        for (const auto &[section, definition] : sections) {
            const QString sectionTitle = m_context.text(QStringLiteral("importSection.") + section);
            auto *heading = new QLabel(sectionTitle, parent);
            heading->setFont(m_context.theme().text.titleSmall.withWeight(700).font());
            // A section on a sheet of its own matches its rows to the master sheet's by the keys.
            const bool override = !payments && m_form.sectionSheet(section).sheetName.has_value();
            // With no linking key there is nothing to match rows by, so a section on its own sheet
            // then shows a plain heading.
            if (override && !m_form.linkingKeys().isEmpty()) {
                auto *badge = label(m_context.text(QStringLiteral("importKeyMatchingRequired")), parent);
                badge->setObjectName(QStringLiteral("importKeyMatching_") + section);
                QPalette pal = badge->palette();
                pal.setColor(QPalette::WindowText, core::qc(m_context.theme().semantic.warning));
                badge->setPalette(pal);
                children << row(parent, {heading, badge}, {0, 1});
            } else {
                children << heading;
            }
            if (!payments)
                children << sectionSheetChooser(section, sectionTitle, parent);
            for (const auto &[key, field] : definition.fields) {
                const bool linking = !payments && m_form.linkingKeys().contains(key);
                // Payment fields have their own group of texts, so a key used on both tabs can be
                // worded differently: "endDate" on the lease tab looks up "importField.endDate",
                // while a payment key gets "importField.payment." in front.
                const QString fieldLabel = m_context.text(QStringLiteral("importField.")
                    + (payments ? QStringLiteral("payment.") : QString()) + key);
                auto *name
                    = label(fieldLabel + (field.isRequired ? QStringLiteral(" *") : QString()), parent);
                name->setMinimumWidth(140);
                // A field takes one of three forms. Linked and on the master sheet, it shows a
                // note and an unlink button; linked but on a section's own sheet, it needs a
                // chooser for the matching column there; not linked, it gets a chooser and a link
                // button.
                if (linking && !override) {
                    // Its column comes from the relation skeleton above.
                    auto *via
                        = label(m_context.text(QStringLiteral("importMappedViaSkeleton")), parent, true);
                    via->setObjectName(QStringLiteral("importLinked_%1_%2").arg(section, key));
                    children << row(
                        parent, {name, via, linkButton(key, fieldLabel, true, parent)}, {0, 1, 0});
                    continue;
                }
                auto *column = columnChooser(QStringLiteral("importColumn_%1_%2").arg(section, key),
                    fieldLabel, section, payments, key, false, parent);
                name->setBuddy(column);
                QList<QWidget *> line {name, column};
                // The warning colour and the caption mark a column whose values have to match the
                // master sheet's, as this section's rows are found by them.
                if (linking) {
                    QPalette pal = name->palette();
                    pal.setColor(QPalette::WindowText, core::qc(m_context.theme().semantic.warning));
                    name->setPalette(pal);
                    column->setCaption(m_context.text(QStringLiteral("importMatchRequired"), {fieldLabel}));
                }
                const ColumnMapping &mapping = m_form.fieldMapping();
                // A default is offered only while no column is mapped. Mapping one rebuilds the
                // page, and the default controls are gone from the row.
                if (!payments && field.supportsDefault.value_or(false) && !mapping.column(key)) {
                    // "endDate" gets a date; every other field that supports a default falls to
                    // the payment cycle below. A new field with supportsDefault needs a branch of
                    // its own here, or its row would edit the payment cycle.
                    if (key == QLatin1String("endDate")) {
                        auto *set = new QCheckBox(m_context.text(QStringLiteral("importSetDefault")), parent);
                        set->setObjectName(QStringLiteral("importDefaultEndDateSet"));
                        set->setAccessibleName(m_context.text(QStringLiteral("importDefaultEndDate")));
                        set->setChecked(m_form.defaultEndDate().has_value());
                        auto *date = new QDateEdit(parent);
                        date->setObjectName(QStringLiteral("importDefaultEndDate"));
                        date->setAccessibleName(m_context.text(QStringLiteral("importDefaultEndDate")));
                        date->setCalendarPopup(true);
                        date->setMinimumDate(QDate::currentDate());
                        // With no stored default the field shows today's date one year on, as a
                        // proposal only: the form receives it when the box is ticked.
                        date->setDate(m_form.defaultEndDate() ? m_form.defaultEndDate()->toQDateTime().date()
                                                              : QDate::currentDate().addYears(1));
                        date->setEnabled(set->isChecked());
                        // Both signals are connected after the starting values are set, so filling
                        // in the controls does not write a default to the form.
                        const auto apply = [this, set, date] {
                            m_form.setDefaultEndDate(set->isChecked()
                                    ? std::optional(core::DateTime::localMidnight(date->date()))
                                    : std::nullopt);
                        };
                        // Ticking stores the date on show and unticking clears it. The rebuild
                        // then enables or disables the date field to match.
                        connect(set, &QCheckBox::toggled, this, [this, apply] {
                            apply();
                            build();
                        });
                        // No rebuild here: it would replace the date field while the user is still
                        // editing it.
                        connect(date, &QDateEdit::dateChanged, this, apply);
                        line << set << date;
                    } else {
                        // The first entry has no value and clears the default. The others carry
                        // the number of months, so choosing 3 months hands QVariant(3) to the
                        // callback, which stores 3.
                        std::vector<std::pair<QVariant, QString>> cycles {
                            {QVariant(), m_context.text(QStringLiteral("importSetDefault"))}};
                        for (int months : {1, 2, 3, 6, 12})
                            cycles.emplace_back(months,
                                m_context.text(QStringLiteral("importMonths"), {QString::number(months)}));
                        // The form keeps a qint64 while the entries hold int, so the current value
                        // is narrowed to int to have the same type as the entries it is compared
                        // with.
                        const std::optional<qint64> cycle = m_form.defaultPaymentCycle();
                        line << chooser(
                            QStringLiteral("importDefaultCycle"),
                            m_context.text(QStringLiteral("importDefaultCycle")), cycles,
                            cycle ? QVariant(int(*cycle)) : QVariant(),
                            [this](const QVariant &data) {
                                m_form.setDefaultPaymentCycle(
                                    data.isValid() ? std::optional<qint64>(data.toInt()) : std::nullopt);
                                build();
                            },
                            parent);
                    }
                }
                // A linked field on its own sheet gets no button here; its link is removed from
                // its skeleton row above.
                if (!payments && !linking)
                    line << linkButton(key, fieldLabel, false, parent);
                // The chooser takes the spare width. A row with an end date default has five
                // widgets for these four stretches, and row() gives the fifth, the link button, 0.
                children << row(parent, line, {0, 1, 0, 0});
                if (linking)
                    children << label(m_context.text(QStringLiteral("importMustMatchMaster")), parent, true);
            }
        }
    }
    return card(
        m_context.text(payments ? QStringLiteral("importMapPayments") : QStringLiteral("importMapColumns")),
        icons::table, children);
}

} // namespace backup
