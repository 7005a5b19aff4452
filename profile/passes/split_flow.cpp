/*
 * Adjusts flows between the passes of a profile until energies agree. At split junctions, SPLIT_Q
 * recomputes the energy grade of each downstream section, compares them and stores new flow ratios
 * in the junction. For storage outflows, REACH_Q moves each reach's flow until its upstream energy
 * grade meets the storage area's level. Both keep bounds and direction histories in MOD_SPLIT's
 * store from one pass to the next, so each needs a FIRST_CALL at the start of a profile before its
 * normal calls. SP_CONN solves the hydraulic connections again.
 */
#include "profile/passes/split_flow.hpp"

#include "profile/encroachment.hpp"
#include "profile/profile_common.hpp"
#include "results/read_back.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "structures/internal_boundary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <string>

rt::ModuleStore<MOD_SPLIT::Store> MOD_SPLIT::store;

namespace {

// Limits the count to the size of the fixed arrays in SplitRecord, so the loops over k stay in
// range; a negative count gives no reaches.
int downstream_count(const JunctionRecord& J) {
    return std::clamp<int>(J.n_ds, 0, SPLIT_REACHES);
}

// Ratios scaled to sum 1 (equal shares when nothing is left to scale).
void normalise(SplitRecord& s, int n) {
    // The sum is taken before any ratio changes, so every share is divided by the same total. The
    // result also becomes prev_ratio, which the next adjustment averages with.
    Real sum = 0;
    for (int k = 1; k <= n; ++k) sum += s.ratio(k);
    for (int k = 1; k <= n; ++k) {
        s.ratio(k) = sum > 0 && std::isfinite(sum) ? s.ratio(k) / sum : Real(1) / Real(n);
        s.prev_ratio(k) = s.ratio(k);
    }
}

void initialise(SplitRecord& s) {
    for (int k = 1; k <= SPLIT_REACHES; ++k) {
        // With no previous ratio the first adjustment is not damped. Bounds of 0 and 1 allow any
        // share, and the cleared histories keep a streak of the last profile from raising the
        // weights of this one.
        s.prev_ratio(k) = UNSET;
        s.weight(k) = SPLIT_START_WEIGHT;
        s.upper(k) = 1;
        s.lower(k) = 0;
        for (int h = 1; h <= SPLIT_HISTORY; ++h) s.lower_move(h, k) = s.raise_move(h, k) = false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Flow splits at junctions

void SPLIT_Q(JobControl& job, XS_WORK& xs, XS_RESULT& res, Vec1<ReachRecord>& reaches,
             Vec1<JunctionRecord>& junctions, RegimeRecords& regime, bool FIRST_CALL,
             bool ITERATION_LIMIT, bool& CONVERGED, int PASS, MSG_FLAGS& flags) {
    Vec1<SplitRecord>& split = MOD_SPLIT::store().rec;
    const int nj = static_cast<int>(junctions.size());
    // The records only grow here and are addressed by junction number, so a junction finds its own
    // history again in each pass.
    if (split.size() < nj) split.resize(nj);
    if (FIRST_CALL) {
        for (SplitRecord& s : split) initialise(s);
        return;
    }
    // Runs before the loop, so the bounds flags rest on the settled flags as they stood before
    // this call and not on those the loop sets.
    SPLIT_BG(job, split, reaches, junctions);
    CONVERGED = true;
    for (int j = 1; j <= nj; ++j) {
        JunctionRecord& J = junctions(j);
        if (bool(J.split_flow))
            SQ(job, xs, res, split(j), reaches, J, regime, ITERATION_LIMIT, CONVERGED, PASS, flags);
        JN::set_flag(J, JN::SPLIT_SETTLED, true);
    }
    // Junctions the settling could not reach keep the flows they had: not converged.
    if (MOD_NVQ::store().stalled) CONVERGED = false;
}

void SPLIT_BG(JobControl&, Vec1<SplitRecord>& split, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions) {
    for (int j = 1; j <= std::min<long>(junctions.size(), split.size()); ++j) {
        JunctionRecord& J = junctions(j);
        if (!bool(J.split_flow)) continue;
        // Starts true and is cleared by one unsettled reach. A reach number out of range is
        // skipped and does not clear it, while a reach that leads to neither a boundary nor a
        // valid junction does.
        bool fixed = true;
        for (int k = 1; k <= downstream_count(J); ++k) {
            const int r = J.ds_reach(k);
            if (r < 1 || r > reaches.size()) continue;
            const ReachRecord& R = reaches(r);
            const bool boundary = bool(R.ds_external) || bool(R.ds_is_storage);
            bool settled = false;
            if (boundary)
                settled = !reach_flag(R, RF::FLOW_CHANGE);
            else if (R.ds_junction >= 1 && R.ds_junction <= junctions.size())
                settled = JN::flag(junctions(R.ds_junction), JN::SPLIT_SETTLED);
            if (!settled) fixed = false;
        }
        split(j).fixed_bounds = fixed;
    }
}

void SQ(JobControl& job, XS_WORK& xs, XS_RESULT& res, SplitRecord& split,
        Vec1<ReachRecord>& reaches, JunctionRecord& J, RegimeRecords& regime, bool ITERATION_LIMIT,
        bool& CONVERGED, int PASS, MSG_FLAGS&) {
    // SQ_1 leaves the log level at the highest of the junction's sections; the level is saved here
    // and put back at the end so that it does not spill over to other junctions.
    const int level = job.i(JC::LOG_LEVEL);
    SQ_1(job, xs, res, split, reaches, J, regime, PASS);
    SQ_2(split, downstream_count(J), JN::split_tolerance(J), ITERATION_LIMIT, CONVERGED);
    if (ITERATION_LIMIT)
        SQ_4(job, J);
    else
        SQ_3(split, J);
    job.i(JC::LOG_LEVEL) = level;
}

void SQ_1(JobControl& job, XS_WORK& xs, XS_RESULT& res, SplitRecord& s, Vec1<ReachRecord>& reaches,
          JunctionRecord& J, RegimeRecords& regime, int PASS) {
    const int n = downstream_count(J);
    NodeRecord nd;
    StepControl step;
    CritOptions crit_opt;
    CritResult crit;
    XS_COMP comp;
    // The junction's listing follows the highest debug level of its sections.
    int level = job.i(JC::LOG_LEVEL);
    for (int k = 1; k <= n; ++k) {
        MD_XS_SS(J.ds_start_node(k), nd, xs, step, crit_opt, crit);
        ENCR_XS(job, nd, xs);
        // Each section starts again from the level as read, so a level set for one section does
        // not carry over to the next; the maximum is gathered separately.
        job.i(JC::LOG_LEVEL) = job.i(JC::LOG_LEVEL_READ);
        if (nd.header_int > 0) LOG_SET(nd.header_int, job);
        level = std::max(level, job.i(JC::LOG_LEVEL));
        const int sec = xs.XS_NUMBER;
        // The control water surface found for this section in the pass; UNSET goes to HYDPAR when
        // the section has no regime record.
        const Real ws = sec >= 1 && sec <= regime.size() ? regime(sec).r(WSP::CONTROL_WS) : UNSET;
        U_XS_C(comp);
        HYDPAR(ws, nd.flow, xs, comp, res);
        s.q(k) = nd.flow;
        s.eg(k) = res.S.EG;
        s.z(k) = xs.ELEV.CH_LOWEST;
        s.e_depth(k) = s.eg(k) - s.z(k);
    }
    job.i(JC::LOG_LEVEL) = level;
    Real sum_eq = 0, sum_q = 0, sum_e = 0;
    for (int k = 1; k <= n; ++k) {
        // Weighting by flow lets the larger branch count for more: grades 100 and 101 with flows
        // 300 and 100 give a mean of 100.25, and ratios of 0.75 and 0.25.
        sum_eq += s.eg(k) * s.q(k);
        sum_q += s.q(k);
        sum_e += s.eg(k);
    }
    // Without flow the plain mean and equal shares.
    s.eg_mean = sum_q > 0 ? sum_eq / sum_q : (n > 0 ? sum_e / Real(n) : Real(0));
    s.q_total = sum_q;
    for (int k = 1; k <= n; ++k) s.ratio(k) = sum_q > 0 ? s.q(k) / sum_q : Real(1) / Real(n);

    if (debug_at(job, 2)) {
        const int u = J.us_reach(1);
        const bool has = u >= 1 && u <= reaches.size();
        debug_line(
            job, 2,
            "SPLIT FLOW, JUNCTION U/S REACH " +
                (has ? reaches(u).river.str() + reaches(u).reach_name.str() : std::string()));
        for (int k = 1; k <= n; ++k)
            debug_line(job, 2,
                       rt::format("(I4,F9.4,F10.2,F10.3,F10.1,2F9.4)", PASS, s.ratio(k), s.q(k),
                                  s.eg(k), s.weight(k), s.upper(k), s.lower(k)));
    }
}

// Tests the spread of energy grades and, below the iteration limit, steps each ratio by a power of
// its energy-depth ratio. The weight, used as the power, grows while a reach keeps moving one way
// and shrinks when it turns back; the bounds then hold the step in.
void SQ_2(SplitRecord& s, int n, Real tolerance, bool ITERATION_LIMIT, bool& CONVERGED) {
    if (n < 1) return;
    // 1.
    int imax = 1, imin = 1;
    for (int k = 2; k <= n; ++k) {
        if (s.eg(k) > s.eg(imax)) imax = k;
        if (s.eg(k) < s.eg(imin)) imin = k;
    }
    const Real emax = s.eg(imax), emin = s.eg(imin);
    // The negated test also counts a spread that is not a number as not converged. The flag is
    // only ever cleared here, so one junction is enough to hold back the pass.
    if (!(emax - emin <= tolerance)) CONVERGED = false;
    // 2.
    if (ITERATION_LIMIT) return;
    // 3.
    s.upper(imax) = std::min(s.upper(imax), s.ratio(imax));
    // The reach with the highest energy carries too much flow, so its present ratio caps it from
    // above; the one with the lowest carries too little, so its ratio becomes a floor.
    s.lower(imin) = std::max(s.lower(imin), s.ratio(imin));
    // 4.
    for (int k = 1; k <= n; ++k) {
        // Shifts from the oldest entry down, since the other order would copy the newest direction
        // into every slot.
        for (int h = SPLIT_HISTORY; h >= 2; --h) {
            s.lower_move(h, k) = s.lower_move(h - 1, k);
            s.raise_move(h, k) = s.raise_move(h - 1, k);
        }
        s.lower_move(1, k) = s.raise_move(1, k) = false;

        const Real den = s.eg(k) - s.z(k);
        Real r = 1;
        bool floored = false;
        if (den > 0 && std::isfinite(den)) {
            // Compares depths of energy above the channel bottom. With bottom 90, grade 100 and
            // mean 99 the ratio is 0.9, so a weight of 2 scales the flow share by 0.81.
            r = (s.eg_mean - s.z(k)) / den;
            // A mean energy at or below the reach's channel bottom: the ratio can only fall.
            if (!(r >= SPLIT_RATIO_FLOOR)) {
                r = SPLIT_RATIO_FLOOR;
                floored = true;
            }
        }
        Real& w = s.weight(k);
        if (!floored && std::abs((emax + emin) / 2 - s.eg(k)) <= tolerance / 2) {
            // Close to the middle of the energy range the smallest weight is used and no direction
            // is recorded, which also breaks any streak.
            w = Real(0.5);
        } else if (r < 1) {
            s.lower_move(1, k) = true;
        } else {
            s.raise_move(1, k) = true;
        }
        auto L = [&](int h) { return s.lower_move(h, k); };
        auto R = [&](int h) { return s.raise_move(h, k); };
        const bool fixed = s.fixed_bounds;
        if (L(1) && L(2) && L(3) && L(4)) {
            // A streak of one direction speeds up the step: from the start weight of 2, successive
            // lowerings use 2, 3, 4.5, 6.5, 8.5 and then the cap of 10. From the third on, the
            // lower bound also gives way unless the bounds are fixed, because it may be what stops
            // the ratio.
            w += 2;
            if (!fixed) s.lower(k) = std::max(s.lower(k) - Real(0.1), Real(0));
        } else if (L(1) && L(2) && L(3)) {
            w += Real(1.5);
            if (!fixed) s.lower(k) = std::max(s.lower(k) - Real(0.03), Real(0));
        } else if (L(1) && L(2)) {
            w += 1;
        } else if (R(1) && R(2) && R(3) && R(4)) {
            w += 2;
            if (!fixed) s.upper(k) = std::min(s.upper(k) + Real(0.1), Real(1));
        } else if (R(1) && R(2) && R(3)) {
            w += Real(1.5);
            if (!fixed) s.upper(k) = std::min(s.upper(k) + Real(0.03), Real(1));
        } else if (R(1) && R(2)) {
            w += 1;
        } else if ((R(1) && L(2)) || (L(1) && R(2))) {
            // A change of direction means the step overshot, so the weight drops by 0.5, or by 2
            // when the two adjustments before also differed in direction.
            w -= ((R(3) && L(4)) || (L(3) && R(4))) ? Real(2) : Real(0.5);
        }
        w = std::clamp(w, Real(0.5), Real(10));

        s.ratio(k) *= std::pow(r, w);
        if (below_unset(s.prev_ratio(k))) {
            // From a weight of 3 the step is taken undamped, with a further push of 10 % above 5
            // and 30 % above 7. Below 3 it is averaged with the previous ratio to damp swings.
            if (w >= 3) {
                if (w > 7)
                    s.ratio(k) *= L(1) ? Real(0.7) : Real(1.3);
                else if (w > 5)
                    s.ratio(k) *= L(1) ? Real(0.9) : Real(1.1);
            } else {
                s.ratio(k) = (s.ratio(k) + s.prev_ratio(k)) / 2;
            }
        }
    }
    // 5.
    normalise(s, n);
    // 6: narrow bounds pull the ratio toward their middle; a ratio at a bound moves inside.
    for (int k = 1; k <= n; ++k) {
        // The narrower the bounds, the stronger the pull. Bounds 0.40 and 0.44 have the middle
        // 0.42, so a ratio of 0.44 becomes 0.7 * 0.42 + 0.3 * 0.44 = 0.426.
        const Real d = s.upper(k) - s.lower(k), m = (s.upper(k) + s.lower(k)) / 2;
        Real& q = s.ratio(k);
        if (d < Real(0.01))
            q = m;
        else if (d < Real(0.03))
            q = Real(0.9) * m + Real(0.1) * q;
        else if (d < Real(0.05))
            q = Real(0.7) * m + Real(0.3) * q;
        else if (d < Real(0.07))
            q = Real(0.5) * m + Real(0.5) * q;
        else if (d < Real(0.1))
            q = Real(0.3) * m + Real(0.7) * q;
        else if (d < Real(0.2))
            q = Real(0.1) * m + Real(0.9) * q;
        // Bounds 0.2 and 0.6 bring a ratio of 0.7 back to 0.3 * 0.2 + 0.7 * 0.6 = 0.48, nearer to
        // the bound it had reached.
        if (q >= s.upper(k))
            q = Real(0.3) * s.lower(k) + Real(0.7) * s.upper(k);
        else if (q <= s.lower(k))
            q = Real(0.7) * s.lower(k) + Real(0.3) * s.upper(k);
    }
    // 7.
    normalise(s, n);
}

void SQ_3(const SplitRecord& s, JunctionRecord& J) {
    // Only here do the new ratios reach the junction; until then they live in the split record
    // alone.
    for (int k = 1; k <= downstream_count(J); ++k) JN::ratio(J, k) = s.ratio(k);
}

void SQ_4(JobControl& job, JunctionRecord& J) {
    NodeRecord nd;
    for (int k = 1; k <= downstream_count(J); ++k) {
        const int n = J.ds_start_node(k);
        // Only the warnings are issued on the downstream sections; the junction's ratios stay as
        // they are.
        if (n < 1 || n > MOD_DATA.NODE.size()) continue;
        MD_NODE(n, nd);
        O_SPLIT_XS(job, nd, SPLIT_LIMIT_WARNING);
    }
}

// ---------------------------------------------------------------------------------------------
// Storage outflows

void REACH_Q(JobControl& job, NodeRecord& node, Vec1<ReachRecord>& reaches, bool FIRST_CALL,
             bool ITERATION_LIMIT, bool& CONVERGED, int, MSG_FLAGS&) {
    MOD_SPLIT::Store& st = MOD_SPLIT::store();
    const int nr = static_cast<int>(reaches.size());
    if (st.decreases.size() < nr) st.decreases.resize(nr, 0);
    if (st.increases.size() < nr) st.increases.resize(nr, 0);
    if (FIRST_CALL) {
        for (int r = 1; r <= nr; ++r) {
            ReachRecord& R = reaches(r);
            // UNSET as upper flow and 0 as lower flow mean that no bound has been found yet; RQ
            // tests for exactly these values before it interpolates.
            R.computed(RCH::Q_UPPER) = UNSET;
            R.computed(RCH::VALUE_UPPER) = UNSET;
            R.computed(RCH::Q_LOWER) = 0;
            R.computed(RCH::VALUE_LOWER) = -UNSET;
            R.computed(RCH::Q_TOLERANCE) = STORAGE_OUTFLOW_TOLERANCE;
            st.decreases(r) = st.increases(r) = 0;
            if (storage_outflow(R) && R.us_storage >= 1 &&
                R.us_storage <= MOD_DATA.STO_DATA.size()) {
                StoRecord sto;
                MD_STORE(R.us_storage, sto);
                R.computed(RCH::STORAGE_TARGET) = sto.R(STO_R_PROFILE_VALUE);
            }
            if (R.first_node >= 1 && R.first_node <= MOD_DATA.NODE.size()) {
                // The caller's node serves as a work record here and is overwritten. Its flow is
                // the starting point of the search.
                MD_NODE(R.first_node, node);
                R.computed(RCH::UPSTREAM_FLOW) = node.flow;
            }
        }
        return;
    }
    CONVERGED = true;
    for (int r = 1; r <= nr; ++r)
        if (storage_outflow(reaches(r))) RQ(job, r, reaches(r), CONVERGED, ITERATION_LIMIT);
}

// Searches for the flow at which the reach's upstream energy grade C equals the storage target T.
// A and B are the smallest flow found too large and the largest found too small, with CA and CB
// their energy grades; the step depends on how many moves in a row went the same way.
void RQ(JobControl& job, int reach, ReachRecord& R, bool& CONVERGED, bool ITERATION_LIMIT) {
    MOD_SPLIT::Store& st = MOD_SPLIT::store();
    const Real T = R.computed(RCH::STORAGE_TARGET), C = R.computed(RCH::EG_US);
    const Real Q = R.computed(RCH::UPSTREAM_FLOW);
    Real A = R.computed(RCH::Q_UPPER), CA = R.computed(RCH::VALUE_UPPER);
    Real B = R.computed(RCH::Q_LOWER), CB = R.computed(RCH::VALUE_LOWER);
    if (!(std::abs(T - C) > R.computed(RCH::Q_TOLERANCE))) return;
    CONVERGED = false;
    if (ITERATION_LIMIT) {
        // At the limit the flow is kept and the reach's first section gets the warning.
        if (R.first_node >= 1 && R.first_node <= MOD_DATA.NODE.size()) {
            NodeRecord nd;
            MD_NODE(R.first_node, nd);
            O_SPLIT_XS(job, nd, OUTFLOW_LIMIT_WARNING);
        }
        return;
    }
    std::int32_t& dec = st.decreases(reach);
    std::int32_t& inc = st.increases(reach);
    // The flow interpolated at the target between the two bounds.
    auto interpolated = [&] {
        Real qi = 0;
        INTRPT(CA, CB, T, A, B, qi);
        return qi;
    };
    Real q = Q;
    if (C > T) {
        // Too much flow.
        ++dec;
        // Resetting the opposite counter keeps both counts consecutive.
        inc = 0;
        if (Q < A) A = Q, CA = C;
        const int n = dec;
        if (B <= 0) {
            // Without a lower bound the flow falls by growing steps: 100 becomes 71.4, and if that
            // is still too much, 71.4 / 1.96 = 36.4.
            q = Q / std::pow(Real(1.4), Real(n));
        } else {
            // With both bounds the first move is cautious: for A = 100 and B = 50 it goes no lower
            // than 65. The second leans on the midpoint, the third takes the lower candidate, the
            // fourth the bound itself. After that the bound is moved down too, 50 to 40 on the
            // fifth move, as the answer seems to lie beyond it.
            const Real qi = interpolated(), o = Real(0.3) * A + Real(0.7) * B;
            if (n == 1)
                q = std::max(qi, o);
            else if (n == 2)
                q = Real(0.7) * (A + B) / 2 + Real(0.3) * qi;
            else if (n == 3)
                q = std::min(qi, o);
            else if (n == 4)
                q = B;
            else
                q = B = B * std::pow(Real(0.8), Real(n - 4));
        }
    } else {
        // Too little flow.
        ++inc;
        dec = 0;
        if (Q > B) B = Q, CB = C;
        const int n = inc;
        if (A > UNSET_LIMIT) {
            // The mirror of the search downward: growing factors of 1.4 until some flow has proved
            // too large.
            q = Q * std::pow(Real(1.4), Real(n));
        } else {
            // With A = 100 and B = 50 the first increase stops at 85 at most; later ones go to the
            // upper bound and from the fifth on push it up.
            const Real qi = interpolated(), o = Real(0.7) * A + Real(0.3) * B;
            if (n == 1)
                q = std::min(qi, o);
            else if (n == 2)
                q = Real(0.7) * (A + B) / 2 + Real(0.3) * qi;
            else if (n == 3)
                q = std::max(qi, o);
            else if (n == 4)
                q = A;
            else
                q = A = A * std::pow(Real(1.2), Real(n - 4));
        }
    }
    // Bounds and flow are stored together, so the next pass continues the search from the flow it
    // will have computed with.
    R.computed(RCH::Q_UPPER) = A;
    R.computed(RCH::VALUE_UPPER) = CA;
    R.computed(RCH::Q_LOWER) = B;
    R.computed(RCH::VALUE_LOWER) = CB;
    R.computed(RCH::UPSTREAM_FLOW) = q;
}

// ---------------------------------------------------------------------------------------------
// Hydraulic connections

void SP_CONN(JobControl& job, NodeRecord& node, Vec1<ReachRecord>& reaches, PassState& pass,
             XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags) {
    // Set before the loop because solving a connection can only clear it; it stays true if all of
    // them are settled or there are none.
    MOD_SPEC.flag = true;
    const int n = std::min<int>(job.i(JC::NODES), MOD_DATA.NODE.size());
    for (int k = 1; k <= n; ++k) {
        // Each node starts with fresh message flags, so those of one connection do not show up at
        // the next.
        F_RESET(flags);
        MD_NODE(k, node);
        if (node.type == NT::CONN_CULVERT || node.type == NT::CONN_INLINE ||
            node.type == NT::CONN_INLINE_11)
            INTBOUND(k, job, node, reaches, pass, xs, res, regime, flags);
    }
}
