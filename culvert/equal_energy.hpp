// Equal-energy split of one total flow among openings side by side (the groups of a culvert
// node, the openings of a multiple-opening node): per opening a table of the (flow, energy)
// pairs computed so far, the flow of an opening at an energy, a split in which all openings
// share one energy, and the spread of a split's energies with the best split seen.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "runtime/span1.hpp"

inline constexpr int EQ_PAIRS = 20;

// Equal-energy table of one opening. Pair 1 is the anchor (flow 0, zero-flow energy) that the
// owner places; pairs are ordered by flow.
struct EqTable {
    Fix1<Real, EQ_PAIRS + 1> FLOW{};
    Fix1<Real, EQ_PAIRS + 1> EG{};
    Real ZERO_EG = 0; // energy at which the opening starts to carry flow
    I4 COUNT = 0;     // pairs stored, at most EQ_PAIRS
    I4 POS = 0;       // the pair last stored or found: the next search starts there
};
// Places the anchor pair: the table holds (0, zero-flow energy) alone.
void eq_table_start(EqTable& t, Real zero_eg);

void I_EQ_ADD(EqTable& T, Real FLOW, Real EG);
void I_EQ_PUT(Span1<EqTable> T, int N, Span1<const Real> FLOWS, Span1<const Real> EGS);
void I_EQ_GET(EqTable& T, Real& FLOW, Real TARGET, Real& NEXT_ABOVE, Real& NEXT_BELOW);
void I_GET_Q(Span1<EqTable> T, int N, Real TARGET, Span1<Real> FLOWS, Real& SUM, int& LARGEST,
             Real& LOWEST_ABOVE, Real& HIGHEST_BELOW, int& COUNT, Span1<const bool> EXCLUDED);
void I_NEW_Q(Span1<EqTable> T, int N, int ITERATION, Real& EG, Real TOTAL, Span1<Real> FLOWS,
             Span1<const bool> EXCLUDED);
void I_DIFF(Span1<const Real> EGS, Span1<const Real> FLOWS, Span1<const Real> ZERO_EGS, int N,
            Real& SPREAD, Real& FW_MEAN, Real& MEAN, Real& MAX, Real& MIN, Span1<Real> BEST_FLOWS,
            Span1<Real> BEST_EGS, Real& BEST_SPREAD, Span1<const bool> EXCLUDED, bool& ACCEPTABLE);
