// MOD_SED: the sediment data of a movable-bed run. Reals are 8-byte in every build. This module
// fixes the shapes, the allocation routines and the presets; the sediment computation owns the
// meaning of the fields and adds its own fields to these records. Records that are "preset"
// start as a copy of the module's initial record of their kind.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

inline constexpr int SED_GRAIN_CLASSES = 20;
// Transport functions of a sediment reach, in the order of their flags.
inline constexpr int SED_FUNCTIONS = 7;
// Rows of a reach's bed gradation.
inline constexpr int SED_GRADATION_ROWS = 3;
// Boundary loads one sediment cross section can carry.
inline constexpr int SED_LOADS_PER_SECTION = 4;

// Per-section sediment limits: one record per cross-section slot, two limit values and a mode.
struct SedSeriesRecord {
    Fix1<R8, 4> R{};
    Fix1<std::int32_t, 4> W{};
};
namespace SED_LIMIT {
inline constexpr int R_LIMIT_1 = 1;
inline constexpr int R_LIMIT_2 = 2;
inline constexpr int W_MODE = 1;
} // namespace SED_LIMIT

struct SedReachRecord {
    Vec1<L4> flow_flag;      // one logical per flow-series entry (per profile)
    Mat2<std::int32_t> nsec; // 3 x sections of the reach
    // The reach as the sediment readers fill it.
    Fix2<R8, SED_GRAIN_CLASSES, SED_GRADATION_ROWS> gradation{}; // fractions of each class
    Fix1<R8, 9> G{};
    R8 R1 = 0;
    R8 temperature = 0;
    R8 viscosity = 0; // computed from the temperature by the sediment computation
    R8 T2 = 0;
    R8 specific_weight = 0;
    Fix1<R8, 16> P{};
    R8 transport_real = 0;
    std::int32_t first_node = 0;
    std::int32_t last_node = 0;
    Fix1<std::int32_t, 4> M{};
    std::int32_t n_sections = 0;
    std::int32_t n_points = 0;
    std::int32_t temperature_int = 0;
    std::int32_t n_functions = 0;
    std::int32_t fall_velocity = 0; // fall-velocity method code
    std::int32_t shear = 0;         // shear method code
    L4 options{};
    Fix1<L4, 3> option{};
    L4 first_line{};
    L4 temperature_line{};
    Fix1<L4, SED_FUNCTIONS> function{};
    Fix1<L4, SED_FUNCTIONS> function_output{};
    Text<32> name;
    // Fields of the sediment computation.
    std::int32_t n_positions = 0;           // rows of the position table (nsec)
    Fix1<R8, SED_GRAIN_CLASSES> coverage{}; // 1 / (2 x unit weight x class mean diameter)
    std::int32_t tran = 0;                  // the transport record that holds the reach
    L4 colby{};                             // Colby correction of the transport functions
    Fix1<L4, 3> colby_factor{};             // its concentration, temperature, size factors
};
struct SedXsRecord {
    Mat2<R8> gradation;          // 20 grain classes x layers
    Vec1<R8> layer;              // per layer
    Array1<R8> bound_a, bound_b; // layer boundaries, indices 0..layers
    Fix1<std::int32_t, 8> W{};   // words 7 and 8 are cleared after the preset
    // The section's bed line and boundary loads as the transport-run reader fills them.
    Fix1<R8, 3> bed{}; // fields 3 (the marker with code 2), 4 and 7 of the bed line
    Fix1<R8, SED_GRAIN_CLASSES> bed_fraction{};
    Fix1<R8, SED_GRAIN_CLASSES> bed_fraction_2{}; // the optional second gradation
    std::int32_t coarsest = 0;                    // coarsest class present
    L4 has_load{};
    L4 attached_load{};
    std::int32_t not_attached = 0; // the not-attached word of its last load
    std::int32_t n_load = 0;
    Fix1<std::int32_t, SED_LOADS_PER_SECTION> load{};

    // Fields of the sediment computation, per section and carried over the run.
    R8 clay_weight = 0, silt_weight = 0; // unit weights of class 1 and classes 2-5 (tons/ft3)
    std::int32_t side = 0;               // 2 only for a bridge's downstream face
    std::int32_t node = 0, own = 0;      // the section's node and its own index
    std::int32_t us_node = 0, ds_node = 0;
    Fix1<L4, 8> near{}; // neighbourhood flags (SED_NEAR)
    L4 paired{};        // a second line is adjusted with the section's
    std::int32_t paired_node = 0, paired_xs = 0;
    std::int32_t us_struct_node = 0, ds_struct_node = 0; // structure nodes the volume spans
    R8 us_length = 0, ds_length = 0;
    R8 ref_elev = 0;                        // water surface at which the bed areas are measured
    R8 bed_xs_area = 0, bed_xs_area_2 = 0;  // flow area below it, before and after an adjustment
    R8 bed_low_initial = 0, bed_low = 0;    // lowest bed elevation between the limits
    R8 bed_low_update = 0;                  // the same at the last hydraulic update
    R8 bed_left = 0, bed_right = 0;         // stations between which the lowest bed is taken
    R8 erodible_depth = 0, floor = 0;       // the bed cannot erode below the floor
    L4 at_limit{};                          // the bed stands at its erosion floor
    std::int32_t lateral_load = 0;          // load record that feeds the section laterally
    L4 equilibrium_load{};                  // the incoming load is the section's own capacity
    Fix1<R8, 4> width{};                    // active, inactive, weighted active, weighted inactive
    Fix1<R8, 4> cv_area{};                  // the four widths carried over the control volume
    R8 volume = 0, volume_2 = 0;            // control-volume volumes of the two bed areas
    Fix1<R8, SED_GRAIN_CLASSES> bed_frac{}; // gradation of the inactive layer
    R8 frac_sum = 0;
    std::int32_t coarsest_frac = 0;
    std::int32_t n_layers = 0;
    Fix1<R8, SED_GRAIN_CLASSES> cover{}, surface{}, inactive{}; // layer masses (tons)
    R8 cover_sum = 0, cover_nc_sum = 0, surface_sum = 0, inactive_sum = 0, extra_inactive = 0;
    Fix1<R8, SED_GRAIN_CLASSES> prev_surface{}, prev_inactive{};
    R8 prev_surface_sum = 0, prev_inactive_sum = 0;
    Fix1<R8, SED_GRAIN_CLASSES> capacity{}; // fractional capacity (tons/day)
    Fix1<R8, SED_GRAIN_CLASSES> armor{};    // exposure of each class
    R8 armor_min = 0;
    Fix1<R8, SED_GRAIN_CLASSES> out{}, change{};         // of the increment (tons)
    Fix1<R8, SED_GRAIN_CLASSES> out_acc{}, change_acc{}; // summed over the run
    R8 deposited = 0, deposited_out = 0; // mass gained since the last bed adjustment
    R8 d50_cover = 0, d50_surface = 0, d50_inactive = 0;
};
// Subdivision stations of a sediment cross section: the movable-bed limits between the ends
// of its ground line.
struct SedStationRecord {
    Fix1<R8, 4> sta{};        // subdivision stations 1..n
    std::int32_t n = 0;       // station count (2 to 4)
    std::int32_t channel = 1; // the left movable-bed limit is station `channel`
    Fix1<R8, 2> limit_read{}; // the limits as read
    Fix1<R8, 2> wall_elev{};  // ground elevation at the top of a limit's wall
    Fix1<L4, 2> wall{};       // the limit stands on a vertical wall (left, right)
    std::int32_t columns = 3; // capacity columns
};
struct SedTranRecord {
    Mat2<std::int32_t> nsec; // 3 x sections
    Mat2<std::int32_t> lw;   // 3 x lateral structures
    // Fields of the sediment computation.
    std::int32_t n_rows = 0;
    std::int32_t first_reach = 0, last_reach = 0;
    L4 starts_boundary{}, starts_junction{}, ends_boundary{}, ends_junction{};
    std::int32_t us_junction = 0, us_branch = 0, ds_junction = 0, ds_branch = 0;
    std::int32_t n_lw = 0;
    L4 has_lw{};
};
struct SedLoadRecord {
    std::int32_t rating_points = 0; // C, set by the reader before MS_INIT_SED_LOAD_RAT
    std::int32_t series_length = 0; // S, set by the reader before MS_INIT_SED_LOAD_PROF
    Vec1<R8> rating_q;              // rating-curve flows (C)
    Vec1<R8> rating_2;              // second rating-curve vector (C)
    Mat2<R8> rating_load;           // 20 x C
    Vec1<R8> series;                // load series (S)
    std::int32_t node = 0;
    L4 first{};
    L4 series_given{};
    L4 not_attached{};
    Fix1<std::int32_t, 2> work{};
    // Fields of the sediment computation.
    L4 upstream_boundary{};    // the load enters at the first node of a network reach
    L4 lateral{};              // the load is tied to a lateral inflow record
    std::int32_t boundary = 0; // that record
};
struct SedStrucRecord {
    Fix1<R8, 4> R{};
    Fix1<std::int32_t, 4> W{};
    // Fields of the sediment computation: a junction's incoming load and the loads of its
    // downstream branches; a storage area's mass of the increment and its concentration.
    Fix1<R8, SED_GRAIN_CLASSES> load{};
    Fix1<R8, SED_GRAIN_CLASSES> conc{};
    Fix2<R8, SED_GRAIN_CLASSES, 5> branch{};
    L4 solved{};
};

// Run-wide state of the sediment computation (the sediment run record's computed fields).
struct SedRun {
    // Grain classes.
    std::int32_t first_class = 1, first_nc = 6, last_class = 20, class_bound = 20;
    std::int32_t last_clay = 1, last_silt = 5, first_sand = 6, last_sand = 10;
    L4 cohesive{}, clay{};
    // Options.
    L4 shear_option{};   // bed shear stress by the log law
    L4 active_layer{};   // the active-layer bed-mixing method
    L4 pass_through{};   // a reach's last section passes its load on unchanged
    L4 bridge_average{}; // the sections on either side of a bridge face are averaged
    L4 upstream_slope{}; // the slope is the energy-grade slope from the upstream section
    L4 volume_correction{};
    R8 cover_limit = 2.0;
    R8 min_adjust = 0; // smallest vertical bed adjustment applied before an entry's end
    std::int32_t substeps = 1;
    std::int32_t thickness_rule = 0;
    R8 thickness_factor = 0;
    std::int32_t mixing_rule = 3;
    R8 mixing_weight = 0;
    R8 shields = 0.047;
    R8 ref_stress = 3.4e38; // given reference shear stress of the Wilcock function
    // Time.
    std::int32_t entry = 0;
    R8 T = 0, t0 = 0, t1 = 0, entry_start = 0, entry_end = 0, total_time = 0;
    R8 duration = 0, increment = 0;
    R8 hour_prev = 0, hour = 0;
    std::int32_t year_prev = 0, month_prev = 0, day_prev = 0;
    std::int32_t year = 0, month = 0, day = 0;
    Text<9> date_prev, date;
    R8 largest_change = 0, threshold = 0.1;
    L4 recompute{}, recomputed{}, last_increment{};
    std::int32_t output_interval = 1, output_counter = 0;
    std::int32_t debug_level = 0, debug_unit = 9;
    // Transport records and the averaging window.
    std::int32_t n_tran = 0, cur_tran = 0;
    std::int32_t window_count = 0, filled = 0, position = 0;
    L4 first_time{true};
    L4 loads_set_up{};
    // Sediment results file: output selection, values per section and the two records of the
    // header that the first and second output times fill.
    Fix1<L4, 29> out{};
    std::int32_t values = 0;
    L4 head_first{true}, head_second{true};
    std::int32_t first_block = 0;
    std::int32_t next_record = 1;
};

// Grain-class table: per class its lower bound, upper bound, geometric mean and fourth size.
namespace SED_CLASS {
inline constexpr int LOWER = 1;
inline constexpr int UPPER = 2;
inline constexpr int MEAN = 3;
inline constexpr int FOURTH = 4;
} // namespace SED_CLASS

struct ModSed {
    Vec1<R8> flow_1, flow_2, flow_3; // the flow-series vectors: duration, computation
                                     // increment and a third
    Vec1<SedSeriesRecord> series;    // per-section sediment limits (SED_LIMIT)
    // Module values the sediment readers set.
    L4 silt_or_clay{};
    L4 clay{};
    std::int32_t n_clay = 0;
    std::int32_t n_clay_silt = 0;
    R8 tolerance = 0;
    R8 factor = 0;
    std::int32_t counter = 0;
    std::int32_t setting = 0;
    R8 transport_parameter = 0;
    R8 transport_real = 0; // the function line's third value
    R8 bed_threshold = 0;  // bed change that makes the hydraulics be recomputed
    std::int32_t output_level = 0;
    std::int32_t output_interval = 0;
    L4 own_classes{};
    Fix2<R8, SED_GRAIN_CLASSES, 4> grain{}; // (class, SED_CLASS)
    std::int32_t finest = 0;
    std::int32_t coarsest = 0;
    std::int32_t coarsest_copy = 0;
    L4 linear_volume{};
    std::int32_t start_year = 0, start_month = 0, start_day = 0;
    R8 start_hour = 0;
    Fix1<std::int32_t, 3> run_int{}; // the run line's integers a, b, c
    L4 run_b_zero{};
    L4 run_c_one{};
    R8 run_real = 0;
    Fix1<L4, 2> run_flags{}; // set true at the start of a transport run
    L4 method_k_one{};
    L4 method_k_other{};
    Fix1<L4, 5> method_m{};
    Fix1<L4, 3> method_n{};
    R8 method_real = 0;
    R8 method_x = 0;
    R8 method_y = 0;
    std::int32_t extra_gradations = 0; // second gradation lines per bed line
    L4 module_logical{};
    Vec1<SedReachRecord> reach;
    Vec1<SedXsRecord> xs;
    Vec1<SedTranRecord> tran;
    Vec1<SedLoadRecord> load;
    Vec1<SedStrucRecord> struc_1, struc_2; // junctions, storage areas
    Vec1<SedStationRecord> station;        // per cross-section slot
    SedRun run{};
    // Initial records of the preset kinds.
    SedReachRecord init_reach{};
    SedXsRecord init_xs{};
    SedTranRecord init_tran{};
    SedLoadRecord init_load{};
};
extern rt::ModuleStore<ModSed> MOD_SED;

void MS_INIT(int n1, int n2, int n3);
void MS_INIT_SED_NSEC(int i, int n);
void MS_INIT_SED_XS(int n);
void MS_INIT_SED_XS_BED_LY(int count, int layers);
void MS_INIT_SED_TRAN(int n);
void MS_INIT_SED_TRAN_NSEC(int i, int n);
void MS_INIT_SED_TRAN_LW(int i, int n);
void MS_INIT_SED_LOAD(int n);
void MS_INIT_SED_LOAD_RAT(int i);
void MS_INIT_SED_LOAD_PROF(int i);
void MS_INIT_SED_STRUC(int n, int m);
// The default grain classes: 20 classes doubling from 0.002 mm, in feet, each with its fourth
// size 0.57 of the way from its lower to its upper bound.
void MS_DEFAULT_GRAIN_CLASSES();
void MS_GRAIN_FOURTH_SIZES();
