// The inline structure solution: the upstream water surface at which a weir crest, its gate
// groups and a piping breach together pass the node's flow (W_INLINE and its steps), and the
// records one such computation works on.
#pragma once

#include "culvert/culvert_records.hpp"
#include "profile/network_fields.hpp"
#include "results/output_path.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/weir.hpp"

// Inline iteration record: the trials of one structure computation.
struct InlineIter {
    Real target_q = 0;           // the flow the structure must pass
    Real hw_elev = 0, hw_eg = 0; // last trial upstream water surface and its energy
    Real tw_elev = 0, tw_eg = 0; // downstream water surface and energy
    Real computed_q = 0;         // weir + gate + piping flow at the last trial
    Real weir_q = 0, gate_q = 0, pipe_q = 0;
    Real upper = 0; // lowest trial found passing more than the target
    Real lower = 0; // highest trial found passing less
    Real q_upper = 0, q_lower = 0;
    Real best_elev = 0, best_err = 0;
    Real hw_stage = 0; // known upstream stage of a storage-area or simple connection
    Real pilot_q = 0;
    Real min_weir_elev = 0; // weir flow exists only while the headwater energy is above it
    // The headwater control of the profile at the upstream section: 0 and 1 none (1 only marks
    // the node), 2 energy = tailwater energy + value, 3 water surface = value, 4 and above
    // water surface = tailwater water surface + value.
    Real control_value = 0;
    std::int32_t control_mode = 0;
    bool storage_conn = false; // both sides are storage areas with known stages
    bool weir_flowing = false, gates_flowing = false, pipe_flowing = false;
    bool forward = true; // the flow runs from the first side to the second
};

// The sections of one computation: 1 upstream, 2 the structure's own (its crest line),
// 3 downstream; each with its work record, result, critical-depth record and the step and
// critical-depth options of its fetch.
struct InlineSlots {
    Fix1<XS_WORK, 3> xs{};
    Fix1<XS_RESULT, 3> res{};
    Fix1<CritResult, 3> crit{};
    Fix1<CritOptions, 3> crit_opt{};
    Fix1<StepControl, 3> step{};
    XS_COMP comp{};
    XS_RESULT work{}; // scratch evaluations of the critical-depth search and the checks
};

// Module of the inline structure computations: the records of the structure being solved and
// the one value carried from call to call (whether encroachment stations are in force).
namespace MOD_WI {
struct Store {
    IwRecord rec{};
    WeirRecord weir{};
    InlineIter it{};
    InlineResult res{};
    WeirResult wres{};
    TailwaterRecord tail{};
    InlineSlots slots{};
    Real trial = 0; // trial headwater
    bool skip = false;
    bool converged = false;
    bool encr_in_force = false;
    Fix1<Real, 2> encr_sta{}; // the pair of encroachment stations at the structure
    // The gate groups as the gate equations take them, and their results.
    Fix1<GateData, GATE_GROUPS_MAX> gates{};
    Fix1<GateEntry, GATE_GROUPS_MAX> entries{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_WI

// The fields of the structure and weir records as the inline computations read them.
namespace IWF {
// The structure has gate groups in use.
bool gates_present(const IwRecord& iw);
// A simple linear connection between two storage areas.
bool simple(const IwRecord& iw);
// The three header values (the lengths between the bounding sections) and the pilot flow.
Real header_value(const IwRecord& iw, int k);
Real pilot_flow(const IwRecord& iw);
// A levee breach is defined, has started, pipes.
bool breach_started(const IwRecord& iw);
bool breach_piping(const IwRecord& iw);
// The weir record's minimum elevation for weir flow and whether it was given.
bool weir_min_given(const WeirRecord& weir);
Real weir_min_elev(const WeirRecord& weir);
} // namespace IWF

// The minimum elevation for weir flow: the crest's search floor, or the given value when the
// weir gives one, no breach has started and it lies above the floor.
Real WI_MIN_ELEV(const IwRecord& iw, const WeirRecord& weir, const XS_WORK& crest);

void W_INLINE(JobControl& job, Fix1<NodeRecord, 3>& nodes, IwRecord& iw, InlineIter& it,
              InlineResult& out, WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres,
              InlineSlots& s, XS_HYD_STATE& down, XS_HYD_STATE& up, RegimeRecords& regime,
              MSG_FLAGS& flags);
void WI_PILOT_CHECK(JobControl& job, Fix1<NodeRecord, 3>& nodes, IwRecord& iw, InlineIter& it,
                    WeirRecord& weir, InlineSlots& s, bool& skip, MSG_FLAGS& flags);
void WI_BEG(Real Q, JobControl& job, Fix1<NodeRecord, 3>& nodes, Real& trial, IwRecord& iw,
            InlineIter& it, WeirRecord& weir, TailwaterRecord& tail, InlineSlots& s,
            XS_HYD_STATE& down, MSG_FLAGS& flags);
void WI_B_ENC(JobControl& job, NodeRecord& next, InlineSlots& s, MSG_FLAGS& flags);
void WI_ITR(Real Q, JobControl& job, IwRecord& iw, InlineIter& it, InlineResult& out,
            WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres, InlineSlots& s, Real& trial,
            bool& converged, MSG_FLAGS& flags);
// Returns "finished" (converged, or the search gave up).
bool WI_ITR1(Real Q, JobControl& job, IwRecord& iw, InlineIter& it, InlineResult& out,
             WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres, InlineSlots& s,
             bool& converged, MSG_FLAGS& flags);
void WI_ITR2(Real Q, JobControl& job, IwRecord& iw, InlineIter& it, InlineResult& out,
             WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres, InlineSlots& s,
             bool& converged, MSG_FLAGS& flags);
void WI_MX_MN(Real z, InlineIter& it, Real z_tol, Real q_tol, bool& above, bool& converged);
void WI_END(JobControl& job, Real Q, Fix1<NodeRecord, 3>& nodes, IwRecord& iw, InlineIter& it,
            InlineResult& out, WeirRecord& weir, WeirResult& wres, InlineSlots& s,
            XS_HYD_STATE& down, XS_HYD_STATE& up, bool skip, RegimeRecords& regime,
            MSG_FLAGS& flags);

// The step of the bracketing search from the height d of the crest above the lower bound and
// the flow Q.
Real WI_STEP(Real d, Real Q);

// Positions of the inline result record's summary values (reals 1-19 over sum_a and sum_b)
// and its five logicals, as the results file reports them.
namespace WIR {
inline constexpr int TARGET_Q = 1;
inline constexpr int COMPUTED_Q = 2;
inline constexpr int WEIR_Q = 3;
inline constexpr int GATE_Q = 4;
inline constexpr int PIPE_Q = 5;
inline constexpr int HW_ELEV = 6;
inline constexpr int HW_EG = 7;
inline constexpr int CREST_WS = 8;
inline constexpr int CREST_EG = 9;
inline constexpr int MIN_ELEV = 10;
inline constexpr int HEADER = 11; // 11-13 the three header values
inline constexpr int BREACH = 14; // 14-18 the five breach values
inline constexpr int SUBMERGENCE = 19;
inline constexpr int VALUES = 19;
// Logicals.
inline constexpr int L_WEIR = 1;
inline constexpr int L_GATES = 2; // the gates flag of the results file
inline constexpr int L_PIPE = 3;
inline constexpr int L_BREACH_ON = 4;
inline constexpr int L_BREACH_STARTED = 5;
// A gate group's entry: R(1) flow, R(2) opening, R(3) bottom of the opening, n(1) gates.
inline constexpr int G_FLOW = 1;
inline constexpr int G_OPENING = 2;
inline constexpr int G_BOTTOM = 3;
} // namespace WIR
Real& wi_value(InlineResult& r, int k);
Real wi_value(const InlineResult& r, int k);
void set_wi_logical(InlineResult& r, int k, bool v);
bool wi_logical(const InlineResult& r, int k);
