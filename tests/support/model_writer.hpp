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
inline constexpr int COUNTED_NODE = 7;
inline constexpr int STORAGE_NODE = 8;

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

struct Node {
    int type = SECTION_NODE;
    std::string station;           // river station, up to 8 characters (blank for a storage area)
    std::string name;              // node name, up to 16 characters
    double lengths[3] = {0, 0, 0}; // to the next node: left overbank, channel, right overbank
    int header_integer = 0;
    Section section;                  // type 1
    StorageArea storage;              // type 8
    std::vector<std::string> records; // records after the header of any other type, as written
};

struct Boundary {
    int type = NORMAL_DEPTH;
    double value1 = 0; // known water surface (first trial of a normal-depth boundary)
    double value2 = 0; // energy slope of a normal-depth boundary
};
struct ReachEnd {
    bool external = false;          // external boundary, else a junction or storage-area end
    bool storage = false;           // a storage-area end
    int connection = 0;             // junction or storage-area number
    bool split_flow = false;        // upstream storage-area end only
    std::vector<Boundary> boundary; // one per profile, external ends only
    std::vector<Pair> rating;       // (first list, second list) after the first type-4 record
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
    Options options;
    std::vector<CoefficientSet> coefficients{{}};
    Friction friction;
    std::vector<Profile> profiles;
    bool flow_logicals[2] = {false, false};
    std::vector<WsChange> ws_changes;
    std::vector<Junction> junctions;
    std::vector<Reach> reaches;
    std::vector<Encroachment> encroachments;
    std::vector<Observed> observed;
    std::vector<FlowFactorTable> factor_tables[2]; // geometry part, flow-data part
    std::vector<SeasonTable> season_tables[2];
    std::vector<LeveeBreach> breaches; // post-processing runs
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
// "node k distribution", "node k ice", "node k debris", "node k pilot", "node k table".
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
// A trapezoidal channel: bottom width, side slope (horizontal per vertical), depth to the top,
// invert, and level overbanks of the given width on both sides; stations from 0.
std::vector<Point> trapezoid(double bottom_width, double side_slope, double depth, double invert,
                             double overbank_width = 0);

} // namespace fixture
