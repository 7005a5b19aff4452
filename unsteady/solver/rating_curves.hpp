// Structures inside a reach represented by a rating-curve family (a free-flow curve of
// headwater against flow, and submerged curves of headwater against flow, one per tailwater):
// their rows in the network system and the look-ups in the family.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_records.hpp"

// Headwater for flow Q (>= 0) at tailwater TW. `free_flow` is set when the flow passes freely
// (the headwater then comes from the free-flow curve and is not computed here); `above` when
// TW lies above the highest submerged curve.
void RATING_CURVE_GET_WSEL(Real Q, Real TW, const RcFamilyRecord& f, Real& HW, Real& dHW_dQ,
                           Real& dHW_dTW, bool& above, bool& free_flow);
// Flow for headwater HW at tailwater TW; `fail` (with Q and its derivatives 0) when TW lies
// below the lowest curve or HW above the bracketing upper curve.
void RATING_CURVE_GET_FLOW(Real HW, Real TW, const RcFamilyRecord& f, Real& Q, Real& dQ_dHW,
                           Real& dQ_dTW, bool& range, bool& fail);
// Stage of the free-flow curve at flow Q and its slope.
Real free_flow_stage(const RcFamilyRecord& f, Real Q, Real& slope);

void RCHY(int i, int m, int k);
void MOM_EQUATION(int m, int k, Real Q, Real Vu, Real Au, Real Bu, Real Zu, Real bu, Real Vd,
                  Real Ad, Real Bd, Real Zd, Real bd, Real dH, Real hQ, Real third, Real hT);
void RC_QFREE(int row, Real Q, Real Yc, Real s, Real Zu, Real Zd, Real& rhs, int e);
void ONE_WAY_FLOW(int k);

// The rows of the pair (k, k + 1) whose section k carries its own rating curve (stage against
// flow): exact continuity, and the stage on the curve; with a curve that gives only a lower
// limit, the receiving side's stage wherever that lies above the curve.
void RATING_CURVE_XSEC_ROWS(int k, const XsRatingRecord& curve);
void RATING_CURVE_XSEC2(int node);
