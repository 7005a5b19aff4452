// Cross-section services the model data calls: the job-start preparation of a section, ground
// extremes, widening to a window, ice results, line interpolation and flow-distribution
// stations.
#pragma once

#include "runtime/span1.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/xs_work.hpp"

// Job-start preparation of one station-elevation set of a section (sets 1, 2, 3 in order).
void XSINIT(JobControl& job, I4 first_point, I4 point_count, Span1<const Real> STA,
            Span1<const Real> ELEV, bool clip_present, I4 set, I4 bank_set, I4 n_first, I4 n_count,
            Span1<const Real> MANN_STA, L4& N_HORIZONTAL, L4& N_COMPOSITE_CH, Real slope_limit,
            LeveeRecord& levee, IneffRecord& ineff, IceRecord& ice, Real& LEFT_BANK,
            Real& RIGHT_BANK, L4& banks_moved, L4& SIMPLE);
// Ground extremes of the section between two station limits.
void SE_ELMIN(XS_WORK& xs, Real left, Real right, ElevSummary& out, I4& status);
// Widens the section to a window (both mode flags set by the section build).
void I_XS_CH(XS_WORK& xs, Real left_1, Real right_1, Real left_2, Real right_2, bool use_window_1,
             bool combine);
// Takes the ice results kept in the section's profile record into its ice record.
void ICE_GET(Vec1<WsProfRecord>& profile_records, XS_WORK& xs);
// Elevation at station X on a line: search from the start (SEINTR) or from the end
// (SEINTR_R); 3.4e38 beyond the line.
void SEINTR(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4& K, Real& R1, Real& Y,
            Real& R3, bool& EXACT);
void SEINTR_R(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4& K, Real& R1, Real& Y,
              Real& R3, bool& EXACT);
// Flow-distribution output stations from the bank stations and the three slice counts.
void Q_D_STA(Real LEFT_BANK, Real RIGHT_BANK, XS_WORK& xs);
// Hydraulic properties of the section at a water surface and flow (with the computation
// record's flow-distribution switch: also the flow distribution across the section).
void HYDPAR(Real WSEL, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res);
