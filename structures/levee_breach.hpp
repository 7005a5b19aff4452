// Levee breaches of inline and lateral structures: the trapezoidal cut of an open breach into a
// crest line, and the flow through a piping breach.
#pragma once

#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "shell/station_lines.hpp"
#include "xsection/weir.hpp"

struct InlineIter;

// The breach of a structure as the computations read it from its breach block: the breach
// record gives its centre station and the piping coefficient, the profile's five breach values
// its bottom width, bottom elevation, the two side slopes and the top of the piping opening,
// the profile's two flags whether it pipes and whether it has started.
struct BreachShape {
    bool defined = false;
    bool started = false;
    bool piping = false;
    Real centre = 0;  // C, along the crest line
    Real width = 0;   // B, bottom width (and width of the piping opening)
    Real bottom = 0;  // Z
    Real slope_l = 0; // horizontal run per unit rise of the left side
    Real slope_r = 0;
    Real top_pipe = 0; // Zt, top of the piping opening
    Real cp = 0;       // discharge coefficient of the piping opening
};
// Positions of the five per-profile breach values and of the two flags.
namespace BRV {
inline constexpr int WIDTH = 1;
inline constexpr int BOTTOM = 2;
inline constexpr int SLOPE_L = 3;
inline constexpr int SLOPE_R = 4;
inline constexpr int TOP_PIPE = 5;
inline constexpr int F_PIPING = 1;
inline constexpr int F_STARTED = 2;
} // namespace BRV
// LATERAL: the centre is measured from the structure's first crest station.
BreachShape breach_shape(const BreachOverlay& b, bool lateral);

// Cuts the breach of B with its top at T into LINE: the lower envelope of the line and the cut
// polygon, which runs from the line's first to its last station.
void BREACH_CUT(const BreachShape& b, Real T, SE_LINE& line);
// The cut polygon alone (the points it lowers the line to).
void BREACH_POLYGON(const BreachShape& b, Real T, Real x0, Real xN, SE_LINE& poly);

void WI_LEV_BREACH(int profile, IwRecord& iw, WeirRecord& weir, XS_WORK& crest);

// Flow through a piping opening for the headwater energy H, headwater elevation HW and
// tailwater elevation TW: Q with the head difference DH, the derivatives of Q with respect to
// the headwater and the tailwater, and whether the flow is free.
void LEV_BREACH_PIPE(int profile, Real H, Real HW, Real TW, const BreachShape& b, WeirRecord& weir,
                     TailwaterRecord& tail, Real& Q, Real& DH, Real& DQ_HW, Real& DQ_TW,
                     bool& FREE);
void WI_PIPE(JobControl& job, const IwRecord& iw, InlineIter& it, WeirRecord& weir,
             TailwaterRecord& tail, Real& Q, Real& DH, Real& DQ_HW, Real& DQ_TW, bool& FREE,
             MSG_FLAGS& flags);
