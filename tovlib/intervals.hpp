// The standard time intervals of the time-series database: the E-part names of regular series
// ("1HOUR"), their length in minutes and the number of values one block holds, and the names
// of irregular-series blocks ("IR-MONTH") with their negative codes.
#pragma once

#include "tovlib/text_utils.hpp"

namespace TOVINT {
inline constexpr int ENTRIES = 29;
inline constexpr int REGULAR_ENTRIES = 24;
} // namespace TOVINT

// direction 1: the name (first four characters, exact case) gives the minutes and the values
// per block; direction becomes 0 for a regular interval, 1 for an irregular block name, -1 for
// an unknown name. direction 2: the minutes of a regular interval give its name and values per
// block; direction becomes 0, or -1 when the minutes are no standard interval. Any other
// direction becomes -1. Returns 0.
int INTERVAL_NAME_MINUTES(int& minutes, TextRef name, int& values_per_block, int& direction);
