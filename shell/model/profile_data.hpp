// Model data that changes from profile to profile or from pass to pass: MOD_PROFILE (per
// profile settings of structures and levee breaches), the structure work records of MOD_IW,
// MOD_LW and MOD_PUMP, the special-node records of MOD_SPEC and the per-node flow vectors of
// MOD_V_Q. Two-dimensional arrays are indexed (profile, item).
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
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
extern ModProfile MOD_PROFILE;

// Inline-weir work record: begins with eight reals (the first the gate count that GE_IN_W
// spreads over the gate groups) and three integers (the third cleared at initialisation).
struct IwWork {
    Fix1<Real, 8> R{};
    Fix1<std::int32_t, 3> I{};
};
// Lateral-weir work record: its reals first; real LW_WORK_UNSET_REAL starts unset.
inline constexpr int LW_WORK_REALS = 6010;
inline constexpr int LW_WORK_UNSET_REAL = 6010;
struct LwWork {
    Fix1<Real, LW_WORK_REALS> R{};
    Fix1<std::int32_t, 16> W{};
};
// Pump-station work record: per group (at most 10) up to 10 pump entries.
struct PumpUnitWork {
    Real flow = 0, slope = 0, ds_slope = 0;
    Fix1<Real, 4> ramp{}; // up-ramp start, down-ramp start, up-ramp end, down-ramp end
    Real fraction = 0;    // running fraction
    L4 on{}, on_initial{}, ramping{};
};
struct PumpGroupWork {
    Fix1<PumpUnitWork, 10> unit{};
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
struct SpecRecord {
    Real flow_computed = 0;
    Real flow_used = 0; // preset to 3.4e38 at every initialisation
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
    Vec1<SpecRecord> rec;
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
extern ModIw MOD_IW;
extern ModLw MOD_LW;
extern ModPump MOD_PUMP;
extern ModSpec MOD_SPEC;
extern ModVQ MOD_V_Q;

// Resets all six modules to their start state (tests).
void profile_data_reset();

void MD_PROF_INIT();
void MD_PROF_LEVEE_BREACH_INIT(int n);
void M_I_WEIR_INIT(int n);
void MLW_INIT(int n);
void M_PUMP_INIT(int n);
void MSP_INIT(int n);
void MVQ_INIT(int n);
