// The bridge entry and the method driver: the low-flow methods in order, the choice among
// their answers, the decision for high flow (pressure and weir flow), the final choice, the
// supercritical and mixed-regime paths, the end processing, the method listings, the
// flow-driven entry of the weir iterations and the standard steps upstream of a
// contracted-opening answer.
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
// The supercritical attempt inside the bridge for the answer of method M (subcritical pass of
// a mixed-regime run), with the critical-depth records CRIT.
void B_D_MX(BridgeRecords& b, int m, Fix1<CritResult, 4>& crit);
void B_END(BridgeRecords& b);
void B_E_PACK(BridgeRecords& b);
void B_E_VEL(BridgeRecords& b);
void B_E_WSEL(BridgeRecords& b);
// The upstream answer of the method `log_method` for flow QB through the opening: its water
// surfaces into WS, its upstream EG out. FLAGS receives the flags of the evaluation.
void B_FLOW(BridgeRecords& b, Real QB, SectionValues& ws, Real& EG, MSG_FLAGS& flags);
// Standard steps from section 1 at WS1 to the approach sections of the contracted-opening
// method; the computed water surfaces into PAIR.
void B_D_C_SS(BridgeRecords& b, Real WS1, Fix1<Real, 2>& pair);
// The listing of the method being computed, or with FINAL_LINES the final lines.
void B_D_LOG(BridgeRecords& b, bool final_lines);
