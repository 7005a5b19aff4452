// The readers of the records a structure node is made of: weirs, culverts and their groups of
// identical barrels, bridges with their faces and pier outlines, gate groups, pump rules; and
// the set-up of a lateral structure once the whole network is known. The node readers of
// node_readers.hpp call them; the unsteady program's rule block calls none of these.
//
// Every reader takes the current location text and river station (the node named in its
// messages) and the input unit, fills the records it is given, and never returns on an input
// error.
#pragma once

#include "runtime/array.hpp"
#include "runtime/span1.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

#include <vector>

// Rows of the steady results file a structure takes.
inline constexpr int MULTIPLE_OPENING_ROWS = 4;         // the node's own rows
inline constexpr int CONVEYANCE_ROWS = 48;              // a conveyance opening
inline constexpr int CONVEYANCE_ROWS_DISTRIBUTION = 90; // ... with flow-distribution output
inline constexpr int CULVERT_ROWS = 28;                 // a culvert opening, plus per group:
inline constexpr int CULVERT_GROUP_ROWS = 5;
inline constexpr int BRIDGE_ROWS = 28;              // a bridge of a bridge node
inline constexpr int BRIDGE_ROWS_MULTIPLE = 52;     // a bridge of a multiple-opening node
inline constexpr int BRIDGE_ROWS_DISTRIBUTION = 42; // added with flow-distribution output
inline constexpr int INLINE_ROWS = 4;               // an inline structure, plus one per gate group
inline constexpr int INLINE_ROWS_DISTRIBUTION = 25;
inline constexpr int LATERAL_ROWS = 4;         // a lateral structure, plus one per gate group,
inline constexpr int LATERAL_CULVERT_ROWS = 5; // five per culvert group
inline constexpr int LATERAL_RATING_ROWS = 3;  // and three with a rating curve
inline constexpr int PUMP_ROWS = 2;            // a pump station, plus one per pump

// The two hydraulic-table lines of a structure.
struct InputBlock;
struct HydTableParams;
void read_hydraulic_table(const InputBlock& block, int unit, HydTableParams& table);
// The hydraulic-table parameters into the positions (reals r, integers wi, logicals wl) of the
// record that keeps them.
template <class Record, class Table>
void store_hydraulic_table(const Table& t, Record& rec, int r, int wi, int wl) {
    for (int k = 1; k <= HTBL::INTS; ++k) rec.W(wi + k - 1) = t.i(k);
    for (int k = 1; k <= HTBL::REALS; ++k) rec.R(r + k - 1) = t.r(k);
    for (int k = 1; k <= HTBL::LOGICALS; ++k) rec.W(wl + k - 1) = t.l(k).word;
}

// One weir record: the structure's crest. A lateral structure's weir takes the lateral-weir
// submergence exponent of the run options, every other weir the inline-weir exponent.
void READ_WER(const Text<16>& location, const Text<8>& station, int unit, bool lateral,
              WeirRecord& weir);

// The culvert record c of a culvert opening, then its groups (READ_CLV) into the group store
// from the running group count on, and user-shape tables for groups of shape 9.
void READ_CUV(JobControl& job, const Text<16>& location, const Text<8>& station, int unit,
              ReadCounter& counts, int c, ClvGrpRecord& culvert, Vec1<ClvRecord>& groups,
              Vec1<ClvShapeRecord>& shapes);
// n groups of identical barrels into groups(first) .. groups(first + n - 1). `room` names the
// store in the message of a count that does not fit it.
void READ_CLV(JobControl& job, const Text<16>& location, const Text<8>& station, int unit,
              ReadCounter& counts, int n, int first, rt::Span1<ClvRecord> groups,
              std::string_view room, Vec1<ClvShapeRecord>& shapes);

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

// One gate group. An inline structure's gates keep their centre stations (the station offset
// becomes 0); a lateral structure passes the first station of its crest, from which its gate
// stations are then measured.
void READ_GATE(JobControl& job, const Text<16>& location, const Text<8>& station, int unit,
               bool inline_structure, Real& offset, GateGroup& gate, ReadCounter& counts);

// The pump rules of pump station `s`, whose rule set is `set`.
void READ_RULE_PUMP(const NodeRecord& node, int unit, int s, int set, ReadCounter& counts);

// The set-up of the lateral structure at node i once the network is known: its crest summary,
// its working crest, its section tables and segments. A structure that does not fit its reach
// sends its lines and sets `length_error`; one that spans too many sections ends the run.
void READ_END_LW(JobControl& job, SizeRecord& size, int i, int nnodes, Vec1<NodeRecord>& nodes,
                 Vec1<ReachRecord>& reaches, LwRecord& lateral, bool& length_error);
