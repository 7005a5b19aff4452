// The records every bridge routine receives: the bridge's input data as the computation names
// it, the method codes with their listing names, the bridge-face elevations, the view of the
// 22 records of one bridge computation, and the module of persistent working state (the answer
// slots of the seven methods and the scratch records of the routines).
//
// Sections are numbered 1 the cross section upstream, 2 the upstream face, 3 the downstream
// face, 4 the cross section downstream. A subcritical computation runs from section 4 to 1, a
// supercritical one from 1 to 4.
#pragma once

#include "profile/network_fields.hpp"
#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/weir.hpp"

#include <cstdint>
#include <string_view>

// Method codes.
namespace BM {
inline constexpr int SS_WEIR = 1;    // standard step with weir flow over the road
inline constexpr int YARNELL = 2;    // pier-loss formula
inline constexpr int CONTRACTED = 3; // contracted-opening coefficient method
inline constexpr int PRESSURE = 4;   // pressure flow with weir flow
inline constexpr int ENERGY = 5;     // standard step through the four sections
inline constexpr int MOMENTUM = 6;   // specific-force balance
inline constexpr int WEIR_ONLY = 7;  // pressure flow alone (no name in listings)
inline constexpr int COUNT = 7;
} // namespace BM

// The 13-character names of the methods in the listings (code 7 has none).
std::string_view method_name(int code);

// The contracted-opening data of a bridge.
struct ContractedOpening {
    Real opening_width = 0; // between the abutments
    Real skew_angle = 0;    // degrees
    Real left_upper_elevation = 0, right_upper_elevation = 0;
    Real left_toe_elevation = 0, right_toe_elevation = 0;
    Real left_slope = 0, right_slope = 0; // horizontal per vertical
    Real left_type3_factor = 0, right_type3_factor = 0;
    Real left_length = 0, right_length = 0;
    Real rounding_radius = 0;
    Real wingwall_angle = 0; // degrees
    Real wingwall_length = 0;
    Real factor_length = 0;
    Real factor_divisor = 0;
    Real ka_weight = 0; // in twentieths
    Real center_station = 0;
    std::int32_t left_type = 0, right_type = 0; // abutment types 1 to 4
    L4 piers_a{}, piers_b{};
    L4 kd_factors{}; // the factors KD, KA, KB, and two approach sections
    L4 kd_second_chart{};
    L4 losses_1{}, losses_2{}, losses_3{}, losses_a1{}, losses_a2{};
    L4 geometric_mean_slope{};
    L4 use_center_station{};
    L4 simplified_tables{};
};

// The bridge's input data as the bridge routines read it.
struct BridgeData {
    Real yarnell_k = 0;
    Real drag_coefficient = 0;
    Real orifice_full_cd = 0;
    Real orifice_sluice_cd = 0;
    Real high_flow_weight = 0;
    Real pressure_min_elevation = 0;
    Real weir_min_elevation = 0;
    std::int32_t selected_method = 0; // 0: the automatic choice
    L4 use_orifice_table{};
    L4 energy_low_flow{};
    L4 yarnell_low_flow{};
    L4 contracted_low_flow{};
    L4 energy_high_flow{};
    L4 momentum_low_flow{};
    Real length_upstream = 0;   // section 1 to the upstream face
    Real length_bridge = 0;     // between the faces
    Real length_downstream = 0; // downstream face to section 4
    L4 has_piers{};
    L4 momentum_friction{};
    L4 momentum_weight{};
    L4 momentum_tight{};
    std::int32_t extra_loss_option = 0; // the headwater option of the node
    Real extra_loss_value = 0;
    Real bridge_tolerance = 0;    // elevation tolerance of the iterations
    Real weir_flow_tolerance = 0; // flow-ratio tolerance
    std::int32_t weir_max_iterations = 0;
    Fix1<std::int32_t, 2> face_section_number{};
    ContractedOpening co{};
};

// The bridge data from the bridge record as the input reader stored it. The node's headwater
// option and value and the weir minimum elevation are the internal-boundary set-up's and are
// not touched.
void bridge_data_from_record(const BrRecord& rec, BridgeData& data);
// A coefficient the user gave: at least 0.001, and not the marker.
inline bool usable_coefficient(Real c) {
    return c >= Real(0.001) && below_unset(c);
}

// Elevations of a bridge face from its elevation summary: the face is a section of three lines,
// the ground line, the underside of the deck and the top of the road.
inline Real face_deck_low(const XS_WORK& x) { // where the deck starts to obstruct the flow
    return x.ELEV.LOWEST(2);
}
inline Real face_low_chord_max(const XS_WORK& x) { // the top of the opening
    return x.ELEV.HIGHEST(2);
}
inline Real face_road_min(const XS_WORK& x) {
    return x.ELEV.LOWEST(3);
}
inline Real face_invert(const XS_WORK& x) { // the lowest flow elevation
    return x.ELEV.WET_LOW_A(1);
}
inline Real face_ground_min(const XS_WORK& x) {
    return x.ELEV.LOWEST(1);
}
inline Real face_ground_max(const XS_WORK& x) {
    return x.ELEV.HIGHEST(1);
}

// Evaluation modes of a bridge face.
namespace EVAL {
inline constexpr int WHOLE = 0;
inline constexpr int GROUND = 1;  // the ground line alone
inline constexpr int ROAD = 3;    // the flow over the road
inline constexpr int OPENING = 4; // the flow under the deck
} // namespace EVAL

// Fields of the bridge result by name.
inline Real& method_ws(BridgeResult& o, int m, int s) {
    return o.R(BR::METHOD_WS + (m - 1) + BM::COUNT * (s - 1));
}
inline Real& final_ws(BridgeResult& o, int s) {
    return o.R(BR::FINAL_WS + s - 1);
}
inline Real& final_eg(BridgeResult& o, int s) {
    return o.R(BR::FINAL_EG + s - 1);
}
inline Real& opening_q(BridgeResult& o, int m) {
    return o.R(BR::OPENING_Q + m - 1);
}
inline Real& method_eg(BridgeResult& o, int m) {
    return o.R(BR::METHOD_EG + m - 1);
}
inline Real& section_encroachment(BridgeResult& o, int s, int side) { // side 1 left, 2 right
    return o.R(BR::SECTION_ENCROACHMENT + 2 * (s - 1) + side - 1);
}
// Section summaries are numbered 0 to 24.
inline SectionSummary& summary(BridgeResult& o, int entry) {
    return o.ss(entry + 1);
}
inline bool out_flag(const BridgeResult& o, int which) {
    return (o.w16c(which) & 1) != 0;
}
inline void set_out_flag(BridgeResult& o, int which, bool v) {
    o.w16c(which) = v ? -1 : 0;
}
// Packed flag sets: group 0 the set-up set, group m that of method m.
inline PackedFlags& method_flags(BridgeResult& o, int s, int group) {
    return o.method_flags(s, group + 1);
}

// Flags packed into and unpacked from their packed form.
void pack_flags(const MSG_FLAGS& f, PackedFlags& p);
void unpack_flags(MSG_FLAGS& f, PackedFlags p);

// The records of one bridge computation, in the order the bridge entry receives them.
struct BridgeRecords {
    Real Q;                              // total flow of the bridge node
    JobControl& job;                     // debug level, log unit, pass direction, options
    Fix1<NodeRecord, 3>& nodes;          // section 1, the bridge (faces), section 4
    Fix1<NodeRecord, 2>& approach_nodes; // the contracted-opening method's approach sections
    BridgeData& data;
    BridgeComp& comp;
    BridgeResult& out;
    Fix1<XS_WORK, 5>& xs;               // sections 1 to 4 and the exit section
    Fix1<XS_WORK, 2>& no_piers;         // the two faces with their openings free of piers
    Fix1<XS_WORK, 2>& approach_xs;      // the approach section and the second approach record
    Fix1<XS_RESULT, 5>& res;            // sections 1 to 4 and a scratch record
    WeirRecord& weir;                   // the road weir
    TailwaterRecord& tail;              // the tailwater of the road weir
    WeirResult& wres;                   // the flow over the road
    CritOptions& crit_opt;              // handed to the critical-depth search
    Fix1<CritResult, 4>& crit;          // sections 1 to 4
    Fix1<CritResult, 2>& approach_crit; // the approach sections
    XS_HYD_STATE& start;                // the starting section as the caller knows it
    RegimeRecords& regime;              // the sections' regime records
    MSG_FLAGS& flags;                   // the node's flag set
};

// The node record of section s: section 1's, the bridge's for the faces, section 4's.
inline NodeRecord& node_of(BridgeRecords& b, int s) {
    return b.nodes(s == 1 ? 1 : (s == 4 ? 3 : 2));
}

// Job-control values the bridge reads.
inline bool subcritical(const JobControl& job) {
    return job.l(JC::SUBCRITICAL);
}
inline bool mixed_run(const JobControl& job) {
    return job.l(JC::MIXED);
}
inline int debug_level(const JobControl& job) {
    return job.i(JC::LOG_LEVEL);
}

// The regime record of section s (nullptr when the caller gave it none).
WsProfRecord* section_regime(BridgeRecords& b, int s);

// Properties of section s at water surface ws with flow q in evaluation mode `mode` into the
// section's result record (HYDPAR with a fresh computation record).
void evaluate(BridgeRecords& b, int s, Real ws, Real q, int mode = EVAL::WHOLE);
// The same for any work record into any result record.
void evaluate(XS_WORK& xs, XS_RESULT& res, Real ws, Real q, int mode = EVAL::WHOLE);

// The water surface of section s whose energy is E for flow q (the section's result record
// receives its state; the flags of the search go to FLAGS).
Real ws_for_energy(BridgeRecords& b, int s, Real E, Real q, MSG_FLAGS& flags);

// Persistent working state of the bridge routines: kept between calls and between bridges.
// A method's water surfaces at sections 1 to 4 (one answer slot).
using SectionValues = Fix1<Real, BRIDGE_SECTIONS>;

namespace MOD_BRIDGE {
struct Store {
    // The answer slots: slot(m)(s) is method m's WSEL at section s.
    Fix1<SectionValues, BM::COUNT> slot{};
    int start_section = 4;
    WsProfRecord saved_profile{}; // section 4's regime record as B_BEG found it
    bool saved_profile_valid = false;
    Real vh2 = 0;  // velocity head of the upstream face at critical depth (subcritical)
    Real sf2c = 0; // specific force of the upstream face at critical depth (supercritical)
    Real qw_final = 0;
    // Scratch records.
    XS_COMP comp{};
    XS_RESULT scratch{};
    XS_RESULT scratch2{};
    XS_WORK work{};
    CritResult crit{};
    Fix1<CritResult, 4> crit4{};
    MSG_FLAGS flag_scratch{};
    SectionSummary ss{};
    StepResult result{};
    MultiSolution multi{};
    XS_HYD_STATE known{};
    XS_HYD_STATE cur{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_BRIDGE
