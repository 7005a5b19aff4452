/*
 * Keeps the water balance of an unsteady run. STARTING_VOLUME clears the shared totals and takes
 * the stored volumes, INFLOW_ACCOUNTING then adds the water of one step at a time, and
 * FINAL_VOLUME_ACCOUNTING adds the volumes at the end, works out the error and prints the table. A
 * run that goes unstable is closed early by CLOSE_VOLUME_ACCOUNTING, after which the starting,
 * step and ending routines return without changing the totals. Structures, pumps and groundwater
 * are read through replaceable function pointers, so the sums themselves do not depend on where
 * those flows are kept.
 */
#include "unsteady/results/volume_accounting.hpp"

#include <cmath>

#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/time_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/reach_boundaries.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/storage_areas.hpp"

#include <algorithm>

namespace VOLUME_ACCOUNTING {
namespace {
int model_lateral_count() {
    return static_cast<int>(MOD_TOV_BEST.cur.lat.size());
}
// True only when the structure has neither a storage area nor a tailwater reach to receive its
// flow. The range check comes first because the count is taken from the result records while the
// kinds are in LW_DATA, and the two sizes can differ.
bool model_lateral_diverts(int s) {
    if (s < 1 || s > static_cast<int>(MOD_DATA.LW_DATA.size())) return false;
    const LwRecord& r = MOD_DATA.LW_DATA(s);
    return !bool(r.F.storage_switch) && !r.l(LW::W_TW_REACH);
}
Real model_lateral_flow(int s) {
    return MOD_TOV_BEST.cur.lat(s).total_flow;
}
int model_pump_count() {
    return static_cast<int>(MOD_TOV_BEST.cur.pump.size());
}
// Looks at the second end alone: the water leaves the system when that end is no storage area and
// has no section (0 or less).
bool model_pump_diverts(int p) {
    if (p < 1 || p > static_cast<int>(MOD_DATA.PUMP_DATA.size())) return false;
    const PumpFields& f = MOD_DATA.PUMP_DATA(p).F;
    return !bool(f.storage_switch(2)) && f.section(2) <= 0;
}
Real model_pump_flow(int p) {
    return MOD_TOV_BEST.cur.pump(p).total_flow;
}
int model_groundwater_count() {
    return static_cast<int>(MOD_TOV_BEST.cur.ground.size());
}
Real model_groundwater_flow(int g) {
    return MOD_TOV_BEST.cur.ground(g).v(5);
}
} // namespace

rt::ModuleStore<Sums> sums;
// The pointers are matched to the members by position, so a member added to Hooks needs its value
// at the same place here. With metric false, the units follow MOD_DATA.metric.
Hooks Hooks::start() {
    return Hooks{model_lateral_count,     model_lateral_diverts,  model_lateral_flow,
                 model_pump_count,        model_pump_diverts,     model_pump_flow,
                 model_groundwater_count, model_groundwater_flow, false};
}
rt::ModuleStore<Hooks> hooks;
// Gives a reference, so one call serves both to read a total and to put it back. Only the five
// flux totals are reachable; the stored volumes and the closed state are not. The default case has
// no return and relies on mwr_fatal not coming back.
R4& total(int k) {
    switch (k) {
    case 1:
        return sums().groundwater;
    case 2:
        return sums().us_inflow;
    case 3:
        return sums().lateral;
    case 4:
        return sums().diversions;
    case 5:
        return sums().ds_outflow;
    default:
        mwr_fatal({"Volume accounting total " + std::to_string(k) + " does not exist (1 to " +
                   std::to_string(TOTALS) + ")"});
    }
}
} // namespace VOLUME_ACCOUNTING

namespace {
using VOLUME_ACCOUNTING::hooks;
using VOLUME_ACCOUNTING::sums;

// The seconds of the step (or slice) whose water is counted: the step in force.
Real seconds_in_force() {
    return static_cast<Real>(step_in_force().seconds);
}
Real theta() {
    return MOD_UN_SETTINGS::store().theta;
}
// The flow at the end of the step at section i.
Real end_flow(int i) {
    // Takes the whole change off Q_N and puts the theta share of it back. With Q_N 110, DQ 10 and
    // theta 0.6 this is 110 - 10 + 6 = 106; with theta 1 it is Q_N itself.
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    return c.Q_N(i) - c.DQ(i) + theta() * c.DQ(i);
}
R4 storage_volume() {
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    R4 v = 0;
    for (int s = 1; s <= st.NSA; ++s) {
        // SAVOL_AREA needs a variable for the area; only the volume it returns is used here.
        Real area = 0;
        v += static_cast<R4>(SAVOL_AREA(s, st.SA_Z_N(s), area) / SQUARE_FEET_PER_ACRE);
    }
    return v;
}
R4 reach_volume() {
    R4 v = 0;
    for (int j = 1; j <= MOD_CBND::store().NREACH; ++j) {
        R4 r = 0;
        RCHVOL(j, r);
        v += r;
    }
    return v;
}
// Null for a reach outside the boundary table; the callers then count nothing for that reach.
const MOD_UN_BND::ReachBoundary* boundary(int j) {
    const MOD_UN_BND::Store& b = MOD_UN_BND::store();
    if (j < 1 || j > static_cast<int>(b.reach.size())) return nullptr;
    return &b.reach(j);
}
} // namespace

// Average end area method: each pair of neighbouring sections adds the sum of their areas times
// the length between them, and the common half is applied once at the end. Sums of 220 square feet
// over 500 feet give 0.5 * 110000 = 55000 cubic feet, about 1.26 acre-feet. A reach of one section
// has no pair and gives 0.
void RCHVOL(int j, R4& volume) {
    const MOD_CBND::Store& b = MOD_CBND::store();
    const MOD_CXS::Store& x = MOD_CXS::store();
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    const int k1 = b.ICSU(j), k2 = b.ICSD(j);
    double sum = 0;
    CvarOut p1, p2;
    if (k1 >= 1 && k1 <= k2) CVAR(x.XS_STATION(k1), c.Q_N(k1), c.Z_N(k1), k1, p1);
    for (int k = k1; k < k2; ++k) {
        CVAR(x.XS_STATION(k + 1), c.Q_N(k + 1), c.Z_N(k + 1), k + 1, p2);
        sum += double(p1.Ac + p2.Ac) * x.XS_LEN_CH(k) +
               double(p1.Af + p1.As + p2.Af + p2.As) * x.XS_LEN_OB(k);
        // The lower section of this pair is the upper one of the next, so CVAR runs once per
        // section.
        p1 = p2;
    }
    volume = static_cast<R4>(0.5 * sum / SQUARE_FEET_PER_ACRE);
}

// The reset also clears the flux totals, so this has to come before the first step is counted. A
// closed balance is left alone, or its result would be lost.
void STARTING_VOLUME() {
    if (sums().closed) return;
    VOLUME_ACCOUNTING::sums.reset();
    sums().start_reach = reach_volume();
    sums().start_storage = storage_volume();
}

// Adds to the final volumes rather than setting them, which is right only once after a reset. The
// closed test keeps the call in FINAL_VOLUME_ACCOUNTING from adding a second time after an early
// close.
void ENDING_VOLUME() {
    if (sums().closed) return;
    sums().final_reach += reach_volume();
    sums().final_storage += storage_volume();
}

void ADD_UB_FLOW() {
    const MOD_CBND::Store& b = MOD_CBND::store();
    for (int j = 1; j <= b.NREACH; ++j) {
        const MOD_UN_BND::ReachBoundary* r = boundary(j);
        // Only an upstream end fed from outside counts; flow arriving from another reach is
        // already in the system. A flow of 1000 cubic feet per second over 3600 seconds adds about
        // 82.6 acre-feet.
        if (r && bool(r->us_hydro))
            sums().us_inflow += end_flow(b.ICSU(j)) * seconds_in_force() / SQUARE_FEET_PER_ACRE;
    }
}

// The outflow is summed as a positive volume; the balance subtracts it later.
void SUB_DB_FLOW() {
    const MOD_CBND::Store& b = MOD_CBND::store();
    for (int j = 1; j <= b.NREACH; ++j) {
        const MOD_UN_BND::ReachBoundary* r = boundary(j);
        if (r && bool(r->ds_outside))
            sums().ds_outflow += end_flow(b.ICSD(j)) * seconds_in_force() / SQUARE_FEET_PER_ACRE;
    }
}

void ADD_LAT_INFLOW() {
    sums().lateral +=
        seconds_in_force() * MOD_UN_BND::store().total_lateral_inflow / SQUARE_FEET_PER_ACRE;
}

void ADD_OBSERVED_INFLOW() {
    const PAVO_IBC::Store& ib = PAVO_IBC::store();
    const auto& summary = MOD_TOV_BEST.cur.summary;
    const int nxs = MOD_CCOMP::store().NXS;
    Real gained = 0;
    for (int i = 1; i <= std::min<int>(ib.NIB, summary.size()); ++i) {
        if (!bool(summary(i).observed)) continue;
        const int k = ib.IBC_REC(i).UP_POINT2;
        // The gain is what leaves at section k + 1 less what arrives at k: 500 in and 530 out adds
        // 30. The test on nxs keeps k + 1 a valid section.
        if (k >= 1 && k < nxs) gained += end_flow(k + 1) - end_flow(k);
    }
    sums().lateral += seconds_in_force() * gained / SQUARE_FEET_PER_ACRE;
}

// A structure's flow is subtracted, so a negative flow raises the diversions: -50 over the step
// adds 50 times its seconds. LOSS_ACCOUNTING takes the opposite sign.
void ADD_LW_INFLOW() {
    auto& h = hooks();
    for (int s = 1; s <= h.lateral_count(); ++s)
        if (h.lateral_diverts(s))
            sums().diversions -= seconds_in_force() * h.lateral_flow(s) / SQUARE_FEET_PER_ACRE;
}

void ADD_PUMP_INFLOW() {
    auto& h = hooks();
    for (int p = 1; p <= h.pump_count(); ++p)
        if (h.pump_diverts(p))
            sums().diversions -= seconds_in_force() * h.pump_flow(p) / SQUARE_FEET_PER_ACRE;
}

// A link's exchange flow is its seepage out of the river (negative when the ground feeds the
// river). The sum is what the river lost to the ground, so water gained from the ground shows
// as a negative volume, and its negative enters the balance as an inflow.
void ADD_GROUNDWATER_INFLOW() {
    auto& h = hooks();
    for (int g = 1; g <= h.groundwater_count(); ++g)
        sums().groundwater += seconds_in_force() * h.groundwater_flow(g) / SQUARE_FEET_PER_ACRE;
}

void LOSS_ACCOUNTING(Real flow) {
    sums().diversions += flow * seconds_in_force() / SQUARE_FEET_PER_ACRE;
}

// Every call adds to running totals, so it must run once per step, while the flows and the step in
// force still belong to that step.
void INFLOW_ACCOUNTING() {
    if (sums().closed) return;
    ADD_UB_FLOW();
    ADD_LAT_INFLOW();
    ADD_OBSERVED_INFLOW();
    ADD_LW_INFLOW();
    ADD_PUMP_INFLOW();
    ADD_GROUNDWATER_INFLOW();
    SUB_DB_FLOW();
}

void CLOSE_VOLUME_ACCOUNTING(float T) {
    if (sums().closed) return;
    // A failure in the warm-up comes before the accounting starts at time 0: the balance then
    // covers nothing, its start the state it ends with (a start of nothing gave an error as
    // large as all the water in the model).
    if (T > 0)
        INFLOW_ACCOUNTING();
    else
        STARTING_VOLUME();
    // Closed is set last because the routines above return at once when it is set.
    ENDING_VOLUME();
    sums().closed = true;
    sums().closed_at = T;
}

void FINAL_VOLUME_ACCOUNTING() {
    ENDING_VOLUME();
    const VOLUME_ACCOUNTING::Sums& v = sums();
    const R4 G = -v.groundwater;
    // Net inflow. With inflow 100, lateral 10, groundwater 5 lost (G = -5), diversions 3 and
    // outflow 90, N is 12. If storage goes from 200 to 213, the error E is 213 - 200 - 12 = 1.
    const R4 N = v.us_inflow + v.lateral + G - v.diversions - v.ds_outflow;
    const R4 S = v.start_reach + v.start_storage;
    const R4 E = (v.final_reach + v.final_storage) - S - N;
    const R4 D = std::max(G, R4(0)) + v.us_inflow + v.lateral + v.start_reach +
                 std::max(v.start_storage - v.final_storage, R4(0));
    // With nothing to measure the error against (no inflow, no stored water, no storage loss)
    // the percentage is shown as 0.
    const R4 P = D != 0 ? 100 * E / D : R4(0);
    // Only the printed volumes are scaled; the percentage is a ratio and is the same in both
    // units.
    const bool metric = bool(MOD_DATA.metric) || hooks().metric;
    const R4 F = metric ? ACRE_FEET_TO_1000_M3 : R4(1);
    const int u = PAVO_UNIT::MESSAGE;
    rt::write(u, "(/,/,/,17X,A)",
              metric ? "Volume Accounting in 1000 m^3" : "Volume Accounting in Acre Feet");
    if (v.closed && v.closed_at < 0)
        rt::write(
            u, "(/,2X,A,F10.4,A,/,2X,A)", "The solution went unstable at", v.closed_at,
            " hours, in the warm-up before the simulation's start:", "no volume was accounted.");
    else if (v.closed)
        rt::write(u, "(/,2X,A,F10.4,A)", "The solution went unstable at", v.closed_at,
                  " hours: the balance is the run's up to then.");
    rt::write(u, "(/,26X,A)", "Flux of Water");
    rt::write(u, "(/,2X,4A16,A)", "US Inflow", "Lat Hydro", "DS Outflow", "Groundwater",
              " Diversions (Lat Struc & Pumps diverting outside system)");
    rt::write(u, "(2X,5A16)", "** ******", "*********", "**********", "** *******", "** *******");
    rt::write(u, "(2X,5F16.0)", F * v.us_inflow, F * v.lateral, F * v.ds_outflow, F * v.groundwater,
              F * v.diversions);
    rt::write(u, "(/,22X,A)", "Reach and Cell Storage");
    rt::write(u, "(/,2X,4A16)", "Starting Reach", "Starting Cell", "Final Reach", "Final Cell");
    rt::write(u, "(2X,4A16)", "******** *****", "******** ****", "***** *****", "***** ****");
    rt::write(u, "(2X,4F16.0)", F * v.start_reach, F * v.start_storage, F * v.final_reach,
              F * v.final_storage);
    rt::write(u, "(/,18X,2A16)", "Error", "Percent Error");
    rt::write(u, "(/,18X,2A16)", "*****", "******* *****");
    rt::write(u, "(18X,F16.0,F16.4)", F * E, P);
    // Stored before the test below, which reads it from the sums.
    sums().percent_error = P;
    if (VOLUME_ACCOUNTING::volume_error_beyond_limit())
        rt::write(u, "(/,A,F0.2,A,F0.1,A,/,A)", "WARNING!  The volume accounting error, ", P,
                  " %, is above ", VOLUME_ACCOUNTING::VOLUME_ERROR_LIMIT_PERCENT,
                  " %: the steps did not conserve the water",
                  "(see the steps above that did not converge); the results do not hold.");
    rt::write(u, "(/,/,/)");
}

bool VOLUME_ACCOUNTING::volume_error_beyond_limit() {
    const Sums& v = sums();
    // Written as a negated comparison so that a percentage that is not a number also counts as
    // beyond the limit. Exactly 1 is still within it.
    return !v.closed && !(std::fabs(v.percent_error) <= VOLUME_ERROR_LIMIT_PERCENT);
}

// Both texts are three characters, NO being padded with a blank, so the length is the same either
// way.
void CYESNO(std::string& text, int& length, bool on) {
    text = on ? "YES" : "NO ";
    length = 3;
}
