#pragma once

#include "core/date_time.h"
#include "features/backup/domain/excel_row_data.h"
#include "features/backup/domain/process_bulk_import_requested.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace backup {

struct FieldDefinition {
    QString label;
    // Chooses the column chooser's hint ("Select Column" or "Optional"); enforces nothing.
    bool isRequired = false;
    std::optional<bool> supportsDefault;

    bool operator==(const FieldDefinition &) const = default;
};

struct FieldSection {
    QString title;
    // The icon's name in the icon font.
    QString icon;
    std::vector<std::pair<QString, FieldDefinition>> fields;
};

// A lease section's own sheet; none: the section reads the master sheet.
struct SectionSheetConfig {
    std::optional<QString> sheetName;
    std::optional<QStringList> columns;

    bool operator==(const SectionSheetConfig &) const = default;
};

using FieldSections = std::vector<std::pair<QString, FieldSection>>;

// What the Excel import sheet keeps: the analysed workbooks, the master and section sheets, the
// linking keys, the column mappings, the defaults and the placement of the units; and how that
// becomes the import request. Every operation is one user action.
class ExcelImportFormState {
public:
    ExcelImportFormState();

    // The catalogue of importable fields: "property", "tenant", "contract"; and "payment".
    static const FieldSections &leaseSections();
    static const FieldSections &paymentSections();
    // The lease definition of a key (sections searched in catalogue order).
    static std::optional<FieldDefinition> fieldDefinition(const QString &key);

    // ---- workbooks and sheets ----
    void setSelectedFilePath(std::optional<QString> path) { m_selectedFilePath = std::move(path); }
    void mainWorkbookAnalyzed(const ExcelSheetInfo &info);
    void paymentsWorkbookAnalyzed(const ExcelSheetInfo &info);
    void selectMasterSheet(const QString &sheet);
    void selectSectionSheet(const QString &section, const std::optional<QString> &sheet);

    // ---- mapping ----
    // Adds or removes a linking key; "unitName" stays and gives the refusal text.
    [[nodiscard]] std::optional<QString> toggleLinkingKey(const QString &key);
    void setFieldMapping(const QString &section, const QString &key, const std::optional<QString> &column);
    void setPaymentMapping(const QString &key, const std::optional<QString> &column);
    void setSkeletonMapping(const QString &key, const std::optional<QString> &column);
    // The choices of one column chooser: the empty entry, then the sheet's columns that no other
    // field of that sheet uses.
    std::vector<std::optional<QString>> availableColumnsForField(
        const QString &section, bool payment, const QString &key, bool skeleton) const;

    // ---- payments and defaults ----
    void setUseSameFileForPayments(bool same);
    void setPaymentFilePath(std::optional<QString> path) { m_paymentFilePath = std::move(path); }
    void selectPaymentSheet(const std::optional<QString> &sheet);
    void setDefaultEndDate(std::optional<core::DateTime> date) { m_defaultEndDate = date; }
    void setDefaultPaymentCycle(std::optional<qint64> months) { m_defaultPaymentCycle = months; }

    // ---- placement ----
    // Clears the chosen site and building and the site's building list.
    void setBuildingMode(const QString &mode);
    void setSiteName(QString name) { m_siteName = std::move(name); }
    void setBuildingName(QString name) { m_buildingName = std::move(name); }
    void selectSite(std::optional<QString> siteId);
    void setUseExistingBuildingInSite(bool use);
    void selectBuilding(std::optional<QString> buildingId) { m_selectedBuildingId = std::move(buildingId); }
    void setAutoCreateFloors(bool on) { m_autoCreateFloors = on; }
    // Whole numbers 1 to 50 and 0 to 10.
    void setFloorCount(double value);
    void setBasementCount(double value);
    // The first placement check that fails, as the error toast says it.
    std::optional<QString> placementError() const;

    // The request of the import action.
    ProcessBulkImportRequested buildRequest() const;

    // ---- what the screen shows ----
    const std::optional<QStringList> &sheetNames() const { return m_sheetNames; }
    const std::optional<QString> &masterSheet() const { return m_masterSheet; }
    const std::optional<QStringList> &masterColumns() const { return m_masterColumns; }
    const QStringList &linkingKeys() const { return m_linkingKeys; }
    const ColumnMapping &skeletonMapping() const { return m_skeletonMapping; }
    const ColumnMapping &fieldMapping() const { return m_fieldMapping; }
    const ColumnMapping &paymentMapping() const { return m_paymentMapping; }
    const SectionSheetConfig &sectionSheet(const QString &section) const
    {
        return m_sectionSheets.at(section);
    }
    const std::optional<QString> &paymentSheet() const { return m_paymentSheet; }
    const std::optional<QStringList> &paymentColumns() const { return m_paymentColumns; }
    const std::optional<QStringList> &paymentSheetNames() const { return m_paymentSheetNames; }
    const QString &buildingMode() const { return m_buildingMode; }
    const std::optional<QString> &selectedSiteId() const { return m_selectedSiteId; }
    const std::optional<QString> &selectedBuildingId() const { return m_selectedBuildingId; }
    bool useExistingBuildingInSite() const { return m_useExistingBuildingInSite; }
    int floorCount() const { return m_floorCount; }
    bool autoCreateFloors() const { return m_autoCreateFloors; }
    const QString &siteName() const { return m_siteName; }
    const QString &buildingName() const { return m_buildingName; }
    const std::optional<QString> &selectedFilePath() const { return m_selectedFilePath; }
    const std::optional<QString> &paymentFilePath() const { return m_paymentFilePath; }
    bool useSameFileForPayments() const { return m_useSameFileForPayments; }
    const std::optional<core::DateTime> &defaultEndDate() const { return m_defaultEndDate; }
    const std::optional<qint64> &defaultPaymentCycle() const { return m_defaultPaymentCycle; }
    int basementCount() const { return m_basementCount; }

private:
    std::optional<QStringList> columnsOf(
        const std::vector<std::pair<QString, QStringList>> &columns, const QString &sheet) const;
    // The sheet a lease section reads: its own, else the master sheet.
    std::optional<QString> sheetOfSection(const QString &section) const;
    bool readsMasterSheet(const QString &section) const;
    void autoMapColumns();
    static void autoMapField(
        const QString &key, const std::optional<QStringList> &columns, ColumnMapping &target);
    ColumnMapping sectionMapping(const QString &section) const;
    bool paymentsComplete() const;
    bool makesNewBuilding() const;

    std::optional<QString> m_selectedFilePath;
    std::optional<QStringList> m_sheetNames;
    std::vector<std::pair<QString, QStringList>> m_sheetColumns;
    bool m_analysed = false;
    std::optional<QString> m_masterSheet;
    std::optional<QStringList> m_masterColumns;
    QStringList m_linkingKeys {QStringLiteral("unitName")};
    ColumnMapping m_skeletonMapping;
    std::map<QString, SectionSheetConfig> m_sectionSheets;
    ColumnMapping m_fieldMapping;

    bool m_useSameFileForPayments = true;
    std::optional<QString> m_paymentFilePath;
    std::optional<QString> m_paymentSheet;
    std::optional<QStringList> m_paymentSheetNames;
    std::vector<std::pair<QString, QStringList>> m_paymentSheetColumns;
    std::optional<QStringList> m_paymentColumns;
    ColumnMapping m_paymentMapping;

    std::optional<core::DateTime> m_defaultEndDate;
    std::optional<qint64> m_defaultPaymentCycle;

    QString m_buildingMode = QStringLiteral("new");
    QString m_siteName;
    QString m_buildingName;
    std::optional<QString> m_selectedSiteId;
    std::optional<QString> m_selectedBuildingId;
    bool m_useExistingBuildingInSite = false;
    bool m_autoCreateFloors = true;
    int m_floorCount = 1;
    int m_basementCount = 0;
};

} // namespace backup
