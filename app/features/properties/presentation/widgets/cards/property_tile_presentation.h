#pragma once

#include "features/properties/presentation/widgets/cards/property_tile_inputs.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

struct Theme;

namespace properties {

// What a property card shows, worked out once per inputs; the card only draws it.
struct PropertyTilePresentation {
    enum class Status { none, rented, occupied, vacant };
    enum class Primary { navigate, ledger, details };
    enum class Footer { tenantName, addTenant, createLease, details };
    enum class CornerBadge { none, globe, descendants };
    struct Stat {
        QString type; // "tenants", "sites", …
        QString value;
        bool operator==(const Stat &) const = default;
    };

    core::PropertyType type = core::PropertyType::site;
    bool nonClassic = false, overlay = false, separated = false;
    QString displayName;
    Status status = Status::none;
    bool pending = false;
    // Pending logs on the property itself and below it.
    qint64 directLogs = 0, descendantLogs = 0;
    Primary primary = Primary::navigate;

    // The title chip of the classic header, or the "Log" chip while logs wait.
    bool chipShown = false;
    bool logChip = false;
    QString chipLabel;
    char32_t chipIcon = 0;
    QRgb chipBackground = 0, chipForeground = 0, chipIconColor = 0;

    std::optional<QString> activeTenantName;
    bool showsTenantAvatar = false;
    std::optional<QString> tenantPictureUrl;

    Footer footer = Footer::details;
    QString footerLabel;
    char32_t footerIcon = 0;

    std::optional<QString> listingPrice; // formatted
    std::optional<QString> areaLabel; // "120 m²"
    bool showAddress = false;
    QString typeLabel; // "ROOM"
    std::optional<QString> bedsBaths; // "2 | 1.5"
    QString beds, baths;
    bool ownRoomCounts = false;
    QList<Stat> stats;
    bool showStats = false;

    CornerBadge cornerBadge = CornerBadge::none;
    bool published = false;
    qint64 publishedBelow = 0;
    bool canPublish = false;

    char32_t navigationIcon = 0;
    QString navigationLabel;

    static PropertyTilePresentation of(
        const PropertyTileInputs &in, const PropertyTileLook &look, const Theme &theme);

    // Pending logs: the row's direct count, and those below it (the subtree less the direct ones,
    // kept within 0 … 2^31 − 1, the largest count a badge shows).
    static std::pair<qint64, qint64> logCounts(const pms::PropertyCatalogueReadRow &row);
    // A whole count without decimals, else its shortest decimal form.
    static QString countText(double value);
};

} // namespace properties
