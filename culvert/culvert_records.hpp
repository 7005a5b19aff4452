// The records every culvert computation shares: the culvert node record, the group record (the
// model data's record of a group of identical barrels), the culvert work record, the
// critical-depth record of a barrel, the four flag sets of a node, the barrel property record
// and the bounding-section data of a node computation. The group computation, group result and
// culvert result records are the model data's (result_records.hpp).
//
// The caller owns every record; a node computation reads and writes them through its
// arguments. `CulvertCase` gathers all the records of one node computation so that callers
// can keep them together (they are large: keep one in static storage, not on the stack).
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "shell/flags.hpp"
#include "shell/model/crossing_fields.hpp"
#include "shell/model/getters.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/weir.hpp"

#include <vector>

inline constexpr int CLV_GROUPS = CULVERT_GROUPS; // groups of one node
inline constexpr int CLV_BARRELS = CLV::BARRELS_MAX;

// Shape codes of a barrel.
namespace SHAPE_CODE {
inline constexpr int CIRCULAR = 1;
inline constexpr int BOX = 2;
inline constexpr int PIPE_ARCH = 3;
inline constexpr int ELLIPSE = 4;
inline constexpr int SEMI_ELLIPSE = 5;
inline constexpr int SEMI_CIRCLE = 6;
inline constexpr int LOW_ARCH = 7;
inline constexpr int HIGH_ARCH = 8;
inline constexpr int USER_TABLE = 9;
} // namespace SHAPE_CODE

// Control codes of a group and the control used.
inline constexpr int CONTROL_HIGHER = 0;
inline constexpr int CONTROL_INLET = 1;
inline constexpr int CONTROL_OUTLET = 2;

// Outlet states of a group computation.
inline constexpr int OUTLET_NOT_SET = 0;
inline constexpr int OUTLET_SUBCRITICAL = 1;   // the subcritical answer decides the inlet depth
inline constexpr int OUTLET_JUMP = 2;          // a hydraulic jump lies in the barrel
inline constexpr int OUTLET_SUPERCRITICAL = 3; // the flow leaves the barrel supercritical

// Words of the group record that the culvert computation keeps for itself (the reader leaves
// them zero): the control code in force for the node computation, the group's lateral-culvert
// flag and a spare logical.
namespace CLVC {
inline constexpr int W_CONTROL_COPY = CLV::LAST_WORD + 1;
inline constexpr int W_LATERAL = CLV::LAST_WORD + 2;
inline constexpr int W_SPARE = CLV::LAST_WORD + 3;
} // namespace CLVC
static_assert(CLVC::W_SPARE <= ClvRecord::WORDS);

// The group record's fields by name (the record holds them at the reader's positions).
namespace CG {
inline Real n(const ClvRecord& g) {
    return g.R(CLV::R_N);
}
inline Real n_bottom(const ClvRecord& g) {
    return g.R(CLV::R_N_BOTTOM);
}
inline Real bottom_depth(const ClvRecord& g) {
    return g.R(CLV::R_BOTTOM);
}
inline Real blocked_depth(const ClvRecord& g) {
    return g.R(CLV::R_BLOCKED);
}
inline Real ke(const ClvRecord& g) {
    return g.R(CLV::R_ENTRANCE);
}
inline Real kx(const ClvRecord& g) {
    return g.R(CLV::R_EXIT);
}
inline Real rise(const ClvRecord& g) {
    return g.R(CLV::R_RISE);
}
// Effective rise D: the rise less the blocked depth when the barrel is blocked.
inline Real D(const ClvRecord& g) {
    return g.R(CLV::R_RISE_EFF);
}
inline Real span(const ClvRecord& g) {
    return g.R(CLV::R_SPAN);
}
inline Real length(const ClvRecord& g) {
    return g.F.length;
}
inline Real inv_us_input(const ClvRecord& g) {
    return g.R(CLV::R_INV_US);
}
inline Real inv_ds_input(const ClvRecord& g) {
    return g.R(CLV::R_INV_DS);
}
// The inverts raised by the blocked depth.
inline Real inv_us_raised(const ClvRecord& g) {
    return g.R(CLV::R_INV_US_EFF);
}
inline Real inv_ds_raised(const ClvRecord& g) {
    return g.R(CLV::R_INV_DS_EFF);
}
// The higher raised invert: the group carries no flow below it.
inline Real zero_flow_eg(const ClvRecord& g) {
    return g.R(CLV::R_INV_HIGH);
}
// Water-surface tolerance (outlet and normal-depth tests; energy tolerance of the weir and
// gate iterations) and flow-ratio tolerance of the weir iterations.
inline Real ws_tol(const ClvRecord& g) {
    return g.R(CLV::R_VALUE);
}
inline Real q_ratio_tol(const ClvRecord& g) {
    return g.R(CLV::R_VALUE + 1);
}
inline Real cl_us(const ClvRecord& g, int b) {
    return g.R(CLV::R_CL_US + b - 1);
}
inline Real cl_ds(const ClvRecord& g, int b) {
    return g.R(CLV::R_CL_DS + b - 1);
}
inline int shape(const ClvRecord& g) {
    return g.W(CLV::W_SHAPE);
}
// Iteration limit of the weir and gate iterations.
inline int iter_limit(const ClvRecord& g) {
    return g.W(CLV::W_CHART_3);
}
inline int control(const ClvRecord& g) {
    return g.W(CLV::W_CONTROL);
}
inline int table(const ClvRecord& g) {
    return g.W(CLV::W_TABLE);
}
inline bool blocked(const ClvRecord& g) {
    return g.l(CLV::W_BLOCKED);
}
inline bool bottom_n(const ClvRecord& g) {
    return g.l(CLV::W_BOTTOM);
}
inline int control_copy(const ClvRecord& g) {
    return g.W(CLVC::W_CONTROL_COPY);
}
inline bool lateral(const ClvRecord& g) {
    return g.l(CLVC::W_LATERAL);
}
} // namespace CG

// Gate group of a culvert node: the fields the gate equations use.
struct GateData {
    Real width = 0;           // W of one gate opening
    Real trunnion = 0;        // T; 0 or unset: none
    Real opening = 0;         // B
    Real height = 0;          // gate height as read
    Real height_initial = 0;  // its copy when read
    Real sill = 0;            // invert of the opening
    Real top = 0;             // sill + gate height as read
    Real coef = 0;            // C of the free gate equation
    Real orifice = 0;         // Co of submerged orifice flow
    Real te = 0;              // trunnion exponent
    Real be = 0;              // opening exponent
    Real he = 0;              // head exponent
    Real weir_coef = 0;       // Cw over the sill (W_C_SUB may settle another)
    Fix1<Real, 2> weir_par{}; // weir-shape values handed to the submergence routine
    Fix1<Real, CLV_BARRELS> station{};
    Real weir_default = 0; // default weir parameter of the run
    I4 n_gates = 0;
    I4 number = 0;
    I4 n_station = 0;
    I4 curve = 0; // gate rating curve (GATE_RC_DATA)
    I4 weir_shape = 0;
    L4 active{};
    Fix1<L4, 4> weir_option{};
    L4 centre_head{}; // the free gate equation measures the head to the centre of the opening
    L4 rating{};      // the group's flow comes from its gate rating curve
    L4 lowered{};     // the gate opens by lowering its top; the sill follows the opening
    L4 weir_only{};
    Text<12> name;
};

// The result of one gate group.
struct GateEntry {
    Real Q = 0;    // group flow
    Real AREA = 0; // flow area of one gate
    Real SUBMERGENCE = 0;
    Real OPENING = 0;
    Real SILL = 0;
    Real HEAD_DIFF = 0;
    Real DQ_DZ = 0;  // derivative of the flow by the upstream stage
    Real DQ_DTW = 0; // by the tailwater
    Real WEIR_COEF = 0;
    I4 N_GATES = 0;
    L4 SUBMERGED{};
    L4 FLOWING{};
    L4 FREE{};
};

// Culvert node record: the node's data as the computation works on it.
inline constexpr int CLV_BREACH_VALUES = 6;
inline constexpr int CLV_NODE_GATES = 1; // a culvert node carries at most one gate group
struct CulvertNode {
    Real START_EG = 0; // stored start energy and culvert flow of the crossing iteration
    Real START_Q = 0;
    Real SPECIAL_VALUE = 0; // the special culvert's value of the profile
    Real REL_FLOW_TOL = 0;  // relative flow tolerance of the crossing relaxation
    I4 INDEX = 0;
    Fix1<I4, 2> SPECIAL_INT{}; // the two connected places
    Fix1<I4, 2> RECORD{};      // where the answer storage writes the node's flow
    Fix1<I4, 2> SLOT{};
    I4 FURTHER = 0;
    L4 ROAD_WEIR{};      // the node has a road weir
    L4 WEIR_BY_CALLER{}; // the road weir's flow is handled by the caller
    L4 STORED_START{};   // START_EG and START_Q hold a previous answer
    L4 CONN_FLOW{};      // the connection's flow is settled by relaxation
    Fix1<GateData, CLV_NODE_GATES> GATE{};
    Fix1<Real, CLV_BREACH_VALUES> BREACH{}; // centre station, bottom width, bottom elevation,
                                            // left and right side slopes, a sixth value
    L4 BREACH_ENABLED{};
    L4 BREACH_ACTIVE{};
    I4 BREACH_INT = 0;             // bit 0 set: no notch is cut
    Fix1<Real, 2> LOWEST_INVERT{}; // lowest of the groups' higher inverts, and its copy
    Real WEIR_CREST = 0;           // effective weir crest
    Real GATE_SILL = 0;            // lowest gate sill (unset without gates)
    Real WEIR_FLOOR = 0;           // higher of the bounding sections' lowest ground
    Fix1<Real, 3> NODE_REALS{};    // given with the node
    Real ENERGY_TOL = 0;           // energy tolerance of the node's iterations
    Real OPTION_VALUE = 0;         // an elevation or an energy, by option code
    Fix1<Real, 2> NODE_REALS_2{};  // given with the node
    I4 FIRST_GROUP = 0;            // the node's first group in the model data
    I4 OPTION_CODE = 0;            // 1 added energy; 3 reversed-flow test; >= 2 note 46
    I4 N_GROUPS = 0;               // at most CLV_GROUPS
    I4 FURTHER_2 = 0;
    I4 N_GATE = 0;
    I4 ITER_LIMIT = 0;
    L4 SPECIAL{};         // a culvert of a hydraulic connection (special culvert)
    L4 CLOSED{};          // closed to flow
    L4 CLOSED_REVERSED{}; // closed to reversed flow
    L4 GATES{};           // the node has gates
};

// The node record's fields that come from the model data's culvert record of the opening.
void culvert_node_from_store(const ClvGrpRecord& store, CulvertNode& node);

// Bracket of the weir-only search (the weir alone passes the flow).
struct WeirOnlySearch {
    Real TARGET = 0;   // the flow
    Real COMPUTED = 0; // flow of the last evaluation
    Real E_UPPER = 0;  // energy bounds
    Real E_LOWER = 0;
    Real Q_ABOVE = 0;    // lowest computed flow above the target
    Real Q_BELOW = 0;    // highest computed flow below it
    Real BEST_ERROR = 0; // smallest relative error so far
    Real BEST_EG = 0;    // its energy
    Real TOL_EG = 0;     // 0.01
    Real TOL_Q = 0;      // 0.0001
    L4 CONVERGED{};
};

// State of the culvert and road-weir (and gate) search.
struct WeirSearch {
    Real E = 0;          // trial energy
    Real EC = 0;         // energy the culverts need for QC
    Real QC = 0;         // culvert flow
    Real QW = 0;         // road-weir flow at E
    Real QG = 0;         // gate flow at E
    Real QWG = 0;        // QW + QG
    Real EU = 0, EL = 0; // energy bounds
    Real QU = 0, QL = 0; // culvert-flow bounds
    Real START_EG = 0;   // start energy and culvert flow of the two searches
    Real START_Q = 0;
    L4 ABOVE{}; // the last trial energy lay at or above its culvert energy
};

// Culvert work record: the state of one node computation.
struct CulvertWork {
    MSG_FLAGS SCRATCH{}; // where the answer storage merges a group's flags
    WeirOnlySearch WEIR_ONLY{};
    Real RESULT_US_EG = 0; // resulting upstream energy
    Real Q_TOTAL = 0;
    Real Q_CULVERT = 0; // the part the groups carry
    Real DS_EG = 0;
    Real US_EG = 0;
    Real DS_WS = 0;
    Real US_WS = 0;
    Real DS_HV = 0;
    Real US_HV = 0;
    Real EG_DIFF = 0;     // upstream less downstream energy
    Fix1<Real, 4> ENCR{}; // encroachment stations: upstream left, downstream left, upstream
                          // right, downstream right (unset when none)
    Real ADDED_EG = 0;    // unset when none
    Real DS_SPEC_FORCE = 0;
    I4 ITER = 0;
    I4 NODE_INT = 0;
    Fix1<L4, CLV_GROUPS> GROUP_OPEN{};
    L4 OPEN{};           // some group is open
    L4 OUTLET_SKIP_OK{}; // outlet-skip allowed (in the gated search: the road weir flows)
    L4 GATE_ITER{};      // the gates flow in the search
    L4 ENCR_PRESENT{};
    L4 SUB{};       // subcritical pass
    L4 MIXED{};     // mixed-regime run
    L4 READ_BACK{}; // stored results of the node were read back
    L4 DS_CRITICAL{};
    L4 OUTLET_SWITCH{}; // the supercritical check runs
    L4 OUTLET_SKIPPED{};
    L4 FURTHER_ITER{};
    L4 SUPER_STORED{};
    L4 INLET_SWITCH{}; // the supercritical inlet ran full under an active road weir
    L4 SKIP{};         // set by the unsteady initial-condition caller
    L4 NO_FLOW{};
    L4 CLOSED{}; // flow over the weir only
    L4 GATE{};
    L4 CONVERGED{};
    L4 REVERSED{};
    L4 LAT_1{}, LAT_2{}; // flags of the lateral-structure culverts
    L4 PROFILE_STRUCT{}; // per-profile structure flag
    L4 LAT_3{};
    L4 SMALL{}; // some group is small
    WeirSearch SEARCH{};
};

// Critical-depth record of a barrel.
struct CulvertCrit {
    Real INVERT = 0;
    Real WS = 0;
    Real EG = 0;
    Real DEPTH = 0; // dc
    Real HV = 0;    // velocity head at dc
    Real SPEC_E = 0;
    L4 COMPUTED{};
};

// Flag record: the node set and three group sets (common, subcritical barrel computation,
// supercritical barrel computation) of the group being computed.
struct CulvertFlags {
    MSG_FLAGS NODE{};
    MSG_FLAGS G1{};
    MSG_FLAGS G2{};
    MSG_FLAGS G3{};
};

// Barrel property record: one barrel at one depth.
struct BarrelProps {
    Real DEPTH = 0; // above the effective invert (the fill surface when blocked)
    Real AREA = 0;
    Real K = 0; // conveyance
    Real V = 0;
    Real HV = 0; // velocity head
    Real E = 0;  // specific energy
    Real R = 0;  // hydraulic radius
    Real TW = 0; // top width
    Real SF = 0; // specific force
    Real N = 0;  // Manning n in force
};

// One bounding section of a node: its work record, its property record at the current state
// and its critical depth.
struct CulvertSection {
    XS_WORK xs{};
    XS_RESULT res{};
    CritResult crit{};
};

// The road weir of a node: the road section, the weir record, the tailwater of the weir
// computations and the weir result.
struct RoadWeir {
    XS_WORK xs{};
    WeirRecord weir{};
    TailwaterRecord tail{};
    WeirResult result{};
};

// The records of one node computation.
struct CulvertCase {
    CulvertNode node{};
    CulvertWork work{};
    CulvertResult result{};
    ClvBarrels group{};                          // group records
    Fix1<CulvertGroupComp, CLV_GROUPS> comp{};   // group computation records
    Fix1<CulvertGroupComp, CLV_GROUPS> saved{};  // their saved twins
    Fix1<CulvertGroupResult, CLV_GROUPS> gres{}; // group result records
    Fix1<CulvertCrit, CLV_GROUPS> crit{};        // critical-depth records
    CulvertFlags flags{};
    XS_HYD_STATE known{}; // properties of the known section
    CulvertSection us{};  // upstream and downstream bounding sections
    CulvertSection ds{};
    RoadWeir road{};
    CritOptions crit_opt{};
    Fix1<GateEntry, CLV_NODE_GATES> gate_result{};
};

// Values the culvert routines keep from one call to the next. None carries meaning beyond a
// search's starting point or one computation's scratch.
namespace MOD_CULVERT {
// Settings of the program that runs the culvert computation (the steady program's by default).
// Whether reversed flow is recognised is the job's setting (JC::REVERSE_FLOW), which the bridge
// reads too.
struct Options {
    bool keep_skip = false;        // a node's skip flag set by its caller is kept
    bool suppress_note_46 = false; // option codes of 2 or more raise no note 46
    // Small groups: the least of half the mean group area, a tenth of the total area and a fifth
    // of the largest group's area; false takes half the mean group area alone.
    bool small_group_all_limits = true;
};
struct Store {
    Options options{};
    I4 table_row = 1; // user-table search position
    I4 pipe_row = 2;  // standard-size search positions
    I4 arcl_row = 2;
    I4 arch_row = 2;
    // Direct step through a barrel: the previous step's friction slope and specific energy,
    // the last recorded profile point and the step sign.
    Real step_sf = 0;
    Real step_e = 0;
    Real rec_dist = 0;
    Real rec_depth = 0;
    int step_sign = 1;
    // Scratch column of the gate rating-curve stage lookup (grows to the largest curve used).
    std::vector<Real> rc_column;
    // A node computation's saved group records (a reversed computation exchanges their
    // inverts) and whether the bounding sections are exchanged.
    ClvBarrels saved_groups{};
    bool sections_swapped = false;
    // The work record of a culvert crossing as its solver set it: every trial starts from its
    // two ends.
    CulvertWork crossing_ends{};
    XS_RESULT res{}; // scratch section properties of the supercritical downstream search
    XS_RESULT res_crit{};
    CritResult crit{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_CULVERT
