// Lateral structures in the network equations: a structure along a reach adds its outflow, per
// section pair and linearised in the headwater and tailwater stages, to the continuity rows of
// the headwater reach, and the matching inflow to the receiving storage area or reach. The
// component flows (weir, piping breach, gate groups, culverts) are the structure routines the
// steady program uses; the breach is brought up to date in time first.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/rule_records.hpp"
#include "shell/model/structure_records.hpp"

// Adds the terms of lateral structure IB (internal-boundary number) for iteration ITERATION at
// time T (hours).
void LATSPW(int ib, int iteration, Real T);
// The structure's flows and derivatives for the present weighted state: after the call W holds
// the segment flows and their derivatives, RES the results; TOTAL the total outflow.
void WL_UN(int ib, int iteration, Real T, LwRecord& rec, LwWork& w, LateralResult& res,
           Real& total);
// Headwater and tailwater stages (or energies) along the structure, with stage offsets OH and
// OT; HIGHEST: the largest of them.
void WL_UN_GET_WSEL(Real OH, Real OT, const LwRecord& rec, LwWork& w, LateralResult& res,
                    Real& HIGHEST);
// The component flows at the stages in W: total, the energy difference across the structure
// and whether every component delivered its own derivatives (free flow).
// OPERATE: at iteration 0 the structure's operation rules set its gates first (the perturbed
// evaluations of the derivatives keep the openings the rules chose).
void WL_UN2(int iteration, Real HIGHEST, LwRecord& rec, LwWork& w, LateralResult& res,
            WeirRecord& weir, Real& total, Real& dE, bool& free_flow, bool operate = true);

// Gate openings by the structure's operation rules RC, at the highest energy HIGHEST along it:
// each group with a desired gate flow is set for it, then, when the rules ask for a desired
// total flow, all groups together for what the structure's other flows leave of it.
void WL_UN2_RULE(LwRecord& rec, LwWork& w, LateralResult& res, const RuleCon& rc, Real HIGHEST);
// The openings of all groups that pass NEEDED gate flow (every group at its minimum opening
// when NEEDED is 0 or less), each moved within its rates and limits.
void WL_UN2_RULE_Q_DESIRED(LwRecord& rec, LwWork& w, LateralResult& res, Real HIGHEST, Real needed);
// The opening of group GROUP that passes DESIRED, moved within its rates and limits.
void WL_UN2_RULE_Q_DESIRED_G(LwRecord& rec, LwWork& w, LateralResult& res, int group, Real HIGHEST,
                             Real desired);
// The flow of group GROUP at opening TRIAL (which it takes); the structure's segment flows
// stay as they are.
Real WL_UN2_RULE_Q_GATE(LwRecord& rec, const LwWork& w, const LateralResult& res, Real HIGHEST,
                        int group, Real trial);

// The flow split of a flow-split lateral structure: whether it diverts its share of a
// combined flow (else a given flow), that share, the given flow, the nodes of its flows, and
// what the split evaluation after each solution found: an estimate m of the diverted flow and
// a mismatch n. ACTIVE once such a structure has been met in the network.
struct FlowSplitRecord {
    bool active = false;
    bool computed = false;
    Real share = 0, flow = 0;
    int node[4] = {0, 0, 0, 0};
    Real m = 0, n = 0;
};
FlowSplitRecord& flow_split_record();
// The flow split's settings for the present time: from the flow data's series in time when it
// has them, else the structure's own settings.
void flow_split_settings(FlowSplitRecord& r);
// The diverted flow at iteration ITERATION: the share of the combined flow at its two nodes
// (at most 0.7 of the first), blended from the third iteration on with the split evaluation's
// estimate, or the given flow; never below 0 and at most 0.9 of Q_FIRST, the weighted flow at
// the structure's first headwater section.
Real WL_UN_OLD_RIVER(const FlowSplitRecord& r, int iteration, Real q_first);
// The split evaluation after a solution: the estimate and mismatch from the current flows at
// the split's four nodes.
void OLD_RIVER_CONVERGE(int iteration);
