// Flow through the gate groups of a structure: for an upstream stage the flow of every group
// (flow mode), or for a total flow the upstream stage (stage mode). A group is computed by the
// gate equations (free gate flow, submerged orifice flow, weir flow over the sill, blended
// between the regimes) or from its gate rating curve.
#pragma once

#include "culvert/culvert_records.hpp"
#include "shell/model/job_control.hpp"

// All gate groups: flow mode (FLOW_MODE) reads STAGE and returns TOTAL; stage mode reads TOTAL
// and returns STAGE (the highest stage any active group needs). GATE_CONTROL: the gates control
// the stage.
void WI_GATE(const JobControl& job, int N, Span1<GateData> gates, Span1<GateEntry> result, Real ZU,
             Real ZD, Real TW, bool FLOW_MODE, Real& STAGE, Real& TOTAL, int& N_FLOWING,
             bool& GATE_CONTROL, MSG_FLAGS& flags);
// One group by the gate equations (flow mode: Q from the stage; stage mode: STAGE from Q).
void WI_GATE2(bool FLOW_MODE, Real& STAGE, Real& Q, Real ZU, Real ZD, Real TW, GateData& gate,
              GateEntry& out, bool& GATE_CONTROL);
// Flow per gate from the group's rating curve at STAGE, with its derivatives by the stage and
// by the opening.
void GATE_RC_GET_FLOW(const JobControl& job, Real STAGE, const GateData& gate, Real& Q, Real& DQ_DZ,
                      Real& DQ_DO);
// Stage for the flow per gate Q from the group's rating curve.
void GATE_RC_GET_WSEL(const JobControl& job, Real Q, const GateData& gate, Real& STAGE,
                      bool& GATE_CONTROL);

// The weir definition of a gate group in the layout of a weir record (for the submergence
// routine): coefficient, design head and crest height (the two weir parameters), integration
// exponent (the default parameter), contraction class (the shape option) and the four options
// (spillway relation, sharp crest, the two sharp-crest coefficient relations).
WeirRecord gate_weir(const GateData& gate);
