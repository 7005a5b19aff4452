/*
 * Works out the water a reach exchanges with a groundwater body, stretch by stretch. BCKWTR_GW
 * finds the connection of the node's reach, lets GW_LOSS compute channel and overbank apart, and
 * puts their sum into the connection's series in MOD_TOV_BEST. GW_SUM adds a series up to its
 * total. GW_OPTIMIZE compares the series with the values kept per node from the pass before and
 * then overwrites those, so it has to run after the steps of a pass.
 */
#include "profile/groundwater.hpp"

#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"

#include <algorithm>
#include <cmath>

namespace {

// A width, weight or length that is missing counts as none.
Real or_zero(Real v) {
    return (within_markers(v)) ? v : Real(0);
}

bool has_node(int n) {
    return n >= 1 && n <= MOD_DATA.NODE.size();
}

// The flow at a node in the current pass.
Real node_flow(int n) {
    if (n >= 1 && n <= MOD_V_Q.q_node.size()) return MOD_V_Q.q_node(n);
    return has_node(n) ? MOD_DATA.NODE(n).flow : Real(0);
}

} // namespace

// The smallest of the stated number and the sizes of the input and result lists, so a k from 1 up
// to it is valid in both; a negative number gives 0.
int GW_COUNT() {
    return std::max(
        0, std::min<int>(MOD_TOV_BEST.n_ground,
                         std::min(MOD_UN_DATA.ground.size(), MOD_TOV_BEST.cur.ground.size())));
}

GwConnection GW_CONNECTION(int k) {
    const GroundRecord& d = MOD_UN_DATA.ground(k);
    GwConnection c;
    c.first_node = d.first_index;
    c.last_node = d.last_index;
    c.reach = has_node(d.node) ? MOD_DATA.NODE(d.node).reach : 0;
    c.level = d.level;
    // A zero denominator gives no conductance, and with it no interflow.
    c.conductance = d.conductance_den != 0 ? d.conductance_num / d.conductance_den : Real(0);
    return c;
}

void GW_LOSS(Real COND, Real WS1, Real WS2, Real GW1, Real GW2, Real W1, Real W2, Real CAP1,
             Real CAP2, Real LEN, Real& Q) {
    Q = 0;
    if (!below_unset(LEN)) return; // no length, or not a number
    // A river above the groundwater loses at most the cap per unit of width; a river below
    // gains without limit.
    const Real wa = std::max(W1, Real(0.001)), wb = std::max(W2, Real(0.001));
    // A drop of 2 at width 50 with a cap of 50 is cut to 50 / 50 = 1; a negative drop, where the
    // river gains, is not cut.
    Real da = WS1 - GW1, db = WS2 - GW2;
    if (da > 0) da = std::min(da, CAP1 / wa);
    if (db > 0) db = std::min(db, CAP2 / wb);
    // Mean of width times drop at the two ends, times length and conductance: widths 50 and 30,
    // drops 1 and -2, length 100 and conductance 0.01 give (-60 + 50) * 0.5 = -5, a gain.
    Q = (wb * db + wa * da) * (LEN * Real(0.5) * COND);
}

void BCKWTR_GW(int node, const SectionSummary& ss, const XS_HYD_STATE& prev,
               const XS_HYD_STATE& cur) {
    if (!has_node(node)) return;
    const int reach = MOD_DATA.NODE(node).reach;
    const int count = GW_COUNT();
    int k = 0;
    GwConnection c;
    for (int j = 1; j <= count && k == 0; ++j) {
        c = GW_CONNECTION(j);
        if (c.reach == reach) k = j;
    }
    if (k == 0) return;

    // End a is the current section, end b the one the step came from.
    const XS_HYD_STATE& a = cur;
    const XS_HYD_STATE& b = prev;
    const Real ch_a = or_zero(a.TW(3)), ch_b = or_zero(b.TW(3));
    const Real ob_a = or_zero(a.TW(2)) + or_zero(a.TW(4));
    const Real ob_b = or_zero(b.TW(2)) + or_zero(b.TW(4));
    // The overbank length weighted by the overbank flows of both ends.
    const Real wl = or_zero(a.Q(2)) + or_zero(b.Q(2)), wr = or_zero(a.Q(4)) + or_zero(b.Q(4));
    const Real weights = wl + wr;
    // Lengths 100 and 200 with flows 30 and 10 give (3000 + 2000) / 40 = 125; without overbank
    // flow the overbank interflow is zero.
    const Real ob_len =
        weights > 0 ? (or_zero(ss.len(1)) * wl + or_zero(ss.len(3)) * wr) / weights : Real(0);

    Real q_ch = 0, q_ob = 0;
    // Each width is passed as its own cap, so a losing drop counts for at most 1.
    GW_LOSS(c.conductance, a.WSEL, b.WSEL, c.level, c.level, ch_a, ch_b, ch_a, ch_b, ss.len(2),
            q_ch);
    GW_LOSS(c.conductance, a.WSEL, b.WSEL, c.level, c.level, ob_a, ob_b, ob_a, ob_b, ob_len, q_ob);
    const Real q = q_ch + q_ob;

    TovGround& r = MOD_TOV_BEST.cur.ground(k);
    if (node == c.first_node) {
        r.v(GW_RES::WS_FIRST) = a.WSEL;
        r.v(GW_RES::GW_FIRST) = c.level;
    }
    if (node == c.last_node - 1) {
        r.v(GW_RES::WS_LAST) = b.WSEL;
        r.v(GW_RES::GW_LAST) = c.level;
    }
    const int p = node - c.first_node + 1;
    if (p >= 2 && p <= c.nodes() && p <= r.series.size()) r.series(p) = q;
}

void GW_SUM_A() {
    const int count = GW_COUNT();
    if (count >= 1) GW_SUM(count, MOD_TOV_BEST.cur.ground);
}

void GW_SUM(int count, Vec1<TovGround>& results) {
    for (int k = 1; k <= std::min<int>(count, results.size()); ++k) {
        TovGround& r = results(k);
        const int n = std::min<int>(GW_CONNECTION(k).nodes(), r.series.size());
        Real total = 0;
        for (int p = 2; p <= n; ++p) total += r.series(p);
        r.v(GW_RES::TOTAL) = total;
    }
}

void GW_OPTIMIZE(JobControl&, int count, Vec1<TovGround>& results, Vec1<Real>& interflow,
                 bool ITERATION_LIMIT, bool& SETTLED, MSG_FLAGS& flags) {
    SETTLED = true;
    auto unsettled = [&] {
        SETTLED = false;
        if (ITERATION_LIMIT) flags.warning(GW_WARNING) = FLAG_ON;
    };
    Real sum_old = 0, sum_new = 0;
    for (int k = 1; k <= std::min<int>(count, results.size()); ++k) {
        const GwConnection c = GW_CONNECTION(k);
        const TovGround& r = results(k);
        const int n = std::min<int>(c.nodes(), r.series.size());
        for (int p = 2; p <= n; ++p) {
            const int node = c.first_node + p - 1;
            if (node < 1 || node > interflow.size()) continue;
            const Real old_q = interflow(node), new_q = r.series(p);
            const Real m = std::max(std::abs(old_q), std::abs(new_q));
            const Real change = std::abs(old_q - new_q);
            const Real q = std::abs(node_flow(node));
            // At a node flow of 1000, going from 10 to 16 is unsettled: the change of 6 reaches
            // 0.5% of the flow (5) and 20% of the interflow (3.2). Going from 50 to 56 passes, as
            // 6 is under 20% of 56.
            if (m >= GW_SETTLE_SIZE &&
                (change >= GW_SETTLE_FLOW * q ||
                 (change >= GW_SETTLE_FLOW_SMALL * q && change >= GW_SETTLE_SHARE * m)))
                unsettled();
            interflow(node) = new_q;
            sum_old += std::abs(old_q);
            sum_new += std::abs(new_q);
        }
    }
    const Real b = std::max(sum_old, sum_new);
    // Absolute sums keep gains and losses from cancelling; totals of 10 and 13 differ by 3, more
    // than 20% of 13.
    if (b >= 1 && std::abs(sum_old - sum_new) >= GW_SETTLE_TOTAL * b) unsettled();
}
