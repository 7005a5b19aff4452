// A writer of run input files for tests and examples: a concise description of a model (reaches
// and junctions, cross sections by station-elevation points, n values and banks, storage areas,
// boundaries, profiles and flows) becomes the fixed-column text the input reader reads, record
// by record in the reader's order, formatted through the run-time's formatted writes.
//
//     fixture::Model m;
//     m.title = "Prismatic channel";
//     m.profiles = {{"PF 1", {{2000, 1}}}};
//     fixture::Reach& r = m.reaches.emplace_back();
//     r.river = "Test River";  r.reach = "Main";
//     r.downstream.boundary = {fixture::normal_depth(0.001)};
//     r.nodes.push_back(fixture::section("1000", {100, 100, 100}, points, {{0, 0.035}}, 0, 100));
//     fixture::write_file(m, "model.g01");
//
// The sizes written in the size records are computed from the model (sizes_of); a test that
// needs other sizes passes its own. Reals are written with as many decimals as their field
// holds, so a value with few decimals reads back exactly.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fixture {

// Node-type codes the writer knows.
inline constexpr int SECTION_NODE = 1;
inline constexpr int CULVERT_NODE = 2;
inline constexpr int BRIDGE_NODE = 3;
inline constexpr int MULTIPLE_OPENING_NODE = 4;
inline constexpr int INLINE_NODE = 5;
inline constexpr int LATERAL_NODE = 6;
inline constexpr int COUNTED_NODE = 7;
inline constexpr int STORAGE_NODE = 8;
inline constexpr int CROSSING_NODE = 9; // a connection solved as a culvert crossing
inline constexpr int INLINE_CONNECTION_NODE = 10;
// An inline structure with hydraulic tables as the reader makes one (an inline structure or
// connection whose `tables` is set becomes one): a node of this type written as such is its
// header and, in a run that uses tables, its family only.
inline constexpr int INLINE_TABLE_NODE = 11;
inline constexpr int PUMP_NODE = 12;
// Opening kinds of a multiple opening.
inline constexpr int CONVEYANCE_OPENING = 1;
inline constexpr int CULVERT_OPENING = 2;
inline constexpr int BRIDGE_OPENING = 3;

// Boundary types of an external reach end.
inline constexpr int KNOWN_WS = 1;
inline constexpr int CRITICAL_DEPTH = 2;
inline constexpr int NORMAL_DEPTH = 3;
inline constexpr int RATING_CURVE = 4;

// A value above this in an obstruction's top makes it a blocked range (no top).
inline constexpr double NO_TOP = 3.4e38;

struct Point {
    double station = 0, elevation = 0;
};
struct NValue {
    double station = 0, n = 0; // n applies from this station to the next one
};
struct Pair {
    double a = 0, b = 0;
};

struct Levee {
    bool given = false;
    double station = 0, elevation = 0;
};
// An obstruction (from, to, top) or, with top = NO_TOP, a blocked range.
struct Obstruction {
    double from = 0, to = 0, top = NO_TOP;
};
struct Ineffective {
    double left = 0, right = 0, elevation = 0;
    bool permanent = false;
};
struct Ice {
    double thickness[3] = {0, 0, 0}; // left overbank, channel, right overbank
    double n[3] = {0, 0, 0};
    double specific_gravity = 0.916;
    double jam[4] = {0, 0, 0, 0};
    bool flag1 = false, jam_section = false, flag3 = false;
    double jam_real = 0;
};
struct Debris {
    double centre = 0, value = 0, half_width = 0, elevation = 0;
};
struct Pilot {
    double invert = 0, width = 0, n = 0;
};
// n varying in the vertical: n(row, station) at the row values (elevations or flows).
struct VerticalN {
    bool by_flow = false;
    std::vector<double> stations;
    std::vector<double> rows;
    std::vector<std::vector<double>> n; // n[station][row]
};

struct Section {
    std::vector<std::vector<Point>> lists; // point lists (the ground line first), at most 3
    std::vector<NValue> n;                 // empty: no Manning data (one n of 1.0)
    bool n_heights = false;                // the values are roughness heights
    VerticalN vertical;                    // used when its stations are given
    double bank_left = 0, bank_right = 0;
    Levee levee_left, levee_right;
    std::vector<Obstruction> obstructions;
    std::vector<Pair> rating;  // (stage, flow)
    bool rating_lower = false; // the rating curve's logical
    std::vector<Ineffective> ineffective;
    bool flow_distribution = false;
    std::vector<double> distribution_stations; // or, when empty, the three slice counts
    int slices[3] = {0, 0, 0};
    bool has_ice = false;
    Ice ice;
    bool has_debris = false;
    std::vector<Debris> debris;
    bool has_pilot = false;
    Pilot pilot;
    bool table_flag = false; // the logical of the point-list count record
    double table_values[2] = {0, 0};
    int table_number = 0;
};

struct StorageArea {
    double header[2] = {0, 0};
    std::vector<double> wsel; // one per profile
    std::vector<Pair> curve;  // (elevation, volume)
};

// The hydraulic-table parameters of a structure, written when the run uses the tables.
struct HydTable {
    int i[3] = {0, 0, 0};
    double r[4] = {0, 0, 0, 0};
    bool l[4] = {false, false, false, false};
};

struct Weir {
    bool spillway = false; // the spillway submergence relation
    double coefficient = 2.6;
    double value_2 = 0;
    bool switch_2 = false;
    double value_3 = 0;
    double design_head = 0;
    bool simple = false; // a simple connection: the three values below follow
    double positive = 0, negative = 0, minimum = 0;
};

// A group of identical culvert barrels.
struct CulvertGroup {
    int shape = 1;
    int barrels = 1;
    std::string name;
    bool blocked = false;
    double blocked_depth = 0, bottom_depth = 0;
    bool bottom = false;
    double bottom_n = 0;
    int chart = 1, scale = 1, chart_3 = 0, control = 0;
    double n = 0.013, entrance = 0.5, exit = 1.0, rise = 0, span = 0, length = 0;
    double invert_us = 0, invert_ds = 0, value_1 = 0, value_2 = 0;
    std::vector<Pair> centre_lines;              // (upstream, downstream) per barrel
    std::vector<std::vector<double>> user_table; // shape 9: rows of five values
};
struct Culvert {
    double deck[3] = {0, 0, 0}; // as written: the header's fields 2, 3 and 4
    bool connection = false;    // the two connected nodes follow
    bool switch_2 = false, switch_3 = false;
    double value_1 = 0, value_2 = 0;
    int nodes[2] = {0, 0};
    bool per_profile = false;
    double reals[2] = {0, 0}; // as written
    std::vector<double> per_profile_values;
    std::vector<CulvertGroup> groups;
};

struct PierFace {
    double centre = 0;
    std::vector<Pair> points; // (width, elevation) from the lowest point up
};
struct Pier {
    PierFace faces[2];
};
struct BridgeFace {
    Section section;
    std::vector<Pair> clipping;
    std::vector<Point> pier_ground; // the section with piers (pier switch only)
    std::vector<Pair> pier_clipping;
    std::vector<Point> deck;
    std::vector<Point> pier_deck; // written when the face's own-deck switch is set
};
struct Bridge {
    bool piers = false; // the pier switch
    int method = 0;
    double pressure_elevation = 0, orifice = 0.8, sluice = 0.5;
    bool sluice_table = false;
    double elevation_tolerance = 0.01, ratio_tolerance = 0.01;
    int iterations = 20;
    bool low_energy = true, yarnell = false, contracted = false, high_energy = true;
    bool momentum = false;
    double high_test = 1.0;
    double length = 0, length_1 = 0, length_2 = 0;
    bool add_friction = false, add_weight = false, momentum_3 = false;
    std::vector<double> contracted_reals;  // 19, with the contracted switch
    std::vector<int> contracted_ints;      // 2
    std::vector<bool> contracted_logicals; // 12, in the order of the block
    double yarnell_k = 0, drag = 0;        // with the pier switch
    bool own_deck[2] = {false, false};
    BridgeFace faces[2];
    std::vector<Pier> pier_list;
};
struct Opening {
    int kind = CONVEYANCE_OPENING;
    double stagnation[4] = {0, 0, 0, 0};
};
// An internal boundary: a culvert, bridge or multiple-opening node, or a culvert crossing.
struct Crossing {
    HydTable table;
    Section bounding[2];
    std::vector<Weir> weirs;       // one per bridge and culvert opening (defaults when missing)
    std::vector<Opening> openings; // multiple openings only, left to right
    std::vector<std::vector<double>> conveyance; // three lengths per conveyance opening
    std::vector<Culvert> culverts;
    std::vector<Bridge> bridges;
};

struct Gate {
    std::string name;
    double height = 0, width = 0, invert = 0, header_value = 0;
    bool header_switch = false;
    int openings = 1;
    bool rating = false; // a rating-curve gate
    // The gate coefficient record: trunnion height (0: a sluice gate), gate coefficient,
    // trunnion, opening and head exponents, weir coefficient over the sill, first weir
    // parameter (GATE_FIELD in shell/model/gated_fields.hpp).
    double values[7] = {0, 0.8, 0, 0, 0, 0, 0};
    bool switch_2 = false, switch_3 = false, crest_cut = false;
    bool options[3] = {false, false, false};
    int option_integer = 0;
    double value_8 = 0;
    std::vector<double> axis;                                   // rating-curve gates
    std::vector<std::pair<double, std::vector<double>>> curves; // (value, table values)
    std::vector<std::pair<int, double>> settings;               // per profile: (integer, opening)
    std::vector<double> centres;
};

struct InlineStructure {
    Weir weir;
    bool gates = false;
    double values[4] = {0, 0, 0, 0};
    bool connection = false;
    bool tables = false;
    bool navigation = false;
    std::vector<Gate> gate_groups;
    int nodes[2] = {0, 0};
    bool per_profile = false;
    double connection_real = 0;
    std::vector<double> connection_values;
    int navigation_integer = 0;
    double navigation_real = 0;
    std::vector<double> navigation_values;
    Section section;
    HydTable table;
};

struct LateralStructure {
    Weir weir;
    double value_1 = 0, value_2 = 0;
    bool switch_1 = false;
    int headwater_kind = 3;
    double headwater_distance = 0;
    bool per_profile = false;
    std::vector<double> per_profile_values;
    bool tailwater_storage = false;
    int tailwater_target = 0; // storage area (or node)
    bool tailwater_reach = false;
    int tailwater_reference = 0;
    bool rating = false, rating_with_weir = false, switch_4 = false;
    double tailwater_distance = 0;
    int tailwater_kind = 3;
    bool single_tailwater = false;
    bool tables = false; // the section tables follow
    std::vector<std::pair<int, double>> headwater_table, tailwater_table; // (node, distance)
    std::vector<Pair> crest;                                              // (station, elevation)
    std::vector<Gate> gate_groups;
    bool culverts = false;
    double culvert_fields[2] = {0, 0};
    std::vector<CulvertGroup> culvert_groups;
    bool rating_form = true;
    std::vector<Pair> rating_curve; // (abscissa, flow)
    int settings_integers[4] = {0, 0, 0, 0};
    double settings_real = 0;
    std::vector<double> settings_per_profile; // post-processing runs
};

struct PumpRuleData {
    double maximum = 0, minimum = 0;
    bool maximum_applies = false, minimum_applies = false;
    double ramp_maximum = 0, ramp_minimum = 0; // per minute
    bool always = true;
    int node = 0;
    double stage_upper = 0, stage_lower = 0;
    bool stage_upper_test = false, stage_lower_test = false;
    double flow_upper = 0, flow_lower = 0;
    bool flow_upper_test = false, flow_lower_test = false;
    bool window = false;
    std::string start_date, start_time, end_date, end_time;
};
struct Pump {
    std::string name;
    double on = 0, off = 0; // the two switching elevations
};
struct PumpGroup {
    std::string name;
    bool group_switch = false;
    bool per_profile = false;
    double times[2] = {0, 0}; // minutes
    std::vector<int> per_profile_values;
    std::vector<Pair> curve; // (flow, head)
    std::vector<Pump> pumps;
};
struct PumpStation {
    int nodes[3] = {0, 0, 0}; // intake, discharge, third
    double distances[3] = {0, 0, 0};
    bool per_profile = false;
    std::vector<double> per_profile_values;
    double tolerance = 0.01;
    double minimum_stage = 3.4e38;
    bool has_rules = false;
    std::vector<PumpRuleData> rules;
    std::vector<PumpGroup> groups;
};

struct Node {
    int type = SECTION_NODE;
    std::string station;           // river station, up to 8 characters (blank for a storage area)
    std::string name;              // node name, up to 16 characters
    double lengths[3] = {0, 0, 0}; // to the next node: left overbank, channel, right overbank
    int header_integer = 0;
    Section section;                  // type 1
    StorageArea storage;              // type 8
    Crossing crossing;                // types 2, 3, 4 and 9
    InlineStructure inline_structure; // types 5 and 10
    LateralStructure lateral;         // type 6
    PumpStation pump;                 // type 12
    std::vector<std::string> records; // records after the header of any other type, as written
    // The rating-curve family of a crossing (or of an inline structure with tables, or of a
    // type-11 node) in a run that uses the tables, as written; an absent family when empty.
    std::vector<std::string> family;
};

struct Boundary {
    int type = NORMAL_DEPTH;
    double value1 = 0; // known water surface (first trial of a normal-depth boundary)
    double value2 = 0; // energy slope of a normal-depth boundary
};
// Kinds of the unsteady boundary of an external reach end.
inline constexpr int NO_HYDROGRAPH = 0;
inline constexpr int STAGE_FLOW_HYDROGRAPH = 1; // (time, stage, flow), the stage applied first
inline constexpr int STAGE_HYDROGRAPH = 2;
inline constexpr int FLOW_HYDROGRAPH = 3;
inline constexpr int NORMAL_DEPTH_END = 4; // downstream ends only
inline constexpr int RATING_CURVE_END = 5; // downstream ends only

struct Triple {
    double a = 0, b = 0, c = 0;
};
// The unsteady boundary of an external reach end.
struct UnsteadyEnd {
    int kind = NO_HYDROGRAPH;
    std::vector<Pair> series;     // (time, stage) or (time, flow); a rating curve's (stage, flow)
    std::vector<Triple> triplets; // (time, stage, flow) of a stage-and-flow hydrograph
    double switch_time = 0;       // stage-and-flow: hours after which the flow applies
    double flow_change = 0;       // upstream flow hydrograph: allowed change per step (0: none)
    double slope = 0;             // normal depth: friction slope
};

struct ReachEnd {
    bool external = false;          // external boundary, else a junction or storage-area end
    bool storage = false;           // a storage-area end
    int connection = 0;             // junction or storage-area number
    bool split_flow = false;        // upstream storage-area end only
    std::vector<Boundary> boundary; // one per profile, external ends only
    std::vector<Pair> rating;       // (first list, second list) after the first type-4 record
    UnsteadyEnd unsteady;           // the end's boundary in the unsteady records
};
struct Reach {
    std::string river; // 16 characters
    std::string reach; // the reach name of its nodes, 16 characters
    ReachEnd upstream, downstream;
    std::vector<Node> nodes;
};

struct Junction {
    std::vector<int> upstream, downstream; // reach numbers
    std::vector<double> lengths;           // per reach of the side that has several
    bool momentum = false;
    bool split_flow = false;
    double value = 0;
    int momentum_integer = 0;
    bool momentum_flags[2] = {false, false};
    double momentum_reals[2] = {0, 0};
    std::vector<double> momentum_lists[3]; // per reach position (max of the two sides)
};

struct FlowChange {
    double flow = 0;
    int node = 1; // the flow applies from this node on
};
struct Profile {
    std::string name;
    std::vector<FlowChange> flows;
};

struct CoefficientSet {
    double a = 0.1, b = 0.3; // the two loss coefficients
    int integer = 0;
};

struct Options {
    double se_slope = 0, se_dist = 0;
    bool sum_by_se = false;
    double a = 0;
    int ntrials = 20;
    double b = 0, c = 0;
    bool d = false;
    double e = 0;
    bool f = false;
    double g = 0; // read and replaced by the reader
};
struct Friction {
    int method = 1;
    double lateral_weir = 1.5, lateral_gate = 1.5; // submergence integration exponents
    bool flow_factors = false, seasonal = false;   // Manning n adjustment switches
    double network = 1;
    double inline_weir = 1.5, inline_gate = 1.5;
};

struct Encroachment {
    int node = 1;
    bool flag = false;
    double reals[2] = {0, 0};
    std::vector<int> method;  // per profile of the PROF size
    std::vector<Pair> values; // per profile
};
struct Observed {
    int node = 1;
    double reference = 0;
    bool table = false;
    std::vector<double> values; // per profile of the PROF size
    std::vector<Pair> curve;    // (stage, flow) with a table
};
struct WsChange {
    int node = 1;
    std::vector<int> method; // per profile of the PROF size
    std::vector<double> value;
};
struct FlowFactorTable {
    int first = 1, last = 1;
    std::vector<Pair> points; // (flow, factor)
};
struct SeasonPoint {
    int month = 1, day = 1;
    double factor = 1;
};
struct SeasonTable {
    int first = 1, last = 1;
    std::vector<SeasonPoint> points;
};
struct LeveeBreach {
    int node = 1;
    double reals[2] = {0, 0};
    struct PerProfile {
        double v[5] = {0, 0, 0, 0, 0};
        bool flag = false;
    };
    std::vector<PerProfile> profiles;
};

// The sediment block of a sediment-capacity run: per sediment reach.
struct SedimentSectionLine {
    int node = 1;
    double limits[2] = {0, 0};
    double value = 0;
};
struct SedimentReach {
    std::string name;
    int first = 1, last = 1, replaced = 0;
    bool options = false;
    double R1 = 0;
    int fall_velocity = 0;
    bool first_line = false;
    double temperature = 60, T2 = 0, specific_weight = 62.4;
    int temperature_integer = 0;
    bool temperature_line = false;
    double G[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> gradation[3]; // 20 percents per row
    bool option[3] = {false, false, false};
    std::vector<SedimentSectionLine> sections;
    std::vector<std::string> functions;
    std::vector<bool> per_profile;
};
// The sediment block of a sediment-transport run.
struct BedLine {
    int code = 0;
    double field_3 = 0, field_4 = 0, limits[2] = {0, 0}, field_7 = 0;
    std::vector<double> cumulative; // 20 cumulative percents finer
    std::vector<double> second;     // with extra gradation lines
};
struct SedimentLoad {
    int node = 1;
    bool first = false, series = false, not_attached = false;
    std::vector<double> values;              // per profile, attached loads with a series
    std::vector<std::vector<double>> points; // 22 values (21 with a series) per rating point
};
struct Transport {
    int run[3] = {0, 0, 0};
    double run_real = 0, threshold = 0.1;
    double T2 = 0;
    int M[4] = {1, 1, 0, 0};
    double P[7] = {0, 0, 0, 0, 0, 0, 0}; // P4 to P10
    bool ends_after_methods = false;     // the file ends before the output line
    int output_level = 0, output_interval = 1;
    bool own_classes = false;
    std::vector<double> upper, mean, lower;
    bool ends_after_output = false; // the file ends before the function line
    int function = 1;
    double parameter = 0.047, function_real = 0;
    int method_k = 1, method_m = 1;
    double method_real = 0;
    int method_n = 1;
    double x = 0, y = 0;
    int extra_gradations = 0;
    double transport_real = 0;
    std::string fall_velocity;
    bool module_logical = false;
    int shear = 0;
    std::vector<BedLine> beds; // one per cross section, in node order
    std::vector<SedimentLoad> loads;
    std::vector<double> durations, increments, third; // per profile
};

// A lateral inflow hydrograph of an unsteady run.
struct LateralInflow {
    int first_node = 1, last_node = 1;
    bool uniform = false;     // spread over the node range
    std::vector<Pair> series; // (time, flow)
};
// An observed series at an internal boundary (a counted node) of an unsteady run.
struct InteriorHydrograph {
    int node = 1;             // the internal boundary's node number
    bool stage = false;       // the series is of stages
    bool flow = false;        // the series is of flows
    std::vector<Pair> series; // (time, stage or flow)
    // Observed stages and flows together (time, stage, flow), in place of the series above
    // when not empty: both applied, or (`stage_then_flow`) the stage until `switch_time` (hours)
    // and the flow after it.
    std::vector<Triple> stage_flow;
    bool stage_then_flow = false;
    double switch_time = 0;
};
// An ungaged lateral inflow that receives a share of its area's estimated inflow: the share,
// the lag (hours), the flow limits, its node range and its name (blank: named by the river
// station of its first node).
struct UngagedMember {
    double fraction = 1, lag = 0, high = 99999, low = -99999;
    int first_node = 1, last_node = 1;
    bool uniform = false;
    std::string name;
};
// An observed-flow location at gage node `gage_node`; with members, the ungaged area whose
// inflow the run estimates from the flow gained there (centred average over `window` hours).
struct UngagedArea {
    int gage_node = 1;
    double window = 0;
    std::vector<UngagedMember> members;
};
// The estimation's settings: all areas at once first, the most repeated runs, and the root
// mean square of an estimate (flow units) small enough to stop.
struct UngagedEstimation {
    bool all_together = false;
    int iterations = 5;
    double tolerance = 1;
    std::vector<UngagedArea> areas;
};
// A groundwater boundary of an unsteady run: the reach exchanges water with the ground between
// two cross sections (numbered as the property tables number them).
struct GroundwaterBoundary {
    int first_section = 1, last_section = 2;
    double thickness = 1;     // bed layer
    double conductivity = 1;  // per hour
    std::vector<Pair> series; // (time, groundwater stage)
};
// A levee or dam breach of an unsteady run: its structure's node, the breach centre along the
// structure, the piping coefficient, the finished shape, the triggers and the formation; the
// progression curve (fraction of the formation time, fraction formed) when not empty.
struct UnsteadyBreach {
    int node = 1;
    double station = 0, piping_coefficient = 0.5;
    bool repair = false;
    double repair_delay = 0, repair_duration = 0, repair_elevation = 0;
    double final_width = 0, final_bottom = 0, top = 0, left_slope = 0, right_slope = 0;
    bool piping = false;
    double trigger_stage = 0, start_time = 0, formation_time = 1, piping_elevation = 0;
    bool by_stage = true, by_duration = false, by_time = false;
    double duration_stage = 0, duration_hours = 0;
    std::vector<Pair> curve;
};
// The unsteady records that end the flow data of a model with a flow file, in the order the
// unsteady program reads them. Times are hours from the start of the simulation.
// A gated structure's gate groups under elevation control in an unsteady run: each group opens
// at its rate while the controlling node's stage is above the open level and closes while it
// is below the close level, between its minimum and maximum opening (ft, ft/min).
struct GateElevationControl {
    double open_level = 0, close_level = 0;
    double opening_rate = 0, closing_rate = 0;
    double max_opening = 0, min_opening = 0, initial_opening = 0;
    int control_node = 0;
};
// A gate group's own rates and limits (ft/min, ft) and its opening, as a navigation dam's groups
// need them.
struct GateLimits {
    double opening_rate = 0, closing_rate = 0, max_opening = 0, min_opening = 0, opening = 0;
};
struct GateOperation {
    int node = 0; // the gated structure
    std::vector<GateElevationControl> groups{};
    std::vector<GateLimits> limits{}; // one per group when not empty
};
// A navigation dam at an inline structure: its gate setting g counts fully open gate groups
// (2.5: groups 1 and 2 open, group 3 at half its maximum opening). Its parameter sets give the
// levels P0 (highest) to P8, the flows and the raise and lower factors; a set's hinge node 0
// makes the dam work on its pool alone.
struct NavigationDam {
    int node = 0;
    double max_setting = 0, setting = 0, min_setting = 0;
    bool scheduled = false;
    double first_decision = 0, interval = 0; // hhmm, hours (scheduled operation)
    std::vector<int> reference_nodes;        // up to 3
    double check_interval = 0, tolerance = 0.01;
    std::vector<Triple> limit_curve; // (flow, upper stage, lower stage)
    struct Set {
        int hinge_node = 0;
        double P[15] = {};
    };
    std::vector<Set> sets;
};

// The flow split of a flow-split lateral structure in time: its series (time in hours, the
// fraction of the combined flow, the diverted flow) and which of them it applies.
struct FlowSplit {
    bool flow_then_fraction = false, flow = false, fraction = true;
    double switch_time = 0;
    std::vector<Triple> series;
};

// The operation rules of one structure (at model node `node`): its rows, as the rule reader
// reads their lines.
struct OperationRules {
    int node = 0;
    int rows = 0;
    std::vector<std::string> lines;
};

// The first line of a rule row: its label, the rows it goes on to when true and when false, and
// whether it holds a constant or sets a value.
std::string rule_row_header(const std::string& label, int next_true, int next_false, bool constant,
                            bool set);
// TEXT cut or blank-padded to WIDTH characters, as the rule reader's fixed fields are.
std::string rule_field(std::string text, std::size_t width);
// The operand line of a row whose one operand is the value of row ROW (factor 1, power 1).
std::string rule_operand_from_row(int row);

struct UnsteadyFlow {
    std::string project = "Project", plan = "Plan", short_id = "Plan";
    std::string interval = "1MIN";             // computation interval
    double warmup_dt = 0;                      // warm-up step (hours; 0: the interval)
    std::string profile_interval = "1HOUR";    // instantaneous profiles
    std::string hydrograph_interval = "1HOUR"; // hydrograph output
    double theta = 1, theta_warmup = 1;
    int friction_option = 1, max_iterations = 20, warmup_steps = 20;
    double error_limit = 10, z_tolerance = 0.01, sa_z_tolerance = 0.01, q_tolerance = 0;
    double lateral_stability = 1, inline_stability = 1;
    bool restart = false;
    double restart_time = 0;
    bool listing = false;
    int diagnostic_iterations = 20, tov_message_level = 4;
    bool binary = false, hdf5 = false, extended_binary = false;
    std::string tov_file;                                         // written when not empty
    std::string start = "01JAN2024 0000", end = "02JAN2024 0000"; // "ddMMMyyyy hhmm"
    std::string hotstart_file; // the run starts from this file when not empty
    bool detailed = false;
    double detail_window[2] = {0, 0};
    bool mixed = false;
    double mixed_values[3] = {0, 0, 0};
    std::vector<LateralInflow> laterals;
    UngagedEstimation ungaged;
    std::vector<InteriorHydrograph> interior;
    std::vector<GroundwaterBoundary> groundwater;
    std::vector<UnsteadyBreach> breaches;
    std::vector<GateOperation> gate_operations;
    std::vector<NavigationDam> navigation_dams;
    FlowSplit flow_split; // written when its series is not empty
    bool time_slicing = false;
    double min_slice_step = 0;
    int slice_iterations = 0;
    bool window_slicing = false;
    double window[3] = {0, 0, 0}; // start, end, slice step
    std::vector<int> hydrograph_nodes;
    std::vector<OperationRules> rule_sets;
    int lookback_vars = 0;            // rule variables whose look-back the rows read
    std::vector<std::string> options; // keyword lines
};

struct Model {
    std::string title;
    bool metric = false;
    bool log_file = false;
    bool post_processing = false;
    int log_level = 0;
    bool hydraulic_tables = false, subcritical = true, mixed = false;
    int header_integer = 0;
    bool header_logical = false;
    bool size_logical = false;
    bool geometry_only = false; // the run reads no flow data (one profile)
    bool flow_file = false;     // the flow-data records are written to a text of their own
    bool unsteady_run = false;  // the flow data end with the unsteady records (a flow file)
    UnsteadyFlow unsteady;
    Options options;
    std::vector<CoefficientSet> coefficients{{}};
    Friction friction;
    std::vector<Profile> profiles;
    bool flow_logicals[2] = {false, false};
    std::vector<WsChange> ws_changes;
    std::vector<Junction> junctions;
    std::vector<Reach> reaches;
    // Nodes that belong to no reach (a basin beside the river, a pump station): the first nodes
    // of the node table, ahead of the reaches' nodes.
    std::vector<Node> outside_nodes;
    std::vector<Encroachment> encroachments;
    std::vector<Observed> observed;
    std::vector<FlowFactorTable> factor_tables[2]; // geometry part, flow-data part
    std::vector<SeasonTable> season_tables[2];
    std::vector<LeveeBreach> breaches; // post-processing runs
    bool sediment_capacity = false;    // the sediment block of a capacity run follows the nodes
    std::vector<SedimentReach> sediment_reaches;
    bool sediment_transport = false; // the block of a transport run follows the nodes
    Transport transport;
};

// Capacities of the size records, in the order of the records and their fields.
struct Sizes {
    int REACH = 0, COEF = 0, JUNCTION = 0, MANN = 0, SE = 0;
    int PROF = 0, Q_CHANGE = 0, RATING = 0, WS_CHANGE = 0;
    int XSEC = 0, NXS = 0, XSEC_WITH_PIER = 0, IB = 0, BR = 0, CLVRT = 0, WEIR = 0, Q_DIST = 0,
        Q_DIST_STA = 0;
    int ENCR = 0, I_WEIR_I = 0, PROF_CURVE = 0, L_WEIR_I = 0, XS_RATING = 0, GATE = 0,
        STORE_AREA = 0, MANN_VERT = 0, PUMP_RULE_SET = 0, PUMP_RULE = 0;
    int SPEC = 0, DEBRIS = 0, CLVRT_SHAPE = 0, PUMP_STN = 0, SED_REACH = 0, NADJ_FLOW_G = 0,
        NADJ_SEAS_G = 0;
    int CURVE_100 = 0;
    int NADJ_FLOW_F = 0, NADJ_SEAS_F = 0;
};
// The sizes of a model as read: every count exactly what the model holds.
Sizes sizes_of(const Model& m);

// The records of a model. `lines` are the geometry part (and, unless the model has a flow file,
// the flow data); `flow_lines` the flow-data part of a model with a flow file. `marks` give the
// index (from 0) in `lines` of records a test may want to change: "version", "title", "size 4"
// .. "size 10", "job", "options", "coefficients", "friction", "junction j", "reach r",
// "node k" (its header) and the first record of each block of a section node: "node k lists",
// "node k manning", "node k banks", "node k ranges", "node k rating", "node k ineffective",
// "node k distribution", "node k ice", "node k debris", "node k pilot", "node k table". The
// sections of a structure are marked "node k section s ..." (s from 1 in the order written),
// and its records "node k counts", "node k table", "node k weir w", "node k openings",
// "node k lengths", "node k culvert c", "node k culvert c connection", "node k group g"
// (groups counted over the node), "node k bridge b", "node k bridge b method",
// "node k bridge b lengths", "node k bridge b contracted", "node k bridge b piers",
// "node k bridge b clipping f", "node k bridge b pier count", "node k gate g",
// "node k header", "node k header 2", "node k connection", "node k navigation",
// "node k crest", "node k profile line", "node k culverts", "node k rating curve",
// "node k settings", "node k pump rules", "node k rule r", "node k pump group g"; the sediment
// block "sediment", "sediment reach r", "sediment bed n" (n-th bed line), "sediment loads".
struct Written {
    std::vector<std::string> lines;
    std::vector<std::string> flow_lines;
    std::map<std::string, int> marks;
    std::string text() const; // lines joined by line ends
    std::string flow_text() const;
};
Written write_model(const Model& m);
Written write_model(const Model& m, const Sizes& sizes);

// Writes the model's records to a file (and its flow data to flow_path when it has a flow file).
// Returns false when a file cannot be written.
bool write_file(const Model& m, const std::string& path, const std::string& flow_path = "");
bool write_text(const std::string& text, const std::string& path);

// Builders of the common pieces.
Node section(std::string station, std::vector<double> lengths, std::vector<Point> points,
             std::vector<NValue> n, double bank_left, double bank_right);
Node storage_area(std::string name, std::vector<double> wsel, std::vector<Pair> curve);
Boundary normal_depth(double slope);
Boundary known_ws(double elevation);
Boundary critical_depth();
// The cross section of a rectangular channel WIDTH wide over a level BED between vertical walls
// HEIGHT high, its banks at the walls, one Manning's N, and LENGTH to the next node on all three
// paths.
Node rectangle(std::string station, double length, double width, double bed, double n,
               double height = 40);
// A trapezoidal channel: bottom width, side slope (horizontal per vertical), depth to the top,
// invert, and level overbanks of the given width on both sides; stations from 0.
std::vector<Point> trapezoid(double bottom_width, double side_slope, double depth, double invert,
                             double overbank_width = 0);

} // namespace fixture
