// The boundary rows of the reaches (UPBND, DSBND, USB457) and the boundary data they read.
//
// MOD_UN_BND holds, at the current time, what the boundary rows and the lateral inflows need
// of the boundary conditions: per reach its end kinds, the normal-depth slope and the rating
// curve of its downstream end; per reach-end hydrograph its current stage and flow and whether
// it imposes the stage; the lateral inflows with their current flows; the groundwater links of
// the sections. The boundary-condition reader fills it and the boundary update sets the current
// values every step.
//
// Junction ends are told apart by the end types of the reach connections (MOD_CBND): an
// upstream end of type 2 and a downstream end of type 5 carry the junction's flow continuity,
// types 3 and 6 a stage equality with the first connected section.
#pragma once

#include "runtime/module_store.hpp"

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"

#include <cstdint>

namespace MOD_UN_BND {

// End types of the reach connections.
inline constexpr int US_JUNCTION_CONTINUITY = 2;
inline constexpr int US_JUNCTION_STAGE = 3;
inline constexpr int DS_JUNCTION_CONTINUITY = 5;
inline constexpr int DS_JUNCTION_STAGE = 6;

struct ReachBoundary {
    L4 us_hydro{};     // the upstream end is a hydrograph boundary
    L4 us_storage{};   // the upstream end joins a storage area
    L4 ds_outside{};   // the downstream end has an outside condition
    L4 ds_storage{};   // the downstream end joins a storage area
    L4 ds_hydro{};     // the outside condition is a hydrograph
    L4 normal_depth{}; // the outside condition is normal depth
    L4 rating{};       // the outside condition is a rating curve
    L4 extra_row{};    // the upstream boundary row takes in the next row (USB457)
    std::int32_t us_hydro_no = 0, ds_hydro_no = 0;
    Real friction_slope = 0; // normal depth: its sign is the flow direction
    std::int32_t rating_n = 0;
    Vec1<Real> rating_stage, rating_flow; // ascending stages
    std::int32_t us_conn_slot = 0;        // slot in the storage area's connection flows
    std::int32_t ds_conn_slot = 0;
};

struct HydroBoundary {
    Real stage = 0, flow = 0; // at the new time
    L4 stage_switch{};        // set: the stage is imposed; clear: the flow
};

inline constexpr int LAT_UNIFORM = 1; // spread over sections by their overbank lengths
inline constexpr int LAT_STORAGE = 2; // into a storage area
inline constexpr int LAT_POINT = 3;   // at one section

struct LateralInflow {
    L4 active{};
    std::int32_t kind = LAT_POINT;
    std::int32_t first = 0, last = 0; // sections (or the storage area of LAT_STORAGE in first)
    std::int32_t conn_slot = 0;       // storage-area connection slot
    Real total_length = 0;
    Real flow = 0; // at the new time
};

struct GroundwaterLink {
    Real level = 0;                 // groundwater stage at the current time
    Real thickness = 1;             // bed layer thickness
    Real rate = 0;                  // seepage coefficient per hour
    std::int32_t first_section = 0; // the seepage of section k goes to position k - first + 1
    std::int32_t last_section = 0;  // the stretch ends here: no seepage below it
};

struct Store {
    Vec1<ReachBoundary> reach;
    Vec1<HydroBoundary> hydro;
    Vec1<LateralInflow> lateral;
    Vec1<GroundwaterLink> groundwater;
    Vec1<std::int32_t> gw_link;    // per section, 0: none
    Real total_lateral_inflow = 0; // signed sum of the step's lateral inflows
};
extern rt::ModuleStore<Store> store;
// Sizes the stores for NR reaches, NH hydrographs, NL lateral inflows, NG groundwater links
// and NXS sections (everything cleared).
void allocate(int nr, int nh, int nl, int ng, int nxs);

} // namespace MOD_UN_BND

// Validates that every reach end has an equation: an outside downstream end needs a hydrograph,
// normal depth or a rating curve. Stops the run naming the reach otherwise.
void CHECK_REACH_BOUNDARIES();

void UPBND(int row, int j);
void DSBND(int row, int j);
void USB457();
