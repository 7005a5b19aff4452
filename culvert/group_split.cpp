/*
 * Searches by trial for flows at which the open groups of a crossing need the same upstream
 * energy. C_M_EG turns trial flows into energies, and the other steps turn energies into better
 * flows. C_MULT drives this: C_M_STRT supplies the first splits, then C_M_1, C_M_2, C_M_3 and
 * C_M_EG repeat, and I_NEW_Q takes over if they do not converge. One SplitState carries
 * everything; a flow of UNSET takes a group out of the split, while 0 keeps it in as dry. Energies
 * belong to the flows of the last C_M_EG call, so changed flows need that call before energies are
 * read.
 */
#include "culvert/group_split.hpp"

#include "culvert/barrel_shapes.hpp"
#include "culvert/culvert_crossing.hpp"
#include "culvert/outlet_control.hpp"
#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr Real FLOW_MIN = static_cast<Real>(0.001); // a group with less carries nothing
// Passes made here also count towards the node's iteration limit, because the second phase goes on
// with the same ITER.
constexpr int PHASE_1_PASSES = 4;
constexpr int SINGLE_TRIALS = 50;
// Half width of the energy band that C_M_SINGLE accepts. Its aim lies this far below the large
// group's energy as well, so with 10.0 there the small group may end between 9.6 and 10.0.
constexpr Real SINGLE_BAND = static_cast<Real>(0.2);

// The clamp keeps the group loops inside the CLV_GROUPS entries of the SplitState arrays, whatever
// count the node carries.
int group_count(const CulvertCase& c) {
    return std::clamp(static_cast<int>(c.node.N_GROUPS), 0, CLV_GROUPS);
}

// Lowers the job's debug level for the duration of a nested computation.
struct LowerDebug {
    // Held by reference: the destructor writes the saved level back on every way out of the scope,
    // so the job must outlive this object.
    JobControl& job;
    std::int32_t saved;
    LowerDebug(JobControl& j, int by) : job(j), saved(j.i(JC::LOG_LEVEL)) {
        job.i(JC::LOG_LEVEL) = saved - by;
    }
    ~LowerDebug() { job.i(JC::LOG_LEVEL) = saved; }
};

void split_table(const JobControl& job, const CulvertCase& c, const SplitState& s, int pass) {
    if (!debug_at(job, 3)) return;
    std::string line = rt::format("(I4)", pass);
    for (int g = 1; g <= group_count(c); ++g) {
        line += rt::format("(I3,F9.1,F8.2)", g, below_unset(s.Q(g)) ? s.Q(g) : Real(0),
                           below_unset(s.E(g)) ? s.E(g) : Real(0));
        // Five groups fill a line. The test against the count leaves the last, possibly full, line
        // to the call after the loop, so no blank line follows.
        if (g % 5 == 0 && g < group_count(c)) {
            debug_line(job, 3, line);
            line = "    ";
        }
    }
    debug_line(job, 3, line);
}

// Needs the energies of the current flows, so it runs after C_M_EG. Besides the spread and the
// means it hands I_DIFF the best-split fields, from which C_MULT restores a split at the iteration
// limit.
void diff(CulvertCase& c, SplitState& s) {
    Real mean = 0;
    I_DIFF(Span1<const Real>(s.E), Span1<const Real>(s.Q), Span1<const Real>(s.Z0), group_count(c),
           s.SPREAD, s.FW_MEAN, mean, s.E_MAX, s.E_MIN, Span1<Real>(s.Q_BEST),
           Span1<Real>(s.E_BEST), s.BEST_SPREAD, Span1<const bool>(s.EXCLUDED), s.ACCEPTABLE);
    s.MEAN = mean;
}

void put(const CulvertCase& c, SplitState& s) {
    I_EQ_PUT(Span1<EqTable>(s.TABLE), group_count(c), Span1<const Real>(s.Q),
             Span1<const Real>(s.E));
}

} // namespace

// Inverts the inlet equations for a quick estimate without the full culvert computation; C_M_FRST
// uses it for shares and C_M_3 for flows at a new energy.
void C_M_Q(Real E, bool SUBMERGED, const ClvRecord& G, const CulvertGroupComp& comp, Real& FLOW,
           Real& AREA) {
    const Real invert = G.F.inv_us;
    auto unsubmerged = [&] {
        BarrelProps p;
        C_HYDPAR(E - invert, 1, G, p);
        AREA = p.AREA;
        FLOW = comp.SLOPE > 0 ? p.K * std::sqrt(comp.SLOPE) : Real(0);
        // At least one unit of flow per unit of area, so that a flat or adverse barrel, whose flow
        // by slope is taken as 0, still gets a share.
        FLOW = std::max(FLOW, AREA);
    };
    if (!SUBMERGED) {
        unsubmerged();
        return;
    }
    BarrelProps full;
    C_HYDPAR(CG::D(G), 1, G, full);
    // The submerged equation of C_INLET solved for (Q / area) squared, without its slope term; the
    // barrel height under the root there cancels. With a head of 6, height 4, Y = 0.7 and C = 0.04
    // this is (6 - 2.8) / 0.04 = 80, about 8.9 units of flow per unit of area. A C of 0, as for a
    // chart and scale without table entry, leads to the open-channel estimate instead of a
    // division by zero.
    const Real radicand = G.F.C > 0 ? (E - invert - G.F.Y * CG::D(G)) / G.F.C : Real(0);
    if (!(radicand > 0)) {
        // Below the submerged equation's reach: the open-channel estimate.
        unsubmerged();
        return;
    }
    AREA = full.AREA;
    FLOW = full.AREA * std::sqrt(radicand);
}

void C_M_EG(JobControl& job, const NodeRecord& node, CulvertCase& c, SplitState& s) {
    LowerDebug lower(job, 2);
    // Cleared once for the whole set of groups, before the first C_EG call.
    c.work.OUTLET_SKIPPED = false;
    for (int g = 1; g <= group_count(c); ++g) {
        // Closed groups (UNSET) and groups with next to no flow skip the costly C_EG. Both the
        // trial energy and the group result are then unset, so that no energy of an earlier trial
        // survives.
        if (s.Q(g) >= FLOW_MIN && below_unset(s.Q(g))) {
            if (debug_at(job, 3))
                debug_line(job, 3, rt::format("(A,I3,2X,A)", " GROUP", g, c.group(g).F.name.str()));
            C_EG(job, s.Q(g), node, c, g, s.E(g));
        } else {
            s.E(g) = UNSET;
            c.gres(g).US_EG = UNSET;
        }
    }
}

// Estimates each group's flow at E, then scales the estimates so that together they carry Q.
// Closed groups keep their unset flow.
void C_M_FRST(Real Q, Real E, CulvertCase& c, SplitState& s) {
    const int n = group_count(c);
    Fix1<Real, CLV_GROUPS> area{};
    for (int pass = 1; pass <= 2; ++pass) {
        Real sum_q = 0, sum_a = 0;
        int flowing = 0;
        bool mixed = false, prev_sub = false;
        Real first_slope = 0;
        for (int g = 1; g <= n; ++g) {
            // Opens the flow bracket of each group to its full range. C_M_2 narrows it later, and
            // C_M_3 keeps the flows inside it.
            s.Q_UPPER(g) = Q;
            s.Q_LOWER(g) = 0;
            if (!c.work.GROUP_OPEN(g)) continue;
            const ClvRecord& G = c.group(g);
            if (s.Z0(g) >= E) {
                s.Q(g) = 0;
                area(g) = 0;
                continue;
            }
            const bool sub = E >= G.F.inv_us + CG::D(G);
            C_M_Q(E, sub, G, c.comp(g), s.Q(g), area(g));
            sum_q += s.Q(g);
            sum_a += area(g);
            const Real slope = c.comp(g).SLOPE;
            if (flowing == 0) first_slope = slope;
            if (flowing > 0 && sub != prev_sub) mixed = true;
            if (!sub) {
                // Slopes are compared as first / this: 0.010 against 0.008 gives 1.25 and still
                // counts as alike, 0.010 against 0.007 gives 1.43 and does not. Nearly flat
                // barrels count as mixed, since their estimate by slope says little.
                if (slope <= static_cast<Real>(1e-5))
                    mixed = true;
                else if (std::fabs(first_slope / slope - 1) > static_cast<Real>(0.3))
                    mixed = true;
            }
            prev_sub = sub;
            ++flowing;
        }
        if (flowing == 0 && pass == 1) {
            // Nothing flows at E: start from the highest crown of the open groups.
            Real e = -UNSET;
            for (int g = 1; g <= n; ++g)
                if (c.work.GROUP_OPEN(g)) e = std::max(e, s.Z0(g) + CG::D(c.group(g)));
            E = e;
            continue;
        }
        for (int g = 1; g <= n; ++g) {
            if (!c.work.GROUP_OPEN(g) || s.Z0(g) >= E) continue;
            if (flowing == 1)
                s.Q(g) = Q;
            else if (mixed)
                s.Q(g) = sum_a > 0 ? Q * area(g) / sum_a : Q / static_cast<Real>(flowing);
            else
                s.Q(g) = sum_q > 0 ? s.Q(g) * Q / sum_q : Q / static_cast<Real>(flowing);
            // Keeps every group that is wet at E above FLOW_MIN, so C_M_EG computes an energy for
            // it. The flows may then add up to slightly more than Q.
            s.Q(g) = std::max(s.Q(g), static_cast<Real>(0.1));
        }
        break;
    }
}

// Finds the flow of the one small group whose energy lies just under that of the large group, then
// gives the large group the rest. The bracket runs from zero flow at Z0 up to the start flow,
// whose energy the caller has found to be at or above TARGET_EG.
void C_M_SINGLE(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, SplitState& s,
                int SMALL, int LARGE, Real TARGET_EG, bool& SETTLED) {
    const Real target = TARGET_EG - SINGLE_BAND;
    Real q_lo = 0, e_lo = s.Z0(SMALL);
    Real q_hi = s.Q(SMALL), e_hi = s.E(SMALL);
    Real a = Real(0.5), b = Real(0.5), w = Real(0.5);
    int above = 0, below = 0;
    SETTLED = false;
    Real trial = q_hi;
    for (int k = 0; k < SINGLE_TRIALS; ++k) {
        // Interpolation on the energies alternates with a weighted step between the bracket ends,
        // so a strongly curved energy relation cannot stall the search on one side.
        if (k % 2 == 0)
            INTRPT(e_lo, e_hi, target, q_lo, q_hi, trial);
        else
            trial = w * q_hi + (1 - w) * q_lo;
        // Stays above FLOW_MIN; a smaller trial would come back from C_M_EG with an unset energy.
        trial = std::max(trial, static_cast<Real>(0.0013));
        // With the other flows at 0, C_M_EG computes the small group alone.
        for (int g = 1; g <= group_count(c); ++g)
            if (below_unset(s.Q(g))) s.Q(g) = 0;
        s.Q(SMALL) = trial;
        C_M_EG(job, node, c, s);
        const Real e = s.E(SMALL);
        bool is_below = false;
        SC_MX_MN(target, e, trial, q_hi, q_lo, e_hi, e_lo, is_below);
        // If even a trial this close to the smallest allowed one needs the target energy or more,
        // no lower flow is left to try, and it is accepted.
        if ((e >= target && trial <= static_cast<Real>(0.0016)) ||
            std::fabs(e - target) <= SINGLE_BAND) {
            SETTLED = true;
            break;
        }
        if (!is_below) {
            ++above;
            below = 0;
            b = Real(0.5);
            // From the third result in a row on the same side the weight shifts towards the other
            // end: the share of q_hi goes 0.5, 0.5, 0.4, 0.32, or, after results below the target,
            // 0.5, 0.5, 0.6, 0.68.
            if (above > 2) a *= Real(0.8);
            w = a;
        } else {
            ++below;
            above = 0;
            a = Real(0.5);
            if (below > 2) b *= Real(0.8);
            w = 1 - b;
        }
    }
    // The flows now hold only the last trial. C_M_STRT resets them before its ordinary starts, so
    // nothing needs restoring here.
    if (!SETTLED) return;
    s.Q(LARGE) = Q - trial;
    C_M_EG(job, node, c, s);
}

// First splits Q over the large groups alone, by number of barrels times full area, and takes
// their highest energy as the target for the small ones. Only a pair of one small and one large
// group can be settled here; otherwise C_M_STRT goes on with its ordinary starts.
void C_M_STRT_BEG(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, SplitState& s,
                  bool& SETTLED, int& LARGE) {
    const int n = group_count(c);
    SETTLED = false;
    Real weight = 0;
    for (int g = 1; g <= n; ++g) {
        if (below_unset(s.Q(g))) s.Q(g) = 0;
        if (c.work.GROUP_OPEN(g) && !c.comp(g).SMALL)
            weight += static_cast<Real>(c.group(g).F.n_barrel_use) * c.comp(g).FULL_AREA;
    }
    for (int g = 1; g <= n; ++g)
        if (c.work.GROUP_OPEN(g) && !c.comp(g).SMALL && weight > 0)
            s.Q(g) =
                Q * static_cast<Real>(c.group(g).F.n_barrel_use) * c.comp(g).FULL_AREA / weight;
    C_M_EG(job, node, c, s);
    Real target = -UNSET;
    int large = 0, n_large = 0, n_small = 0, small = 0;
    for (int g = 1; g <= n; ++g) {
        if (!c.work.GROUP_OPEN(g)) continue;
        if (c.comp(g).SMALL) {
            ++n_small;
            small = g;
        } else {
            ++n_large;
            if (below_unset(s.E(g)) && s.E(g) > target) {
                target = s.E(g);
                large = g;
            }
        }
    }
    bool small_flows = false;
    // The large groups are cleared too, so the next C_M_EG call replaces their energies with unset
    // ones; the target has been saved before.
    for (int g = 1; g <= n; ++g)
        if (below_unset(s.Q(g))) s.Q(g) = 0;
    for (int g = 1; g <= n; ++g) {
        if (!c.work.GROUP_OPEN(g) || !c.comp(g).SMALL || !(s.Z0(g) < target)) continue;
        // The small groups share 2 percent of Q: with Q = 100 and two of them each starts at 1.0.
        // The lower limit keeps the flow above FLOW_MIN.
        s.Q(g) = std::max(static_cast<Real>(0.0015),
                          static_cast<Real>(0.02) * Q / static_cast<Real>(std::max(n_small, 1)));
        small_flows = true;
    }
    C_M_EG(job, node, c, s);
    if (small_flows && n_small == 1 && n_large == 1 && large >= 1 && below_unset(s.E(small)) &&
        s.E(small) >= target) {
        C_M_SINGLE(job, Q, node, c, s, small, large, target, SETTLED);
        LARGE = large;
    }
}

void C_M_STRT(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, SplitState& s,
              bool& SETTLED, int& LARGE) {
    SETTLED = false;
    if (c.work.SMALL) {
        C_M_STRT_BEG(job, Q, node, c, s, SETTLED, LARGE);
        if (SETTLED) return;
    }
    const int n = group_count(c);
    Real lowest = UNSET, highest = -UNSET;
    bool below_tail = false;
    for (int g = 1; g <= n; ++g) {
        if (!c.work.GROUP_OPEN(g)) continue;
        lowest = std::min(lowest, s.Z0(g));
        highest = std::max(highest, s.Z0(g));
        if (g > 1 && s.Z0(g) < c.work.DS_EG - static_cast<Real>(0.5)) below_tail = true;
    }
    // The start energy is the downstream energy when that drowns a later group by more than 0.5,
    // otherwise 1 above the lowest zero-flow energy.
    const Real E = below_tail ? c.work.DS_EG : lowest + 1;
    Real starts[2] = {E, 0};
    int n_starts = 1;
    // With zero-flow energies 10 and 14 and no such tailwater, E is 11, so the starts are 15,
    // where both groups flow, and 11, where only the lower one does. With 10 and 12 only the start
    // at 13 is made.
    if (E < highest + 1) {
        starts[0] = highest + 1;
        if (E + 2 < highest) {
            starts[1] = E;
            n_starts = 2;
        }
    }
    // Each start adds its points to the tables of the second phase. The flows and energies of the
    // last start are what the first phase begins with.
    for (int k = 0; k < n_starts; ++k) {
        for (int g = 1; g <= n; ++g)
            if (c.work.GROUP_OPEN(g)) s.Q(g) = 0;
        C_M_FRST(Q, starts[k], c, s);
        C_M_EG(job, node, c, s);
        diff(c, s);
        put(c, s);
    }
}

// Call it after C_M_EG. It picks the extreme groups and the largest one, which C_M_2 and C_M_3
// rely on, and makes the flow-weighted mean the next assumed energy.
bool C_M_1(const CulvertCase& c, SplitState& s) {
    const int n = group_count(c);
    Real sum = 0, sum_eq = 0, sum_q = 0;
    int count = 0;
    s.E_MAX = -UNSET;
    s.E_MIN = UNSET;
    s.G_MAX = s.G_MIN = s.G_LARGEST = 0;
    s.LOWEST_Z0_DRY = UNSET;
    s.N_FLOWING = 0;
    Real largest = -1;
    for (int g = 1; g <= n; ++g) {
        const ClvRecord& G = c.group(g);
        if (below_unset(s.E(g))) {
            s.FLOWING(g) = true;
            ++s.N_FLOWING;
            const Real eg = c.gres(g).US_EG;
            s.HEAD(g) = eg - G.F.inv_us;
            s.SUBMERGED(g) = eg > G.F.inv_us + CG::D(G);
            sum += s.E(g);
            ++count;
            if (below_unset(s.Q(g))) {
                sum_eq += s.E(g) * s.Q(g);
                sum_q += s.Q(g);
                if (s.Q(g) > largest) {
                    largest = s.Q(g);
                    s.G_LARGEST = g;
                }
            }
            if (s.E(g) > s.E_MAX) {
                s.E_MAX = s.E(g);
                s.G_MAX = g;
            }
            if (s.E(g) < s.E_MIN) {
                s.E_MIN = s.E(g);
                s.G_MIN = g;
            }
        } else {
            s.FLOWING(g) = false;
            // A closed group holds UNSET as its flow and so fails this test; only open, dry groups
            // count.
            if (s.Q(g) < static_cast<Real>(0.01))
                s.LOWEST_Z0_DRY = std::min(s.LOWEST_Z0_DRY, s.Z0(g));
        }
    }
    if (count == 0) return false;
    s.MEAN = sum / static_cast<Real>(count);
    // Weighting lets the groups with much flow set the level: 10.0 at flow 60 and 10.5 at flow 40
    // give 10.2, where the plain mean is 10.25.
    s.FW_MEAN = sum_q > 0 ? sum_eq / sum_q : s.MEAN;
    s.E_ASSUMED = s.FW_MEAN;
    // Equal energies are not enough: an open dry group whose zero-flow energy lies below the
    // highest energy would have to carry flow.
    return s.E_MAX - s.E_MIN <= c.node.ENERGY_TOL && !(s.LOWEST_Z0_DRY < s.E_MAX);
}

void C_M_2(const CulvertCase& c, SplitState& s) {
    const int n = group_count(c);
    for (int g = 1; g <= n; ++g) {
        if (!below_unset(s.Q(g)) || !below_unset(s.E(g))) continue;
        // The group with the highest energy carries too much, so its flow becomes an upper limit;
        // the one with the lowest energy gets a lower limit, unless a dry group would start to
        // flow at or below that energy and could take a share.
        if (g == s.G_MAX) s.Q_UPPER(g) = std::min(s.Q_UPPER(g), s.Q(g));
        if (g == s.G_MIN && s.E(g) < s.LOWEST_Z0_DRY) s.Q_LOWER(g) = std::max(s.Q_LOWER(g), s.Q(g));
    }
    for (int g = 1; g <= n; ++g)
        if (below_unset(s.Q(g)) && !(s.Z0(g) < s.E_MAX)) s.Q(g) = UNSET;
    s.N_FLOWING_AT = 0;
    const Real E = s.E_ASSUMED;
    for (int g = 1; g <= n; ++g) {
        if (!below_unset(s.Q(g))) continue;
        const ClvRecord& G = c.group(g);
        if (!(E > s.Z0(g))) {
            s.FLOWING_AT(g) = false;
            s.Q(g) = 0;
            continue;
        }
        s.FLOWING_AT(g) = true;
        ++s.N_FLOWING_AT;
        s.HEAD_AT(g) = E - G.F.inv_us;
        s.SUBMERGED_AT(g) = G.F.inv_us + CG::D(G) <= E;
    }
}

// Moves every group except the largest to its flow at the assumed energy, then lets the largest
// take up what is missing from Q. C_M_1 and C_M_2 must have run for the current energies.
void C_M_3(Real Q, CulvertCase& c, SplitState& s) {
    const int n = group_count(c);
    const int i = s.G_LARGEST;
    const Real E = s.E_ASSUMED;
    Real S = 0;
    for (int g = 1; g <= n; ++g) {
        if (g == i || !below_unset(s.Q(g)) || !s.FLOWING_AT(g)) continue;
        const ClvRecord& G = c.group(g);
        if (s.SUBMERGED(g) && s.SUBMERGED_AT(g) && s.FLOWING(g) && s.HEAD(g) > 0) {
            // Full at both energies: the flow is scaled in proportion to the head, so 50 at head 5
            // becomes 55 at head 5.5.
            s.Q(g) = s.Q(g) * s.HEAD_AT(g) / s.HEAD(g);
        } else {
            Real q = 0, a = 0;
            C_M_Q(E, s.SUBMERGED_AT(g), G, c.comp(g), q, a);
            if (s.FLOWING(g) && !s.SUBMERGED(g) && !s.SUBMERGED_AT(g)) {
                BarrelProps now;
                C_HYDPAR(s.HEAD(g), 1, G, now);
                // With a free surface at both energies the ratio of flow areas corrects the known
                // flow, and the estimate gains weight as the ratio moves from 1. For r = 1.2 the
                // flow grows by a fifth; for r = 1.5, a flow of 40 and an estimate of 70 the
                // result is (60 + 70) / 2 = 65.
                const Real r = now.AREA > 0 ? a / now.AREA : Real(0);
                const Real dr = std::fabs(r - 1);
                if (now.AREA > 0 && dr <= static_cast<Real>(0.25))
                    s.Q(g) = r * s.Q(g);
                else if (now.AREA > 0 && dr <= static_cast<Real>(0.75))
                    s.Q(g) = (r * s.Q(g) + q) / 2;
                else
                    s.Q(g) = q;
            } else {
                s.Q(g) = q;
            }
        }
        // std::clamp needs its lower limit not above the upper one; the max keeps that true when
        // the bracket has crossed.
        s.Q(g) = std::clamp(s.Q(g), s.Q_LOWER(g), std::max(s.Q_LOWER(g), s.Q_UPPER(g)));
        S += s.Q(g);
    }
    if (i < 1) return;
    const Real qi = s.Q(i);
    Real lo = 0, hi = 0;
    if (s.ITER < 5) {
        lo = Real(0.5) * qi;
        hi = Real(1.8) * qi;
    } else if (s.ITER < 9) {
        lo = Real(0.7) * qi;
        hi = Real(1.5) * qi;
    } else {
        lo = Real(0.8) * qi;
        hi = Real(1.3) * qi;
    }
    // When groups start or stop flowing at the new energy, the largest flow must be free to move
    // further.
    if (s.N_FLOWING != s.N_FLOWING_AT) {
        hi *= Real(1.5);
        lo *= Real(0.7);
    }
    hi = std::min(hi, s.Q_UPPER(i));
    lo = std::max(lo, s.Q_LOWER(i));
    const Real R = Q - S;
    if (R >= lo && R <= hi) {
        s.Q(i) = R;
        return;
    }
    // The largest group stops at its limit and the others are scaled to carry the rest. With Q =
    // 100, a largest flow of 60 and S = 75, the remainder 25 is under the limit 30; the group gets
    // 30 and the others are multiplied by 70 / 75.
    const Real L = R < lo ? lo : hi;
    s.Q(i) = L;
    if (S > 0)
        for (int g = 1; g <= n; ++g)
            if (g != i && below_unset(s.Q(g))) s.Q(g) *= (Q - L) / S;
}

void C_MULT(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, Real& E) {
    const int n = group_count(c);
    CulvertWork& work = c.work;
    if (debug_at(job, 3) && n >= 2) debug_enter(job, 3, "C_MULT", "CULVERT FLOW AMONG GROUPS");
    F_RESET(c.flags.NODE);
    F_RESET(c.flags.G1);
    F_RESET(c.flags.G2);
    F_RESET(c.flags.G3);
    const MOD_CULVERT::Options& opt = MOD_CULVERT::store().options;
    if (c.node.OPTION_CODE == 1)
        c.flags.NODE.note(35) = FLAG_ON;
    else if (c.node.OPTION_CODE >= 2 && !opt.suppress_note_46)
        c.flags.NODE.note(46) = FLAG_ON;

    SplitState s{};
    // Unset means that no acceptable split has been seen yet; the iteration limit below tests for
    // this.
    s.BEST_SPREAD = UNSET;
    int open = 0, last_open = 0;
    for (int g = 1; g <= n; ++g) {
        const Real z0 = CG::zero_flow_eg(c.group(g));
        eq_table_start(s.TABLE(g), z0);
        s.Z0(g) = z0;
        s.Q(g) = 0;
        if (!c.work.GROUP_OPEN(g)) {
            s.Q(g) = UNSET;
            c.gres(g).US_EG = UNSET;
        } else {
            ++open;
            last_open = g;
        }
    }
    // Stays unset when no group is open, and is reported like that.
    Real result = UNSET;
    if (open == 1) {
        work.OUTLET_SKIPPED = false;
        s.Q(last_open) = Q;
        C_EG(job, Q, node, c, last_open, result);
    } else if (open > 1) {
        bool settled = false;
        int large = 0;
        C_M_STRT(job, Q, node, c, s, settled, large);
        if (settled) {
            result = s.E(large);
        } else {
            put(c, s);
            s.ITER = 0;
            s.Q_PREV = s.Q;
            bool converged = C_M_1(c, s);
            while (!converged && s.ITER < PHASE_1_PASSES) {
                C_M_2(c, s);
                // With a single group left at the assumed energy there is nothing to balance, so
                // the largest one gets the whole flow.
                if (s.N_FLOWING_AT == 1) {
                    for (int g = 1; g <= n; ++g)
                        if (below_unset(s.Q(g))) s.Q(g) = g == s.G_LARGEST ? Q : Real(0);
                } else {
                    C_M_3(Q, c, s);
                }
                split_table(job, c, s, s.ITER + 1);
                C_M_EG(job, node, c, s);
                diff(c, s);
                put(c, s);
                s.Q_PREV = s.Q;
                ++s.ITER;
                converged = C_M_1(c, s);
                if (debug_at(job, 3))
                    debug_line(
                        job, 3,
                        rt::format("(5F10.2)", s.E_ASSUMED, s.FW_MEAN, s.MEAN, s.E_MAX, s.E_MIN));
            }
            result = s.FW_MEAN;
            if (!converged) {
                debug_line(job, 3, " SECOND PHASE OF THE FLOW SPLIT");
                while (true) {
                    I_NEW_Q(Span1<EqTable>(s.TABLE), n, s.ITER, s.E_ASSUMED, Q, Span1<Real>(s.Q),
                            Span1<const bool>(s.EXCLUDED));
                    C_M_EG(job, node, c, s);
                    diff(c, s);
                    split_table(job, c, s, s.ITER + 1);
                    bool done = s.ACCEPTABLE && s.SPREAD < c.node.ENERGY_TOL;
                    // ITER continues from the first phase: after its 4 passes, a limit of 20
                    // allows 17 trials here.
                    if (!done && s.ITER >= c.node.ITER_LIMIT) {
                        done = true;
                        // The best acceptable split, when one was seen; otherwise the last.
                        if (below_unset(s.BEST_SPREAD)) {
                            s.Q = s.Q_BEST;
                            // Recomputes the energies for the restored flows, so that they and the
                            // means from diff belong to this split and not to the last trial.
                            C_M_EG(job, node, c, s);
                            diff(c, s);
                        }
                    }
                    if (done) break;
                    put(c, s);
                    ++s.ITER;
                }
                result = s.FW_MEAN;
            }
        }
    }

    // Outside a subcritical computation the upstream energy already in the work record stays, and
    // EG_DIFF below is formed with it; RESULT_US_EG holds the new energy either way.
    if (job.l(JC::SUBCRITICAL)) work.US_EG = result;
    work.RESULT_US_EG = result;
    work.Q_CULVERT = Q;
    work.EG_DIFF = work.US_EG - work.DS_EG;
    E = result;
    if (debug_at(job, 2)) {
        debug_line(job, 2,
                   std::string(20, ' ') + rt::format("(A,F11.2,A,F11.1)",
                                                     "<< CULVERT FLOW >>      C-EG =", result,
                                                     "      Q-CULVERT = ", Q));
        if (n >= 2) split_table(job, c, s, 0);
    }
    if (debug_at(job, 3) && n >= 2) debug_exit(job, 3, "C_MULT");
}
