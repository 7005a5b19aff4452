// Pieces of the inline-structure equations shared with the lateral structures and the
// storage-area connections: the stability factors in force, the submergence ratio and the
// critical water surface of a section from its property table.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/rule_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "structures/inline_structure.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "xsection/weir.hpp"

#include <functional>
#include <vector>

// The search index the critical-stage scan keeps between calls.
namespace MOD_UN_CRITWS {
struct Store {
    int coarse = 1; // a first call whose energies are all non-finite starts from the bottom
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_UN_CRITWS

// The work records of the inline structure being computed: its records as the model holds them
// (with the gate openings in force), its crest line, the results of its base evaluation, and
// the last result handed from the structure to its rows.
namespace MOD_UN_INLINE {
struct Store {
    IwRecord iw{};
    WeirRecord weir{};
    XS_WORK crest{};
    InlineIter it{};
    InlineResult out{};
    WeirResult wres{};
    TailwaterRecord tail{};
    MSG_FLAGS flags{};
    int iteration = 0; // of the step being computed
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_UN_INLINE

// The inline-structure and lateral-structure flow stability factors of internal boundary ib:
// the structure's own value when above zero, else the job's.
void STAB_FACTORS(int ib, Real& inline_factor, Real& lateral_factor);
// (t - c) / (h - c); 0 when the headwater or the tailwater is at or below the crest.
Real SUBRATIO(Real headwater, Real tailwater, Real crest);
// The critical water surface of table section m for flow Q and the minimum specific energy.
void UN_CRITWS(int m, Real Q, Real& critical_stage, Real& minimum_energy);

// The two rows of inline structure (internal boundary) ib in place of its reach's equations
// between its upstream section k and k + 1: continuity through the structure, and the
// headwater-side flow equal to the structure's flow, linearised by its two stage derivatives
// (or the headwater stage held at the critical stage when the headwater section is critical).
void SPWAY(int ib, int iteration, Real time);
// The structure's flow Qs from the headwater side (stage hw, flow qh, table section mh) to the
// tailwater side, its gate flow, its derivatives dQs/dHW and dQs/dTW scaled by the inline
// stability factor, and whether the headwater is held at the critical stage zc.
void QSPWAY(bool forward, int iteration, Real time, Real hw, Real qh, int mh, Real tw, Real qt,
            int mt, int ib, Real& Qs, Real& Qg, Real& DH, Real& DT, bool& fixed_stage, Real& zc);
// The unscaled structure result of the inline structure at model node `node`: total, weir and
// gate flow, the two derivatives (closed form in free flow, central differences otherwise).
void WI_UN(int node, int ib, bool forward, Real time, Real step_in_force_seconds, int iteration,
           Real hw, Real qh, int mh, Real tw, Real qt, int mt, Real& Q, Real& Qw, Real& Qg,
           Real& dQ_dHW, Real& dQ_dTW, bool& fixed_stage, Real& zc);

// The flows of an inline structure under the limits of its operation rules.
struct InlineRuleFlows {
    Real total = 0, weir = 0, gate = 0, piping = 0, additional = 0;
    Real dH = 0, dT = 0;
    bool free = true;
};
// The rule limits in their order: each gate group's flow (GROUP_FLOWS, groups 1..n at 0..n-1,
// when the gates are open and a rule limits single groups), the total gate flow, the weir flow,
// the additional flow, then the total's maximum, minimum and fixed value; a total held at a
// limit has no derivatives and counts as free flow.
void WI_UN_GET_Q_RULE_CHECK(const RuleCon& rc, bool gates_open, std::vector<Real> group_flows,
                            InlineRuleFlows& f);
// The structure's gate flow with group `group` (from 1) at OPENING, the other groups as they are.
using GateFlowWith = std::function<Real(int group, Real opening)>;
// The openings (groups 1..n at 0..n-1, in and out) whose gate flow is NEEDED, from the gate flow
// PRESENT at the given openings: groups are opened fully from the first (or closed from the
// last) until one brackets the flow, whose opening is then searched within the tolerance of
// its limits; without a bracketing group the openings stay as the sweep left them. No flow
// needed (the rest of the structure passes it) sends every group to its minimum. Flows that
// fall as the gates open (the water running back through them) are searched taken the other
// way, so that a flow no opening passes sends every group to its minimum.
void desired_gate_openings(Real needed, Real present, std::vector<Real>& openings,
                           const std::vector<GateLimits>& limits, const GateFlowWith& flow_with);

// The output record of an inline structure held to observed data at internal boundary IB: the
// boundary's number, the observed stage and flow, the no-value (-901) for the flows, stages
// and breach values the structure did not compute, per gate group no flow and its present
// opening, and the breach flag when the structure can breach.
void I_WEIR_CON_PACK_TOV(int ib, TovInline& ts, Real stage, Real flow);