#pragma once

#include "core/json_utils.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace ads {

enum class AdType { manualImage, admobSdk, webviewHtml, unknown };
enum class AdFormat { banner, native, interstitial, startup, unknown };

// "manual_image", "admob", "webview_html", "unknown".
QString adTypeStoredText(AdType type);
QString adFormatName(AdFormat format);

using TextAd = QMap<QString, QString>;

// One row of the backend table "ads", the program's own ads.
struct AdModel {
    std::optional<qint64> id;
    AdType adType = AdType::unknown;
    AdFormat adFormat = AdFormat::unknown;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> imageUrl;
    std::optional<QString> clickUrl;
    std::optional<QString> ctaText;
    std::optional<QString> adUnitId;
    // "all" aims at every platform.
    QStringList platformTarget {QStringLiteral("all")};
    std::optional<qint64> fallbackForAdId;
    // Rows with a weight of 0 or less are never shown.
    qint64 weight = 1;
    std::optional<QString> htmlSnippet;
    // Parsed from htmlSnippet by the banner service; never in JSON.
    std::optional<QList<TextAd>> textAds;

    // A backend row or a cache entry; a member of the wrong kind throws core::JsonReadError.
    static AdModel fromJson(const core::OrderedJson &json);
    // The thirteen row keys; textAds is left out.
    core::OrderedJson toJson() const;
    AdModel copyWith(QList<TextAd> textAds) const;
    // Exact, case-sensitive.
    bool isTargetedForPlatform(const QString &platform) const;

    bool operator==(const AdModel &) const = default;

private:
    static AdFormat adFormatFromString(const std::optional<QString> &text);
    static QStringList parsePlatformTarget(const core::OrderedJson *value);
};

// Only the http and https links of an ad may be opened, in the desktop's browser.
bool isOpenableAdLink(const std::optional<QString> &url);

} // namespace ads
