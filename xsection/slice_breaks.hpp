// Breaks of the property slices (at given stations, at blocked station ranges, at vertical
// walls where a range cuts, at ineffective-area limits), the stations of the flow-distribution
// slices, and where a station lies among the property slices.
#pragma once

#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "shell/model/xs_work.hpp"

// Splits the property slices at COL1(e) and COL2(e) for e = 1..PAIRS; a station inside a slice
// splits it, one at a slice end splits nothing.
void SL_BREAK(XS_RESULT& res, Span1<const Real> COL1, Span1<const Real> COL2, I4 PAIRS);
// Removes the blocked ranges of LIST from the property slices (a covered slice disappears, a
// range inside a slice splits it). With SEVERAL, a vertical wall at a cut becomes a zero-width
// slice (SL_CHK_V).
void SL_CHECK(XS_RESULT& res, bool SEVERAL, Real WS, const SE_LINE& ps, const CLIP_LIST& LIST);
// Inserts a zero-width wall slice [S, S] at position POS (which then grows by one) when the
// ground has a wall at S reaching below WS; LEFT_SIDE: the cut was a slice's left end.
void SL_CHK_V(Real S, Real WS, const SE_LINE& ps, bool LEFT_SIDE, XS_RESULT& res, I4& POS);
// Splits the property slices at the limits of the ineffective areas that are in force, and for
// a permanent area under water also where the ground crosses its elevation.
void SL_INEFF(Real WS, const IneffRecord& ineff, const XS_COMP& comp, const SE_LINE& ps,
              bool SEVERAL, XS_RESULT& res);
// The flow-distribution slice stations of XS (QD_STA, QD_N) from the requested slice counts of
// the three subsections (QD_SLICES), the bank stations, the ineffective-area limits and the
// levee stations, on the base point set; at most QD_STA_MAX stations.
void Q_D_STA(Real LEFT_BANK, Real RIGHT_BANK, XS_WORK& xs);

// Where station X lies relative to the property slices.
struct SliceStationCheck {
    bool in_wetted = false;          // inside the wetted width
    bool both_ineffective = false;   // ineffective on both sides
    bool not_shared = false;         // not at a boundary shared by two slices
    bool one_side_at_shared = false; // exactly one side ineffective at a shared boundary
    bool wet_left = false;
    bool wet_right = false;
    bool left_ineffective = false;
    bool right_ineffective = false;
};
void PSLICE_STA_CHECK(const XS_RESULT& res, Real X, SliceStationCheck& out);
