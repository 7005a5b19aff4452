/*
 * Finds how a bridge's total flow divides between its opening and the road above it, by seeking
 * one upstream EG at which opening flow and weir flow add up to the total. B_W_ITR runs the
 * search: B_W_HITR0 sets a bracket of flows and EGs, B_W_HITR1 tries the previous split, B_W_HITR2
 * iterates, and B_W_HITR2C is the fall-back. The trials alternate between E(q), supplied by the
 * caller's method, and W(e), supplied by B_WEIR. Bracket, counters and current split live in the
 * module store, so these steps depend on their order and on the values the step before left there.
 */
#include "bridge/deck_weir.hpp"

#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"
#include "shell/table_search.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/ws_breaks.hpp"

#include <algorithm>
#include <cmath>
#include <string>

rt::LazyModuleStore<MOD_DECK_WEIR::Store> MOD_DECK_WEIR::store;

namespace {

// Bracket margins: a trial EG stays inside the bracket it narrows.
constexpr Real EG_MARGIN = Real(0.05);
// Weir flow needs an upstream energy this far above the road and the tailwater.
constexpr Real EG_MIN_MARGIN = Real(0.01);
// Acceptance near convergence: a flow error up to this many tolerances with a narrow bracket.
constexpr Real NEAR_FACTOR = 20;
// An opening flow whose EG lies this many tolerances outside the bracket is decided at once.
constexpr Real OUTSIDE_FACTOR = 5;
// A refined split that moves the EG further than this is not taken.
constexpr Real REFINE_EG_SHIFT = Real(0.05);

// Judges the trial opening flow, not the EG: TooSmall makes it the new q_min, TooLarge the new
// q_max. Accepted ends the trials, but the split counts only if the store's valid is still set.
enum class Outcome { TooSmall, TooLarge, Accepted };

// The search of one B_W_ITR call. It assumes that E rises with the opening flow and W rises with
// the EG, so a trial that misses the total tells on which side the answer lies.
struct Iteration {
    BridgeRecords& b;
    // Handed to the opening method at each E(q). ws(1) therefore belongs to the latest E call and
    // has to be read before the next one.
    SectionValues& ws;
    OpeningFlow flow;
    MOD_DECK_WEIR::Store& s = MOD_DECK_WEIR::store();

    // E(q): the upstream EG of the caller's method for opening flow q.
    Real E(Real q) {
        // Starting from the UNSET marker means that a method which assigns no EG returns the
        // marker and not an uninitialised value.
        Real eg = UNSET;
        flow(b, q, ws, eg, s.opening_flags);
        return eg;
    }
    // W(e): the flow over the road for upstream EG e.
    Real W(Real e) {
        // Besides returning the flow, this overwrites b.wres, so the weir record describes the
        // last EG passed here. Code that settles on an earlier EG has to evaluate it again.
        Real qw = 0;
        B_WEIR(b, e, qw, s.weir_flags);
        return qw;
    }

    // The bracket after an EG evaluation: trial et gave opening flow qb and computed EG ec.
    void B_W_ITR5(Real ec, Real et, Real qb) {
        // The flow left over by the weir at et needs more energy than et, so the answer lies
        // between et and ec, with less opening flow than qb. With et = 100.00 and ec = 100.60 the
        // bounds become at least 99.95 and at most 100.60, and q_max is at most qb.
        if (!(ec <= et)) {
            s.eg_max = std::min(s.eg_max, ec);
            s.eg_min = std::max(s.eg_min, et - EG_MARGIN);
            s.q_max = std::min(s.q_max, qb);
        } else {
            // The mirrored case: et was high enough, so the answer lies between ec and et, and the
            // opening carries at least qb.
            s.eg_max = std::min(s.eg_max, et + EG_MARGIN);
            s.eg_min = std::max(s.eg_min, ec);
            s.q_min = std::max(s.q_min, qb);
        }
    }

    // Accepts at once when the relative flow error err is within ft. Otherwise err may reach 20
    // ft, provided the EG bracket is no wider than t and ec lies inside it give or take h. With ft
    // = 0.001, an error of 0.015 passes on those terms and 0.025 does not.
    bool near_accepted(Real err, Real ft, Real t, Real h, Real ec, bool bound_flags) {
        if (err <= ft) return true;
        // The negated comparisons also turn down a NaN error or bracket width.
        if (!(err <= NEAR_FACTOR * ft) || !(s.eg_max - s.eg_min <= t)) return false;
        if (bound_flags)
            return (ec - h <= s.eg_max || s.eg_min_set) && (s.eg_min <= ec + h || s.eg_max_set);
        return ec - h <= s.eg_max && s.eg_min <= ec + h;
    }

    // count2 is the run of consecutive TooSmall trials and count1 that of TooLarge ones; one
    // outcome ends the other's run. The comma keeps both updates under the if. B_W_HITR2 picks its
    // next trial flow from these runs.
    void too_small(Real qt, bool counting) {
        s.q_min = qt;
        if (counting) ++s.count2, s.count1 = 0;
    }
    // Counterpart of too_small: qt becomes the upper flow bound and the run of TooSmall trials
    // ends.
    void too_large(Real qt, bool counting) {
        s.q_max = qt;
        if (counting) ++s.count1, s.count2 = 0;
    }

    // One refinement of an accepted split: the weir flow's complement through the opening.
    void refine(Real qt, Real ec, Real qw, Real err) {
        const Real Q = s.Q;
        // The accepted split misses the total by up to the tolerance; giving the opening exactly
        // what the weir leaves may close that gap.
        const Real q2 = Q - qw;
        // The weir would take the whole flow or none, which is no split. Clearing valid withdraws
        // the acceptance: the trial loop still ends, but B_W_HITR1 then hands over to B_W_HITR2,
        // and B_W_HITR2 to B_W_HITR2C.
        if (q2 <= 0 || q2 >= Q) {
            s.valid = false;
            s.QB = q2;
            s.EG = ec;
            s.QW = qw;
            return;
        }
        const Real e2 = E(q2);
        const Real w2 = W(e2);
        const Real err2 = std::fabs(1 - (q2 + w2) / Q);
        // The refined split is dropped if its flow error is larger or its EG moved by more than
        // 0.05. E and W are then run again for qt, because the evaluations at q2 have overwritten
        // the section values and the weir record.
        if (err < err2 || !NEAR(e2, ec, REFINE_EG_SHIFT)) {
            s.EG = E(qt);
            s.QW = W(s.EG);
            s.QB = qt;
        } else {
            s.QB = q2;
            s.EG = e2;
            s.QW = w2;
        }
    }

    // The opening-flow evaluation of trial flow qt. EG_RAISED / EG_LOWERED tell whether the
    // evaluation moved a bracket bound.
    Outcome opening_trial(Real qt, Real t, Real h, bool counting, bool& eg_raised,
                          bool& eg_lowered) {
        const BridgeData& d = b.data;
        const Real T = d.bridge_tolerance;
        eg_raised = eg_lowered = false;
        const Real ec = E(qt);
        s.EG = ec;
        s.QB = qt;
        // An EG not above the lowest road point gives no weir flow, so the opening must carry
        // more. The same holds when ec is five tolerances or more below the bracket; with T = 0.01
        // that is 0.05. Both cases are settled without a weir evaluation.
        if (!(ec > face_road_min(b.xs(2))) || s.eg_min >= ec + OUTSIDE_FACTOR * T) {
            too_small(qt, counting);
            return Outcome::TooSmall;
        }
        // An EG this far above the bracket means too much flow through the opening, again without
        // evaluating the weir.
        if (s.eg_max <= ec - OUTSIDE_FACTOR * T) {
            too_large(qt, counting);
            return Outcome::TooLarge;
        }
        const Real qw = W(ec);
        s.QW = qw;
        const Real sum = qt + qw;
        const Real err = std::fabs(1 - sum / s.Q);
        if (!near_accepted(err, d.weir_flow_tolerance, t, h, ec, true)) {
            // Opening and weir together exceed the total, so both qt and its EG are upper bounds.
            if (sum > s.Q) {
                too_large(qt, counting);
                // The EG bound moves only if ec does not lie outside it, since a trial may
                // overshoot by less than the five-tolerance limit. eg_lowered reports the move to
                // B_W_HITR1.
                if (ec <= s.eg_max) {
                    s.eg_max = ec;
                    s.eg_max_set = true;
                    eg_lowered = true;
                }
                return Outcome::TooLarge;
            }
            too_small(qt, counting);
            if (ec >= s.eg_min) {
                s.eg_min = ec;
                s.eg_min_set = true;
                eg_raised = true;
            }
            return Outcome::TooSmall;
        }
        // Set before refine, which may clear it again.
        s.valid = true;
        refine(qt, ec, qw, err);
        return Outcome::Accepted;
    }

    // B_W_HITR2B: an EG trial. Returns whether the split was accepted.
    bool eg_trial(Real& et, Real t) {
        // Works the other way round from opening_trial: it guesses the EG, gives the opening what
        // the weir leaves, and checks whether that flow reproduces the EG.
        const Real Q = s.Q;
        const Real qw = W(et);
        s.QW = qw;
        // The opening would be left with no more than q_min, so et is too high. With Q = 1000 and
        // q_min = 600, a weir flow of 450 leaves 550 and lowers eg_max to at most et + 0.05.
        if (qw >= Q - s.q_min) {
            s.eg_max = std::min(s.eg_max, et + EG_MARGIN);
            ++s.count3, s.count4 = 0;
            s.QB = 0;
            et = (s.eg_min + s.eg_max) / 2;
            return false;
        }
        const Real qb = Q - qw;
        if (qb <= 0 || qb <= s.q_min) {
            s.eg_max = std::min(s.eg_max, et + EG_MARGIN);
            ++s.count4, s.count3 = 0;
            s.QB = 0;
            et = (s.eg_min + s.eg_max) / 2;
            return false;
        }
        // The opening would get q_max or more, so the weir takes too little and et is too low.
        if (qb >= s.q_max) {
            s.eg_min = std::max(s.eg_min, et - EG_MARGIN);
            ++s.count3, s.count4 = 0;
            s.QB = 0;
            return false;
        }
        const Real ec = E(qb);
        s.QB = qb;
        // The flows add up to Q by construction here, so acceptance rests on the energies agreeing
        // within t.
        if (std::fabs(ec - et) <= t) {
            s.valid = true;
            s.EG = et;
            return true;
        }
        if (ec > s.eg_max) {
            ++s.count3, s.count4 = 0;
        } else if (ec < s.eg_min) {
            s.count3 = 0, ++s.count4;
        }
        B_W_ITR5(ec, et, qb);
        s.EG = et;
        return false;
    }

    // B_W_IT1A: a starting bracket from the break elevations of the upstream face.
    void B_W_IT1A(Real wsmax) {
        s.break_used = false;
        XS_WORK& face = b.xs(2);
        // Without INEFF areas on the upstream face there are no breaks to test, and the bracket of
        // B_W_HITR0 stands.
        if (!(face.INEFF.PRESENT && face.INEFF.COUNT >= 1)) return;
        WsBreakList& br = s.breaks;
        // The levee flags are off just for the WSBREAKS call and must be put back right after it,
        // since the same section record serves the later evaluations.
        const L4 left = face.LEVEE.L_DEFINED, right = face.LEVEE.R_DEFINED;
        face.LEVEE.L_DEFINED = false;
        face.LEVEE.R_DEFINED = false;
        WSBREAKS(face, UNSET, 0, false, br);
        face.LEVEE.L_DEFINED = left;
        face.LEVEE.R_DEFINED = right;
        if (br.N < 1) return;
        const Real Q = s.Q;
        XS_RESULT& r = s.scratch;
        Real rejected = UNSET;
        bool accepted = false;
        for (int i = br.N; i >= 1; --i) {
            const Real z = br.ELEV(i);
            s.zb = z;
            // Steps just above the break. If Real has 32 bits, a large elevation absorbs the 0.01:
            // near 1000000 neighbouring values are 0.0625 apart, so the sum equals z, while 0.11
            // still moves it.
            Real zt = z + Real(0.01);
            if (zt == z) zt = z + Real(0.11);
            evaluate(b.xs(1), r, zt, Q);
            const Real eg1 = r.S.EG;
            // A break whose EG exceeds eg_min, or which is not below wsmax, has to prove itself by
            // a trial split. Any other break is accepted directly, because the search stays above
            // its EG.
            if (eg1 > s.eg_min || z >= wsmax) {
                const Real qw = W(eg1);
                if (qw < Q) {
                    const Real qb = Q - qw;
                    const Real egc = E(qb);
                    // Must follow E(qb), which supplies the water surface of this trial.
                    const Real wsc = ws(1);
                    // The break holds if the opening needs at least eg1, so that the answer is not
                    // below it, and if the resulting water surface at section 1 stands above the
                    // break.
                    if (eg1 <= egc && z < wsc) {
                        accepted = true;
                        B_W_ITR5(egc, eg1, qb);
                    }
                }
            } else {
                accepted = true;
            }
            if (accepted) break;
            // The loop runs from the last break to the first, so this ends as the entry next to
            // the accepted one.
            rejected = z;
        }
        if (accepted) {
            s.break_used = true;
            // The areas up to the break take part at every water surface of the iteration.
            for (int sec : {1, 2}) {
                XS_WORK& x = b.xs(sec);
                for (int k = 1; k <= x.INEFF.COUNT; ++k)
                    if (x.INEFF.ELEV(k) <= s.zb) x.INEFF.ELEV(k) = x.ELEV.WET_LOW_A(1);
            }
        }
        // The neighbouring rejected break is evaluated too, as it can tighten the bracket from the
        // other side. If no break was rejected the marker is still there and the step is skipped.
        if (within_markers(rejected)) {
            evaluate(b.xs(1), r, rejected, Q);
            const Real eg1 = r.S.EG;
            if (eg1 > s.eg_min) {
                const Real qw = W(eg1);
                if (qw < Q) {
                    const Real qb = Q - qw;
                    B_W_ITR5(E(qb), eg1, qb);
                }
            }
        }
    }

    // B_W_HITR0: the starting bracket; false when no weir flow is possible.
    bool B_W_HITR0() {
        BridgeComp& c = b.comp;
        BridgeResult& o = b.out;
        // Copied before any early return and before B_W_IT1A changes the elevations, because
        // B_W_ITR puts both copies back whether or not weir flow was possible.
        s.saved_1 = b.xs(1).INEFF;
        s.saved_2 = b.xs(2).INEFF;
        s.q_min = 0;
        s.q_max = s.Q;
        Real wsmax;
        // A usable weir-only result of the pressure method serves as the upper EG bound. Otherwise
        // the whole flow is sent through the opening, which gives the highest EG a split can need.
        if (c.log_method == BM::PRESSURE && within_markers(method_eg(o, BM::WEIR_ONLY))) {
            s.eg_max = method_eg(o, BM::WEIR_ONLY);
            wsmax = method_ws(o, BM::WEIR_ONLY, 1);
        } else {
            s.eg_max = E(s.Q);
            wsmax = ws(1);
        }
        ElevSummary summary{};
        bool flag = false;
        SE_ELMIN(b.xs(2), -UNSET_LIMIT, UNSET_LIMIT, summary, flag);
        // The lower bound is the highest of three levels, each raised by 0.01. With the road at
        // 210.00, start_eg at 211.20 and the third level lower, eg_min is 211.21.
        s.eg_min = std::max({face_road_min(b.xs(2)) + EG_MIN_MARGIN, c.start_eg + EG_MIN_MARGIN,
                             summary.LOWEST(3) + EG_MIN_MARGIN});
        // When eg_min exceeds eg_max, even the full flow through the opening does not lift the EG
        // enough for weir flow. The pressure method then goes on without the weir.
        if (c.log_method == BM::PRESSURE && (c.pressure_no_weir || s.eg_min > s.eg_max)) {
            c.pressure_weir_invalid = true;
            c.pressure_only = true;
            return false;
        }
        if (c.log_method == BM::SS_WEIR && s.eg_min > s.eg_max) {
            c.ss_weir_invalid = true;
            return false;
        }
        B_W_IT1A(wsmax);
        return true;
    }

    // B_W_HITR1: up to two trials from the method's previous split.
    void B_W_HITR1() {
        const BridgeComp& c = b.comp;
        // The previous splits are kept per kind of method: pair 1 for SS_WEIR, pair 2 for the
        // others.
        const int pair = c.log_method == BM::SS_WEIR ? 1 : 2;
        const Real qp = c.previous_split(pair, 1), wp = c.previous_split(pair, 2);
        const Real Q = s.Q, T = b.data.bridge_tolerance;
        Real qt;
        bool close = false;
        // A previous total more than half of Q away is no guide, and the midpoint is used. This
        // also keeps a zero total out of the division below when Q is positive.
        if (!NEAR(qp + wp, Q, Real(0.5) * Q)) {
            qt = (s.q_max + s.q_min) / 2;
        } else {
            // Scales the old opening share to the present total. With Q = 1000 and an old split of
            // 600 and 300, qt is 666.7, and the total counts as close since it is off by 100,
            // within the allowed 200.
            qt = Q * qp / (qp + wp);
            close = std::fabs(qp + wp - Q) <= Real(0.2) * Q;
        }
        for (int k = 1; k <= 2; ++k) {
            bool raised = false, lowered = false;
            const Outcome out = opening_trial(qt, T, T / 2, false, raised, lowered);
            if (out == Outcome::Accepted) return;
            // The trial has already moved one of the flow bounds, so this midpoint belongs to the
            // narrowed bracket. A close start whose EG bound moved takes a shorter step: from
            // 666.7 with q_max = 1000 the next flow is 700 and not 833.3.
            const Real m = (s.q_max + s.q_min) / 2;
            Real next = m;
            if (close && out == Outcome::TooSmall && raised)
                next = std::min(m, qt + Real(0.1) * (s.q_max - qt));
            else if (close && out == Outcome::TooLarge && lowered)
                next = std::max(m, qt - Real(0.1) * (qt - s.q_min));
            qt = next;
        }
    }

    void table_row(bool eg_trial, Real et, Real ec, int i, bool heading) {
        const JobControl& job = b.job;
        if (!debug_at(job, 3)) return;
        if (heading)
            debug_line(job, 3,
                       "    QTOTAL EG?    Q-B    Q-WEIR    Q-CALC Q-RATIO EG-DIFF       EG     "
                       "Q-MAX     Q-MIN   EG-MAX   EG-MIN ITER");
        // The blanks are as wide as the fields of the format, so a value that the kind of trial
        // does not have leaves its column empty without shifting the rest.
        std::string calc(10, ' '), ratio(8, ' '), diff(6, ' ');
        if (!eg_trial) {
            calc = rt::format("(F10.2)", s.QB + s.QW);
            ratio = rt::format("(F8.4)", (s.QB + s.QW) / s.Q);
        } else if (within_markers(ec)) {
            diff = rt::format("(F6.3)", et - ec);
        }
        debug_line(job, 3,
                   rt::format("(F10.2,1X,L1,2F10.2,1X,A10,A8,A6,F9.2,2F10.2,2F9.2,I3)", s.Q,
                              eg_trial, s.QB, s.QW, calc, ratio, diff, s.EG, s.q_max, s.q_min,
                              s.eg_max, s.eg_min, i));
    }

    // B_W_HITR2: the main iteration.
    void B_W_HITR2() {
        const BridgeData& d = b.data;
        const Real T = d.bridge_tolerance;
        // At least one trial is made even if the limit is zero or negative.
        const int L = std::max(d.weir_max_iterations, 1);
        // The runs and bound marks start afresh, while the bracket narrowed by B_W_HITR1 is kept.
        s.count1 = s.count2 = s.count3 = s.count4 = 0;
        s.eg_min_set = s.eg_max_set = false;
        if (debug_at(b.job, 3)) debug_line(b.job, 3, "ITERATE FOR LOW FLOW/WEIR FLOW");
        for (int i = 1;; ++i) {
            // The tolerance widens towards the iteration limit.
            if (i >= L - 2) {
                // With L = 20, trials 1 to 14 use T, 15 to 17 use 2T and 18 to 20 use 3T. The last
                // t and h stay in the store and are used again by B_W_HITR2C.
                s.t = 3 * T;
                s.h = Real(1.5) * T;
            } else if (i >= L - 5) {
                s.t = 2 * T;
                s.h = T;
            } else {
                s.t = T;
                s.h = T / 2;
            }
            // Trials 1 to 4 guess the opening flow; from 5 on, odd trials guess the EG and even
            // ones the flow.
            const bool eg_kind = i >= 5 && i % 2 == 1;
            bool accepted;
            if (!eg_kind) {
                Real qt;
                // The first and each fourth trial bisect. The others lean away from the bound that
                // keeps moving: after two TooLarge results in a row, a bracket of 200 to 1000
                // gives 0.2 x 1000 + 0.8 x 200 = 360.
                if (i == 1 || i % 4 == 0)
                    qt = (s.q_max + s.q_min) / 2;
                else if (s.count1 == 1)
                    qt = Real(0.35) * s.q_max + Real(0.65) * s.q_min;
                else if (s.count1 == 2)
                    qt = Real(0.2) * s.q_max + Real(0.8) * s.q_min;
                else if (s.count1 >= 3)
                    qt = Real(0.1) * s.q_max + Real(0.9) * s.q_min;
                else if (s.count2 == 1)
                    qt = Real(0.65) * s.q_max + Real(0.35) * s.q_min;
                else if (s.count2 == 2)
                    qt = Real(0.8) * s.q_max + Real(0.2) * s.q_min;
                else if (s.count2 >= 3)
                    qt = Real(0.9) * s.q_max + Real(0.1) * s.q_min;
                else
                    qt = (s.q_max + s.q_min) / 2;
                bool raised = false, lowered = false;
                accepted = opening_trial(qt, s.t, s.h, true, raised, lowered) == Outcome::Accepted;
                table_row(false, UNSET, UNSET, i, i == 1 || debug_at(b.job, 4));
            } else {
                Real et;
                // count3 pulls the trial towards eg_min and count4 towards eg_max. For a bracket
                // of 100 to 101, count3 = 2 gives 100.2.
                if (s.count3 == 1)
                    et = Real(0.65) * s.eg_min + Real(0.35) * s.eg_max;
                else if (s.count3 >= 2)
                    et = Real(0.8) * s.eg_min + Real(0.2) * s.eg_max;
                else if (s.count4 == 1)
                    et = Real(0.35) * s.eg_min + Real(0.65) * s.eg_max;
                else if (s.count4 >= 2)
                    et = Real(0.2) * s.eg_min + Real(0.8) * s.eg_max;
                else
                    et = (s.eg_min + s.eg_max) / 2;
                // eg_trial may overwrite et, and the table has to show the value that was tried.
                const Real tried = et;
                accepted = eg_trial(et, s.t);
                // eg_trial sets QB to zero when it rejects early; this restores the complement, so
                // QB and QW add up to Q after an EG trial.
                s.QB = s.Q - s.QW;
                table_row(true, tried, s.EG, i, debug_at(b.job, 4));
            }
            if (accepted || i >= L) break;
        }
        s.forced = false;
        // Tests valid and not accepted, because refine can withdraw an accepted split.
        if (!s.valid) B_W_HITR2C();
    }

    // Forcing: the weir takes what the opening leaves, its parts scaled alike.
    void force(Real qt) {
        // Sets the weir side only; the callers have already put qt into QB.
        s.forced = true;
        s.valid = true;
        WeirResult& w = b.wres;
        const Real total = s.Q - qt;
        const Real old = w.R(WR::Q);
        // Guards the division against a zero flow and leaves an unset record unscaled. With Q =
        // 1000, qt = 700 and a recorded 240, the parts are multiplied by 300 / 240 = 1.25.
        if (old > 0 && old < UNSET_LIMIT) {
            const Real f = total / old;
            for (int k = 0; k < 3; ++k)
                if (w.R(WR::Q_PART + k) < UNSET_LIMIT) w.R(WR::Q_PART + k) *= f;
        }
        w.R(WR::Q) = total;
        s.QW = total;
    }

    // B_W_HITR2C: the fall-back.
    void B_W_HITR2C() {
        // Makes up to three more flow trials and, where the balance is near, settles it by force.
        // If none succeeds, valid stays false and B_W_ITR raises the warnings.
        const BridgeData& d = b.data;
        const Real D = b.comp.weir_eg_allowance;
        const Real Q = s.Q;
        bool too_large_before = false;
        for (int trial = 1; trial <= 3; ++trial) {
            Real qt;
            if (trial == 1)
                qt = Real(0.5) * s.q_max + Real(0.5) * s.q_min;
            else if (trial == 2)
                qt = too_large_before ? Real(0.3) * s.q_max + Real(0.7) * s.q_min
                                      : Real(0.7) * s.q_max + Real(0.3) * s.q_min;
            else
                qt = too_large_before ? Real(0.2) * s.q_max + Real(0.8) * s.q_min
                                      : Real(0.8) * s.q_max + Real(0.2) * s.q_min;
            const Real ec = E(qt);
            const Real qw = W(ec);
            s.QB = qt;
            s.EG = ec;
            s.QW = qw;
            const Real sum = qt + qw;
            const Real err = std::fabs(1 - sum / Q);
            if (near_accepted(err, d.weir_flow_tolerance, s.t, s.h, ec, false)) {
                s.valid = true;
                const Real q2 = Q - qw;
                if (q2 > 0 && q2 < Q) {
                    const Real e2 = E(q2);
                    const Real w2 = W(e2);
                    const Real err2 = std::fabs(1 - (q2 + w2) / Q);
                    // The refined split is used as it is, without forcing, if its error is no
                    // larger and its EG stays within 0.05.
                    if (!(err < err2) && NEAR(e2, ec, REFINE_EG_SHIFT)) {
                        s.QB = q2;
                        s.EG = e2;
                        s.QW = w2;
                        return;
                    }
                }
                s.EG = E(qt);
                // Called for its effect on b.wres: force scales the recorded parts, which must
                // belong to this EG and not to the refinement's.
                W(s.EG);
                s.QB = qt;
                force(qt);
                return;
            }
            if (sum > Q) {
                too_large_before = true;
                s.q_max = qt;
                // The sum is too large at ec, but an EG lower by up to D, though not below eg_min,
                // would bring it down to Q. With Q = 1000, qt = 700 and weir flows of 340 at ec
                // and 290 at the lower EG, the balance lies between them and the weir is given
                // 300.
                if (qt + W(std::max(s.eg_min, ec - D)) <= Q) {
                    force(qt);
                    return;
                }
            } else {
                too_large_before = false;
                s.q_min = qt;
                // The mirrored test: the sum is too small at ec but reaches Q within D above it.
                if (qt + W(ec + D) >= Q) {
                    force(qt);
                    return;
                }
            }
        }
    }
};

} // namespace

// B_WEIR calls this ahead of WEIR, so that each weir evaluation starts from the same tailwater.
void B_W_BEG(const BridgeComp& comp, TailwaterRecord& tail) {
    tail.EG = comp.start_eg;
    tail.WS = comp.start_ws;
}

void B_WEIR(BridgeRecords& b, Real E, Real& QW, MSG_FLAGS& flags) {
    JobControl& job = b.job;
    debug_enter(job, 3, "B_WEIR", "BRIDGE WEIR");
    F_RESET(flags);
    B_W_BEG(b.comp, b.tail);
    WEIR(job, E, b.xs(2), b.weir, b.tail, b.wres);
    QW = b.wres.R(WR::Q);
    // Stored with the result so that the record shows the EG its flow belongs to.
    b.wres.R(WR::EG) = E;
    if (debug_at(job, 3)) {
        const WeirResult& w = b.wres;
        debug_line(job, 3,
                   "     W_EG      Q       LS     RS    LENGTH      AREA   H-AVERAGE  "
                   "SUBMERGENCE");
        debug_line(job, 3,
                   rt::format("(F9.2,F9.0,2F8.1,F8.1,2F10.2,F10.4)", E, w.R(WR::Q), w.R(WR::STA_L),
                              w.R(WR::STA_R), w.R(WR::LENGTH), w.R(WR::LENGTH_HEAD),
                              w.R(WR::HEAD_MEAN), w.R(WR::SUBMERGENCE)));
    }
    debug_exit(job, 3, "B_WEIR");
}

void B_W_ITR(BridgeRecords& b, SectionValues& ws, Real& EG, OpeningFlow flow) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    MOD_DECK_WEIR::Store& s = MOD_DECK_WEIR::store();
    debug_enter(job, 3, "B_W_ITR", "BRIDGE WEIR ITERATION");
    // The iteration's own tables from debug level 3, the weir tables inside it from level 5.
    const int level = job.i(JC::LOG_LEVEL);
    // Has to be undone before returning, as the level belongs to the whole job.
    job.i(JC::LOG_LEVEL) = level - 2;

    F_RESET(s.opening_flags);
    F_RESET(s.weir_flags);
    s.valid = s.forced = s.break_used = false;
    s.Q = c.total_flow;
    s.QB = s.QW = 0;
    s.EG = UNSET;
    c.in_weir_iteration = true;
    Iteration it{b, ws, flow};

    // B_W_HITR.
    const int code = c.log_method;
    bool weir_possible = it.B_W_HITR0();
    if (weir_possible) {
        it.B_W_HITR1();
        if (!s.valid) it.B_W_HITR2();
    }
    if (weir_possible && !((code == BM::PRESSURE && c.pressure_weir_invalid) ||
                           (code == BM::SS_WEIR && c.ss_weir_invalid))) {
        opening_q(b.out, code) = s.QB;
        // The areas up to the break were treated as taking part, which holds only if the water
        // surface at section 1 is above it. Otherwise the split contradicts its own assumption and
        // is discarded.
        if (s.break_used && !(s.zb < ws(1))) s.valid = false;
        if (s.forced) {
            b.flags.warning(code == BM::SS_WEIR ? 104 : 105) = FLAG_ON;
        } else if (!s.valid) {
            // The methods differ in what follows a failed search: SS_WEIR is marked invalid,
            // YARNELL gets a warning alone, and PRESSURE falls back to pressure flow without the
            // weir.
            if (code == BM::SS_WEIR) {
                b.flags.warning(39) = FLAG_ON;
                c.ss_weir_invalid = true;
            } else if (code == BM::YARNELL) {
                b.flags.warning(40) = FLAG_ON;
            } else if (code == BM::PRESSURE) {
                b.flags.warning(41) = FLAG_ON;
                c.pressure_only = true;
                c.pressure_weir_invalid = true;
            }
        }
        // Trial flags are collected apart from b.flags, so when weir flow was ruled out at the
        // start, those of the trial evaluations are not passed on.
        F_ADD(s.opening_flags, b.flags);
        F_ADD(s.weir_flags, b.flags);
        c.in_weir_iteration = false;
    }
    // The blocked areas of sections 1 and 2 as they came.
    b.xs(1).INEFF = s.saved_1;
    b.xs(2).INEFF = s.saved_2;
    // Still the UNSET marker when B_W_HITR0 found no weir flow possible, since no split was tried.
    EG = s.EG;
    job.i(JC::LOG_LEVEL) = level;
    debug_line(job, 3, "**** EXIT B_W_ITR  ****");
}
