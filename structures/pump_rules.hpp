// Pump rules: limits on a pump station's total flow that apply always, while the flow or stage
// at a trigger node lies within bounds, or within a window of dates; in an unsteady run a new
// limit is approached over a ramp time.
#pragma once

#include "shell/model/job_control.hpp"
#include "shell/model/rule_records.hpp"

// The pump rule's reals beyond the reader's positions: the ramp times (hours, as the reader
// converts them), the station flows when the maximum and the minimum ramp began, the ramp
// start times and the ramp end times (UNSET: no ramp planned).
namespace PRV {
inline constexpr int RAMP_MAX = PUMP_RULE::R_RAMP_MAX;
inline constexpr int RAMP_MIN = PUMP_RULE::R_RAMP_MIN;
inline constexpr int START_FLOW_MAX = PUMP_RULE::R_RAMP_TIME;
inline constexpr int START_FLOW_MIN = PUMP_RULE::R_RAMP_TIME + 1;
inline constexpr int START_TIME_MAX = PUMP_RULE::R_RAMP_STATE;
inline constexpr int START_TIME_MIN = PUMP_RULE::R_RAMP_STATE + 1;
inline constexpr int END_TIME_MAX = PUMP_RULE::R_RAMP_STATE + 2;
inline constexpr int END_TIME_MIN = PUMP_RULE::R_RAMP_STATE + 3;
} // namespace PRV

// The limits of pump-rule set SET for station flow Q: the largest and the smallest total flow
// (UNSET and -UNSET when no rule is active). They are also left in the set.
void RULE_PUMP_CONTROL(JobControl& job, int SET, Real Q, Real& QMAX, Real& QMIN);
// The limits the last evaluation of set SET left in it (UNSET and -UNSET for no set).
void RULE_PUMP_LIMITS(int SET, Real& QMAX, Real& QMIN);
void RP_CONTROL(JobControl& job, PumpRuleSet& set, Vec1<PumpRule>& rules, Real Q);
void RP_GET_Q_WSEL_TRIG(JobControl& job, const PumpRule& rule, Real& FLOW, Real& STAGE);
void RP_CHECK_Q_WSEL_TRIG(const JobControl& job, PumpRule& rule, Real FLOW, Real STAGE);
void RP_CHECK_DATE_TRIG(const JobControl& job, PumpRule& rule);
// Hooks of the unsteady program: the simulation's date and hour of day, and the flow and stage
// at a node. The steady program's bodies leave their arguments as they are.
void RP_UN_GET_DATE_TRIG(int& YEAR, int& MONTH, int& DAY, Real& HOUR);
void RP_UN_GET_Q_WSEL_TRIG(int NODE, Real& FLOW, Real& STAGE);
