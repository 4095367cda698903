#include "core/tempo_sync.h"

#include <cfloat>
#include <cmath>

double noteLengthSamples(double beat, int32_t noteLength)
{
    switch (noteLength) {
    case 0:
        return beat * 4.0;                                 // "4/4"
    case 1:
        return beat * 3.0;                                 // "3/4"
    case 2:
        return beat * 2.0;                                 // "2/4"
    case 3:
        return std::trunc(beat * 1.5);                     // "1/4."
    case 4:
        return beat;                                       // "1/4"
    case 5:
        return std::trunc(beat * 0.6666666666666666);      // "1/4T"
    case 6:
        return std::trunc(beat * 0.75);                    // "1/8."
    case 7:
        return std::trunc(beat * 0.5);                     // "1/8"
    case 8:
        return std::trunc(beat * 0.3333333333333333);      // "1/8T"
    case 9:
        return std::trunc(beat * 0.375);                   // "1/16."
    case 10:
        return std::trunc(beat * 0.25);                    // "1/16"
    case 11:
        return std::trunc(beat * 0.16666666666666666);     // "1/16T"
    case 12:
        return std::trunc(beat * 0.1875);                  // "1/32."
    case 13:
        return std::trunc(beat * 0.125);                   // "1/32"
    case 14:
        return std::trunc(beat * 0.08333333333333333);     // "1/32T"
    default:
        return beat;
    }
}

double beatSamples(double hostRate, int32_t oversamplingFactor, float tempo)
{
    const float beatsPerSecond = tempo / 60.0f;
    return std::trunc(hostRate / oversamplingFactor / static_cast<double>(beatsPerSecond));
}

int32_t syncSegmentLength(double hostRate, int32_t oversamplingFactor, float tempo, int32_t noteLength)
{
    // Computed in double throughout: a very slow tempo gives a beat far beyond int32,
    // and a very fast one a beat of 0; both are limited before the conversion.
    double length = noteLengthSamples(beatSamples(hostRate, oversamplingFactor, tempo), noteLength);
    if (!(length >= 1.0))
        return 1;
    if (length > kMaxSyncSegment)
        return kMaxSyncSegment;
    return static_cast<int32_t>(length);
}

float sanitiseTempo(double tempo)
{
    // Checked in double first: converting a value beyond the float range is undefined.
    if (!(tempo > 0.0) || !(tempo <= static_cast<double>(FLT_MAX)))
        return 0.0f;
    const float t = static_cast<float>(tempo);
    return t > 0.0f ? t : 0.0f;
}
