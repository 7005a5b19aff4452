/*
 * Runs the gates of navigation dams in the network. UN_NAV_GATE_OPEN finds the dam's record and
 * UN_NAV_GO refreshes it with the stages and flows at the pool and the hinge point. At iteration 0
 * decide then chooses whether to raise or lower the gates, and towards which flow. The gates first
 * go as far as their rates allow in the step; WI_UN_NAV_GET_Q, reached through
 * nav_dam_structure_flow, then searches for the setting that passes the target. All of this is
 * passed on in NavDamRecord, so the decision has to come before the flow evaluation of the same
 * step.
 */
#include "unsteady/solver/navigation_dams.hpp"

#include "shell/constants.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/mod_data.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int SEARCH_TRIALS = 30;
constexpr Real SECONDS_PER_MINUTE = 60;

// Takes the points as pairs (xa, ya) and (xb, yb), while INTRPT wants both abscissas first; keep
// the pairs together when adding a call.
Real lin(Real xa, Real ya, Real xb, Real yb, Real x) {
    Real y = 0;
    INTRPT(xa, xb, x, ya, yb, y);
    return y;
}

// The parameters of set k as reals P0 .. P14.
struct Params {
    // Starts at zero, so a set that does not exist reads as zeros throughout.
    Real P[NAV_PARAMETERS]{};
};

// A parameter set by what its reals mean (P0 .. P14 at P[0] .. P[14]). The rules presume the
// levels ordered from high to low, P0 highest and P8 lowest, and compare with them as given
// also where the input does not order them so.
struct NavSet {
    // Borrowed, not owned: the array behind it must outlive the NavSet, and copying a NavSet
    // copies just the pointer.
    const Real* P;
    // Above it the target flow is unlimited.
    Real open_river() const { return P[0]; }
    // The upper levels (P1 .. P3, from high to low), the middle level (P4) and the lower levels
    // (P5, the top of the low band, then P6 .. P8, from high to low).
    Real upper_top() const { return P[1]; }
    Real upper_mid() const { return P[2]; }
    Real upper_bottom() const { return P[3]; }
    Real middle() const { return P[4]; }
    Real lower_top() const { return P[5]; }
    Real lower_high() const { return P[6]; }
    Real lower_mid() const { return P[7]; }
    Real lower_bottom() const { return P[8]; }
    // In the first set the reference flow at or above which the second set takes over; in
    // every set the flow the target approaches at the open-river level.
    Real set_flow() const { return P[9]; }
    // The raise factors (the first for the higher band) and the lower factors (the first for
    // the lower band).
    Real raise_factor_high() const { return P[10]; }
    Real raise_factor() const { return P[11]; }
    Real lower_factor_low() const { return P[12]; }
    Real lower_factor() const { return P[13]; }
    // The floor flow the target approaches in the lowest bands.
    Real floor_flow() const { return P[14]; }
};
Params params(const NavDamRecord& d, int k) {
    Params p;
    // decide asks for three sets whatever the dam has, so a missing one must come back as zeros
    // here; its rules then test n_sets before they use it.
    if (k < 1 || k > d.control.size()) return p;
    const NavControlEntry& e = d.control(k);
    // The record keeps the levels in a(1) .. a(9), which become P0 .. P8, and the flows and
    // factors in b, so that P9 is b(1) and P14 is b(6).
    for (int n = 0; n < 9; ++n) p.P[n] = e.a(n + 1);
    for (int n = 9; n < NAV_PARAMETERS; ++n) p.P[n] = e.b(n - 8);
    return p;
}

// The section of one of the nodes a dam reads: they have one, or the dam cannot be run.
int dam_section(int node, int dam_node, const char* what) {
    // The description is built inside the lambda, so the text is put together when section_of asks
    // for it and not at each reading.
    return section_of(node, [&] {
        return std::string(what) + " of the navigation dam at node " + std::to_string(dam_node);
    });
}

// Weighted stage and flow at the pool section (Zp, Qp) and at the hinge point (Zh, Qh).
struct DamReadings {
    Real Zp = 0, Qp = 0, Zh = 0, Qh = 0;
};
DamReadings read_dam(int node, const NavDamRecord& d) {
    DamReadings r;
    const int pool = dam_section(node - 1, node, "the pool section, the node before the dam");
    r.Zp = weighted_stage(pool);
    r.Qp = weighted_flow(pool);
    // With a single parameter set or no hinge node the pool stands in for the hinge point, so the
    // hinge rules in decide then act on the pool's own stage and flow.
    if (d.n_sets <= 1 || d.hinge_node < 1) {
        r.Zh = r.Zp;
        r.Qh = r.Qp;
    } else {
        const int hinge = dam_section(d.hinge_node, node, "the hinge point");
        r.Zh = weighted_stage(hinge);
        r.Qh = weighted_flow(hinge);
    }
    return r;
}

// Sum of the weighted flows at the listed nodes; an empty list gives 0.
Real reference_flow(const NavDamRecord& d) {
    Real sum = 0;
    for (int i = 1; i <= std::min<int>(d.n_list, NAV_LIST_MAX); ++i)
        sum += weighted_flow(dam_section(d.list(i), d.node, "a reference-flow node"));
    return sum;
}

void pool_limits(const NavDamRecord& d, Real Qh, Real& zmax, Real& zmin) {
    // One point makes no curve. The limits then lie beyond any real stage, so the comparisons with
    // Zmax and Zmin in decide do not hold the pool to anything.
    if (d.n_curve < 2) {
        zmax = UNSET;
        zmin = -UNSET;
        return;
    }
    Fix1<Real, NAV_CURVE_MAX> x{}, up{}, lo{};
    for (int i = 1; i <= d.n_curve; ++i) {
        x(i) = d.curve_flow(i);
        up(i) = d.curve_upper(i);
        lo(i) = d.curve_lower(i);
    }
    I4 k = 1;
    ARAY_INT(Span1<const Real>(x.data(), d.n_curve), Span1<const Real>(up.data(), d.n_curve),
             d.n_curve, Qh, k, zmax);
    // Set back to 1 so that the second lookup does not depend on what the first left in k.
    k = 1;
    ARAY_INT(Span1<const Real>(x.data(), d.n_curve), Span1<const Real>(lo.data(), d.n_curve),
             d.n_curve, Qh, k, zmin);
}

// A clock time hhmm as hours.
Real clock_hours(Real hhmm) {
    // The hundreds are the hours and the rest the minutes: 1330 gives h = 13 and 30 / 60, so 13.5.
    const Real h = std::trunc(hhmm / 100);
    return h + (hhmm - 100 * h) / 60;
}

GatedStructure dam_structure(IwRecord& iw) {
    return gated_structure(iw);
}

// The decision part of one step (iteration 0, time argument 0 or more).
void decide(const GateOperationState& s, const DamReadings& v, IwRecord& iw, NavDamRecord& d) {
    const Real Zp = v.Zp, Qp = v.Qp, Zh = v.Zh, Qh = v.Qh;
    const Real Qr = reference_flow(d);
    Real Zmax = 0, Zmin = 0;
    pool_limits(d, Qh, Zmax, Zmin);
    // Marks left from an earlier step are the starting point: a move that has not reached its
    // target goes on until a rule here or the flow search takes the mark away.
    bool raise = bool(d.raise), lower = bool(d.lower), decision = bool(d.decision);
    const int n = d.n_sets;
    const Params p1 = params(d, 1), p2 = params(d, 2), p3 = params(d, 3);
    const NavSet s1{p1.P}, s2{p2.P}, s3{p3.P};
    // Read before d.second_set is overwritten below; the limit on leaving the second set needs the
    // old value.
    const bool second_before = bool(d.second_set);
    int active = 1;
    bool pool = false;
    // The second set brings the pool rules with it. The pool mode switch further down can bring
    // them in with the first set still active.
    if (n >= 2 && Qr >= s1.set_flow()) {
        active = 2;
        d.second_set = true;
        pool = true;
    } else {
        d.second_set = false;
    }
    if (bool(d.pool_mode)) pool = true;
    const NavSet P = active == 2 ? s2 : s1;
    Real Th = d.raise_target, Tl = d.lower_target, T = d.target_flow;
    bool bound_governs = false;
    // Raising means a larger gate setting and more flow, not a higher pool. The two marks exclude
    // each other, so each helper clears the other one.
    auto do_raise = [&] {
        raise = true;
        lower = false;
    };
    auto do_lower = [&] {
        lower = true;
        raise = false;
    };

    // Without a schedule the rules run at each step. They are applied in order and a later one
    // overrides an earlier one, so their sequence is part of the result.
    if (!bool(d.scheduled)) {
        if (!pool) {
            if (Zh < P.upper_bottom() && Zh <= P.lower_top()) {
                do_lower();
                Tl = std::min(Qp, Qh) * P.lower_factor();
            }
            if (Zh >= P.upper_bottom()) {
                do_raise();
                Th = std::max(Qp, Qh) * P.raise_factor();
            }
            // Cancels a raise when the flow at the hinge is already well below that at the pool:
            // with a factor of 0.9 and Qp = 1000, a Qh of 850 does it, one of 950 does not.
            if (Zh < P.upper_mid() && Qh < P.lower_factor() * Qp) raise = false;
            if (Zh > P.lower_high() && Qh > P.raise_factor() * Qp) lower = false;
            // A pool at its upper limit brings the raise back after the cancelling above, provided
            // the hinge stands above the middle level; the next rule mirrors this at the lower
            // limit.
            if (Zp >= Zmax && Zh > P.middle()) {
                do_raise();
                Th = std::max(Qp, Qh) * P.raise_factor();
            }
            if (Zp <= Zmin && Zh < P.middle()) {
                do_lower();
                Tl = std::min(Qp, Qh) * P.lower_factor();
            }
            if (Zp >= Zmin && Zh > P.lower_high() && Qh > P.raise_factor_high() * Qp) {
                do_raise();
                Th = std::max(Qp, Qh) * P.raise_factor();
            }
            if (Zp <= Zmax && Zh < P.upper_mid() && Qh < P.lower_factor_low() * Qp) {
                do_lower();
                Tl = std::min(Qp, Qh) * P.lower_factor();
            }
            // The last word belongs to these two: a strong difference between hinge and pool flow
            // stops a move that would work against it, whichever rule asked for it.
            if (Zh > P.lower_mid() && Qh > P.raise_factor_high() * Qp) lower = false;
            if (Zh < P.upper_top() && Qh < P.lower_factor_low() * Qp) raise = false;
        } else {
            if (Zp >= P.upper_mid()) {
                do_raise();
                Th = P.raise_factor_high() * Qp;
            }
            if (Zp <= P.lower_high()) {
                do_lower();
                Tl = P.lower_factor_low() * Qp;
            }
            // Comes after the stage rules so that a pool flow short of the reference flow replaces
            // their target by one taken from the reference flow.
            if (Zp >= P.upper_bottom() && Qp < Qr) {
                do_raise();
                Th = P.raise_factor() * Qr;
            }
            if (Zp <= P.lower_top() && Qr < Qp) {
                do_lower();
                Tl = P.lower_factor() * Qr;
            }
            if (Zp < P.upper_mid() && Qr < P.lower_factor() * Qp) raise = false;
            if (Zp > P.lower_high() && Qr > P.raise_factor() * Qp) lower = false;
        }
    } else {
        const Real t = s.time;
        const Real I = d.decision_interval, C = d.check_interval;
        bool now = false;
        if (t >= d.next_decision) {
            now = true;
            // Uses the old decision time, so it must come before that time is advanced. With a
            // decision due at 6, I = 6 and C = 1, the next check is at 7 and the next decision at
            // 12. Counting from the due time and not from t keeps the schedule from drifting.
            d.next_check = d.next_decision + C;
            d.next_decision = d.next_decision + I;
        } else if (bool(d.checks) && d.next_check <= t && t <= d.next_decision - 0.5f * C) {
            // Weight of the forecast, near 0 just after a decision and rising towards 1 as the
            // next one comes near. With I = 6 and 3 hours left it is 1 - 0.5^2.5, about 0.82.
            const Real w = std::clamp(Real(1) - std::pow((d.next_decision - t) / I, Real(2.5)),
                                      Real(0), Real(1));
            const Real elapsed = I - (d.next_decision - t);
            // Stretches the change since the last decision to a whole interval, damped by w. With
            // I = 6, elapsed = 3, w = 0.82 and a rise from 10.0 to 10.2 the forecast is 10.2 + 0.2
            // * 2 * 0.82, about 10.53. With no time elapsed the stage itself is returned, which
            // avoids the division by zero.
            auto forecast = [&](Real Z, Real Zo) {
                return elapsed > 0 ? Z + (Z - Zo) * (I / elapsed) * w : Z;
            };
            // Stages already outside the band call for an early decision at once, unless the pool
            // stands where the third or second set speaks against the move; the forecasts count
            // only while the hinge is still inside.
            if (Zh < P.lower_high() && !(n >= 3 && Zp > s3.lower_high()))
                now = true;
            else if (Zh > P.upper_mid() && (n < 2 || Zp >= s2.upper_mid()))
                now = true;
            else if (Qr >= P.set_flow())
                now = true;
            else {
                const Real Fh = forecast(Zh, d.hinge_stage_decision);
                if (Zh <= P.middle() && Fh <= P.lower_high() && (n < 3 || Zp <= s3.lower_high()))
                    now = true;
                if (Zh >= P.middle() && Fh >= P.upper_mid() && (n < 2 || Zp >= s2.upper_mid()))
                    now = true;
            }
            const Real Fp = forecast(Zp, d.pool_stage_decision);
            // The further sets watch the pool: the third for a pool too high, the second for one
            // too low.
            if (n >= 3 && !now) {
                if (Zp > s3.upper_mid())
                    now = true;
                else if (Zp >= s3.middle() && Fp >= s3.upper_mid())
                    now = true;
            }
            if (n >= 2 && !now) {
                if (Zp < s2.lower_high())
                    now = true;
                else if (Zp <= s2.middle() && Fp <= s2.lower_high())
                    now = true;
            }
            // Moved on only when an early decision is taken. Otherwise the check time stays in the
            // past and the check is repeated at each following step.
            if (now) d.next_check = t + C;
        }
        if (now) {
            // The readings of the previous decision are saved first, because the lines below
            // replace them with the present ones.
            const Real Qho = d.hinge_flow_decision, Zho = d.hinge_stage_decision;
            const Real Zpo = d.pool_stage_decision;
            d.hinge_flow_decision = Qh;
            d.hinge_stage_decision = Zh;
            d.pool_inflow_decision = Qp;
            d.pool_stage_decision = Zp;
            // Assumes the same change once more: 10.0 at the last decision and 10.2 now give 10.4.
            const Real Zhf = 2 * Zh - Zho, Zpf = 2 * Zp - Zpo;
            decision = true;
            if (!pool) {
                Real T3 = 0, T2 = 0;
                if (n >= 3)
                    T3 = nav_target(s3.P, {Zp, Zpf, Zpo, Qp, Qh, Qr, Qho, false},
                                    NavTargetUse::RESERVE_MIN);
                if (n >= 2)
                    T2 = nav_target(s2.P, {Zp, Zpf, Zpo, Qp, Qh, Qr, Qho, false},
                                    NavTargetUse::RESERVE_MAX);
                T = nav_target(P.P, {Zh, Zhf, Zho, Qh, Qr, Qr, Qho, false}, NavTargetUse::HINGE);
                // The third set gives the least and the second the greatest target. With T = 900,
                // T3 = 1000 and T2 = 1500 the result is 1000. The upper bound is applied last and
                // so wins if the two cross. A bound that does not govern is kept in the record as
                // a reserve.
                if (n >= 3) {
                    if (T3 < T) {
                        d.min_in_reserve = true;
                        d.reserve_min = T3;
                    } else {
                        T = T3;
                        bound_governs = true;
                    }
                }
                if (n >= 2) {
                    if (T2 > T) {
                        d.max_in_reserve = true;
                        d.reserve_max = T2;
                    } else {
                        T = T2;
                        bound_governs = true;
                    }
                }
            } else {
                T = nav_target(P.P, {Zp, Zhf, Zho, Qp, Qr, Qr, Qho, bool(d.pool_mode)},
                               NavTargetUse::POOL);
            }
            // On the return from the second set to the hinge rules the target may not drop below
            // 0.8 of the hinge flow at the previous decision: with 1000 then, a target of 700
            // becomes 800.
            if (second_before && !pool) T = std::max(T, Real(0.8f) * Qho);
            if (T > Qp)
                do_raise();
            else if (T < Qp)
                do_lower();
        }
    }

    Real g = d.setting;
    if (decision || raise || lower) {
        Real up = 0, down = 0;
        nav_step_settings(g, dam_structure(iw), step_in_force().seconds, up, down);
        d.opening_step_setting = static_cast<R4>(up);
        d.closing_step_setting = static_cast<R4>(down);
        // Goes to the full rate step in the chosen direction. The flow search comes back from
        // there if the flow overshoots the target.
        if (raise) g = up;
        if (lower) g = down;
        // The pool is beyond its limit and the move heads back towards it, so the setting is to be
        // found with the headwater at the limit stage. Left out when a bound of the second or
        // third set governs the target.
        if (!bound_governs && raise && Zp > Zmax && Zh > P.upper_bottom()) {
            d.pool_limit = true;
            d.pool_limit_stage = static_cast<R4>(Zmax);
        }
        if (!bound_governs && lower && Zp < Zmin && Zh < P.lower_top()) {
            d.pool_limit = true;
            d.pool_limit_stage = static_cast<R4>(Zmin);
        }
    }
    d.raise = raise;
    d.lower = lower;
    // Separate copies for the flow search, which takes them over at iteration 0.
    d.raise_search = raise;
    d.lower_search = lower;
    // The maximum is applied last, so it wins if the two limits cross.
    d.setting = static_cast<R4>(std::min(std::max(g, Real(d.min_setting)), Real(d.max_setting)));
    d.raise_target = static_cast<R4>(Th);
    d.lower_target = static_cast<R4>(Tl);
    d.target_flow = static_cast<R4>(T);
    d.decision = decision;
}

} // namespace

// Matches by node and takes attached dams only; the pointer leads into the shared store, so
// changes through it are lasting. Null when the structure has no such dam.
NavDamRecord* nav_dam_of(const IwRecord& iw) {
    auto& st = MOD_UN_STRUCT::store();
    for (int k = 1; k <= st.dam.size(); ++k)
        if (st.dam(k).node == iw.F.node && bool(st.dam(k).attached)) return &st.dam(k);
    return nullptr;
}

// Picks the rule by where the stage Z lies: above P3, below P5, or in the band between. Qa and Qb
// are the flows it weighs, Zo the earlier stage and Zf the forecast one. The result may be UNSET,
// which stands for an unlimited flow.
Real nav_target(const Real* values, const NavTargetInputs& in, NavTargetUse use) {
    const NavSet P{values};
    const Real Z = in.Z, Zf = in.Zf, Zo = in.Zo, Qa = in.Qa, Qb = in.Qb;
    const Real mx = std::max(Qa, Qb), mn = std::min(Qa, Qb);
    Real T = 0;
    if (Z > P.upper_bottom()) {
        Real B = 0;
        // A stage that has not fallen, or a Qa no greater than Qb, takes the larger flow.
        // Otherwise the base moves from Qa to Qb as the forecast sinks from P2 to P3.
        if (Zo <= Z || Qa <= Qb) {
            B = mx;
            // The lower bound must not ignore a larger reference flow, but lets it in gradually:
            // with B = 800, Qr = 1000, P3 = 10 and P2 = 11, a stage of 10.5 gives 900.
            if (use == NavTargetUse::RESERVE_MIN && B < in.Qr)
                B = Z < P.upper_mid() ? lin(P.upper_bottom(), B, P.upper_mid(), in.Qr, Z) : in.Qr;
        } else if (Zf > P.upper_bottom()) {
            B = Zf > P.upper_mid() ? Qa : lin(P.upper_mid(), Qa, P.upper_bottom(), Qb, Zf);
        } else {
            B = Qb;
        }
        if (Zf > P.upper_bottom() || Z > P.upper_mid()) {
            if (Z > P.upper_mid() && Z > P.upper_top() && Z > P.open_river()) {
                T = UNSET;
            } else if (Z > P.upper_mid() && P.upper_top() < Z && Z <= P.open_river()) {
                const Real Bp = B * P.raise_factor_high();
                if (Bp >= P.set_flow()) {
                    T = Bp;
                } else {
                    // Interpolating twice makes the rise quadratic, gentle at P1 and reaching P9
                    // at P0. With Bp = 1000 and P9 = 2000, halfway up t is 1500 and T is 1250.
                    const Real t = lin(P.open_river(), P.set_flow(), P.upper_top(), Bp, Z);
                    T = lin(P.open_river(), t, P.upper_top(), Bp, Z);
                }
            } else if (P.upper_mid() < Z && Z <= P.upper_top()) {
                // The factor is spread from P3 to P1 although the band begins at P2. With levels
                // 10, 11 and 12 and factors 1.1 and 1.3, a stage of 11.5 gives 1.25.
                T = B * lin(P.upper_top(), P.raise_factor_high(), P.upper_bottom(),
                            P.raise_factor(), Z);
            } else {
                T = B * P.raise_factor();
            }
        } else {
            // The stage is expected to sink out of the band by itself, so the raise is weaker: a
            // factor of 1.21 acts as 1.1, and under the pool rules not at all.
            T = use == NavTargetUse::POOL ? B : B * std::sqrt(P.raise_factor());
        }
        // Holds an unlimited target too: with 1000 at the last decision the pool rules ask for
        // 1200 at most, unless the pool mode switch is on.
        if (use == NavTargetUse::POOL && !in.pool_switch) T = std::min(T, Real(1.2f) * in.Qho);
    } else if (Z < P.lower_top()) {
        Real B = mn;
        if (use == NavTargetUse::RESERVE_MAX && in.Qr < B)
            B = Z > P.lower_high() ? lin(P.lower_top(), B, P.lower_high(), in.Qr, Z) : in.Qr;
        if (Z >= P.lower_high()) {
            T = B * P.lower_factor();
        } else if (P.lower_mid() <= Z) {
            T = B * (P.lower_factor() + P.lower_factor_low()) / 2;
        } else if (P.lower_bottom() <= Z) {
            const Real Bp = B * P.lower_factor_low();
            if (Bp <= P.floor_flow()) {
                T = Bp;
            } else {
                const Real t = lin(P.lower_mid(), Bp, P.lower_bottom(), P.floor_flow(), Z);
                T = lin(P.lower_mid(), t, P.lower_bottom(), Bp, Z);
            }
        } else {
            // Below the lowest level the cut is squared, then drawn towards the floor flow. With B
            // = 1000, a factor of 0.8 and a floor of 200, x is 640, c is 0.512 and T is about 425.
            // A flow already at or under the floor is left as it is.
            const Real x = B * P.lower_factor_low() * P.lower_factor_low();
            const Real c = P.lower_factor_low() * P.lower_factor_low() * P.lower_factor_low();
            T = x <= P.floor_flow() ? x : c * x + (1 - c) * P.floor_flow();
        }
    } else {
        // Between the bands the forecast decides: if it stays at or above P5 the present flows are
        // balanced, and if it drops below, the smaller flow is held or cut ahead of time.
        if (Zf >= P.lower_top()) {
            T = use == NavTargetUse::POOL ? (Qa + Qb) / 2
                                          : lin(P.upper_bottom(), mx, P.lower_top(), mn, Z);
        } else {
            const Real B = mn;
            if (Zf >= P.lower_high() && Zf >= P.lower_mid())
                T = B;
            else if (Zf >= P.lower_high())
                T = B * P.lower_factor();
            else
                T = B * P.lower_factor_low();
        }
    }
    return T;
}

// Finds how far the rates let the setting move up and down from g in one step. The whole part of a
// setting counts the fully open groups and the fraction is the share of the next one: 2.4 means
// two groups open and the third at 40 percent. Groups open in rising order and close in falling
// order.
void nav_step_settings(Real g, GatedStructure st, Real step_in_force_seconds, Real& opening_step,
                       Real& closing_step) {
    const int groups = st.n_gate;
    auto limits = [&](int i, Real& M, Real& open_rate, Real& close_rate) {
        const int k = gate_control_record(st.node, i);
        if (k < 1) {
            // A zero opening ends the loops, which also keeps it out of the division by M.
            M = 0;
            return;
        }
        const GateGroupRecord& r = MOD_UN_STRUCT::store().group(k);
        M = r.max_opening;
        open_rate = r.opening_rate;
        close_rate = r.closing_rate;
    };
    Real x = g;
    while (groups >= 1) {
        const int i = std::min(static_cast<int>(x) + 1, groups);
        Real M = 0, r = 0, c = 0;
        limits(i, M, r, c);
        if (M <= 0) break;
        const Real f = x - (i - 1);
        // Rates are per minute, the step in seconds: a rate of 0.5, an opening of 10 and 360
        // seconds give 0.3 of the group.
        const Real step = (r / M) * step_in_force_seconds / SECONDS_PER_MINUTE;
        if (f + step < 1) {
            x += step;
            break;
        }
        // The group is full, and the next one gets the whole step for itself, not the remainder:
        // from 0.9 with steps of 0.3 the setting reaches 1.3, not 1.2.
        x = static_cast<Real>(i);
        if (i == groups) break;
    }
    opening_step = x;
    x = g;
    while (groups >= 1 && x > 0) {
        // When closing, a whole setting belongs to the group just filled: 2.0 starts with group 2
        // at fraction 1, while opening would start with group 3.
        int i = x == std::trunc(x) ? static_cast<int>(x) : static_cast<int>(x) + 1;
        i = std::min(i, groups);
        Real M = 0, r = 0, c = 0;
        limits(i, M, r, c);
        if (M <= 0) break;
        const Real f = x - (i - 1);
        const Real step = (c / M) * step_in_force_seconds / SECONDS_PER_MINUTE;
        if (f - step > 0) {
            x -= step;
            break;
        }
        x = static_cast<Real>(i - 1);
        if (i == 1) break;
    }
    closing_step = x;
}

void UN_NAV_GO_INIT(int node, NavDamRecord& d) {
    // A count of 0 marks the list as built, even when the dam has no hinge point, since UN_NAV_GO
    // calls here while the count is negative.
    d.n_hinge_points = 0;
    if (d.n_sets <= 1 || d.hinge_node < 1) return;
    const int first = dam_section(d.hinge_node, node, "the hinge point");
    const int last = dam_section(node - 1, node, "the pool section, the node before the dam");
    if (last < first) return;
    for (int k = first; k <= last && d.n_hinge_points < NAV_POINTS_MAX; ++k)
        d.hinge_points(++d.n_hinge_points) = k;
}

void UN_NAV_GO(const GateOperationState& s, int node, IwRecord& iw, Real& lowest, NavDamRecord& d) {
    if (d.n_hinge_points < 0) UN_NAV_GO_INIT(node, d);
    // These marks hold for one call; decide sets them anew.
    d.min_in_reserve = false;
    d.max_in_reserve = false;
    d.pool_limit = false;
    const DamReadings v = read_dam(node, d);
    if (bool(d.init_request)) {
        d.init_request = false;
        d.initialised = true;
        const Real I = d.decision_interval;
        // The input gives a clock time, the rules need hours from now. The loops bring it into the
        // first interval ahead: 0600 at 14 hours with I = 6 gives -8, then -2, then 4. Without a
        // positive interval they would not end, hence the test.
        Real t =
            clock_hours(d.next_decision) - static_cast<Real>(US_CLOCK::data().current.time_of_day);
        if (I > 0) {
            while (t <= 0) t += I;
            while (t > I) t -= I;
        }
        d.next_decision = static_cast<R4>(t);
        d.next_check = d.check_interval;
        d.target_flow = static_cast<R4>(v.Qp);
        d.decision = true;
        // The full range replaces the rate limits, so a search reached without decide, as at a
        // negative time, can go to any permitted setting.
        d.opening_step_setting = d.max_setting;
        d.closing_step_setting = d.min_setting;
    } else if (bool(d.initialised)) {
        d.initialised = false;
        d.decision = false;
    }
    d.pool_stage = static_cast<R4>(v.Zp);
    d.pool_inflow = static_cast<R4>(v.Qp);
    // Taken before decide moves the setting; the flow search uses it as one of its points.
    d.start_setting = d.setting;
    // Readings with no earlier decision are filled with the present ones, so the first change seen
    // by the forecasts is zero.
    if (d.hinge_flow_decision > UNSET_LIMIT) d.hinge_flow_decision = static_cast<R4>(v.Qh);
    if (d.hinge_stage_decision > UNSET_LIMIT) d.hinge_stage_decision = static_cast<R4>(v.Zh);
    if (d.pool_inflow_decision > UNSET_LIMIT) d.pool_inflow_decision = static_cast<R4>(v.Qp);
    if (d.pool_stage_decision > UNSET_LIMIT) d.pool_stage_decision = static_cast<R4>(v.Zp);
    if (s.iteration == 0 && s.time >= 0) decide(s, v, iw, d);
    // Must follow decide, so that the openings belong to the new setting.
    UN_GATE_OPEN_GET(d.setting, gated_structure(iw), lowest);
}

void UN_NAV_GATE_OPEN(const GateOperationState& s, int node, IwRecord& iw, Real& lowest) {
    NavDamRecord* d = nav_dam_of(iw);
    // Set before the lookup, so a structure without a navigation dam returns UNSET.
    lowest = UNSET;
    if (d == nullptr) return;
    UN_NAV_GO(s, node, iw, lowest, *d);
}

// Returns the dam's flow at hw_energy and, where a target applies, changes d.setting to meet it.
// flow_at gives the flow at a trial setting; the search relies on the flow growing with the
// setting.
Real WI_UN_NAV_GET_Q(int iteration, Real time, NavDamRecord& d, Real hw_energy,
                     const NavFlowAt& flow_at) {
    const Real u = d.setting;
    Real Q = flow_at(u, hw_energy);
    const Real tol = d.flow_tolerance;
    bool search = false;
    if (iteration == 0) {
        // Kept because clear_marks wipes the marks once a target is met, while later iterations of
        // the same step may have to search again.
        d.kept_raise = d.raise_search;
        d.kept_lower = d.lower_search;
        d.kept_decision = d.decision;
        d.search_time = static_cast<R4>(time);
        search = true;
    } else {
        // The time was stored in single precision, so it is compared in the same form. The test
        // for Q = 0 guards the division that follows.
        search = d.search_time == static_cast<R4>(time) && !bool(d.pool_limit) && Q != 0 &&
                 std::abs(1 - d.target_flow / Q) > tol;
    }
    if (!search) return Q;
    auto clear_marks = [&] {
        d.raise = false;
        d.lower = false;
        d.decision = false;
    };
    Real target = 0;
    bool upper_known = false;
    if (bool(d.kept_decision)) {
        target = d.target_flow;
        if (Q > target) {
            // Already as far closed as the rates allow: the flow is still too high, but no further
            // move is possible in this step.
            if (u <= d.closing_step_setting) {
                clear_marks();
                return Q;
            }
            upper_known = true;
        } else {
            if (u >= d.opening_step_setting) {
                clear_marks();
                return Q;
            }
        }
    } else if (bool(d.kept_raise) && d.raise_target < Q) {
        // The raise went the full rate step and passes more than wanted, so the present point is
        // the upper end and the search closes from there. A lowering that went too far is the
        // mirror case.
        target = d.raise_target;
        upper_known = true;
    } else if (bool(d.kept_lower) && d.lower_target > Q) {
        target = d.lower_target;
    } else {
        // The target is not yet reached, or there is none. The marks stay set, so an unfinished
        // move is carried on at the next step.
        return Q;
    }
    // The bracket: (setting, flow) at the upper end passes more than the target.
    Real gu = 0, fu = 0, gl = 0, fl = 0;
    if (upper_known) {
        gu = u;
        fu = Q;
    } else {
        gl = u;
        fl = Q;
    }
    // The search stays within what the rates allow in this step.
    const Real step_lo = std::min(d.closing_step_setting, d.opening_step_setting);
    const Real step_hi = std::max(d.closing_step_setting, d.opening_step_setting);
    auto within = [&](Real g) { return std::min(std::max(g, step_lo), step_hi); };
    auto finish = [&](Real g, Real flow) {
        // The setting must also respect the dam's own limits. When they move it, the flow is
        // evaluated again so that it matches the setting kept.
        const Real c = std::min(std::max(within(g), Real(d.min_setting)), Real(d.max_setting));
        d.setting = static_cast<R4>(c);
        return c == g ? flow : flow_at(c, hw_energy);
    };
    // The opposite end: the setting interpolated between the present flow and setting and the
    // pool inflow and the start setting, then the start setting, then one rate step.
    const Real g1 = within(lin(Q, u, d.pool_inflow, d.start_setting, target));
    const Real step_end = upper_known ? d.closing_step_setting : d.opening_step_setting;
    const Real tries[3] = {g1, d.start_setting, step_end};
    bool bracketed = false;
    Real last_g = u, last_q = Q;
    for (const Real gt : tries) {
        const Real q = flow_at(gt, hw_energy);
        last_g = gt;
        last_q = q;
        const bool beyond = upper_known ? q < target : q > target;
        if (beyond) {
            if (upper_known) {
                gl = gt;
                fl = q;
            } else {
                gu = gt;
                fu = q;
            }
            bracketed = true;
            break;
        }
        // Still on the known side of the target, so the trial replaces that end and narrows the
        // range.
        if (upper_known) {
            gu = gt;
            fu = q;
        } else {
            gl = gt;
            fl = q;
        }
    }
    // Even the rate step does not reach the target: take it and leave the marks set for the next
    // step.
    if (!bracketed) return finish(last_g, last_q);
    for (int n = 1; n <= SEARCH_TRIALS; ++n) {
        // Mixes halving with interpolation so that neither a curved flow relation nor a lopsided
        // bracket stalls the search. With 900 at 2, 1200 at 3 and a target of 1000, gi is 2.33 and
        // m is 2.5; an odd trial takes 2.45, an even one 2.35.
        const Real gi = lin(fu, gu, fl, gl, target);
        const Real m = (gu + gl) / 2;
        const Real trial =
            n % 2 == 1 ? Real(0.7f) * m + Real(0.3f) * gi : Real(0.1f) * m + Real(0.9f) * gi;
        const Real q = flow_at(trial, hw_energy);
        last_g = trial;
        last_q = q;
        if (q > target) {
            gu = trial;
            fu = q;
        } else {
            gl = trial;
            fl = q;
        }
        const Real miss = q != 0 ? std::abs(1 - target / q) : UNSET;
        // The tolerance doubles from trial 10 and is fivefold from trial 20; after the last trial
        // the setting reached is taken as it is.
        const Real allowed = n >= 20 ? 5 * tol : (n >= 10 ? 2 * tol : tol);
        if (miss <= allowed) break;
    }
    clear_marks();
    return finish(last_g, last_q);
}

Real nav_dam_structure_flow(const GateOperationState& s, NavDamRecord& d,
                            const NavFlowAt& flow_at) {
    if (s.iteration == 0 && bool(d.pool_limit)) {
        // The headwater energy as it would be with the pool at its limit: the present energy less
        // stage, added to the limit stage. Energy 100.3, stage 100 and limit 99 give 99.3.
        Real J = (s.hw_energy - s.hw_stage) + d.pool_limit_stage;
        // Keeps a small head over the tailwater, though not more than the real headwater energy
        // offers.
        if (s.tw_energy + 0.1f > J) J = std::min(s.hw_energy, s.tw_energy + Real(0.1f));
        // Called for the setting it leaves in the record; the flow at the limit stage is dropped
        // and the one at the actual energy taken next.
        WI_UN_NAV_GET_Q(s.iteration, s.time, d, J, flow_at);
        Real Q = flow_at(d.setting, s.hw_energy);
        if (bool(d.min_in_reserve) && Q > d.reserve_min) {
            d.target_flow = d.reserve_min;
            Q = flow_at(d.setting, s.hw_energy);
        } else if (bool(d.max_in_reserve) && Q < d.reserve_max) {
            d.target_flow = d.reserve_max;
            Q = flow_at(d.setting, s.hw_energy);
        }
        return Q;
    }
    return WI_UN_NAV_GET_Q(s.iteration, s.time, d, s.hw_energy, flow_at);
}
