// The sums of a lateral structure computation: the operation-rule limits of a rule-controlled
// structure, the flows and flow derivatives each headwater and tailwater section receives,
// the totals and the flow fraction; the results-file output and the time-series records.
#pragma once

#include "shell/model/mod_tov_best.hpp"
#include "shell/model/rule_records.hpp"
#include "structures/inline_output.hpp"
#include "structures/lateral_structure.hpp"

void LW_Q_SUM(const LwRecord& rec, LwWork& w, LateralResult& res);
void LW_Q_SUM_RULE_CHECK(const LwRecord& rec, LwWork& w, LateralResult& res, const RuleCon& rc);
// Rescale the gate-flow (gate routines) or weir-flow entries of the segments from the old to
// the new value.
void LW_Q_SUM_RULE_CHECK_GATE(const LwRecord& rec, LwWork& w, Real NEW_Q, Real OLD_Q);
void LW_Q_SUM_RULE_CHECK_GATE_ALL(const LwRecord& rec, LwWork& w, Real NEW_Q, Real OLD_Q);
void LW_Q_SUM_RULE_CHECK_WEIR(const LwRecord& rec, LwWork& w, Real NEW_Q, Real OLD_Q);

void WL_OTPUT(JobControl& job, NodeRecord& node, LateralResult& res, RegimeRecords& regime,
              MSG_FLAGS& flags);
void L_WEIR_TOV_PACK(const JobControl& job, TovSummary& sum, TovLateral& ts, const LwRecord& rec,
                     const LwWork& w, const LateralResult& res, const BreachState& breach,
                     Real HW_FIRST, Real HW_LAST, Real TW_FIRST, Real TW_LAST);
