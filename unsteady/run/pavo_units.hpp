// Unit numbers of the files of an unsteady run.
#pragma once

namespace PAVO_UNIT {
inline constexpr int MESSAGE = 16;          // computation message file base + "bco"
inline constexpr int TABLE = 22;            // property-table file
inline constexpr int MAX_PROFILES = 23;     // scratch.023
inline constexpr int RESTART = 14;          // restart file
inline constexpr int SCRATCH_RESTART = 114; // copy of the state for repeated ungaged runs
inline constexpr int MARKER = 69;           // crash marker
inline constexpr int GW_WSEL = 188;         // groundwater water surfaces (read)
inline constexpr int GW_FLUX = 199;         // groundwater fluxes (written)
} // namespace PAVO_UNIT
