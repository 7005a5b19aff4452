// Lateral structures: weirs, gates, culverts, rating curves and simple connections along the
// side of a reach. The records one structure computation works on, the per-profile set-up
// (MLAT_BEG, LW_BEG), the per-pass driver (MLW_Q_T, LW_Q_T, LW_Q_ALL), the stage set-up
// (LW_Q_BEG) and the structure's levee breach (LW_LEV_BREACH, LW_XSEC_ADD_SE, LW_Q_PIPE).
// Positive lateral flow leaves the headwater reach.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "structures/network_flows.hpp"

#include <cmath>

// The fields of a lateral-structure record as the computations read them. The reader's
// positions (namespace LW) are named there; what the computations make of the reader's
// unnamed values is decided here:
// - lateral value 1: the relative flow tolerance of the settling test (0 or less: 0.01);
// - lateral value 2: above 0, the structure is an old-river diversion (its flow a share of the
//   reach flows, the run-level lateral settings giving the share);
// - lateral switch 1: the assumed flow is settled between passes (flow optimisation);
// - lateral switch 4: heads are measured from water surfaces instead of energy grade lines;
// - the per-profile values: the tailwater stage of a structure whose tailwater lies outside
//   the model (values A, with the per-profile switch), and a lateral flow given for the
//   profile (values B; 0 means none);
// - the single-tailwater-section switch: one tailwater stage weighted from the first two
//   tailwater sections by the tailwater fraction; the headwater fraction weights the first two
//   headwater sections for rating curves and simple connections.
namespace LWF {
inline Real r(const LwRecord& w, int first, int i) {
    return w.R(first + i - 1);
}
inline int i(const LwRecord& w, int first, int k) {
    return w.W(first + k - 1);
}
inline bool l(const LwRecord& w, int word) {
    return word_is_true(w.W(word));
}
// The weir line: the working crest in stations from its first point.
inline int crest_n(const LwRecord& w) {
    return w.W(LW::W_WORK_N);
}
inline Real crest_sta(const LwRecord& w, int p) {
    return r(w, LW::R_WORK_STA, p);
}
inline Real crest_elev(const LwRecord& w, int p) {
    return r(w, LW::R_WORK_ELEV, p);
}
// The position of the weir line's first station in the structure's own stationing.
inline Real start_position(const LwRecord& w) {
    return w.R(LW::R_CREST_STA);
}
inline int hw_n(const LwRecord& w) {
    return w.W(LW::W_HW_N);
}
inline Real hw_sta(const LwRecord& w, int k) {
    return r(w, LW::R_HW_DIST, k);
}
inline int hw_node(const LwRecord& w, int k) {
    return i(w, LW::W_HW_NODE, k);
}
inline int tw_n(const LwRecord& w) {
    return w.W(LW::W_TW_N);
}
inline Real tw_sta(const LwRecord& w, int k) {
    return r(w, LW::R_TW_DIST, k);
}
inline int tw_node(const LwRecord& w, int k) {
    return i(w, LW::W_TW_NODE, k);
}
inline int seg_n(const LwRecord& w) {
    return w.W(LW::W_SEGMENT_N);
}
inline Real seg_sta(const LwRecord& w, int k) {
    return r(w, LW::R_SEGMENT, k);
}
inline int seg_hw_node(const LwRecord& w, int k) {
    return i(w, LW::W_SEG_HW_NODE, k);
}
inline int seg_hw_code(const LwRecord& w, int k) {
    return i(w, LW::W_SEG_HW_CODE, k);
}
inline int seg_tw_node(const LwRecord& w, int k) {
    return i(w, LW::W_SEG_TW_NODE, k);
}
inline int seg_tw_code(const LwRecord& w, int k) {
    return i(w, LW::W_SEG_TW_CODE, k);
}
inline bool gates(const LwRecord& w) {
    return l(w, LW::W_GATE_SWITCH);
}
inline bool culverts(const LwRecord& w) {
    return l(w, LW::W_CULVERT_SWITCH);
}
inline int n_culvert(const LwRecord& w) {
    return culverts(w) ? w.W(LW::W_CULVERT_N) : 0;
}
inline bool no_positive_culvert_flow(const LwRecord& w) {
    return l(w, LW::W_CULVERT_1);
}
inline bool no_negative_culvert_flow(const LwRecord& w) {
    return l(w, LW::W_CULVERT_2);
}
inline bool rating(const LwRecord& w) {
    return l(w, LW::W_RC_SWITCH);
}
inline bool rating_with_structure(const LwRecord& w) {
    return l(w, LW::W_RC_WEIR);
}
inline int rc_n(const LwRecord& w) {
    return w.W(LW::W_RC_N);
}
inline bool rc_weighted(const LwRecord& w) {
    return l(w, LW::W_RC_FORM);
}
inline bool simple(const LwRecord& w) {
    return l(w, LW::W_SIMPLE);
}
inline bool storage_tailwater(const LwRecord& w) {
    return bool(w.F.storage_switch);
}
inline bool tailwater_reach(const LwRecord& w) {
    return l(w, LW::W_TW_REACH);
}
inline bool weighted_tailwater(const LwRecord& w) {
    return l(w, LW::W_TW_SINGLE);
}
inline Real hw_weight(const LwRecord& w) {
    return w.R(LW::R_HW_FRACTION);
}
inline Real tw_weight(const LwRecord& w) {
    return w.R(LW::R_TW_FRACTION);
}
inline bool excluded_ranges(const LwRecord& w) {
    return l(w, LW::W_OPENING_SWITCH) && w.W(LW::W_OPENING_N) > 0;
}
inline constexpr Real DEFAULT_TOLERANCE = LW::LATERAL_FLOW_TOLERANCE;
inline Real tolerance(const LwRecord& w) {
    const Real t = w.R(LW::R_VALUE_1);
    return t > 0 && below_unset(t) ? t : DEFAULT_TOLERANCE;
}
inline bool old_river(const LwRecord& w) {
    const Real v = w.R(LW::R_VALUE_2);
    return v > 0 && below_unset(v);
}
inline bool flow_optimisation(const LwRecord& w) {
    return l(w, LW::W_SWITCH_1);
}
inline bool ws_head(const LwRecord& w) {
    return l(w, LW::W_SWITCH_4);
}
inline bool rule_check(const LwRecord& w) {
    return l(w, LW::W_RULE_CONTROLLED);
}
inline int rule_con(const LwRecord& w) {
    return w.W(LW::W_RULE_SET);
}
inline bool levee_breach(const LwRecord& w) {
    return bool(w.F.breach.on);
}
// The lateral flow given for the profile: none when 0 or unset.
inline Real given_flow(const LwRecord& w) {
    const Real p = w.F.profile_value(2);
    return p != 0 && within_markers(p) ? p : UNSET;
}
// The tailwater stage when the structure has no tailwater reach: the receiving storage area's
// stage, or the profile's given stage; unset when there is none.
Real default_tailwater(const LwRecord& w);
} // namespace LWF

// Positions of the lateral result record's values and logicals (LateralResult::VALUE,
// ::LOGICAL), in the order the results file reports them.
namespace LWR {
inline constexpr int TOTAL_Q = 1;
inline constexpr int WEIR_Q = 2;
inline constexpr int GATE_Q = 3;
inline constexpr int CULVERT_Q = 4;
inline constexpr int RATING_Q = 5;
inline constexpr int PIPING_Q = 6;
inline constexpr int HW_Q_FIRST = 7;
inline constexpr int HW_Q_LAST = 8;
inline constexpr int TW_Q_FIRST = 9;
inline constexpr int TW_Q_LAST = 10;
inline constexpr int PERCENT = 11;     // flow as a percentage of the first headwater flow
inline constexpr int SUBMERGENCE = 12; // mean weir submergence
inline constexpr int EG_START = 13;    // energy and water surface at the weir line's ends
inline constexpr int WS_START = 14;
inline constexpr int EG_END = 15;
inline constexpr int WS_END = 16;
inline constexpr int EXTENT_START = 17; // positions of the first and last span with flow
inline constexpr int EXTENT_END = 18;
inline constexpr int CREST_LENGTH = 19; // crest length with flow
inline constexpr int HEAD_ABOVE_TW = 20;
inline constexpr int MEAN_DEPTH = 21;
inline constexpr int HEAD_MAX = 22;
inline constexpr int BREACH = 23; // 23-28: the six reported breach values
inline constexpr int L_WEIR_FLOWING = 1;
inline constexpr int L_CULVERTS = LATERAL_CULVERT_FLAG; // 2
inline constexpr int L_RATING = 3;
inline constexpr int L_SIMPLE = 4;
inline constexpr int L_GATES = LATERAL_GATES_FLAG; // 5
inline constexpr int L_BREACH_STARTED = 6;
inline constexpr int L_PIPING = 7;
} // namespace LWR

// Values of one structure computation that the component routines share beside the records:
// the weir flow area (the result record reports the mean depth), the flow of the piping breach.
struct LwComputation {
    Real flow_area = 0;
    Real piping_q = UNSET;
};

// Module of the lateral-structure computations: the work copy of the structure being computed,
// its weir record and result record, the highest stage of the computation, the settled flag of
// the pass, and the section records the stage set-up evaluates.
namespace MOD_LAT {
struct Store {
    LwRecord rec{};
    WeirRecord weir{};
    LateralResult res{};
    LwComputation comp{};
    Real highest = -UNSET;
    bool settled = true;
    XS_WORK xs{};
    XS_COMP xcomp{};
    XS_RESULT xres{};
    StepControl step{};
    CritOptions crit_opt{};
    CritResult crit{};
};
Store& store(); // a registered module store
} // namespace MOD_LAT

// Per-profile set-up of lateral structure LW (its record fetched into REC) at node NODE.
void LW_BEG(int profile, const NodeRecord& node, LwRecord& rec, WeirRecord& weir, LwWork& w);
// One pass over all lateral structures; SETTLED stays true while every flow has settled.
void LW_Q_T(JobControl& job, bool last_pass, RegimeRecords& regime, MSG_FLAGS& flags,
            bool& SETTLED);
// One structure computation.
void LW_Q_ALL(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir,
              NodeRecord& node, RegimeRecords& regime, bool last_pass, bool& SETTLED,
              MSG_FLAGS& flags);
// The stages of one computation; HIGHEST: the largest stage on either side.
void LW_Q_BEG(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res, NodeRecord& node,
              RegimeRecords& regime, Real& HIGHEST);
// The stage lines of the segments from stages at the stations of one side's section list:
// segment k takes the line of the pair of sections that brackets its first station.
void LW_SEGMENT_LINES(const LwRecord& rec, int n, const Real* sta, const Real* stage,
                      Fix1<Real, LW_WORK_SEGMENTS>& slope, Fix1<Real, LW_WORK_SEGMENTS>& icpt);
// Whether some gate group is active, has a gate and is open (or counts as open).
bool LW_GATES_CAN_FLOW(const LwRecord& rec);
// The lowest sill of the structure's gate groups; UNSET without gates.
Real LW_LOWEST_GATE(const LwRecord& rec);
// The weir-span lines and the lowest elevations of the set-up.
void LW_SPANS(const LwRecord& rec, LwWork& w);

// Levee breach of a lateral structure: the cut into its weir line, the section stations put
// back into the cut line, and the flow through a piping breach.
void LW_LEV_BREACH(int profile, LwRecord& rec, WeirRecord& weir);
void LW_XSEC_ADD_SE(LwRecord& rec);
void LW_Q_PIPE(LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir, Real HIGHEST,
               int profile, Real& DH, bool& FREE);

// Start of a lateral structure for the profile; may change the node record's type.
void MLAT_BEG(int node, NodeRecord& node_record, int profile);
// The lateral-structure flows after a pass; SETTLED tells whether they changed.
void MLW_Q_T(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS& flags,
             bool& SETTLED);
// Lateral structure `lateral` (its number among the lateral structures) after the last pass.
void LW_EXCHANGE(int lateral, LateralExchange& out);
