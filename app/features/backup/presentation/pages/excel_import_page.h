#pragma once

#include "config/router/page_context.h"
#include "core/kit/focus_place.h"
#include "features/backup/domain/excel_import_form_state.h"
#include "features/backup/presentation/controllers/backup_bloc.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace core {
class CraftedDropdownField;
}

namespace catalogue {
class PropertyBloc;
}

namespace core {
class ModalInputScope;
}

namespace backup {

class BackupProgressView;

// The spreadsheet import at "/backup/import": where the units go (a new building, a new building in
// a site, an existing building; floors from the unit names or counted), the workbook (XLSX or ODS),
// its master sheet and the column of each field, the defaults, the warnings that name what is
// missing; then a check that shows what the import will create and every row it cannot read with
// the reason, and the import itself with progress and cancel.
class ExcelImportPage final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The open-file dialog for one workbook; empty when cancelled.
        std::function<QString(QWidget *parent)> pickWorkbook;
        // After a successful import.
        std::function<void(const ImportResult &)> onImported;
    };

    ExcelImportPage(BackupBloc &bloc, catalogue::PropertyBloc &properties,
        const routing::PageContext &context, Options options, QWidget *parent = nullptr);

    const ExcelImportFormState &formState() const { return m_form; }

private:
    void build();
    void render(const BackupState &state, bool arrived);
    void onProperties();
    void pick(bool payments);
    void startCheck();
    QWidget *placementCard(QWidget *parent);
    QWidget *fileCard(bool payments, QWidget *parent);
    QWidget *mappingCard(bool payments, QWidget *parent);
    // The master sheet's columns of the keys that link rows of different sheets.
    QList<QWidget *> skeletonRows(QWidget *parent);
    // Where a lease section's rows come from: the master sheet or a sheet of its own.
    QWidget *sectionSheetChooser(const QString &section, const QString &sectionTitle, QWidget *parent);
    // Adds the field to the linking keys, or takes it away.
    QPushButton *linkButton(const QString &key, const QString &fieldLabel, bool linked, QWidget *parent);
    QWidget *importArea(QWidget *parent);
    QWidget *previewPanel(const BackupImportPreview &preview, QWidget *parent);
    // A dropdown of the kit over the entries' values, each shown by its text.
    core::CraftedDropdownField *chooser(const QString &name, const QString &caption,
        const std::vector<std::pair<QVariant, QString>> &entries, const QVariant &current,
        std::function<void(const QVariant &)> changed, QWidget *parent);
    core::CraftedDropdownField *columnChooser(const QString &name, const QString &caption,
        const QString &section, bool payment, const QString &key, bool skeleton, QWidget *parent);
    core::CraftedDropdownField *propertyChooser(const QString &name, const QString &caption,
        const QString &scope, const std::optional<QString> &selected,
        std::function<void(const std::optional<QString> &)> changed, QWidget *parent);
    QLabel *label(const QString &text, QWidget *parent, bool muted = false);
    // The warning of the import area, or none when the import can be checked.
    std::optional<std::pair<QString, QString>> warning() const;
    bool canProceed() const;
    // `quiet`: a list already shown stays until the new one arrives (a read again in place).
    void requestProperties(
        const QString &scope, const QString &type, std::optional<QString> parentId, bool quiet = false);
    // The lists asked for so far, read again after a change of the properties or the workspace.
    void readListsAgain(const routing::PageChange &change);

    BackupBloc &m_bloc;
    catalogue::PropertyBloc &m_properties;
    routing::PageContext m_context;
    Options m_options;
    ExcelImportFormState m_form;
    bool m_paymentsTab = false;
    std::optional<BackupImportPreview> m_preview;
    // Property lists by request scope, and the scopes being read.
    std::map<QString, std::vector<std::pair<QString, QString>>> m_lists;
    std::map<QString, std::optional<QString>> m_listParents;
    QStringList m_loading;
    // The reason a list could not be read, by its request key, until it is asked for again.
    std::map<QString, QString> m_listErrors;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_content = nullptr;
    BackupProgressView *m_progress = nullptr;
    // Held while the controller works: only the progress and Cancel take input meanwhile.
    QPointer<core::ModalInputScope> m_inputScope;
    int m_scrollValue = 0;
    std::optional<core::FocusPlace> m_lastFocus;
};

} // namespace backup
