// The pump-station and tunnel hydrographs: five flows of SCRATCH.033 at irregular times,
// resampled at the hydrograph writer's output interval and stored over its time window.
#pragma once

#include <string_view>

namespace ombrel {

namespace VASK {
inline constexpr int FLOWS = 5;
inline constexpr std::string_view A_PART = "MAINSTEM TUNNEL";
inline constexpr std::string_view C_PART = "FLOW";
inline constexpr std::string_view TYPE = "INST-VAL";
inline constexpr std::string_view B_PART[FLOWS] = {"MTNL TO STP", "MTNL TO RES", "DPTNL TO STP",
                                                   "DPTNL TO RES", "RES TO STP"};
} // namespace VASK

void WRITE_VASK_PUMP_HYDROGRAPHS();
// The store of one resampled series over the hydrograph writer's window.
void WRITE_VASK_HYDROGRAPH_TO_TOV(std::string_view pathname, int n, float* values,
                                  std::string_view units, std::string_view type);

} // namespace ombrel
