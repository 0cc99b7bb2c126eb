#pragma once

#include <QImage>
#include <QString>

namespace core {

class CountryService;

// Draws a country's flag from the system's ISO flag drawings (SVG, 4:3) with Qt SVG.
class FlagService {
public:
    static constexpr const char *defaultFlagFolder = "/usr/share/iso-flags-svg/country-4x3";

    explicit FlagService(
        const CountryService &countries, QString flagFolder = QString::fromLatin1(defaultFlagFolder));

    // The process-wide instance over the process-wide country list.
    static FlagService &instance();

    // The flag of a two- or three-letter code (any case), width × height logical pixels at the
    // given device pixel ratio, corners rounded by the radius; an empty image for an unknown code.
    QImage getFlag(const QString &countryCode, double cornerRadius, int height, int width,
        double devicePixelRatio = 1.0) const;

private:
    const CountryService &m_countries;
    QString m_flagFolder;
};

} // namespace core
