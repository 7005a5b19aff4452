// MOD_TOV_BEST: the result records of every structure, in three sets: the current set (written
// while a solution is computed), the best set (the accepted solution) and the previous set
// (the best set at the start of an unsteady time step). Fixed-size records, so that a copy of
// a set is one assignment per record; only the groundwater vectors are allocated per record.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

#include <cstdint>

// Connection summary record: one per internal boundary.
struct TovSummary {
    Real hw_stage = 0;           // 1
    Real tw_stage = 0;           // 2
    Real total_flow = 0;         // 3
    Real value_4 = 0;            // 4
    R8 value_5 = 0, value_6 = 0; // 5, 6 (unsteady engine)
    std::int32_t int_7 = 0;      // 7
    L4 observed{};               // the stage and flow came from observed data
    // Set by the job initialisation: the node of the internal boundary.
    std::int32_t node_type = 0;
    std::int32_t node = 0;
    std::int32_t kind_ordinal = 0;
};

// Inline-structure time-series record.
struct TovInline {
    Fix1<Real, 40> gate{};         // 1-40: per gate group its flow, then its opening
    Real breach_1 = 0;             // 41
    Real piping = 0;               // 42
    Fix1<Real, 3> breach_2_4{};    // 43-45
    Real piping_flow = 0;          // 46
    std::int32_t breach_state = 0; // 47
    Real total_flow = 0;           // 48
    Real weir_flow = 0;            // 49
    Real hw_stage = 0;             // 50
    Real tw_stage = 0;             // 51
    std::int32_t n_gate = 0;       // 52
    L4 breach_active{};            // 53
    Real gate_flow = 0;            // 54
    Real extra_stage_1 = 0;        // 55
    Real extra_stage_2 = 0;        // 56
    Real weir_submergence = 0;     // 57
    R8 trailing_length = 0;        // 58
    Real trailing = 0;             // 59
    std::int32_t ib_number = 0;    // internal-boundary number (job initialisation)
    // A navigation dam's gate setting as the iteration left it (unset for other structures),
    // which the minimum-error fallback of a step takes back; not part of the file images.
    Real nav_setting = UNSET;
};

// Lateral-structure time-series record.
struct TovLateral {
    Fix1<Real, 40> gate{};         // 1-40
    Real breach_1 = 0;             // 41
    Real piping = 0;               // 42
    Fix1<Real, 3> breach_2_4{};    // 43-45
    Real piping_flow = 0;          // 46
    std::int32_t breach_state = 0; // 47
    Real total_flow = 0;           // 48
    Fix1<Real, 4> flow_hw_tw{};    // 49-52: "HW US", "HW DS", "TW US", "TW DS"
    Real weir_flow = 0;            // 53
    Real gate_flow = 0;            // 54
    Real culvert_flow = 0;         // 55
    Fix1<Real, 10> culvert{};      // 56-65
    Real rating_flow = 0;          // 66
    Real routing_flow = 0;         // 67
    Fix1<Real, 4> stage_hw_tw{};   // 68-71
    Real tw_stage_copy = 0;        // 72
    std::int32_t n_gate = 0;       // 73
    std::int32_t n_culvert = 0;
    L4 breach_active{};          // 74
    Fix1<Real, 100> hw_flow_1{}; // 75-174
    Real gate_flow_rules = 0;    // 175
    Real hw_derivative = 0;      // 176
    Real tw_derivative = 0;      // 177
    Real weir_submergence = 0;   // 178
    Fix1<Real, 100> hw_flow{};   // 179-278
    Fix1<Real, 100> tw_flow{};   // 279-378
    Fix1<Real, 100> hw_stage{};  // 379-478
    Fix1<Real, 100> tw_stage{};  // 479-578
    Real last = 0;               // 579
    std::int32_t ib_number = 0;  // internal-boundary number (job initialisation)
};

// Storage-area time-series record: 246 reals.
namespace TOV_STO {
inline constexpr int CONN_FLOW = 41; // 41-240: flow of connection k at 40 + k
inline constexpr int STAGE = 241;
inline constexpr int NET_INFLOW = 242;
inline constexpr int INFLOW = 243;
inline constexpr int OUTFLOW = 244;
inline constexpr int SURFACE_AREA = 245;
inline constexpr int VOLUME = 246;
} // namespace TOV_STO
struct TovStore {
    Fix1<Real, 246> v{};
};

// Pump-station time-series record.
struct TovPump {
    Real total_flow = 0;         // 1
    Real us_stage = 0;           // 2
    Real ds_stage = 0;           // 3
    Real ds_stage_used = 0;      // 4
    Fix1<Real, 10> group_flow{}; // 5-14
    std::int32_t int_15 = 0;     // 15
    std::int32_t n_group = 0;    // 16
    Fix1<std::int32_t, 10> on{}; // 17-26
    std::int32_t ib_number = 0;  // internal-boundary number (job initialisation)
};

// Groundwater time-series record: five reals (the fifth the current groundwater flow) and a
// vector of reals.
struct TovGround {
    Fix1<Real, 5> v{};
    Vec1<Real> series;
    std::int32_t ordinal = 0;
    std::int32_t node = 0;
    std::int32_t n_index = 0;
};

struct TovSet {
    Vec1<TovSummary> summary;
    Vec1<TovInline> inl;
    Vec1<TovLateral> lat;
    Vec1<TovStore> store;
    Vec1<TovPump> pump;
    Vec1<TovGround> ground;

    // The summary record of internal boundary `ib_number`, or `none` (which the structure's
    // packing then fills for nothing) when the set keeps no record for it.
    TovSummary& summary_or(int ib_number, TovSummary& none) {
        return ib_number >= 1 && ib_number <= summary.size() ? summary(ib_number) : none;
    }
};

struct ModTovBest {
    std::int32_t n_summary = 0, n_inline = 0, n_lateral = 0, n_store = 0, n_pump = 0;
    std::int32_t n_ground = 0;
    TovSet cur, best, prev;
};
extern rt::ModuleStore<ModTovBest> MOD_TOV_BEST;

void MOD_TOV_ALLOC(int n_summary, int n_inline, int n_lateral, int n_store, int n_pump);
void MOD_GW_TOV_ALLOC(int n_ground, int length);
void MOD_TOV_COPY_BEST();
void MOD_TOV_COPY_PREV();
