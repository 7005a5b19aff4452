// Junctions: the starting water surface of a reach whose end lies at a junction, from the
// reaches already computed on the other side. By energy, a standard step across the junction
// from the known section of largest momentum; by momentum, a balance between the junction's
// single section and the sections of its several reaches (a confluence's upstream reaches or a
// split's downstream reaches), whose answers are kept in the junction for the profile.
#pragma once

#include "profile/network_fields.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// Momentum iteration: bracket moves and trials.
inline constexpr int JUNCTION_BRACKET_MOVES = 8;
inline constexpr int JUNCTION_TRIALS = 100;
inline constexpr int JUNCTION_FALSE_POSITION_TRIALS = 20;
// Degrees to radians as the junction angles are converted.
inline constexpr Real DEGREES_TO_RADIANS = Real(0.01745329);
// Shares of the weight terms in the momentum sum above which the balance is solved again
// without them, and above which a warning is raised.
inline constexpr Real WEIGHT_SHARE_RESOLVE = Real(0.2);
inline constexpr Real WEIGHT_SHARE_WARN = Real(0.1);

void J_NODE(int reach, Vec1<ReachRecord>& reaches, JunctionRecord& junction, JobControl& job,
            PassState& pass, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, int start,
            MSG_FLAGS& flags);
void J_ENERGY(int reach, Vec1<ReachRecord>& reaches, JunctionRecord& junction, JobControl& job,
              PassState& pass, bool several, int known_section, int end_node, Real known_value,
              int own_slot, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags);
// The known section of largest momentum among the reaches of the known side.
void J_MULT(Vec1<ReachRecord>& reaches, JunctionRecord& junction, JobControl& job, XS_WORK& xs,
            XS_RESULT& res, RegimeRecords& regime, int& section, int& slot, Real& ws);
// A standard step across the junction from `from_node` at `from_ws` to `to_node`; the answer's
// state is left in the pass state's previous-section records.
void J_BCKWTR(int from_node, Real from_ws, int to_node, JobControl& job, JunctionRecord& junction,
              int chosen_slot, int own_slot, PassState& pass, XS_WORK& xs, XS_RESULT& res,
              RegimeRecords& regime, bool no_output, MSG_FLAGS& flags);
// The momentum solution; ANSWER is the water surface of the reach's end section (UNSET when
// the set-up found no solution and the energy method must be used).
void J_MOM(JobControl& job, JunctionRecord& junction, int reach, Vec1<ReachRecord>& reaches,
           int own_slot, int end_node, PassState& pass, XS_WORK& xs, XS_RESULT& res,
           RegimeRecords& regime, Real& answer, MSG_FLAGS& flags);

namespace MOD_JUNCTION {
struct Side {
    Real z = 0;                // trial water surface
    Real upper = 0, lower = 0; // bracket
    Real angle = 0;            // radians
    Real q = 0;                // flow
    Real length = 0;           // step length L_k from the single section
    int node = 0;
};
struct Store {
    Fix1<XS_WORK, 5> xs{};
    XS_WORK xs0{};
    XS_RESULT res{};
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_JUNCTION
