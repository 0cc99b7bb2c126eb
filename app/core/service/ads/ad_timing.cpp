/*
 * The default source draws from Qt's global generator, from 0 up to but excluding 1.
 */
#include "core/service/ads/ad_timing.h"

#include <QRandomGenerator>

namespace ads {

AdRandom defaultAdRandom()
{
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

} // namespace ads
