// Estimation of ungaged inflows by repeated runs: after every step the volume gained between a
// gage node and the point after it is recorded; after a run the gained volume becomes an
// inflow estimate (a centred moving average sampled every output interval), which is spread
// over the area's ungaged lateral inflows; the run is repeated from the state saved at time 0
// until the estimate is small or the iteration limit is reached.
#pragma once

#include "runtime/module_store.hpp"
#include "unsteady/solver/solver_queries.hpp"

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string>

// A member of an ungaged area: one ungaged lateral inflow that receives a share of the estimate.
struct UngagedMember {
    std::int32_t lateral = 0; // its lateral-inflow series
    float fraction = 0;
    float lag = 0; // hours
    float low = 0, high = 0;
    Text<64> name;
};

struct UngagedArea {
    Vec1<double> volume;  // cumulative gained volume at each stored step
    Vec1<float> estimate; // estimated inflow per output interval
    std::int32_t nvals = 0;
    float output_interval = 0; // hours
    float window = 0;          // averaging window, hours
    std::int32_t gage_point = 0, next_point = 0;
    std::int32_t observed = 0; // its observed interior hydrograph
    bool active = false, converged = false;
    Vec1<UngagedMember> members;
};

// The lateral-inflow series that the members fill.
struct LateralSeries {
    Vec1<float> time, flow;
    std::int32_t points = 0;
    bool active = false;
    std::int32_t node = 0; // the node it flows in at
};

namespace US_UNGAGED {
struct Module {
    std::int32_t areas = 0;
    bool all_together = false;
    bool one_at_a_time = true;           // the complement of all_together
    bool observed_boundary = false;      // the settings' observed-boundary switch
    Vec1<std::int32_t> location_at_node; // observed-flow location of a gage node, 0: none
    std::int32_t iteration_limit = 1;
    float tolerance = 0;
    Text<64> f_part;
    std::int32_t stored = 0; // stored steps n
    std::int32_t iteration = 0;
    std::int32_t current_area = 0;
    bool converged = false;
    Vec1<float> step_time; // simulation time of every stored step
    Vec1<UngagedArea> area;
    Vec1<LateralSeries> lateral;
    std::int32_t gaged_laterals = 0, ungaged_laterals = 0, laterals_in_use = 0;
    // The solver's flow at a computation point (tests put their own). Called by: the ungaged
    // estimation (ungaged.cpp).
    float (*point_flow)(int point) = ::point_flow;
};
extern rt::ModuleStore<Module> data;
} // namespace US_UNGAGED

// Imposes the observed series of area A's gage (ON) or lets the gage pass the flow (off).
void set_observed_active(const UngagedArea& a, bool on);
void UNGAGED_UPDATE(float t, double step_in_force_hours);
void UNGAGED_Q_PRE_DIVY(UngagedArea& a, const Vec1<float>& step_time, std::int32_t n);
void UNGAGED_Q_CHECK(UngagedArea& a);
void UNGAGED_Q_DISRT(UngagedArea& a, int unit);
void UNGAGED_CON2(int unit);
// The estimated member series into the Tov file of the run's results (nothing is stored, with a
// message, when the run names no such file).
void UNGAGED_TOV();
// The interval name of the hydrograph output interval (hours).
std::string interval_name_of_hours(double hours);
