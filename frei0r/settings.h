// The three settings as frei0r hosts hand them over: every value is a double. A value from 0 to 1
// is a position on the host's slider (GStreamer accepts nothing else); a value above 1 is the
// setting itself, as people type it on an ffmpeg or melt command line. Either way the result is a
// setting the VirtualDub dialog offers: an odd diameter from 3 to 11, a whole threshold from 0 to
// 300, interlaced on or off.
//
//   diameter    0..1: 3 + 2 * round(4 * v)     0, 0.25, 0.5, 0.75, 1 are 3, 5, 7, 9, 11
//               above 1: the nearest odd number (an even one goes up), then 3..11
//   threshold   0..1: round(300 * v)           so k / 300 is threshold k exactly, 1 is 300
//               above 1: round(v), at most 300
//   interlaced  on from 0.5 (frei0r's rule for a bool), whatever the size
//
// Below 0 is the smallest setting; round() takes halves up; NaN changes nothing.
#pragma once

#include <cstdint>

constexpr int32_t kMinDiameter = 3;
constexpr int32_t kMaxDiameter = 11;
constexpr int32_t kMaxThreshold = 300;

constexpr int32_t kDefaultDiameter = 11;
constexpr int32_t kDefaultThreshold = 200;
constexpr bool kDefaultInterlaced = false;

int32_t DiameterFromValue(double v, int32_t current);
int32_t ThresholdFromValue(double v, int32_t current);
bool InterlacedFromValue(double v, bool current);

// The slider position of a setting: the value that gives it back, in 0..1.
double ValueFromDiameter(int32_t diameter);
double ValueFromThreshold(int32_t threshold);
double ValueFromInterlaced(bool interlaced);
