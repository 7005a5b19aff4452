// PAVO_CONNECTIONS: what ties each end of each reach to the rest of the network. An end is an
// external boundary (type 0), a junction where the reach carries the full continuity equation
// (upstream 2, downstream 5) or a single stage connection to one other reach (upstream 3,
// downstream 6), or a storage area (upstream 5, downstream 7).
//
// At a junction the lowest-numbered reach carries the continuity equation with every other
// reach; each other reach is tied by its stage to that reach (its first listed connection).
// Connection weights: flow leaving through a reach's upstream end counts -1, flow arriving
// through its downstream end +1. A full junction appends the reach's own end as entry
// NUCON + 1 (NDCON + 1) without counting it.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/network_records.hpp"

#include <cstdint>
#include <string>

inline constexpr int REACH_END_CONNECTIONS = 5; // entries of a reach end, its own included

namespace PAVO_CONNECTIONS {
using Ends = Mat2<std::int32_t>; // (connection, reach)
struct Store {
    std::int32_t NREACH = 0;
    std::int32_t NPT = 0; // cross sections of the network
    Vec1<std::int32_t> ICSU, ICSD, IUSTYP, IDSTYP, NUCON, NDCON;
    Mat2<std::int32_t> IRCH_US, IRCH_DS, ICS_US, ICS_DS;
    Mat2<Real> W_US, W_DS;
    Vec1<std::string> reach_text; // 511 characters per reach, blank
};
extern rt::ModuleStore<Store> store;
} // namespace PAVO_CONNECTIONS

void ALLOCATE_PAVO_CONNECTIONS(int nreach);
// Builds the connections from the reach and junction records; writes the reach connection
// table on UNIT (none below 0). NPT is the number of cross sections, MAP the node-to-
// cross-section map of NNODE nodes.
void REACH_CONNECTIONS(int unit, const Vec1<ReachRecord>& reaches, int nreach,
                       const Vec1<JunctionRecord>& junctions, int nj, int npt,
                       const Vec1<std::int32_t>& map, int nnode);
void EQ_FOR_FULL_CONNECTIONS();
void CONNECTION_EQ(int r, const std::int32_t* list, int n);
bool LFULLCONN(int r, const std::int32_t* list, int n);
// True when reach a is among the upstream (LUSCON) or downstream (LDSCON) connections of b.
bool LUSCON(int a, int b);
bool LDSCON(int a, int b);
// The first reach whose points hold cross-section index p, or -901 when none does.
int ICS_IN_REACH(int p);
