// The readers of the node kinds and blocks that follow the cross sections and storage areas in
// the run input file: internal boundaries (culverts, bridges, multiple openings, culvert
// crossings), inline structures, lateral structures, pump stations, the sediment data and the
// parts of the end of reading that link structures. The node loop (READIN) calls them by node
// type. Each advances the running results offset by the rows its node takes in the results file.
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"

// Node types 2, 3, 4 and 9: the bounding sections, openings, weirs, culverts and bridges.
void READ_IB(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord& size,
             int unit, int k, NodeRecord& node, ReadCounter& counts);
// Node types 5 and 10: the weir, gates, connection, navigation dam and section.
void READ_WI(JobControl& job, const Text<16>& location, const Text<8>& station, NodeRecord& node,
             SizeRecord& size, int unit, int k, ReadCounter& counts);
// Node type 6.
void READ_WL(JobControl& job, const Text<16>& location, const Text<8>& station, SizeRecord& size,
             NodeRecord& node, int k, int unit, ReadCounter& counts);
// Node type 12, with its pump rules.
void READ_PUMP(JobControl& job, const Text<16>& location, const Text<8>& station, NodeRecord& node,
               int k, int unit, int flow_unit, ReadCounter& counts);
// The sediment block of a sediment-capacity or sediment-transport run; READ_SED_TRANS reads
// the block of a sediment-transport run.
void READ_SED(JobControl& job, SizeRecord& size, int unit);
void READ_SED_TRANS(JobControl& job, Vec1<ReachRecord>& reaches, SizeRecord& size, int unit);

// The steps of the end of reading that complete structures once the whole network is known:
// attaching levee breaches to their structures; setting up lateral structures and linking the
// nodes of hydraulic connections (ending the run after lateral-structure length errors); and
// resolving the node references of pump stations.
void READ_END_BREACHES(JobControl& job, SizeRecord& size, int nnodes);
void READ_END_LINKS(JobControl& job, SizeRecord& size, int nnodes, ReadCounter& counts);
void READ_END_PUMPS(JobControl& job, SizeRecord& size, int nnodes, ReadCounter& counts);
