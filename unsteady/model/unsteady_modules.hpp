// The unsteady engine's own model modules: the computation network per reach, per computation
// point (a cross section of the network), per storage area and per model node, as the
// property-table reader, the unsteady input readers and the allocation of the unsteady arrays
// fill them. Every store is allocated once, when the count that sizes it is known, and kept
// until the process ends; a count below 0 allocates an empty store.
//
// Each module is a namespace with its stores (Store), its accessor store() and reset() back to
// the start state (nothing allocated, counts 0). Two-dimensional stores hold m values per item,
// the first index running fastest: W_US(j, r) is connection j of the upstream end of reach r.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <cstdint>

// Fixed limits of the modules.
inline constexpr int UN_TABLE_POINTS = 120;    // points of a property table (NT)
inline constexpr int UN_REACH_END_CONN = 5;    // connections of one reach end, itself included
inline constexpr int UN_SA_TABLE_POINTS = 100; // points of a storage area's elevation-volume table
inline constexpr int UN_SA_CONNECTIONS = 200;  // connections of one storage area
inline constexpr int UN_REACH_LABEL = 511;     // length of a reach's label

// HY_KIRO: the hydrograph output locations.
namespace HY_KIRO {
struct Store {
    std::int32_t NHY = 0;
    Vec1<std::int32_t> HY_NODE; // model node of each location, in input order
};
extern rt::ModuleStore<Store> store;
} // namespace HY_KIRO

// MOD_CBND: the reach connections, per reach r.
namespace MOD_CBND {
struct Store {
    std::int32_t NREACH = 0;
    Mat2<R4> W_US;              // (5, NR) weights of the upstream connections (upstream rows)
    Mat2<R4> W_DS;              // (5, NR) weights of the downstream connections
    Vec1<R4> spare_3;           // allocated, not used
    Vec1<R4> spare_4;           // allocated, not used
    Vec1<std::int32_t> ICSU;    // first point of the reach
    Vec1<std::int32_t> ICSD;    // last point of the reach
    Vec1<std::int32_t> ICSU_Q;  // index into the flow vector of the upstream end
    Vec1<std::int32_t> ICSD_Q;  // index into the flow vector of the downstream end
    Vec1<std::int32_t> NUCON;   // connections of the upstream end besides the reach itself
    Mat2<std::int32_t> ICS_US;  // (5, NR) points joined at the upstream end (-s: storage area s)
    Mat2<std::int32_t> IRCH_US; // (5, NR) their reaches
    Vec1<std::int32_t> NDCON;   // connections of the downstream end besides the reach itself
    Mat2<std::int32_t> ICS_DS;  // (5, NR) points joined at the downstream end
    Mat2<std::int32_t> IRCH_DS; // (5, NR) their reaches
    Vec1<std::int32_t> IUSTYP;  // kind of the upstream connection (7: storage area)
    Vec1<std::int32_t> IDSTYP;  // kind of the downstream connection
    Vec1<Text<UN_REACH_LABEL>> REACH_LABEL; // river, one blank, reach: output titles
    Vec1<Text<16>> RIVER_NAME;
    Vec1<Text<16>> REACH_NAME;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_CBND
void ALLOC_CBND(int NR);

// MOD_CXS: the property tables, per computation point k. Table rows are uniformly spaced:
// without a lower table stage row i lies at XS_Z_FIRST + (i - 1) XS_DZ; with one, row 1 lies at
// XS_Z_LOWER and row i >= 2 at XS_Z_FIRST + (i - 2) XS_DZ.
namespace MOD_CXS {
// One level (row) of a section's property table: the columns the section properties
// interpolate together, kept side by side so that a look-up reads two adjacent rows of one
// store rather than two values of six.
struct TableLevel {
    R4 ACH = 0; // channel area
    R4 KCH = 0; // channel conveyance
    R4 TOP = 0; // top width
    R4 AOB = 0; // overbank area
    R4 KOB = 0; // overbank conveyance
    R4 AST = 0; // storage area
};
// The two rows a section was last interpolated between, copied from its table (row: the lower
// one's number, 0 for none yet). A block's look-up reads these in the order of its sections,
// which the processor fetches ahead, where the rows themselves lie a table apart: beyond the
// caches of a large model every section's rows were a wait on the memory of their own.
struct RowPair {
    std::int32_t row = 0;
    TableLevel level[2];
};
struct Store {
    std::int32_t NXS = 0;             // computation points (NP)
    std::int32_t NT = 0;              // table-point limit, set to 120 by the table reader
    std::int32_t NJ = 0;              // nodes: extent of the roughness-table lists
    std::int32_t NXS_GW = 0;          // copy of NXS kept for the groundwater exchange
    L4 METRIC{};                      // the table file is in metric units
    Vec1<R4> XS_STATION;              // river station as a number (0.0 when not one)
    Vec1<R4> XS_MARKER;               // the file's 9999.0 marker
    Vec1<R4> XS_INVERT;               // minimum elevation for flow
    Vec1<R4> XS_Z_FIRST;              // first table stage
    Vec1<R4> XS_Z_LOWER;              // lower table stage (pilot-channel top; unset: none)
    Vec1<R4> XS_DZ;                   // stage step of the table rows
    Vec1<R4> XS_LEN_CH;               // channel length to the next point
    Vec1<R4> XS_LEN_OB;               // mean overbank length to the next point
    Vec1<R4> XS_LOSS_POS;             // energy-loss coefficient for positive flow
    Vec1<R4> XS_LOSS_NEG;             // energy-loss coefficient for negative flow
    Vec1<R4> XS_SLOT_WIDTH;           // top width of the slot above the lid
    Vec1<R4> XS_Z_LID;                // lid stage: last useful elevation (unset: none)
    Vec1<R4> XS_Z_OB;                 // overbank stage: no overbank flow at or below it
    Vec1<std::int32_t> XS_NPTS;       // table rows in use
    Vec1<std::int32_t> XS_FLOW_TABLE; // (NJ) the section's own flow-roughness table (0: none)
    Vec1<std::int32_t> XS_SEAS_TABLE; // (NJ) the section's own seasonal table (0: none)
    Vec1<std::int32_t> XS_FLOW_OWNER; // (NJ) owner array of the flow-roughness ranges
    Vec1<std::int32_t> XS_SEAS_OWNER; // (NJ) owner array of the seasonal ranges
    Mat2<TableLevel> TAB;             // (NT, NP) the table's levels
    Mat2<R4> TAB_ALPHA;               // (NT, NP) velocity-distribution coefficient
    Vec1<RowPair> ROW_PAIRS;          // (NP) copies of TAB's rows: see CXS_TABLES_CHANGED
    Vec1<Text<1>> XS_KIND; // "U"/"D" first/last point of a reach, "u"/"d" around a kind-16 boundary
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_CXS
// NJ is the node count; the points and the table-point limit come from the module's counts.
void CXS_ALLOC(int NJ);
// The tables given room for ROWS rows (at most UN_TABLE_POINTS) a section, the rows they hold
// kept: NT becomes at least ROWS.
void CXS_TABLE_ROWS_AT_LEAST(int rows);
// The copies of the tables' rows in ROW_PAIRS forgotten: whatever writes TAB after CXS_ALLOC
// calls it, before the next look-up.
void CXS_TABLES_CHANGED();

// The stages a run may hold at a cross section or storage area: the elevations its table covers
// (the section's minimum elevation for flow to its property table's top row; the storage area's
// bottom to its elevation-volume table's top), extended below and above by the table's height,
// 10 ft (or metres) at least. A stage beyond them is no stage of the model (a damaged file, or a
// solution that has left its tables for extrapolations of extrapolations); a flood some way
// above a table that stops at the banks is not refused. Ten heights with 100 ft at least let
// runs finish normally with stages of 240 ft against tables that end near 39 ft, and of 187 ft
// against banks at 108 ft (non-converged steps of a mistyped Manning n).
inline constexpr double STAGE_MARGIN_HEIGHTS = 1, STAGE_MARGIN_MIN = 10;
// What the margin is, for the messages: "by more than its height (10 feet or metres at least)".
inline constexpr const char* STAGE_MARGIN_TEXT =
    "by more than its height (10 feet or metres at least)";
// Inline: the step checks every section's stage against its table with them. Both tests are
// made whatever the first gives (no branch, so that the step takes several sections at a time):
// a value that is not a number makes the first raise what the second would.
inline bool stage_within_table(double z, double low, double high) {
    const double margin = std::max(STAGE_MARGIN_HEIGHTS * (high - low), STAGE_MARGIN_MIN);
    return (z >= low - margin) & (z <= high + margin);
}
// The range of a property table from its minimum elevation for flow, first table stage, rows
// in use and stage step: from the lower of the invert and the top row to the higher.
inline void table_range_of(R4 invert, R4 z_first, std::int32_t rows, R4 step, double& low,
                           double& high) {
    const double top = z_first + std::max(rows - 1, 0) * double(step);
    low = std::min(double(invert), top);
    high = std::max(double(invert), top);
}
// The range of computation point k's property table; false when the point has none.
bool section_table_range(int k, double& low, double& high);
// The range of storage area s's elevation-volume table; false when it has none (a plan area).
bool storage_table_range(int s, double& low, double& high);
// The stage of row i of computation point t's table.
Real table_row_stage(int t, int i);
// The largest flow area computation point k can have at stage z: the area (channel, overbank
// and storage) of its table's first row above z, from the second row up (the first lies at the
// invert, where the area is none), or above the top row that row's area widened by its top
// width; false when the point has no table of two rows or more.
bool section_area_at_most(int k, double z, double& area);

// MOD_MISC: per-point step records and per-boundary switches.
namespace MOD_MISC {
struct Store {
    Vec1<R4> ABOVE_TABLE_Z;    // stage found above the table in the step (unset: none)
    Vec1<R4> BELOW_INVERT_Z;   // stage found below the invert in the step (unset: none)
    Vec1<R4> ABOVE_TABLE_MIN;  // running minimum of the above-table stages
    Vec1<R4> STEP_POINT_VALUE; // per-point value of the solver's step
    Vec1<L4> IB_EXTRAP;        // (NIB) extrapolation switch of each internal boundary
    Vec1<R4> LATQ;             // lateral inflow per point
    std::int32_t NSEC_RATING = 0;
    Vec1<std::int32_t> SEC_RATING; // nodes whose computation point carries a rating curve
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_MISC
void MOD_MISC_ALLOC(int NP);
void MOD_MISC_ALLOC_IB_EXTRAP(int NIB);
void QW_LATQ_ALLOC(int NP);
void NSEC_RATING_ALLOC(int n);

// MOD_KIRO: the node maps of the table file.
namespace MOD_KIRO {
struct Store {
    std::int32_t NNODE = 0;
    Vec1<std::int32_t> NODE_XS;  // computation point of each model node
    Vec1<std::int32_t> XS_NODE;  // model node of each computation point
    Vec1<std::int32_t> NODE_IB;  // internal boundary of each node (0: none)
    Vec1<std::int32_t> NODE_FAM; // rating-curve family of each structure node
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_KIRO
void ALLOC_NODE2ICS(int NN);

// MOD_STORAGE: the storage areas, per area s.
namespace MOD_STORAGE {
struct Store {
    std::int32_t NSA = 0;
    std::int32_t NSA_ALLOC = 0;   // extent the stores were allocated for
    Vec1<R8> SA_Z_N8;             // stage at the start of the step, 8 bytes
    Vec1<R4> SA_Z_N;              // stage at the start of the step
    Vec1<R4> SA_DZ;               // stage change up to the current iterate
    Vec1<R4> SA_SURFACE;          // surface area (square feet) of the last assembly
    Vec1<R4> SA_VOLUME;           // volume at the start of the step
    Vec1<R4> SA_UPDATE;           // value of the update of the solved values
    Vec1<R4> SA_INFLOW_VOL;       // inflow volume of the area
    Vec1<R4> SA_OUTFLOW_VOL;      // outflow volume of the area
    Vec1<R4> SA_AREA;             // constant plan area (> 0), else the table is used
    Vec1<R4> SA_ZMIN;             // minimum elevation
    Mat2<R4> SA_ELEV;             // (100, NSA) elevations of the elevation-volume table
    Mat2<R4> SA_VOL;              // (100, NSA) volumes (cubic feet)
    Vec1<R4> SA_DRAIN_RATE;       // drain rate
    Vec1<R4> SA_DRAIN_Z;          // drain reference elevation
    Vec1<R4> spare_15;            // allocated, not used
    Vec1<R4> SA_DRAIN_Q;          // drain flow of the last assembly
    Vec1<std::int32_t> SA_NCON;   // connections of the area
    Mat2<std::int32_t> SA_CONPT;  // (200, NSA) +k: point k flows in, -k: flows out
    Vec1<std::int32_t> SA_NUMBER; // the area's own number
    Vec1<std::int32_t> SA_NP;     // points of the elevation-volume table
    Vec1<Text<32>> SA_NAME;       // name for plot titles
    Vec1<Text<1>> SA_KIND;        // "S"; "I": handled elsewhere, no continuity row
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_STORAGE
void STORAGE_ALLOC(int NSA);

// MOD_DAMBREAK: initial-condition flows and stages kept for the dam-break check.
namespace MOD_DAMBREAK {
struct Store {
    Vec1<R4> DB_Q_IC;
    Vec1<R4> DB_Z_IC;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_DAMBREAK
void DAMBREAK_ALLOC(int NP);

// MOD_UN_CON: previous-step values.
namespace MOD_UN_CON {
struct Store {
    Vec1<R4> Z_PREV;
    Vec1<R4> Q_PREV;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_UN_CON
void MOD_PREV_ALLOC(int NP);

// The output-location list; a list that cannot be allocated stops the run (it is never used
// without storage).
void ALLOC_HY(int n);

// Every module of this header back to its start state.
