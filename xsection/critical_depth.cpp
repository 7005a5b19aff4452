/*
 * Finds the water surface of least energy head for a discharge on one cross section. CRITWS works
 * on a copy of the section and takes a given answer, a table hit or a parabolic result if it can;
 * otherwise it slices an elevation range, computes the energy at each slice, refines each dip it
 * picks out with CRIT_MN and lets CRIT_CHK choose among the minima. The range is narrowed towards
 * the bottom or extended upwards in further passes when the answer lies at its edge. Slices,
 * breaks and scratch results sit in MOD_CRIT's store, which CRITWS must set up before the helpers
 * run.
 */
#include "xsection/critical_depth.hpp"

#include "runtime/format_io.hpp"
#include "shell/table_search.hpp"
#include "xsection/critical_shortcuts.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <string>

// One store serves the whole search, so a second CRITWS started while one is running would
// overwrite the slice table, the breaks and the section copy in use.
rt::LazyModuleStore<MOD_CRIT::Store> MOD_CRIT::store;

Real crit_bank_elevation(const XS_WORK& xs, bool higher) {
    const SE_LINE& ps = xs.PS(1);
    I4 k = 1;
    Real xn, zl, zr, zn;
    bool exact = false;
    SEINTR(ps, xs.LEFT_BANK, k, xn, zl, zn, exact);
    k = ps.N;
    SEINTR_R(ps, xs.RIGHT_BANK, k, xn, zr, zn, exact);
    return higher ? std::max(zl, zr) : std::min(zl, zr);
}

namespace {

// Slices of part 1 and the slice maximum of a plan without break elevations.
constexpr int DEFAULT_SLICES = 40;
// CRIT_BR shares this number out among the intervals between breaks in proportion to their height,
// when the range has no separate upper part.
constexpr int DEFAULT_SLICE_MAX = 80;
// Passes after the first: a top extension is allowed while fewer than this many have run.
constexpr int PASS_LIMIT = 5;
// Steps of the secant search per pass, its passes, and the steps of the ternary search.
constexpr int SECANT_STEPS = 10;
constexpr int SECANT_PASSES = 3;
constexpr int TERNARY_STEPS = 15;
// The rise over which the slope of the energy curve is measured.
constexpr Real SLOPE_RISE = Real(0.01);

// Flags raised by the search.
constexpr int ERROR_TOP_NOT_FOUND = 1;
constexpr int WARNING_NOT_CONVERGED = 12;
constexpr int WARNING_RANGE_EXTENDED = 13;
constexpr int WARNING_PARABOLIC_FAILED = 47;
constexpr int NOTE_MULTIPLE = 2;
constexpr int NOTE_MULTIPLE_AT_OPENING = 36;

int log_level(const JobControl& job) {
    return job.i(JC::LOG_LEVEL);
}
template <class... Args>
void log_at(const JobControl& job, int level, std::string_view fmt, const Args&... args) {
    if (log_level(job) >= level) rt::write(job.i(JC::LOG_UNIT), fmt, args...);
}

// Energy of COPY at water surface WS into RES.
Real energy_at(Real ws, Real Q, XS_WORK& copy, XS_RESULT& res) {
    // The computation options come from the store, not from an argument, so CRIT_EG and CRIT_MN
    // depend on CRITWS having filled S.comp first.
    HYDPAR(ws, Q, copy, MOD_CRIT::store().comp, res);
    return res.S.EG;
}

// On equal energies the later surface replaces the earlier one. This record of the lowest energy
// is kept apart from the chosen answer, which may be a different minimum.
void keep_lowest(CritResult& crit, Real ws, Real eg) {
    if (eg <= crit.LOW_EG) {
        crit.LOW_WS = ws;
        crit.LOW_EG = eg;
    }
}

// Ternary search for the lowest energy on [lower, upper]; the answer is the last midpoint.
void ternary(Real lower, Real upper, Real t, Real Q, XS_WORK& copy, XS_RESULT& res,
             CritResult& crit) {
    Real eg_lower = energy_at(lower, Q, copy, res);
    Real eg_upper = energy_at(upper, Q, copy, res);
    // Each step compares the energies at the ends, the middle and the quarter points. For a
    // bracket of 100 to 108 these are 100, 102, 104, 106 and 108; if the energy falls to 104 and
    // rises at 106, the next bracket is 102 to 106.
    for (int step = 1; step <= TERNARY_STEPS; ++step) {
        const Real mid = (lower + upper) / 2;
        const Real eg_mid = energy_at(mid, Q, copy, res);
        crit.WS = mid;
        crit.EG = eg_mid;
        // The width is tested before this step shrinks the bracket, so the midpoint reported is
        // within t of both ends of the bracket it was taken from.
        const bool last = upper - lower <= 2 * t;
        if (last) crit.CONVERGED = true;
        const Real q1 = (lower + mid) / 2, q3 = (mid + upper) / 2;
        const Real eg_q1 = energy_at(q1, Q, copy, res);
        const Real eg_q3 = energy_at(q3, Q, copy, res);
        // Equal energies at both ends and the middle give no direction to shrink in, so the
        // current midpoint stands.
        if (eg_lower == eg_mid && eg_mid == eg_upper) break;
        // The tests run from the bottom up: a rise already in the lowest quarter confines the
        // search to that quarter, whatever the energy does higher up. With several dips in the
        // bracket this favours the lower one.
        if (eg_q1 > eg_lower) {
            upper = q1;
            eg_upper = eg_q1;
        } else if (eg_mid > eg_q1) {
            upper = mid;
            eg_upper = eg_mid;
        } else if (eg_q3 > eg_mid) {
            lower = q1;
            eg_lower = eg_q1;
            upper = q3;
            eg_upper = eg_q3;
        } else if (eg_q3 < eg_upper) {
            lower = mid;
            eg_lower = eg_mid;
        } else if (eg_q3 > eg_upper) {
            lower = q3;
            eg_lower = eg_q3;
        }
        if (last) break;
    }
}

// The elevations that make breaks (levee tops and ineffective-area elevations) moved away from
// the answer. The levee is moved both as input and in use: the water line and the areas read
// the elevation in use, so moving only the input value would leave the minimum where it was.
void move_breaks_away(XS_WORK& copy, Real answer, Real by) {
    // A break exactly at the answer moves down. With an answer of 101.2 and a shift of 1, a break
    // at 101.2 goes to 100.2 and one at 101.3 goes to 102.3, which leaves the surroundings of the
    // answer free of breaks.
    auto away = [&](Real& z) { z = z <= answer ? z - by : z + by; };
    LeveeRecord& L = copy.LEVEE;
    // An elevation that is not set must stay as it is, since shifting the marker value would turn
    // it into an ordinary number.
    if (L.L_DEFINED && below_unset(L.L_ELEV_IN)) {
        away(L.L_ELEV_IN);
        away(L.L_ELEV);
    }
    if (L.R_DEFINED && below_unset(L.R_ELEV_IN)) {
        away(L.R_ELEV_IN);
        away(L.R_ELEV);
    }
    IneffRecord& in = copy.INEFF;
    if (in.PRESENT)
        for (I4 j = 1; j <= std::min(in.COUNT, I4(INEFF_MAX)); ++j)
            if (within_markers(in.ELEV(j))) away(in.ELEV(j));
}

// The minimum test of the scan: a first slice lower than the second, or an entry lower than
// its predecessor and not above its successor (BOTH_SIDES: also not above its predecessor and
// lower than its successor).
bool is_minimum(const Fix1<Real, CRIT_SLICE_MAX>& eg, int k, bool both_sides) {
    // The first entry has no predecessor, so a rise to the second is enough. On a plateau such as
    // 5, 4, 4, 5 the one-sided test reports only the left 4, while the two-sided test reports
    // both.
    if (k == 1) return eg(2) > eg(1);
    const bool a = eg(k) < eg(k - 1) && eg(k) <= eg(k + 1);
    const bool b = eg(k) <= eg(k - 1) && eg(k) < eg(k + 1);
    return both_sides ? (a || b) : a;
}

// Scans entries FIRST..LAST (each with a successor) for minima, refines them and lists them.
// Returns false once the lists are full.
bool scan(JobControl& job, Real Q, const CritOptions& opt, const XS_WORK& xs, int first, int last,
          bool both_sides, CritResult& crit, int& found) {
    // CRIT_MN brackets the dip with the entries on either side of k, so k + 1 must already be in
    // the table; callers therefore stop at S.count - 1.
    MOD_CRIT::Store& S = MOD_CRIT::store();
    for (int k = first; k <= last; ++k) {
        keep_lowest(crit, S.ws(k), S.eg(k));
        log_at(job, 5, "(8X,I3,4X,F9.3,5X,F10.4)", k, S.ws(k), S.eg(k));
        // The scan of the first interval has already tested entry 1.
        if (k == 1 && both_sides) continue;
        if (!is_minimum(S.eg, k, both_sides)) continue;
        // For the first slice the bracket starts just above the lowest wetted elevation, because
        // there is no slice below it.
        const Real w1 = k == 1 ? xs.ELEV.WET_LOW_A(1) + Real(0.01) : S.ws(k - 1);
        log_at(job, 5, "(8X,A)", "SEARCH FOR LOCAL MINIMUM");
        bool break_min = false;
        CRIT_MN(job, w1, S.ws(k), S.ws(k + 1), Q, opt, xs, S.copy, S.scratch, S.breaks, crit,
                break_min);
        // A minimum is listed only if it lies more than twice the tolerance above the last one.
        // This keeps the list in ascending order and drops the repeat that neighbouring entries of
        // one plateau can give.
        if (found == 0 || crit.WS > crit.WS_LIST(found) + 2 * opt.TOL) {
            ++found;
            crit.WS_LIST(found) = crit.WS;
            crit.EG_LIST(found) = crit.EG;
            crit.BREAK_MIN(found) = break_min;
        }
        if (found >= CRIT_MINIMA_MAX) return false;
    }
    return true;
}

// The report of the answer in the log.
void report(const JobControl& job, const CritResult& crit) {
    const int level = log_level(job);
    if (level >= 3) {
        if (crit.MIN_COUNT >= 2) {
            log_at(job, 3, "(8X,A)", "MULTIPLE CRITICAL WATER SURFACES WERE FOUND");
            const int n = std::min(crit.MIN_COUNT, CRIT_MINIMA_MAX);
            rt::write(job.i(JC::LOG_UNIT), "(8X,A,3(F8.2,2X))",
                      "CRITICAL WATER SURFACES = ", rt::values(&crit.WS_LIST(1), n));
        }
        log_at(job, 3, "(8X,A,F8.2)", "FINAL CRITICAL WATER SURFACE = ", crit.WS);
        log_at(job, 3, "(8X,A,L4)", "DID IT CONVERGE?  ", bool(crit.CONVERGED));
    } else if (level >= 1) {
        log_at(job, 1, "(8X,A,F8.2)", "Critical WSEL = ", crit.WS);
    }
}

} // namespace

// WSMAX is carried from pass to pass: it is set here on the first pass, and on a bottom pass the
// value CRITWS narrowed it to must survive. The range derived from the discharge can raise WSMAX
// but not lower it.
void CRIT_INC(const XS_WORK& copy, Real Q, const CritResult& /*crit*/, Real& EXT_UPPER,
              bool& EXTENSION, bool FIRST_PASS, bool EXTENDED, bool BOTTOM, Real& WSMAX,
              Real& WSMIN) {
    EXTENSION = false;
    if (FIRST_PASS) WSMAX = copy.ELEV.HIGHEST_ALL;
    WSMIN = copy.ELEV.WET_LOW_A(1);
    if (!EXTENDED && !BOTTOM) {
        Real range = WSMAX - WSMIN;
        EL_DIF_Q(Q, range);
        if (range > WSMAX - WSMIN) WSMAX = WSMIN + range;
    }
    const Real range = WSMAX - WSMIN;
    // The finely sliced part reaches 1.5 times the height of the higher bank above WSMIN. With
    // WSMIN 100 and the bank at 108 it ends at 112, and a WSMAX of 120 leaves an upper part from
    // 112 to 120. Without a usable bank height the whole range is one part.
    Real height = Real(1.5) * (crit_bank_elevation(copy, true) - WSMIN);
    if (!(height > 0) || is_unset(height)) height = range;
    EXT_UPPER = WSMIN + height;
    EXTENSION = range > height;
}

// Plans the slices between break K and the next one. K = 0 stands for the interval from WSMIN to
// the first break, and K = breaks.N for the one from the last break to WSMAX.
void CRIT_BR(const WsBreakList& breaks, int K, Real WSMAX, Real WSMIN, Real EXT_UPPER,
             bool EXTENSION, int NMAX, int& N1, int& N2, Real& UPPER1, Real& LOWER, Real& UPPER2,
             bool& PART2) {
    const Real d = K == 0 ? WSMIN : breaks.ELEV(K);
    const Real e = K < breaks.N ? breaks.ELEV(K + 1) : WSMAX;
    PART2 = false;
    LOWER = d;
    UPPER1 = e;
    UPPER2 = e;
    N2 = 0;
    // The value is limited before the cast because converting a floating-point number outside the
    // range of int is undefined.
    auto trunc = [](Real v) {
        return static_cast<int>(std::max(Real(-1e9), std::min(v, Real(1e9))));
    };
    if (!EXTENSION) {
        const Real range = WSMAX - WSMIN;
        // With NMAX 80 and a range of 20, an interval of 5 gets 20 slices. An interval of 2 would
        // get 8 and is raised to 15, so that a short interval is still resolved.
        const int n = range > 0 ? trunc(Real(NMAX) * (e - d) / range) : NMAX;
        N1 = std::min(NMAX, std::max(15, n));
        return;
    }
    const Real g = WSMIN, h = EXT_UPPER, r = h - g;
    // An interval is split at h only if it starts below 0.8 and ends above 1.2 of the fine height,
    // which avoids slivers on either side. For g = 100 and h = 112 these limits are 109.6 and
    // 114.4: 100 to 120 is split at 112, while 100 to 113 stays one part.
    const Real l = g + Real(0.8) * r, m = g + Real(1.2) * r;
    const Real above = WSMAX - h;
    if (d < l || e <= m) {
        PART2 = e > m;
        const Real end = PART2 ? h : e;
        N1 = std::clamp(trunc(Real(35) * (end - d) / r), 20, 35);
        UPPER1 = end;
        if (PART2) {
            UPPER2 = e;
            N2 = std::clamp(above > 0 ? trunc(Real(5) * (e - h) / above) : 15, 15, 30);
        }
    } else {
        // An interval that starts near or above the fine height and ends well above it gets the
        // coarser spacing throughout.
        N1 = std::clamp(above > 0 ? trunc(Real(5) * (e - d) / above) : 15, 15, 30);
    }
}

// Appends to the table after entry COUNT, so CRITWS can add one interval after another. LOWER
// itself is not evaluated; the first slice is one step above it and the last is at the upper end.
// The caller enters the point at a break itself.
void CRIT_EG(Real Q, XS_WORK& copy, XS_RESULT& res, Real UPPER1, Real LOWER, Real UPPER2, int N1,
             int N2, int& COUNT, bool PART2, Fix1<Real, CRIT_SLICE_MAX>& WS,
             Fix1<Real, CRIT_SLICE_MAX>& EG) {
    // The table's bound holds whatever the plan: appending stops when it is full.
    for (int i = 1; i <= N1 && COUNT < CRIT_SLICE_MAX; ++i) {
        const Real ws = LOWER + (UPPER1 - LOWER) * Real(i) / Real(N1);
        ++COUNT;
        WS(COUNT) = ws;
        EG(COUNT) = energy_at(ws, Q, copy, res);
    }
    if (!PART2) return;
    for (int i = 1; i <= N2 && COUNT < CRIT_SLICE_MAX; ++i) {
        const Real ws = UPPER1 + (UPPER2 - UPPER1) * Real(i) / Real(N2);
        ++COUNT;
        WS(COUNT) = ws;
        const Real eg = energy_at(ws, Q, copy, res);
        // The area belongs to the evaluation just made, so it must be read after energy_at. A
        // surface without a usable flow area is entered as UNSET in place of its computed energy.
        EG(COUNT) = res.S.A(1) > 0 && below_unset(res.S.A(1)) ? eg : UNSET;
    }
}

// Refines the dip between W1 and W3 by looking for the zero of the energy slope, falling back on
// the ternary search where a slope is exactly zero. If the secant steps run out, crit keeps the
// lowest energy evaluated, with CONVERGED false and BREAK_MIN false.
void CRIT_MN(const JobControl& job, Real W1, Real W2, Real W3, Real Q, const CritOptions& opt,
             const XS_WORK& xs, XS_WORK& copy, XS_RESULT& res, const WsBreakList& breaks,
             CritResult& crit, bool& BREAK_MIN) {
    const Real t = opt.TOL;
    const Real bottom = copy.ELEV.WET_LOW_A(1) + SLOPE_RISE;
    BREAK_MIN = false;
    auto slope = [&](Real a, Real b) {
        Real s = 0;
        ESLOPE(a, b, Q, copy, res, s);
        return s;
    };
    bool converged = false;
    if (std::abs(W1 - W3) < 2 * t) {
        crit.WS = (W1 + W3) / 2;
        crit.EG = energy_at(crit.WS, Q, copy, res);
        converged = true;
    } else {
        const Real s1 = slope(W1, W1 + SLOPE_RISE);
        const Real s2 = slope(W2, W2 + SLOPE_RISE);
        const Real s3 = slope(W3, W3 + SLOPE_RISE);
        crit.WS = W2;
        crit.EG = energy_at(W2, Q, copy, res);
        Real lower, upper, x_prev, s_prev;
        bool flat = false;
        // The sign of the slope at W2 halves the choice: rising energy puts the minimum below W2,
        // falling energy above it. The outer point on that side becomes the second point of the
        // secant.
        if (s2 > 0) {
            lower = W1;
            upper = W2;
            x_prev = W1;
            s_prev = s1;
        } else if (s2 < 0) {
            lower = W2;
            upper = W3;
            x_prev = W3;
            s_prev = s3;
        } else {
            lower = W1;
            upper = W3;
            x_prev = W2;
            s_prev = s2;
            flat = true;
        }
        if (flat) {
            ternary(lower, upper, t, Q, copy, res, crit);
            converged = true;
        } else {
            // The secant step from (x_prev, s_prev) to (W2, s2).
            Real x = s2 == s_prev ? (lower + upper) / 2 : W2 - (W2 - x_prev) / (s2 - s_prev) * s2;
            x_prev = W2;
            s_prev = s2;
            log_at(job, 7, "(/6X,A,12X,A,12X,A,10X,A)", "WSX", "EGX", "WSMAX", "WSMIN");
            // A step that overshoots lands in the opposite part of the bracket, not at the end it
            // passed. In a bracket of 100 to 104, 105 becomes 101 and 99 becomes 103, so repeated
            // overshooting still shrinks the bracket.
            auto clamp = [&](Real v) {
                if (v >= upper) v = lower + Real(0.25) * (upper - lower);
                if (v <= lower) v = lower + Real(0.75) * (upper - lower);
                return v;
            };
            bool done = false;
            for (int pass = 1; pass <= SECANT_PASSES && !done; ++pass) {
                // Later passes start from twice the sum of the bracket ends, which the clamp of
                // the first step brings back into the bracket.
                if (pass > 1) x = 2 * (upper + lower);
                for (int step = 1; step <= SECANT_STEPS; ++step) {
                    x = clamp(x);
                    Real dir = x > x_prev ? Real(1) : Real(-1);
                    // Secant points tend to creep up on the zero from one side, leaving the far
                    // end of the bracket where it was. Stepping a full t past the last point lets
                    // the slope change sign there and close the bracket. The direction is taken
                    // again because the clamp may have thrown x to the other side.
                    if (std::abs(x - x_prev) < Real(0.95) * t) {
                        x = clamp(x_prev + dir * t);
                        dir = x > x_prev ? Real(1) : Real(-1);
                    }
                    Real second = x + SLOPE_RISE * dir;
                    // Below the lowest wetted surface there is no slope to measure, so the second
                    // point goes above x instead.
                    if (second < bottom) second = x + SLOPE_RISE;
                    const Real s = slope(x, second);
                    const Real eg_x = res.S.EG; // ESLOPE leaves the result at its first surface
                    if (s == 0) {
                        ternary(lower, upper, t, Q, copy, res, crit);
                        done = converged = true;
                        break;
                    }
                    if (s > 0)
                        upper = x;
                    else
                        lower = x;
                    // The secant follows the slope, not the energy, so its last point need not be
                    // the lowest. The answer is therefore the best point evaluated, starting from
                    // W2.
                    if (eg_x < crit.EG) {
                        crit.WS = x;
                        crit.EG = eg_x;
                    }
                    log_at(job, 7, "(3X,4(F11.5,4X))", x, eg_x, upper, lower);
                    if (upper - lower <= t) {
                        done = converged = true;
                        break;
                    }
                    // Equal slopes would divide by zero, so the bracket is bisected instead. As an
                    // example, slopes of -1.5 at 100 and 0.5 at 102 give 102 - 0.5 * 2 / 2 =
                    // 101.5.
                    const Real next =
                        s == s_prev ? (lower + upper) / 2 : x - s * (x - x_prev) / (s - s_prev);
                    x_prev = x;
                    s_prev = s;
                    x = next;
                }
            }
        }
    }
    if (!converged) {
        crit.CONVERGED = false;
        return;
    }
    crit.CONVERGED = true;
    bool near_break = false;
    for (I4 j = 1; j <= breaks.N; ++j)
        if (NEAR(breaks.ELEV(j), crit.WS, 4 * t)) near_break = true;
    if (!near_break) return;
    // Tests whether the minimum exists only because of a break. With t = 0.01, a break within 0.04
    // of the answer is moved 1.0 away and the energy is taken 0.03 above and below; if either is
    // lower than the answer, the dip came from the break.
    move_breaks_away(copy, crit.WS, std::max(Real(1.0), 10 * t));
    const Real eg_up = energy_at(crit.WS + 3 * t, Q, copy, res);
    const Real eg_down = energy_at(crit.WS - 3 * t, Q, copy, res);
    BREAK_MIN = eg_up < crit.EG || eg_down < crit.EG;
    // The shifted levees and ineffective areas must not reach the next evaluation, so the copy is
    // restored from the untouched section.
    copy = xs;
}

// Turns the N listed minima into one answer. With none, the lowest slice is used and marked as not
// converged; with several, unsuitable ones are set aside before the choice. N must match the
// entries filled in WS_LIST, EG_LIST and BREAK_MIN.
void CRIT_CHK(const CritOptions& opt, const XS_WORK& copy, const WsBreakList& breaks, int N,
              int COUNT, const Fix1<Real, CRIT_SLICE_MAX>& WS, const Fix1<Real, CRIT_SLICE_MAX>& EG,
              CritResult& crit, bool& NEAR_BREAK) {
    const Real t = opt.TOL;
    const bool several_lines = copy.N_POINT_SETS >= 2;
    crit.MIN_COUNT = 1;
    if (N == 0) {
        int best = 1;
        for (int k = 2; k <= COUNT; ++k)
            if (EG(k) < EG(best)) best = k;
        if (COUNT >= 1) {
            crit.WS = WS(best);
            crit.EG = EG(best);
        }
        crit.CONVERGED = false;
    } else if (N == 1) {
        crit.WS = crit.PAR_WS = crit.WS_LIST(1);
        crit.EG = crit.PAR_EG = crit.EG_LIST(1);
        crit.SINGLE_CONVERGED = crit.CONVERGED;
    } else {
        crit.MIN_COUNT = N;
        crit.MULTIPLE = true;
        int lowest_eg = 1;
        for (int i = 2; i <= N; ++i)
            if (crit.EG_LIST(i) < crit.EG_LIST(lowest_eg)) lowest_eg = i;
        // These two hold the minimum of lowest energy even if the validity tests below reject it,
        // so they can differ from WS and EG.
        crit.PAR_WS = crit.WS_LIST(lowest_eg);
        crit.PAR_EG = crit.EG_LIST(lowest_eg);
        Fix1<bool, CRIT_MINIMA_MAX> valid{};
        bool any = false;
        for (int i = 1; i <= N; ++i) {
            valid(i) = true;
            if (breaks.N > 0 || several_lines) {
                // A minimum below the critical floor, caused by a break, or within 0.1 of the top
                // of the second ground line is passed over, but only while a better candidate
                // remains.
                if (crit.WS_LIST(i) < copy.ELEV.CRIT_FLOOR || crit.BREAK_MIN(i)) valid(i) = false;
                if (several_lines && std::abs(crit.WS_LIST(i) - copy.ELEV.HIGHEST(2)) <= Real(0.1))
                    valid(i) = false;
            }
            any = any || valid(i);
        }
        // Rejecting every minimum would leave pick at 0, outside the list, so in that case all of
        // them compete again.
        if (!any)
            for (int i = 1; i <= N; ++i) valid(i) = true;
        int pick = 0;
        for (int i = 1; i <= N; ++i) {
            if (!valid(i)) continue;
            if (pick == 0) {
                pick = i;
                // Away from an opening the lowest valid elevation wins; next to one the lowest
                // energy does. With minima at 101 (energy 103.0) and 105 (energy 102.6) the answer
                // is 101 in the first case and 105 in the second.
                if (!copy.NEXT_TO_OPENING) break;
            } else if (crit.EG_LIST(i) < crit.EG_LIST(pick)) {
                pick = i;
            }
        }
        crit.WS = crit.WS_LIST(pick);
        crit.EG = crit.EG_LIST(pick);
    }
    // CRITWS uses this to distrust an answer at a break when the energy is also falling towards an
    // end of the slice range.
    NEAR_BREAK = false;
    if (!(copy.SIMPLE && copy.N_POINT_SETS == 1)) {
        if (!copy.SIMPLE)
            for (I4 j = 1; j <= breaks.N; ++j)
                if (std::abs(crit.WS - breaks.ELEV(j)) <= Real(1.5) * t) NEAR_BREAK = true;
        if (several_lines && std::abs(crit.WS - copy.ELEV.HIGHEST(2)) <= Real(1.5) * t)
            NEAR_BREAK = true;
    }
    for (int i = 1; i <= N; ++i) keep_lowest(crit, crit.WS_LIST(i), crit.EG_LIST(i));
}

// Trial evaluations use S.copy, while xs stays as the reference from which the copy is restored.
// An answer marked KNOWN on entry skips the search and is only evaluated again. Flags gather in
// S.own and are added to the caller's after the final evaluation.
void CRITWS(JobControl& job, Real Q, CritOptions& opt, XS_WORK& xs, CritResult& crit,
            XS_RESULT& res, MSG_FLAGS& flags) {
    MOD_CRIT::Store& S = MOD_CRIT::store();
    const std::int32_t saved_level = job.i(JC::LOG_LEVEL);
    // The level in job is changed for the routines called from here as well, so every return has
    // to go through finish, which puts it back.
    if (opt.QUIET) job.i(JC::LOG_LEVEL) = saved_level - 2;
    log_at(job, 5, "(/8X,A,12X,A)", "**** CRITWS ****", "DETERMINE CRITICAL WSEL");
    S.copy = xs;
    U_XS_C(S.comp);
    F_RESET(S.own);

    auto finish = [&]() {
        log_at(job, 5, "(8X,A)", "**** EXIT CRITWS ****");
        job.i(JC::LOG_LEVEL) = saved_level;
    };

    const bool from_known = bool(crit.KNOWN);
    int found = 0; // minima found by this search
    if (!from_known) {
        crit.LOW_WS = crit.LOW_EG = UNSET;
        if (opt.TABLE_INIT || (opt.TABLE && !xs.ICE.ICE_JAM)) {
            bool hit = false;
            CRIT_TAB(job, false, Q, opt, S.copy, S.comp, crit, res, hit, flags, S.own);
            // A table initialisation ends here whether or not there was a hit; an ordinary lookup
            // without a hit goes on to the search.
            if (opt.TABLE_INIT || hit) {
                if (hit) crit.KNOWN = true;
                finish();
                return;
            }
        }
        for (int i = 2; i <= 3; ++i) crit.WS_LIST(i) = crit.EG_LIST(i) = UNSET;
        crit.PARABOLIC = false;
        bool parabolic = false;
        if (opt.PARABOLIC) {
            CRIT_PAR(job, Q, opt, S.copy, crit, res, S.own);
            // A velocity head above the limit discards the parabolic answer even if the method
            // converged, and the slice search takes over.
            if (res.S.HV > CRIT_PARABOLIC_HV_LIMIT) crit.CONVERGED = false;
            if (crit.CONVERGED) {
                parabolic = true;
                crit.PARABOLIC = true;
                crit.MIN_COUNT = 1;
                found = 1;
                log_at(job, 5, "(8X,A)", "PARABOLIC METHOD CONVERGED");
            } else {
                if (xs.SIMPLE && xs.N_POINT_SETS == 1)
                    S.own.warning(WARNING_PARABOLIC_FAILED) = FLAG_ON;
                log_at(job, 5, "(8X,2A)", "PARABOLIC METHOD DID NOT CONVERGE",
                       " -- TRY SLICE/SECANT METHOD");
            }
        }
        if (!parabolic) {
            // The slice search, in passes.
            crit.KNOWN = true;
            int pass = 0;
            // The two directions exclude each other: once the range has been extended the bottom
            // test is skipped, and once it has been narrowed the top test is. The passes therefore
            // cannot swing between them.
            bool extended = false, bottom = false;
            Real first_answer = UNSET;
            Real wsmax = 0, wsmin = 0, ext_upper = 0;
            bool extension = false;
            const Real wet_low = xs.ELEV.WET_LOW_A(1);
            for (;;) {
                found = 0;
                crit.BREAK_MIN.fill(L4{});
                crit.SINGLE_CONVERGED = crit.CONVERGED = crit.MULTIPLE = false;
                if (!extended)
                    CRIT_INC(S.copy, Q, crit, ext_upper, extension, pass == 0, extended, bottom,
                             wsmax, wsmin);
                else
                    extension = false;
                int n1 = DEFAULT_SLICES, n2 = DEFAULT_SLICES;
                const int nmax = DEFAULT_SLICE_MAX;
                Real lower = wsmin, upper1 = wsmax, upper2 = wsmax;
                bool part2 = false;
                // Breaks left by an earlier pass must not count in a pass that does not look for
                // them, as on a narrowed range.
                S.breaks.N = 0;
                if (!xs.SIMPLE && !bottom) {
                    WSEGBR(Q, S.copy, 0, 0, false, S.breaks);
                    if (S.breaks.N > 0) {
                        // The range must end above the highest break, or there would be no
                        // interval in which to look for a minimum beyond it.
                        wsmax = std::max(wsmax, S.breaks.ELEV(S.breaks.N) + Real(0.1));
                        for (I4 j = 1; j <= S.breaks.N; ++j) {
                            keep_lowest(crit, S.breaks.ELEV(j), S.breaks.EG_HELD(j));
                            keep_lowest(crit, S.breaks.ELEV(j) + Real(0.01),
                                        S.breaks.EG_RELEASED(j));
                        }
                    }
                    CRIT_BR(S.breaks, 0, wsmax, wsmin, ext_upper, extension, nmax, n1, n2, upper1,
                            lower, upper2, part2);
                } else if (extension) {
                    upper1 = ext_upper;
                    upper2 = wsmax;
                    part2 = true;
                }
                S.count = 0;
                CRIT_EG(Q, S.copy, S.scratch, upper1, lower, upper2, n1, n2, S.count, part2, S.ws,
                        S.eg);
                const I4 nb = S.breaks.N;
                if (nb > 0 && S.count >= 1) {
                    // The energy jumps where a break is passed. The slice at the break takes the
                    // energy with the break still holding, and the next interval starts 0.01
                    // higher with the released energy, so both sides of the jump are in the table.
                    S.ws(S.count) = S.breaks.ELEV(1);
                    S.eg(S.count) = S.breaks.EG_HELD(1);
                }
                log_at(job, 5, "(/8X,'SLICE',5X,'WSEL',11X,'EG')");
                bool room = scan(job, Q, opt, xs, 1, S.count - 1, false, crit, found);
                if (nb > 0 && (nb > 1 || wsmax != S.breaks.ELEV(1))) {
                    for (I4 l = 1; l <= nb && room && S.count < CRIT_SLICE_MAX; ++l) {
                        CRIT_BR(S.breaks, l, wsmax, wsmin, ext_upper, extension, nmax, n1, n2,
                                upper1, lower, upper2, part2);
                        const int previous_last = S.count;
                        ++S.count;
                        S.ws(S.count) = S.breaks.ELEV(l) + Real(0.01);
                        S.eg(S.count) = S.breaks.EG_RELEASED(l);
                        // CRIT_BR has just set lower to the break itself; it is moved to the point
                        // entered above so that the slices continue from there.
                        lower = S.breaks.ELEV(l) + Real(0.01);
                        CRIT_EG(Q, S.copy, S.scratch, upper1, lower, upper2, n1, n2, S.count, part2,
                                S.ws, S.eg);
                        if (l < nb) {
                            S.ws(S.count) = S.breaks.ELEV(l + 1);
                            S.eg(S.count) = S.breaks.EG_HELD(l + 1);
                        }
                        // The scan starts at the last entry of the previous interval, which could
                        // not be tested earlier because it had no successor.
                        room = scan(job, Q, opt, xs, std::max(previous_last, 1), S.count - 1, true,
                                    crit, found);
                    }
                }
                bool near_break = false;
                CRIT_CHK(opt, S.copy, S.breaks, found, S.count, S.ws, S.eg, crit, near_break);

                const int n = S.count;
                if (!extended && n >= 2) {
                    const bool at_bottom = (near_break && S.eg(1) < S.eg(2)) ||
                                           crit.WS <= S.ws(1) || S.eg(1) < crit.EG;
                    if (at_bottom) {
                        // Narrowing stops after three such passes or once the second slice is
                        // within 0.5 of the lowest wetted elevation. With 40 slices from 100 to
                        // 120 the second is at 101, so the next pass covers 100 to 101; its second
                        // slice at 100.05 ends the narrowing.
                        if (pass > 2 || S.ws(2) <= wet_low + Real(0.5)) {
                            if (found == 0 && crit.WS <= S.ws(2)) {
                                found = 1;
                                crit.MIN_COUNT = 1;
                            }
                        } else {
                            bottom = true;
                            if (pass == 0 && found > 0) first_answer = crit.WS;
                            wsmax = S.ws(2);
                            ++pass;
                            continue;
                        }
                    }
                }
                if (!bottom && n >= 2) {
                    // The top slice has to lie above the answer and reach at least its energy
                    // head; otherwise a lower energy might still lie beyond the range.
                    const bool at_top = S.ws(n) <= crit.WS || S.ws(n) < crit.EG ||
                                        (near_break && S.eg(n) < S.eg(n - 1));
                    if (at_top) {
                        extended = true;
                        if (pass < PASS_LIMIT) {
                            if (pass == 0 && found > 0) first_answer = crit.WS;
                            S.own.warning(WARNING_RANGE_EXTENDED) = FLAG_ON;
                            ++pass;
                            // Each extension triples the range: 100 to 120 becomes 100 to 160.
                            // CRIT_INC is skipped on extended passes, so this value stays in
                            // force.
                            wsmax = wsmax + 2 * (wsmax - wsmin);
                            continue;
                        }
                        S.own.error(ERROR_TOP_NOT_FOUND) = FLAG_ON;
                    }
                }
                break;
            }
            if (!crit.CONVERGED) S.own.warning(WARNING_NOT_CONVERGED) = FLAG_ON;
            if (crit.MULTIPLE) {
                if (xs.NEXT_TO_OPENING)
                    S.own.note(NOTE_MULTIPLE_AT_OPENING) = FLAG_ON;
                else
                    S.own.note(NOTE_MULTIPLE) = FLAG_ON;
            }
            // If the last pass found no minimum, the one from the first pass is better than the
            // lowest slice of a changed range.
            if (below_unset(first_answer) && found == 0) crit.WS = first_answer;
        }
        report(job, crit);
    }

    // Final evaluation at the answer.
    if (crit.WS == xs.ELEV.WET_LOW_A(1)) crit.WS = xs.ELEV.WET_LOW_A(1) + Real(0.01);
    // A surface equal to the lowest wetted elevation has been raised by 0.01 before this call, so
    // the evaluation has some depth. The search left res at some trial surface, and this call
    // brings it to the answer.
    HYDPAR(crit.WS, Q, S.copy, S.comp, res);
    if (opt.TABLE && !from_known) {
        bool unused = false;
        CRIT_TAB(job, true, Q, opt, S.copy, S.comp, crit, res, unused, flags, S.own);
    }
    // Taken from the final evaluation so that energy and result agree, even where the answer was
    // given, nudged or taken from the first pass.
    crit.EG = res.S.EG;
    crit.DEPTH = crit.WS - xs.ELEV.LOWEST(1);
    crit.LAST_WS = crit.WS;
    crit.LAST_Q = Q;
    crit.XS_NUMBER = xs.XS_NUMBER;
    // A given answer was not counted in found, so its stored MIN_COUNT decides. With fewer than
    // two minima the list is reduced to the answer itself; with more, it keeps the refined minima.
    if (from_known ? crit.MIN_COUNT < 2 : found < 2) {
        crit.WS_LIST(1) = crit.WS;
        crit.EG_LIST(1) = crit.EG;
        crit.MIN_COUNT = 1;
    }
    F_ADD(S.own, flags);
    finish();
}
