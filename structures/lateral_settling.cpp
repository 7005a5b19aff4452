/*
 * Turns the flow a lateral structure computed in one pass into the flow the next pass assumes.
 * LW_Q_CON drives it: it records the pass in the work record, narrows the bracket, lets
 * LW_Q_CON_NORM or LW_Q_CON_SUB pick and spread an estimate, then walks the segments to hold each
 * one to what the giving reach can spare. The bracket, its counters, the flow history and the
 * stage differences live in LwWork and carry over from pass to pass, so the order of the steps
 * matters. The result stays in w.seg_q and w.computed, which LW_Q_BEG takes as the assumed flow of
 * the next pass.
 */
#include "structures/lateral_settling.hpp"

#include "profile/profile_common.hpp"
#include "shell/model/accessors.hpp"
#include "structures/lateral_sums.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Submergence from which the flow-fraction estimate takes over.
constexpr Real DROWNED = Real(0.95);
// A segment sum this small holds no flow.
constexpr Real NO_FLOW = Real(0.01);
// The share of a reach's flow, and the flow, that a reach keeps at least.
constexpr Real KEEP_SHARE = Real(0.001);
constexpr Real KEEP_MAX = 10;
// Without a tailwater reach the receiving side takes any inflow (the limit leaves room for the
// flows added to it).
constexpr Real UNLIMITED = std::numeric_limits<Real>::max() / 2;

int segments(const LwRecord& rec) {
    return std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
}

// The flow given for the profile blends with the computed one in the first three passes.
bool given_blend(const LwRecord& rec, int n, Real S, Real& e) {
    // The given flow's weight fades with the pass: with P = 100 and S = 60, pass 2 gives 0.9 * 100
    // + 0.1 * 60 = 96. From pass 4 on, or with no given flow, the caller's own rule applies.
    const Real P = LWF::given_flow(rec);
    if (is_unset(P) || n < 1 || n > 3) return false;
    static constexpr Real share[3] = {Real(0.95), Real(0.9), Real(0.7)};
    e = share[n - 1] * P + (1 - share[n - 1]) * S;
    return true;
}

// While LW_BISECTION is false this picks the even passes from 4 on and every one of the last
// three: with a budget of 20 these are 4, 6, ... 16, then 18, 19 and 20.
bool bisect(const JobControl& job, int n) {
    return n > 3 && (n % 2 == 0 || job.i(JC::MAX_SPLIT_ITERATIONS) - n < 3 || LW_BISECTION);
}

// The current flow of node N in the settling loop, its flow change and the flow it keeps.
Real node_flow(int n) {
    // The settling loop's own flow comes first; the node record serves only while that array is
    // absent or does not reach N.
    if (n >= 1 && n <= MOD_V_Q.q_node.size() && bool(MOD_V_Q.exists)) return MOD_V_Q.q_node(n);
    NodeRecord nd;
    MD_NODE(n, nd);
    return nd.flow;
}
Real node_change(int n) {
    return n >= 1 && n <= MOD_V_Q.q_dist.size() ? MOD_V_Q.q_dist(n) : Real(0);
}
// The reserve is 0.1 percent of the node's flow, capped at KEEP_MAX: 5 for a flow of 5000, 10 for
// 20000.
Real node_keep(int n) {
    NodeRecord nd;
    MD_NODE(n, nd);
    return std::min(KEEP_SHARE * nd.flow, KEEP_MAX);
}

Real mean3(const LwWork& w) {
    return (w.history(1) + w.history(2) + w.history(3)) / 3;
}

} // namespace

// Scales the entries by E / S: 10 and 20 spread to 90 become 30 and 60. For a positive E without a
// pattern to scale, entries 2 to N are set to 1 first, and S, a reference, changes with them. The
// NO_FLOW test also keeps the division away from a sum of 0.
Real LW_SPREAD(const LwRecord& rec, LwWork& w, Real E, Real& S) {
    const int N = segments(rec);
    if (E > 0 && std::abs(S) <= NO_FLOW) {
        for (int k = 2; k <= N; ++k) w.seg_q(k) = 1;
        S = N - 1;
    }
    const Real f = std::abs(S) <= NO_FLOW ? Real(0) : E / S;
    Real sum = 0;
    for (int k = 1; k <= N; ++k) {
        w.seg_q(k) *= f;
        sum += w.seg_q(k);
    }
    return sum;
}

void LW_Q_CON(JobControl& job, const NodeRecord&, const LwRecord& rec, LwWork& w,
              LateralResult& res, MSG_FLAGS&) {
    // Both values are copied now because w.computed is zeroed below and then carries the estimate.
    const Real Qc = w.computed, Qa = w.assumed;
    // 1.
    for (int i = 4; i >= 2; --i) w.history(i) = w.history(i - 1);
    w.history(1) = Qc;
    // 2.
    if (LWF::old_river(rec)) {
        // A diversion share needs no bracket: the computed flow is taken as it is, all of it in
        // segment 1 (entry 2).
        w.seg_q(2) = Qc;
        w.assumed = Qc;
        return;
    }
    const int N = segments(rec);
    // 3. The smallest difference of the stages at the structure's end, on each side.
    if (N >= 1) {
        // The fractions at the smallest positive and negative stage difference enclose the
        // fraction at which the two stages would meet; LW_Q_CON_SUB works between them.
        const Real D = w.seg_hw_stage(N) - w.seg_tw_stage(N);
        if (D >= 0 && std::abs(D) < w.diff_pos) {
            w.diff_pos = std::abs(D);
            w.frac_pos = w.fraction;
        } else if (D < 0 && std::abs(D) < w.diff_neg) {
            w.diff_neg = std::abs(D);
            w.frac_neg = w.fraction;
        }
    }
    // 4. The bracket.
    const Real sub = res.VALUE(LWR::SUBMERGENCE);
    // The answer is taken to lie between assumed and computed flow. With a bracket of 0 to 500, Qa
    // = 100 and Qc = 300 it becomes 100 to 300. The counters are raised before the bound moves,
    // since they count computed flows that fall outside the old bracket, and a pass on the other
    // side resets them. Each bound remembers the submergence of the pass that set it.
    if (Qc > Qa) {
        w.count_lower = 0;
        if (Qc > w.upper) ++w.count_upper;
        w.lower = std::max(w.lower, Qa);
        if (w.lower == Qa) w.sub_lower = sub;
        w.upper = std::min(w.upper, Qc);
        if (w.upper == Qc) w.sub_upper = sub;
    } else {
        w.count_upper = 0;
        if (Qc < w.lower) ++w.count_lower;
        w.upper = std::min(w.upper, Qa);
        if (w.upper == Qa) w.sub_upper = sub;
        w.lower = std::max(w.lower, Qc);
        if (w.lower == Qc) w.sub_lower = sub;
    }
    // 5.
    w.computed = 0;
    // S sums the flows just computed, T those this pass started from; their mix damps the step to
    // the next assumption.
    Real S = 0, T = 0;
    for (int k = 1; k <= N; ++k) {
        S += w.seg_q(k);
        T += w.seg_q_prev(k);
    }
    // 6.
    const bool norm = LWF::simple(rec) || (LWF::rating(rec) && !LWF::rating_with_structure(rec)) ||
                      is_unset(w.sub_upper) || is_unset(w.sub_lower) ||
                      (w.sub_upper < DROWNED && w.sub_lower < DROWNED);
    if (norm)
        LW_Q_CON_NORM(job, rec, w, S, T, Qc);
    else
        LW_Q_CON_SUB(job, rec, w, res, S, T);
    const Real F = w.computed;

    // 7. Neither reach gives more than it carries less what it keeps.
    const int h1 = LWF::hw_n(rec) >= 1 ? LWF::hw_node(rec, 1) : 0;
    // Rh and Rt are the flows still in each reach as the walk goes on, mh and mt what must stay
    // there.
    Real Rh = h1 ? node_flow(h1) : Real(0), mh = h1 ? node_keep(h1) : Real(0);
    int hw_prev = h1;
    const bool tw_reach = LWF::tailwater_reach(rec) && LWF::tw_n(rec) >= 1;
    const int t1 = tw_reach ? LWF::tw_node(rec, 1) : 0;
    Real Rt = tw_reach ? node_flow(t1) : UNLIMITED, mt = tw_reach ? node_keep(t1) : Real(0);
    int tw_prev = t1;
    // Entry k + 1 belongs to segment k, hence the end at N - 1. A node's flow change is added
    // once, when the walk first meets that node.
    for (int k = 1; k < N; ++k) {
        const int hn = LWF::seg_hw_node(rec, k);
        if (hn != hw_prev && hn >= 1) {
            Rh += node_change(hn);
            mh = node_keep(hn);
            hw_prev = hn;
        }
        if (tw_reach) {
            const int tn = LWF::seg_tw_node(rec, k);
            if (tn != tw_prev && tn >= 1) {
                Rt += node_change(tn);
                mt = node_keep(tn);
                tw_prev = tn;
            }
        }
        // Positive flow leaves the headwater reach and joins the other side, negative flow the
        // reverse. With Rh = 100 and mh = 0.1 an entry of 120 is cut to 99.9.
        Real& q = w.seg_q(k + 1);
        if (q >= 0) {
            if (q <= Rh - mh) {
                Rh -= q;
            } else {
                q = std::max(Rh - mh, Real(0));
                Rh = mh;
            }
            Rt += q;
        } else {
            if (q >= mt - Rt) {
                Rt += q;
            } else {
                q = std::min(mt - Rt, Real(0));
                Rt = mt;
            }
            Rh -= q;
        }
    }
    // 8, 9. What a limit took from one direction is taken from the other as well.
    LW_Q_SUM(rec, w, res);
    const Real G = w.computed;
    // Suppose +100 and -50 give F = 50 and the limit cuts the first to 70. G is then 20, H is 30
    // and f = (50 - 30) / 50 = 0.4, so the inflow shrinks to -20 and the net flow is 50 again. H
    // is held to s so that no entry changes sign.
    if (G != F) {
        const Real H = std::abs(F - G);
        const bool inflows = F > G;
        Real s = 0;
        for (int k = 1; k <= N; ++k)
            if (inflows ? w.seg_q(k) < 0 : w.seg_q(k) > 0) s += std::abs(w.seg_q(k));
        if (s > NO_FLOW) {
            const Real f = (s - std::min(H, s)) / s;
            for (int k = 1; k <= N; ++k)
                if (inflows ? w.seg_q(k) < 0 : w.seg_q(k) > 0) w.seg_q(k) *= f;
        }
        LW_Q_SUM(rec, w, res);
    }
}

void LW_Q_CON_NORM(const JobControl& job, const LwRecord& rec, LwWork& w, Real S, Real T, Real QC) {
    const int n = job.i(JC::PASS_COUNTER);
    // References, so a widened bracket stays in the work record for the following passes.
    Real& U = w.upper;
    Real& L = w.lower;
    // 1, 2.
    Real e = 0;
    if (!given_blend(rec, n, S, e)) {
        if (bisect(job, n))
            e = (L + U) / 2;
        else if (n < 6)
            e = Real(0.3) * T + Real(0.7) * S;
        else
            e = Real(0.25) * (L + S + T + U);
    }
    // 3.
    Real sum = LW_SPREAD(rec, w, e, S);
    // 4. A bracket the computed flow keeps leaving widens.
    if (w.count_upper >= 8)
        U = mean3(w);
    else if (w.count_upper >= 6 && QC > U)
        U = std::min(U * (U < 0 ? Real(0.8) : Real(1.2)), (QC + U) / 2);
    else if (w.count_upper >= 4 && QC > U)
        U = std::min(U * (U < 0 ? Real(0.95) : Real(1.05)), (QC + U) / 2);
    // The factor depends on the sign so that the bound always moves outward, at most half way to
    // QC. With L = 100, QC = 40 and a count of 6, L becomes max(80, 70) = 80.
    if (w.count_lower >= 8)
        L = mean3(w);
    else if (w.count_lower >= 6 && QC < L)
        L = std::max(L * (L < 0 ? Real(1.2) : Real(0.8)), (QC + L) / 2);
    else if (w.count_lower >= 4 && QC < L)
        L = std::max(L * (L < 0 ? Real(1.05) : Real(0.95)), (QC + L) / 2);
    // 5.
    bool moved = false;
    if (e > U || e < L) {
        e = (U + L) / 2;
        moved = true;
    }
    // 6.
    Real target = e;
    // After three computed flows beyond the same bound the estimate is dropped for that bound
    // itself, as widened above.
    if (w.count_lower >= 3)
        target = L;
    else if (w.count_upper >= 3)
        target = U;
    const bool keep = w.count_lower < 3 && w.count_upper < 3 && !moved && sum >= L && sum <= U;
    if (!keep) sum = LW_SPREAD(rec, w, target, sum);
    w.computed = sum;
}

void LW_Q_CON_SUB(const JobControl& job, const LwRecord& rec, LwWork& w, const LateralResult& res,
                  Real S, Real T) {
    const int n = job.i(JC::PASS_COUNTER);
    // The two fractions replace the flow bracket here; the result is not held to w.lower and
    // w.upper.
    const Real QA = LW_Q_FRAC(rec, res, w.frac_neg);
    const Real QB = LW_Q_FRAC(rec, res, w.frac_pos);
    Real e = 0;
    if (bisect(job, n))
        e = (QA + QB) / 2;
    else if (!given_blend(rec, n, S, e))
        e = n < 6 ? Real(0.3) * T + Real(0.7) * S : Real(0.25) * (QB + S + T + QA);
    w.computed = LW_SPREAD(rec, w, e, S);
}

Real LW_Q_FRAC(const LwRecord& rec, const LateralResult& res, Real F) {
    // With Q1 = 1000, a tailwater reach flow of 500 and F = 0.8 the result is 1000 - 1500 * 0.2 =
    // 700; without a tailwater reach it is 800. F = 0 with a tailwater reach gives minus that
    // reach's whole flow, F = 1 gives Q1.
    const Real Q1 = res.VALUE(LWR::HW_Q_FIRST);
    if (LWF::tailwater_reach(rec)) return Q1 - (Q1 + res.VALUE(LWR::TW_Q_FIRST)) * (1 - F);
    return F * Q1;
}
