// MOD_SED: the sediment data of a movable-bed run. Reals are 8-byte in every build. This module
// fixes the shapes, the allocation routines and the presets; the sediment computation owns the
// meaning of the fields and adds its own fields to these records. Records that are "preset"
// start as a copy of the module's initial record of their kind.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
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
};
struct SedXsRecord {
    Mat2<R8> gradation;          // 20 grain classes x layers
    Vec1<R8> layer;              // per layer
    Array1<R8> bound_a, bound_b; // layer boundaries, indices 0..layers
    Fix1<std::int32_t, 8> W{};   // words 7 and 8 are cleared after the preset
    // The section's bed line and boundary loads as the transport-run reader fills them.
    Fix1<R8, 3> bed{}; // fields 3 (3.4e38 with code 2), 4 and 7 of the bed line
    Fix1<R8, SED_GRAIN_CLASSES> bed_fraction{};
    Fix1<R8, SED_GRAIN_CLASSES> bed_fraction_2{}; // the optional second gradation
    std::int32_t coarsest = 0;                    // coarsest class present
    L4 has_load{};
    L4 attached_load{};
    std::int32_t not_attached = 0; // the not-attached word of its last load
    std::int32_t n_load = 0;
    Fix1<std::int32_t, SED_LOADS_PER_SECTION> load{};
};
struct SedTranRecord {
    Mat2<std::int32_t> nsec; // 3 x sections
    Mat2<std::int32_t> lw;   // 3 x lateral structures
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
};
struct SedStrucRecord {
    Fix1<R8, 4> R{};
    Fix1<std::int32_t, 4> W{};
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
    Vec1<SedStrucRecord> struc_1, struc_2;
    // Initial records of the preset kinds.
    SedReachRecord init_reach{};
    SedXsRecord init_xs{};
    SedTranRecord init_tran{};
    SedLoadRecord init_load{};
};
extern ModSed MOD_SED;
void mod_sed_reset();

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
