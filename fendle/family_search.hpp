// The machinery the rating-curve family builders of bridges, culverts and multiple openings
// share: one evaluation of a structure at a flow (free, or with a given tailwater), the target
// trackers that bracket the characteristic flows of the free-flow curve, the searches that
// drive them, the placement and computation of the free-flow points, the submerged curves one
// per tailwater, and the final consistency pass over a family.
//
// The builders work on an evaluator handed to them, so that the same searches run on the
// steady structure solvers in the program and on closed-form stage-discharge relations in the
// tests.
#pragma once

#include "fendle/curve_lines.hpp"
#include "runtime/real.hpp"
#include "shell/model/structure_records.hpp"

#include <functional>
#include <string>

// The answer of one evaluation of a structure at flow Q.
struct FamilyPoint {
    Real Q = 0;
    Real ws = UNSET; // upstream water surface (the energy at a storage-area end)
    Real eg = UNSET; // upstream energy
    Real tw = UNSET; // downstream water surface of the answer
    int code = 0;    // method code of a bridge answer (0 for the other kinds)
    // The value a bridge's road-crest tracker compares (the energy, or the weir-only answer's).
    Real crest_value = UNSET;
    // The value a bridge's low-chord tracker and its transition trackers compare: the low-flow
    // answer's water surface, or its energy when CHORD_IS_ENERGY.
    Real chord_value = UNSET;
    bool chord_is_energy = false;
    // A low-code answer counts as a low-flow point of a transition (the solver computed no
    // high-flow answer, or rejected it).
    bool counts_low = true;
};

// Evaluates the structure at flow Q: free (the downstream section at critical depth) or, with
// TW_GIVEN, with the tailwater TW when that lies above critical depth. NO_ENERGY switches a
// bridge's energy method off for this one evaluation.
using FamilyEval = std::function<FamilyPoint(Real Q, Real TW, bool TW_GIVEN, bool NO_ENERGY)>;

enum class FamilyKind { BRIDGE, CULVERT, OPENINGS };

// Tolerances of a target search and the working maximum flow.
struct CURVE_TOL {
    Real ETOL = 0.3;   // elevation tolerance
    Real QTOL = 0.001; // relative flow tolerance
    Real QWORK = UNSET;
};

// One target tracker of the free-flow searches.
struct TargetTrack {
    Real TARGET = 0;
    bool DONE = false;
    bool BELOW = false; // the last compared value lay at or below the target
    bool FORCE = false; // keep tracking after DONE
    Real DBEST = UNSET;
    Real QBEST = UNSET, WSBEST = UNSET, TWBEST = UNSET, EBEST = UNSET;
    int MCODE = 0;
    Real VHI = UNSET, QHI = UNSET;   // lowest value above the target and its flow
    Real VLO = -UNSET, QLO = 0;      // highest value at or below the target and its flow
    Real WSHI = UNSET, WSLO = UNSET; // water surfaces of the VHI and VLO evaluations
    int CODEHI = 0, CODELO = 0;
};

// The state of one family's searches: the evaluator, tolerances and the three trackers (the
// top of the family, the road crest, the low chord).
struct FamilySearch {
    FamilyKind kind = FamilyKind::BRIDGE;
    FamilyEval eval;
    std::function<void(Real)> progress; // fraction of the family done (may be empty)
    CURVE_TOL tol{};
    Real QMAXU = Real(3e38); // the structure's maximum flow; unset when not given
    TargetTrack top{}, crest{}, chord{};
    int evaluations = 0;
    FamilyPoint last{};
    std::string name; // the structure, for messages
};

// The structure-independent values a free-flow curve needs.
struct FreeFlowInputs {
    int NF = 0;                    // free-flow points
    int NC = 0;                    // submerged curves (for the progress text)
    Real T = 0;                    // top elevation of the family
    Real W7 = 0, W1 = 0, W0 = 0;   // weir flows at T + 7, T + 1 and 0.7 x at T
    Real A = 0;                    // area (or capacity) estimate at T
    Real A_CREST = 0, A_CHORD = 0; // the same at the road crest and at the low chord
    Real P1_ELEV = 0, P1_TW = 0;   // the zero-flow point
};

// The values the submerged curves need.
struct SubmergedInputs {
    int NC = 0, NP = 0;
    Real T = 0;
    Real TW_MAX = UNSET;      // given maximum tailwater, UNSET when not given
    Real TW_BASE = 0;         // the lowest downstream elevation the tailwaters start from
    Real TW_FLOOR = 0;        // the least lowest tailwater
    Real ELEV_FLOOR = -UNSET; // the least elevation of a curve's first point
};

// The largest whole number not above F x N, with F taken as the 4-byte real it is written as.
int frac_trunc(float F, int N);

// Counts one evaluation against a tracker: best, above and below, convergence. PAIRED keeps
// each bracketing flow with its value (instead of the extreme flows on each side).
void TRACK(TargetTrack& t, Real v, const FamilyPoint& p, const CURVE_TOL& tol, bool paired);
// The evaluation just made, counted by every tracker of the family kind.
void FAMILY_Q_LIM(FamilySearch& s, const FamilyPoint& p);
// One free evaluation, tracked.
FamilyPoint FREE_EVAL(FamilySearch& s, Real Q, bool no_energy = false);
// The flow at the target interpolated between a tracker's two sides.
Real target_flow(const TargetTrack& t);

// First estimate of the maximum flow into tol.QWORK (bridge rules, or the culvert and
// multiple-opening rules when not BRIDGE).
void MAX_FLOW_SEARCH(FamilySearch& s, const FreeFlowInputs& in);
// Brackets the target of T: start flow Q0, alternative Q1 after an overshoot, fallback Q2.
void BRACKET_SEARCH(FamilySearch& s, TargetTrack& t, bool skip_bracketed, Real Q0, Real Q1, Real Q2,
                    Real up_first, int up_limit, int down_limit);
// Refines the bracket of T by weighted interpolation, at most LIMIT evaluations.
void REFINE_SEARCH(FamilySearch& s, TargetTrack& t, int limit);
// The final biased bisection of the pressure-flow start.
void HBF_PR3(FamilySearch& s);

// Places and computes the free-flow points of family F; HIGH_POINTS: the placement of the
// pressure and weir points (bridge: both, culvert: weir only, multiple openings: linear weir
// spread).
void FREE_FLOW_POINTS(FamilySearch& s, const FreeFlowInputs& in, RcFamilyRecord& f);

// The flows of a curve from 0 to P: NP points, or 2 when P <= 1.1 E.
void SPREAD_FLOWS(RcFamilyRecord& f, int c, int NP, Real P, Real E);
// The free-flow flow at which the tailwater limit reaches TW.
Real FREE_FLOW_AT_TW(RcFamilyRecord& f, Real TW);
// The submerged curves of a bridge or culvert family.
void SUBMERGED_CURVES(FamilySearch& s, const SubmergedInputs& in, RcFamilyRecord& f);
// The final consistency pass: the high-flow clearance, non-decreasing curves, the crossings
// and the free-flow cut.
void HBS_LIM4(Real T, Real E, RcFamilyRecord& f);

// Transition trackers of one bridge curve.
struct TransitionTrack {
    Real QH = UNSET, VH = UNSET, WSH = 0;
    int CODEH = 0;
    Real QL = 0, VL = -UNSET, WSL = 0;
    int CODEL = 0;
    bool LASTLOW = false, CONV = false;
};
void HBS_PR_L(const FamilyPoint& p, Real tolerance, TransitionTrack& t);

// Stops with a message when a count of the structure's curve parameters lies outside
// [LOW, HIGH].
void check_family_count(const std::string& structure, const char* what, int value, int low,
                        int high);
