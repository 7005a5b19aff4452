// The job initialisation: after the model is read and before the first profile, the capacity
// check, the node maps, the structure result records, the per-node links, the cross-section
// set-up, the storage-area connections, the junctions, sediment and hydrograph set-up, the
// groundwater connections and the HDF5 output set-up. Every failure here is a data error that
// ends the run with message lines.
#pragma once

#include "shell/model/mod_data.hpp"
#include "shell/model/xs_work.hpp"

#include <string_view>

void JOBINIT(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
             XS_WORK& xs, XS_RESULT& results, Vec1<WsProfRecord>& profile_records);
void JOBINIT_TOTAL_CHECK(JobControl& job);
void JOBINIT_WSPROF(JobControl& job, const Vec1<WsProfRecord>& source, Vec1<WsProfRecord>& target);
void JOBINIT_NODE_LOOP(JobControl& job, Vec1<ReachRecord>& reaches);
void JOBINIT_JUNCTION(JobControl& job, JobControl& store_job, Vec1<ReachRecord>& reaches,
                      Vec1<JunctionRecord>& junctions, Vec1<NodeRecord>& nodes);
void JOBINIT_HYDRO(JobControl& job);
void JOBINIT_GW(JobControl& job, Vec1<ReachRecord>& reaches);

// Connection kinds of a storage area's connection list.
namespace CONN_KIND {
inline constexpr int REACH_END = 1;
inline constexpr int LATERAL = 6;
inline constexpr int CULVERT = 9;
inline constexpr int INLINE = 10;
inline constexpr int PUMP = 12;
} // namespace CONN_KIND

// Links an element to storage area `area`: the next connection slot gets the kind, node,
// ordinal, end flag and label; returns the slot. More than NCON_STORE_MAX connections end the
// run.
int link_storage_area(int area, int kind, int node, int ordinal, bool end, std::string_view label);
