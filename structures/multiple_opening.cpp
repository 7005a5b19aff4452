// The flow split of a multiple-opening node: the openings share the node's flow so that every
// opening that carries flow reaches one upstream energy. The iteration works on an assumed
// upstream energy: flow estimates per opening, each opening solved from the tailwater at its
// share, every solved (flow, energy) pair kept in the opening's equal-energy table, and the
// spread between the highest and lowest energy as the error of the split.
#include "structures/multiple_opening.hpp"

#include "culvert/group_split.hpp"
#include "profile/profile_common.hpp"
#include "profile/surface_checks.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/table_search.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/opening_analysis.hpp"
#include "structures/opening_solution.hpp"
#include "xsection/clipping.hpp"
#include "xsection/conveyance_station.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using MOD_OPEN::Store;

// Tolerances of the spread of the openings' energies: fine, and coarse while the dividing
// stations of openings that do not adjoin still move.
constexpr Real TOL_FINE = Real(0.05);
constexpr Real TOL_COARSE = Real(0.5);
// Flows at or below this carry nothing.
constexpr Real NO_FLOW = Real(0.01);
// Changes of an opening's conveyance beyond this share make the best split unstable.
constexpr Real STABLE_CHANGE = Real(0.1);
// Caps how often I_MULT tests the best split again after a coarse start. The same number also
// widens its last guard on the iteration count.
constexpr int STABILITY_CHECKS = 3;

bool sub(const JobControl& job) {
    return job.l(JC::SUBCRITICAL);
}
// Refreshes xs.ELEV over an unbounded station range. The sections are shared by the openings, so
// this runs after work on one opening's strip to keep the next user from reading that strip's
// elevations.
void whole_summary(XS_WORK& xs) {
    bool flag = false;
    SE_ELMIN(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, flag);
}

// The split's statistics.
struct Stats {
    // Solved openings were computed in the last trial and got an energy. Active ones have a floor
    // below the newly assumed energy and so take part in the next trial.
    Fix1<bool, IB_OPENINGS> solved{}, active{};
    Fix1<Real, IB_OPENINGS> head{}, new_head{};
    int n_solved = 0, n_active = 0;
    // These are opening numbers, with 0 for none: the solved opening with the most flow, and those
    // with the highest and lowest energy.
    int leading = 0, high = 0, low = 0;
    Real high_eg = 0, low_eg = 0, idle_min = 0, mean = 0, fw_mean = 0, spread = 0;
};

// Blocked openings and the unused slots past n_open are both marked, so the fixed-size arrays can
// be handed on whole.
Fix1<bool, IB_OPENINGS> excluded() {
    const OpeningWork& w = MOD_OPEN::store().w;
    Fix1<bool, IB_OPENINGS> x{};
    for (int k = 1; k <= IB_OPENINGS; ++k) x(k) = k > w.op.n_open || w.blocked(k);
    return x;
}

// I_DIFF over the current split: spread, means, and the best split kept.
bool diff(Stats& st) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const Fix1<bool, IB_OPENINGS> ex = excluded();
    Real mx = 0, mn = 0;
    bool ok = false;
    I_DIFF(w.energy, w.flow, w.min_elev, w.op.n_open, st.spread, st.fw_mean, st.mean, mx, mn,
           m.best_flow, m.best_eg, m.best_spread, ex, ok);
    return ok;
}

// Works on a copy of the flows in which openings that were not computed are UNSET. The flows in
// the work record stay as they are for the next cycle.
void eq_put() {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    Fix1<Real, IB_OPENINGS> q = w.flow;
    for (int k = 1; k <= w.op.n_open; ++k)
        if (!w.compute(k)) q(k) = UNSET;
    I_EQ_PUT(m.table, w.op.n_open, q, w.energy);
}

// Opens every bracket to its widest: each opening may carry from 0 to the node's flow, and the
// common energy may lie anywhere above the lowest unblocked floor. UNSET serves as "no ceiling"
// because eg_upper is only ever lowered by std::min.
void start_tables() {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    w.eg_upper = UNSET;
    w.eg_lower = UNSET;
    for (int k = 1; k <= w.op.n_open; ++k) {
        eq_table_start(m.table(k), w.min_elev(k));
        m.q_upper(k) = w.node_q;
        m.q_lower(k) = 0;
        if (!w.blocked(k)) w.eg_lower = std::min(w.eg_lower, w.min_elev(k));
    }
}

void progress_line(int iteration) {
    std::string text =
        "   Multiple opening   Number of iterations" + rt::format("(I10)", iteration);
    // The text is 42 characters plus a 10-wide number, so 28 blanks bring it to 80.
    text.resize(80, ' ');
    MWR_DESCR(text);
}

// The comparison is exact on purpose: redo copies the best flows unchanged, so equality means the
// work record already holds the best split and needs no new solution.
bool flows_differ_from_best() {
    Store& m = MOD_OPEN::store();
    for (int k = 1; k <= m.w.op.n_open; ++k)
        if (m.w.flow(k) != m.best_flow(k)) return true;
    return false;
}

// Every opening again at the best split.
int redo(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    int count = 0;
    Real sq = 0, seq = 0;
    for (int k = 1; k <= w.op.n_open; ++k) {
        w.flow(k) = m.best_flow(k);
        w.compute(k) = !w.blocked(k) && w.flow(k) > NO_FLOW && below_unset(w.flow(k));
        if (w.compute(k)) {
            ++count;
            sq += w.flow(k);
            seq += w.flow(k) * m.best_eg(k);
        }
    }
    // The flow-weighted mean of the best energies, set before I_M_EG because that places the
    // upstream dividing stations with it. Flows of 300 at 10.2 and 100 at 10.6 give 4120 / 400 =
    // 10.3.
    if (sq > 0) w.assumed_eg = seq / sq;
    I_M_EG(job, count, regime, flags);
    return count;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void I_HP_DS(JobControl& job, int k, MSG_FLAGS& flags) {
    // Narrows the shared downstream section to the opening's strip, finds the state there at the
    // opening's flow and leaves it in w.state(k). The known tailwater surface is tried first, and
    // the search for the tailwater energy runs only where that surface does not fit.
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    XS_WORK& xs = m.xs(4);
    XS_RESULT& res = m.scratch;
    I_CLIP(xs, w.lim(OPS::LEFT_B, k), w.lim(OPS::RIGHT_B, k));
    const Real q = w.flow(k);
    CritResult crit;
    U_CRIT_O(crit);
    // The search starts from the properties at the tailwater surface and looks for tw_eg. Its
    // answer is moved into res.S because the code after it reads the result from there.
    auto search = [&] {
        U_XS_O(res);
        XS_COMP comp;
        U_XS_C(comp);
        HYDPAR(w.tw_ws, q, xs, comp, res);
        XS_HYD_STATE ref = res.S, cur{};
        MultiSolution multi{};
        WSAFIB(job, sub(job), q, w.tw_eg, xs, ref, m.crit_opt(4), false, 0, multi, res, cur, crit,
               flags);
        res.S = cur;
    };
    // A dividing station that was held at a limit gives the strip a conveyance that no longer
    // matches its share of the flow, so the tailwater surface is not tried and the energy is
    // searched for at once.
    if (w.dividing_limited) {
        search();
    } else {
        bool done = false;
        const Real floor = xs.ELEV.WET_LOW_A(1);
        // The tailwater does not rise above the strip's low point, so there is no depth to compute
        // from. Critical depth is the answer if it stands at or above the tailwater.
        if (w.tw_ws <= floor) {
            U_XS_O(res);
            CRITWS(job, q, m.crit_opt(4), xs, crit, res, flags);
            if (crit.WS >= w.tw_ws) done = true;
        }
        if (!done) {
            U_XS_O(res);
            XS_COMP comp;
            U_XS_C(comp);
            HYDPAR(w.tw_ws, q, xs, comp, res);
            // The tailwater surface is accepted when its energy is within three tolerances of
            // tw_eg, so a tolerance of 0.01 lets 0.03 pass. A tailwater at or below the low point
            // still needs the search.
            if (w.tw_ws <= floor || res.FAILED || !NEAR(res.S.EG, w.tw_eg, 3 * w.tol)) search();
        }
    }
    w.state(k) = res.S;
    // The next opening uses the same section, so the strip must be undone before leaving.
    I_CLIP(xs, -UNSET_LIMIT, UNSET_LIMIT);
    whole_summary(xs);
    m.res(4) = res;
}

// Places the limits first, then takes the openings one by one, tailwater side before I_UNIT. With
// w.adjoin set, the limits in w.lim are used as they stand, which is how I_MULT freezes the
// dividing stations once a split has been found.
void I_M_EG(JobControl& job, int active, RegimeRecords& regime, MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int no = w.op.n_open;
    XS_WORK& up = m.xs(1);
    XS_WORK& down = m.xs(4);
    auto first_of = [](XS_WORK& x) { return x.PS(1).STA(1); };
    // The std::max keeps the index at 1 or more when the section has no points.
    auto last_of = [](XS_WORK& x) { return x.PS(1).STA(std::max(1, x.PS(1).N)); };
    if (!w.adjoin) {
        if (active == 1 && no == 1) {
            w.lim(OPS::LEFT_A, 1) = first_of(up);
            w.lim(OPS::RIGHT_A, 1) = last_of(up);
            w.lim(OPS::LEFT_B, 1) = first_of(down);
            w.lim(OPS::RIGHT_B, 1) = last_of(down);
        } else if (active == 1) {
            int k = 0;
            for (int j = 1; j <= no; ++j)
                if (w.compute(j)) k = j;
            // A single flowing opening among several may use the ground up to the facing edges of
            // its neighbours. Opening 2 of 3 reaches from the right edge of 1 to the left edge of
            // 3, and an end opening reaches the end of the section. If none is computed, k stays 0
            // and the limits are left alone.
            if (k >= 1) {
                w.lim(OPS::LEFT_A, k) = k == 1 ? first_of(up) : w.op.sta(OPS::RIGHT_A, k - 1);
                w.lim(OPS::RIGHT_A, k) = k == no ? last_of(up) : w.op.sta(OPS::LEFT_A, k + 1);
                w.lim(OPS::LEFT_B, k) = k == 1 ? first_of(down) : w.op.sta(OPS::RIGHT_B, k - 1);
                w.lim(OPS::RIGHT_B, k) = k == no ? last_of(down) : w.op.sta(OPS::LEFT_B, k + 1);
            }
        } else {
            // Dividing stations: each culvert or bridge beside another gets the part of the
            // sections' conveyance that its share of the flow asks for.
            const Real Q = w.node_q;
            XS_COMP comp;
            XS_RESULT& ku = m.res(5);
            U_XS_C(comp);
            U_XS_O(ku);
            // The upstream conveyance is taken at the assumed energy as if it were the water
            // surface, but not below the tailwater energy.
            HYDPAR(std::max(w.assumed_eg, w.tw_eg), Q, up, comp, ku);
            const Real Ku = ku.S.K(1);
            XS_RESULT& kd = m.scratch;
            U_XS_C(comp);
            U_XS_O(kd);
            HYDPAR(w.tw_ws, Q, down, comp, kd);
            const Real Kd = kd.S.K(1);
            // Cleared only where stations are placed, so the flag keeps describing the limits in
            // force while later solutions reuse them.
            w.dividing_limited = false;
            int last_active = 0;
            for (int j = 1; j <= no; ++j)
                if (w.compute(j)) last_active = j;
            Real run_a = 0, run_b = 0;
            for (int k = 1; k <= no; ++k) {
                // A run of neighbouring flowing openings starts here, at the opening's own left
                // edge. Inside a run the left edge is where the opening before it ended.
                if (k == 1 || !w.compute(k - 1)) {
                    run_a = w.op.sta(OPS::LEFT_A, k);
                    run_b = w.op.sta(OPS::LEFT_B, k);
                }
                if (!w.compute(k)) continue;
                const int kind = w.op.kind(k);
                if (opening_solver(kind) == OpeningSolver::CONVEYANCE) {
                    for (int v = 1; v <= 4; ++v) w.lim(v, k) = w.op.sta(v, k);
                } else if (k != last_active && k < no && w.compute(k + 1) &&
                           opening_solver(w.op.kind(k + 1)) != OpeningSolver::CONVEYANCE) {
                    // A flow of 400 out of 1000 gives a share of 0.4, and with Kd = 5000 the
                    // station is sought from run_b for a conveyance of 2000. If the conveyance is
                    // too small or unset, the next opening's left edge stands.
                    const Real share = Q > 0 ? w.flow(k) / Q : Real(0);
                    Real sb = w.op.sta(OPS::LEFT_B, k + 1);
                    if (Kd > Real(0.01) && below_unset(Kd)) K_FIND(kd, run_b, Kd * share, 1, sb);
                    // The dividing station must lie between the left edge of the next opening and
                    // the right edge of this one. With edges at 200 and 260, a station found at
                    // 180 becomes 200, and the flag tells I_HP_DS that flow and conveyance no
                    // longer match.
                    if (sb < w.op.sta(OPS::LEFT_B, k + 1)) {
                        sb = w.op.sta(OPS::LEFT_B, k + 1);
                        w.dividing_limited = true;
                    }
                    if (sb > w.op.sta(OPS::RIGHT_B, k)) {
                        sb = w.op.sta(OPS::RIGHT_B, k);
                        w.dividing_limited = true;
                    }
                    Real sa = w.op.sta(OPS::LEFT_A, k + 1);
                    if (Ku > Real(0.01) && below_unset(Ku)) K_FIND(ku, run_a, Ku * share, 1, sa);
                    // The same range holds upstream, but the flag is not raised here because
                    // I_HP_DS uses it for the downstream strip.
                    sa = std::min(std::max(sa, w.op.sta(OPS::LEFT_A, k + 1)),
                                  w.op.sta(OPS::RIGHT_A, k));
                    w.lim(OPS::LEFT_A, k) = run_a;
                    w.lim(OPS::RIGHT_A, k) = sa;
                    w.lim(OPS::LEFT_B, k) = run_b;
                    w.lim(OPS::RIGHT_B, k) = sb;
                    // The next strip begins exactly where this one ends, so the two neither
                    // overlap nor leave a gap.
                    run_a = sa;
                    run_b = sb;
                    continue;
                } else {
                    w.lim(OPS::LEFT_A, k) = run_a;
                    w.lim(OPS::RIGHT_A, k) = w.op.sta(OPS::RIGHT_A, k);
                    w.lim(OPS::LEFT_B, k) = run_b;
                    w.lim(OPS::RIGHT_B, k) = w.op.sta(OPS::RIGHT_B, k);
                }
                run_a = w.lim(OPS::RIGHT_A, k);
                run_b = w.lim(OPS::RIGHT_B, k);
            }
        }
    }
    for (int k = 1; k <= no; ++k) {
        // The opening must be named, its tailwater state solved and the upstream section narrowed
        // before I_UNIT runs. I_UNIT is called for idle openings too.
        w.current = k;
        if (w.compute(k)) I_HP_DS(job, k, flags);
        I_CLIP(up, w.lim(OPS::LEFT_A, k), w.lim(OPS::RIGHT_A, k));
        I_UNIT(job, regime, flags);
        // Without this, the energy of an earlier trial would pass for a solution of an opening
        // that now carries nothing.
        if (!w.compute(k)) w.energy(k) = UNSET;
    }
    whole_summary(up);
    whole_summary(down);
}

// Culverts are estimated from their own capacity at T and the other openings from their flow area
// at T. The two groups are then fitted to the node's flow. The count returned is that of unblocked
// openings whose floor lies below T.
int I_M_FRST(JobControl& job, Real T) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int no = w.op.n_open;
    const Real Q = w.node_q;
    w.assumed_eg = T;
    Fix1<Real, IB_OPENINGS> est{}, area{};
    Real Qc = 0, Ac = 0;
    int G = 0, H = 0;
    for (int j = 1; j <= w.op.n_culvert; ++j) {
        const int k = w.op.culverts(j);
        if (w.blocked(k) || w.min_elev(k) >= T) continue;
        ++G;
        ClvGrpRecord grp;
        ClvBarrels groups;
        MD_CUV(m.ib.F.culvert(j), grp, groups);
        for (int g = 1; g <= std::min<int>(grp.F.n_group, CLV_GROUPS); ++g) {
            const ClvRecord& G_ = groups(g);
            const Real inv = CG::inv_us_raised(G_);
            if (!(inv < T)) continue;
            CulvertGroupComp comp{};
            const Real dz = G_.F.inv_us - G_.F.inv_ds, L = CG::length(G_);
            // L is measured along the barrel, so the horizontal run is the root of L² - dz²: a
            // length of 5 with a drop of 3 gives 3 / 4 = 0.75. A length no greater than the drop
            // would put zero or a negative number under the root, hence slope 0.
            comp.SLOPE = L > std::fabs(dz) ? dz / std::sqrt(L * L - dz * dz) : Real(0);
            Real q = 0, a = 0;
            // The second argument says whether T reaches the top of the barrel, the raised inlet
            // plus its rise.
            C_M_Q(T, T >= inv + CG::D(G_), G_, comp, q, a);
            est(k) += q;
            Ac += a;
        }
        Qc += est(k);
    }
    Real F = 0;
    for (int k = 1; k <= no; ++k) {
        const OpeningSolver s = opening_solver(w.op.kind(k));
        if (s == OpeningSolver::CULVERT || w.blocked(k) || !(w.min_elev(k) < T)) continue;
        ++G;
        ++H;
        XS_WORK& xs = m.xs(5);
        if (s == OpeningSolver::BRIDGE) {
            MD_NXS_I(MOD_IB::store().window(2).number,
                     m.ib.F.bridge(IB::BRIDGE_FACE, w.op.index_in_kind(k)), xs);
        } else {
            // The clip acts on a copy in work slot 5, so the stored section keeps its full width.
            xs = m.cp(2);
            I_CLIP(xs, w.op.sta(OPS::LEFT_A, k), w.op.sta(OPS::RIGHT_A, k));
        }
        XS_COMP comp;
        U_XS_C(comp);
        U_XS_O(m.res(5));
        // Only the area is read from this result, so a nominal flow of 1 is enough. A failed
        // computation counts as no area.
        HYDPAR(T, 1, xs, comp, m.res(5));
        area(k) = m.res(5).FAILED ? Real(0) : m.res(5).S.A(1);
        F += area(k);
    }
    Real Qn = 0;
    if (H > 0) {
        // The non-culvert openings get the largest of three estimates: by area, by number, and
        // what the culverts leave over. With Q = 1000, Qc = 300, F = 150, Ac = 50, G = 2 and H = 1
        // these are 750, 333 and 700, so Qn = 750.
        const Real L = F + Ac > 0 ? Q * F / (F + Ac) : Real(0);
        const Real C = Q * Real(H) / Real(G + H);
        const Real R = Q - Qc;
        Qn = std::max({C, L, R});
        for (int k = 1; k <= no; ++k)
            if (area(k) > 0) est(k) = F > 0 ? Qn * area(k) / F : Qn / Real(H);
    }
    if (Qc > NO_FLOW) {
        // The culverts are scaled to the flow that is left: in the same example r = 250 / 300 =
        // 0.83 and they carry 250 together. A mismatch of up to one percent is left as it is.
        const Real r = (Q - Qn) / Qc;
        if (std::fabs(r - 1) > Real(0.01))
            for (int j = 1; j <= w.op.n_culvert; ++j) est(w.op.culverts(j)) *= r;
    }
    // If no opening got an estimate, the flow is divided evenly, so 900 over three openings is 300
    // each. Blocked openings receive the number too but are not computed.
    const bool none = Qn + Qc < NO_FLOW;
    for (int k = 1; k <= no; ++k) {
        w.flow(k) = none ? Q / Real(no) : est(k);
        w.compute(k) = w.flow(k) > NO_FLOW && !w.blocked(k);
    }
    (void)job;
    return G;
}

namespace {

// The trials at the start.
void start_trials(JobControl& job, Real high_min, RegimeRecords& regime, MSG_FLAGS& flags,
                  Stats& st) {
    // Tries one or two energies to give the tables their first points. The depth cycles carry on
    // from the flows of the last trial.
    OpeningWork& w = MOD_OPEN::store().w;
    bool below = false;
    for (int k = 1; k <= w.op.n_open; ++k)
        if (!w.blocked(k) && w.min_elev(k) < w.assumed_eg - Real(0.5)) below = true;
    // Needs at least one unblocked floor more than 0.5 below the assumed energy. Otherwise the
    // start is moved to 1 above the lowest floor.
    if (!below) w.assumed_eg = w.eg_lower + 1;
    Real trials[2] = {w.assumed_eg, UNSET};
    // The first trial is raised so that every unblocked opening can flow. With the highest floor
    // at 12, an assumed 9 gives trials at 13 and then 9, while an assumed 11.5 gives only 13
    // because the two would lie too close.
    if (w.assumed_eg < high_min + 1) {
        trials[0] = high_min + 1;
        if (high_min > w.assumed_eg + 2) trials[1] = w.assumed_eg;
    }
    for (Real T : trials) {
        if (!below_unset(T)) continue;
        const int active = I_M_FRST(job, T);
        I_M_EG(job, active, regime, flags);
        diff(st);
        eq_put();
    }
}

// Cycles that move the assumed energy by the openings' heads.
bool depth_cycles(JobControl& job, int& iteration, int cap, Real tol, RegimeRecords& regime,
                  MSG_FLAGS& flags, Stats& st) {
    // Each pass first judges the split solved last, and only then sets new flows and solves again.
    // When the loop stops on convergence or at the cap, the statistics therefore describe the
    // split in the work record.
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int no = w.op.n_open;
    const Real Q = w.node_q;
    debug_enter(job, 2, "I_M_DPTH", "ITERATE MULTIPLE OPENING ON BASIS OF DEPTH");
    bool converged = false;
    Fix1<Real, IB_OPENINGS> start_flow{};
    for (;;) {
        // Kept because the steps below may overwrite the flows with 0 or UNSET before the test on
        // the leading opening needs them.
        start_flow = w.flow;
        // Statistics.
        st = Stats{};
        st.high_eg = -UNSET;
        st.low_eg = UNSET;
        st.idle_min = UNSET;
        Real sum = 0, sum_q = 0, largest = -1;
        for (int k = 1; k <= no; ++k) {
            if (w.compute(k) && below_unset(w.energy(k))) {
                st.solved(k) = true;
                ++st.n_solved;
                st.head(k) = w.energy(k) - w.min_elev(k);
                if (w.energy(k) > st.high_eg) {
                    st.high_eg = w.energy(k);
                    st.high = k;
                }
                if (w.energy(k) < st.low_eg) {
                    st.low_eg = w.energy(k);
                    st.low = k;
                }
                sum += w.energy(k);
                sum_q += w.energy(k) * w.flow(k);
                if (w.flow(k) > largest) {
                    largest = w.flow(k);
                    st.leading = k;
                }
            } else if (!w.blocked(k) && w.flow(k) < NO_FLOW) {
                // An idle opening with a floor below the others' energy would draw water, so the
                // lowest such floor is needed when the brackets are tightened.
                st.idle_min = std::min(st.idle_min, w.min_elev(k));
            }
        }
        if (st.n_solved == 0) break;
        st.mean = sum / Real(st.n_solved);
        st.fw_mean = Q > 0 ? sum_q / Q : st.mean;
        st.spread = st.high_eg - st.low_eg;
        // Weighting by flow lets the large openings set the level: with Q = 1000, 600 at 10.0 and
        // 400 at 10.5 give 10.2.
        w.assumed_eg = st.fw_mean;
        converged = tol >= st.spread;
        // A small spread is not enough if an unblocked opening without a solution has its floor
        // below the highest energy, since water would enter it.
        for (int k = 1; k <= no; ++k)
            if (!st.solved(k) && !w.blocked(k) && w.min_elev(k) < st.high_eg) converged = false;
        if (converged || iteration >= cap) break;
        // Shortly before the cap, the energy is raised to 1 above the floor of openings with at
        // most one table entry. This makes them flow, so the table cycles have a second point to
        // work from.
        if (iteration == cap - 2)
            for (int k = 1; k <= no; ++k)
                if (!w.blocked(k) && below_unset(w.flow(k)) && m.table(k).COUNT <= 1)
                    w.assumed_eg = std::max(w.assumed_eg, w.min_elev(k) + 1);
        // Limits and activity.
        for (int k = 1; k <= no; ++k) {
            if (w.blocked(k) || !below_unset(w.flow(k))) continue;
            // The opening with the highest energy carries too much, so its flow and energy become
            // upper bounds.
            if (below_unset(w.energy(k)) && k == st.high) {
                m.q_upper(k) = std::min(m.q_upper(k), w.flow(k));
                w.eg_upper = std::min(w.eg_upper, w.energy(k));
            }
            // The opening with the lowest energy carries too little, which gives lower bounds.
            // This holds only while its energy is below every idle floor, because an idle opening
            // that began to flow would change the picture.
            if (k == st.low && w.energy(k) < st.idle_min) {
                m.q_lower(k) = std::max(m.q_lower(k), w.flow(k));
                w.eg_lower = std::max(w.eg_lower, w.energy(k));
            }
        }
        // An energy at or below the opening's own floor is no usable head. The UNSET flow keeps
        // the opening out of the redistribution that follows.
        if (st.high >= 1 && st.high_eg <= w.min_elev(st.high)) w.flow(st.high) = UNSET;
        st.n_active = 0;
        for (int k = 1; k <= no; ++k) {
            st.active(k) = false;
            if (w.blocked(k) || !below_unset(w.flow(k))) continue;
            if (w.assumed_eg > w.min_elev(k)) {
                st.active(k) = true;
                st.new_head(k) = w.assumed_eg - w.min_elev(k);
                ++st.n_active;
            } else {
                w.flow(k) = 0;
            }
        }
        for (int k = 1; k <= no; ++k) w.compute(k) = st.active(k);
        // New flows.
        const int lead = st.leading;
        if (st.n_active == 1) {
            for (int k = 1; k <= no; ++k) {
                if (st.active(k)) {
                    w.flow(k) = Q;
                } else {
                    w.flow(k) = 0;
                    w.energy(k) = UNSET;
                }
            }
        } else if (lead >= 1 && m.q_upper(lead) == Q && iteration + 1 == cap &&
                   start_flow(lead) >= Q / 2) {
            // Last cycle before the cap: the leading opening had at least half the flow and no
            // upper bound was ever found for it, so it is tried with all of it. The UNSET energy
            // does no harm, as I_M_EG does not read it for a single active opening and the next
            // pass sets it anew.
            for (int k = 1; k <= no; ++k) {
                w.compute(k) = false;
                w.flow(k) = 0;
            }
            w.flow(lead) = Q;
            w.compute(lead) = true;
            w.assumed_eg = UNSET;
        } else if (lead >= 1) {
            Real S = 0;
            for (int k = 1; k <= no; ++k) {
                if (!st.active(k) || k == lead) continue;
                Real q = 0;
                // Flow is scaled in proportion to head: 200 at a head of 4 becomes 250 at a head
                // of 5. An opening without a usable head takes its flow from its table instead, or
                // 0 if the table has none.
                if (st.solved(k) && st.head(k) > 0) {
                    q = w.flow(k) * st.new_head(k) / st.head(k);
                } else {
                    Real above = 0, below = 0;
                    I_EQ_GET(m.table(k), q, w.assumed_eg, above, below);
                    if (!below_unset(q)) q = 0;
                }
                q = std::max(std::min(q, m.q_upper(k)), m.q_lower(k));
                w.flow(k) = q;
                S += q;
            }
            const Real ql = w.flow(lead);
            // The leading opening takes what the others leave, but only within a band around its
            // last flow. The band narrows after iterations 4 and 8 to damp swings.
            Real f_lo = Real(0.5), f_hi = Real(1.8);
            if (iteration > 4) f_lo = Real(0.7), f_hi = Real(1.5);
            if (iteration > 8) f_lo = Real(0.8), f_hi = Real(1.3);
            Real up_end = f_hi * ql, lo_end = f_lo * ql;
            // When openings have joined or dropped out, larger moves are needed, so the first band
            // widens from 0.5-1.8 to 0.35-2.7.
            if (st.n_active != st.n_solved) {
                up_end *= Real(1.5);
                lo_end *= Real(0.7);
            }
            const Real hi = std::min(m.q_upper(lead), up_end);
            const Real lo = std::max(m.q_lower(lead), lo_end);
            const Real rem = Q - S;
            if (rem >= lo && rem <= hi) {
                w.flow(lead) = rem;
            } else if (S > 0) {
                // The leading opening stops at its bound and the others are scaled to the rest.
                // With Q = 1000, bounds of 200 and 720 and S = 900, the remainder of 100 is too
                // low, so the others shrink to 800. Taking the leader as Q minus the scaled sum
                // keeps the total at Q.
                const Real T = rem > hi ? Q - hi : Q - lo;
                Real scaled = 0;
                for (int k = 1; k <= no; ++k) {
                    if (!st.active(k) || k == lead) continue;
                    w.flow(k) *= T / S;
                    scaled += w.flow(k);
                }
                w.flow(lead) = Q - scaled;
            } else {
                w.flow(lead) = Q;
            }
        }
        if (debug_at(job, 2))
            debug_line(
                job, 2,
                rt::format("(A,I3,A)", "MULTIPLE OPENING ITERATION # ", iteration, " ON DEPTH"));
        int active = 0;
        for (int k = 1; k <= no; ++k)
            if (w.compute(k)) ++active;
        I_M_EG(job, active, regime, flags);
        progress_line(iteration);
        diff(st);
        eq_put();
        ++iteration;
    }
    debug_exit(job, 2, "I_M_DPTH");
    return converged;
}

// Cycles that take the flows from the equal-energy tables.
bool table_cycles(JobControl& job, int& iteration, int limit, Real tol, Real& eg,
                  RegimeRecords& regime, MSG_FLAGS& flags, Stats& st) {
    // Here the tables, not the heads, supply the flows: I_NEW_Q reads a split for the assumed
    // energy, the openings are solved with it, and the new pairs sharpen the tables for the next
    // cycle.
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int no = w.op.n_open;
    debug_enter(job, 2, "I_M_RTCV", "ITERATE MULTIPLE OPENING USING RATING CURVE");
    bool converged = false, done = false;
    const Fix1<bool, IB_OPENINGS> ex = excluded();
    while (!done) {
        // An energy outside the bracket is replaced by its middle, so bounds of 10 and 12 give 11.
        if (w.assumed_eg < w.eg_lower || w.assumed_eg > w.eg_upper)
            w.assumed_eg = (w.eg_lower + w.eg_upper) / 2;
        Real e = w.assumed_eg;
        I_NEW_Q(m.table, no, iteration, e, w.node_q, w.flow, ex);
        // The energy is taken back from I_NEW_Q so that the stations are placed for the same level
        // as the flows.
        w.assumed_eg = e;
        int count = 0;
        for (int k = 1; k <= no; ++k) {
            w.compute(k) = !w.blocked(k) && w.flow(k) > NO_FLOW && below_unset(w.flow(k));
            if (w.compute(k)) ++count;
        }
        I_M_EG(job, count, regime, flags);
        progress_line(iteration);
        const bool ok = diff(st);
        if (ok && st.spread < tol) {
            done = converged = true;
        } else if (iteration >= limit) {
            // The last trial need not be the best one, so the best split is solved again and its
            // statistics replace those of the trial. The result still counts as not converged.
            done = true;
            redo(job, regime, flags);
            diff(st);
        }
        ++iteration;
        if (!done) {
            eq_put();
            w.assumed_eg = st.fw_mean;
        }
    }
    eg = st.fw_mean;
    debug_exit(job, 2, "I_M_RTCV");
    return converged;
}

// Stability of the best split: its openings' conveyances must not move much when the dividing
// stations are placed for it.
bool stable(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags, Real eg) {
    // Measures each opening's conveyance on both sides, lets the dividing stations be placed anew
    // for the best flows, and measures again. The first measurement must come before w.adjoin is
    // reset, or both would see the same stations.
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int no = w.op.n_open;
    if (flows_differ_from_best()) redo(job, regime, flags);
    auto conveyances = [&](Fix2<Real, 2, IB_OPENINGS>& K) {
        for (int k = 1; k <= no; ++k) {
            // Zero marks an opening without a solution, and the comparison below passes over it.
            K(1, k) = K(2, k) = 0;
            if (w.blocked(k) || !below_unset(w.flow(k)) || !below_unset(w.energy(k))) continue;
            K(2, k) = w.state(k).K(1);
            XS_WORK& up = m.xs(1);
            I_CLIP(up, w.lim(OPS::LEFT_A, k), w.lim(OPS::RIGHT_A, k));
            XS_COMP comp;
            U_XS_C(comp);
            U_XS_O(m.res(5));
            HYDPAR(eg, w.flow(k), up, comp, m.res(5));
            // If the strip has no usable depth at eg, its conveyance is taken at critical depth
            // instead.
            if (m.res(5).FAILED || up.ELEV.WET_LOW_A(1) >= eg) {
                CritResult crit;
                U_CRIT_O(crit);
                CRITWS(job, w.flow(k), m.crit_opt(1), up, crit, m.res(5), flags);
            }
            K(1, k) = m.res(5).S.K(1);
            I_CLIP(up, -UNSET_LIMIT, UNSET_LIMIT);
            whole_summary(up);
        }
    };
    Fix2<Real, 2, IB_OPENINGS> before{}, after{};
    conveyances(before);
    w.adjoin = w.adjoin_geometry;
    redo(job, regime, flags);
    conveyances(after);
    // A conveyance going from 5000 to 4400 changes by 0.12 and fails the test, while 4600 changes
    // by 0.08 and passes.
    bool ok = true;
    for (int k = 1; k <= no; ++k)
        for (int i = 1; i <= 2; ++i)
            if (before(i, k) > 0 && std::fabs(1 - after(i, k) / before(i, k)) > STABLE_CHANGE)
                ok = false;
    return ok;
}

} // namespace

// Alternates depth cycles and table cycles. While the dividing stations may move, only depth
// cycles run, to the coarse tolerance. The stations are then frozen, the fine tolerance applies,
// and stable decides whether the frozen stations suit the split.
Real I_MULT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int no = w.op.n_open;
    debug_enter(job, 2, "I_MULT", "SOLVE THE MULTIPLE OPENING FOR COMMON EG");
    // The openings are still passed through I_UNIT, but as not computed, and the node gets no
    // energy.
    if (w.skip) {
        for (int k = 1; k <= no; ++k) {
            w.compute(k) = false;
            w.current = k;
            I_UNIT(job, regime, flags);
        }
        debug_exit(job, 2, "I_MULT");
        return UNSET;
    }
    start_tables();
    Real high_min = -UNSET;
    for (int k = 1; k <= no; ++k)
        if (!w.blocked(k)) high_min = std::max(high_min, w.min_elev(k));
    Real eg = UNSET;
    if (no == 1) {
        // One opening takes the node's flow; its upstream energy is the node's.
        w.flow(1) = w.node_q;
        w.compute(1) = true;
        I_M_EG(job, 1, regime, flags);
        eg = w.energy(1);
        debug_exit(job, 2, "I_MULT");
        return eg;
    }
    int iteration = 1, checks = 0;
    bool done = false, loosened = false, converged = false;
    // Reset once per node and not in start_tables, so the best split outlives the restarts of the
    // tables.
    m.best_spread = UNSET;
    // The product is cut to a whole number: a trial limit of 25 gives 37.
    const int limit = static_cast<int>(Real(1.5) * Real(w.trial_limit));
    w.assumed_eg = (w.tw_eg + w.tw_ws) / 2;
    Stats st;
    start_trials(job, high_min, regime, flags, st);
    while (!done) {
        Real tol = TOL_FINE;
        if (!w.adjoin) {
            tol = TOL_COARSE;
            loosened = true;
        }
        int cap = iteration + 4;
        converged = depth_cycles(job, iteration, cap, tol, regime, flags, st);
        eg = st.fw_mean;
        if (converged) {
            done = tol < Real(0.1);
        } else {
            w.assumed_eg = st.fw_mean;
            if (w.adjoin) {
                tol = TOL_FINE;
                // After a coarse start only half the trial limit is added, which leaves iterations
                // for further rounds. A trial limit of 30 and a cap of 10 give 25, below the limit
                // of 45.
                cap = loosened ? std::min(limit, cap + w.trial_limit / 2) : limit;
                converged = table_cycles(job, iteration, cap, tol, eg, regime, flags, st);
            }
        }
        bool redo_request = false;
        if (w.adjoin) {
            done = true;
            if (loosened && checks < STABILITY_CHECKS) {
                ++checks;
                done = stable(job, regime, flags, eg);
                redo_request = !done;
            }
            if (!redo_request && !converged) done = iteration >= limit;
        } else {
            // The stations were still moving, so even a converged split needs another round with
            // them fixed.
            redo_request = true;
            done = false;
        }
        if (done) break;
        if (redo_request) {
            // The old entries were found with other stations or bounds, so the tables start afresh
            // with the best split as their first new point. Setting w.adjoin then freezes the
            // stations that I_M_EG placed last.
            start_tables();
            if (flows_differ_from_best()) {
                redo(job, regime, flags);
                ++iteration;
            }
            diff(st);
            w.assumed_eg = st.fw_mean;
            Fix1<Real, IB_OPENINGS> q = m.best_flow;
            I_EQ_PUT(m.table, no, q, m.best_eg);
            w.adjoin = true;
        }
        // Ends the rounds even if the stability test keeps asking for another one.
        if (iteration > limit + STABILITY_CHECKS + 4) break;
    }
    if (!converged) {
        flags.warning(53) = FLAG_ON;
        // The caller should find the best split in the work record, not the last trial.
        if (flows_differ_from_best()) redo(job, regime, flags);
    }
    m.iterations = iteration;
    I_CLIP(m.xs(1), -UNSET_LIMIT, UNSET_LIMIT);
    whole_summary(m.xs(1));
    debug_exit(job, 2, "I_MULT");
    return eg;
}
