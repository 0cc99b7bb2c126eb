/*
 * Turns a country code into a flag picture: the code is mapped to its two-letter form, the
 * matching SVG is loaded and painted through a rounded clip. Unknown codes, sizes that are not
 * positive and unreadable files give an empty image.
 */
#include "core/service/flag_service.h"

#include "core/service/country_service.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace core {

FlagService::FlagService(const CountryService &countries, QString flagFolder)
    : m_countries(countries), m_flagFolder(std::move(flagFolder))
{
}

FlagService &FlagService::instance()
{
    // The service keeps a reference to the list, so the list is built first and destroyed last.
    static const CountryService countries;
    static FlagService service(countries);
    return service;
}

QImage FlagService::getFlag(
    const QString &countryCode, double cornerRadius, int height, int width, double devicePixelRatio) const
{
    const QString code = m_countries.alpha2Code(countryCode).toLower();
    if (code.isEmpty() || width <= 0 || height <= 0)
        return {};
    // The code comes from our own table, so the path cannot leave the flag folder.
    QSvgRenderer renderer(m_flagFolder + QLatin1Char('/') + code + QStringLiteral(".svg"));
    if (!renderer.isValid())
        return {};
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // With width 32, height 24 and ratio 2 the image has 64×48 pixels, while the painting below
    // still uses 32×24 logical units.
    QImage image(qRound(width * ratio), qRound(height * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // QImage memory starts uninitialised; the fill keeps the corners outside the clip transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, width, height);
    QPainterPath clip;
    clip.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
    renderer.render(&painter, bounds);
    return image;
}

} // namespace core
