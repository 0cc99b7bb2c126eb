/*
 * Turns the rows of a spreadsheet into tenants by way of a mapping from tenant fields to columns.
 * Header names are normalised and compared with known aliases to suggest a mapping, which the user
 * can then correct in the mapper widget. The widget keeps sheet and mapping together in one
 * selection, rebuilds its controls when the sheet changes, and emits the selection on Continue.
 * The coroutine at the end shows the widget in a modal and hands that selection to its caller, who
 * can pass the mapping on to the row conversion.
 */
#include "features/tenants/presentation/widgets/tenant_workbook_import.h"

#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lease {

namespace {

struct FieldNames {
    const char *labelKey;
    std::initializer_list<const char *> aliases;
};

// The entries must stand in the order of TenantImportField, because the same index picks the names
// here and the slot in a mapping. Aliases have to be written as normalizeTenantHeader() leaves a
// header, in lower case with single spaces, or they never match.
const std::array<FieldNames, tenantImportFieldCount> &fieldNames()
{
    static const std::array<FieldNames, tenantImportFieldCount> names {{
        {"importFieldFirstName", {"first name", "firstname", "tenant first name"}},
        {"importFieldFullName", {"name", "full name", "tenant name"}},
        {"importFieldLastName", {"last name", "lastname", "tenant last name"}},
        {"importFieldPhone", {"phone", "phone number", "tenant phone", "mobile"}},
        {"importFieldBusinessName", {"business name", "company"}},
    }};
    return names;
}

QString cellOf(const QStringList &row, const std::optional<int> &column)
{
    // Rows can be shorter than the header row: a mapped column beyond the row's end reads as an
    // empty cell.
    if (!column || *column < 0 || *column >= row.size())
        return {};
    return row.at(*column).trimmed();
}

std::size_t at(TenantImportField field)
{
    return std::size_t(field);
}

} // namespace

QStringList TenantWorkbook::headersOf(const QString &sheet) const
{
    // A sheet that has no entry in sheetColumns gets an empty list, and so a mapping with nothing
    // suggested.
    for (const auto &[name, headers] : sheetColumns)
        if (name == sheet)
            return headers;
    return {};
}

QString normalizeTenantHeader(const QString &header)
{
    static const QRegularExpression dashes(QStringLiteral("[_-]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = header.trimmed().toLower();
    // Dashes go first, because they can leave new runs of blanks: "First - Name" becomes "first",
    // three blanks, "name", and then "first name". The last trim is for headers such as "_Phone_",
    // whose outer marks have turned into blanks.
    text.replace(dashes, QStringLiteral(" "));
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}

TenantColumnMapping suggestTenantColumns(const QStringList &headers)
{
    TenantColumnMapping mapping;
    // The columns are walked outside the aliases, so the leftmost matching column wins, not the
    // first alias: with the headers "Mobile" and "Phone", the phone field gets column 0. A field
    // without a match stays empty.
    for (std::size_t field = 0; field < tenantImportFieldCount; ++field)
        for (int column = 0; column < headers.size() && !mapping[field]; ++column) {
            const QString normal = normalizeTenantHeader(headers.at(column));
            for (const char *alias : fieldNames()[field].aliases)
                if (normal == QLatin1String(alias)) {
                    mapping[field] = column;
                    break;
                }
        }
    return mapping;
}

bool tenantMappingUsable(const TenantColumnMapping &mapping)
{
    // This tests whether a column is set, not its number, so column 0 counts as mapped.
    return mapping[at(TenantImportField::firstName)] || mapping[at(TenantImportField::fullName)];
}

std::vector<TenantTransferRow> tenantRowsFromSheet(
    const std::vector<QStringList> &rows, const TenantColumnMapping &mapping)
{
    std::vector<TenantTransferRow> tenants;
    const auto &first = mapping[at(TenantImportField::firstName)];
    const auto &last = mapping[at(TenantImportField::lastName)];
    // Row 0 is the header row and is passed over; an empty list or a lone header gives no tenants.
    for (std::size_t index = 1; index < rows.size(); ++index) {
        const QStringList &row = rows[index];
        // "Ann Mary Lee" splits into three parts: "Ann" becomes the first name and "Mary Lee" the
        // last. An empty or unmapped full name gives no parts, and value(0) below is then empty
        // rather than out of range.
        const QStringList parts = cellOf(row, mapping[at(TenantImportField::fullName)])
                                      .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        TenantTransferRow tenant;
        // A mapped first name column decides alone: where its cell is blank, the full name does
        // not step in and the row is dropped below.
        tenant.firstName = first ? cellOf(row, first) : parts.value(0);
        if (last)
            tenant.lastName = cellOf(row, last);
        else if (!first && parts.size() >= 2)
            tenant.lastName = parts.mid(1).join(QLatin1Char(' '));
        tenant.phone = cellOf(row, mapping[at(TenantImportField::phone)]);
        tenant.businessName = cellOf(row, mapping[at(TenantImportField::businessName)]);
        if (!tenant.firstName.isEmpty())
            tenants.push_back(tenant);
    }
    return tenants;
}

TenantColumnMapper::TenantColumnMapper(
    TenantWorkbook workbook, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_workbook(std::move(workbook)), m_context(context)
{
    setObjectName(QStringLiteral("tenantColumnMapper"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    // value(0) gives an empty name for a workbook without sheets, and the mapper then offers no
    // columns. The page context is kept by reference, so it has to outlive this widget.
    m_selection.sheet = m_workbook.sheetNames.value(0);
    m_selection.mapping = suggestTenantColumns(m_workbook.headersOf(m_selection.sheet));
    build();
}

void TenantColumnMapper::build()
{
    // Made again for another sheet: the keyboard stays on the control it was on.
    const leasing::LeaseFocusMemory focused = leasing::LeaseFocusMemory::capture(this);
    // The layout is emptied before anything is added, since build() runs again on the same layout.
    // The focus has to be captured above this, while the old controls still exist.
    leasing::leaseClearLayout(m_layout);
    const Theme &theme = core::KitTheme::current();
    const auto dropdown = [this](const QList<QVariant> &items, const QVariant &value, const QString &name,
                              const QString &caption, std::function<QString(const QVariant &)> label,
                              std::function<void(const QVariant &)> changed) {
        core::CraftedDropdownOptions options;
        options.items = items;
        options.value = value;
        options.useNativeButton = true;
        options.fillWidth = true;
        // A field's empty choice ("Skip this field") is offered only when asked for.
        options.includeNullOption
            = std::ranges::any_of(items, [](const QVariant &item) { return !item.isValid(); });
        options.itemLabel = [label](const QVariant &item) -> std::optional<QString> { return label(item); };
        options.onChanged = std::move(changed);
        auto *field = new core::CraftedDropdownField(options, this);
        field->setObjectName(name);
        field->setAccessibleName(caption);
        field->setCaption(caption);
        return field;
    };
    // With a single sheet there is nothing to choose, and the selection made in the constructor
    // stands.
    if (m_workbook.sheetNames.size() >= 2) {
        m_layout->addWidget(leasing::leaseTextLabel(m_context.text(QStringLiteral("worksheet")),
            theme.text.labelLarge, theme.scheme.onSurfaceVariant, this));
        QList<QVariant> sheets;
        for (const QString &sheet : m_workbook.sheetNames)
            sheets << sheet;
        m_layout->addWidget(dropdown(
            sheets, m_selection.sheet, QStringLiteral("tenantImportSheet"),
            m_context.text(QStringLiteral("chooseSheet")),
            [](const QVariant &item) { return item.toString(); },
            [this](const QVariant &item) {
                m_selection.sheet = item.toString();
                // Column numbers belong to one sheet's headers, so choices made for the previous
                // sheet are replaced by fresh suggestions.
                m_selection.mapping = suggestTenantColumns(m_workbook.headersOf(m_selection.sheet));
                // Queued, because build() clears away the very drop-down whose callback is running
                // here. With this as the context object, the call is dropped if the mapper is
                // destroyed first.
                QMetaObject::invokeMethod(
                    this, [this] { build(); }, Qt::QueuedConnection);
            }));
    }
    m_layout->addWidget(leasing::leaseTextLabel(m_context.text(QStringLiteral("matchYourColumns")),
        theme.text.titleMedium.withWeight(700), theme.scheme.onSurface, this));
    m_layout->addWidget(leasing::leaseTextLabel(m_context.text(QStringLiteral("matchYourColumnsNote")),
        theme.text.bodyMedium, theme.scheme.onSurfaceVariant, this));
    const QStringList headers = m_workbook.headersOf(m_selection.sheet);
    // The invalid QVariant stands for "skip"; the other items are column numbers, so two columns
    // with the same header stay distinct. Three headers give the items invalid, 0, 1 and 2.
    QList<QVariant> columns {QVariant()};
    for (int column = 0; column < headers.size(); ++column)
        columns << column;
    const QString skip = m_context.text(QStringLiteral("skipThisField"));
    // Created before the drop-downs because their handlers capture it, but added to the layout
    // after them so that it stands below.
    auto *next = leasing::leaseActionButton(
        m_context.text(QStringLiteral("continue")), QStringLiteral("tenantImportContinue"), this);
    for (std::size_t field = 0; field < tenantImportFieldCount; ++field) {
        const QString label = m_context.text(QString::fromLatin1(fieldNames()[field].labelKey));
        m_layout->addWidget(
            leasing::leaseTextLabel(label, theme.text.labelLarge, theme.scheme.onSurface, this));
        const std::optional<int> &mapped = m_selection.mapping[field];
        m_layout->addWidget(dropdown(
            columns, mapped ? QVariant(*mapped) : QVariant(),
            QStringLiteral("tenantImportColumn_%1").arg(field), label,
            [headers, skip](
                const QVariant &item) { return item.isValid() ? headers.value(item.toInt()) : skip; },
            [this, field, next](const QVariant &item) {
                // Another column needs no rebuild: the mapping and the state of Continue are all
                // that change.
                m_selection.mapping[field] = item.isValid() ? std::optional<int>(item.toInt()) : std::nullopt;
                next->setEnabled(tenantMappingUsable(m_selection.mapping));
            }));
    }
    next->setDefault(true);
    next->setEnabled(tenantMappingUsable(m_selection.mapping));
    connect(next, &QPushButton::clicked, this, [this] {
        // Checked again at the click, so continued() cannot carry a mapping without a name column.
        if (tenantMappingUsable(m_selection.mapping))
            emit continued(m_selection);
    });
    m_layout->addWidget(next);
    focused.restore(this);
    // Again once the new controls are shown: a control shown later takes the focus only then.
    if (!focused.objectName.isEmpty())
        QTimer::singleShot(0, this, [this, focused] { focused.restore(this); });
}

QCoro::Task<std::optional<TenantWorkbookSelection>> mapTenantColumns(
    QWidget *page, const routing::PageContext &context, TenantWorkbook workbook)
{
    // The workbook moves into the mapper, but the context stays a reference across the suspension
    // below, so the caller has to keep it alive until the task ends. The handler and this
    // coroutine share the result, which can therefore still be read once the mapper is gone.
    auto *mapper = new TenantColumnMapper(std::move(workbook), context);
    // The selection is kept before the modal lets its content go.
    auto chosen = std::make_shared<std::optional<TenantWorkbookSelection>>();
    QObject::connect(mapper, &TenantColumnMapper::continued, mapper,
        [mapper, chosen](const TenantWorkbookSelection &selection) {
            *chosen = selection;
            if (core::CraftedModal *modal = core::CraftedModal::of(mapper))
                modal->pop(QVariant(true));
        });
    core::CraftedModalOptions sheet;
    sheet.title = context.text(QStringLiteral("mapTenantColumns"));
    sheet.titleIcon = core::ModalTitleIcon {0xe265};
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(page, mapper, sheet);
    const std::optional<QVariant> result = co_await modal->result();
    // No result means the modal was closed without a choice. If it closes with a value but without
    // Continue, chosen is still empty, so the caller gets none either way.
    if (!result)
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace lease
