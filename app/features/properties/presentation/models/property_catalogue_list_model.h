#pragma once

#include "read_model/rows/pms_cursor_page.h"
#include "read_model/rows/pms_property_catalogue_row.h"
#include "shared/keyset_list_model.h"
#include "shared/list_row_delegate.h"

#include "config/theme/app_theme.h"

#include <functional>

namespace catalogue {

using PropertyCatalogueRowPage = pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>;
using PropertyCatalogueListModel = KeysetListModel<PropertyCatalogueRowPage>;

// One catalogue row: the name, the kind and where it sits, and what it holds or who rents it.
class PropertyCatalogueRowDelegate final : public ListRowDelegate {
    Q_OBJECT

public:
    using Text = std::function<QString(const QString &key, const QStringList &args)>;

    PropertyCatalogueRowDelegate(
        const PropertyCatalogueListModel &model, Text text, QObject *parent = nullptr);

    void setTheme(const Theme &theme) { m_theme = theme; }

    // What the row says, also to screen readers.
    static QString kindText(const Text &text, const pms::PropertyCatalogueReadRow &row);
    static QString detailText(const Text &text, const pms::PropertyCatalogueReadRow &row);

protected:
    void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

private:
    const PropertyCatalogueListModel &m_model;
    Text m_text;
    Theme m_theme;
};

} // namespace catalogue
