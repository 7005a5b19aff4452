// The profile writer: the water-surface and flow profiles of scratch.023 as paired-data records
// of the Tov file and the binary profile file with the names of the stored profiles and the
// run's final status; and the general paired-data record writer.
#pragma once

#include "runtime/text.hpp"
#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

namespace PROFILE {
inline constexpr int NAME_BYTES = 14;
inline constexpr std::string_view TRAILER_STATUS = "DONE";
inline constexpr std::string_view END_DONE = "DONE";
inline constexpr std::string_view END_UNSTABLE = "UNSTABLE";
inline constexpr std::string_view LAST_NAMED = "MAX STAGE";
} // namespace PROFILE

// Stores every profile of scratch.023; returns the floodway-table switch (always false), the
// point count and the run title.
void PROTOV(bool& floodway, int& points, Text<64>& title);
// One paired-data record: NORD ordinates and NCURVE curves of values (converted in place by
// their units). A store that fails ends the run naming the pathname.
void WRTOVPD(const float* ordinates, float* values, int nord, int ncurve, std::string_view pathname,
             std::string_view ordinate_units, std::string_view value_units,
             const std::vector<std::string>& labels, Ifltab& ifltab, int horizontal);

} // namespace ombrel
