// Gate operation in time: every gate group of an inline or lateral structure that has a gate
// control record gets its opening from that record as the simulation goes (a fixed opening, an
// opening series in time, elevation control at set rates, a target flow, operation rules), and
// a navigation dam's gate setting is spread over its groups. The openings live in the control
// records and the model's gate tables; fetching a structure (MD_IN_W, MD_LAT_W) refreshes the
// groups' open states from them.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/model/rule_records.hpp"
#include "shell/model/structure_records.hpp"
#include "unsteady/model/structure_state.hpp"

#include <functional>

// The time and hydraulic state in which a structure's gates are operated.
struct GateOperationState {
    // Simulation time (hours) of the last completed step; below 0 before the first step has
    // completed, so that the first ordinary step keeps the initial openings.
    Real time = -99999.0f;
    int iteration = 0;
    Real hw_energy = 0, hw_stage = 0, tw_energy = 0, tw_stage = 0;
    // Whether the headwater side is the structure's upstream side: false where the caller has
    // swapped the sides because the flow runs upstream (the flows it asks of the gates are
    // then taken downstream, the other way).
    bool forward = true;
};
inline constexpr Real GATE_TIME_BEFORE_FIRST_STEP = -99999.0f;

// The gate groups of one structure as the operation sees them.
struct GatedStructure {
    int node = 0; // the structure's model node
    Fix1<GateGroup, GATE_GROUPS_MAX>* gates = nullptr;
    int n_gate = 0;
    bool group_table = false; // one control record drives every group through a gate table
    int table = 0;            // that gate-opening table
    bool rules = false;       // the structure has operation rules
};
GatedStructure gated_structure(IwRecord& iw);
GatedStructure gated_structure(LwRecord& lw);

// The gate control record of group `group` of the structure at model node `node` (its index in
// MOD_UN_STRUCT's records), 0 when the group has none.
int gate_control_record(int node, int group);

// New openings of all groups of a structure, their open states, overflow edges and gate counts;
// LOWEST the lowest open-gate elevation (UNSET when no group is open). KEEP: take the stored
// openings without operating the gates.
void UN_GATE_OPEN(bool keep, const GateOperationState& s, GatedStructure g, Real& lowest);
// One control record's opening for the step (keep switch, rules, time before the first step,
// opening series, elevation control, in this order of precedence).
void UN_GATE_OPEN_CON(bool keep, const GateOperationState& s, GateGroupRecord& r, bool rules,
                      Real& opening);
// What the operation rules ask of the gate, at iteration 0: target flow on or off, or a move
// towards a desired opening within the rates and limits (GATE_CON_DESIRED_OPEN_ADJ).
void UN_GATE_OPEN_CON_RULE(int iteration, GateGroupRecord& r);
// The opening moved from the start-of-step opening towards the desired opening, within the
// rates (unset: no limit) over the step in force, and the minimum and maximum opening.
// Every move of a step
// (a rule's, a flow search's) is measured from the start opening, so however many of them a
// step makes, the gate travels at most one rate step.
void GATE_CON_DESIRED_OPEN_ADJ(GateGroupRecord& r);
// The opening of group `group` (under a gate table, of every group) that passes TARGET between
// the given headwater and tailwater.
void UN_GATE_OPEN_Q_DESIRED(Real target, Real tolerance, const GateOperationState& s,
                            GatedStructure g, int group);
// The gate flow of the structure with group `group` (under a gate table, every group) at the
// trial opening, negative where it runs upstream; each changed group stays within its lower
// and upper limit.
Real UN_GATE_OPEN_Q_GET(Real trial, const GateOperationState& s, GatedStructure g, int group);
// A navigation dam's gate setting SETTING (whole groups fully open, then a fraction of the next
// group's maximum opening, the rest at their minimum) spread over the groups of the structure.
void UN_GATE_OPEN_GET(Real setting, GatedStructure g, Real& lowest);
// Group `group` of the inline structure IW (or lateral structure LW) takes OPENING (also in the
// model's gate table); the structure's lowest open-gate elevation and gate-open flag follow.
void set_gate_opening(IwRecord& iw, int group, Real opening);
void set_gate_opening(LwRecord& lw, int group, Real opening);
// The opening range, search tolerance and start-of-step opening of a group: its control
// record's, else from closed to the gate's height with the default tolerance from the opening
// it has.
struct GateLimits {
    Real min_opening = 0, max_opening = 0;
    Real tolerance = 0.01f;
    Real start_opening = 0;
};
GateLimits gate_limits(const IwRecord& iw, int group);
GateLimits gate_limits(const LwRecord& lw, int group);
// The opening between MIN_OPENING and MAX_OPENING at which FLOW_AT passes TARGET within the
// relative TOLERANCE, searched from START: the maximum opening when even it passes no more
// than the target, the minimum when even it passes no less. A flow that falls as the gate
// opens (the water running back through it) is searched taken the other way: a target no
// opening passes then sends the gate to the opening nearest it.
Real opening_for_flow(Real target, Real tolerance, Real min_opening, Real max_opening, Real start,
                      const std::function<Real(Real)>& flow_at);
// What the operation rules set for gate group `group` of their structure goes into the group's
// control record: the desired opening with its switch, and opening and closing rates a rule
// gave; for an inline structure also the desired gate flow with its touched, on and off
// switches.
void RULE_GATE_PUT(const RuleCon& rc, int group);
// A navigation dam's setting spread over its groups (UN_GATE_OPEN_GET), with the structure's
// lowest open-gate elevation and gate-open flag.
void spread_nav_setting(Real setting, IwRecord& iw);
// Whether internal boundary `ib` is an inline structure with at least one gate group.
bool GATE_OP_FOUND(int ib);

// The unsteady set-up of an inline structure before its flow is computed: the structure record
// (with its weir record) with its breach brought up to date and its gates (or its navigation
// dam's gates) operated for the step; its lowest open-gate elevation and gate-open flag set.
void MD_UN_IN_W(const GateOperationState& s, int node, int iw, IwRecord& out, WeirRecord& weir);
// The same for a lateral structure. Its gates are operated with the headwater and tailwater
// the caller hands (the lateral structure's highest headwater and its tailwater).
void MD_UN_LAT_W(const GateOperationState& s, int lw, LwRecord& out, WeirRecord& weir);

// The structure-fetch hooks of the unsteady program (the keep switch set): installed into the
// program hooks so that MD_IN_W and MD_LAT_W carry the openings in force.
void install_gate_operation_hooks();

// The search for the opening of a gate that passes a target flow, shared by the gate control
// and the navigation dam: a bracket of (opening, flow) pairs narrowed by alternating linear
// interpolation and an adaptive weighted mean (an Illinois-type false position).
struct OpeningSearch {
    Real target = 0;
    Real upper = 0, lower = 0;           // openings of the bracket ends
    Real flow_upper = 0, flow_lower = 0; // and their flows
    Real a = 0.5f, b = 0.5f;
    int below_count = 0, above_count = 0;
    bool below = false;
    // Narrows the bracket with the flow at a trial opening.
    void take(Real trial, Real flow);
    // The next trial opening (trial number k from 0).
    Real next(int k) const;
    Real weight = 0.5f;
};
