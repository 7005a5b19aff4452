// MOD_UN_DATA: boundary-condition time series and time-dependent structure data. Series are
// 8-byte reals in every build. The steady program uses the flow and lateral-inflow hydrographs
// of a quasi-unsteady sediment run, the groundwater boundaries, the gate boundary records and
// the rule look-back history; the unsteady program fills the rest and adds its own fields to
// these records.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

// Flow, stage or stage-and-flow hydrograph at a reach boundary or an internal boundary.
struct HydroRecord {
    Vec1<R8> time, flow, stage;
    std::int32_t node = 0;       // node of the hydrograph location
    std::int32_t xs_ordinal = 0; // its section ordinal (set by the job initialisation)
    // The unsteady program's state of the series: point count, cursor (2 <= cursor <= n), the
    // kind switches, the values at the current time and which of them the boundary applies.
    std::int32_t n = 0;
    std::int32_t cursor = 2;
    std::int32_t reach = 0; // reach of a reach-end hydrograph
    L4 upstream{};          // a reach's upstream end
    L4 sw_stage_flow{}, sw_stage{}, sw_flow{};
    L4 sw_stage_with_flow{}; // internal boundary: stage until the switch time, then flow
    R4 switch_time = 0;
    R4 flow_change = 0; // flow-change criterion of an upstream flow hydrograph
    L4 sw_flow_change{};
    R4 unused_real = 0;
    L4 observed_link{}; // linked to an observed-flow location of the ungaged estimation
    // A linked series is imposed only while its area is being estimated: the passes that apply
    // the estimate let the gage pass the flow through.
    L4 estimation_active{};
    L4 apply_stage{}, apply_flow{};
    R4 cur_stage = 0, cur_flow = 0;
};
// Lateral or uniform lateral inflow hydrograph.
struct LatHydroRecord {
    Vec1<R8> time, flow;
    Vec1<R8> weight; // length weights of a uniform lateral inflow
    std::int32_t n_weight = 0;
    std::int32_t us_node = 0;    // upstream node
    std::int32_t ds_node = 0;    // downstream node (0: none)
    std::int32_t us_ordinal = 0; // section ordinal of the upstream node
    std::int32_t ds_ordinal = 0;
    L4 has_ds{};
    L4 first_length{}; // weight by the left-overbank length instead of the third
    R8 total_length = 0;
    // The unsteady program's state of the series.
    std::int32_t n = 0;
    std::int32_t cursor = 2;
    L4 hydro_switch{}; // the flow comes from the series (not from the ungaged estimation)
    L4 uniform{};
    L4 storage_area{}; // the first node is a storage area
    R4 cur_flow = 0;
    std::int32_t end_node = 0;  // uniform inflow: the last cross section of the node range
    std::int32_t conn_slot = 0; // into a storage area: its connection slot there
};
// Groundwater boundary at a node.
struct GroundRecord {
    Vec1<R8> time, value;
    std::int32_t node = 0;
    std::int32_t first_index = 0; // the definition's two index fields
    std::int32_t last_index = 0;
    // What the steady interflow computation uses: the groundwater elevation, and the
    // conductance per unit length as a numerator and a denominator.
    Real level = 0;
    Real conductance_num = 0;
    Real conductance_den = 0;
    // The unsteady program's state of the series; the current level is `level`.
    std::int32_t n = 0;
    std::int32_t cursor = 2;
    Fix1<std::int32_t, 3> model_ids{}; // identify the boundary to an external groundwater model
};
struct ReachRatingRecord {
    Vec1<R8> flow, stage;
};
// The unsteady program's boundary kinds of one reach's two ends, with its normal-depth slope and
// its downstream rating curve (stages ascending).
struct ReachBoundaryRecord {
    L4 us_external{}, ds_external{};
    L4 us_any{}, us_stage_flow{}, us_stage{}, us_flow{};
    L4 ds_stage_flow{}, ds_stage{}, ds_flow{}, ds_normal{}, ds_rating{};
    R4 normal_slope = 0;
    std::int32_t n_rating = 0;
    Vec1<R8> rating_stage, rating_flow;
};
// Link of a cross section to an internal-boundary hydrograph record: seven words.
struct XsLinkRecord {
    Fix1<std::int32_t, 7> W{};
};
struct UngagedRecord {
    Vec1<R8> series;
    Vec1<R8> lateral_share;
};
struct GateBoundaryRecord {
    Vec1<R8> time, opening;
    // The unsteady program's state of the series (unset openings are missing).
    std::int32_t n = 0;
    std::int32_t cursor = 2;
    R4 cur_opening = 0;
};
// The flow split of the unsteady program: its series are old_river_1 (time), old_river_2
// (diversion fraction) and old_river_3 (diverted flow).
struct FlowSplitSeries {
    std::int32_t n = 0;
    std::int32_t cursor = 2;
    L4 sw_flow_then_fraction{}, sw_flow{}, sw_fraction{};
    R4 switch_time = 0;
    L4 apply_flow{}, apply_fraction{};
    R4 cur_fraction = 0, cur_flow = 0;
};
struct BreachRecord {
    Fix1<R8, 16> R{};
    Fix1<std::int32_t, 16> W{};
};
struct LookbackVarRecord {
    Vec1<R8> value;
    Fix1<std::int32_t, 4> W{};
};

struct ModUnData {
    // Counts of the seven header arrays (set to 0, then counted by the readers).
    std::int32_t n_hydro = 0, n_kib = 0, n_lat = 0, n_ground = 0, n_reach_rating = 0, n_xs_link = 0,
                 n_ungaged = 0;
    Vec1<HydroRecord> hydro;   // boundary hydrographs
    Vec1<HydroRecord> kib;     // internal-boundary hydrographs
    Vec1<LatHydroRecord> lat;  // lateral inflow hydrographs
    Vec1<GroundRecord> ground; // groundwater boundaries
    Vec1<ReachRatingRecord> reach_rating;
    Vec1<XsLinkRecord> xs_link;
    Vec1<UngagedRecord> ungaged;
    // Further arrays.
    Vec1<R8> elmin;
    Vec1<std::int32_t> ground_pt;
    Vec1<GateBoundaryRecord> gate;
    Vec1<GateBoundaryRecord> gate_extra;
    Vec1<BreachRecord> levee_breach, simple_breach, nav_dam;
    Vec1<R8> old_river_1, old_river_2, old_river_3;
    Vec1<R8> lookback_time;
    Vec1<LookbackVarRecord> lookback_var;
    Vec1<ReachBoundaryRecord> reach_bc; // unsteady program: per reach
    L4 flow_change_slicing{};           // some upstream flow hydrograph has a criterion
    std::int32_t lookback_count = 0;    // entries in use, newest first
    R8 lookback_duration = 0;           // the longest look-back of the rule variables (hours)
    FlowSplitSeries flow_split;
    // Switches of the plan and flow reader.
    L4 hydro_flow{}; // hydrograph flows of a quasi-unsteady sediment run
    L4 hotstart{};   // the unsteady records start the run from a hotstart file (no backwater)
    // The unsteady program's simulation window and output intervals (hours), and its
    // hydrograph output locations (node numbers); read by the HDF5 output set-up.
    Text<9> sim_start_date, sim_end_date;
    Text<4> sim_start_time, sim_end_time;
    Text<14> sim_start_text, sim_end_text;
    R8 computation_interval = 0;
    std::int32_t warmup_rows = 0; // steps before the window that a block writing every step gets
    R8 hydro_interval = 0;
    R8 detail_interval = 0;
    Vec1<std::int32_t> hydro_output_nodes;
};
extern rt::ModuleStore<ModUnData> MOD_UN_DATA;

void MOD_SIZE_UN_INIT();
void MOD_SIZE_UN_ALLOC();
void MOD_HYDRO_FLOW_ALLOC(int i, int n);
void MOD_HYDRO_STAGE_ALLOC(int i, int n);
void MOD_HYDRO_STAGE_FLOW_ALLOC(int i, int n);
void MOD_HYDRO_KIB_FLOW_ALLOC(int i, int n);
void MOD_HYDRO_KIB_STAGE_ALLOC(int i, int n);
void MOD_HYDRO_KIB_STAGE_FLOW_ALLOC(int i, int n);
void MOD_HYDRO_LAT_ALLOC(int i, int n);
void MOD_HYDRO_LAT_ALLOC_LENGTH(int i, int n);
void MOD_HYDRO_GROUND_ALLOC(int i, int n);
void MOD_REACH_RATING_ALLOC(int i, int n);
void MOD_UNGAGED_ALLOC(int i, int n);
void MOD_UNGA_LAT_ALLOC(int i, int n);
void MOD_ELMIN_ALLOC(int n);
void MOD_GROUNDWATER_PT_ALLOC(int n);
void MOD_GATE_ALLOC(int n);
void MOD_GATE_TIME_ALLOC(int i, int n);
void MOD_LEVEE_BREACH_ALLOC(int n);
void MOD_SIMPLE_BREACH_ALLOC(int n);
void MOD_NAV_DAM_ALLOC(int n);
void MOD_HYDRO_OLD_RIVER_ALLOC(int n);
void MOD_LOOKBACK_TIME_ALLOC(int n);
void MOD_LOOKBACK_VAR_ALLOC(int n);
void MOD_LOOKBACK_VAR_VAL_ALLOC(int i, int n);
