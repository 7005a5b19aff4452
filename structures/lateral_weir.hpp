// Weir flow along the crest line of a lateral structure: segment by segment, and within a
// segment span by span of the crest line, the weir equation integrated over the head that
// varies linearly along each span, with the flow direction, the clipping where the water line
// meets the crest, and the submergence decided per span.
#pragma once

#include "structures/lateral_structure.hpp"
#include "xsection/weir.hpp"

// The sums over the spans of one computation.
struct LwWeirSums {
    Real head_max = 0; // largest head over the crest at a span end
    Real head_tw = 0;  // largest head above the higher of tailwater and crest
    Real weir_q = 0;   // signed weir flow of the structure
    Real sum_q = 0;    // sum of the span flows
    Real sum_qs = 0;   // sum of span flow x submergence ratio
    Real area = 0;     // sum of span length x mean head
    Real length = 0;   // crest length with flow
};

// The stage lines of a segment: stage = slope x station + intercept.
struct LwSegmentLines {
    Real hw_slope = 0, hw_icpt = 0;
    Real tw_slope = 0, tw_icpt = 0;
};

// One span of the crest line with the stages at its ends.
struct LwSpan {
    int m = 0;           // the span's first crest point
    Real xa = 0, xb = 0; // stations
    Real ya = 0, yb = 0; // crest elevations
    Real ha = 0, hb = 0; // headwater stages
    Real ta = 0, tb = 0; // tailwater stages
};

// What a span adds to its segment.
struct LwSpanFlow {
    Real q = 0;    // signed flow
    Real d_hw = 0; // derivative with respect to the headwater stage
    Real d_tw = 0; // ... the tailwater stage
};

void LW_Q_W(const LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir, Real HIGHEST,
            LwComputation& comp);
void LW_Q_W2(const LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir,
             LwWeirSums& sums);
// One segment from station X0 to X1: its stretches outside the excluded ranges.
void LW_Q_W3(const LwRecord& rec, const LwWork& w, LateralResult& res, WeirRecord& weir, Real X0,
             Real X1, const LwSegmentLines& lines, LwSpanFlow& out, LwWeirSums& sums);
// The spans whose first point lies in the stretch from A to B.
void LW_Q_W4(const LwRecord& rec, const LwWork& w, LateralResult& res, WeirRecord& weir, Real A,
             Real B, const LwSegmentLines& lines, LwSpanFlow& out, LwWeirSums& sums);
void LW_WEIR(const LwRecord& rec, const LwWork& w, LateralResult& res, WeirRecord& weir,
             const LwSpan& s, const LwSegmentLines& lines, LwSpanFlow& out, LwWeirSums& sums);
void LW_WEIR2(const LwWork& w, WeirRecord& weir, const LwSpan& s, const LwSegmentLines& lines,
              LwSpanFlow& out, LwWeirSums& sums);
// The upstream side's stages UA, UB and line (US, UI) against the crest line (CS, CI) of the
// span, the downstream stages DA, DB: the span flow Q >= 0 and its derivatives with respect to
// the upstream (DU) and downstream (DD) stage.
void LW_WEIR3(WeirRecord& weir, Real XA, Real XB, Real UA, Real UB, Real DA, Real DB, Real US,
              Real UI, Real CS, Real CI, Real& Q, Real& DU, Real& DD, LwWeirSums& sums);
void LW_WEIR4(WeirRecord& weir, Real XA, Real XB, Real UA, Real UB, Real CA, Real CB, Real DA,
              Real DB, Real US, Real UI, Real CS, Real CI, Real& Q, Real& DU, Real& DD,
              LwWeirSums& sums);
// Free flow Q0 of coefficient C over the span and its derivative D0 with respect to the
// upstream stage; adds the span to the crest length, head and area sums.
void LW_WEIR5A(Real C, Real XA, Real XB, Real UA, Real UB, Real CA, Real CB, Real DA, Real DB,
               Real US, Real UI, Real CS, Real CI, Real& Q0, Real& D0, LwWeirSums& sums);
