// Crossings: the internal-boundary node (culverts, bridges, multiple openings, culvert
// crossings) with its bounding sections and openings (READ_IB), the hydraulic-table lines of a
// structure, weir records (READ_WER) and culvert records with their groups of identical barrels
// (READ_CUV, READ_CLV).
#pragma once

#include "input/structure_rows.hpp"
#include "runtime/array.hpp"
#include "runtime/span1.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

#include <string_view>

// Node types 2, 3, 4 and 9: the bounding sections, openings, weirs, culverts and bridges.
void READ_IB(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord& size,
             int unit, int k, NodeRecord& node, ReadCounter& counts);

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
