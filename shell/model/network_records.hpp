// Fixed records of the model data: the size record, the read-counter record, the three
// option records and the records of the network (nodes, reaches, junctions and the
// per-section profile records).
//
// Conventions of every record of the model data: "Real" is the build's real type, integers are
// 4-byte, logicals are 4-byte words (L4: true is -1, only bit 0 is tested), texts are
// blank-padded, indices count from 1 and 0 means none, UNSET marks a value that does not exist.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

// Capacities of every store, filled by the size reader and then adjusted (adjust_size_record).
// Every field is a count; the names are those the capacity check prints.
struct SizeRecord {
    std::int32_t XSEC = 0;           // nodes of the network
    std::int32_t XSEC_WITH_PIER = 0; // internal bridge sections with piers
    std::int32_t NXS = 0;            // cross-section slots, plus a margin of 10
    std::int32_t SE = 0;             // station-elevation points, plus a margin of 200
    std::int32_t MANN = 0;           // Manning's n break points
    std::int32_t MANN_VERT = 0;      // vertical n tables
    std::int32_t NADJ_FLOW_G = 0;    // flow roughness-factor tables, geometry file
    std::int32_t NADJ_FLOW_F = 0;    // flow roughness-factor tables, flow-data file
    std::int32_t NADJ_SEAS_G = 0;    // seasonal roughness-factor tables, geometry file
    std::int32_t NADJ_SEAS_F = 0;    // seasonal roughness-factor tables, flow-data file
    std::int32_t RATING = 0;         // boundary rating curves
    std::int32_t REACH = 0;
    std::int32_t JUNCTION = 0;
    std::int32_t PROF = 0;          // profiles
    std::int32_t Q_CHANGE = 0;      // largest number of flow entries of one profile
    std::int32_t COEF = 0;          // contraction/expansion coefficient sets
    std::int32_t IB = 0;            // multiple-opening records
    std::int32_t BR = 0;            // bridges
    std::int32_t CLVRT_GRP = 0;     // culvert groups (copy of CLVRT taken before raising it)
    std::int32_t CLVRT = 0;         // culverts
    std::int32_t CLVRT_SHAPE = 0;   // culvert shape records
    std::int32_t I_WEIR_I = 0;      // inline structures
    std::int32_t L_WEIR_I = 0;      // lateral structures
    std::int32_t WEIR = 0;          // weirs
    std::int32_t WS_CHANGE = 0;     // water-surface change entries, plus 1
    std::int32_t XS_RATING = 0;     // section rating-curve records
    std::int32_t STORE_AREA = 0;    // storage areas
    std::int32_t SPEC = 0;          // special nodes
    std::int32_t ENCR = 0;          // encroachment sets, plus 1
    std::int32_t Q_DIST = 0;        // flow-distribution sets, plus 1
    std::int32_t Q_DIST_STA = 0;    // flow-distribution stations, plus 1
    std::int32_t PROF_CURVE = 0;    // per-profile value records, plus 1
    std::int32_t CURVE_100 = 0;     // 100-point curve records
    std::int32_t DEBRIS = 0;        // pier-debris records
    std::int32_t PUMP_STN = 0;      // pump stations
    std::int32_t SED_REACH = 0;     // sediment reaches (at least 1)
    std::int32_t GATE = 0;          // gate groups
    std::int32_t RULE_CON = 0;      // rule-controlled structures
    std::int32_t PUMP_RULE_SET = 0; // pump rule sets
    std::int32_t PUMP_RULE = 0;     // pump rules
    std::int32_t TABLE_VAR = 0;     // rule table variables
};

// Read-counter record: 35 counters the input reader advances while it fills the stores.
namespace RCNT {
inline constexpr int SE_USED = 1;             // station-elevation points used
inline constexpr int MANN_USED = 2;           // Manning's n break points used
inline constexpr int MANN_VERT_USED = 3;      // vertical n tables used
inline constexpr int Q_DIST_USED = 4;         // flow-distribution sets used
inline constexpr int Q_DIST_STA_USED = 5;     // flow-distribution stations used
inline constexpr int PIER_XS_USED = 6;        // pier sections used
inline constexpr int IB_USED = 7;             // multiple-opening records used
inline constexpr int OPENING_COUNTER = 8;     // counter of the opening reader
inline constexpr int CLVRT_USED = 9;          // culverts used (culvert records, CLV_GRP_DATA)
inline constexpr int CLV_GROUP_USED = 10;     // groups of identical barrels used (CLV_DATA)
inline constexpr int BR_USED = 11;            // bridges used
inline constexpr int WEIR_USED = 12;          // weirs used
inline constexpr int I_WEIR_USED = 13;        // inline structures used
inline constexpr int L_WEIR_USED = 14;        // lateral structures used
inline constexpr int GATE_USED = 15;          // gate groups used
inline constexpr int SECTION_COUNTER = 16;    // counter of the section reader
inline constexpr int STORE_USED = 17;         // storage areas used
inline constexpr int CONN_9_10 = 18;          // hydraulic connections of node types 9 and 10
inline constexpr int CONN_9_10_11 = 19;       // hydraulic connections of node types 9, 10, 11
inline constexpr int RESULT_OFFSET = 20;      // next results-file record offset (running)
inline constexpr int NXS_USED = 21;           // cross-section slots used
inline constexpr int PLAIN_XS = 22;           // plain cross-section nodes (type 1)
inline constexpr int PLAIN_XS_2 = 23;         // second counter of plain cross-section nodes
inline constexpr int SECTION_COUNTER_2 = 24;  // second counter of the section reader
inline constexpr int PUMP_USED = 25;          // pump stations used
inline constexpr int PUMP_COUNTER = 26;       // pump groups used (counter of the pump reader)
inline constexpr int RC_FAMILY_USED = 27;     // rating-curve families used
inline constexpr int TYPE7_NODES = 28;        // nodes of type 7
inline constexpr int XS_RATING_USED = 29;     // section rating curves used (XS_RATING)
inline constexpr int DEBRIS_USED = 30;        // pier-debris records used (DEBRIS)
inline constexpr int PUMP_RULE_SET_USED = 31; // pump-rule sets used (PUMP_RULE_SET)
inline constexpr int PUMP_RULE_USED = 32;     // pump rules used (PUMP_RULE)
inline constexpr int GATE_RC_USED = 33;       // gate rating curves used (GATE)
inline constexpr int CLV_SHAPE_USED = 34;     // user-shape culvert tables used (CLVRT_SHAPE)
inline constexpr int FIELDS = 35;
} // namespace RCNT

struct ReadCounter {
    Fix1<std::int32_t, RCNT::FIELDS> f{};
    std::int32_t& operator()(int field) { return f(field); }
    std::int32_t operator()(int field) const { return f(field); }
};

// Station-elevation filter options ("slope-break settings" of a section): the options
// record's first, second, ninth and third values.
struct SeFilterOptions {
    Real S = 0;     // "SE SLOPE": largest horizontal run per unit rise
    Real D = 0;     // "SE DIST": smallest horizontal distance (0 or less becomes 0.01)
    Real E = 0;     // option real E
    L4 SUM_BY_SE{}; // "SUM BY SE": slope-break splitting on
};

// Flow-distribution options: the options record's seventh value, "SUM BY SE", and its eighth
// and tenth values.
struct FlowDistOptions {
    Real C = 0;
    L4 SUM_BY_SE{};
    L4 D{};
    L4 F{};
};

// Standard-step options as read: option reals A and B (the options record's fourth and sixth
// values), G = B / 3, "SSTEP NTRIALS" and an integer set to 0.
// The customary values that stand in for the tolerances of the computation options read as 0
// (blank): the water-surface tolerance of the standard step, the residuals a subcritical and a
// supercritical balance may keep, the tolerance of the critical-depth search (feet or metres).
inline constexpr Real DEFAULT_WS_TOLERANCE = Real(0.01);
inline constexpr Real DEFAULT_RESIDUAL_SUB = Real(0.3);
inline constexpr Real DEFAULT_RESIDUAL_SUPER = Real(0.1);
inline constexpr Real DEFAULT_CRITICAL_TOLERANCE = Real(0.01);
// The relative momentum tolerance of a junction's momentum solution given as 0 (blank).
inline constexpr Real DEFAULT_MOMENTUM_TOLERANCE = Real(0.001);

struct StdStepOptions {
    Real A = 0;
    Real B = 0;
    Real G = 0;
    std::int32_t SSTEP_NTRIALS = 0;
    std::int32_t zeroed = 0;
};

// Node record: one per node of the network, in node order.
struct NodeRecord {
    std::int32_t type = 0;          // node-type code (NT::*)
    std::int32_t kind_index = 0;    // record of the node in the store of its kind
    std::int32_t xs_slot = 0;       // section slot; 0 for lateral, storage area and pump nodes
    std::int32_t opening = 0;       // multiple-opening record for node types 2, 3, 4 and 9
    std::int32_t reach = 0;         // reach that holds the node
    std::int32_t result_offset = 0; // record offset in each profile's results block
    std::int32_t prev_result_offset = 0;
    std::int32_t special_index = 0; // special-node record (types 9 and 10)
    std::int32_t header_int = 0;    // the node header's integer field
    std::int32_t number = 0;        // the node's own index
    Real flow = 0;                  // discharge used for the current profile
    Fix1<Real, 3> reach_len{};      // left overbank, channel, right overbank
    Real given_flow = 0;            // discharge specified for the current profile
    Real reserved_real = 0;
    std::int32_t cleared = 0;
    L4 connection_end{}; // node is an end of a hydraulic connection
    L4 pump_end{};       // node is named by a pump station
    L4 lateral_tie{};    // node is tied to a lateral structure
    L4 ice_skip{};       // the ice-jam computations pass over this node
    Text<16> river;
    Text<16> reach_name;
    Text<8> station; // river station
    Text<16> node_name;
};

// Node-type codes.
namespace NT {
inline constexpr int CROSS_SECTION = 1;
inline constexpr int CULVERT = 2;
inline constexpr int BRIDGE = 3;
inline constexpr int MULTIPLE_OPENING = 4;
inline constexpr int INLINE = 5;
inline constexpr int LATERAL = 6;
inline constexpr int COUNTED = 7;
inline constexpr int STORAGE_AREA = 8;
inline constexpr int CONN_CULVERT = 9; // hydraulic connection solved as a culvert crossing
inline constexpr int CONN_INLINE = 10; // hydraulic connection solved as an inline structure
inline constexpr int CONN_INLINE_11 = 11;
inline constexpr int PUMP = 12;
inline constexpr int STRUCTURE_13 = 13; // structure code listed by the internal-boundary maps
} // namespace NT

// Per-node companion record: 9 reals kept by the computation for each node.
struct NodeCompanion {
    Fix1<Real, 9> v{};
};

// Reach record: six per-profile arrays, seventeen reals and thirty-seven 4-byte words.
struct ReachRecord {
    Vec1<std::int32_t> us_bc_type; // upstream boundary type per profile (4: rating curve)
    Real reserved_1 = 0;
    Vec1<Real> us_bc_a;         // upstream boundary value A per profile
    Vec1<Real> us_bc_b;         // upstream boundary value B per profile
    std::int32_t us_rating = 0; // rating curve of the upstream end (type 4)
    std::int32_t reserved_2 = 0;
    Vec1<std::int32_t> ds_bc_type;
    Real reserved_3 = 0;
    Vec1<Real> ds_bc_a;
    Vec1<Real> ds_bc_b;
    std::int32_t ds_rating = 0;
    std::int32_t reserved_int = 0;
    Fix1<Real, 14> computed{};   // filled by the computation
    std::int32_t first_node = 0; // upstream end
    std::int32_t last_node = 0;  // downstream end
    std::int32_t us_junction = 0;
    std::int32_t ds_junction = 0;
    std::int32_t us_junction_pos = 0; // place in the upstream junction's downstream reaches
    std::int32_t ds_junction_pos = 0; // place in the downstream junction's upstream reaches
    std::int32_t us_storage = 0;
    std::int32_t ds_storage = 0;
    std::int32_t us_conn_slot = 0; // slot in the upstream storage area's connection list
    std::int32_t ds_conn_slot = 0;
    L4 us_external{};
    L4 ds_external{};
    L4 us_is_storage{};
    L4 ds_is_storage{};
    Fix1<std::int32_t, 9> flags{}; // reach flags, set by the computation
    Real reserved_4 = 0;
    std::int32_t cleared = 0;
    L4 split_flow{}; // split-flow request
    Text<16> river;
    Text<16> reach_name;
};

// Index of the reach flag that marks a reach holding a groundwater connection.
inline constexpr int REACH_FLAG_GROUNDWATER = 1;

// Places in JunctionRecord::reserved_r of the junction's momentum lists (five reals each, one per
// reach position): the three lists read for every junction, then the two derived lists of the
// upstream and the downstream side. Entry i of a list is reserved_r(list + i).
namespace JUNC_LIST {
inline constexpr int MOMENTUM_1 = 0;
inline constexpr int MOMENTUM_2 = 5;
inline constexpr int MOMENTUM_3 = 10;
inline constexpr int DERIVED_US = 15;
inline constexpr int DERIVED_DS = 20;
inline constexpr int LENGTH = 5;
} // namespace JUNC_LIST

// Junction record: fifty-five reals followed by thirty-nine 4-byte words.
struct JunctionRecord {
    Fix1<Real, 16> computed{};
    Fix1<Real, 5> length{}; // length to each reach of the side that has several
    Fix1<Real, 25> reserved_r{};
    Fix1<Real, 2> momentum_r{};
    Real header_real = 0;
    Fix1<Real, 6> reserved_r2{};
    Fix1<std::int32_t, 5> us_reach{};
    Fix1<std::int32_t, 5> us_end_node{}; // last node of each upstream reach
    Fix1<std::int32_t, 5> ds_reach{};
    Fix1<std::int32_t, 5> ds_start_node{}; // first node of each downstream reach
    std::int32_t n_us = 0;
    std::int32_t n_ds = 0;
    Fix1<std::int32_t, 2> main_stem{}; // (upstream reach, downstream reach) of one river
    std::int32_t momentum_i = 0;
    Fix1<std::int32_t, 3> cleared{};
    L4 set_flag{}; // set true by the job initialisation
    L4 several_us{};
    L4 several_ds{};
    L4 split_flow{};
    Fix1<std::int32_t, 2> reserved_w{};
    L4 momentum{};              // momentum method
    std::int32_t cleared_2 = 0; // zeroed at allocation and by the job initialisation
    Fix1<L4, 2> momentum_flags{};
    std::int32_t reserved_w2 = 0;
};

// Per-section profile record: 23 reals and 14 integers per cross-section slot (the section
// regime record of the profile computation). The ice pass
// keeps its results here; ICE_GET takes them into the section's ice record.
namespace WSP {
inline constexpr int ICE_THICK = 1;     // reals 1-4: ice thickness (whole, LOB, CH, ROB)
inline constexpr int ICE_N = 5;         // reals 5-8: ice n values
inline constexpr int WS_CHANGE = 9;     // magnitude of the last pass's water-surface change
inline constexpr int THICK_CHANGE = 10; // magnitude of the last pass's thickness change
inline constexpr int WSEL = 11; // water surface a culvert opening computed (its upstream section)
inline constexpr int JAM_COMPUTED = 1; // integers 1-6: logicals of the ice pass
inline constexpr int CONVERGED = 2;
inline constexpr int NOT_CONVERGED = 3;
inline constexpr int VELOCITY_LIMITED = 4;
inline constexpr int MIN_THICKNESS = 5;
inline constexpr int LOCAL_FAILED = 6;
// Reals 12-18: the answers of the mixed-regime passes and the first profile's values.
inline constexpr int SUB_WS = 12;     // subcritical water surface
inline constexpr int SUB_SF = 13;     // subcritical specific force
inline constexpr int SUPER_WS = 14;   // supercritical water surface
inline constexpr int SUPER_SF = 15;   // supercritical specific force
inline constexpr int CONTROL_WS = 16; // controlling water surface
inline constexpr int FIRST_WS = 17;   // water surface of the first profile
inline constexpr int FIRST_EG = 18;   // energy grade of the first profile
// Reals 19-23: the ice values of the section output (ice areas of the whole section, LOB, CH,
// ROB) and the section's ice factor, kept for the reach volume pass.
inline constexpr int ICE_AREA = 19;
inline constexpr int ICE_FACTOR = 23;
// Integers 7 and 8: the section's ice flag as the output stored it, and the
// subcritical-controls logical of the mixed-regime passes. The five ice-pass logicals 2-6
// are the markers the output reports as warnings 83, 84, 85 and notes 49, 50.
inline constexpr int ICE_FLAG = 7;
inline constexpr int SUB_CONTROLS = 8;
// Integers 9-14: logicals of the mixed-regime passes. The supercritical-carried and
// supercritical-seen flags are network-wide: only record 1's are used.
inline constexpr int SUB_WAS_CRIT = 9;    // the subcritical answer was critical depth
inline constexpr int SUPER_WAS_CRIT = 10; // the supercritical answer was critical depth
inline constexpr int PER_PROFILE = 11;    // cleared at the start of every profile
inline constexpr int SUPER_CARRIED = 12;  // supercritical flow is being carried
inline constexpr int SUPER_SEEN = 13;     // supercritical flow controlled in the reach
inline constexpr int SKIP = 14;           // the supercritical search passes over the section
inline constexpr int REALS = 23;
inline constexpr int INTS = 14;
} // namespace WSP

struct WsProfRecord {
    Fix1<Real, WSP::REALS> r{};
    Fix1<std::int32_t, WSP::INTS> i{};
};
