/*
 * Builds the rating-curve families of bridges, culverts and multiple openings in two stages whose
 * order matters: the free-flow curve first, then the submerged curves. The free-flow stage resets
 * the targets and tolerances of the shared FamilySearch, searches the maximum flow, brackets and
 * refines the flow at the target elevations, and puts the free-flow points in the family record.
 * The submerged stage reads those points back to scale its flows. Progress goes out through the
 * callback of the same FamilySearch.
 */
#include "fendle/opening_families.hpp"

#include "fendle/gezo_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

void progress(FamilySearch& s, Real b) {
    if (s.progress) s.progress(b);
}

// A target at or above the family's top T is marked done at once, so an UNSET elevation (no road,
// no low chord) needs no case of its own.
void start_target(TargetTrack& t, Real target, Real T) {
    t = TargetTrack{};
    t.TARGET = target;
    t.DONE = target >= T;
}

// The top is the family's own limit, so unlike the other targets it is not compared with T; VLO is
// the elevation its search starts from.
void start_top(TargetTrack& t, Real T, Real vlo) {
    t = TargetTrack{};
    t.TARGET = T;
    t.VLO = vlo;
}

// True once the track holds an upper flow. The callers use it to choose a smaller or larger
// starting value for the bracket search.
bool bracketed(const TargetTrack& t) {
    return below_unset(t.QHI);
}

// The free-flow curve of an opening family without a low chord (culverts, multiple openings):
// the flow at the family's top, searched from the elevation TOP_LOW up, and the flow at which
// weir flow over the road at CREST starts (CREST_AREA scales its first bracket), then the
// free-flow points. DONE: the share of the family's work done after each of the five searches.
void crest_free_flow(FamilySearch& s, const FreeFlowInputs& free, Real top_low, Real crest,
                     Real crest_area, const std::array<Real, 5>& done, RcFamilyRecord& f) {
    start_top(s.top, free.T, top_low);
    s.tol = CURVE_TOL{};
    s.tol.ETOL = Real(0.5);
    s.tol.QTOL = Real(0.01);
    start_target(s.crest, crest, free.T);
    start_target(s.chord, UNSET, free.T);
    MAX_FLOW_SEARCH(s, free);
    progress(s, done[0]);
    // Read after MAX_FLOW_SEARCH, since the reset of s.tol above discards whatever QWORK held
    // before.
    const Real Qw = s.tol.QWORK;
    BRACKET_SEARCH(s, s.top, false, Qw, Real(0.7) * Qw, Real(0.9) * Qw, Real(1.1), 6, 7);
    progress(s, done[1]);
    REFINE_SEARCH(s, s.top, 20);
    progress(s, done[2]);
    const Real A = crest_area;
    // Without an upper flow on the crest track the starting value is 20 times larger: for an area
    // of 50 it is 1000 instead of 50.
    BRACKET_SEARCH(s, s.crest, true, bracketed(s.crest) ? A : 20 * A, A, 8 * A, Real(1.25), 6, 7);
    progress(s, done[3]);
    REFINE_SEARCH(s, s.crest, 20);
    progress(s, done[4]);
    FREE_FLOW_POINTS(s, free, f);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Bridges

void HBF_L_BG(FamilySearch& s, const BridgeFamilyInputs& in) {
    // Run before any search of the bridge family: it clears the three tracks and sets tolerances
    // tighter than those of the culverts and multiple openings (0.3 and 0.001 against 0.5 and
    // 0.01).
    start_top(s.top, in.free.T, in.top_vlo);
    s.tol = CURVE_TOL{};
    s.tol.ETOL = Real(0.3);
    s.tol.QTOL = Real(0.001);
    start_target(s.crest, in.crest, in.free.T);
    start_target(s.chord, in.chord, in.free.T);
}

// Searches the top, then the crest, then the chord, and only then has the free-flow points made,
// all on the tracks that HBF_L_BG prepared.
void HBF_LIM(FamilySearch& s, const BridgeFamilyInputs& in, RcFamilyRecord& f) {
    HBF_L_BG(s, in);
    MAX_FLOW_SEARCH(s, in.free);
    progress(s, Real(0.005));
    const Real Qw = s.tol.QWORK;
    BRACKET_SEARCH(s, s.top, false, Qw, Real(0.7) * Qw, Real(0.9) * Qw, Real(1.1), 6, 7);
    progress(s, Real(0.01));
    REFINE_SEARCH(s, s.top, 20);
    progress(s, Real(0.015));
    const Real Ac = in.free.A_CREST;
    // With A_CREST 200 the starting value is 600 if the track already has an upper flow, otherwise
    // 3000.
    BRACKET_SEARCH(s, s.crest, true, bracketed(s.crest) ? 3 * Ac : 15 * Ac, 3 * Ac, 10 * Ac,
                   Real(1.25), 6, 7);
    progress(s, Real(0.02));
    REFINE_SEARCH(s, s.crest, 20);
    progress(s, Real(0.025));
    const Real Ah = in.free.A_CHORD;
    BRACKET_SEARCH(s, s.chord, true, bracketed(s.chord) ? Ah : 10 * Ah, Ah, 5 * Ah, Real(1.25), 6,
                   7);
    progress(s, Real(0.03));
    REFINE_SEARCH(s, s.chord, 8);
    progress(s, Real(0.035));
    HBF_PR3(s);
    progress(s, Real(0.04));
    FREE_FLOW_POINTS(s, in.free, f);
}

// The free-flow curve must already be in f: a quarter of the flow of its second point is the low
// flow handed to HBS_LIM4.
void submerged_family(FamilySearch& s, const SubmergedInputs& in, RcFamilyRecord& f) {
    SUBMERGED_CURVES(s, in, f);
    progress(s, Real(0.97));
    HBS_LIM4(in.T, Real(0.25) * FAM::FFLOW(f, 2), f);
    progress(s, Real(0.99));
}

// ---------------------------------------------------------------------------------------------
// Culverts

void HCF_LIM(FamilySearch& s, const CulvertFamilyInputs& in, RcFamilyRecord& f) {
    crest_free_flow(s, in.free, in.top_vlo, in.crest, in.free.A,
                    {Real(0.005), Real(0.01), Real(0.02), Real(0.03), Real(0.04)}, f);
    // With a storage area downstream the tailwater limits are searched again here, after the
    // free-flow points they belong to exist.
    if (!in.DSXS) HCF_TW(s, f);
}

// Works upward from point 2, so the limit of point 1 must be set on entry. Each limit found is the
// lower bound of the next search, which keeps the limits from falling as the flow rises.
void HCF_TW(FamilySearch& s, RcFamilyRecord& f) {
    const int n = FAM::NFREE(f);
    for (int i = 2; i <= n; ++i) {
        const Real z = FAM::FELEV(f, i);
        const Real prev = FAM::FTWLIM(f, i - 1);
        Real H;
        if (i <= 3) {
            // Too few earlier limits to extrapolate from: start a fifth of the way up, at 6 for z
            // = 10 and prev = 5.
            H = Real(0.2) * z + Real(0.8) * prev;
        } else {
            // Extend the last two limits in a straight line: 4 and 5 give 6. If that is not
            // strictly between prev and z, take the midpoint instead, 5.4 for z = 5.8.
            H = 2 * prev - FAM::FTWLIM(f, i - 2);
            if (!(H > prev && H < z)) H = (z + prev) / 2;
        }
        FAM::FTWLIM(f, i) = HCF_TW2(s, FAM::FFLOW(f, i), z, z, prev, H);
    }
}

// Narrows the interval between LOWER, the highest tailwater found free, and UPPER, the lowest
// found submerged, in at most 20 evaluations. If no trial is free, the LOWER passed in comes back
// unchanged.
Real HCF_TW2(FamilySearch& s, Real Q, Real free_ws, Real upper, Real lower, Real first) {
    Real t = first;
    bool seen_free = false, seen_sub = false, last_sub = false;
    for (int K = 1; K <= 20; ++K) {
        const FamilyPoint p = s.eval(Q, t, true, false);
        ++s.evaluations;
        // The flow counts as free while the tailwater lifts the upstream level by no more than
        // 0.01, or 0.02 from the eighth trial on.
        const bool free = p.ws <= free_ws + (K >= 8 ? Real(0.02) : Real(0.01));
        if (free) {
            lower = t;
            seen_free = true;
        } else {
            upper = t;
            seen_sub = true;
        }
        last_sub = !free;
        // Until both a free and a submerged trial are seen, one bound is still the caller's
        // assumption, so a narrow interval is not accepted here before trial 10.
        if ((seen_free && seen_sub) || K >= 10)
            if (lower + Real(0.02) >= upper) break;
        // A is the share of UPPER in the next trial. With only free trials so far the steps up
        // grow; with both kinds seen the trial stays near the bound just moved, and from trial 5
        // on it halves the interval. Bounds 6.4 and 6.76 after a submerged trial 3 give 0.2 * 6.76
        // + 0.8 * 6.4 = 6.472.
        Real a;
        if (!seen_free)
            a = K <= 2 ? Real(0.8) : Real(0.1);
        else if (seen_sub)
            a = K > 4 ? Real(0.5) : last_sub ? Real(0.2) : Real(0.8);
        else
            a = K <= 2 ? Real(0.1) : K <= 4 ? Real(0.3) : Real(0.7);
        t = a * upper + (1 - a) * lower;
        if (upper <= lower + Real(0.005)) break;
    }
    return lower;
}

// ---------------------------------------------------------------------------------------------
// Multiple openings

void HMOF_LIM(FamilySearch& s, const OpeningFamilyInputs& in, RcFamilyRecord& f) {
    crest_free_flow(s, in.free, in.Zb + Real(0.01), in.crest, in.free.A_CREST,
                    {Real(0.03), Real(0.06), Real(0.09), Real(0.12), Real(0.15)}, f);
}

// Needs the free-flow curve from HMOF_LIM in f. With fewer than two free-flow points or no curves
// asked for, only the closing adjustments run.
void HMOS_LIM(FamilySearch& s, const OpeningFamilyInputs& in, RcFamilyRecord& f) {
    const int NC = in.NC, np = in.NP;
    const int nfree = FAM::NFREE(f);
    const Real T = in.free.T;
    FAM::NCURVES(f) = NC;
    const Real XLOW = Real(0.25) * FAM::FFLOW(f, 2);
    if (NC >= 1 && nfree >= 2) {
        const Real Ftop = FAM::FELEV(f, nfree);
        const Real TWlim = FAM::FTWLIM(f, nfree);
        const Real twlow = in.Zd + Real(0.5) * (FAM::FTWLIM(f, 2) - in.Zd);
        const Real R = (Ftop - Real(0.5)) - twlow;
        // Tailwaters, and the preset flows of the curves below the free-flow limit.
        int count = 0;
        for (int k = 1; k <= NC; ++k) {
            FAM::N(f, k) = np;
            // Evenly spaced up to 0.5 below the family's top: twlow 100, Ftop 110.5 and NC 5 give
            // 102, 104, 106, 108 and 110.
            FAM::TW(f, k) = twlow + R * static_cast<Real>(k) / static_cast<Real>(NC);
            if (FAM::TW(f, k) > TWlim) continue;
            count = k;
            const Real Qf = FREE_FLOW_AT_TW(f, FAM::TW(f, k));
            FAM::FLOW(f, k, 1) = 0;
            FAM::FLOW(f, k, np) = Qf;
            // The range up to Qf is too short for inner points above XLOW, so the curve is just
            // zero and Qf.
            if (Real(1.1) * XLOW >= Qf) {
                FAM::FLOW(f, k, 2) = Qf;
                // Equal steps from zero would put point 2 below XLOW, so the steps start at XLOW
                // instead: np 6, XLOW 100 and Qf 300 give 100, 150, 200, 250, then 300.
                FAM::N(f, k) = 2;
            } else if (Qf / static_cast<Real>(np - 1) < XLOW) {
                for (int j = 0; j <= np - 3; ++j)
                    FAM::FLOW(f, k, j + 2) =
                        XLOW + static_cast<Real>(j) / static_cast<Real>(np - 2) * (Qf - XLOW);
            } else {
                for (int j = 1; j <= np - 2; ++j)
                    FAM::FLOW(f, k, j + 1) = static_cast<Real>(j) / static_cast<Real>(np - 1) * Qf;
            }
        }
        // The elevations.
        Real Qtop = FAM::FFLOW(f, nfree);
        for (int k = 1; k <= NC; ++k) {
            MWR_FC(0, nfree, NC, 0, 0, k);
            progress(s, Real(0.3) + Real(0.65) * static_cast<Real>(k) / static_cast<Real>(NC));
            const Real TW = FAM::TW(f, k);
            // At zero flow the water stands at the tailwater, or at the lowest opening bottom if
            // that is higher.
            FAM::ELEV(f, k, 1) = std::max(TW, in.Zb);
            FAM::FLOW(f, k, 1) = 0;
            auto at = [&](Real Q) {
                FamilyPoint p = s.eval(Q, TW, true, false);
                ++s.evaluations;
                return p.ws;
            };
            if (k <= count) {
                for (int j = 2; j <= FAM::N(f, k); ++j) FAM::ELEV(f, k, j) = at(FAM::FLOW(f, k, j));
                // The end point at Qf is evaluated but not counted in a curve of more than two
                // points; a two-point curve keeps it.
                if (FAM::N(f, k) > 2) FAM::N(f, k) = np - 1;
            } else {
                int i = 2;
                for (; i <= np; ++i) {
                    // Starts at 2/np of Qtop: np 5 and Qtop 1000 give 400, 600, 800 and 1000.
                    FAM::FLOW(f, k, i) = static_cast<Real>(i) / static_cast<Real>(np) * Qtop;
                    FAM::ELEV(f, k, i) = at(FAM::FLOW(f, k, i));
                    if (FAM::ELEV(f, k, i) > Ftop) {
                        // The first flow that rises above the top ends the curve and becomes the
                        // range of the next one. If 800 does so, the next curve tries 320, 480,
                        // 640 and 800.
                        Qtop = FAM::FLOW(f, k, i);
                        break;
                    }
                }
                // After a break i is the point above the top, which stays in the curve; after a
                // full loop i is np + 1, hence the minimum.
                FAM::N(f, k) = std::min(i, np);
            }
            const int n = FAM::N(f, k);
            H_LINE(Span1<const Real>(&FAM::FLOW(f, k, 1), n), Span1<Real>(&FAM::ELEV(f, k, 1), n),
                   n);
        }
    }
    progress(s, Real(0.97));
    HBS_LIM4(T, XLOW, f);
    progress(s, Real(0.99));
    H_L_ADJ(T, XLOW, f, NC);
}
