/*
 * Sizes the boundary-condition series and structure records held in one module store. The header
 * arrays come first: their counts are zeroed, raised by the readers and turned into default
 * records. The per-record routines then give record i its series of n zeros, so i must lie between
 * 1 and the allocated count. The remaining arrays take their length directly as an argument.
 */
#include "shell/model/mod_un_data.hpp"

#include <algorithm>

rt::ModuleStore<ModUnData> MOD_UN_DATA;

namespace {
int at_least_0(int n) {
    return std::max(n, 0);
}
// Sets length and contents together: n = 3 gives three zeros, and zero or a negative n gives an
// empty series.
void series(Vec1<R8>& v, int n) {
    v.assign(at_least_0(n), 0);
}
} // namespace

// Clears the counts only; the arrays keep their old records until the allocation below replaces
// them.
void MOD_SIZE_UN_INIT() {
    ModUnData& u = MOD_UN_DATA;
    u.n_hydro = u.n_kib = u.n_lat = u.n_ground = u.n_reach_rating = u.n_xs_link = u.n_ungaged = 0;
}

// Must run after counting and before any series is allocated, because assigning default records
// discards the series the old ones held.
void MOD_SIZE_UN_ALLOC() {
    ModUnData& u = MOD_UN_DATA;
    u.hydro.assign(at_least_0(u.n_hydro), HydroRecord{});
    u.kib.assign(at_least_0(u.n_kib), HydroRecord{});
    u.lat.assign(at_least_0(u.n_lat), LatHydroRecord{});
    u.ground.assign(at_least_0(u.n_ground), GroundRecord{});
    u.reach_rating.assign(at_least_0(u.n_reach_rating), ReachRatingRecord{});
    u.xs_link.assign(at_least_0(u.n_xs_link), XsLinkRecord{});
    u.ungaged.assign(at_least_0(u.n_ungaged), UngagedRecord{});
}

void MOD_HYDRO_FLOW_ALLOC(int i, int n) {
    series(MOD_UN_DATA.hydro(i).time, n);
    series(MOD_UN_DATA.hydro(i).flow, n);
}
// The flow series is left alone, so on a fresh record it stays empty and must not be indexed.
void MOD_HYDRO_STAGE_ALLOC(int i, int n) {
    series(MOD_UN_DATA.hydro(i).time, n);
    series(MOD_UN_DATA.hydro(i).stage, n);
}
void MOD_HYDRO_STAGE_FLOW_ALLOC(int i, int n) {
    series(MOD_UN_DATA.hydro(i).time, n);
    series(MOD_UN_DATA.hydro(i).stage, n);
    series(MOD_UN_DATA.hydro(i).flow, n);
}
void MOD_HYDRO_KIB_FLOW_ALLOC(int i, int n) {
    series(MOD_UN_DATA.kib(i).time, n);
    series(MOD_UN_DATA.kib(i).flow, n);
}
void MOD_HYDRO_KIB_STAGE_ALLOC(int i, int n) {
    series(MOD_UN_DATA.kib(i).time, n);
    series(MOD_UN_DATA.kib(i).stage, n);
}
void MOD_HYDRO_KIB_STAGE_FLOW_ALLOC(int i, int n) {
    series(MOD_UN_DATA.kib(i).time, n);
    series(MOD_UN_DATA.kib(i).stage, n);
    series(MOD_UN_DATA.kib(i).flow, n);
}
// A lateral inflow read a second time replaces its series with ones of the new length.
void MOD_HYDRO_LAT_ALLOC(int i, int n) {
    LatHydroRecord& r = MOD_UN_DATA.lat(i);
    r.time.clear();
    r.flow.clear();
    series(r.time, n);
    series(r.flow, n);
}
void MOD_HYDRO_LAT_ALLOC_LENGTH(int i, int n) {
    series(MOD_UN_DATA.lat(i).weight, n);
}
void MOD_HYDRO_GROUND_ALLOC(int i, int n) {
    series(MOD_UN_DATA.ground(i).time, n);
    series(MOD_UN_DATA.ground(i).value, n);
}
void MOD_REACH_RATING_ALLOC(int i, int n) {
    series(MOD_UN_DATA.reach_rating(i).flow, n);
    series(MOD_UN_DATA.reach_rating(i).stage, n);
}
void MOD_UNGAGED_ALLOC(int i, int n) {
    series(MOD_UN_DATA.ungaged(i).series, n);
}
void MOD_UNGA_LAT_ALLOC(int i, int n) {
    series(MOD_UN_DATA.ungaged(i).lateral_share, n);
}
void MOD_ELMIN_ALLOC(int n) {
    series(MOD_UN_DATA.elmin, n);
}
void MOD_GROUNDWATER_PT_ALLOC(int n) {
    MOD_UN_DATA.ground_pt.assign(at_least_0(n), 0);
}
// Both arrays get n records, but the time routine below allocates series in the first array only.
void MOD_GATE_ALLOC(int n) {
    MOD_UN_DATA.gate.assign(at_least_0(n), GateBoundaryRecord{});
    MOD_UN_DATA.gate_extra.assign(at_least_0(n), GateBoundaryRecord{});
}
void MOD_GATE_TIME_ALLOC(int i, int n) {
    series(MOD_UN_DATA.gate(i).time, n);
    series(MOD_UN_DATA.gate(i).opening, n);
}
void MOD_LEVEE_BREACH_ALLOC(int n) {
    MOD_UN_DATA.levee_breach.assign(at_least_0(n), BreachRecord{});
}
void MOD_SIMPLE_BREACH_ALLOC(int n) {
    MOD_UN_DATA.simple_breach.assign(at_least_0(n), BreachRecord{});
}
void MOD_NAV_DAM_ALLOC(int n) {
    MOD_UN_DATA.nav_dam.assign(at_least_0(n), BreachRecord{});
}
void MOD_HYDRO_OLD_RIVER_ALLOC(int n) {
    series(MOD_UN_DATA.old_river_1, n);
    series(MOD_UN_DATA.old_river_2, n);
    series(MOD_UN_DATA.old_river_3, n);
}
void MOD_LOOKBACK_TIME_ALLOC(int n) {
    series(MOD_UN_DATA.lookback_time, n);
}
void MOD_LOOKBACK_VAR_ALLOC(int n) {
    MOD_UN_DATA.lookback_var.assign(at_least_0(n), LookbackVarRecord{});
}
// Needs the variable records to exist already; allocating them again would drop these values.
void MOD_LOOKBACK_VAR_VAL_ALLOC(int i, int n) {
    series(MOD_UN_DATA.lookback_var(i).value, n);
}
