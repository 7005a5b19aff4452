// Settling of the node flows between the passes of a profile. Lateral structures, pump
// stations, hydraulic connections and groundwater move water between nodes, and split
// junctions and storage outflows divide it; their flows are known only after a pass. NET_V_Q
// rebuilds the flow of every node from the reach start flows, the flow changes along the
// reaches and the current exchanges, passes the flows through the junctions by their ratios,
// and forces a full new pass. M_PUMP, M_NAV_DAM and M_GW recompute their structures' flows
// after a pass and tell whether they settled.
#pragma once

#include "profile/network_fields.hpp"
#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"

// Floor of a settled node flow: this share of the node's input flow, at most the cap.
inline constexpr Real SETTLED_FLOW_SHARE = Real(0.001);
inline constexpr Real SETTLED_FLOW_CAP = Real(10);
// Relative difference from a junction's upstream flow sum that unsettles its split.
inline constexpr Real JUNCTION_SUM_TOLERANCE = Real(0.001);

namespace MOD_NVQ {
struct Store {
    Vec1<Real> exchange; // per node: flow exchanged there in the reach being settled
    // The last settling found junctions whose upstream reaches never all got their flows (a
    // network whose reaches cannot all be reached from its boundaries): their downstream
    // reaches keep the flows they had.
    bool stalled = false;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_NVQ

void NET_V_Q(JobControl& job, NodeRecord& node, XS_WORK& xs, XS_RESULT& res,
             Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions, PassState& pass,
             RegimeRecords& regime, MSG_FLAGS& flags);
// Which reaches keep their flows and which are settled again.
void NVQ_BEG(Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions);
// Sweeps over the reaches and junctions until a sweep settles nothing more.
void NVQ_LOOP(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions);
// The flows along reach R (number r).
void NVQ_L_1(JobControl& job, int r, ReachRecord& R);
// The flows through one junction; false while an upstream reach's end flow is not known.
bool NVQ_L_2(JobControl& job, Vec1<ReachRecord>& reaches, JunctionRecord& junction);
// The floor of the node flows, and a full new pass.
void NVQ_END(Vec1<ReachRecord>& reaches, PassState& pass);

void M_PUMP(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS& flags,
            bool& SETTLED);
void M_NAV_DAM(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS& flags,
               bool& SETTLED);
void M_GW(JobControl& job, bool ITERATION_LIMIT, MSG_FLAGS& flags, bool& SETTLED);
