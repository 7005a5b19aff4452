// The operation state of gated structures, navigation dams and levee or dam breaches: what the
// unsteady records of the flow-data file give for them and what the solver changes as the run
// goes (openings, breach growth), with the step-save copies.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

#include <cstddef>
#include <cstdint>

inline constexpr int BREACH_CURVE_MAX = 50; // points of a breach progression curve
inline constexpr int NAV_CURVE_MAX = 20;    // triplets of a navigation-dam limit curve
inline constexpr int NAV_LIST_MAX = 3;      // nodes whose flows a navigation dam adds up
inline constexpr R4 GATE_FLOW_TARGET_START = 0.0001f;

// One gate group of a gated structure.
struct GateGroupRecord {
    R4 opening = 3.4e38f;      // the opening the solver uses; UNSET until set
    R4 opening_prev = 3.4e38f; // the opening at the start of the step
    L4 opening_set{};          // an initial opening was applied
    L4 time_series{};
    std::int32_t series = 0; // its opening series in MOD_UN_DATA.gate
    L4 elevation_control{};
    R4 open_level = 0, close_level = 0;
    R4 open_difference = 0, close_difference = 0;
    R4 opening_rate = 0, closing_rate = 0; // per minute
    R4 max_opening = 0, min_opening = 0;
    std::int32_t control_node = 0, second_node = 0;
    L4 difference_mode{};
    L4 reverse{}; // opens on a falling controlling value
    L4 further_control{};
    L4 third_operation{};
    R4 flow_target_work = GATE_FLOW_TARGET_START; // working value of the flow-target operation
    // What the operation in time keeps between steps.
    R4 desired_opening = 0;    // the opening rules or the target-flow search ask for
    R4 target_flow = 0;        // the flow a target-flow gate passes
    R4 weight = 1;             // weight of the first controlling stage in the weighted stage
    R4 flow_tolerance = 0.01f; // relative tolerance of the target-flow search
    L4 elevation_this_step{};  // elevation control acted in the latest evaluation
    L4 moving{};               // the opening has not reached the desired opening yet
    L4 target_on{};            // the gate passes its target flow
    L4 target_mode{};          // the target-flow search sets the opening
    // What the operation rules ask of this gate (the rule interpreter fills them).
    R4 rule_flow = 0;       // desired gate flow
    L4 rule_flow_touched{}; // a rule touched the desired gate flow
    L4 rule_flow_on{}, rule_flow_off{};
    R4 rule_opening = 0; // desired opening
    L4 rule_opening_set{};
    // Set when the entry is attached to its structure.
    std::int32_t structure_node = 0;
    std::int32_t structure_type = 0; // node type of the structure (inline 5 or 10, lateral 6)
    std::int32_t group_in_structure = 0;
    std::int32_t control_point = 0, second_point = 0; // computation points of the two nodes
    L4 control_not_section{}, second_not_section{};
};

inline constexpr int NAV_SETS_MAX = 3;    // parameter sets of a navigation dam
inline constexpr int NAV_PARAMETERS = 15; // reals of one parameter set
inline constexpr int NAV_POINTS_MAX = 20; // computation points from the hinge point to the dam

// One parameter set of a navigation dam, as the control entry of the flow-data file gives it.
struct NavControlEntry {
    std::int32_t code = 0;
    Fix1<R4, 9> a{};
    Fix1<R4, 6> b{};
};

struct NavDamRecord {
    std::int32_t node = 0;      // its inline structure
    std::int32_t n_control = 0; // m
    std::int32_t n_curve = 0;   // k
    Fix1<R4, 3> value{};
    L4 switch_1{}, switch_2{};
    Fix1<R4, 2> further{};
    std::int32_t n_list = 0;
    Fix1<std::int32_t, NAV_LIST_MAX> list{};
    Fix1<R4, 2> attach_value{};
    Fix1<R4, NAV_CURVE_MAX> curve_flow{}, curve_upper{}, curve_lower{};
    Vec1<NavControlEntry> control;
    L4 single_control{}; // set when the dam has exactly one control entry
    L4 attached{};       // the node is an inline structure
    Fix1<std::int32_t, NAV_LIST_MAX> list_point{};

    // The control state, kept between steps and saved and restored with the step. The file's
    // values give the setting limits (value 1 the maximum, value 3 the minimum setting), the
    // starting setting (value 2, 0 unless the first switch says it is given), scheduled
    // operation (the second switch), the first decision time as a clock time hhmm and the
    // decision interval in hours (the two further values), the check interval in hours and the
    // search's flow tolerance (the two attachment values; a tolerance of 0 or less is 0.01).
    // The first control entry's whole number is the hinge node; with none (0 or less) the dam
    // works in pool mode always.
    R4 max_setting = 0, min_setting = 0;
    R4 setting = 0;      // the present gate setting g (gate groups fully open)
    R4 raise_target = 0; // flow to pass after a raise
    R4 lower_target = 0; // flow to pass after a lower
    R4 target_flow = 0;  // flow to pass after a decision
    R4 reserve_min = 0, reserve_max = 0;
    R4 opening_step_setting = 0, closing_step_setting = 0;
    R4 start_setting = 0;               // g before the present decision part
    R4 pool_stage = 0, pool_inflow = 0; // of the latest call
    R4 hinge_stage_decision = 3.4e38f, hinge_flow_decision = 3.4e38f;
    R4 pool_stage_decision = 3.4e38f, pool_inflow_decision = 3.4e38f;
    R4 flow_tolerance = 0.01f;
    R4 next_decision = 0, next_check = 0; // hours
    R4 decision_interval = 0, check_interval = 0;
    R4 search_time = -3.4e38f; // time argument of the last search at iteration 0
    R4 pool_limit_stage = 0;
    std::int32_t hinge_node = 0;
    std::int32_t n_sets = 0;
    Fix1<std::int32_t, NAV_POINTS_MAX> hinge_points{};
    std::int32_t n_hinge_points = -1; // negative: the list is still to be built
    L4 pool_mode{}, scheduled{}, checks{};
    L4 raise{}, lower{};
    L4 raise_search{}, lower_search{};
    L4 decision{};
    L4 min_in_reserve{}, max_in_reserve{};
    L4 kept_raise{}, kept_lower{}, kept_decision{};
    L4 pool_limit{};
    L4 init_request{}, initialised{};
    L4 second_set{};
};

// One levee or dam breach: what the flow data give for it, what its attachment to the structure
// derives, and the state the run changes as it starts, grows, and later has its bottom moved.
struct LeveeBreachRecord {
    std::int32_t node = 0; // its inline or lateral structure
    R4 station = 0;        // centre of the breach along the structure's stationing
    R4 start_value = 0;    // piping coefficient, copied into the structure when the breach starts
    L4 progression{};      // grows by the progression curve, else linearly in time
    L4 repair{};           // a second phase moves the bottom after the breach has formed
    R4 repair_delay = 0, repair_duration = 0, repair_elevation = 0;
    R4 final_width = 0, final_bottom = 0, top_elevation = 0;
    R4 left_slope = 0, right_slope = 0;
    L4 piping{};
    R4 trigger_stage = 0;
    R4 start_time = 0; // the set-time trigger's time; once started, the time the breach began
    R4 formation_time = 0, piping_elevation = 0;
    L4 by_stage{}, by_duration{}, by_time{};
    R4 duration_stage = 0, duration_hours = 0;
    std::int32_t n_curve = 0;
    Fix1<R4, BREACH_CURVE_MAX> curve_time{}, curve_fraction{};
    // Working copies and what the attachment derives.
    R4 work_station = 0, work_bottom = 0;
    R4 vertical_rate = 0, horizontal_rate = 0; // lowering and widening per hour
    L4 immediate{}; // formation time 0: the breach is full as soon as it starts
    std::int32_t structure_type = 0;
    // Where the trigger stage is taken: the stage weight x Z(point_1) + (1 - weight) x
    // Z(point_2) (a negative point is minus a storage area, whose stage counts alone), and the
    // other side's location (0: none; negative: minus a storage area).
    std::int32_t point_1 = 0, point_2 = 0;
    R4 weight = 1;
    std::int32_t point_other = 0;
    // State of the run.
    L4 started{}, complete{}, piping_now{};
    L4 exceeding{};
    R4 exceed_start = 0;  // the time the duration threshold was reached
    R4 formation_end = 0; // start + formation time
    R4 bottom = 0, width = 0, slope_left = 0, slope_right = 0; // the breach now
    R4 pipe_top = 3.4e38f;
    R4 slope_rate_left = 0, slope_rate_right = 0; // per hour, after a pipe collapsed
    L4 repair_started{}, repair_complete{};
    R4 repair_start = 3.4e38f, repair_end = 0, repair_bottom = 0;
    R4 last_time = -1.0e38f; // time of the last update
    // The breach's own clock, in seconds: since it began, or, before that, since its stage
    // reached the duration threshold. It advances by each update's step, so that a run
    // restarted from a file that carries it times the growth to the bit as the whole run does;
    // times in hours from each run's start round differently in the two runs. Not part of the
    // record's 612-byte image: the restart file carries it in a group of its own.
    R8 clock = 0;
};

// The 612-byte image of a breach record in a restart file, and the record from it.
inline constexpr std::size_t BREACH_RECORD_BYTES = 612;
void breach_record_encode(const LeveeBreachRecord& b, unsigned char* bytes);
void breach_record_decode(const unsigned char* bytes, LeveeBreachRecord& b);

// The 136-byte image of a gate group in a restart file: the group's structure node, group
// number and structure type (words 1-3), the state the run changes (words 4-19), then the main
// values of its control record (words 20-34), which a reader takes from its own flow data.
// Decoding restores the state words alone.
inline constexpr std::size_t GATE_RECORD_BYTES = 136;
void gate_record_encode(const GateGroupRecord& g, unsigned char* bytes);
void gate_record_decode(const unsigned char* bytes, GateGroupRecord& g);
// The structure node and the group number of a gate group's image.
void gate_record_identity(const unsigned char* bytes, int& node, int& group);

// The 920-byte image of a navigation dam in a restart file: its node and counts (words 1-3),
// its values as read (to byte 516), then its control state from byte 520 (the next decision
// and next check times at bytes 632 and 636). Decoding restores the control state alone.
inline constexpr std::size_t NAV_DAM_RECORD_BYTES = 920;
void nav_dam_record_encode(const NavDamRecord& d, unsigned char* bytes);
void nav_dam_record_decode(const unsigned char* bytes, NavDamRecord& d);
// The node and the number of parameter sets of a navigation dam's image.
void nav_dam_record_identity(const unsigned char* bytes, int& node, int& sets);

namespace MOD_UN_STRUCT {
struct Store {
    std::int32_t n_groups = 0, unused_count = 0, n_entries = 0, n_dams = 0, n_series = 0;
    Vec1<GateGroupRecord> group;
    Vec1<NavDamRecord> dam;
    Vec1<LeveeBreachRecord> breach;
    // Step-save copies of the breaches (allocated in every run).
    Vec1<LeveeBreachRecord> breach_tss;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_UN_STRUCT

// The first real of a gate-group (kind 6), levee-breach (7) or navigation-dam (8) image of the
// restart file that no run writes: not finite, or beyond `limit` in magnitude while below the
// no-value marker's UNSET_LIMIT. Its byte offset in the image, or -1 when every real is sound.
long structure_record_bad_real(int kind, const unsigned char* bytes, double limit);
// The first whole number of a levee-breach (kind 7) or navigation-dam (8) image that indexes
// nothing of this model (a node beyond its `nodes`, a computation point beyond its `points`, a
// count beyond its store): its byte offset, or -1.
long structure_record_bad_index(int kind, const unsigned char* bytes, int nodes, int points);
