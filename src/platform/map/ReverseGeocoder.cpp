#include "platform/map/ReverseGeocoder.h"

void NullReverseGeocoder::reverseGeocode(const GeoCoordinate &, Completion completion)
{
    if (completion)
        completion(Answer{});
}
