// Unit numbers of the files of an unsteady run: those the files of a run open (un_files.hpp),
// and the ones the run control, the time loop and the groundwater exchange open themselves.
#pragma once

#include "unsteady/run/un_files.hpp"

namespace PAVO_UNIT {
inline constexpr int RESTART = 14;          // restart file
inline constexpr int SCRATCH_RESTART = 114; // copy of the state for repeated ungaged runs
inline constexpr int MARKER = 69;           // crash marker
inline constexpr int GW_WSEL = 188;         // groundwater water surfaces (read)
inline constexpr int GW_FLUX = 199;         // groundwater fluxes (written)
} // namespace PAVO_UNIT
