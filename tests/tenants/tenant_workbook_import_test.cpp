// The tenant import's reading of a workbook: which column each field is suggested from, and the
// tenants a sheet's rows give under a mapping.

#include "features/tenants/presentation/widgets/tenant_workbook_import.h"

#include <gtest/gtest.h>

namespace {

using lease::TenantColumnMapping;
using lease::TenantTransferRow;

// Pins which header texts are taken for which field, how headers are brought to a common form
// before matching, and which mappings are enough to import with.
TEST(TenantWorkbookImportTest, ColumnsAreSuggestedFromTheirHeaders)
{
    struct Case {
        QStringList headers;
        TenantColumnMapping mapping; // first, full, last, phone, business
    };
    // Numbers are column indexes from 0. In the third case "  Mobile " already gives the phone
    // column 0, so "Phone Number" at 3 does not replace it; of two "Name" headers the first one
    // counts.
    const std::vector<Case> cases {
        {{"First Name", "Last Name", "Phone", "Business Name"}, {0, std::nullopt, 1, 2, 3}},
        {{"Tenant_Name"}, {std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt}},
        {{"  Mobile ", "COMPANY", "full--name", "Phone Number"}, {std::nullopt, 2, std::nullopt, 0, 1}},
        {{"Name", "Name", "Column 3"}, {std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt}},
        {{"Amount", ""}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lease::suggestTenantColumns(c.headers), c.mapping) << c.headers.join('|').toStdString();
    // Outer spaces go, underscores, hyphens and runs of spaces become one space, and the case is
    // lowered.
    EXPECT_EQ(lease::normalizeTenantHeader(QStringLiteral(" Tenant__First -  Name ")),
        QStringLiteral("tenant first name"));
    // A last name, phone and business do not identify a tenant; a first or full name is needed.
    EXPECT_FALSE(lease::tenantMappingUsable({std::nullopt, std::nullopt, 1, 2, 3}));
    EXPECT_TRUE(lease::tenantMappingUsable({std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(TenantWorkbookImportTest, RowsGiveTenantsByTheMapping)
{
    // Row 0 is the header. The row with a blank name gives no tenant despite its surname and
    // phone, and the one-cell "Hanna" row reads its absent cells as empty.
    const std::vector<QStringList> rows {
        {"Name", "Surname", "Phone", "Shop"},
        {" Abebe  Kebede   Alemu ", "", " 0911 ", "Abebe Shop"},
        {"Sara", "Tesfaye", "", ""},
        {"   ", "Nobody", "0922", ""},
        {"Hanna"},
    };
    struct Case {
        const char *what;
        TenantColumnMapping mapping;
        std::vector<TenantTransferRow> tenants;
    };
    // With a last name column mapped, Abebe's empty cell there leaves the last name empty instead
    // of falling back to "Kebede Alemu".
    const std::vector<Case> cases {
        {"full name only: the first word, then the rest", {std::nullopt, 0, std::nullopt, 2, 3},
            {{"Abebe", "Kebede Alemu", "0911", "Abebe Shop"}, {"Sara", "", "", ""}, {"Hanna", "", "", ""}}},
        {"a last name column wins over the full name's rest",
            {std::nullopt, 0, 1, std::nullopt, std::nullopt},
            {{"Abebe", "", "", ""}, {"Sara", "Tesfaye", "", ""}, {"Hanna", "", "", ""}}},
        {"a first name column takes the cell whole",
            {0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            {{"Abebe  Kebede   Alemu", "", "", ""}, {"Sara", "", "", ""}, {"Hanna", "", "", ""}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lease::tenantRowsFromSheet(rows, c.mapping), c.tenants) << c.what;
    EXPECT_TRUE(lease::tenantRowsFromSheet({rows.front()}, cases.front().mapping).empty());
}

} // namespace
