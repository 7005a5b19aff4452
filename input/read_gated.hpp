// Gated structures: inline structures and hydraulic connections solved as inline structures
// (READ_WI), lateral structures (READ_WL) and their gate groups (READ_GATE).
#pragma once

#include "input/structure_rows.hpp"
#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

// Node types 5 and 10: the weir, gates, connection, navigation dam and section.
void READ_WI(JobControl& job, const Text<16>& location, const Text<8>& station, NodeRecord& node,
             SizeRecord& size, int unit, int k, ReadCounter& counts);
// Node type 6.
void READ_WL(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord& size,
             NodeRecord& node, int k, int unit, ReadCounter& counts);

// One gate group. An inline structure's gates keep their centre stations (the station offset
// becomes 0); a lateral structure passes the first station of its crest, from which its gate
// stations are then measured.
void READ_GATE(JobControl& job, const Text<16>& location, const Text<8>& station, int unit,
               bool inline_structure, Real& offset, GateGroup& gate, ReadCounter& counts);
