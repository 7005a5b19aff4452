// The bridge's answer into the results file: the bridge records, the section records of the
// four bridge sections (each evaluated again at its final water surface), the flow-distribution
// records of the faces, the approach sections of the contracted-opening method, the HDF5 rows,
// and the flow over the road at the faces for the caller's result records.
//
// Records of a single-opening bridge node, relative to its first record F: 0-3 the bridge
// records, 4-15 and 16-27 the two faces' section records, 28-48 and 49-69 the faces'
// flow-distribution records. One opening of a multiple-opening node, relative to the opening's
// first record E: the bridge records at E, sections 1 to 4 at E + 4, E + 16, E + 28, E + 40,
// the upstream face's flow-distribution records at E + 52 and the downstream face's at E + 73.
#pragma once

#include "bridge/bridge_records.hpp"
#include "runtime/module_store.hpp"

// The records of one bridge output call.
struct BridgeOutputRecords {
    JobControl& job;
    Fix1<NodeRecord, 3>& nodes;          // section 1, the bridge (faces), section 4
    Fix1<NodeRecord, 2>& approach_nodes; // the contracted-opening method's approach sections
    bool opening;                        // this opening has an answer (always for one opening)
    OutputBlock& loc;                    // the node's (or opening's) first record
    int openings;                        // opening count of the node
    int opening_id;                      // identifier of this opening
    IbResult& ib;                        // maxima over the openings
    BridgeData& data;
    BridgeComp& comp;
    BridgeResult& out;
    Fix1<XS_WORK, 5>& xs;     // sections 1 to 4
    Fix1<XS_WORK, 5>& second; // the faces' second work records (2 and 3)
    Fix1<XS_WORK, 2>& approach_xs;
    Fix1<XS_RESULT, 5>& res; // sections 1 to 4 and a scratch record
    WeirResult& wres;
    CritOptions& crit_opt;
    Fix1<CritResult, 4>& crit;
    Fix1<CritResult, 2>& approach_crit;
    RegimeRecords& regime;
    MSG_FLAGS& flags;
};

// Upstream-face flow-distribution records of one opening of a multiple-opening node, relative
// to the opening's first record (after its four section blocks).
inline constexpr int MULTIPLE_UPSTREAM_FD = 52;

void B_OUTPUT(JobControl& job, Fix1<NodeRecord, 3>& nodes, Fix1<NodeRecord, 2>& approach_nodes,
              bool opening, OutputBlock& loc, int openings, int opening_id, IbResult& ib,
              BridgeData& data, BridgeComp& comp, BridgeResult& out, Fix1<XS_WORK, 5>& xs,
              Fix1<XS_WORK, 5>& second, Fix1<XS_WORK, 2>& approach_xs, Fix1<XS_RESULT, 5>& res,
              WeirResult& wres, CritOptions& crit_opt, Fix1<CritResult, 4>& crit,
              Fix1<CritResult, 2>& approach_crit, RegimeRecords& regime, MSG_FLAGS& flags);
void B_SIN_OP(BridgeOutputRecords& r);
void B_MUL_OP(BridgeOutputRecords& r);
void B_S_OP_C(BridgeOutputRecords& r);
void B_OP(BridgeOutputRecords& r);
void B_OP_WEIR(BridgeOutputRecords& r);
void B_OP_SS_OVER_ROAD(BridgeOutputRecords& r);
// A face s of a pressure-flow answer with weir flow: part flows of the opening and the road.
void B_OP_PRS(BridgeOutputRecords& r, int s, SectionSummary& entry0);
void B_HDF_PACK(const OutputControl& ctrl, const NodeRecord& node, const BridgeData& data, int s,
                const XS_RESULT& res, const CritResult& crit);

namespace MOD_BRIDGE_OUT {
// The scratch records of the output routines.
struct Store {
    OutputControl ctrl{};
    OutputKind kind{};
    XS_COMP comp{};
    StepResult step{};
    MultiSolution multi{};
    XS_RESULT scratch{};
    Fix1<XS_RESULT, 2> approach_res{};
    CritResult crit{};
    XS_HYD_STATE ref{}, cur{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_BRIDGE_OUT
