#pragma once

#include <cstdint>

// Tempo-synchronised Alienize segment lengths. Pure functions, any thread.

// Longest segment the reverse ring can play backwards: samples at the processing rate.
constexpr int32_t kMaxSyncSegment = 96000;

// The multiplier of note length index 0..14 applied to one beat (a quarter note) in
// samples, truncated toward zero. Any other index gives the beat itself.
// beat is in samples at the processing rate, non-negative.
double noteLengthSamples(double beat, int32_t noteLength);

// Samples of one beat at the processing rate: truncate(hostRate / factor / bps) with
// bps = tempo / 60 rounded to single precision. tempo in beats per minute (> 0),
// hostRate in Hz (> 0), factor 1, 2 or 4.
double beatSamples(double hostRate, int32_t oversamplingFactor, float tempo);

// The segment length for Tempo Sync: the note length of one beat, limited to
// 1..kMaxSyncSegment so that any tempo (however slow or fast) gives a length the
// reverse can play.
int32_t syncSegmentLength(double hostRate, int32_t oversamplingFactor, float tempo, int32_t noteLength);

// A tempo the host reported, in beats per minute, rounded to single precision; 0 (no
// tempo) when it is not finite or not positive.
float sanitiseTempo(double tempo);
