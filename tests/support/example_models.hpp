// The example models of examples/, described once here. make_examples writes them into the
// examples folder; a test checks that the committed files are what the writer makes of these
// descriptions, so the two never drift apart.
#pragma once

#include "tests/support/model_writer.hpp"

#include <string>
#include <vector>

namespace examples {

// A 100-ft trapezoidal channel on a 0.001 slope, n = 0.035, eleven sections 500 ft apart.
fixture::Model prismatic();
// A reach of natural sections with overbanks, three n values, a levee and a tributary inflow.
fixture::Model natural();
// Two forks joining at a junction into a lower reach.
fixture::Model junction();
// A two-span road bridge with one pier.
fixture::Model bridge();
// A road crossing on two culvert groups: twin boxes and a round pipe.
fixture::Model culvert();
// The culvert crossing with the floodplain below it encroached to fixed stations in its floods;
// its pipe under the left overbank lies beyond them.
fixture::Model encroached_culvert();
// A road crossing with two openings side by side: a bridge over the channel and a culvert group
// under the right overbank.
fixture::Model multiple_opening();
// A mill dam: a broad weir with two groups of sluice gates.
fixture::Model inline_weir();
// The mill dam in a flood: the unsteady run of its reach with a flood hydrograph.
fixture::Model mill_dam_flood();
// The mill dam's flood reported at every minute, its sluices under operation rules: row 1 holds
// FLOW and goes on to row NEXT, row 2 asks the dam (node 4) for it as its desired total flow.
// The sluices' control records give their rates (RATE ft/min, opening and closing) and limits
// (closed to 6 ft, a foot open at the start); their levels, under rules, do not act.
fixture::Model mill_dam_under_rules(double flow, double rate, int next = 2);
// The mill dam under rules that count the steps: row 1 adds 1 to its own value of the previous
// step, row 2 asks the dam for 1100 cfs less a fifth of a cfs for every step counted (some
// 900 cfs, which the sluices open towards, by half past four).
fixture::Model mill_dam_counting_steps();
// The mill dam under a rule that asks it for 900 cfs and 200 cfs more for every foot the pool
// (the section above the dam) stood above 106 ft on average over the last three hours: by half
// past four the pool is falling and the sluices move towards that flow. The rule reads the
// history of the pool's stage.
fixture::Model mill_dam_looking_back();
// A levee overflow weir spilling into a storage area beside the river.
fixture::Model lateral_weir();
// A culvert through a levee between a river and a basin.
fixture::Model lateral_culvert();
// A pump station lifting water from a sump into the river, with operating rules.
fixture::Model pump_station();
// A river dividing around an island into two channels of different hydraulics that join
// again; the split is optimised until both channels start at one energy grade.
fixture::Model split();
// A floodway study: the natural 100-year profile, then the same flow with the floodplain
// encroached for a 1-ft rise (method 4) and for 1-ft rises of water surface and energy
// (method 5).
fixture::Model floodway();
// A level weir crest between vertical abutments across a channel: the pool behind an inline
// structure.
fixture::Model level_weir();

// A movable-bed run on a sand-bed trapezoidal channel: two flow-series entries of a few days,
// a rating-curve sediment load at the upstream boundary.
fixture::Model sediment_transport();
// The same run on a reach of SECTIONS of its sections, 100 ft apart on the same slope.
fixture::Model long_sediment_reach(int sections);
// The same run through a bridge in the middle of the channel.
fixture::Model sediment_bridge();
// Transport capacities of the same channel's steady profiles by several functions.
fixture::Model sediment_capacity();

struct Example {
    std::string path; // relative to the repository's root
    fixture::Model model;
};
// The examples a steady run computes to the end.
std::vector<Example> all();
// The sediment examples: a movable-bed run and a transport-capacity run.
std::vector<Example> sediment_examples();

// The examples as the geometry preprocessor reads them (<name>.x01 beside each <name>.g01):
// the same models without flow data, every section with the settings of its property table
// (from its lowest ground in steps of 1 ft up to 2 ft above its highest) and every crossing
// with the counts of its rating curves. A model with an unsteady example has that example's
// geometry file instead (unsteady_examples).
std::vector<Example> geometry_examples();
// The geometry variant of one model.
fixture::Model geometry_variant(fixture::Model m);
// A steady model of one reach run unsteady: its geometry variant with a flow file, the flow
// series INFLOW (hours, flow) into its upstream end and normal depth of friction slope SLOPE
// at its downstream end.
fixture::Model unsteady_channel(const fixture::Model& steady, std::vector<fixture::Pair> inflow,
                                double slope);

// The unsteady examples: each a geometry file (<name>.x01, which the geometry preprocessor and
// the unsteady program read) and beside it its flow data (<name>.u01) ending with the unsteady
// records. `path` names the geometry file.
std::vector<Example> unsteady_examples();
// The flow-data file of an unsteady example's geometry file.
std::string flow_path(const std::string& geometry_path);
// A prismatic channel carrying a flood wave: the prismatic example's channel with a flow
// hydrograph rising from 1000 to 5000 cfs and back upstream and a constant stage downstream.
fixture::Model prismatic_flood();
// A long prismatic channel of SECTIONS sections 100 ft apart (the prismatic example's trapezoid
// on a 0.001 slope) run for MINUTES (at most a day) at a one-second step: a flow hydrograph
// rising from 1000 to 3000 cfs in the first hour upstream (and held there to the end of a
// longer run), normal depth downstream, the HDF5 file written when HDF5 is set.
fixture::Model long_channel(int sections, int minutes, bool hdf5);
// A lake draining by a creek that joins a river at a junction: the lake a storage area with an
// inflow of its own, the river a flood hydrograph upstream and normal depth downstream.
fixture::Model lake();
fixture::Model lake_flood();
// The pump station in a storm: the sump a storage area filled by the storm's runoff, the
// station's pumps lifting it into the creek, which carries a constant base flow.
fixture::Model pump_storm();
// A flood over the lateral weir of lateral_weir() into its basin, where the levee breaches.
fixture::Model levee_flood();
// A navigation dam at inline structure NODE working on its pool alone (one parameter set, its
// hinge node 0), from SETTING between 0 and 2 gate groups: LEVELS are its levels P0 (highest) to
// P8; it raises its setting when the pool reaches P2 and lowers it when it falls to P6, each
// time to pass a tenth more or less than comes in (raise factors 1.1 and 1.05, lower factors
// 0.9 and 0.95).
fixture::NavigationDam pool_navigation_dam(int node, double setting, const double (&levels)[9]);
// A sluice through the levee of levee_flood(), 8 ft wide on a sill at 101 ft at station 500
// (sluice coefficient 0.6, opening exponent 1, head exponent 0.5), half a foot open.
fixture::Gate levee_sluice();
// The mill dam's weir and sluices as a spillway named "Saddle" between nodes a and b (a
// hydraulic connection solved as an inline structure).
fixture::Node saddle_spillway(int a, int b);
// A small creek of three sections bringing 5 cfs for a day into storage area (connection) INTO.
fixture::Reach creek_into_basin(int into);
// Two basins, East and West, the model's first two nodes, joined by LINK (the third node), the
// creek bringing 5 cfs into basin INTO: a day of one-minute steps under the plan PLAN (its short
// identifier too), the basins' stages stored every minute. East holds 0 acre-ft at 100 ft, 100
// at 104 and 500 at 112; West 0 at 98 ft, 150 at 104 and 600 at 112.
extern const std::vector<fixture::Pair> EAST_BASIN, WEST_BASIN;
// A level top at CREST over LENGTH ft (stations 1 to 1 + LENGTH) between ends 10 ft higher.
fixture::Section level_top(double crest, double length);
// The culvert example's crossing as the connection "Road" from node 1 to node 2 (the basins of
// two_basins), under a road whose section TOP bounds it on both sides.
fixture::Node road_crossing(const fixture::Section& top);
fixture::Model two_basins(double east_stage, double west_stage, int into, const fixture::Node& link,
                          const std::string& plan);

} // namespace examples
