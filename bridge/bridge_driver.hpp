// The bridge entry and the method driver: the low-flow methods in order, the choice among
// their answers, the decision for high flow (pressure and weir flow), the final choice, the
// supercritical path and the end processing. The methods sit below it and never call it.
#pragma once

#include "bridge/bridge_records.hpp"

// One bridge opening: from the starting state and the flow, the water surface (WSEL) and
// energy (EG) on the other side. Called by the internal-boundary dispatch and by the geometry
// preprocessor's bridge rating curves.
void BRIDGE(Real Q, JobControl& job, Fix1<NodeRecord, 3>& nodes,
            Fix1<NodeRecord, 2>& approach_nodes, BridgeData& data, BridgeComp& comp,
            BridgeResult& out, Fix1<XS_WORK, 5>& xs, Fix1<XS_WORK, 2>& no_piers,
            Fix1<XS_WORK, 2>& approach_xs, Fix1<XS_RESULT, 5>& res, WeirRecord& weir,
            TailwaterRecord& tail, WeirResult& wres, CritOptions& crit_opt,
            Fix1<CritResult, 4>& crit, Fix1<CritResult, 2>& approach_crit, XS_HYD_STATE& start,
            RegimeRecords& regime, Real& WSEL, Real& EG, MSG_FLAGS& flags);

void B_DRIVER(BridgeRecords& b);
void B_D_BEG(BridgeRecords& b);
// Validity of the low-flow answers, the choice and the high-flow test.
void B_D_CHCK(BridgeRecords& b);
// The final code: subcritical pass, supercritical pass.
void B_D_END(BridgeRecords& b);
void B_D_E_SP(BridgeRecords& b, SectionValues& final_ws);
void B_D_SUP(BridgeRecords& b);
void B_END(BridgeRecords& b);
void B_E_PACK(BridgeRecords& b);
void B_E_VEL(BridgeRecords& b);
void B_E_WSEL(BridgeRecords& b);
