// Reading the property-table file of the geometry preprocessor into the unsteady engine: every
// cross section's property table, the reach connections, the storage areas, the internal
// boundary conditions, the rating-curve families, the matrix index and the node maps. The file
// is open on the table unit (22) and read once, from its start, before the unsteady records of
// the flow data.
//
// Every count read is checked against the store it sizes: a damaged or truncated file stops
// the run with a message naming the file, the block and the value, never an overrun.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "tablefile/table_layout.hpp"
#include "unsteady/model/table_index.hpp"

#include <cstdint>
#include <string_view>

inline constexpr int TABLE_UNIT = 22;
inline constexpr Real GATE_VAL_FACTOR = static_cast<Real>(8.0217266); // first weir value
inline constexpr int TABLE_FREE_POINTS = TBL::FREE_POINTS_MAX;   // free-flow points of one family
inline constexpr int TABLE_CURVE_POINTS = TBL::CURVE_POINTS_MAX; // points of one submerged curve
inline constexpr int TABLE_CURVES = TBL::CURVES_MAX;             // submerged curves of one family

// The unsteady program's versions of the routines that the shared model loading calls by name
// (RTABLE, READ_UN, ICOND_RTC): the shared names stay the steady program's (doing nothing);
// the unsteady program installs these through the program hooks before its run starts.
namespace UNSTEADY_DATA {
// Reads the whole file on the table unit, then sizes the solver's storage from it.
void RTABLE();
} // namespace UNSTEADY_DATA
// Binds the unsteady versions above into the program hooks.
void install_unsteady_data_hooks();
// The reading alone, every block into the unsteady modules, the internal boundary conditions,
// the rating-curve families and MOD_TABLE_INDEX.
void RTABLE_READ();
// The type character of every computation point.
void XS_TYPES();
// A river-station text as a number: a number anywhere in its 8 characters; 0.0 when the text
// is not one.
Real station_number(std::string_view text8);
