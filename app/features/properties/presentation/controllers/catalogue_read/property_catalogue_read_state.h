#pragma once

#include "read_model/rows/pms_property_catalogue_row.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace catalogue {

// What one level of the catalogue shows: the rows read so far for its request, and where each
// listed property sits in the hierarchy.
struct PropertyCatalogueReadState {
    pms::PropertyPageRequest request;
    std::vector<pms::PropertyCatalogueReadRow> items;
    // Property id → its chain from the top-level property down to itself.
    QHash<QString, std::vector<properties::PropertyModel>> hierarchies;
    std::optional<pms::PropertyPageCursor> nextCursor;
    bool isInitialLoading = false;
    bool isLoadingMore = false;
    bool isRefreshing = false;
    bool hasMore = true;
    bool hasResolved = false;
    std::optional<QString> error;

    // Requests compare by their comparison keys.
    bool operator==(const PropertyCatalogueReadState &other) const;
};

} // namespace catalogue
