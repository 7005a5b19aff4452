#include "tests/support/example_models.hpp"

#include "runtime/format_io.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace examples {

using fixture::Model;
using fixture::NValue;
using fixture::Point;

namespace {

// Rounds to hundredths of a foot, as stations and elevations are surveyed.
double hundredths(double v) {
    return std::round(v * 100) / 100;
}

// A trapezoidal channel with level overbanks that rise toward their outer ends: bottom width,
// side slope (horizontal per vertical), bank height, invert, overbank width and the rise of the
// overbank over its width. Stations from 0; the banks are the top corners of the channel.
struct Channel {
    std::vector<Point> points;
    double bank_left = 0, bank_right = 0;
};
Channel channel(double bottom, double side, double depth, double invert, double overbank,
                double rise) {
    Channel c;
    const double top = invert + depth;
    double x = 0;
    if (overbank > 0) {
        c.points.push_back({0, hundredths(top + rise)});
        x = overbank;
    }
    c.bank_left = x;
    c.points.push_back({x, hundredths(top)});
    x += side * depth;
    c.points.push_back({hundredths(x), hundredths(invert)});
    x += bottom;
    c.points.push_back({hundredths(x), hundredths(invert)});
    x += side * depth;
    c.points.push_back({hundredths(x), hundredths(top)});
    c.bank_right = hundredths(x);
    if (overbank > 0) c.points.push_back({hundredths(x + overbank), hundredths(top + rise)});
    return c;
}

fixture::Node channel_section(const std::string& station, double length, const Channel& c,
                              std::vector<NValue> n) {
    return fixture::section(station, {length, length, length}, c.points, std::move(n), c.bank_left,
                            c.bank_right);
}

// Three n values: left overbank, channel, right overbank.
std::vector<NValue> three_n(double bank_left, double bank_right, double lob, double ch,
                            double rob) {
    return {{0, lob}, {bank_left, ch}, {bank_right, rob}};
}

} // namespace

Model prismatic() {
    Model m;
    m.title = "Prismatic trapezoidal channel, 100 ft bottom, slope 0.001";
    m.profiles = {{"Low flow", {{1000, 1}}}, {"Bankfull", {{2500, 1}}}, {"High flow", {{5000, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Prismatic Creek";
    r.reach = "Main";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    // Eleven sections 500 ft apart from river station 5000 down to 0; the invert falls 0.5 ft
    // between sections.
    for (int i = 0; i <= 10; ++i) {
        const int station = 5000 - 500 * i;
        const double invert = 100.0 + 0.5 * (10 - i);
        const Channel c = channel(100, 2, 12, invert, 0, 0);
        r.nodes.push_back(
            channel_section(std::to_string(station), i < 10 ? 500 : 0, c, {{0, 0.035}}));
    }
    return m;
}

Model natural() {
    Model m;
    m.title = "Willow Run: natural sections with overbanks";
    m.profiles = {{"2-yr", {{1800, 1}, {2100, 5}}},
                  {"10-yr", {{4200, 1}, {4900, 5}}},
                  {"100-yr", {{9500, 1}, {11000, 5}}}};
    m.coefficients = {{0.1, 0.3, 0}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Willow Run";
    r.reach = "Lower";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.0008)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.0008)};

    struct Survey {
        const char* station;
        double lob, ch, rob; // reach lengths to the next section
        std::vector<Point> points;
        double bank_left, bank_right;
    };
    const std::vector<Survey> surveys = {
        {"8200",
         1050,
         1000,
         980,
         {{0, 214.6},
          {60, 211.2},
          {180, 209.8},
          {300, 209.4},
          {360, 208.1},
          {372, 203.5},
          {390, 201.2},
          {410, 200.6},
          {430, 201.0},
          {448, 203.9},
          {460, 208.4},
          {560, 209.0},
          {700, 210.3},
          {780, 213.9}},
         360,
         460},
        {"7200",
         920,
         1000,
         1100,
         {{0, 213.8},
          {80, 210.9},
          {200, 209.0},
          {330, 208.6},
          {385, 207.4},
          {398, 202.7},
          {415, 200.4},
          {438, 199.8},
          {455, 200.1},
          {470, 203.0},
          {482, 207.6},
          {600, 208.2},
          {720, 209.7},
          {800, 213.1}},
         385,
         482},
        {"6200",
         990,
         950,
         900,
         {{0, 212.9},
          {70, 210.2},
          {190, 208.3},
          {310, 207.9},
          {355, 206.5},
          {366, 201.9},
          {385, 199.6},
          {405, 199.0},
          {426, 199.4},
          {444, 202.2},
          {458, 206.9},
          {570, 207.3},
          {690, 208.8},
          {760, 212.4}},
         355,
         458},
        {"5250",
         1020,
         1050,
         1060,
         {{0, 212.2},
          {90, 209.4},
          {210, 207.6},
          {320, 207.1},
          {372, 205.8},
          {386, 201.1},
          {404, 198.9},
          {424, 198.2},
          {446, 198.6},
          {462, 201.5},
          {474, 206.1},
          {590, 206.6},
          {700, 208.0},
          {790, 211.6}},
         372,
         474},
        {"4200",
         980,
         1000,
         1010,
         {{0, 211.4},
          {75, 208.7},
          {195, 206.8},
          {315, 206.3},
          {368, 205.0},
          {380, 200.2},
          {398, 198.0},
          {421, 197.3},
          {443, 197.8},
          {458, 200.6},
          {470, 205.3},
          {585, 205.8},
          {705, 207.2},
          {780, 210.8}},
         368,
         470},
        {"3200",
         1000,
         1000,
         1000,
         {{0, 210.6},
          {85, 207.9},
          {205, 206.0},
          {325, 205.6},
          {375, 204.2},
          {388, 199.4},
          {407, 197.2},
          {428, 196.5},
          {449, 196.9},
          {465, 199.8},
          {478, 204.5},
          {590, 205.0},
          {710, 206.4},
          {795, 210.0}},
         375,
         478},
        {"2200",
         1100,
         1050,
         1000,
         {{0, 209.8},
          {70, 207.1},
          {190, 205.2},
          {300, 204.8},
          {350, 203.4},
          {362, 198.6},
          {381, 196.4},
          {402, 195.7},
          {424, 196.1},
          {440, 199.0},
          {452, 203.7},
          {565, 204.2},
          {690, 205.6},
          {770, 209.2}},
         350,
         452},
        {"1150",
         0,
         0,
         0,
         {{0, 209.0},
          {80, 206.3},
          {200, 204.4},
          {310, 204.0},
          {360, 202.6},
          {373, 197.8},
          {392, 195.6},
          {413, 194.9},
          {435, 195.3},
          {451, 198.2},
          {463, 202.9},
          {575, 203.4},
          {700, 204.8},
          {785, 208.4}},
         360,
         463},
    };
    for (const Survey& s : surveys) {
        fixture::Node node = fixture::section(s.station, {s.lob, s.ch, s.rob}, s.points,
                                              three_n(s.bank_left, s.bank_right, 0.08, 0.04, 0.06),
                                              s.bank_left, s.bank_right);
        r.nodes.push_back(node);
    }
    // A levee on the left overbank of the third section keeps the flow out of the low ground
    // behind it until it is overtopped.
    fixture::Section& levee = r.nodes[2].section;
    levee.levee_left = {true, 300, 211.0};
    // Below a road embankment the left overbank of the seventh section carries no flow up to
    // the embankment's crest.
    fixture::Section& road = r.nodes[6].section;
    road.ineffective = {{0, 330, 207.5, false}};
    return m;
}

Model junction() {
    Model m;
    m.title = "Cedar River: two forks meeting at a junction";
    // Flows apply from the first node of each reach: North Fork nodes 1-5, South Fork 6-9,
    // Lower 10-15.
    m.profiles = {{"Annual", {{1500, 1}, {900, 6}, {2400, 10}}},
                  {"Flood", {{3000, 1}, {1800, 6}, {4800, 10}}}};

    fixture::Reach north;
    north.river = "Cedar River";
    north.reach = "North Fork";
    north.upstream.external = true;
    north.upstream.boundary = {fixture::normal_depth(0.0012)};
    north.downstream.connection = 1;
    for (int i = 0; i < 5; ++i) {
        const double invert = 104.0 + 0.72 * (4 - i);
        const Channel c = channel(60, 2, 8, invert, 150, 2.0);
        north.nodes.push_back(
            channel_section(std::to_string(12400 - 600 * i), i < 4 ? 600 : 0, c,
                            three_n(c.bank_left, c.bank_right, 0.07, 0.04, 0.07)));
    }

    fixture::Reach south;
    south.river = "South Fork";
    south.reach = "South Fork";
    south.upstream.external = true;
    south.upstream.boundary = {fixture::normal_depth(0.0015)};
    south.downstream.connection = 1;
    for (int i = 0; i < 4; ++i) {
        const double invert = 104.2 + 0.75 * (3 - i);
        const Channel c = channel(40, 1.5, 7, invert, 120, 1.5);
        south.nodes.push_back(
            channel_section(std::to_string(2000 - 500 * i), i < 3 ? 500 : 0, c,
                            three_n(c.bank_left, c.bank_right, 0.08, 0.045, 0.08)));
    }

    fixture::Reach lower;
    lower.river = "Cedar River";
    lower.reach = "Lower";
    lower.upstream.connection = 1;
    lower.downstream.external = true;
    lower.downstream.boundary = {fixture::normal_depth(0.001)};
    for (int i = 0; i < 6; ++i) {
        const double invert = 103.9 - 0.8 * i;
        const Channel c = channel(100, 2, 10, invert, 200, 2.5);
        lower.nodes.push_back(
            channel_section(std::to_string(9940 - 800 * i), i < 5 ? 800 : 0, c,
                            three_n(c.bank_left, c.bank_right, 0.06, 0.035, 0.06)));
    }
    m.reaches = {north, south, lower};

    fixture::Junction& j = m.junctions.emplace_back();
    j.upstream = {1, 2};
    j.downstream = {3};
    j.lengths = {60, 90};
    return m;
}

namespace {

// The reach of the structure examples: a 50-ft channel 8 ft deep with 100-ft overbanks, on a
// 0.002 slope; the invert at river station 0 is 95.
double invert_at(double station) {
    return hundredths(95.0 + 0.002 * station);
}
Channel creek(double station) {
    return channel(50, 2, 8, invert_at(station), 100, 2);
}
fixture::Section creek_section(double station) {
    const Channel c = creek(station);
    fixture::Section x;
    x.lists.push_back(c.points);
    x.n = three_n(c.bank_left, c.bank_right, 0.07, 0.035, 0.07);
    x.bank_left = c.bank_left;
    x.bank_right = c.bank_right;
    return x;
}
fixture::Node creek_node(int station, double length) {
    return channel_section(std::to_string(station), length, creek(station),
                           three_n(100, 182, 0.07, 0.035, 0.07));
}

// A reach of the creek: sections at the given river stations, 400 ft apart unless said.
Model creek_model(const std::string& title, const std::string& river,
                  const std::vector<int>& stations) {
    Model m;
    m.title = title;
    m.profiles = {{"Annual", {{600, 1}}}, {"10-yr", {{1800, 1}}}, {"100-yr", {{3500, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = river;
    r.reach = "Main";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.002)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.002)};
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const double length = i + 1 < stations.size() ? stations[i] - stations[i + 1] : 0;
        r.nodes.push_back(creek_node(stations[i], length));
    }
    return m;
}

fixture::Node structure(int type, const std::string& station, double length) {
    fixture::Node n;
    n.type = type;
    n.station = station;
    n.lengths[0] = n.lengths[1] = n.lengths[2] = length;
    return n;
}

// The road over a crossing as the crossing's two internal sections give it: the top of the
// embankment (and deck) across the valley, lowest at the valley's middle, rising `rise` to
// both sides. The openings pass beneath it; flow over it is weir flow.
fixture::Section road_section(double lowest, double rise) {
    fixture::Section x;
    x.lists.push_back({{0, hundredths(lowest + rise)},
                       {141, hundredths(lowest)},
                       {282, hundredths(lowest + rise)}});
    x.n = three_n(100, 182, 0.07, 0.035, 0.07);
    x.bank_left = 100;
    x.bank_right = 182;
    return x;
}

// The road over a crossing: the weir of its deck or embankment.
fixture::Weir road_weir() {
    fixture::Weir w;
    w.coefficient = 2.6;
    return w;
}

} // namespace

Model bridge() {
    Model m = creek_model("Birch Creek at the Mill Road bridge", "Birch Creek",
                          {2400, 2000, 1600, 1400, 1000, 600});
    // The bridge lies between river stations 1600 and 1400; its faces are 40 ft apart, its
    // opening spans the channel and 15 ft of floodplain on either side.
    fixture::Node n = structure(fixture::BRIDGE_NODE, "1500", 200);
    fixture::Crossing& c = n.crossing;
    // The road over the deck, 13.5 ft above the bed at the bridge, a foot higher at the
    // valley's sides.
    c.bounding[0] = road_section(invert_at(1500) + 13.5, 1.0);
    c.bounding[1] = road_section(invert_at(1500) + 13.5, 1.0);
    c.weirs = {road_weir()};
    fixture::Bridge b;
    b.length = 40;
    b.length_1 = 60;
    b.length_2 = 60;
    b.pressure_elevation = invert_at(1500) + 11.5;
    // Above the low chord the flow is pressure flow, and weir flow once the road is reached.
    b.high_energy = false;
    b.piers = true;
    b.yarnell_k = 0.9;
    b.drag = 1.2;
    for (int f = 0; f < 2; ++f) {
        const double station = f == 0 ? 1520 : 1480;
        fixture::BridgeFace& face = b.faces[f];
        face.section = creek_section(station);
        // The underside of the deck, level across the valley.
        const double chord = hundredths(invert_at(1500) + 11.5);
        face.deck = {{0, chord}, {282, chord}};
        // The abutments close the floodplain up to the deck but for 15 ft beyond each bank.
        std::vector<Point> ground;
        const std::vector<Point> natural = creek(station).points;
        const double bank = natural[1].elevation, rise = natural[0].elevation - bank;
        const double wall = hundredths(bank + rise * 15 / 100);
        ground.push_back({0, chord});
        ground.push_back({85, chord});
        ground.push_back({85, wall});
        for (std::size_t k = 1; k + 1 < natural.size(); ++k) ground.push_back(natural[k]);
        ground.push_back({197, wall});
        ground.push_back({197, chord});
        ground.push_back({282, chord});
        face.section.lists[0] = ground;
        face.pier_ground = ground;
    }
    // One pier in the middle of the channel, 3 ft wide from its footing to the deck.
    fixture::Pier pier;
    for (int f = 0; f < 2; ++f) {
        const double base = invert_at(f == 0 ? 1520 : 1480) - 1;
        pier.faces[f] = {141, {{3, hundredths(base)}, {3, hundredths(base + 13.5)}}};
    }
    b.pier_list = {pier};
    c.bridges = {b};
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + 3, n);
    return m;
}

Model culvert() {
    Model m = creek_model("Aspen Creek at the Ridge Road culverts", "Aspen Creek",
                          {2400, 2000, 1600, 1400, 1000, 600});
    fixture::Node n = structure(fixture::CULVERT_NODE, "1500", 200);
    fixture::Crossing& c = n.crossing;
    // The road embankment sags to 8.5 ft above the bed over the channel; the 100-year flood
    // runs over it.
    c.bounding[0] = road_section(invert_at(1500) + 8.5, 2.0);
    c.bounding[1] = road_section(invert_at(1500) + 8.5, 2.0);
    c.weirs = {road_weir()};
    fixture::Culvert v;
    v.deck[0] = 40; // the road's width over the culverts
    // Twin 8 x 6 ft boxes, and a 48-in pipe for the overbank.
    fixture::CulvertGroup box;
    box.shape = 2;
    box.barrels = 2;
    box.name = "Twin boxes";
    box.chart = 8;
    box.scale = 1;
    box.rise = 6;
    box.span = 8;
    box.length = 80;
    box.n = 0.013;
    box.entrance = 0.5;
    // The road-weir search: at most 20 trials, to 0.01 ft of energy and 1 % of the flow.
    box.chart_3 = 20;
    box.value_1 = 0.01;
    box.value_2 = 0.01;
    box.invert_us = invert_at(1540);
    box.invert_ds = invert_at(1460);
    box.centre_lines = {{133, 133}, {149, 149}};
    fixture::CulvertGroup pipe = box;
    pipe.shape = 1;
    pipe.barrels = 1;
    pipe.name = "48-in pipe";
    pipe.chart = 1;
    pipe.rise = 4;
    pipe.span = 4;
    pipe.n = 0.024;
    pipe.entrance = 0.9;
    pipe.invert_us = hundredths(invert_at(1540) + 3);
    pipe.invert_ds = hundredths(invert_at(1460) + 3);
    pipe.centre_lines = {{60, 60}};
    v.groups = {box, pipe};
    c.culverts = {v};
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + 3, n);
    return m;
}

Model encroached_culvert() {
    Model m = culvert();
    // From river station 1400, the section below the culverts, the floodplain is encroached to
    // stations 80 and 170 in the floods (the first profile of a run is never encroached).
    fixture::Encroachment& e = m.encroachments.emplace_back();
    e.node = 5;
    e.method = {1, 1, 1};
    e.values = {{80, 170}, {80, 170}, {80, 170}};
    return m;
}

Model multiple_opening() {
    Model m = creek_model("Hazel Creek at the Valley Road crossing", "Hazel Creek",
                          {2400, 2000, 1600, 1400, 1000, 600});
    fixture::Node n = structure(fixture::MULTIPLE_OPENING_NODE, "1500", 200);
    fixture::Crossing& c = n.crossing;
    c.bounding[0] = road_section(invert_at(1500) + 13.5, 1.0);
    c.bounding[1] = road_section(invert_at(1500) + 13.5, 1.0);
    c.weirs = {road_weir(), road_weir()};
    // A bridge over the channel and the left overbank; under the right overbank a culvert
    // group that carries flow once the overbank floods. The openings adjoin at station 200.
    fixture::Opening bridge_opening;
    bridge_opening.kind = fixture::BRIDGE_OPENING;
    bridge_opening.stagnation[0] = bridge_opening.stagnation[2] = 0;
    bridge_opening.stagnation[1] = bridge_opening.stagnation[3] = 200;
    fixture::Opening culvert_opening;
    culvert_opening.kind = fixture::CULVERT_OPENING;
    culvert_opening.stagnation[0] = culvert_opening.stagnation[2] = 200;
    culvert_opening.stagnation[1] = culvert_opening.stagnation[3] = 282;
    c.openings = {bridge_opening, culvert_opening};
    fixture::Bridge b;
    b.length = 40;
    b.length_1 = 60;
    b.length_2 = 60;
    b.pressure_elevation = invert_at(1500) + 11.5;
    for (int f = 0; f < 2; ++f) {
        fixture::BridgeFace& face = b.faces[f];
        // The bridge's ground reaches to its right abutment at station 200.
        face.section = creek_section(f == 0 ? 1520 : 1480);
        std::vector<Point>& g = face.section.lists[0];
        const Point top = g[4], end = g[5];
        g.pop_back();
        g.push_back(
            {200, hundredths(top.elevation + (end.elevation - top.elevation) * (200 - top.station) /
                                                 (end.station - top.station))});
        const double chord = hundredths(invert_at(1500) + 11.5);
        face.deck = {{0, chord}, {200, chord}};
    }
    c.bridges = {b};
    fixture::Culvert v;
    v.deck[0] = 40;
    fixture::CulvertGroup pipes;
    pipes.shape = 1;
    pipes.barrels = 2;
    pipes.name = "Relief pipes";
    pipes.chart = 1;
    pipes.scale = 1;
    pipes.rise = 4;
    pipes.span = 4;
    pipes.length = 80;
    pipes.n = 0.024;
    pipes.entrance = 0.5;
    pipes.chart_3 = 20;
    pipes.value_1 = 0.01;
    pipes.value_2 = 0.01;
    pipes.invert_us = hundredths(invert_at(1540) + 8.2);
    pipes.invert_ds = hundredths(invert_at(1460) + 8.2);
    pipes.centre_lines = {{230, 230}, {250, 250}};
    v.groups = {pipes};
    c.culverts = {v};
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + 3, n);
    return m;
}

namespace {
fixture::Gate sluice(const std::string& name, double invert, std::vector<double> centres) {
    fixture::Gate g;
    g.name = name;
    g.height = 6;
    g.width = 10;
    g.invert = invert;
    g.openings = int(centres.size());
    // Sluice flow C W B^1 H^0.5 sqrt(2 g), no trunnion: the coefficient fields hold the
    // trunnion height, the gate coefficient, the trunnion, opening and head exponents and the
    // weir coefficient over the sill; the header's value the orifice coefficient.
    g.values[0] = 0;
    g.values[1] = 0.6;
    g.values[2] = 0;
    g.values[3] = 1;
    g.values[4] = 0.5;
    g.values[5] = 2.6;
    g.header_value = 0.8;
    g.centres = std::move(centres);
    // Gates open and opening (ft) for each profile.
    const int open = g.openings;
    g.settings = {{open, 1.5}, {open, 4.0}, {open, 6.0}};
    return g;
}
} // namespace

Model inline_weir() {
    Model m = creek_model("Willow Creek at the mill dam", "Willow Creek",
                          {2400, 2000, 1600, 1400, 1000, 600});
    fixture::Node n = structure(fixture::INLINE_NODE, "1500", 200);
    fixture::InlineStructure& w = n.inline_structure;
    w.weir.coefficient = 2.9;
    w.gates = true;
    const double sill = invert_at(1500);
    w.gate_groups = {sluice("Sluice A", sill, {125, 141}), sluice("Sluice B", sill, {157})};
    // The dam's crest, 6 ft above the bed across the channel, tied into the valley sides.
    fixture::Section& x = w.section;
    const double crest = hundredths(sill + 6);
    x.lists.push_back(
        {{0, hundredths(crest + 4)}, {100, crest}, {182, crest}, {282, hundredths(crest + 4)}});
    x.n = three_n(100, 182, 0.07, 0.035, 0.07);
    x.bank_left = 100;
    x.bank_right = 182;
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + 3, n);
    return m;
}

Model lateral_weir() {
    Model m = creek_model("Cottonwood River levee overflow to North Basin", "Cottonwood River",
                          {3000, 2500, 2000, 1500, 1000, 500});
    // An 800-ft overflow section of the left levee starting 100 ft below river station 2500.
    m.header_integer = 30; // passes allowed to settle the overflow
    fixture::Node n = structure(fixture::LATERAL_NODE, "2400", 0);
    fixture::LateralStructure& w = n.lateral;
    w.weir.coefficient = 2.0;
    w.headwater_kind = 3;
    w.headwater_distance = 100;
    w.tailwater_storage = true;
    w.tailwater_target = 1;
    w.crest = {{100, 106.5}, {500, 106.2}, {900, 106.5}};
    // The overflow is settled between the passes of each profile (lateral switch 1) to a
    // relative tolerance of 0.5 % (lateral value 1). Values per profile take the structure into
    // the flow settling of the network; they would give the stage of an outfall outside the
    // model, which a basin does not need.
    w.switch_1 = true;
    w.value_1 = 0.005;
    w.per_profile = true;
    w.per_profile_values = {0, 0, 0};
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + 2, n);
    // The basin behind the levee, the model's first node: its stage per profile, elevations and
    // volumes (acre-feet).
    m.outside_nodes.push_back(
        fixture::storage_area("North Basin", {100, 100, 100},
                              {{100, 0}, {102, 50}, {104, 250}, {106, 700}, {108, 1500}}));
    return m;
}

Model lateral_culvert() {
    Model m = creek_model("Cottonwood River levee culvert to North Basin", "Cottonwood River",
                          {3000, 2500, 2000, 1500, 1000, 500});
    // The levee along the left bank, 800 ft from 100 ft below river station 2500, stands above
    // every flood; a 3 x 3 ft box through it joins the river to the basin behind.
    m.header_integer = 30; // passes allowed to settle the culvert's flow
    fixture::Node n = structure(fixture::LATERAL_NODE, "2400", 0);
    fixture::LateralStructure& w = n.lateral;
    w.weir.coefficient = 2.0;
    w.headwater_kind = 3;
    w.headwater_distance = 100;
    w.tailwater_storage = true;
    w.tailwater_target = 1;
    w.crest = {{100, 112}, {500, 112}, {900, 112}};
    w.switch_1 = true;
    w.value_1 = 0.002; // relative tolerance of the settling and energy tolerance of the barrel
    w.per_profile = true;
    w.per_profile_values = {0, 0, 0};
    w.culverts = true;
    fixture::CulvertGroup box;
    box.shape = 2;
    box.barrels = 1;
    box.name = "Levee box";
    box.chart = 8;
    box.scale = 1;
    box.rise = 3;
    box.span = 3;
    box.length = 40;
    box.n = 0.013;
    box.entrance = 0.5;
    box.exit = 1.0;
    box.invert_us = 100.5; // river side
    box.invert_ds = 100.3; // basin side
    box.centre_lines = {{500, 500}};
    w.culvert_groups = {box};
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + 2, n);
    // The basin's stage per profile: below the box's crown in the annual flood, above it in the
    // others, so that the box runs full between two drowned ends.
    m.outside_nodes.push_back(
        fixture::storage_area("North Basin", {101, 103.8, 104.5},
                              {{100, 0}, {102, 50}, {104, 250}, {106, 700}, {108, 1500}}));
    return m;
}

Model pump_station() {
    Model m = creek_model("Harbor Street pump station on Mill Creek", "Mill Creek",
                          {2400, 2000, 1600, 1200, 800});
    m.header_integer = 30; // passes allowed to settle the station's flow
    // The sump and the station stand beside the creek, ahead of its nodes: the sump (with its
    // stage in each profile) is node 1, the station node 2, and the creek's river stations
    // 2400, 2000, ... nodes 3, 4, ...
    m.outside_nodes.push_back(fixture::storage_area("Harbor sump", {99.2, 101.2, 103.5},
                                                    {{95, 0}, {100, 0.5}, {104, 1.4}}));
    fixture::Node n = structure(fixture::PUMP_NODE, "1800", 0);
    n.name = "Harbor Street PS";
    fixture::PumpStation& p = n.pump;
    p.nodes[0] = 1; // from the sump
    p.nodes[1] = 4; // into the creek at river station 2000
    p.tolerance = 0.01;
    // Values per profile (the station's flow at the start of each profile) take the station
    // into the flow settling of the network.
    p.per_profile = true;
    p.per_profile_values = {0, 0, 0};
    fixture::PumpGroup duty;
    duty.name = "Duty pumps";
    duty.group_switch = true; // a pump starts running while the sump is above its stop level
    duty.times[0] = 5;        // minutes
    duty.curve = {{0, 42}, {20, 36}, {30, 30}, {40, 20}};
    duty.pumps = {{"Duty 1", 101, 98.5}, {"Duty 2", 101.5, 99}, {"Duty 3", 102, 99.5}};
    fixture::PumpGroup standby;
    standby.name = "Standby";
    standby.curve = {{0, 45}, {40, 30}, {60, 15}};
    standby.pumps = {{"Standby 1", 103, 100}};
    p.groups = {duty, standby};
    // The outfall takes at most 100 cfs; in the dry season a duty flow of 10 cfs is kept
    // while the sump stands above 99 ft.
    p.has_rules = true;
    fixture::PumpRuleData cap;
    cap.maximum = 100;
    cap.maximum_applies = true;
    cap.ramp_maximum = 600;
    cap.ramp_minimum = 600;
    fixture::PumpRuleData dry;
    dry.minimum = 10;
    dry.minimum_applies = true;
    dry.always = false;
    dry.node = 1;
    dry.stage_lower = 99;
    dry.stage_lower_test = true;
    dry.window = true;
    dry.start_date = "01JUN";
    dry.start_time = "0000";
    dry.end_date = "30SEP";
    dry.end_time = "2400";
    p.rules = {cap, dry};
    m.outside_nodes.push_back(n);
    return m;
}

Model split() {
    Model m;
    m.title = "Fox River: two channels around Long Island";
    // Flows apply from the first node of each reach: Upper nodes 1-5, East Channel 6-10, West
    // Channel 11-15, Lower 16-20. The channels start from an even split.
    m.profiles = {{"Mean annual", {{3000, 1}, {1500, 6}, {1500, 11}, {3000, 16}}},
                  {"Flood", {{8000, 1}, {4000, 6}, {4000, 11}, {8000, 16}}}};
    m.header_integer = 30; // split-flow iterations of a profile
    m.coefficients = {{0.1, 0.3, 0}};

    auto reach = [](const char* river, const char* name, int first_station, double spacing,
                    double invert_up, double slope, double bottom, double side, double depth,
                    double overbank, double n_ch, double n_ob) {
        fixture::Reach r;
        r.river = river;
        r.reach = name;
        for (int i = 0; i < 5; ++i) {
            const double invert = invert_up - slope * spacing * i;
            const Channel c = channel(bottom, side, depth, invert, overbank, 1.5);
            r.nodes.push_back(channel_section(
                std::to_string(first_station - int(spacing) * i), i < 4 ? spacing : 0, c,
                three_n(c.bank_left, c.bank_right, n_ob, n_ch, n_ob)));
        }
        return r;
    };
    fixture::Reach upper =
        reach("Fox River", "Upper", 15000, 500, 110.0, 0.001, 80, 2, 10, 150, 0.035, 0.07);
    fixture::Reach east =
        reach("Fox River", "East Channel", 12400, 500, 107.8, 0.001, 60, 2, 9, 100, 0.035, 0.07);
    fixture::Reach west = reach("West Channel", "West Channel", 2400, 600, 107.8, 0.0008, 35, 1.5,
                                8, 80, 0.045, 0.08);
    fixture::Reach lower =
        reach("Fox River", "Lower", 10300, 500, 105.6, 0.001, 80, 2, 10, 150, 0.035, 0.07);
    upper.upstream.external = true;
    upper.upstream.boundary = {fixture::normal_depth(0.001), fixture::normal_depth(0.001)};
    upper.downstream.connection = 1;
    east.upstream.connection = west.upstream.connection = 1;
    east.downstream.connection = west.downstream.connection = 2;
    lower.upstream.connection = 2;
    lower.downstream.external = true;
    lower.downstream.boundary = {fixture::normal_depth(0.001), fixture::normal_depth(0.001)};
    m.reaches = {upper, east, west, lower};

    fixture::Junction& divide = m.junctions.emplace_back();
    divide.upstream = {1};
    divide.downstream = {2, 3};
    divide.lengths = {50, 80};
    divide.split_flow = true;
    divide.value = 0.02; // energy tolerance of the split
    fixture::Junction& join = m.junctions.emplace_back();
    join.upstream = {2, 3};
    join.downstream = {4};
    join.lengths = {60, 40};
    return m;
}

Model floodway() {
    Model m;
    m.title = "Elm Creek floodway study";
    m.profiles = {
        {"100-yr", {{12000, 1}}}, {"Floodway M4", {{12000, 1}}}, {"Floodway M5", {{12000, 1}}}};
    m.coefficients = {{0.1, 0.3, 0}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Elm Creek";
    r.reach = "Study Reach";
    r.upstream.external = true;
    r.downstream.external = true;
    for (int p = 0; p < 3; ++p) {
        r.upstream.boundary.push_back(fixture::normal_depth(0.0008));
        r.downstream.boundary.push_back(fixture::normal_depth(0.0008));
    }
    // Eight sections 1000 ft apart: a 50-ft channel between floodplains 400 ft wide that rise
    // 1 ft toward the valley walls.
    for (int i = 0; i < 8; ++i) {
        const double invert = 300.0 + 0.8 * (7 - i);
        const Channel c = channel(50, 2, 6, invert, 400, 1.0);
        r.nodes.push_back(channel_section(std::to_string(17000 - 1000 * i), i < 7 ? 1000 : 0, c,
                                          three_n(c.bank_left, c.bank_right, 0.08, 0.035, 0.08)));
    }
    // One encroachment set from the first node on: none for the natural profile, then
    // methods 4 and 5, the stations kept 20 ft beyond the banks.
    fixture::Encroachment& e = m.encroachments.emplace_back();
    e.node = 1;
    e.reals[0] = e.reals[1] = 20;
    e.method = {0, 4, 5};
    e.values = {{0, 0}, {1.0, 0}, {1.0, 1.0}};
    return m;
}

// Ash Creek: a level weir crest 60 ft long between vertical abutments across a trapezoidal
// channel, between the third and fourth of six sections; the pool rises behind it.
Model level_weir() {
    Model m;
    m.title = "Ash Creek: inline weir across the channel";
    m.profiles = {{"Low flow", {{300, 1}}}, {"Flood", {{1500, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Ash Creek";
    r.reach = "Weir Reach";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    for (int i = 0; i < 6; ++i) {
        const double invert = 200.0 + 0.5 * (5 - i);
        const Channel c = channel(60, 2, 8, invert, 100, 1.0);
        r.nodes.push_back(channel_section(std::to_string(3000 - 500 * i), i < 5 ? 500 : 0, c,
                                          three_n(c.bank_left, c.bank_right, 0.06, 0.035, 0.06)));
        if (i == 2) {
            // The weir 250 ft below the third section: its crest 6 ft above the invert there
            // between vertical abutments 60 ft apart.
            fixture::Node n;
            n.type = fixture::INLINE_NODE;
            n.station = "1750";
            for (double& l : n.lengths) l = 10;
            fixture::InlineStructure& w = n.inline_structure;
            w.weir.coefficient = 3.0;
            w.values[0] = 240;
            w.values[1] = 10;
            w.values[2] = 250;
            const double crest = invert + 6, top = invert + 16;
            w.section = fixture::section("1750", {10, 10, 10},
                                         {{116, top}, {116, crest}, {176, crest}, {176, top}},
                                         {{0, 0.035}}, 116, 176)
                            .section;
            r.nodes.back().lengths[0] = r.nodes.back().lengths[1] = r.nodes.back().lengths[2] = 240;
            r.nodes.push_back(n);
        }
    }
    return m;
}

namespace {

// The sand-bed channel of the sediment examples: a 60-ft trapezoidal channel on a 0.0015 slope,
// nine sections 400 ft apart.
Model sand_channel(const std::string& title) {
    Model m;
    m.title = title;
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Sand Creek";
    r.reach = "Lower";
    r.upstream.external = true;
    r.downstream.external = true;
    for (int i = 0; i <= 8; ++i) {
        const double invert = 50.0 + 0.6 * (8 - i);
        const Channel c = channel(60, 2, 8, invert, 0, 0);
        r.nodes.push_back(
            channel_section(std::to_string(3200 - 400 * i), i < 8 ? 400 : 0, c, {{0, 0.03}}));
    }
    return m;
}

// Cumulative percent finer of the bed: fine to coarse sand (classes 6 to 10).
std::vector<double> sand_bed() {
    std::vector<double> v(20, 100.0);
    const double finer[] = {0, 0, 0, 0, 0, 8, 35, 75, 93, 100};
    for (int c = 0; c < 10; ++c) v[std::size_t(c)] = finer[c];
    return v;
}

} // namespace

Model sediment_transport() {
    Model m = sand_channel("Sand Creek movable bed, two flows");
    // The name of the first flow gives the start of the run.
    m.profiles = {{"01MAR2021 06:00", {{900, 1}}}, {"03MAR2021 06:00", {{1800, 1}}}};
    for (int p = 0; p < 2; ++p) {
        m.reaches[0].upstream.boundary.push_back(fixture::normal_depth(0.0015));
        m.reaches[0].downstream.boundary.push_back(fixture::normal_depth(0.0015));
    }
    // A sediment computation that is a movable-bed analysis.
    m.sediment_capacity = true;
    m.sediment_transport = true;
    fixture::Transport& t = m.transport;
    t.run[0] = 2; // mixing sub-steps of an increment
    t.threshold = 0.05;
    t.T2 = 2.65; // specific gravity of the sand
    t.M[0] = 1;  // one section up and one down in the averaging window
    t.M[1] = 1;
    t.P[0] = 0.5; // interior weights: own, upstream, downstream
    t.P[1] = 0.25;
    t.P[2] = 0.25;
    t.P[3] = 0.75; // first section: own, downstream
    t.P[4] = 0.25;
    t.P[5] = 0.75; // last section: own, upstream
    t.P[6] = 0.25;
    t.output_level = 6;
    t.output_interval = 1;
    t.function = 2; // Engelund-Hansen
    t.parameter = 0.047;
    t.method_k = 1; // three-layer bed mixing
    t.method_m = 1;
    t.method_n = 1;
    t.fall_velocity = "Ruby";
    for (int i = 0; i <= 8; ++i) {
        fixture::BedLine b;
        b.field_3 = 3; // the bed may erode 3 ft
        b.limits[0] = 8;
        b.limits[1] = 84;
        b.cumulative = sand_bed();
        t.beds.push_back(b);
    }
    // The upstream load: a rating curve of load against flow, sand of classes 6 to 10.
    fixture::SedimentLoad& load = t.loads.emplace_back();
    load.node = 1;
    for (const auto& [q, l] : {std::pair{500.0, 150.0}, {1000.0, 600.0}, {2500.0, 3500.0}}) {
        std::vector<double> point = {q, l, 0, 0, 0, 0, 0, 0.1, 0.3, 0.4, 0.15, 0.05};
        point.resize(22, 0.0);
        load.points.push_back(point);
    }
    t.durations = {48, 24};
    t.increments = {6, 4};
    t.third = {60, 60};
    return m;
}

Model long_sediment_reach(int sections) {
    Model m = sediment_transport();
    m.title = "Sand Creek movable bed, " + std::to_string(sections) + " sections";
    fixture::Reach& r = m.reaches[0];
    r.nodes.clear();
    constexpr double SPACING = 100, SLOPE = 0.0015;
    for (int i = 0; i < sections; ++i) {
        const double invert = 50.0 + hundredths(SLOPE * SPACING * (sections - 1 - i));
        const Channel c = channel(60, 2, 8, invert, 0, 0);
        r.nodes.push_back(channel_section(std::to_string(int(SPACING) * (sections - 1 - i)),
                                          i + 1 < sections ? SPACING : 0, c, {{0, 0.03}}));
    }
    m.transport.beds.resize(std::size_t(sections), m.transport.beds.front());
    return m;
}

Model sediment_bridge() {
    Model m = sediment_transport();
    m.title = "Sand Creek movable bed through the Mill Lane bridge";
    // A bridge between river stations 1600 and 1200; its faces, 40 ft apart, are the channel's
    // own section. The deck stands 12 ft above the bed, well above both flows.
    fixture::Node n = structure(fixture::BRIDGE_NODE, "1400", 200);
    fixture::Crossing& c = n.crossing;
    const double invert = 50.0 + 0.6 * 3.5; // half way between the sections beside it
    for (fixture::Section& bound : c.bounding) {
        bound.lists.push_back({{0, hundredths(invert + 14)}, {92, hundredths(invert + 14)}});
        bound.n = {{0, 0.03}};
        bound.bank_left = 8;
        bound.bank_right = 84;
    }
    c.weirs = {road_weir()};
    fixture::Bridge b;
    b.length = 40;
    b.length_1 = 180;
    b.length_2 = 180;
    b.pressure_elevation = hundredths(invert + 12);
    b.high_energy = false;
    for (int f = 0; f < 2; ++f) {
        fixture::BridgeFace& face = b.faces[f];
        const Channel ch = channel(60, 2, 8, hundredths(invert + (f == 0 ? 0.012 : -0.012)), 0, 0);
        face.section.lists.push_back(ch.points);
        face.section.n = {{0, 0.03}};
        face.section.bank_left = ch.bank_left;
        face.section.bank_right = ch.bank_right;
        face.deck = {{0, hundredths(invert + 12)}, {92, hundredths(invert + 12)}};
    }
    c.bridges = {b};
    auto& nodes = m.reaches[0].nodes;
    for (double& l : nodes[4].lengths) l = 200;
    nodes.insert(nodes.begin() + 5, n);
    // The load enters at the first node; the bed lines are those of the nine cross sections.
    return m;
}

Model sediment_capacity() {
    Model m = sand_channel("Sand Creek transport capacities");
    m.profiles = {{"Low flow", {{900, 1}}}, {"High flow", {{1800, 1}}}};
    for (int p = 0; p < 2; ++p) {
        m.reaches[0].upstream.boundary.push_back(fixture::normal_depth(0.0015));
        m.reaches[0].downstream.boundary.push_back(fixture::normal_depth(0.0015));
    }
    // The water surfaces of both profiles, from a steady run of the channel.
    for (int i = 1; i <= 9; ++i) {
        fixture::WsChange w;
        w.node = i;
        w.method = {3, 3};
        const double invert = 50.0 + 0.6 * (9 - i);
        w.value = {invert + 3.2, invert + 4.9};
        m.ws_changes.push_back(w);
    }
    m.sediment_capacity = true;
    fixture::SedimentReach r;
    r.name = "Sand Creek lower";
    r.first = 1;
    r.last = 9;
    r.fall_velocity = 3;
    r.temperature = 60;
    r.T2 = 2.65;
    r.temperature_integer = 1; // conveyance-weighted depth and effective width
    // Percent of the bed in each class, the same in the three columns.
    std::vector<double> percent(20, 0.0);
    const std::vector<double> cumulative = sand_bed();
    for (std::size_t c = 0; c < 20; ++c) percent[c] = cumulative[c] - (c ? cumulative[c - 1] : 0);
    for (auto& row : r.gradation) row = percent;
    for (int i = 1; i <= 9; ++i) r.sections.push_back({i, {8, 84}, 0});
    r.functions = {"Engelund-Hansen", "MPM", "Yang", "Laursen (Copeland)"};
    r.per_profile = {true, true};
    m.sediment_reaches = {r};
    return m;
}

std::vector<Example> all() {
    return {{"examples/prismatic/prismatic.g01", prismatic()},
            {"examples/natural/natural.g01", natural()},
            {"examples/junction/junction.g01", junction()},
            {"examples/split/split.g01", split()},
            {"examples/floodway/floodway.g01", floodway()},
            {"examples/weir/weir.g01", level_weir()},
            {"examples/lateral/lateral.g01", lateral_weir()},
            {"examples/lateral_culvert/lateral_culvert.g01", lateral_culvert()},
            {"examples/pump/pump.g01", pump_station()},
            {"examples/bridge/bridge.g01", bridge()},
            {"examples/culvert/culvert.g01", culvert()},
            {"examples/multiple/multiple.g01", multiple_opening()},
            {"examples/inline/inline.g01", inline_weir()}};
}

namespace {

// Property-table settings of a section: start at its lowest ground, steps of 1 ft, up to 2 ft
// above its highest ground.
void table_settings(fixture::Section& x) {
    if (x.lists.empty() || x.lists[0].empty()) return;
    double low = x.lists[0][0].elevation, high = low;
    for (const Point& p : x.lists[0]) {
        low = std::min(low, p.elevation);
        high = std::max(high, p.elevation);
    }
    x.table_values[0] = std::floor(low);
    x.table_values[1] = 1;
    x.table_number = std::min(int(std::ceil(high - std::floor(low))) + 2, 110);
}

// The counts of a crossing's rating curves: free-flow points, submerged curves, points per
// submerged curve.
fixture::HydTable curve_counts() {
    fixture::HydTable t;
    t.i[0] = 20;
    t.i[1] = 8;
    t.i[2] = 16;
    return t;
}

void geometry_node(fixture::Node& n) {
    table_settings(n.section);
    for (fixture::Section& x : n.crossing.bounding) table_settings(x);
    for (fixture::Bridge& b : n.crossing.bridges)
        for (fixture::BridgeFace& f : b.faces) table_settings(f.section);
    table_settings(n.inline_structure.section);
    const int t = n.type;
    if (t == fixture::CULVERT_NODE || t == fixture::BRIDGE_NODE ||
        t == fixture::MULTIPLE_OPENING_NODE || t == fixture::CROSSING_NODE)
        n.crossing.table = curve_counts();
    // A bridge's family reaches 2 ft above the lowest point of its road, so that it holds low
    // flow, pressure flow under the deck and weir flow over the road.
    if (t == fixture::BRIDGE_NODE && !n.crossing.bounding[0].lists.empty()) {
        double road = n.crossing.bounding[0].lists[0][0].elevation;
        for (const Point& p : n.crossing.bounding[0].lists[0]) road = std::min(road, p.elevation);
        n.crossing.table.r[0] = road + 2;
        n.crossing.table.l[0] = true;
    }
}

std::string geometry_path(const std::string& path) {
    return path.substr(0, path.size() - 3) + "x01";
}

} // namespace

fixture::Model geometry_variant(Model m) {
    m.geometry_only = true;
    for (fixture::Node& n : m.outside_nodes) geometry_node(n);
    for (fixture::Reach& r : m.reaches)
        for (fixture::Node& n : r.nodes) geometry_node(n);
    return m;
}

fixture::Model unsteady_channel(const fixture::Model& steady, std::vector<fixture::Pair> inflow,
                                double slope) {
    Model m = geometry_variant(steady);
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    fixture::Reach& r = m.reaches[0];
    r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    r.upstream.unsteady.series = std::move(inflow);
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = slope;
    return m;
}

std::vector<Example> geometry_examples() {
    std::vector<Example> list;
    const std::vector<Example> unsteady = unsteady_examples();
    for (Example& e : all()) {
        e.path = geometry_path(e.path);
        // An unsteady example's geometry file is the one both programs read.
        if (std::any_of(unsteady.begin(), unsteady.end(),
                        [&](const Example& u) { return u.path == e.path; }))
            continue;
        e.model = geometry_variant(std::move(e.model));
        list.push_back(std::move(e));
    }
    return list;
}

Model prismatic_flood() {
    Model m = geometry_variant(prismatic());
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    // The initial conditions: the steady backwater of the base flow below the pool stage.
    m.profiles = {{"Initial", {{1000, 1}}}};
    fixture::Reach& r = m.reaches[0];
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.boundary = {fixture::known_ws(110)};
    // A flood of 5000 cfs six hours in, back to the base flow at eighteen hours.
    r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    r.upstream.unsteady.series = {{0, 1000}, {6, 5000}, {18, 1000}, {24, 1000}};
    // The reach ends in a pool held at one stage.
    r.downstream.unsteady.kind = fixture::STAGE_HYDROGRAPH;
    r.downstream.unsteady.series = {{0, 110}, {24, 110}};
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Prismatic flood";
    u.plan = "Flood wave";
    u.short_id = "Flood";
    u.interval = "1MIN";
    u.hydrograph_interval = "15MIN";
    u.profile_interval = "1HOUR";
    u.start = "01JAN2024 0000";
    u.end = "02JAN2024 0000";
    u.hydrograph_nodes = {1, 6, 11};
    u.hdf5 = true;
    return m;
}

Model long_channel(int sections, int minutes, bool hdf5) {
    Model m = prismatic_flood();
    fixture::Reach& r = m.reaches[0];
    const fixture::Node first = r.nodes.front();
    r.nodes.clear();
    constexpr double SPACING = 100, SLOPE = 0.001;
    for (int i = 0; i < sections; ++i) {
        fixture::Node n = first;
        const double invert = 100.0 + SLOPE * SPACING * (sections - 1 - i);
        n.station = std::to_string((sections - 1 - i) * int(SPACING));
        for (double& l : n.lengths) l = i + 1 < sections ? SPACING : 0;
        auto& points = n.section.lists[0];
        const double shift = invert - 100.5; // the example's first section lies 0.5 ft higher
        for (auto& p : points) p.elevation = std::round((p.elevation + shift) * 100) / 100;
        n.section.table_values[0] = std::floor(invert);
        r.nodes.push_back(n);
    }
    r.downstream.boundary = {fixture::normal_depth(SLOPE)};
    r.upstream.unsteady.series = {{0, 1000}, {1, 3000}};
    // A run longer than the rise holds its peak to the end: a series must cover the run.
    if (minutes > 60) r.upstream.unsteady.series.push_back({minutes / 60.0, 3000});
    r.downstream.unsteady = {};
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = SLOPE;
    m.unsteady.interval = "1SEC";
    m.unsteady.hydrograph_interval = "1MIN";
    m.unsteady.start = "01JAN2024 0000";
    char end[32];
    std::snprintf(end, sizeof end, "%02dJAN2024 %02d%02d", 1 + minutes / 1440, minutes % 1440 / 60,
                  minutes % 60);
    m.unsteady.end = end;
    m.unsteady.hydrograph_nodes = {1, sections};
    m.unsteady.hdf5 = hdf5;
    return m;
}

Model lake() {
    Model m;
    m.title = "Mill Lake draining by Mill Creek into the Cedar River";
    // Node 1 is the lake; Mill Creek nodes 2-6, the Upper Cedar 7-11, the Lower Cedar 12-17.
    m.profiles = {{"Initial", {{300, 2}, {1500, 7}, {1800, 12}}}};
    m.outside_nodes.push_back(fixture::storage_area(
        "Mill Lake", {110.54}, {{100, 0}, {104, 200}, {108, 400}, {116, 800}}));

    fixture::Reach creek;
    creek.river = "Mill Creek";
    creek.reach = "Outlet";
    creek.upstream.storage = true;
    creek.upstream.connection = 1;
    creek.downstream.connection = 1;
    for (int i = 0; i < 5; ++i) {
        const double invert = 104.0 + 0.6 * (4 - i);
        const Channel c = channel(20, 2, 8, invert, 60, 1.0);
        creek.nodes.push_back(
            channel_section(std::to_string(2000 - 400 * i), i < 4 ? 400 : 0, c,
                            three_n(c.bank_left, c.bank_right, 0.08, 0.04, 0.08)));
    }

    fixture::Reach upper;
    upper.river = "Cedar River";
    upper.reach = "Upper";
    upper.upstream.external = true;
    upper.upstream.boundary = {fixture::normal_depth(0.001)};
    upper.downstream.connection = 1;
    for (int i = 0; i < 5; ++i) {
        const double invert = 104.0 + 0.6 * (4 - i);
        const Channel c = channel(60, 2, 10, invert, 150, 2.0);
        upper.nodes.push_back(
            channel_section(std::to_string(8400 - 600 * i), i < 4 ? 600 : 0, c,
                            three_n(c.bank_left, c.bank_right, 0.07, 0.035, 0.07)));
    }

    fixture::Reach lower;
    lower.river = "Cedar River";
    lower.reach = "Lower";
    lower.upstream.connection = 1;
    lower.downstream.external = true;
    lower.downstream.boundary = {fixture::normal_depth(0.001)};
    for (int i = 0; i < 6; ++i) {
        const double invert = 103.9 - 0.8 * i;
        const Channel c = channel(80, 2, 10, invert, 200, 2.0);
        lower.nodes.push_back(
            channel_section(std::to_string(5940 - 800 * i), i < 5 ? 800 : 0, c,
                            three_n(c.bank_left, c.bank_right, 0.06, 0.035, 0.06)));
    }
    m.reaches = {creek, upper, lower};
    fixture::Junction& j = m.junctions.emplace_back();
    j.upstream = {1, 2};
    j.downstream = {3};
    j.lengths = {40, 60};
    return m;
}

Model lake_flood() {
    Model m = geometry_variant(lake());
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    fixture::Reach& upper = m.reaches[1];
    upper.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    upper.upstream.unsteady.series = {{0, 1500}, {6, 4000}, {18, 1500}, {24, 1500}};
    fixture::Reach& lower = m.reaches[2];
    lower.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    lower.downstream.unsteady.slope = 0.001;
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Mill Lake";
    u.plan = "Cedar River flood";
    u.short_id = "Flood";
    u.interval = "1MIN";
    u.hydrograph_interval = "15MIN";
    u.profile_interval = "1HOUR";
    u.start = "01JAN2024 0000";
    u.end = "02JAN2024 0000";
    // The lake's own inflow: the creek's base flow, doubling for a while.
    u.laterals = {{1, 1, false, {{0, 300}, {8, 600}, {16, 300}, {24, 300}}}};
    u.hydrograph_nodes = {2, 6, 7, 11, 12, 17};
    u.hdf5 = true;
    return m;
}

Model pump_storm() {
    Model m = geometry_variant(pump_station());
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    // The creek's base flow below the station, the sump at 99.2 ft: the first two duty pumps
    // start the run running (their group starts each pump above its stop level).
    m.profiles = {{"Initial", {{600, 1}}}};
    fixture::StorageArea& sump = m.outside_nodes[0].storage;
    sump.wsel = {99.2};
    // A pond of 3 acres at its rim, in acre-ft by elevation.
    sump.curve = {{95, 0}, {98, 1}, {100, 3}, {102, 6}, {104, 10}, {106, 16}};
    fixture::PumpStation& p = m.outside_nodes[1].pump;
    // The pumps lift a few feet: their curves (flow, head) cover the heads between the sump
    // and the creek.
    p.groups[0].curve = {{50, 0}, {45, 4}, {35, 8}, {0, 14}};
    p.groups[1].curve = {{60, 0}, {50, 5}, {0, 16}};
    p.rules.resize(1); // the outfall's cap of 100 cfs
    fixture::Reach& r = m.reaches[0];
    r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    r.upstream.unsteady.series = {{0, 600}, {24, 600}};
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = 0.002;
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Harbor Street";
    u.plan = "Storm";
    u.short_id = "Storm";
    u.interval = "1MIN";
    u.hydrograph_interval = "15MIN";
    u.profile_interval = "1HOUR";
    // The storm's runoff into the sump: 150 cfs at its peak, more than the outfall takes.
    u.laterals = {{1, 1, false, {{0, 5}, {6, 150}, {12, 5}, {24, 5}}}};
    u.hydrograph_nodes = {3, 4, 7};
    u.hdf5 = true;
    return m;
}

Model mill_dam_flood() {
    Model m = geometry_variant(inline_weir());
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    // The initial conditions: the steady backwater of the base flow, the sluices a foot open.
    m.profiles = {{"Initial", {{600, 1}}}};
    fixture::InlineStructure& dam = m.reaches[0].nodes[3].inline_structure;
    for (fixture::Gate& g : dam.gate_groups) g.settings = {{g.openings, 1.0}};
    fixture::Reach& r = m.reaches[0];
    r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    r.upstream.unsteady.series = {{0, 600}, {6, 3000}, {18, 600}, {24, 600}};
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = 0.002;
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Willow Creek";
    u.plan = "Mill dam flood";
    u.short_id = "Flood";
    u.interval = "1MIN";
    u.hydrograph_interval = "15MIN";
    u.profile_interval = "1HOUR";
    u.start = "01JAN2024 0000";
    u.end = "02JAN2024 0000";
    u.hydrograph_nodes = {1, 3, 4, 5, 7};
    u.hdf5 = true;
    // The sluices under elevation control: they open while the pool (the section above the
    // dam) stands at or above 103 ft and close while it is at or below 102.5 ft, at half a foot
    // a minute, between closed and 6 ft.
    fixture::GateElevationControl c;
    c.open_level = 103;
    c.close_level = 102.5;
    c.opening_rate = c.closing_rate = 0.5;
    c.max_opening = 6;
    c.initial_opening = 1;
    c.control_node = 3;
    u.gate_operations = {{4, {c, c}, {}}};
    return m;
}

Model mill_dam_under_rules(double flow, double rate, int next) {
    constexpr int DAM = 4;
    Model m = mill_dam_flood();
    m.unsteady.hydrograph_interval = "1MIN";
    fixture::GateElevationControl c;
    c.open_level = 500;
    c.close_level = 0;
    c.opening_rate = c.closing_rate = rate;
    c.max_opening = 6;
    c.initial_opening = 1;
    c.control_node = 3;
    m.unsteady.gate_operations = {{DAM, {c, c}, {}}};
    fixture::OperationRules rules;
    rules.node = DAM;
    rules.rows = 2;
    rules.lines = {
        fixture::rule_row_header("   1", next, next, true, false),
        rt::format("(L8,F8.2,L8,I8,L8,L8)", true, flow, false, 0, false, false),
        fixture::rule_row_header("   2", 0, 0, false, true),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Inline Structures", 32),
                   fixture::rule_field("Structure.Total Flow (Desired)", 32), 0, DAM,
                   fixture::rule_field("", 12)),
        fixture::rule_operand_from_row(1),
    };
    m.unsteady.rule_sets = {rules};
    return m;
}

Model mill_dam_counting_steps() {
    Model m = mill_dam_under_rules(600, 0.2);
    const std::string operand = "(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)";
    m.unsteady.rule_sets[0].lines = {
        rt::format("(4X,A4,2I8,6L8,A)", "   1", 2, 2, false, false, false, false, true, false, ""),
        rt::format("(2I8)", 1, 0),
        rt::format(operand, true, 1.0, true, 1.0, false, 0.0, false, 0.0, true, 1.0),
        fixture::rule_row_header("   2", 0, 0, false, true),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Inline Structures", 32),
                   fixture::rule_field("Structure.Total Flow (Desired)", 32), 0, 4,
                   fixture::rule_field("", 12)),
        rt::format(operand, true, -0.2, true, 1.0, false, 0.0, false, 0.0, true, 1100.0),
    };
    return m;
}

Model mill_dam_looking_back() {
    Model m = mill_dam_under_rules(900, 0.2);
    m.unsteady.lookback_vars = 1;
    m.unsteady.rule_sets[0].lines = {
        rt::format("(4X,A4,2I8,6L8,A)", "   1", 2, 2, false, true, false, false, false, false, ""),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Cross Sections", 32),
                   fixture::rule_field("WS Elevation", 32), 0, 3, fixture::rule_field("", 12)),
        rt::format("(8L8,2F8.0)", true, false, false, false, true, false, false, false, 3.0, 0.0),
        fixture::rule_row_header("   2", 0, 0, false, true),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Inline Structures", 32),
                   fixture::rule_field("Structure.Total Flow (Desired)", 32), 0, 4,
                   fixture::rule_field("", 12)),
        rt::format("(8X,L8,F8.1,L8,F8.0,L8,F8.0,L8,F8.1,L8,F8.1)", true, 200.0, true, 1.0, false,
                   0.0, false, 0.0, true, 900.0 - 200 * 106.0),
    };
    return m;
}

fixture::Reach creek_into_basin(int into) {
    fixture::Reach r;
    r.river = "Creek";
    r.reach = "Inflow";
    for (int i = 0; i < 3; ++i) {
        fixture::Node x = fixture::section(
            std::to_string(1300 - 100 * i), {100.0 * (i < 2), 100.0 * (i < 2), 100.0 * (i < 2)},
            fixture::trapezoid(20, 2, 12, 100, 100), {{0, 0.035}}, 0, 44);
        x.section.table_values[0] = 100;
        x.section.table_values[1] = 1;
        x.section.table_number = 16;
        r.nodes.push_back(x);
    }
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    r.upstream.unsteady.series = {{0, 5}, {24, 5}};
    r.downstream.storage = true;
    r.downstream.connection = into;
    return r;
}

const std::vector<fixture::Pair> EAST_BASIN = {{100, 0}, {104, 100}, {112, 500}};
const std::vector<fixture::Pair> WEST_BASIN = {{98, 0}, {104, 150}, {112, 600}};

fixture::Section level_top(double crest, double length) {
    fixture::Section x;
    x.lists.push_back({{0, crest + 10}, {1, crest}, {1 + length, crest}, {2 + length, crest + 10}});
    x.n = {{0, 0.035}};
    x.bank_left = 1;
    x.bank_right = 1 + length;
    return x;
}

fixture::Node road_crossing(const fixture::Section& top) {
    fixture::Node road;
    const Model example = culvert();
    for (const fixture::Node& n : example.reaches[0].nodes)
        if (n.type == fixture::CULVERT_NODE) road = n;
    road.type = fixture::CROSSING_NODE;
    road.station = "";
    road.name = "Road";
    for (double& l : road.lengths) l = 0;
    road.crossing.bounding[0] = road.crossing.bounding[1] = top;
    fixture::Culvert& v = road.crossing.culverts[0];
    v.connection = true;
    v.nodes[0] = 1;
    v.nodes[1] = 2;
    v.per_profile = true;
    v.per_profile_values = {0};
    return road;
}

Model two_basins(double east_stage, double west_stage, int into, const fixture::Node& link,
                 const std::string& plan) {
    Model m;
    m.title = "Two basins, " + plan;
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    m.profiles = {{"Initial", {{5, 4}}}};
    m.outside_nodes.push_back(fixture::storage_area("East", {east_stage}, EAST_BASIN));
    m.outside_nodes.push_back(fixture::storage_area("West", {west_stage}, WEST_BASIN));
    m.outside_nodes.push_back(link);
    m.reaches = {creek_into_basin(into)};
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Two basins";
    u.plan = plan;
    u.short_id = plan;
    u.interval = "1MIN";
    u.hydrograph_interval = "1MIN";
    u.start = "01JAN2024 0000";
    u.end = "02JAN2024 0000";
    u.z_tolerance = u.sa_z_tolerance = 0.001;
    u.hydrograph_nodes = {4, 6};
    return m;
}

fixture::Node saddle_spillway(int a, int b) {
    fixture::Node spill;
    const Model dam = geometry_variant(inline_weir());
    for (const auto& n : dam.reaches[0].nodes)
        if (n.type == fixture::INLINE_NODE) spill = n;
    spill.type = fixture::INLINE_CONNECTION_NODE;
    spill.station = "";
    spill.name = "Saddle";
    spill.inline_structure.connection = true;
    spill.inline_structure.nodes[0] = a;
    spill.inline_structure.nodes[1] = b;
    return spill;
}

Model levee_flood() {
    Model m = geometry_variant(lateral_weir());
    m.title = "Cottonwood River levee overflow and breach to North Basin";
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    m.profiles = {{"Initial", {{600, 1}}}};
    // The basin stands a foot deep at the start.
    fixture::StorageArea& basin = m.outside_nodes[0].storage;
    basin.wsel = {101};
    fixture::Node& levee = m.reaches[0].nodes[2];
    levee.lateral.per_profile_values = {0};
    fixture::Reach& r = m.reaches[0];
    r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    r.upstream.unsteady.series = {{0, 600}, {6, 4000}, {14, 600}, {24, 600}};
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = 0.002;
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Cottonwood River levee";
    u.plan = "Flood and breach";
    u.short_id = "Breach";
    // Stages to 0.0002 ft: a step's reported structure flow is the one of its last iteration's
    // stages, before their last correction, and the weir and the breach move some 1500 cfs
    // per foot of stage; at 0.01 ft the reported flow would miss what the basin holds by
    // nearly an acre-foot over the day.
    u.z_tolerance = 0.0002;
    u.sa_z_tolerance = 0.0002;
    u.interval = "1MIN";
    u.hydrograph_interval = "15MIN";
    u.profile_interval = "1HOUR";
    u.start = "01JAN2024 0000";
    u.end = "02JAN2024 0000";
    // The levee breaches where it is lowest, 400 ft along the overflow section, once the river
    // reaches 106 ft there: over an hour and a half it opens to a 60-ft notch down to 101 ft.
    fixture::UnsteadyBreach b;
    b.node = 4; // the lateral structure: the basin is node 1, the river's nodes 2, 3, 4, ...
    b.station = 500;
    b.final_width = 60;
    b.final_bottom = 101;
    b.left_slope = b.right_slope = 1.5;
    b.trigger_stage = 106;
    b.formation_time = 1.5;
    u.breaches = {b};
    u.hydrograph_nodes = {2, 3, 5, 7};
    u.hdf5 = true;
    return m;
}

fixture::NavigationDam pool_navigation_dam(int node, double setting, const double (&levels)[9]) {
    fixture::NavigationDam d;
    d.node = node;
    d.max_setting = 2;
    d.setting = setting;
    d.min_setting = 0;
    fixture::NavigationDam::Set set;
    for (int k = 0; k < 9; ++k) set.P[k] = levels[k];
    set.P[9] = 100000; // no second set
    set.P[10] = 1.1;   // raise factors
    set.P[11] = 1.05;
    set.P[12] = 0.9; // lower factors
    set.P[13] = 0.95;
    set.P[14] = 0;
    d.sets = {set};
    return d;
}

fixture::Gate levee_sluice() {
    fixture::Gate g;
    g.name = "Sluice";
    g.height = 6;
    g.width = 8;
    g.invert = 101;
    g.openings = 1;
    g.values[1] = 0.6; // sluice coefficient, opening exponent 1, head exponent 0.5
    g.values[3] = 1;
    g.values[4] = 0.5;
    g.values[5] = 2.6;
    g.header_value = 0.8;
    g.centres = {500};
    g.settings = {{1, 0.5}};
    return g;
}

std::vector<Example> unsteady_examples() {
    return {{"examples/prismatic/prismatic.x01", prismatic_flood()},
            {"examples/mill_dam/mill_dam.x01", mill_dam_flood()},
            {"examples/lake/lake.x01", lake_flood()},
            {"examples/pump/pump.x01", pump_storm()},
            {"examples/levee/levee.x01", levee_flood()}};
}

std::string flow_path(const std::string& geometry_path) {
    return geometry_path.substr(0, geometry_path.size() - 3) + "u01";
}

std::vector<Example> sediment_examples() {
    return {{"examples/sediment/sediment.g01", sediment_transport()},
            {"examples/sediment_bridge/sediment_bridge.g01", sediment_bridge()},
            {"examples/capacity/capacity.g01", sediment_capacity()}};
}

} // namespace examples
