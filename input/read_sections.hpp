// Cross-section records of the run input file: READ_XS reads one section (point lists, Manning
// n data, banks and levees, obstructions and blocked ranges, rating curve, ineffective areas,
// flow-distribution stations, ice, pier debris, pilot channel, property-table parameters) into
// the per-section stores of the model data; READ_SE reads one station-elevation point list into
// the shared point lists; READ_TRF lets a section with piers share a face section's deck line.
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_records.hpp"

#include <cstdint>

// Lists of a section, points of a list, and their first and last point in the shared lists.
inline constexpr int XS_POINT_LISTS = 3;
inline constexpr int SE_LIST_POINTS = 750;
namespace SE_RANGE {
inline constexpr int FIRST = 1;
inline constexpr int LAST = 2;
} // namespace SE_RANGE

// Reads section s; returns in flow_distribution whether the section asks for flow-distribution
// output. The location text and river station name the node in messages. Never returns on an
// input error.
void READ_XS(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord& size,
             int unit, int s, bool& flow_distribution, ReadCounter& counts);

// Reads one point list: its count record and the points, appended to the station and
// elevation lists from the running point counter on, which advances past them. The line entry
// receives the list's first and last point (last = first - 1 for an empty list, whose first
// point stays as it was). Rejects lists the section computations cannot handle: more than 750
// points, stations out of order, a point given twice, a vertical wall that goes up and down.
void READ_SE(const Text<16>& location, const Text<8>& station, int unit, std::int32_t& first,
             std::int32_t& last, Vec1<Real>& stations, Vec1<Real>& elevations,
             std::int32_t& counter);

// The section with piers `pier` takes the second point list of the face section `face`, so that
// both use the same points. Reads no record.
void READ_TRF(const SizeRecord& size, int face, int pier, Vec1<SeRangeRecord>& section_lines,
              Vec1<Fix2<std::int32_t, 2, 2>>& pier_lines);
