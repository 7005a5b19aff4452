// Work records of the sediment computation: the section cursor that walks a transport record,
// the section transfer record that carries loads from section to section, the hydraulic record
// of a section, the gradation work record and the transport-capacity record, and the module
// SED_WORK that keeps them between calls.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/xs_work.hpp"

#include <array>
#include <cstdint>

inline constexpr int NCLASS = SED_GRAIN_CLASSES;
// Tons per day of a load in pounds per second.
inline constexpr Real LB_PER_S_TO_TONS_PER_DAY = 86400.0 / 2000.0;

// Neighbourhood flags of a sediment cross section (and copies in a cursor).
namespace SED_NEAR {
inline constexpr int NEXT_TO_BRIDGE = 1;
inline constexpr int BRIDGE_US = 2; // a bridge immediately upstream
inline constexpr int BRIDGE_DS = 3; // a bridge immediately downstream
inline constexpr int INSIDE_BRIDGE = 4;
inline constexpr int BRIDGE_US_FACE = 5;
inline constexpr int BRIDGE_DS_FACE = 6;
inline constexpr int STRUCT_US = 7; // culvert, multiple opening or inline structure upstream
inline constexpr int STRUCT_DS = 8; // ... downstream
} // namespace SED_NEAR

// Output groups of the sediment results file (the per-class flags follow the 20 groups).
inline constexpr int SED_OUT_GROUPS = 20;

// What the values the sediment input stores in a sediment reach mean to the computation.
namespace SED_REACH {
inline Real gravity(const SedReachRecord& r) { // specific gravity of the sediment
    return Real(r.T2);
}
inline Real unit_weight(const SedReachRecord& r) { // bed material, tons per cubic foot
    return Real(r.P(2));
}
inline Real water_weight(const SedReachRecord& r) { // lb per cubic foot
    return Real(r.specific_weight);
}
inline int window_us(const SedReachRecord& r) {
    return r.M(1) > 0 ? r.M(1) : 0;
}
inline int window_ds(const SedReachRecord& r) {
    return r.M(2) > 0 ? r.M(2) : 0;
}
// Averaging weights: interior (own, upstream, downstream), first section (own, downstream),
// last section (own, upstream).
inline Real w_own(const SedReachRecord& r) {
    return Real(r.P(4));
}
inline Real w_up(const SedReachRecord& r) {
    return Real(r.P(5));
}
inline Real w_down(const SedReachRecord& r) {
    return Real(r.P(6));
}
inline Real w_first_own(const SedReachRecord& r) {
    return Real(r.P(7));
}
inline Real w_first_down(const SedReachRecord& r) {
    return Real(r.P(8));
}
inline Real w_last_own(const SedReachRecord& r) {
    return Real(r.P(9));
}
inline Real w_last_up(const SedReachRecord& r) {
    return Real(r.P(10));
}
// Cohesive rates: critical shear stresses for deposition and erosion (lb/ft2), the erosion rate
// at the latter and the erosion slopes below and above it.
inline Real tau_d(const SedReachRecord& r) {
    return Real(r.P(11));
}
inline Real tau_e(const SedReachRecord& r) {
    return Real(r.P(13));
}
inline Real erosion_rate(const SedReachRecord& r) {
    return Real(r.P(14));
}
inline Real slope_below(const SedReachRecord& r) {
    return Real(r.P(15));
}
inline Real slope_above(const SedReachRecord& r) {
    return Real(r.P(16));
}
inline int subdivision(const SedReachRecord& r) {
    return r.temperature_int;
}
// Options of a capacity reach: the Ackers-White hiding correction, the fine classes, the
// alternative depth and width.
inline bool hiding(const SedReachRecord& r) {
    return bool(r.options) && bool(r.option(1));
}
inline bool fines(const SedReachRecord& r) {
    return bool(r.options) && bool(r.option(2));
}
inline bool depth_option(const SedReachRecord& r) {
    return bool(r.options) && bool(r.option(3));
}
} // namespace SED_REACH

// Position of a walk along a transport record.
struct SedCursor {
    int row = 0;
    int node = 0;
    int column = 0; // 2 for the row's first (or only) section, 3 for its second
    int section = 0;
    int reach = 0; // sediment reach of the node
    Fix1<L4, 8> near{};
    bool end = false;
    bool flag(int f) const { return bool(near(f)); }
};

// Loads handed from one section to the next, and the current section's neighbours.
struct SedTransfer {
    Fix1<R8, NCLASS> in{};  // load entering the current section (tons in the increment)
    Fix1<R8, NCLASS> out{}; // load leaving it
    int node = 0, xs = 0;
    int us_node = 0, us_xs = 0;
    int ds_node = 0, ds_xs = 0;
};

// Hydraulics of one section for the current flow, split into the sediment subsections
// (slot 1 left, 2 channel, 3 right; all three equal for a section of one subsection).
struct SedHyd {
    XS_RESULT res{}; // the property computation with the subdivision stations as its slices
    Real q = 0, ws = 0;
    Real eg = 0, x_left = 0, x_right = 0, n_ch = 0, froude_ch = 0;
    // Per subsection: slice flow, flow area, wetted perimeter, conveyance, hydraulic depth,
    // velocity, area over perimeter, width.
    Fix1<Real, 3> sq{}, sa{}, swp{}, sk{}, sdepth{}, sv{}, ratio{}, swidth{};
    Fix1<Real, 3> eff_depth{}, eff_width{}; // conveyance-weighted depth and effective width
    Fix1<Real, 3> depth{}, width{};         // transport depth and width (subdivision method)
    Real K = 0, sf = 0;
    int n_sub = 0;
    // Set by the section step.
    Real tau = 0, eq_depth = 0, avail = 0;
    Fix1<Real, NCLASS> cd{}, ce{}; // deposition and entrainment coefficients
    Fix1<Real, 2> ustar{};         // Toffaleti and Manning-Strickler grain shear velocities
    Real thickness = 0;            // target thickness of the active layer
    Real d90 = 0, d65 = 0, d50 = 0;
    // The channel values the section step works with.
    Real channel_q() const { return sq(2); }
    Real channel_v() const { return sv(2); }
    Real eff_d() const { return depth(2); }
    Real eff_w() const { return width(2); }
};

// Characteristic diameters of a gradation, in this order.
namespace SED_DIAM {
inline constexpr int D90 = 1, D84 = 2, D65 = 3, D50 = 4, D16 = 5;
} // namespace SED_DIAM

// Three gradations (capacity columns) with their characteristic diameters.
struct SedGradation {
    Fix2<Real, NCLASS, 3> f{}; // fraction of class k in gradation c
    Fix2<Real, 5, 3> d{};      // diameter (SED_DIAM) of gradation c, ft
    Real fine = 0;             // fine-sediment concentration (ppm)
};

// Transport capacities of the seven functions for one section.
struct SedCapacity {
    Fix2<Real, NCLASS, 3> selected{};                // the function used, per unit fraction
    Fix1<Fix2<Real, NCLASS, 3>, SED_FUNCTIONS> fn{}; // per function, class and column
    Fix2<Real, 4, SED_FUNCTIONS> totals{};           // total, then the three column totals
    Real ustar = 0;
    int code = 0;
    // Per column, whether the last function called found a hydraulic value it needs unset
    // (the column then has no capacity).
    std::array<bool, 3> unset_inputs{};
};

// Module of the sediment computation's work records.
struct SedWork {
    Vec1<SedHyd> window;    // the averaging window of the transport walk
    SedHyd average{};       // the averaged record of the current section
    SedHyd scratch{};       // records computed outside the window
    Fix1<SedHyd, 2> pair{}; // the two records of a bridge pair
    SedHyd special{};       // a bridge's internal section during a bed adjustment
    SedCursor cur{}, lead{}, walk{};
    SedTransfer transfer{};
    SedGradation grad{};     // the bed gradation of the section step
    SedGradation cap_grad{}; // the capacity copy
    SedCapacity cap{};       // capacities of the transport run
    // The transport-capacity run.
    SedCapacity pot{};
    SedHyd pot_hyd{};
    SedGradation pot_grad{};
    long pot_record = 1;            // next record of the capacity file
    Mat2<std::int32_t> pot_pointer; // profiles x reaches
    bool pot_first = true;
    int pot_nodes = 0;
    int pot_progress = 0;
    long pot_sections = 0; // sections whose capacities the run has computed
    // Sections built by the sediment routines.
    XS_WORK xs{}, xs2{};
    XS_WORK bound{}; // the road over a bridge face
    XS_COMP comp{};
    XS_RESULT res{}, res2{};
    // Search hints of the sediment tables; they never change a result.
    int colby_hint = 1, size_hint = 1, einstein_hint = 1;
};
extern SedWork SED_WORK;
