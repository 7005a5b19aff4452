// Hydraulics of the sediment sections for the current flow: the flow distribution over the
// sediment subsections, the section geometry at a cursor, the sliding window of hydraulic
// records along a transport walk and the weighted average record of a section.
#pragma once

#include "runtime/span1.hpp"
#include "sediment/sed_records.hpp"
#include "shell/model/network_records.hpp"

// Hydraulic record of the section at the cursor, at the water surface the last profile left
// for it. A section without flow in its channel ends the run. With the bridge averaging of the
// run, a bridge pair is averaged instead (SED_HYD_Q_BR), and the cursor moves on with it.
void SED_HYD_Q(SedCursor& cursor, const Vec1<WsProfRecord>& profile_records, SedHyd& hyd);
// The hydraulic record of the cursor's section alone.
void SED_SECTION_HYD(const SedCursor& cursor, const Vec1<WsProfRecord>& profile_records,
                     SedHyd& hyd);
// The pair of sections at positions FIRST and LAST of a bridge crossing (1 the section
// upstream, 2 and 3 the faces, 4 the section downstream), each with its own hydraulics, averaged
// half and half into HYD; the cursor moves from the first to the second section of the pair.
void SED_HYD_Q_BR(SedCursor& cursor, int first, int last, const Vec1<WsProfRecord>& profile_records,
                  SedHyd& hyd);
// Which face of its bridge a section is (1 upstream, 2 downstream; 0 when the node is no
// bridge), and the water surface the last profile left for the cursor's section.
int sed_bridge_side(const NodeRecord& node, int section);
Real sed_stage(const SedCursor& cursor, const Vec1<WsProfRecord>& profile_records);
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
// Weighted sum of the records W(1..COUNT) into the average record of record A.
void sed_hyd_average(Span1<const SedHyd> W, int count, int a, SedHyd& average, Real w_up,
                     Real w_own, Real w_down, Real s_up, Real s_own, Real s_down);
// Weighted sum of the window's records into the average record.
void SED_HYD_AVE(int count, int a, SedHyd& average, Real w_up, Real w_own, Real w_down, Real s_up,
                 Real s_own, Real s_down);
