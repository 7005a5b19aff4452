// Preparation of a cross section at job start (levees, ineffective areas, ice and bank stations
// checked against the section's station range, and the per-section switches derived from
// them), and the query of the blocked station ranges that the water-line search uses.
#pragma once

#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/xs_work.hpp"

// Job-start preparation of one point set (SET 1, 2, 3 in this order) of one section. The point
// set is STA/ELEV(FIRST_POINT .. FIRST_POINT+POINT_COUNT-1) of the model's stores; the n-change
// stations MANN_STA(N_FIRST .. N_FIRST+N_COUNT-1). BANK_SET is the point set whose range the
// bank stations must lie in. Sets the job's ice-jam switch when the section has an ice jam.
void XSINIT(JobControl& job, I4 FIRST_POINT, I4 POINT_COUNT, Span1<const Real> STA,
            Span1<const Real> ELEV, bool BLOCKED_PRESENT, I4 SET, I4 BANK_SET, I4 N_FIRST,
            I4 N_COUNT, Span1<const Real> MANN_STA, L4& N_HORIZONTAL, L4& N_COMPOSITE_CH,
            Real SLOPE_LIMIT, LeveeRecord& LEVEE, const IneffRecord& INEFF, IceRecord& ICE,
            Real& LEFT_BANK, Real& RIGHT_BANK, L4& BANKS_MOVED, L4& SIMPLE);
// Whether the Manning n varies inside the main channel (N_HORIZONTAL), and whether a bank
// between two n changes is steeper than SLOPE_LIMIT (horizontal run per unit rise), which asks
// for a composite channel n (N_COMPOSITE_CH).
void CHANINIT(I4 FIRST_POINT, I4 POINT_COUNT, Span1<const Real> STA, Span1<const Real> ELEV,
              I4 N_FIRST, I4 N_COUNT, Span1<const Real> MANN_STA, L4& N_HORIZONTAL,
              L4& N_COMPOSITE_CH, Real SLOPE_LIMIT, Real LEFT_BANK, Real RIGHT_BANK);
// Where station X stands among the blocked ranges of the two lists (those present), looking
// right (D = +1) or left (D = -1). Overlapping ranges of a present list are merged first, in
// place. INSIDE: X lies in a blocked range, FAR_END then being that range's end in direction D
// (the open station beyond it) and START its near end; NEXT_START, NEXT_END: the nearest
// blocked range beyond X in direction D.
void CL_ST_CH(CLIP_LIST& LIST1, CLIP_LIST& LIST2, Real X, int D, Real& FAR_END, Real& START,
              Real& NEXT_START, Real& NEXT_END, bool& INSIDE);
// The merge step of CL_ST_CH alone: ranges whose end reaches the next range's start are joined.
void CLIP_MERGE(CLIP_LIST& list);
