// The output path of a node's results: the entries that the reach pass, the junctions and
// the structure outputs call, the work copies of MOD_OP, and the staging of derived values
// (OP_REAL, OP_PACK, OP_CALC, OP_GET_P) before the record writers.
//
// Every entry makes the caller's records those of MOD_OP (the large section records by
// reference, during the call only) and then runs OP_CALL -> MD_OP_R -> OP_REAL -> OP_WRITE.
// The caller sets the location record's record numbers and the kind and control words first.
#pragma once

#include "results/output_records.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

#include <memory>

using RegimeRecords = Vec1<WsProfRecord>;

// MOD_OP: the records of the last output call, the derived values and the step pair.
//
// The two large section records are not copied: while a section's records are written, `xs`
// and `res` point at the caller's. Afterwards they point at MOD_OP's own `kept_xs` and
// `kept_res`, which hold what a later output of a structure reads of the last section (the
// hydraulic state, total top widths, specific forces, observed water surface and the
// rating-curve switch); their other fields keep their start values.
struct ModOp {
    std::unique_ptr<XS_WORK> kept_xs = std::make_unique<XS_WORK>();
    std::unique_ptr<XS_RESULT> kept_res = std::make_unique<XS_RESULT>();
    const XS_WORK* xs = kept_xs.get();
    const XS_RESULT* res = kept_res.get();
    SectionSummary ss{};
    CritResult crit{};
    StepResult step{};
    MultiSolution multi{};
    IbResult ib{};
    BridgeResult br{};
    CulvertResult clv{};
    Fix1<CulvertGroupResult, CULVERT_GROUPS> grp{};
    WeirResult weir{};
    InlineResult wi{};
    LateralResult wl{};
    StoRecord sto{};
    PumpResult pump{};
    MiscOutput misc{};
    StepPair pair{};
};
extern ModOp& MOD_OP;
// Back to the start state (tests run one model after another).
// The records back to their start state (a registered module reset: rt::reset_all_modules()
// calls it).
void mod_op_reset();

// The section the step of the next cross-section output comes from, when it is not the section
// output last: a reach that starts from a section computed before it (across a junction, or at
// a section whose earlier answer stands) takes its step from that section.
void step_from(const XS_HYD_STATE& from);

// A cross section after a standard step: sets the location's section and record numbers, the
// kind and control records, copies the observed values into the output record and writes the
// section's records (and its flow-distribution records when it asks for them).
void OUTPUT(OutputBlock& loc, JobControl& job, NodeRecord& node, XS_WORK& xs, XS_RESULT& res,
            SectionSummary& ss, CritResult& crit, RegimeRecords& regime, StepResult& step,
            MultiSolution& multi, MSG_FLAGS& flags);

void OP_STAND(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
              NodeRecord& node, const XS_WORK& xs, const XS_RESULT& res, const SectionSummary& ss,
              const CritResult& crit, RegimeRecords& regime, const StepResult& step,
              const MultiSolution& multi, MSG_FLAGS& flags);
void OP_BR(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const BridgeResult& br, const WeirResult& weir, RegimeRecords& regime,
           MSG_FLAGS& flags);
void OP_CLV(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
            NodeRecord& node, const CulvertResult& clv,
            const Fix1<CulvertGroupResult, CULVERT_GROUPS>& groups, const WeirResult& weir,
            RegimeRecords& regime, MSG_FLAGS& flags);
void OP_IB_OUT(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
               NodeRecord& node, const IbResult& ib, RegimeRecords& regime, MSG_FLAGS& flags);
void OP_WI(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const InlineResult& wi, const WeirResult& weir, RegimeRecords& regime,
           MSG_FLAGS& flags);
void OP_WL(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const LateralResult& wl, RegimeRecords& regime, MSG_FLAGS& flags);
void OP_PUMP(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, const PumpResult& pump, RegimeRecords& regime, MSG_FLAGS& flags);
void OP_STO(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
            NodeRecord& node, const StoRecord& sto, RegimeRecords& regime, MSG_FLAGS& flags);

// The common chain after the work copies are made.
void OP_CALL(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags);
void MD_OP_R(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags);
void OP_REAL(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags, ModOp& op);

// Copies and simple derived values, the regime record's ice values, the flags that follow
// from them, and the packed flag words.
void OP_PACK(OutputControl& ctrl, NodeRecord& node, RegimeRecords& regime, int section,
             MSG_FLAGS& flags, ModOp& op);
// Derived values of the section and of the step; shifts the step pair.
void OP_CALC(OutputBlock& loc, OutputControl& ctrl, NodeRecord& node, RegimeRecords& regime,
             ModOp& op);
// Reads back the previous section's values (re-read flag) or the node's stored subcritical
// answer (hold flag) from the current profile's records.
void OP_GET_P(OutputBlock& loc, MiscOutput& d, StepPair& pair);

// The flag that marks a run whose profile names are dates (relaxes several checks and makes
// the node's input flow the reported flow).
bool dated_profiles(const JobControl& job);
