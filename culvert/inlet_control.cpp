/*
 * Computes the upstream energy a culvert barrel needs when its inlet governs the flow. C_COEFF
 * first checks the record and copies the inlet coefficients for its chart and scale into it.
 * C_INLET then uses them with the flow per barrel, taking the unsubmerged equation of C_IC_EQ, the
 * submerged one or a blend, and leaves the energy in IC_EG. C_I_S_CK can afterwards replace the
 * inlet result by the outlet control energy if the barrel turns out to run full.
 */
#include "culvert/inlet_control.hpp"

#include "culvert/barrel_depths.hpp"
#include "culvert/barrel_shapes.hpp"
#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"

#include <cmath>
#include <string>

namespace {

// The table entries by (row, scale); every other position of the linear list is all zero.
struct Entry {
    int row, scale;
    InletCoefficients c;
};
constexpr Entry TABLE[] = {
    {1, 1, {1, 0.0098, 2, 0.0398, 0.67, -0.5}},     {1, 2, {1, 0.0078, 2, 0.0292, 0.74, -0.5}},
    {1, 3, {1, 0.0045, 2, 0.0317, 0.69, -0.5}},     {2, 1, {1, 0.0078, 2, 0.0379, 0.69, -0.5}},
    {2, 2, {1, 0.021, 1.33, 0.0463, 0.75, 0.7}},    {2, 3, {1, 0.034, 1.5, 0.0553, 0.54, -0.5}},
    {3, 1, {1, 0.0018, 2.5, 0.03, 0.74, -0.5}},     {3, 2, {1, 0.0018, 2.5, 0.0243, 0.83, -0.5}},
    {4, 1, {1, 0.026, 1, 0.0347, 0.86, -0.5}},      {4, 2, {1, 0.061, 0.75, 0.04, 0.8, -0.5}},
    {4, 3, {1, 0.061, 0.75, 0.0423, 0.82, -0.5}},   {5, 1, {0, 0.51, 0.667, 0.0309, 0.8, 0}},
    {5, 2, {0, 0.486, 0.667, 0.0249, 0.83, 0}},     {6, 1, {0, 0.515, 0.667, 0.0375, 0.79, 0}},
    {6, 2, {0, 0.495, 0.667, 0.0314, 0.82, 0}},     {6, 3, {0, 0.486, 0.667, 0.0252, 0.865, 0}},
    {7, 1, {0, 0.545, 0.667, 0.04505, 0.68, 0}},    {7, 2, {0, 0.533, 0.667, 0.0425, 0.705, 0}},
    {7, 3, {0, 0.522, 0.667, 0.0402, 0.73, 0}},     {7, 4, {0, 0.498, 0.667, 0.0327, 0.75, 0}},
    {8, 1, {0, 0.497, 0.667, 0.0339, 0.803, 0}},    {8, 2, {0, 0.493, 0.667, 0.0361, 0.806, 0}},
    {8, 3, {0, 0.495, 0.667, 0.0386, 0.71, 0}},     {9, 1, {0, 0.497, 0.667, 0.0302, 0.835, 0}},
    {9, 2, {0, 0.495, 0.667, 0.0252, 0.881, 0}},    {9, 3, {0, 0.493, 0.667, 0.0227, 0.897, 0}},
    {10, 1, {1, 0.0083, 2, 0.0379, 0.69, -0.5}},    {10, 2, {1, 0.0145, 1.75, 0.0419, 0.64, -0.5}},
    {10, 3, {1, 0.034, 1.5, 0.0496, 0.57, -0.5}},   {11, 1, {1, 0.01, 2, 0.0398, 0.67, -0.5}},
    {11, 2, {1, 0.0018, 2.5, 0.0292, 0.74, -0.5}},  {11, 3, {1, 0.0045, 2, 0.0317, 0.69, -0.5}},
    {12, 1, {1, 0.01, 2, 0.0398, 0.67, -0.5}},      {12, 2, {1, 0.0018, 2.5, 0.0292, 0.74, -0.5}},
    {12, 3, {1, 0.0095, 2, 0.0317, 0.69, -0.5}},    {13, 1, {1, 0.0083, 2, 0.0379, 0.69, -0.5}},
    {13, 2, {1, 0.03, 1, 0.0463, 0.75, 0.7}},       {13, 3, {1, 0.034, 1.5, 0.0496, 0.57, -0.5}},
    {14, 1, {1, 0.03, 1.5, 0.0496, 0.57, -0.5}},    {14, 2, {1, 0.0088, 2, 0.0368, 0.68, -0.5}},
    {14, 3, {1, 0.003, 2, 0.0269, 0.77, -0.5}},     {15, 1, {1, 0.03, 1.5, 0.0496, 0.57, -0.5}},
    {15, 2, {1, 0.0088, 2, 0.0368, 0.68, -0.5}},    {15, 3, {1, 0.003, 2, 0.0269, 0.77, 0.7}},
    {16, 1, {1, 0.0083, 2, 0.0379, 0.69, -0.5}},    {16, 2, {1, 0.03, 1, 0.0463, 0.75, 0.7}},
    {16, 3, {1, 0.034, 1.5, 0.0496, 0.57, -0.5}},   {17, 1, {0, 0.534, 0.555, 0.0196, 0.9, 0}},
    {17, 2, {0, 0.519, 0.64, 0.021, 0.9, 0}},       {18, 1, {0, 0.536, 0.622, 0.0368, 0.83, 0}},
    {18, 2, {0, 0.5035, 0.719, 0.0478, 0.8, 0}},    {18, 3, {0, 0.547, 0.8, 0.0598, 0.75, 0}},
    {19, 1, {0, 0.475, 0.667, 0.0179, 0.97, 0}},    {20, 1, {0, 0.56, 0.667, 0.0466, 0.85, 0}},
    {20, 2, {0, 0.56, 0.667, 0.0378, 0.87, 0}},     {21, 1, {0, 0.5, 0.667, 0.0466, 0.65, 0}},
    {21, 2, {0, 0.5, 0.667, 0.0378, 0.71, 0}},      {22, 1, {0, 0.475, 0.667, 0.043, 0.543, -0.5}},
    {22, 2, {0, 0.5, 0.667, 0.039, 0.67, -0.5}},    {22, 3, {0, 0.511, 0.667, 0.039, 0.729, -0.5}},
    {23, 1, {0, 0.446, 0.667, 0.027, 0.676, -0.5}}, {23, 2, {0, 0.455, 0.667, 0.035, 0.595, -0.5}},
    {23, 3, {0, 0.468, 0.667, 0.037, 0.566, -0.5}}};

// Charts whose scales are reordered before the lookup.
constexpr int CHART_REORDERED = 52;
// Arch shapes take their inlet control from curves of scale numbers 1 to 4.
constexpr int ARCH_CURVES = 4;

} // namespace

// Several charts share a table row. The tests run from the highest chart down, and each relies on
// the ones before it having failed, so their order matters. Chart 8 gives row 4, chart 20 row 10,
// chart 30 row 12, chart 55 row 17 and chart 71 row 23.
int inlet_row(int chart) {
    if (chart >= 70) return chart - 48;
    if (chart >= 55) return chart - 38;
    if (chart >= 41) return 16;
    if (chart >= 34) return chart - 21;
    if (chart >= 29) return chart - 18;
    if (chart >= 16) return 10;
    if (chart >= 8) return chart - 4;
    return chart;
}

int inlet_scale(int chart, int scale) {
    if (chart != CHART_REORDERED) return scale;
    // Three tests one after the other, as the chart has always been read.
    if (scale == 1) scale = 2;
    if (scale == 2) scale = 3;
    if (scale >= 3) scale = 1;
    return scale;
}

// Row and scale are not checked separately, so a scale outside 1 to 4 can reach an entry of
// another row: row 8 with scale 0 is position 32, the same as row 7 with scale 4. A position
// without entry, such as row 3 with scale 3 (15), returns a value-initialized set and raises no
// error.
InletCoefficients inlet_coefficients(int row, int scale) {
    // One linear list: the entry of (row, scale) is the entry at position 4 row + scale.
    const long position = 4L * row + scale;
    for (const Entry& e : TABLE)
        if (4L * e.row + e.scale == position) return e.c;
    return InletCoefficients{};
}

// The raised inverts are compared, and the absolute value covers barrels that rise downstream. The
// test is strict: a length equal to the drop, or a length of 0, is refused. A length of 50 with
// inverts 102 and 100 passes, since 50 > 2.
bool culvert_length_valid(const ClvRecord& G) {
    const Real dz = CG::inv_us_raised(G) - CG::inv_ds_raised(G);
    return CG::length(G) > std::fabs(dz);
}

// Must run before C_INLET and C_M_Q, which read K, M, C, Y and KS from the culvert record and not
// from the table. Running it again after a change of chart or scale overwrites all of them.
void C_COEFF(ClvRecord& culvert) {
    ClvFields& f = culvert.F;
    const int shape = CG::shape(culvert);
    if (!culvert_length_valid(culvert)) {
        // The slope along the barrel needs a length longer than the drop between its inverts.
        mwr_fatal({" CULVERT " + std::string(f.name.view()) + " IS " +
                       rt::format("(F10.2)", CG::length(culvert)) + " LONG BUT DROPS" +
                       rt::format("(F10.2)", std::fabs(CG::inv_us_raised(culvert) -
                                                       CG::inv_ds_raised(culvert))),
                   " THE BARREL LENGTH MUST EXCEED THE DIFFERENCE OF ITS INVERTS."});
    }
    if ((shape == SHAPE_CODE::LOW_ARCH || shape == SHAPE_CODE::HIGH_ARCH) &&
        (f.scale < 1 || f.scale > ARCH_CURVES)) {
        // The inlet curves of the arch shapes exist for scales 1 to 4 only.
        mwr_fatal({" CULVERT " + std::string(f.name.view()) + " IS AN ARCH WITH INLET SCALE " +
                       std::to_string(f.scale),
                   " THE ARCH INLET CURVES ARE SCALES 1 TO 4. CHECK CHART AND SCALE NUMBER."});
    }
    const InletCoefficients c =
        inlet_coefficients(inlet_row(f.chart), inlet_scale(f.chart, f.scale));
    f.K = c.K;
    f.M = c.M;
    f.C = c.C;
    f.Y = c.Y;
    f.KS = c.KS;
    f.form1 = static_cast<int>(c.form) == 1;
}

void C_SC_PK(const ClvConnBlock& source, ClvConnBlock& target) {
    target = source;
}

// Unsubmerged headwater above the upstream invert; the caller adds the invert. Form 1 builds on
// the critical depth and velocity head and adds a loss scaled by the barrel height. The other form
// is a plain power law: K = 0.5, M = 0.667, X = 2 and D = 4 give 0.5 * 1.588 * 4, about 3.18.
void C_IC_EQ(const ClvRecord& G, CulvertGroupComp& comp, Real X, CulvertCrit& crit, Real& HW,
             CulvertFlags& flags) {
    const ClvFields& f = G.F;
    const Real D = CG::D(G);
    // A flow term of 0 or less skips the power, so std::pow never sees a negative base.
    const Real term = X > 0 ? f.K * std::pow(X, f.M) : Real(0);
    if (f.form1) {
        // Fills the critical depth and velocity head read on the next line. With the other form
        // crit keeps what it held before.
        C_CRITWS(comp, G, crit, flags);
        HW = (term + f.KS * comp.SLOPE) * D + crit.DEPTH + crit.HV;
    } else {
        HW = term * D;
    }
}

void C_INLET(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
             CulvertGroupComp& comp, CulvertCrit& crit, CulvertFlags& flags) {
    debug_enter(job, 5, "C_INLET", "CULVERT ENERGY WITH INLET CONTROL");
    const int shape = CG::shape(G);
    if (shape == SHAPE_CODE::LOW_ARCH || shape == SHAPE_CODE::HIGH_ARCH) {
        C_I_ARCH(job, G, comp, flags);
    } else {
        const ClvFields& f = G.F;
        const Real D = CG::D(G);
        BarrelProps full;
        C_HYDPAR(D, comp.Q_BARREL, G, full);
        // Flow per barrel over full area times the root of the height; this value alone decides
        // which equation applies. The guard avoids a division by zero for a barrel without area or
        // height.
        const Real x =
            full.AREA > 0 && D > 0 ? comp.Q_BARREL / (full.AREA * std::sqrt(D)) : Real(0);
        if (debug_at(job, 5))
            debug_line(job, 5, rt::format("(A,F10.4)", "EQ. 26 BRACKET TERM = ", x));
        Real hw_un = 0, hw_sub = 0, hw = 0;
        // The two conditions overlap between the limits, so that both headwaters are ready for the
        // interpolation there, while outside that range only the one that is needed gets computed.
        if (x < INLET_SUBMERGED_X) C_IC_EQ(G, comp, x, crit, hw_un, flags);
        if (x > INLET_UNSUBMERGED_X) hw_sub = (f.KS * comp.SLOPE + f.C * x * x + f.Y) * D;
        if (x <= INLET_UNSUBMERGED_X) {
            hw = hw_un;
            debug_line(job, 3, "INLET IS NOT SUBMERGED");
        } else if (x >= INLET_SUBMERGED_X) {
            hw = hw_sub;
            debug_line(job, 3, "INLET IS SUBMERGED");
        } else {
            // Linear in x, which joins the two equations without a jump at either limit. Halfway
            // between the limits, headwaters of 5.0 and 5.6 give 5.3.
            INTRPT(INLET_UNSUBMERGED_X, INLET_SUBMERGED_X, x, hw_un, hw_sub, hw);
            if (debug_at(job, 3)) {
                debug_line(job, 3, "INLET IS PARTIALLY SUBMERGED");
                debug_line(job, 3,
                           rt::format("(A,F10.2,A,F10.2)", "EG UNSUBMERGED = ", hw_un + f.inv_us,
                                      "EG SUBMERGED = ", hw_sub + f.inv_us));
            }
        }
        comp.IC_EG = hw + f.inv_us;
    }
    // Applies to the arch curves as well, since both branches have set IC_EG by now. An unset
    // value must not be added, hence the test.
    if (below_unset(work.ADDED_EG)) comp.IC_EG += work.ADDED_EG;
    if (debug_at(job, 3))
        debug_line(job, 3, rt::format("(A,F10.2)", "ENERGY FOR INLET CONTROL = ", comp.IC_EG));
    debug_exit(job, 5, "C_INLET");
}

// Checks whether an inlet control profile fills the barrel, in which case the inlet no longer
// governs. It reads the depths and the outlet control energy OC_EG, so both must be computed
// before. Lateral culverts, and barrels not full at the inlet, are left alone.
void C_I_S_CK(const CulvertWork& /*work*/, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertGroupResult& gres, CulvertFlags& flags) {
    const Real D = CG::D(G);
    if (CG::lateral(G) || !(comp.INLET_DEPTH >= D)) return;
    bool filling = comp.OUTLET_DEPTH >= D;
    // From the first interior point (counted from the outlet) that runs full, the barrel is
    // full up to the inlet.
    bool full_from_here = false;
    // With height 4 and depths 3.1, 3.6, 4.0, 3.9 from the outlet on, the third and fourth become
    // 4, and so do all interior points after them. A full outlet alone also counts as filling but
    // changes no interior depth.
    for (int k = 2; k <= BARREL_POINTS - 1; ++k) {
        // A point without a depth lies in the part that ran full.
        if (comp.DEPTH(k) >= D) full_from_here = true;
        if (full_from_here) {
            comp.DEPTH(k) = D;
            filling = true;
        }
    }
    if (!filling) return;
    // When the user has fixed inlet control, the energy and the control stay as they are, although
    // the depths filled in above remain. The warning appears only if the copy of the setting says
    // inlet too.
    if (CG::control(G) == CONTROL_INLET) {
        if (CG::control_copy(G) == CONTROL_INLET) flags.G1.warning(92) = FLAG_ON;
        return;
    }
    // Energy, control and both forced-outlet marks change together, so that later readers of the
    // group see one consistent outlet control result.
    gres.US_EG = comp.OC_EG;
    comp.CONTROL = CONTROL_OUTLET;
    flags.G1.note(34) = FLAG_ON;
    comp.FORCED_OUTLET(1) = true;
    comp.FORCED_OUTLET(2) = true;
}
