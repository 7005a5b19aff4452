// MOD_SED: the sediment data of a movable-bed run. Reals are 8-byte in every build. This module
// fixes the shapes, the allocation routines and the presets; the sediment computation owns the
// meaning of the fields and adds its own fields to these records. Records that are "preset"
// start as a copy of the module's initial record of their kind.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"

#include <cstdint>

inline constexpr int SED_GRAIN_CLASSES = 20;

struct SedSeriesRecord {
    Fix1<R8, 4> R{};
    Fix1<std::int32_t, 4> W{};
};
struct SedReachRecord {
    Vec1<L4> flow_flag;      // one logical per flow-series entry
    Mat2<std::int32_t> nsec; // 3 x sections of the reach
};
struct SedXsRecord {
    Mat2<R8> gradation;          // 20 grain classes x layers
    Vec1<R8> layer;              // per layer
    Array1<R8> bound_a, bound_b; // layer boundaries, indices 0..layers
    Fix1<std::int32_t, 8> W{};   // words 7 and 8 are cleared after the preset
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
};
struct SedStrucRecord {
    Fix1<R8, 4> R{};
    Fix1<std::int32_t, 4> W{};
};

struct ModSed {
    Vec1<R8> flow_1, flow_2, flow_3; // the three flow-series vectors
    Vec1<SedSeriesRecord> series;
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
