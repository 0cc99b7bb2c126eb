/*
 * Turns ad records from JSON into AdModel and back, and answers two questions about an ad: whether
 * it is meant for a platform and whether its link may be opened. Reading is lenient: a type or
 * format that is not recognised becomes unknown. The same text functions serve reading and
 * writing, so a known value survives the round trip.
 */
#include "features/ads/data/ad_model.h"

#include "core/json_map_reader.h"

#include <QUrl>

namespace ads {

// The stored text is not always the enumerator's name: admobSdk is stored as "admob". Changing a
// text here changes both what is read and what is written.
QString adTypeStoredText(AdType type)
{
    switch (type) {
    case AdType::manualImage:
        return QStringLiteral("manual_image");
    case AdType::admobSdk:
        return QStringLiteral("admob");
    case AdType::webviewHtml:
        return QStringLiteral("webview_html");
    case AdType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString adFormatName(AdFormat format)
{
    switch (format) {
    case AdFormat::banner:
        return QStringLiteral("banner");
    case AdFormat::native:
        return QStringLiteral("native");
    case AdFormat::interstitial:
        return QStringLiteral("interstitial");
    case AdFormat::startup:
        return QStringLiteral("startup");
    case AdFormat::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Compares with the very names adFormatName writes. The match is case-sensitive, so "Banner" gives
// unknown, and so does a missing text.
AdFormat AdModel::adFormatFromString(const std::optional<QString> &text)
{
    for (AdFormat format : {AdFormat::banner, AdFormat::native, AdFormat::interstitial, AdFormat::startup}) {
        if (text == adFormatName(format))
            return format;
    }
    return AdFormat::unknown;
}

// A missing value, or one that is not an array, means every platform. An empty array stays empty
// and then matches no platform. Elements that are not strings are kept as their JSON text, so the
// number 5 becomes "5".
QStringList AdModel::parsePlatformTarget(const core::OrderedJson *value)
{
    if (!value || !value->is_array())
        return {QStringLiteral("all")};
    QStringList targets;
    for (const core::OrderedJson &element : *value)
        targets.append(
            element.is_string() ? core::fromStdString(element.get<std::string>()) : core::fromStdString(element.dump()));
    return targets;
}

AdModel AdModel::fromJson(const core::OrderedJson &json)
{
    const core::JsonMapReader reader(json);
    AdModel ad;
    ad.id = reader.integer("id");
    const std::optional<QString> type = reader.text("ad_type");
    // Stays unknown unless a stored text matches. A type such as "video" is read as unknown and
    // would be written back as "unknown", not as "video".
    ad.adType = AdType::unknown;
    for (AdType candidate : {AdType::manualImage, AdType::admobSdk, AdType::webviewHtml}) {
        if (type == adTypeStoredText(candidate))
            ad.adType = candidate;
    }
    ad.adFormat = adFormatFromString(reader.text("ad_format"));
    ad.title = reader.text("title");
    ad.description = reader.text("description");
    ad.imageUrl = reader.text("image_url");
    ad.clickUrl = reader.text("click_url");
    ad.ctaText = reader.text("cta_text");
    ad.adUnitId = reader.text("ad_unit_id");
    ad.platformTarget = parsePlatformTarget(reader.value("platform_target"));
    ad.fallbackForAdId = reader.integer("fallback_for_ad_id");
    // An ad without a weight counts as 1.
    ad.weight = reader.integer("weight").value_or(1);
    ad.htmlSnippet = reader.text("html_snippet");
    return ad;
}

// Absent fields are written as null, so the keys are the same for every ad. The text ads set
// through copyWith are not written.
core::OrderedJson AdModel::toJson() const
{
    const auto optionalInteger = [](const std::optional<qint64> &value) {
        return value ? core::OrderedJson(*value) : core::OrderedJson(nullptr);
    };
    core::OrderedJson json = core::OrderedJson::object();
    json["id"] = optionalInteger(id);
    json["ad_type"] = core::toStdString(adTypeStoredText(adType));
    json["ad_format"] = core::toStdString(adFormatName(adFormat));
    json["title"] = core::toJson(title);
    json["description"] = core::toJson(description);
    json["image_url"] = core::toJson(imageUrl);
    json["click_url"] = core::toJson(clickUrl);
    json["cta_text"] = core::toJson(ctaText);
    json["ad_unit_id"] = core::toJson(adUnitId);
    core::OrderedJson targets = core::OrderedJson::array();
    for (const QString &target : platformTarget)
        targets.push_back(core::toStdString(target));
    json["platform_target"] = std::move(targets);
    json["fallback_for_ad_id"] = optionalInteger(fallbackForAdId);
    json["weight"] = weight;
    json["html_snippet"] = core::toJson(htmlSnippet);
    return json;
}

// Replaces only the text ads; the other fields are copied and this ad stays unchanged.
AdModel AdModel::copyWith(QList<TextAd> ads) const
{
    AdModel copy = *this;
    copy.textAds = std::move(ads);
    return copy;
}

// The entry "all" matches any platform, even beside others. Names are compared case-sensitively.
bool AdModel::isTargetedForPlatform(const QString &platform) const
{
    return platformTarget.contains(QStringLiteral("all")) || platformTarget.contains(platform);
}

// Accepts only a well-formed http or https address with a host, after trimming spaces at both
// ends. A missing link, one without a scheme, another scheme such as ftp, or https with no host
// gives false.
bool isOpenableAdLink(const std::optional<QString> &url)
{
    if (!url)
        return false;
    const QUrl parsed(url->trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

} // namespace ads
