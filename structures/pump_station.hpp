// Pump stations: pumps that switch on and off by the stage at a control location, groups of
// identical pumps delivering the flow of their head-flow curve at the static head, the damping
// of the station flow between the passes of a steady profile, and the station's results.
#pragma once

#include "profile/network_fields.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/structure_records.hpp"
#include "structures/network_flows.hpp"

// The fields of a pump-station record as the computations read them. The reader places the
// values (namespace PUMP_POS, the typed groups); what they are is decided here: reference 1 is
// the upstream location (the intake), reference 2 the downstream location (0: none), reference
// 3 the control location; the reference's reach fraction weights its section against the next
// one; the relative flow tolerance is the damping factor, and a station with one above 0 is
// damped. A pump's first elevation switches it on, its second off; a pump whose first
// elevation is the lower is a reverse pump (it runs while the stage is low). A group's first
// time is its switch-on ramp, its second its switch-off ramp (hours); its group switch starts
// its pumps on; a group with values per profile runs the profile's number of pumps all on.
namespace PSF {
inline constexpr int UPSTREAM = 1;
inline constexpr int DOWNSTREAM = 2;
inline constexpr int CONTROL = 3;
inline Real outlet_minimum(const PumpRecord& p) {
    return p.R(PUMP_POS::R_MIN_STAGE);
}
inline Real damping(const PumpRecord& p) {
    return p.R(PUMP_POS::R_TOLERANCE);
}
inline bool damped(const PumpRecord& p) {
    return damping(p) > 0 && below_unset(damping(p));
}
inline bool has_rules(const PumpRecord& p) {
    return (p.W(PUMP_POS::W_RULES_SWITCH) & 1) != 0;
}
inline int rule_set(const PumpRecord& p) {
    return p.W(PUMP_POS::W_RULE_SET);
}
inline int node(const PumpRecord& p) {
    return p.W(PUMP_POS::W_NODE);
}
inline int reference(const PumpRecord& p, int r) {
    return p.W(PUMP_POS::W_REF + r - 1);
}
inline bool has_downstream(const PumpRecord& p) {
    return reference(p, DOWNSTREAM) >= 1;
}
inline bool reverse(const PumpUnit& u) {
    return bool(u.first_lower);
}
inline bool all_on(const PumpGroupFields& g) {
    return bool(g.profile_switch);
}
inline bool start_on(const PumpGroupFields& g) {
    return bool(g.group_switch);
}
} // namespace PSF

// Module of the pump computations: the regime records of the pass being settled, from which
// the stages of the stations' locations and of the pump-rule triggers come.
namespace MOD_PUMPS {
struct Store {
    RegimeRecords* regime = nullptr;
    PumpResult res{};
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_PUMPS

// The stage of location R of the station: a storage area's stage, a section's computed water
// surface, or two sections weighted by the reference's reach fraction.
Real PUMP_STAGE(const PumpRecord& p, int r, RegimeRecords& regime);

// All pump stations of the profile from the stages of the pass (REGIME); SETTLED tells whether
// their flows changed.
void PUMP(JobControl& job, Vec1<PumpWork>& work, bool ITERATION_LIMIT, bool& SETTLED,
          RegimeRecords& regime);
void PUMP_Q_ALL(JobControl& job, PumpRecord& p, PumpWork& w, PumpResult& res, bool ITERATION_LIMIT,
                bool& CONVERGED, RegimeRecords& regime);
void PUMP_Q_T(JobControl& job, Real US, Real& DS, Real CONTROL, Real& DS_USED, PumpRecord& p,
              PumpWork& w, PumpResult& res);
// The station's flow for the stages US and DS with the pump states, ramp fractions and rule
// limits that the last PUMP_Q_T decided (the unsteady solver decides them once per time step
// and holds them through the step's iterations).
void PUMP_Q_T_HELD(Real US, Real& DS, Real& DS_USED, PumpRecord& p, PumpWork& w, PumpResult& res);
void PUMP_Q_SUB_CHECK(JobControl& job, Real CONTROL, const PumpGroupFields& g, PumpGroupWork& gw);
void PUMP_Q_FLOW(Real HEAD, bool ABOVE, const PumpRecord& p, PumpWork& w, PumpResult& res);
void PUMP_Q_CON(JobControl& job, const PumpRecord& p, PumpWork& w, bool& CONVERGED);
void PUMP_OUTPUT(JobControl& job, const PumpRecord& p, PumpResult& res, RegimeRecords& regime,
                 MSG_FLAGS& flags);
void PUMP_TOV_PACK(const JobControl& job, TovSummary& sum, TovPump& ts, const PumpRecord& p,
                   const PumpWork& w, const PumpResult& res);

// Pump station `station` after the last pass.
void PUMP_EXCHANGE(int station, PumpExchange& out);
