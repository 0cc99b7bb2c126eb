/*
 * Supplies the default random draw from Qt's global generator.
 */
#include "features/ads/services/ad_timing.h"

#include <QRandomGenerator>

namespace ads {

AdRandom defaultAdRandom()
{
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

} // namespace ads
