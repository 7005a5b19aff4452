// Hydraulics of the sediment sections for the current flow: the flow distribution over the
// sediment subsections, the section geometry at a cursor, the sliding window of hydraulic
// records along a transport walk and the weighted average record of a section.
#pragma once

#include "sediment/sed_records.hpp"
#include "shell/model/network_records.hpp"

// Hydraulic record of the section at the cursor, at the water surface the last profile left
// for it. A section without flow in its channel ends the run.
void SED_HYD_Q(const SedCursor& cursor, const Vec1<WsProfRecord>& profile_records, SedHyd& hyd);
// Flow distribution of a section at a stage over the subdivision stations of its station
// record, with the subsection depths and widths of the reach's subdivision method.
void SED_Q_DIST(Real stage, Real flow, XS_WORK& xs, XS_RESULT& res, XS_COMP& comp,
                const SedReachRecord& reach, SedHyd& hyd, const SedStationRecord& station);
// The section work record of the cursor's section.
void SED_GET_XS_I(const SedCursor& cursor, XS_WORK& xs);
// Starts the window at the current section (the current and lead cursors stand on it).
void SED_LOOP_INIT(SedCursor& cur, SedCursor& lead, const Vec1<WsProfRecord>& profile_records);
// Moves the current section one walk step downstream and slides the window; done at the end of
// the transport record.
void SED_LOOP_INC(SedCursor& cur, SedCursor& lead, const Vec1<WsProfRecord>& profile_records,
                  bool& done);
// The average hydraulic record of the current window position.
void SED_HYD(const SedReachRecord& reach, const SedXsRecord& xs, SedHyd& average);
// Weighted sum of the window's records into the average record.
void SED_HYD_AVE(int count, int a, SedHyd& average, Real w_up, Real w_own, Real w_down, Real s_up,
                 Real s_own, Real s_down);
