// Records of cross sections (beside the station-elevation line SE_LINE and the clip-interval
// list CLIP_LIST of station_lines.hpp): the section records of the model data (levees, ineffective
// areas, obstructions, ice, pilot channel, property-table settings, rating curve, pier debris,
// vertical n), the section tables and the pier-line record. The same record types are the
// sub-records of the computational section XS_WORK (xs_work.hpp), which copies them whole.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "shell/station_lines.hpp"

#include <cstdint>

// Room of the fixed-size records.
inline constexpr int MANN_MAX = 20;      // Manning's n break points of a section
inline constexpr int MANN_VERT_MAX = 20; // rows of a vertical n table
inline constexpr int INEFF_MAX = 10;     // ineffective areas of a section
inline constexpr int BLOCK_MAX = 26;     // obstructions (encroachment blocks) of a section
inline constexpr int QD_STA_MAX = 601;   // flow-distribution output stations
inline constexpr int DEBRIS_MAX = 125;   // piers with debris
inline constexpr int FACTOR_MAX = 50;    // points of a roughness-factor table
inline constexpr int XS_RATING_MAX = 50; // pairs of a section rating curve
inline constexpr int CURVE_100_MAX = 100;

// Levee record (XS_LEVEE): 8 reals and 4 logicals.
struct LeveeRecord {
    Real L_STA = 0;     // left levee station
    Real L_ELEV_IN = 0; // left levee elevation as input
    Real L_ELEV = 0;    // left levee elevation in use
    Real L_GROUND = 0;  // ground elevation at the left levee
    Real R_STA = 0;
    Real R_ELEV = 0;    // right levee elevation in use
    Real R_ELEV_IN = 0; // right levee elevation as input
    Real R_GROUND = 0;
    L4 L_DEFINED{};
    L4 R_DEFINED{};
    L4 L_ACTIVE{}; // defined and its top above the ground there
    L4 R_ACTIVE{};
};

// Ineffective-flow record (XS_INEFF): up to 10 areas; 30 reals and 12 words.
struct IneffRecord {
    Fix1<Real, INEFF_MAX> LEFT{};
    Fix1<Real, INEFF_MAX> RIGHT{};
    Fix1<Real, INEFF_MAX> ELEV{};
    std::int32_t COUNT = 0;
    L4 PRESENT{};
    Fix1<L4, INEFF_MAX> PERMANENT{};
};

// Encroachment-block record (XS_BLOCK): the method-1 encroachment stations in effect and up to
// 26 obstructions (left station, right station, top elevation), with their count and flags.
struct BlockRecord {
    Real STA_L = 0; // method-1 left station (set by the section build)
    Real STA_R = 0; // method-1 right station
    Fix1<Real, BLOCK_MAX> FROM{};
    Fix1<Real, BLOCK_MAX> TO{};
    Fix1<Real, BLOCK_MAX> TOP{};
    std::int32_t COUNT = 0;
    L4 IN_EFFECT{}; // method-1 stations active
    L4 LEFT_SET{};
    L4 RIGHT_SET{};
    L4 PRESENT{};     // obstructions present
    L4 MOVABLE_BED{}; // movable-bed encroachment
};

// Ice record (XS_ICE): 16 reals and 8 words. Subsections are indexed 1 whole section,
// 2 left overbank, 3 channel, 4 right overbank.
struct IceRecord {
    Fix1<Real, 4> ICE_THICK{};
    Fix1<Real, 4> ICE_N{}; // Manning's n of the ice underside
    Real ICE_SG = 0;       // specific gravity of ice
    Fix1<Real, 4> JAM{};   // ice-jam parameters
    Real JAM_REAL = 0;     // the real after the two logicals of the second ice line
    Fix1<Real, 2> spare{};
    L4 JAM_FLAG_1{};      // first logical of the second ice line
    L4 ICE_JAM{};         // the section is part of an ice jam (second logical)
    L4 JAM_FLAG_3{};      // last logical of the second ice line
    L4 ICE_PRESENT{};     // the section has ice data
    Fix1<L4, 3> ICE_IN{}; // ice present in LOB, CH, ROB
    L4 SKIP_JAM{};        // the ice-jam computations pass over the section
};

// Property-table settings of a section (XS_HYD_TBL).
struct HydTblRecord {
    std::int32_t TABLE_NO = 0;
    Real V1 = 0;
    Real V2 = 0;
    L4 TABLE_FLAG{};
};

// Pilot-channel record (XS_PILOT): 4 reals and 2 words.
struct PilotRecord {
    Real PILOT_N = 0;
    Real PILOT_WIDTH = 0;
    Real PILOT_INVERT = 0;
    Real PILOT_INVERT_ALT = 0;
    L4 PILOT_PRESENT{};
    L4 PILOT_USE_ALT{};
};

// Vertical-variation n table (MANN_VERT_TBL): row r holds the n of every n segment at KEY(r).
struct MannVertRecord {
    Fix1<Real, MANN_VERT_MAX> KEY{};           // water surfaces, or flows when BY_FLOW
    Fix2<Real, MANN_VERT_MAX, MANN_MAX> ROW{}; // ROW(r, segment)
    Real spare = 0;
    std::int32_t NSTA = 0; // n segments of the table
    std::int32_t ROWS = 0;
    L4 BY_FLOW{};
};

// Flow roughness-factor table (NADJ_FLOW_TBL_G/_F): factors over flows for a node range.
struct FlowFactorTable {
    Fix1<Real, FACTOR_MAX> X{};  // flows
    Fix1<Real, FACTOR_MAX> F{};  // factors
    std::int32_t NODE_FIRST = 0; // applies from this node ...
    std::int32_t NODE_LAST = 0;  // ... to this node
    std::int32_t NPT = 0;        // points in use
};

// Seasonal roughness-factor table (NADJ_SEAS_TBL_G/_F): factors by date for a node range.
struct SeasonTable {
    Fix1<Real, FACTOR_MAX> F{};
    Fix1<std::int32_t, FACTOR_MAX> MONTH{};
    Fix1<std::int32_t, FACTOR_MAX> DAY{};
    Fix1<std::int32_t, FACTOR_MAX> DAYNUM{}; // written when the table is evaluated
    std::int32_t NODE_FIRST = 0;
    std::int32_t NODE_LAST = 0;
    std::int32_t NPT = 0;
};

// Encroachment set (ENCR_SET): applies from its starting node to the next set's start.
struct EncrSetRecord {
    std::int32_t start_node = 0;
    Mat2<Real> value;          // (2, PROF): the set's two values per profile
    Fix1<Real, 2> r{};         // the set's two reals
    Vec1<std::int32_t> method; // method per profile (1-5; 0 none)
    L4 flag{};
    Vec1<L4> active;       // encroach in this profile
    std::int32_t ival = 0; // the set's integer
};

// Observed water surface (OBS_WS): per-profile values, or a rating curve in CURVE_100_TBL.
struct ObsWsRecord {
    Vec1<Real> value;   // per profile
    Real ref_value = 0; // observed reference value
    std::int32_t node = 0;
    L4 table{};             // true: the entry is a rating curve
    std::int32_t curve = 0; // its curve index in CURVE_100_TBL
};

// 100-point curve (CURVE_100_TBL): 100 stages, 100 flows and the count, 201 reals.
struct Curve100Record {
    Fix1<Real, CURVE_100_MAX> STAGE{};
    Fix1<Real, CURVE_100_MAX> FLOW{};
    Real NPT = 0;
};

// Section rating curve (XS_RATING_TBL), the internal rating curve of a section.
struct XsRatingRecord {
    Fix1<Real, XS_RATING_MAX> STAGE{};
    Fix1<Real, XS_RATING_MAX> FLOW{};
    Real spare = 0;
    std::int32_t NPT = 0;
    L4 LOWER_LIMIT{}; // the curve gives only a lower limit
    L4 PRESENT{};
};

// Pier-debris record (DEBRIS_TBL): 626 reals and 2 words.
struct DebrisRecord {
    Fix1<Real, DEBRIS_MAX> CENTRE{};          // pier station
    Fix1<Real, DEBRIS_MAX> DEBRIS_VAL{};      // debris height
    Fix1<Real, DEBRIS_MAX> HALF_WIDTH{};      // debris width on each side of the pier
    Fix1<Real, DEBRIS_MAX> GROUND_AT_EDGES{}; // set by the section build
    Fix1<Real, DEBRIS_MAX> DEBRIS_ELEV{};     // debris floor elevation
    Real LOWEST_DEBRIS = 0;                   // set by the section build
    std::int32_t NPIER = 0;
    L4 DEBRIS_PRESENT{};
};

// Pier-line record (PIER_LINE): two lines of a pier outline, PTS(point, 1 station / 2
// elevation, line), with a point count per line.
struct PierLineRecord {
    Mat3<Real> PTS;
    Fix1<std::int32_t, 2> NPT{};
};

// Station-elevation ranges of a section's lines: (1, line) first point, (2, line) last point.
using SeRangeRecord = Fix2<std::int32_t, 2, 3>;
// Manning's n entry of a section: first index, count, roughness-height marker (1), vertical
// table index.
namespace MANN_RANGE {
inline constexpr int FIRST = 1;
inline constexpr int COUNT = 2;
inline constexpr int HEIGHTS = 3;
inline constexpr int VERT_TBL = 4;
} // namespace MANN_RANGE
using MannRangeRecord = Fix1<std::int32_t, 4>;

static_assert(sizeof(LeveeRecord) == 8 * sizeof(Real) + 4 * 4);
static_assert(sizeof(IneffRecord) == 30 * sizeof(Real) + 12 * 4);
static_assert(sizeof(PilotRecord) == 4 * sizeof(Real) + 2 * 4);
static_assert(sizeof(Curve100Record) == 201 * sizeof(Real));
static_assert(sizeof(DebrisRecord) == 626 * sizeof(Real) + 2 * 4);
static_assert(sizeof(IceRecord) == 16 * sizeof(Real) + 8 * 4);
