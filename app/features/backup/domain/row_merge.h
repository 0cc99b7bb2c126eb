#pragma once

#include "features/backup/domain/excel_row_data.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace backup {

// The text a row gives for a key field: "unitName", "tenantName", "tenantPhone" and
// "businessName" (empty when absent); every other key gives the empty text.
QString rowFieldValue(const ExcelRowData &row, const QString &key);

// Joins the rows of the section sheets to the base (master) rows by their key fields: each kept
// base row takes its unit fields from the matching property row, its tenant fields from the
// matching tenant row and its lease fields from the matching contract row, field by field where
// those have a value. Base rows without a property key are dropped; unmatched section rows are
// not added.
std::vector<ExcelRowData> mergeRowsByCompositeKey(const std::vector<ExcelRowData> &baseRows,
    const std::vector<ExcelRowData> &propertyRows, const std::vector<ExcelRowData> &tenantRows,
    const std::vector<ExcelRowData> &contractRows, const std::map<QString, QStringList> &keyFields,
    const QStringList &linkingKeys);

} // namespace backup
