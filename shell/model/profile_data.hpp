// Model data that changes from profile to profile or from pass to pass: MOD_PROFILE (per
// profile settings of structures and levee breaches), the structure work records of MOD_IW,
// MOD_LW and MOD_PUMP, the special-node records of MOD_SPEC and the per-node flow vectors of
// MOD_V_Q. Two-dimensional arrays are indexed (profile, item).
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

// Gate-group columns per inline or lateral structure, pump columns per pump station.
inline constexpr int GATE_COLUMNS_PER_STRUCTURE = 20;
inline constexpr int PUMP_COLUMNS_PER_STATION = 10;

// Levee-breach-per-profile record: a head of four words, then the five breach reals and the
// two breach flags of every profile.
// Words of its head: the breach's inline-structure and lateral-structure index, and the two
// logicals that tell which of them it belongs to.
inline constexpr int LB_HEAD_INLINE = 1;
inline constexpr int LB_HEAD_LATERAL = 2;
inline constexpr int LB_HEAD_ON_INLINE = 3;
inline constexpr int LB_HEAD_ON_LATERAL = 4;
struct LbProfRecord {
    Fix1<std::int32_t, 4> head{};
    Fix1<Vec1<Real>, 5> value{};
    Fix1<Vec1<L4>, 2> flag{};
};

struct ModProfile {
    Vec1<Text<16>> name;           // profile names
    Mat2<Real> store;              // PROF x storage areas
    Mat2<Real> culvert;            // PROF x culvert groups
    Mat2<Real> inline_a, inline_b; // PROF x inline structures
    Mat2<Real> lateral_a, lateral_b;
    Mat2<Real> gate;             // PROF x 20 (inline + lateral structures): openings
    Mat2<std::int32_t> gate_int; // gates open, or the rule-table number
    Mat2<Real> pump;             // PROF x pump stations
    Mat2<std::int32_t> pump_int; // PROF x 10 pump stations
    Vec1<LbProfRecord> lb;       // levee-breach-per-profile records
    LbProfRecord lb_initial{};   // the module's initial record
};
extern rt::ModuleStore<ModProfile> MOD_PROFILE;

// Inline-weir work record: begins with eight reals (the first the gate count that GE_IN_W
// spreads over the gate groups) and three integers (the third cleared at initialisation).
struct IwWork {
    Fix1<Real, 8> R{};
    Fix1<std::int32_t, 3> I{};
};
// Lateral-weir work record: what one lateral structure keeps from pass to pass and from
// profile to profile. Per-section arrays follow the headwater and tailwater section lists (100
// entries), per-segment arrays the segment stations (entry k + 1 holds segment k), per-span
// arrays the spans between consecutive crest points.
inline constexpr int LW_WORK_SECTIONS = 100;
inline constexpr int LW_WORK_SEGMENTS = 200;
inline constexpr int LW_WORK_SPANS = 749; // a crest of 750 points has 749 spans
struct LwWork {
    // Per-section sums: flows and flow derivatives the headwater and tailwater sections receive
    // (own-stage derivative twice), and the flows of the previous computation.
    Fix1<Real, LW_WORK_SECTIONS> hw_q{}, hw_d_own{}, hw_d_own_2{}, hw_d_other{};
    Fix1<Real, LW_WORK_SECTIONS> tw_q{}, tw_d_own{}, tw_d_own_2{}, tw_d_other{};
    Fix1<Real, LW_WORK_SECTIONS> hw_q_prev{}, tw_q_prev{};
    // Per headwater section: the stage that drives the flow, its water surface and energy.
    Fix1<Real, LW_WORK_SECTIONS> head{}, hw_ws{}, hw_eg{};
    Real hw_q_first = 0;
    // Per tailwater section: its stage and computed water surface.
    Fix1<Real, LW_WORK_SECTIONS> tw_stage{}, tw_ws{};
    Real tw_q_first = 0;
    // Stages at the segment stations and the stage lines of the segments.
    Fix1<Real, LW_WORK_SEGMENTS> seg_hw_stage{}, seg_tw_stage{};
    Fix1<Real, LW_WORK_SEGMENTS> hw_slope{}, hw_icpt{}, tw_slope{}, tw_icpt{};
    // Per segment: total flow, the previous computation's, weir, gate and other flow, and the
    // derivatives with respect to the headwater and the tailwater stage.
    Fix1<Real, LW_WORK_SEGMENTS> seg_q{}, seg_q_prev{}, weir_q{}, gate_q{}, other_q{};
    Fix1<Real, LW_WORK_SEGMENTS> d_hw{}, d_tw{};
    // Crest line of each span: crest = slope x station + intercept (slope unset: no line).
    Fix1<Real, LW_WORK_SPANS> span_slope{}, span_icpt{};
    Real computed = 0;                   // flow from the current stages
    Real assumed = UNSET;                // flow the current pass was computed with
    Fix1<Real, 4> history{};             // the last four computed flows, newest first
    Real fraction = 0;                   // flow fraction of the last sums
    Real upper = 0, lower = 0;           // bracket of the settling
    Real sub_upper = 0, sub_lower = 0;   // weir submergence when each bound was last set
    Real diff_pos = UNSET, frac_pos = 0; // smallest end difference with the headwater higher
    Real diff_neg = UNSET, frac_neg = 1; // ... with the tailwater higher
    Real lowest_flow = 0, lowest_weir = 0, lowest_gate = 0, lowest_culvert = 0;
    Real piping_bottom = 0;
    std::int32_t count_upper = 0, count_lower = 0; // passes in a row outside the bracket
    bool gates_can_flow = false;
};
// Pump-station work record: per group (at most 10) up to 20 pump entries.
struct PumpUnitWork {
    Real flow = 0, slope = 0, ds_slope = 0;
    Fix1<Real, 4> ramp{}; // up-ramp start, down-ramp start, up-ramp end, down-ramp end
    Real fraction = 0;    // running fraction
    L4 on{}, on_initial{}, ramping{};
};
struct PumpGroupWork {
    Fix1<PumpUnitWork, 20> unit{}; // one per pump a group may hold
    Real flow = 0, count_flow = 0, slope_sum = 0, ds_slope_sum = 0, capacity = 0, fraction_sum = 0;
    std::int32_t count_on = 0;
};
struct PumpWork {
    Fix1<PumpGroupWork, 10> group{};
    Real flow = 0;
    Real flow_prev_comp = 0; // the four reals preset at initialisation
    Real flow_prev_pass = 0;
    Real bracket_lo = 0;
    Real bracket_hi = 0;
    Real slope_sum = 0, ds_slope_sum = 0, capacity = 0;
    std::int32_t rising = 0, falling = 0;
};
// Special-node record: the flow just computed, the flow the network uses, the node at which the
// flow leaves and the two connected nodes.
struct SpecialNodeRecord {
    Real flow_computed = 0;
    Real flow_used = 0; // preset to UNSET at every initialisation
    std::int32_t node_out = 0;
    Fix1<std::int32_t, 2> conn_node{};
};

struct ModIw {
    Vec1<IwWork> rec;
    std::int32_t count = 0;
};
struct ModLw {
    Vec1<LwWork> rec;
    std::int32_t count = 0;
};
struct ModPump {
    Vec1<PumpWork> rec;
    std::int32_t count = 0;
};
struct ModSpec {
    Vec1<SpecialNodeRecord> rec;
    std::int32_t count = 0;
    L4 flag{}; // module-wide special-node flag
};
struct ModVQ {
    Vec1<Real> q_node; // node-flow vector (read by GE_NODE)
    Vec1<Real> q_dist; // flows of the flow-distribution passes
    Vec1<Real> q_lat;  // flows of the lateral-flow passes
    L4 hydro_mode{};   // hydrograph-flow mode (quasi-unsteady sediment run)
    L4 exists{};       // the node-flow vector exists
};
extern rt::ModuleStore<ModIw> MOD_IW;
extern rt::ModuleStore<ModLw> MOD_LW;
extern rt::ModuleStore<ModPump> MOD_PUMP;
extern rt::ModuleStore<ModSpec> MOD_SPEC;
extern rt::ModuleStore<ModVQ> MOD_V_Q;

// Resets all six modules to their start state (tests).

void MD_PROF_INIT();
void MD_PROF_LEVEE_BREACH_INIT(int n);
void M_I_WEIR_INIT(int n);
void MLW_INIT(int n);
void M_PUMP_INIT(int n);
void MSP_INIT(int n);
void MVQ_INIT(int n);
