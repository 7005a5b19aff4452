// The transport of one computation increment along every transport record: the load entering
// a record (boundary load or junction share), the walk of its sections with the section step
// and bed adjustment, lateral-weir exchange with storage areas, the hand-over of the load, and
// the closing of the increment.
#pragma once

#include "sediment/sed_records.hpp"
#include "shell/model/network_records.hpp"

void SED_TRANS(Vec1<JunctionRecord>& junctions, Vec1<WsProfRecord>& profile_records);
void SED_TRANS_US_LOAD(const SedTranRecord& tran, Vec1<JunctionRecord>& junctions,
                       SedTransfer& transfer);
// Adds the load of boundary-load record `load` (for the current flow-series entry and
// computation increment) to the 20-class load.
void SED_GET_LOAD(int node, const SedLoadRecord& load, Fix1<R8, SED_GRAIN_CLASSES>& out);
void SED_LOAD_JUNC(const SedTranRecord& tran, Fix1<R8, SED_GRAIN_CLASSES>& load,
                   Vec1<JunctionRecord>& junctions);
void SED_LOAD_JUNC_SOLVE(int j, Vec1<JunctionRecord>& junctions);
void SED_SEG(int t, Vec1<JunctionRecord>& junctions, Vec1<WsProfRecord>& profile_records);
// Neighbour sections of the cursor's section along the walk (0 beyond a structure or the end).
void SED_US_DS_PT(const SedCursor& cursor, SedTransfer& transfer);
// The exchange of the lateral weirs of the transport record whose span covers the cursor's node
// with the storage areas behind them, at every headwater place of the weir at that node: the
// weir's flow there in the last profile takes its share of the load leaving the section (Q the
// section's flow), or a return flow brings the storage area's concentration back.
void SED_SEG_LW(const SedTranRecord& tran, const SedCursor& cursor, Real Q, SedTransfer& transfer);
// Exchange of one weir with its storage area: t the weir flow (positive out of the river), Q
// the river flow, over `hours`.
void sed_weir_exchange(Real t, Real Q, Real hours, Fix1<R8, SED_GRAIN_CLASSES>& out,
                       SedStrucRecord& storage);
void SED_SEG_END(const SedTranRecord& tran, SedTransfer& transfer);
void SED_TRANS_END();
// New concentration of a storage area from its mass of the increment; V in acre-feet.
void SED_TRANS_END_STORE(SedStrucRecord& storage, R8 volume);
