// Bridges: the bridge record with its faces, deck and clipping lines, its sections with piers
// and its pier outlines (READ_BR, READ_BR_MAKE_PIER_LINE).
#pragma once

#include "input/structure_rows.hpp"
#include "runtime/array.hpp"
#include "runtime/span1.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

#include <vector>

// The outlines of the piers of one bridge face: line 1 as seen from below, line 2 from above,
// each a list of (station, elevation) points.
struct PierOutline {
    std::vector<Real> station;
    std::vector<Real> elevation;
    int size() const { return static_cast<int>(station.size()); }
};
struct PierLines {
    PierOutline line[2];
};
// Points of one pier outline line.
inline constexpr int PIER_LINE_MAX = 750;

// Bridge j of the node's bridge list: its records, its two faces with their deck and clipping
// lines, its sections with piers and its pier outlines. `distribution` tells whether a face
// asks for flow-distribution output.
void READ_BR(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord& size,
             int unit, int k, NodeRecord& node, IbFields& openings, int j, BrRecord& bridge,
             bool& distribution, ReadCounter& counts);
// Adds one pier face (widths and elevations from its lowest point up, centre station C) to
// both lines of the face's outlines, and cleans the lines.
void READ_BR_MAKE_PIER_LINE(rt::Span1<const Real> widths, rt::Span1<const Real> elevations, int n,
                            Real centre, PierLines& lines);
