/*
 * Builds a structure's rating-curve family by evaluating its upstream state at chosen flows.
 * Free-flow evaluations go through FREE_EVAL, which feeds the tracks of the top, crest and chord
 * targets together, so a trial made for one target can also tighten the others. The best flows of
 * those tracks fix where the free-flow points are placed, and the free-flow curve in turn fixes
 * the tailwaters and flow ranges of the submerged curves. For bridges, the change from low to high
 * flow is narrowed on the submerged curves that show it and then aligned between neighbours.
 * HBS_LIM4 finally makes the stored curves consistent with each other.
 */
#include "fendle/family_search.hpp"

#include "fendle/gezo_ui.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

void record_best(TargetTrack& t, const FamilyPoint& p) {
    t.QBEST = p.Q;
    t.WSBEST = p.ws;
    t.TWBEST = p.tw;
    t.EBEST = p.eg;
    t.MCODE = p.code;
}

void progress(FamilySearch& s, Real b) {
    if (s.progress) s.progress(b);
}

// The mid flow of a bracket, or five times the highest flow below when nothing lay above.
Real mid_or_grow(const TargetTrack& t) {
    return below_unset(t.QHI) ? (t.QHI + t.QLO) / 2 : 5 * t.QLO;
}

} // namespace

int frac_trunc(float F, int N) {
    // The product is taken in double, so the float's own rounding decides the cut: 0.7f lies
    // slightly below 0.7 and gives 6, not 7, for N = 10. The positions of the placed points depend
    // on this.
    return static_cast<int>(static_cast<double>(F) * N);
}

void check_family_count(const std::string& structure, const char* what, int value, int low,
                        int high) {
    if (value >= low && value <= high) return;
    mwr_fatal({"The rating curves of " + structure,
               std::string("ask for ") + std::to_string(value) + " " + what +
                   "; the family holds " + std::to_string(low) + " to " + std::to_string(high)});
}

void TRACK(TargetTrack& t, Real v, const FamilyPoint& p, const CURVE_TOL& tol, bool paired) {
    const Real d = std::fabs(v - t.TARGET);
    if (d < t.DBEST) {
        t.DBEST = d;
        record_best(t, p);
    }
    if (v > t.TARGET) {
        t.BELOW = false;
        // A paired track takes value and flow from the same evaluation; an unpaired one tightens
        // each separately. With a target of 100, flow 500 giving 101 and then flow 400 giving 102
        // leave VHI at 101 in both, but QHI at 500 when paired and at 400 when not.
        if (paired) {
            if (v < t.VHI) {
                t.VHI = v;
                t.QHI = p.Q;
                t.WSHI = p.ws;
                t.CODEHI = p.code;
            }
        } else {
            if (v < t.VHI) {
                t.WSHI = p.ws;
                t.CODEHI = p.code;
            }
            t.VHI = std::min(t.VHI, v);
            t.QHI = std::min(t.QHI, p.Q);
        }
    } else {
        // A value equal to the target counts as below.
        t.BELOW = true;
        if (paired) {
            if (v > t.VLO) {
                t.VLO = v;
                t.QLO = p.Q;
                t.WSLO = p.ws;
                t.CODELO = p.code;
            }
        } else {
            if (v > t.VLO) {
                t.WSLO = p.ws;
                t.CODELO = p.code;
            }
            t.VLO = std::max(t.VLO, v);
            t.QLO = std::max(t.QLO, p.Q);
        }
    }
    // Both sides must have been seen before a track can finish: even an exact hit leaves it open
    // while no flow lies above the target. The lower limit on QLO also keeps the quotient defined.
    if (below_unset(t.QHI) && t.QLO > Real(0.01) &&
        (std::fabs(1 - t.QHI / t.QLO) <= tol.QTOL || std::fabs(t.TARGET - v) <= tol.ETOL))
        t.DONE = true;
}

void FAMILY_Q_LIM(FamilySearch& s, const FamilyPoint& p) {
    const bool paired = s.kind == FamilyKind::OPENINGS;
    TargetTrack& top = s.top;
    // A given maximum flow that stays within the top ends the top search at once.
    if (s.kind != FamilyKind::OPENINGS && !top.DONE && below_unset(s.QMAXU) && p.Q >= s.QMAXU &&
        p.ws <= top.TARGET) {
        record_best(top, p);
        top.DONE = true;
    } else if (!top.DONE) {
        TRACK(top, p.ws, p, s.tol, paired);
    }

    // The top track has to be handled before this point, because the crest and chord tests read
    // its state after the same evaluation.
    TargetTrack& crest = s.crest;
    if (s.kind == FamilyKind::BRIDGE && !crest.DONE && top.DONE && top.EBEST <= crest.TARGET) {
        // The road is not overtopped below the maximum point.
        crest.DONE = true;
        crest.QBEST = UNSET;
    }
    if (!crest.DONE) {
        const Real v = s.kind == FamilyKind::BRIDGE ? p.crest_value : p.eg;
        TRACK(crest, v, p, s.tol, paired);
    }

    if (s.kind != FamilyKind::BRIDGE) return;
    TargetTrack& chord = s.chord;
    if (!chord.FORCE && chord.DONE) return;
    if (!chord.DONE && top.DONE) {
        const Real ref = p.chord_is_energy ? top.EBEST : top.WSBEST;
        if (chord.TARGET >= ref) {
            // No pressure flow up to the maximum point.
            chord.DONE = true;
            // The unset flow tells FREE_FLOW_POINTS that there is no pressure point to place.
            chord.QBEST = UNSET;
        }
    }
    // FORCE keeps the bracket tightening even after the usual tolerance has marked the track done;
    // HBF_PR3 relies on this.
    if (chord.FORCE || !chord.DONE) TRACK(chord, p.chord_value, p, s.tol, paired);
}

FamilyPoint FREE_EVAL(FamilySearch& s, Real Q, bool no_energy) {
    FamilyPoint p = s.eval(Q, 0, false, no_energy);
    p.Q = Q;
    ++s.evaluations;
    s.last = p;
    FAMILY_Q_LIM(s, p);
    return p;
}

Real target_flow(const TargetTrack& t) {
    // Equal values would divide by zero, so the middle is taken. Otherwise the flow is
    // interpolated: flows 400 and 800 with values 98 and 102 give 500 for a target of 99.
    if (t.VHI == t.VLO) return (t.QHI + t.QLO) / 2;
    return t.QLO + (t.TARGET - t.VLO) / (t.VHI - t.VLO) * (t.QHI - t.QLO);
}

// Works in stages: a trial at the given maximum flow, growth or shrinkage from an estimate until
// the target is bracketed, then a limited number of trials inside the bracket. QWORK is set on
// every way out, to the best flow if the search finished and otherwise to the middle of the
// bracket or an enlarged flow.
void MAX_FLOW_SEARCH(FamilySearch& s, const FreeFlowInputs& in) {
    TargetTrack& top = s.top;
    const bool bridge = s.kind == FamilyKind::BRIDGE;
    const auto finish = [&] {
        if (top.DONE) s.tol.QWORK = top.QBEST;
    };
    if (s.kind != FamilyKind::OPENINGS && below_unset(s.QMAXU)) {
        FREE_EVAL(s, s.QMAXU);
        if (top.DONE) return finish();
    }
    Real Q = in.W7 + 20 * in.A;
    // An unset maximum has to compare above real flows for this minimum to leave Q alone.
    if (bridge) Q = std::min(Q, s.QMAXU);
    // Without any estimate the search grows from a flow of 1.
    if (!(Q > 0)) Q = 1;
    FREE_EVAL(s, Q);
    if (!top.DONE) {
        if (top.BELOW) {
            for (int n = 1; n <= 10 && top.BELOW && !top.DONE; ++n) {
                // Growth is moderate for five steps and tenfold after that: a bridge starting at
                // 100 tries 300, 900, 2700, 8100, 24300 and then 243000.
                Q *= n <= 5 ? (bridge ? 3 : 2) : 10;
                FREE_EVAL(s, Q);
            }
        } else {
            Q = 0.5f * in.W0 + in.A;
            if (bridge) Q = std::min(Q, 0.25f * s.QMAXU);
            if (!(Q > 0)) Q = Real(0.5) * s.last.Q;
            for (int n = 1; n <= 10; ++n) {
                FREE_EVAL(s, Q);
                if (top.BELOW || top.DONE) break;
                if (bridge)
                    Q *= n >= 5 ? Real(0.025) : Real(0.25);
                else
                    Q *= n >= 5 ? Real(0.125) : Real(0.5);
            }
        }
    }
    if (top.DONE) return finish();

    if (bridge) {
        Real G = std::min(0.5f * s.QMAXU, in.W1 + 8 * in.A);
        if (!below_unset(top.QHI) && G <= top.QLO) G = 3 * top.QLO;
        // The estimate is of use only inside the bracket. Outside it the middle is taken, or three
        // times the lower flow when nothing lay above.
        if (below_unset(top.QHI) && (G >= top.QHI || G <= top.QLO)) G = (top.QHI + top.QLO) / 2;
        FREE_EVAL(s, G);
        for (int n = 1; n <= 6 && !top.DONE; ++n) {
            FREE_EVAL(s, mid_or_grow(top));
            if (top.DONE || 0.5f * top.QHI <= top.QLO) break;
        }
    } else {
        FREE_EVAL(s, in.W1 + 8 * in.A);
        if (top.DONE) return finish();
        for (int n = 1; n <= 6; ++n) {
            FREE_EVAL(s, mid_or_grow(top));
            if (top.DONE) return finish();
            if (n >= 4 && 0.8f * top.QHI <= top.QLO) break;
        }
    }
    if (top.DONE) return finish();
    s.tol.QWORK = mid_or_grow(top);
}

void BRACKET_SEARCH(FamilySearch& s, TargetTrack& t, bool skip_bracketed, Real Q0, Real Q1, Real Q2,
                    Real up_first, int up_limit, int down_limit) {
    if (t.DONE) return;
    // Trials made for another target may already have bracketed this one, and then no evaluation
    // is spent here.
    if (skip_bracketed && below_unset(t.QHI) && t.QLO > 0) return;
    FREE_EVAL(s, Q0);
    if (t.DONE) return;
    if (t.BELOW) {
        Real f = up_first, Q = Q0;
        for (int n = 1; n <= up_limit && t.BELOW && !t.DONE; ++n) {
            // The factor itself grows by a quarter each step: from 100 with up_first at 1.5, the
            // trials are 150, 281.25 and about 659.
            Q *= f;
            FREE_EVAL(s, Q);
            f *= Real(1.25);
        }
        return;
    }
    FREE_EVAL(s, Q1);
    if (t.DONE) return;
    if (t.BELOW) {
        FREE_EVAL(s, Q2);
        return;
    }
    Real f = Real(0.8), Q = Q1;
    for (int n = 1; n <= down_limit && !t.BELOW && !t.DONE; ++n) {
        // Shrinking speeds up in the same way: from a Q1 of 100 the trials are 80, 51.2 and about
        // 26.2.
        Q *= f;
        FREE_EVAL(s, Q);
        f *= Real(0.8);
    }
}

void REFINE_SEARCH(FamilySearch& s, TargetTrack& t, int limit) {
    for (int i = 1; i <= limit && !t.DONE; ++i) {
        // Without a flow on each side there is nothing to interpolate in.
        if (!below_unset(t.QHI)) break;
        const Real Qi = target_flow(t);
        const Real M = (t.QHI + t.QLO) / 2;
        const Real a = i == 1 ? Real(0.7) : i <= 4 ? Real(0.9) : i <= 10 ? Real(0.7) : Real(0.5);
        // The trial blends the interpolated flow with the middle of the bracket, since
        // interpolation alone can creep along one side. With a bracket of 400 to 800 and an
        // interpolated flow of 500, the first trial is 0.7 * 500 + 0.3 * 600 = 530.
        FREE_EVAL(s, a * Qi + (1 - a) * M);
    }
}

void HBF_PR3(FamilySearch& s) {
    TargetTrack& c = s.chord;
    if (c.DONE || !below_unset(c.QHI) || c.QHI <= 0) return;
    if (std::fabs(1 - c.QLO / c.QHI) <= Real(0.001)) return;
    c.FORCE = true;
    Real Q = (c.QLO + c.QHI) / 2;
    int na = 0, nb = 0;
    for (int n = 1; n <= 5; ++n) {
        FREE_EVAL(s, Q);
        if (c.BELOW) {
            ++nb;
            na = 0;
        } else {
            ++na;
            nb = 0;
        }
        const Real C = std::pow(Real(0.5), static_cast<Real>(std::max(na, nb)));
        // The longer the answers stay on one side, the nearer the next trial moves to the other.
        // In a bracket of 100 to 200, a low answer at 150 leads to 175, and another low one there
        // to 175 + 0.75 * 25 = 193.75.
        Q = c.QLO + (nb > 0 ? 1 - C : C) * (c.QHI - c.QLO);
        if (std::fabs(1 - c.QLO / c.QHI) <= Real(0.001)) break;
    }
    // Left set, FORCE would let later evaluations go on changing a finished chord track.
    c.FORCE = false;
}

void FREE_FLOW_POINTS(FamilySearch& s, const FreeFlowInputs& in, RcFamilyRecord& f) {
    const int N = in.NF;
    const Real T = in.T;
    // The three flows are read before the point loop, because its evaluations still feed any track
    // that is open.
    const Real Qmax = s.top.QBEST;
    const Real K = s.chord.QBEST;
    const Real W = s.crest.QBEST;
    const bool bridge = s.kind == FamilyKind::BRIDGE;
    const bool openings = s.kind == FamilyKind::OPENINGS;
    // Without a single answer near the top there is no flow range to spread the points over.
    if (!below_unset(Qmax) || !(Qmax > 0))
        mwr_fatal({"The rating curves of " + s.name,
                   "cannot be built: the structure gave no upstream water surface near the top "
                   "elevation " +
                       rt::format("(F10.2)", T)});
    auto place = [&](int k, const TargetTrack& t, Real flow) {
        FAM::FFLOW(f, k) = flow;
        FAM::FELEV(f, k) = t.WSBEST;
        FAM::FTWLIM(f, k) = t.TWBEST;
        if (bridge) FAM::FCODE(f, k) = t.MCODE;
    };
    // Point 5 gets two shares of the flow and the point after upto would get all of it: with N =
    // 20, p = 13 and K = 1000, point 5 has 200, point 6 has 300 and point 12 has 900.
    auto linear = [&](Real top_flow, int upto, int denominator) {
        for (int k = 5; k <= upto; ++k)
            FAM::FFLOW(f, k) = top_flow * static_cast<Real>(k - 3) / static_cast<Real>(denominator);
    };
    auto geometric = [&](int from, Real base) {
        // Inner points keep a constant ratio: from 1000 to 8000 in three steps the ratio is 2, and
        // they lie at 2000 and 4000.
        const Real r = std::pow(Qmax / base, Real(1) / static_cast<Real>(N - from));
        for (int j = 1; j <= N - from - 1; ++j)
            FAM::FFLOW(f, from + j) = base * std::pow(r, static_cast<Real>(j));
    };

    FAM::NFREE(f) = N;
    place(N, s.top, Qmax);
    FAM::FFLOW(f, 1) = 0;
    FAM::FELEV(f, 1) = in.P1_ELEV;
    FAM::FTWLIM(f, 1) = in.P1_TW;
    if (bridge) FAM::FCODE(f, 1) = 0;

    int skip = 0; // a placed point that the multiple-opening curve does not recompute
    if (bridge) {
        const int p = frac_trunc(0.7f, N);
        const int w = frac_trunc(0.6f, N);
        // The gap of at least 3 leaves room for two points between the pressure and crest points:
        // N = 20 gives w = 12 and pw = 9.
        const int pw = w - std::max(frac_trunc(0.1f, N), 3);
        // An unset K lands here too: without pressure flow up to the maximum there is no point to
        // place for it.
        if (Qmax <= K) {
            linear(Qmax, N - 1, N - 3);
        } else if ((W >= Qmax || K >= W) && p >= 5) {
            place(p, s.chord, K);
            linear(K, p - 1, p - 3);
            geometric(p, K);
        } else if (W < Qmax && K < W && pw >= 5) {
            place(w, s.crest, W);
            place(pw, s.chord, K);
            linear(K, pw - 1, pw - 3);
            for (int k = pw + 1; k <= w - 1; ++k)
                FAM::FFLOW(f, k) =
                    K + (W - K) * static_cast<Real>(k - pw) / static_cast<Real>(w - pw);
            geometric(w, W);
        } else {
            // Too few points to place a pressure or weir point: a plain spread.
            linear(Qmax, N - 1, N - 3);
        }
    } else {
        const int w = frac_trunc(0.7f, N);
        if (W >= Qmax || w < 5) {
            linear(Qmax, N - 1, N - 3);
        } else {
            place(w, s.crest, W);
            linear(W, w - 1, w - 3);
            if (openings) {
                skip = w;
                for (int j = 1; j <= N - w - 1; ++j)
                    FAM::FFLOW(f, w + j) =
                        W + static_cast<Real>(j) / static_cast<Real>(N - w) * (Qmax - W);
            } else {
                geometric(w, W);
            }
        }
    }
    // These are fractions of point 5, so the spread above must have set it first: with 200 there,
    // the flows are 120, 50 and 20.
    FAM::FFLOW(f, 4) = Real(0.6) * FAM::FFLOW(f, 5);
    FAM::FFLOW(f, 3) = Real(0.25) * FAM::FFLOW(f, 5);
    FAM::FFLOW(f, 2) = Real(0.1) * FAM::FFLOW(f, 5);

    // The multiple-opening curve keeps its placed last point; the others compute it again.
    const int last = openings ? N - 1 : N;
    for (int i = 2; i <= last; ++i) {
        if (i == skip) continue;
        const Real lo = openings ? Real(0.15) : Real(0.04);
        const Real span = openings ? Real(0.15) : Real(0.1);
        progress(s, lo + span * static_cast<Real>(i) / static_cast<Real>(N));
        MWR_FC(0, N, in.NC, 0, i + 1, 0);
        // The points must be computed in ascending order, because the method of the point before
        // decides whether the energy method is left out. Point 2 has no computed neighbour and is
        // solved with all methods open.
        const bool no_energy = bridge && i > 2 && high_flow_code(FAM::FCODE(f, i - 1));
        const FamilyPoint pt = FREE_EVAL(s, FAM::FFLOW(f, i), no_energy);
        const bool reached = openings ? pt.ws > T : pt.ws >= T;
        // The last point keeps the top search's best answer when its evaluation reaches the
        // top; any other point that reaches the top is kept and ends the curve.
        if (!(reached && i == N)) {
            FAM::FELEV(f, i) = pt.ws;
            FAM::FTWLIM(f, i) = pt.tw;
            if (bridge) FAM::FCODE(f, i) = pt.code;
        }
        if (reached) {
            FAM::NFREE(f) = i;
            break;
        }
    }
    const int n = FAM::NFREE(f);
    const Real Y = FAM::FELEV(f, n);
    H_LINE(Span1<const Real>(&FAM::FFLOW(f, 1), n), Span1<Real>(&FAM::FELEV(f, 1), n), n);
    if (!openings && T > Y && n < RCF::FREE_MAX) {
        const Real q = FAM::FFLOW(f, n);
        // The closing step is one percent of the flow, held between 0.01 and 1000: a curve ending
        // at 5000 reaches T at 5050.
        const Real step = std::clamp(Real(0.01) * q, Real(0.01), Real(1000));
        FAM::FELEV(f, n + 1) = T;
        FAM::FTWLIM(f, n + 1) = FAM::FTWLIM(f, n);
        FAM::FFLOW(f, n + 1) = q + step;
        if (bridge) FAM::FCODE(f, n + 1) = FAM::FCODE(f, n);
        FAM::NFREE(f) = n + 1;
    }
}

void SPREAD_FLOWS(RcFamilyRecord& f, int c, int NP, Real P, Real E) {
    FAM::N(f, c) = NP;
    FAM::FLOW(f, c, 1) = 0;
    // With P this close to E, or below it, there is no range worth spreading and the curve keeps
    // two points.
    if (P <= Real(1.1) * E) {
        FAM::N(f, c) = 2;
        FAM::FLOW(f, c, 2) = P;
        return;
    }
    FAM::FLOW(f, c, NP) = P;
    // If even steps from zero would put point 2 below E, it is set at E and the rest are spread
    // above it: NP = 12, P = 1000 and E = 200 give 200, 280, 360 and so on up to 1000.
    if (E > P / static_cast<Real>(NP - 1)) {
        for (int k = 2; k <= NP - 1; ++k)
            FAM::FLOW(f, c, k) = E + (P - E) * static_cast<Real>(k - 2) / static_cast<Real>(NP - 2);
    } else {
        for (int k = 2; k <= NP - 1; ++k)
            FAM::FLOW(f, c, k) = P * static_cast<Real>(k - 1) / static_cast<Real>(NP - 1);
    }
}

Real FREE_FLOW_AT_TW(RcFamilyRecord& f, Real TW) {
    const int n = FAM::NFREE(f);
    if (n < 2) return FAM::FFLOW(f, std::max(n, 1));
    // The search stops at the last segment, so a tailwater above the last limit is extrapolated.
    // Limits of 10 and 12 at flows 300 and 500 give 400 for a tailwater of 11.
    int j = 2;
    while (j < n && FAM::FTWLIM(f, j) < TW) ++j;
    const Real t1 = FAM::FTWLIM(f, j - 1), t2 = FAM::FTWLIM(f, j);
    const Real q1 = FAM::FFLOW(f, j - 1), q2 = FAM::FFLOW(f, j);
    if (t2 == t1) return q2;
    return q1 + (TW - t1) / (t2 - t1) * (q2 - q1);
}

namespace {

// Working state of the submerged curves. The top flow, its switch and the carried flow pass from
// one curve to the next, while the transition track starts afresh for each.
struct CurveState {
    SE_LINE free{};
    SE_LINE work{};
    Real E = 0;
    Real top_flow = 0;
    bool top_switch = false;
    Real carried = UNSET; // carried transition flow
    TransitionTrack tr{};
};

// The point loop of one curve: computes the points whose elevation is unset until the curve
// meets the free-flow curve, reaches the top or runs out of points. Returns the points done
// and whether the loop stopped by meeting the free-flow curve or the top.
int curve_loop(FamilySearch& s, RcFamilyRecord& f, int c, CurveState& st, bool& ended) {
    const bool bridge = s.kind == FamilyKind::BRIDGE;
    const Real TW = FAM::TW(f, c);
    const Real T = s.top.TARGET;
    st.top_switch = false;
    ended = false;
    const int n = FAM::N(f, c);
    bool high_seen = false;
    int k = 2;
    for (; k <= n; ++k) {
        Real ws = FAM::ELEV(f, c, k);
        // Only unset points cost an evaluation. Answers kept by spread_points are reused, though
        // the tests for the curve's end still run on them.
        if (is_unset(ws)) {
            const bool no_energy = bridge && k > 2 && high_flow_code(FAM::CODE(f, c, k - 1));
            FamilyPoint p = s.eval(FAM::FLOW(f, c, k), TW, true, no_energy);
            p.Q = FAM::FLOW(f, c, k);
            ++s.evaluations;
            ws = p.ws;
            FAM::ELEV(f, c, k) = p.ws;
            if (bridge) {
                FAM::CODE(f, c, k) = p.code;
                const bool high = high_flow_code(p.code);
                // Once high flow has been seen, a later low-flow answer no longer moves the low
                // side, so the bracket stays at the first change to high flow.
                if (high || !high_seen) HBS_PR_L(p, s.tol.QTOL, st.tr);
                high_seen = high_seen || high;
            }
        }
        st.work.N = k;
        for (int i = 1; i <= k; ++i) {
            st.work.STA(i) = FAM::FLOW(f, c, i);
            st.work.ELEV(i) = FAM::ELEV(f, c, i);
        }
        Real xf = 0;
        bool found = false;
        H_L_INT_CH(st.work, st.free, xf, found);
        if (ws >= T) {
            st.top_flow = FAM::FLOW(f, c, k);
            st.top_switch = true;
        }
        if (found || st.top_switch) {
            ended = true;
            return k;
        }
    }
    return std::min(k, n);
}

void unset_from(RcFamilyRecord& f, int c, int from) {
    for (int i = std::max(from, 1); i <= RCF::CURVE_POINTS_MAX; ++i) FAM::ELEV(f, c, i) = UNSET;
}

// Spreads S new points into every interval between points H and N of curve c.
int spread_points(RcFamilyRecord& f, int c, int H, int N, int S) {
    const int count = (N - H) * S + N;
    // Going down from N is needed: targets lie above their sources, so no point is overwritten
    // before it is read. With H = 2, N = 4 and S = 2, points 4 and 3 move to 8 and 5, and 3, 4, 6
    // and 7 are new.
    for (int i = N; i >= H + 1; --i) {
        const int to = H + (i - H) * (S + 1);
        const Real q = FAM::FLOW(f, c, i), z = FAM::ELEV(f, c, i);
        const int code = FAM::CODE(f, c, i);
        const Real below = FAM::FLOW(f, c, i - 1);
        FAM::ELEV(f, c, i) = UNSET;
        FAM::FLOW(f, c, to) = q;
        FAM::ELEV(f, c, to) = z;
        FAM::CODE(f, c, to) = code;
        for (int j = 1; j <= S; ++j) {
            const int at = to - S - 1 + j;
            FAM::FLOW(f, c, at) =
                below + (q - below) * static_cast<Real>(j) / static_cast<Real>(S + 1);
            FAM::ELEV(f, c, at) = UNSET;
        }
    }
    return count;
}

struct CurvePoints {
    std::vector<Real> q, z;
    std::vector<int> code;
};

CurvePoints read_curve(RcFamilyRecord& f, int c) {
    CurvePoints p;
    for (int i = 1; i <= FAM::N(f, c); ++i) {
        p.q.push_back(FAM::FLOW(f, c, i));
        p.z.push_back(FAM::ELEV(f, c, i));
        p.code.push_back(FAM::CODE(f, c, i));
    }
    return p;
}

void write_curve(RcFamilyRecord& f, int c, const CurvePoints& p) {
    // A full curve drops its last points.
    const int n = std::min(static_cast<int>(p.q.size()), RCF::CURVE_POINTS_MAX);
    FAM::N(f, c) = n;
    for (int i = 1; i <= n; ++i) {
        FAM::FLOW(f, c, i) = p.q[std::size_t(i - 1)];
        FAM::ELEV(f, c, i) = p.z[std::size_t(i - 1)];
        FAM::CODE(f, c, i) = p.code[std::size_t(i - 1)];
    }
}

void insert_point(CurvePoints& p, int pos, Real q, Real z, int code) {
    const auto at = std::size_t(pos - 1);
    p.q.insert(p.q.begin() + long(at), q);
    p.z.insert(p.z.begin() + long(at), z);
    p.code.insert(p.code.begin() + long(at), code);
}

void erase_points(CurvePoints& p, int from, int to) {
    if (to < from) return;
    p.q.erase(p.q.begin() + from - 1, p.q.begin() + to);
    p.z.erase(p.z.begin() + from - 1, p.z.begin() + to);
    p.code.erase(p.code.begin() + from - 1, p.code.begin() + to);
}

FamilyPoint tracked_eval(FamilySearch& s, Real Q, Real TW, TransitionTrack& tr) {
    FamilyPoint p = s.eval(Q, TW, true, false);
    p.Q = Q;
    ++s.evaluations;
    HBS_PR_L(p, s.tol.QTOL, tr);
    return p;
}

// Narrows the bracket of the high-flow transition of curve c and writes it into the curve; j:
// the lowest index of a high-flow point.
void HBS_LIMB(FamilySearch& s, RcFamilyRecord& f, int c, int& j, CurveState& st,
              Real chord_target) {
    TransitionTrack& t = st.tr;
    const Real TW = FAM::TW(f, c);
    // The width from before the narrowing is kept, because it sets the distance of the extra point
    // S beyond the transition.
    const Real W0 = t.QH - t.QL;
    const Real carried_start = st.carried;
    auto interp = [&] {
        if (t.VL == t.VH) return (t.QH + t.QL) / 2;
        return t.QL + (chord_target - t.VL) / (t.VH - t.VL) * (t.QH - t.QL);
    };
    Real Qg = interp();
    if (Qg >= t.QH || Qg <= t.QL) Qg = (t.QH + t.QL) / 2;
    // The flow carried over from earlier curves is tried first where it falls inside this bracket.
    if (st.carried > t.QL && st.carried < t.QH) Qg = st.carried;
    for (int n = 1; n <= 4; ++n) {
        tracked_eval(s, Qg, TW, t);
        if (t.CONV || n == 4) break;
        const Real a = n == 1 ? Real(0.9) : n == 2 ? Real(0.8) : Real(0.5);
        const Real M = (t.QH + t.QL) / 2;
        Qg = a * interp() + (1 - a) * M;
        if (Qg <= t.QL || Qg >= t.QH) Qg = M;
    }
    if (!t.CONV) {
        // Interpolation did not close the bracket, so six more trials lean by the method code
        // alone, moving towards the far side as HBF_PR3 does.
        int nl = 0, nh = 0;
        Qg = (t.QH + t.QL) / 2;
        for (int n = 1; n <= 6; ++n) {
            const FamilyPoint p = tracked_eval(s, Qg, TW, t);
            if (high_flow_code(p.code)) {
                ++nh;
                nl = 0;
            } else {
                ++nl;
                nh = 0;
            }
            const Real C = std::pow(Real(0.5), static_cast<Real>(std::max(nl, nh)));
            Qg = t.QL + (nl > 0 ? 1 - C : C) * (t.QH - t.QL);
        }
    }

    CurvePoints cp = read_curve(f, c);
    auto flow = [&](int i) { return cp.q[std::size_t(i - 1)]; };
    // Take flows 300, 400, 500, 600 with j on 500 and a bracket of 400 to 500 narrowed to 460 and
    // 465. First 465 goes in before 500, then 460 before 465, and j ends on 465. S is 465 + 100 =
    // 565, so 500 is removed and the flows become 300, 400, 460, 465, 565, 600.
    if (t.QH < flow(j)) {
        st.carried = std::min(t.QH, carried_start);
        int P = 0;
        for (int i = 1; i < j; ++i)
            if (flow(i) >= t.QH) {
                P = i;
                break;
            }
        if (P == 0) {
            insert_point(cp, j, t.QH, t.WSH, t.CODEH);
        } else {
            // Points from P up to j lie at or above the new high-flow flow, so P takes its answer,
            // those between go, and j moves to P.
            cp.q[std::size_t(P - 1)] = t.QH;
            cp.z[std::size_t(P - 1)] = t.WSH;
            cp.code[std::size_t(P - 1)] = t.CODEH;
            erase_points(cp, P + 1, j - 1);
            j = P;
        }
    }
    if (j >= 2 && t.QL > flow(j - 1) && t.QL < flow(j)) {
        insert_point(cp, j, t.QL, t.WSL, t.CODEL);
        // The insertion pushes the high-flow point up by one, and j must stay on it because the
        // caller stores it as the curve's mark.
        ++j;
    }
    const Real S = flow(j) + W0;
    // The points after j below S go; a point at S follows the high-flow point.
    int i = j + 1;
    while (i <= static_cast<int>(cp.q.size())) {
        if (flow(i) < S)
            erase_points(cp, i, i);
        else
            ++i;
    }
    const FamilyPoint p = s.eval(S, TW, true, false);
    ++s.evaluations;
    insert_point(cp, j + 1, S, p.ws, p.code);
    write_curve(f, c, cp);
}

// Aligns the high-flow transitions of neighbouring bridge curves, from the highest tailwater
// down.
void HBS_LIM3(FamilySearch& s, RcFamilyRecord& f, int NC) {
    bool chain = false;
    Real w = 0;
    // While chain holds, w is the low-flow end of the transition on the next higher curve; a curve
    // without a usable mark breaks the chain.
    for (int c = NC; c >= 1; --c) {
        if (!FAM::CFLAG(f, c)) {
            chain = false;
            continue;
        }
        const int i = FAM::IMARK(f, c);
        if (i < 2 || i > FAM::N(f, c)) {
            chain = false;
            continue;
        }
        if (chain && w > FAM::FLOW(f, c, i - 1) && w < FAM::FLOW(f, c, i)) {
            FamilyPoint p = s.eval(w, FAM::TW(f, c), true, false);
            ++s.evaluations;
            // The answer replaces the end of the bracket it belongs to, so the transition narrows
            // and lines up with its neighbour. A w of 450 inside 440 to 470 moves the low end to
            // 450 if the answer there is not high flow, otherwise the high end.
            const int at = high_flow_code(p.code) ? i : i - 1;
            FAM::FLOW(f, c, at) = w;
            FAM::ELEV(f, c, at) = p.ws;
            FAM::CODE(f, c, at) = p.code;
        }
        w = FAM::FLOW(f, c, i - 1);
        chain = true;
    }
}

} // namespace

void HBS_PR_L(const FamilyPoint& p, Real tolerance, TransitionTrack& t) {
    t.CONV = false;
    const Real v = p.chord_value;
    // The sides go by method code here, not by a target value as in TRACK. The high side keeps the
    // lowest chord value and the low side the highest; a low-flow answer without counts_low
    // changes neither.
    if (high_flow_code(p.code)) {
        t.LASTLOW = false;
        if (v < t.VH) {
            t.VH = v;
            t.QH = p.Q;
            t.WSH = p.ws;
            t.CODEH = p.code;
        }
    } else if (p.counts_low) {
        t.LASTLOW = true;
        if (v > t.VL) {
            t.VL = v;
            t.QL = p.Q;
            t.WSL = p.ws;
            t.CODEL = p.code;
        }
    }
    t.CONV = below_unset(t.QH) && t.QL > Real(0.01) && std::fabs(1 - t.QH / t.QL) <= tolerance;
}

void SUBMERGED_CURVES(FamilySearch& s, const SubmergedInputs& in, RcFamilyRecord& f) {
    const bool bridge = s.kind == FamilyKind::BRIDGE;
    const int NC = in.NC, NP = in.NP;
    const int nfree = FAM::NFREE(f);
    FAM::NCURVES(f) = NC;
    if (NC < 1 || nfree < 2) return;

    // Tailwaters and first flows.
    Real start = FAM::FELEV(f, nfree);
    // A given maximum flow can end the free-flow search below the top; the tailwaters are then
    // still measured from the top.
    if (below_unset(s.QMAXU) && s.top.WSBEST < s.top.TARGET) start = s.top.TARGET;
    const Real tw_max = below_unset(in.TW_MAX) ? in.TW_MAX : start - Real(0.5);
    const Real D = in.TW_BASE;
    const Real tw_min = std::max(D + Real(0.5) * (FAM::FTWLIM(f, 2) - D), in.TW_FLOOR);
    const Real E = Real(0.25) * FAM::FFLOW(f, 2);
    for (int m = 1; m <= NC; ++m) {
        // The last curve gets tw_max itself and the first lies one step above tw_min: 90 to 100
        // with five curves gives 92, 94, 96, 98 and 100.
        const Real TW = tw_min + static_cast<Real>(m) / static_cast<Real>(NC) * (tw_max - tw_min);
        FAM::TW(f, m) = TW;
        // The range runs to half as much again as the free flow at this tailwater limit, which
        // gives the curve room to meet the free-flow curve; curve_loop stops it there.
        const Real P =
            TW <= FAM::FTWLIM(f, nfree) ? Real(1.5) * FREE_FLOW_AT_TW(f, TW) : FAM::FFLOW(f, nfree);
        SPREAD_FLOWS(f, m, NP, P, E);
    }

    // The curves one by one, in ascending order of tailwater.
    CurveState st;
    load_free_curve(f, st.free);
    st.E = E;
    st.top_flow = FAM::FFLOW(f, nfree);
    st.top_switch = false;
    st.carried = s.chord.QHI;
    for (int m = 1; m <= NC; ++m) {
        MWR_FC(0, nfree, NC, 0, 0, m);
        if (s.progress) s.progress(Real(0.14) + Real(0.82) * static_cast<Real>(m) / NC);
        if (st.top_switch) SPREAD_FLOWS(f, m, NP, st.top_flow, E);
        FAM::ELEV(f, m, 1) = std::max(FAM::TW(f, m), in.ELEV_FLOOR);
        FAM::FLOW(f, m, 1) = 0;
        // Point 1 needs no evaluation, since its level at zero flow is set directly. The rest must
        // be unset, because curve_loop computes only unset points.
        unset_from(f, m, 2);
        st.tr = TransitionTrack{};
        const int planned = FAM::N(f, m);
        bool ended = false;
        int n = curve_loop(s, f, m, st, ended);
        FAM::N(f, m) = n;
        const int passes = bridge ? 1 : 3;
        for (int pass = 1; pass <= passes; ++pass) {
            if (!(ended && planned > 2 && NP >= 2 * n)) break;
            int H = 1;
            for (int i = 1; i <= n; ++i)
                if (FAM::FLOW(f, m, i) <= E) H = i;
            if (H >= n) break;
            // A curve that ended early with at most half its allowance spends the spare points on
            // its intervals above H. With NP = 20, n = 8 and H = 2, S is 2 and the new count is 6
            // * 2 + 8 = 20.
            const int S = (NP - n) / (n - H);
            if (S < 1) break;
            int count = spread_points(f, m, H, n, S);
            if (!bridge) {
                // Points spread below the small flow go before the loop runs again.
                int P = 0;
                for (int i = 2; i <= count; ++i)
                    if (FAM::FLOW(f, m, i) < E) P = i;
                if (P > 1 && P < count) {
                    CurvePoints cp;
                    for (int i = 1; i <= count; ++i) {
                        cp.q.push_back(FAM::FLOW(f, m, i));
                        cp.z.push_back(FAM::ELEV(f, m, i));
                        cp.code.push_back(FAM::CODE(f, m, i));
                    }
                    erase_points(cp, 2, P);
                    count -= P - 1;
                    // The old entries are cleared before the shorter curve is written, so no
                    // elevation of the longer one stays behind its end.
                    unset_from(f, m, 1);
                    write_curve(f, m, cp);
                }
            }
            FAM::N(f, m) = count;
            n = curve_loop(s, f, m, st, ended);
            FAM::N(f, m) = n;
            unset_from(f, m, n + 1);
        }
        if (!bridge) continue;
        // The high-flow transition of the curve.
        int j = 0;
        bool low = false;
        // Walking down leaves j on the lowest high-flow point, even if low-flow points lie above
        // it.
        for (int i = n; i >= 2; --i) {
            if (high_flow_code(FAM::CODE(f, m, i)))
                j = i;
            else
                low = true;
        }
        if (j >= 2 && low && st.tr.QL < st.tr.QH && below_unset(st.tr.QH)) {
            HBS_LIMB(s, f, m, j, st, s.chord.TARGET);
            FAM::set_CFLAG(f, m, true);
            // HBS_LIMB shifts j as it inserts and removes points, so the mark is taken only after
            // it.
            FAM::IMARK(f, m) = j;
        }
    }
    if (bridge) HBS_LIM3(s, f, NC);
}

void HBS_LIM4(Real T, Real E, RcFamilyRecord& f) {
    const int NC = FAM::NCURVES(f);
    // The high-flow pass comes first because it reads a method code per point, while H_L_ADJ
    // stores its points without codes. Lowering can leave dips, which H_LINE levels before the
    // curves are spaced and cut.
    H_L_A_PR(f, NC);
    for (int c = 1; c <= NC; ++c) {
        const int n = FAM::N(f, c);
        if (n < 1) continue;
        H_LINE(Span1<const Real>(&FAM::FLOW(f, c, 1), n), Span1<Real>(&FAM::ELEV(f, c, 1), n), n);
    }
    H_L_ADJ(T, E, f, NC);
}
