// The structure blocks of the steady results file, read by a reader written from their layout
// in docs/formats.md alone, on the examples with structures as both steady programs compute
// them. The values read are checked against answers that do not come from the structures'
// own records: the profile's flow and the flows of the sections beside them, the weir and
// sluice equations at the heads the blocks report, the crest's geometry, the given stages of
// the storage areas, the pumps' curves and the areas of the culverts' barrels.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using results_test::ResultsFile;

// ---------------------------------------------------------------------------------------------
// The reader. Values of 1e38 or more are "no value" and read as NaN, so that a value the file
// does not hold never passes for a number.

const double NONE = std::numeric_limits<double>::quiet_NaN();

double r4(const ResultsFile& f, std::int64_t rec, int v) {
    const float x = f.r4(rec, v);
    return x >= 1e38f ? NONE : double(x);
}
bool l4(const ResultsFile& f, std::int64_t rec, int v) {
    return (f.i4(rec, v) & 1) != 0;
}
// A16 texts take four values; value v starts at byte 4 (v - 1).
std::string a(const ResultsFile& f, std::int64_t rec, int v, int bytes) {
    return f.text(rec, 4 * (v - 1), bytes);
}
int as_int(double v) {
    return std::isnan(v) ? -1 : int(std::lround(v));
}

// Record 0 of a structure block.
struct Head {
    int type = 0;
    std::string station;
    double profile = NONE;
    bool no_value_4_6 = false;
};
Head head(const ResultsFile& f, std::int64_t F) {
    Head h;
    h.type = f.i4(F, 1);
    h.station = a(f, F, 2, 8);
    h.profile = r4(f, F, 7);
    h.no_value_4_6 = std::isnan(r4(f, F, 4)) && std::isnan(r4(f, F, 5)) && std::isnan(r4(f, F, 6));
    return h;
}

// The weir block, values 1-8 of record 1.
struct Weir {
    double q, length, left, right, head_max, head_mean, submergence, area;
};
Weir weir_block(const ResultsFile& f, std::int64_t rec) {
    return {r4(f, rec, 1), r4(f, rec, 2), r4(f, rec, 3), r4(f, rec, 4),
            r4(f, rec, 5), r4(f, rec, 6), r4(f, rec, 7), r4(f, rec, 8)};
}

// A cross-section block (a bridge's face, a section of an opening): the values used here.
struct Section {
    int type = 0;
    std::string station;
    double ws, eg, q, velocity;
};
Section section(const ResultsFile& f, std::int64_t F) {
    return {f.i4(F, 1),      a(f, F, 2, 8),   r4(f, F + 2, 1),
            r4(f, F + 2, 2), r4(f, F + 2, 5), r4(f, F + 1, 1)};
}

// A culvert group's five records from its record 0 at g0.
struct CulvertGroup {
    int type = 0;
    std::string name;
    double profile, q, q_barrel, us_eg, v_in, v_out, a_in, a_out;
    bool full;
    double blocked, invert_us, invert_ds, eg_inside_in, eg_inside_out, ws_in, ws_out;
    int barrels;
    bool in_submerged, out_submerged;
    double length, n_in;
    std::array<double, 16> ws{}, eg{};
    std::array<double, 16> rec1{}, rec2{}; // group records 1 and 2 as read, values 1-16
};
CulvertGroup culvert_group(const ResultsFile& f, std::int64_t g0) {
    CulvertGroup g;
    g.type = f.i4(g0, 1);
    g.name = a(f, g0, 2, 12);
    g.profile = r4(f, g0, 7);
    const std::int64_t r1 = g0 + 1, r2 = g0 + 2;
    g.q = r4(f, r1, 1);
    g.q_barrel = r4(f, r1, 2);
    g.us_eg = r4(f, r1, 3);
    g.v_in = r4(f, r1, 10);
    g.v_out = r4(f, r1, 11);
    g.a_in = r4(f, r1, 15);
    g.a_out = r4(f, r1, 16);
    g.full = l4(f, r2, 2);
    g.blocked = r4(f, r2, 3);
    g.invert_us = r4(f, r2, 4);
    g.invert_ds = r4(f, r2, 5);
    g.eg_inside_in = r4(f, r2, 6);
    g.eg_inside_out = r4(f, r2, 7);
    g.ws_in = r4(f, r2, 8);
    g.ws_out = r4(f, r2, 9);
    g.barrels = as_int(r4(f, r2, 10));
    g.in_submerged = l4(f, r2, 11);
    g.out_submerged = l4(f, r2, 12);
    g.length = r4(f, r2, 13);
    g.n_in = r4(f, r2, 14);
    for (int k = 1; k <= 16; ++k) {
        g.ws[std::size_t(k - 1)] = r4(f, g0 + 3, k);
        g.eg[std::size_t(k - 1)] = r4(f, g0 + 4, k);
        g.rec1[std::size_t(k - 1)] = r4(f, r1, k);
        g.rec2[std::size_t(k - 1)] = r4(f, r2, k);
    }
    return g;
}

// A culvert (node types 2 and 9, or a culvert opening) from its record 0 at F.
struct Culvert {
    Head h;
    Weir weir;
    double crest;
    std::array<double, 5> deck{}; // record 1 values 10-14
    int groups = 0;
    double q, result_eg, answer_eg, ws_diff, eg_diff;
    std::array<double, 4> inside{}; // record 2 values 11-14
    int max_inlet_group = 0;
    double us_eg, ds_eg, us_ws, ds_ws;
    std::vector<CulvertGroup> group;
};
Culvert culvert(const ResultsFile& f, std::int64_t F) {
    Culvert c;
    c.h = head(f, F);
    c.weir = weir_block(f, F + 1);
    c.crest = r4(f, F + 1, 9);
    for (int k = 0; k < 5; ++k) c.deck[std::size_t(k)] = r4(f, F + 1, 10 + k);
    c.groups = as_int(r4(f, F + 2, 1));
    c.q = r4(f, F + 2, 2);
    c.result_eg = r4(f, F + 2, 3);
    c.answer_eg = r4(f, F + 2, 4);
    c.ws_diff = r4(f, F + 2, 6);
    c.eg_diff = r4(f, F + 2, 7);
    for (int k = 0; k < 4; ++k) c.inside[std::size_t(k)] = r4(f, F + 2, 11 + k);
    c.max_inlet_group = as_int(r4(f, F + 2, 15));
    c.us_eg = r4(f, F + 3, 1);
    c.ds_eg = r4(f, F + 3, 2);
    c.us_ws = r4(f, F + 3, 3);
    c.ds_ws = r4(f, F + 3, 4);
    for (int g = 1; g <= c.groups; ++g) c.group.push_back(culvert_group(f, F + 4 + 5 * (g - 1)));
    return c;
}

// A bridge (node type 3, or a bridge opening) from its record 0 at F.
struct Bridge {
    Head h;
    Weir weir;
    double weir_min, length_up, length_bridge, length_down;
    int method;
    double pressure_min, drop, loss, q, ws, eg, velocity;
    std::array<double, 7> method_ws{}, method_eg{};
    double opening_q;
};
Bridge bridge(const ResultsFile& f, std::int64_t F) {
    Bridge b;
    b.h = head(f, F);
    b.weir = weir_block(f, F + 1);
    b.weir_min = r4(f, F + 1, 9);
    b.length_up = r4(f, F + 1, 10);
    b.length_bridge = r4(f, F + 1, 11);
    b.length_down = r4(f, F + 1, 12);
    b.method = as_int(r4(f, F + 2, 1));
    b.pressure_min = r4(f, F + 2, 7);
    b.drop = r4(f, F + 2, 8);
    b.loss = r4(f, F + 2, 9);
    b.q = r4(f, F + 2, 10);
    b.ws = r4(f, F + 2, 11);
    b.eg = r4(f, F + 2, 12);
    b.velocity = r4(f, F + 2, 16);
    for (int m = 1; m <= 7; ++m) {
        b.method_ws[std::size_t(m - 1)] = r4(f, F + 3, m);
        b.method_eg[std::size_t(m - 1)] = r4(f, F + 3, 7 + m);
    }
    b.opening_q = r4(f, F + 3, 15);
    return b;
}

// A multiple opening's records 0-3.
struct MultipleOpening {
    Head h;
    int openings = 0;
    double q;
    std::array<int, 7> kind{};
    std::array<std::int64_t, 7> first{};
    std::array<double, 6> right_up{}, right_down{};
};
MultipleOpening multiple_opening(const ResultsFile& f, std::int64_t F) {
    MultipleOpening m;
    m.h = head(f, F);
    m.openings = f.i4(F + 1, 1);
    m.q = r4(f, F + 1, 2);
    for (int k = 1; k <= 7; ++k) {
        m.kind[std::size_t(k - 1)] = f.i4(F + 2, k);
        m.first[std::size_t(k - 1)] = f.i4(F + 3, k);
    }
    for (int k = 1; k <= 6; ++k) {
        m.right_up[std::size_t(k - 1)] = r4(f, F + 2, 7 + k);
        m.right_down[std::size_t(k - 1)] = r4(f, F + 3, 7 + k);
    }
    return m;
}

// A gate group's record of an inline or a lateral structure.
struct GateGroup {
    double q;
    std::string name;
    double opening;
    int gates;
    std::array<double, 4> v{}; // values 7-10
};
GateGroup gate_group(const ResultsFile& f, std::int64_t rec) {
    return {r4(f, rec, 1),
            a(f, rec, 2, 12),
            r4(f, rec, 5),
            as_int(r4(f, rec, 6)),
            {r4(f, rec, 7), r4(f, rec, 8), r4(f, rec, 9), r4(f, rec, 10)}};
}

// An inline structure (node types 5, 10 and 11).
struct Inline {
    Head h;
    Weir weir;
    double target, computed, weir_q, gate_q, pipe_q, hw_ws, hw_eg;
    bool weir_flows, gates_flow;
    int n_gate = 0;
    double submergence;
    std::vector<GateGroup> gates;
};
Inline inline_structure(const ResultsFile& f, std::int64_t F) {
    Inline w;
    w.h = head(f, F);
    w.weir = weir_block(f, F + 1);
    w.target = r4(f, F + 1, 9);
    w.computed = r4(f, F + 1, 10);
    w.weir_q = r4(f, F + 1, 11);
    w.gate_q = r4(f, F + 1, 12);
    w.pipe_q = r4(f, F + 2, 4);
    w.hw_ws = r4(f, F + 2, 5);
    w.hw_eg = r4(f, F + 2, 6);
    w.weir_flows = l4(f, F + 2, 8);
    w.gates_flow = l4(f, F + 2, 9);
    w.n_gate = as_int(r4(f, F + 2, 10));
    w.submergence = r4(f, F + 3, 6);
    for (int j = 1; j <= w.n_gate; ++j) w.gates.push_back(gate_group(f, F + 3 + j));
    return w;
}

// A lateral structure (node type 6).
struct Lateral {
    int type = 0;
    std::string station;
    bool no_profile = false;
    double total, weir, gate, culvert, rating, piping, hw_first, hw_last;
    bool weir_flows, has_culverts;
    int n_culvert = 0;
    double eg_start, ws_start, eg_end, ws_end;
    bool has_gates;
    int n_gate = 0;
    double extent_start, extent_end, crest_length, head_max;
    std::vector<CulvertGroup> culverts;
};
Lateral lateral(const ResultsFile& f, std::int64_t F) {
    Lateral w;
    w.type = f.i4(F, 1);
    w.station = a(f, F, 2, 8);
    w.no_profile = std::isnan(r4(f, F, 7));
    const std::int64_t r1 = F + 1, r2 = F + 2;
    w.total = r4(f, r1, 1);
    w.weir = r4(f, r1, 2);
    w.gate = r4(f, r1, 3);
    w.culvert = r4(f, r1, 4);
    w.rating = r4(f, r1, 5);
    w.piping = r4(f, r1, 6);
    w.hw_first = r4(f, r1, 7);
    w.hw_last = r4(f, r1, 8);
    w.weir_flows = l4(f, r1, 10);
    w.has_culverts = l4(f, r1, 13);
    w.n_culvert = as_int(r4(f, r1, 14));
    w.eg_start = r4(f, r2, 4);
    w.ws_start = r4(f, r2, 5);
    w.eg_end = r4(f, r2, 6);
    w.ws_end = r4(f, r2, 7);
    w.has_gates = l4(f, r2, 9);
    w.n_gate = as_int(r4(f, r2, 10));
    w.extent_start = r4(f, r2, 11);
    w.extent_end = r4(f, r2, 12);
    w.crest_length = r4(f, r2, 13);
    w.head_max = r4(f, r2, 16);
    if (w.has_culverts)
        for (int g = 1; g <= w.n_culvert; ++g)
            w.culverts.push_back(culvert_group(f, F + 4 + w.n_gate + 5 * (g - 1)));
    return w;
}

// A storage area (node type 8).
struct Storage {
    Head h;
    double bottom, ws, area, volume, inflow, outflow, net;
    std::array<double, 25> q{};
    std::array<std::string, 25> name{};
};
Storage storage(const ResultsFile& f, std::int64_t F) {
    Storage s;
    s.h = head(f, F);
    s.bottom = r4(f, F + 1, 1);
    s.ws = r4(f, F + 1, 2);
    s.area = r4(f, F + 1, 3);
    s.volume = r4(f, F + 1, 4);
    s.inflow = r4(f, F + 1, 5);
    s.outflow = r4(f, F + 1, 6);
    s.net = r4(f, F + 1, 7);
    for (int c = 1; c <= 25; ++c) {
        s.q[std::size_t(c - 1)] = r4(f, c <= 16 ? F + 2 : F + 3, c <= 16 ? c : c - 16);
        s.name[std::size_t(c - 1)] = a(f, F + 4 + (c - 1) / 4, 1 + 4 * ((c - 1) % 4), 16);
    }
    return s;
}

// A pump station (node type 12).
struct PumpStation {
    Head h;
    double q;
    int pumps = 0;
    double ws_intake, ws_delivery, head;
    std::vector<std::string> name;
    std::vector<double> pump_q;
};
PumpStation pump_station(const ResultsFile& f, std::int64_t F) {
    PumpStation p;
    p.h = head(f, F);
    p.q = r4(f, F + 1, 1);
    p.pumps = as_int(r4(f, F + 1, 2));
    p.ws_intake = r4(f, F + 1, 3);
    p.ws_delivery = r4(f, F + 1, 4);
    p.head = r4(f, F + 1, 5);
    for (int k = 1; k <= p.pumps; ++k) {
        p.name.push_back(a(f, F + 1 + k, 1, 16));
        p.pump_q.push_back(r4(f, F + 1 + k, 5));
    }
    return p;
}

// Record 0 of node i's block in profile p.
std::int64_t block(const ResultsFile& f, int node, int p) {
    return f.record(node, p, 0);
}

// ---------------------------------------------------------------------------------------------
// Runs and independent answers.

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

// Runs the model with both programs and hands each finished run's file to check(program, file).
template <class Check> void for_each_run(const fixture::Model& m, Check check) {
    for (const char* program : PROGRAMS) {
        const e2e::SteadyRun r = e2e::run_steady(program, m, "steady_structure_blocks");
        ASSERT_TRUE(r.finished()) << program << "\n" << r.result.out << r.result.err;
        check(std::string(program), r.file);
    }
}

double profile_flow(const fixture::Model& m, int p) {
    return m.profiles[std::size_t(p - 1)].flows[0].flow;
}

// The records a node's block may use: from its first record to the next block's (or the end of
// the profile's records).
std::int64_t room(const ResultsFile& f, int node) {
    const std::int64_t first = f.index.at(std::size_t(node - 1)).first;
    std::int64_t next = f.index.front().first + f.per_profile;
    for (const results_test::NodeIndex& n : f.index)
        if (n.first > first) next = std::min(next, n.first);
    return next - first;
}

// Piecewise-linear y(x) through (xs, ys), extended along its end segments.
double line_at(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    std::size_t i = 1;
    while (i + 1 < xs.size() && x > xs[i]) ++i;
    return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

const double G = 32.174;

// A culvert group's record 0 and given geometry as the model gives them (not blocked).
void expect_given_group(const CulvertGroup& g, const fixture::CulvertGroup& given, int type,
                        int profile, const std::string& at) {
    const std::string gat = at + " " + given.name;
    EXPECT_EQ(g.type, type) << gat;
    EXPECT_EQ(g.name, given.name) << gat;
    EXPECT_EQ(g.profile, profile) << gat;
    EXPECT_EQ(g.barrels, given.barrels) << gat;
    EXPECT_NEAR(g.invert_us, given.invert_us, 1e-4) << gat;
    EXPECT_NEAR(g.invert_ds, given.invert_ds, 1e-4) << gat;
    EXPECT_NEAR(g.length, given.length, 1e-4) << gat;
    EXPECT_TRUE(std::isnan(g.blocked)) << gat;
}

// A storage area's volume lies on its elevation-volume curve: between the volumes of the curve's
// points around its stage.
void expect_volume_on_curve(const Storage& s, const std::vector<fixture::Pair>& curve, double stage,
                            const std::string& at) {
    std::size_t k = 1;
    while (k + 1 < curve.size() && stage > curve[k].a) ++k;
    EXPECT_GE(s.volume, curve[k - 1].b) << at;
    EXPECT_LE(s.volume, curve[k].b) << at;
}

// ---------------------------------------------------------------------------------------------

// The culvert example: node 4 between the sections of nodes 3 and 5, twin 8 x 6 ft boxes and a
// 48-in pipe under a road that the 100-year flood overtops.
TEST(StructureBlocks, CulvertGroupsShareTheFlowWithTheRoadThroughFullBarrels) {
    const fixture::Model m = examples::culvert();
    const std::vector<fixture::CulvertGroup>& model_groups =
        m.reaches[0].nodes[3].crossing.culverts[0].groups;
    for_each_run(m, [&](const std::string& program, const ResultsFile& f) {
        ASSERT_EQ(f.index.at(3).type, 2);
        EXPECT_GE(room(f, 4), 28 + 5 * 2) << program;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::string at = program + " profile " + std::to_string(p);
            const double Q = profile_flow(m, p);
            const Culvert c = culvert(f, block(f, 4, p));
            EXPECT_EQ(c.h.type, 2) << at;
            EXPECT_EQ(c.h.station, "1500") << at;
            EXPECT_EQ(c.h.profile, p) << at;
            EXPECT_TRUE(c.h.no_value_4_6) << at;
            EXPECT_NEAR(c.q, Q, 1e-3 * Q) << at;
            ASSERT_EQ(c.groups, 2) << at;
            // The road and the barrels pass the flow, within the search's 1 % of the flow.
            double barrels = 0;
            for (const CulvertGroup& g : c.group) barrels += g.q;
            const double road = std::isnan(c.weir.q) ? 0.0 : c.weir.q;
            EXPECT_NEAR(road + barrels, Q, 0.01 * Q) << at;
            // The bounding sections' own blocks.
            EXPECT_NEAR(c.us_ws, f.ws(3, p), 1e-3) << at;
            EXPECT_NEAR(c.us_eg, f.eg(3, p), 0.02) << at;
            EXPECT_NEAR(c.ds_ws, f.ws(5, p), 1e-3) << at;
            EXPECT_NEAR(c.ds_eg, f.eg(5, p), 1e-3) << at;
            EXPECT_NEAR(c.ws_diff, std::abs(c.us_ws - c.ds_ws), 2e-3) << at;
            EXPECT_NEAR(c.eg_diff, std::abs(c.us_eg - c.ds_eg), 2e-3) << at;
            for (std::size_t k = 0; k < model_groups.size(); ++k) {
                const fixture::CulvertGroup& mg = model_groups[k];
                const CulvertGroup& g = c.group[k];
                const std::string gat = at + " " + mg.name;
                expect_given_group(g, mg, 2, p, at);
                EXPECT_NEAR(g.n_in, mg.n, 1e-6) << gat;
                ASSERT_GT(g.q, 0) << gat;
                EXPECT_NEAR(g.q, g.barrels * g.q_barrel, 1e-4 * g.q) << gat;
                // The velocities are the flow per barrel over the barrel's flow areas, which
                // are the whole barrel where it runs full.
                EXPECT_NEAR(g.v_in, g.q_barrel / g.a_in, 1e-3 * g.v_in) << gat;
                EXPECT_NEAR(g.v_out, g.q_barrel / g.a_out, 1e-3 * g.v_out) << gat;
                const double full_area =
                    mg.shape == 2 ? mg.rise * mg.span : std::numbers::pi * mg.rise * mg.rise / 4;
                if (g.full) {
                    EXPECT_NEAR(g.a_in, full_area, 1e-3 * full_area) << gat;
                }
                EXPECT_LE(g.a_in, full_area * (1 + 1e-4)) << gat;
                // The barrel profile runs from the outlet to the inlet.
                EXPECT_NEAR(g.ws[0], g.ws_out, 1e-3) << gat;
                EXPECT_NEAR(g.ws[15], g.ws_in, 1e-3) << gat;
                EXPECT_NEAR(g.eg[0], g.eg_inside_out, 1e-3) << gat;
                EXPECT_NEAR(g.eg[15], g.eg_inside_in, 1e-3) << gat;
                // Submerged ends: the bounding water surface at or above the crown.
                EXPECT_EQ(g.in_submerged, c.us_ws >= mg.invert_us + mg.rise) << gat;
                EXPECT_EQ(g.out_submerged, c.ds_ws >= mg.invert_ds + mg.rise) << gat;
            }
        }
        // The road, 8.5 ft above the bed, passes nothing at the annual flow and part of the
        // 100-year flood, over a wetted crest as long as the value it reports with its head.
        EXPECT_TRUE(std::isnan(culvert(f, block(f, 4, 1)).weir.q)) << program;
        const Weir w = culvert(f, block(f, 4, 3)).weir;
        EXPECT_GT(w.q, 0.1 * profile_flow(m, 3)) << program;
        EXPECT_NEAR(w.length, w.right - w.left, 1e-3 * w.length) << program;
        EXPECT_NEAR(w.head_mean, w.area / w.length, 1e-3) << program;
    });
}

// The bridge example: node 4 between the sections of nodes 3 and 5.
TEST(StructureBlocks, BridgeRecordsAgreeWithTheSectionsAroundItAndItsFaces) {
    const fixture::Model m = examples::bridge();
    const fixture::Bridge& given = m.reaches[0].nodes[3].crossing.bridges[0];
    for_each_run(m, [&](const std::string& program, const ResultsFile& f) {
        ASSERT_EQ(f.index.at(3).type, 3);
        EXPECT_GE(room(f, 4), 28) << program;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::string at = program + " profile " + std::to_string(p);
            const double Q = profile_flow(m, p);
            const std::int64_t F = block(f, 4, p);
            const Bridge b = bridge(f, F);
            EXPECT_EQ(b.h.type, 3) << at;
            EXPECT_EQ(b.h.profile, p) << at;
            EXPECT_NEAR(b.q, Q, 1e-3 * Q) << at;
            EXPECT_EQ(b.length_bridge, given.length) << at;
            EXPECT_EQ(b.length_up, given.length_1) << at;
            EXPECT_EQ(b.length_down, given.length_2) << at;
            EXPECT_NEAR(b.pressure_min, given.pressure_elevation, 1e-4) << at;
            ASSERT_GE(b.method, 1) << at;
            ASSERT_LE(b.method, 7) << at;
            // The final method's answer, and the section upstream placed at it.
            EXPECT_NEAR(b.method_ws[std::size_t(b.method - 1)], b.ws, 1e-4) << at;
            EXPECT_NEAR(b.method_eg[std::size_t(b.method - 1)], b.eg, 1e-4) << at;
            EXPECT_NEAR(f.ws(3, p), b.ws, 1e-3) << at;
            EXPECT_NEAR(f.eg(3, p), b.eg, 1e-3) << at;
            EXPECT_NEAR(b.drop, f.ws(3, p) - f.ws(5, p), 1e-3) << at;
            EXPECT_NEAR(b.loss, f.eg(3, p) - f.eg(5, p), 1e-3) << at;
            const double road = std::isnan(b.weir.q) ? 0.0 : b.weir.q;
            EXPECT_NEAR(b.opening_q + road, Q, 1e-3 * Q) << at;
            // The faces' cross-section blocks: the bridge's station, the flow through the
            // opening, water surfaces falling from the section upstream to the one downstream.
            const Section up = section(f, F + 4), down = section(f, F + 16);
            EXPECT_EQ(up.type, 3) << at;
            EXPECT_EQ(up.station, "1500") << at;
            EXPECT_EQ(down.station, "1500") << at;
            EXPECT_NEAR(up.q, b.opening_q, 1e-3 * Q) << at;
            EXPECT_NEAR(down.q, b.opening_q, 1e-3 * Q) << at;
            EXPECT_LE(up.ws, f.ws(3, p) + 1e-3) << at;
            EXPECT_LE(down.ws, up.ws + 1e-3) << at;
            EXPECT_LE(f.ws(5, p), down.ws + 1e-3) << at;
            // Below the deck by the standard step, the velocity through the opening is the
            // faster face's.
            if (b.method == 5 && road == 0) {
                EXPECT_NEAR(b.velocity, std::max(up.velocity, down.velocity), 1e-3 * b.velocity)
                    << at;
            }
        }
    });
}

// The multiple-opening example: a bridge over the channel and relief pipes under the right
// overbank, node 4 between the sections of nodes 3 and 5. The pipes' opening lies under a road
// whose crest runs from 111.5 ft at station 141 to 112.5 ft at the section's ends.
TEST(StructureBlocks, MultipleOpeningsCarryTheirSharesThroughTheirOwnBlocks) {
    const fixture::Model m = examples::multiple_opening();
    const fixture::Culvert& given = m.reaches[0].nodes[3].crossing.culverts[0];
    // Record 1 values 10-14: the culvert header's fields 4, 3, 2, 8 and 9 as given.
    const std::array<double, 5> deck = {given.deck[2], given.deck[1], given.deck[0], given.value_1,
                                        given.value_2};
    for_each_run(m, [&](const std::string& program, const ResultsFile& f) {
        ASSERT_EQ(f.index.at(3).type, 4);
        // Four records, the bridge opening's 52 and the culvert opening's 28 + 5.
        EXPECT_GE(room(f, 4), 4 + 52 + 33) << program;
        bool pipes_flowed = false, pipes_dry = false;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::string at = program + " profile " + std::to_string(p);
            const double Q = profile_flow(m, p);
            const std::int64_t F = block(f, 4, p);
            const MultipleOpening mo = multiple_opening(f, F);
            EXPECT_EQ(mo.h.type, 4) << at;
            ASSERT_EQ(mo.openings, 2) << at;
            EXPECT_NEAR(mo.q, Q, 1e-3 * Q) << at;
            EXPECT_EQ(mo.kind[0], 3) << at;
            EXPECT_EQ(mo.kind[1], 2) << at;
            EXPECT_EQ(mo.kind[2], 0) << at;
            EXPECT_EQ(mo.right_up[0], 200) << "the openings meet at station 200, " << at;
            EXPECT_EQ(mo.right_down[0], 200) << at;
            EXPECT_TRUE(std::isnan(mo.right_up[1])) << at;
            // The openings follow the node's four records, left to right.
            ASSERT_EQ(mo.first[0], F + 4) << at;
            ASSERT_EQ(mo.first[1], F + 4 + 52) << at;
            EXPECT_EQ(mo.first[2], 0) << at;

            const std::int64_t E = mo.first[0];
            const Bridge b = bridge(f, E);
            EXPECT_EQ(b.h.type, 3) << at;
            const char* stations[4] = {"1600", "1500", "1500", "1400"};
            for (int s = 0; s < 4; ++s) {
                const Section x = section(f, E + 4 + 12 * s);
                EXPECT_EQ(x.type, 1) << at << " section " << s + 1;
                EXPECT_EQ(x.station, stations[s]) << at << " section " << s + 1;
                EXPECT_NEAR(x.q, b.q, 1e-3 * Q) << at << " section " << s + 1;
            }
            const Culvert c = culvert(f, mo.first[1]);
            EXPECT_EQ(c.h.type, 2) << at;
            const double qc = std::isnan(c.q) ? 0.0 : c.q;
            EXPECT_NEAR(b.q + qc, Q, 2e-3 * Q) << at;
            EXPECT_NEAR(f.eg(3, p), b.eg, 0.05) << at;
            if (qc > 0.01) {
                pipes_flowed = true;
                ASSERT_EQ(c.groups, 1) << at;
                EXPECT_EQ(c.group[0].name, "Relief pipes") << at;
                EXPECT_NEAR(c.group[0].q, qc, 1e-3 * qc) << at;
                // Both openings reach one upstream energy, within the split's tolerance, and
                // the pipes' clipped sections carry the pipes' flow.
                EXPECT_NEAR(c.us_eg, b.eg, 0.05) << at;
                const Section down = section(f, mo.first[1] + 4 + 5);
                const Section up = section(f, mo.first[1] + 16 + 5);
                EXPECT_EQ(down.station, "1400") << at;
                EXPECT_EQ(up.station, "1600") << at;
                EXPECT_NEAR(down.q, qc, 1e-3 * qc) << at;
                EXPECT_NEAR(up.q, qc, 1e-3 * qc) << at;
                // What the computation fills: the road's crest over the opening, the header
                // as given, the water just inside the faces, the one group's number.
                EXPECT_GE(c.crest, 111.5) << at;
                EXPECT_LE(c.crest, 112.5) << at;
                for (std::size_t k = 0; k < deck.size(); ++k)
                    EXPECT_NEAR(c.deck[k], deck[k], 1e-4) << at << " header value " << k + 10;
                EXPECT_EQ(c.max_inlet_group, 1) << at;
                for (double v : c.inside) {
                    EXPECT_GT(v, c.group[0].invert_ds) << at;
                    EXPECT_LT(v, c.us_eg + 1e-3) << at;
                }
            } else {
                // The water does not reach the pipes and nothing of the opening is computed:
                // its values say so, and no 0 passes for a flow, an elevation or a header value.
                pipes_dry = true;
                EXPECT_EQ(c.groups, 0) << at;
                EXPECT_EQ(c.max_inlet_group, 0) << at;
                for (double v : {c.q, c.crest, c.result_eg, c.answer_eg, c.ws_diff, c.eg_diff,
                                 c.us_eg, c.ds_eg, c.us_ws, c.ds_ws, c.weir.q, c.weir.length})
                    EXPECT_TRUE(std::isnan(v)) << at << ": " << v;
                for (double v : c.deck) EXPECT_TRUE(std::isnan(v)) << at << ": " << v;
                for (double v : c.inside) EXPECT_TRUE(std::isnan(v)) << at << ": " << v;
            }
        }
        EXPECT_TRUE(pipes_flowed) << "the relief pipes flow in the 100-year flood, " << program;
        EXPECT_TRUE(pipes_dry) << "the annual flood does not reach the pipes, " << program;
    });
}

// The mill dam: a crest 82 ft long at 104 ft between valley sides rising 4 ft over 100 ft
// (stations 100 and 182), weir coefficient 2.9; sluices 10 ft wide on a sill at 98 ft, gate
// coefficient 0.6, open by the example's openings. Node 4 between the sections of nodes 3 and 5.
TEST(StructureBlocks, InlineWeirAndSluicesPassTheFlowByTheirEquationsAtTheHeadwater) {
    const fixture::Model m = examples::inline_weir();
    const fixture::InlineStructure& dam = m.reaches[0].nodes[3].inline_structure;
    const double crest = 104, slope = 0.04, level = 82, left = 100, right = 182;
    const double C = dam.weir.coefficient, sill = 98, width = 10, Cg = 0.6;
    // Free weir flow at head H over the level crest and the two sloping sides.
    auto crest_flow = [&](double H) {
        return C * (level * std::pow(H, 1.5) + 2 * std::pow(H, 2.5) / (2.5 * slope));
    };
    for_each_run(m, [&](const std::string& program, const ResultsFile& f) {
        ASSERT_EQ(f.index.at(3).type, 5);
        EXPECT_GE(room(f, 4), 4 + 2) << program;
        int free_sluices = 0;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::string at = program + " profile " + std::to_string(p);
            const double Q = profile_flow(m, p);
            const Inline w = inline_structure(f, block(f, 4, p));
            EXPECT_EQ(w.h.type, 5) << at;
            EXPECT_EQ(w.h.profile, p) << at;
            EXPECT_NEAR(w.target, Q, 1e-3 * Q) << at;
            // The section upstream stands at the headwater.
            EXPECT_NEAR(f.ws(3, p), w.hw_ws, 1e-3) << at;
            EXPECT_NEAR(f.eg(3, p), w.hw_eg, 1e-3) << at;
            // The parts, scaled to the flow, add up to it; the gate groups to the gate flow.
            ASSERT_TRUE(w.weir_flows && w.gates_flow) << at;
            EXPECT_NEAR(w.weir_q + w.gate_q + w.pipe_q, w.target, 1e-3 * Q) << at;
            ASSERT_EQ(w.n_gate, 2) << at;
            double groups = 0;
            for (std::size_t j = 0; j < 2; ++j) {
                const fixture::Gate& given = dam.gate_groups[j];
                const GateGroup& g = w.gates[j];
                EXPECT_EQ(g.name, given.name) << at;
                EXPECT_EQ(g.gates, given.openings) << at;
                EXPECT_NEAR(g.opening, given.settings[std::size_t(p - 1)].second, 1e-4) << at;
                EXPECT_NEAR(g.v[0], width * g.opening, 1e-3) << "area of one gate, " << at;
                groups += g.q;
            }
            EXPECT_NEAR(groups, w.gate_q, 1e-3 * Q) << at;

            // The crest's weir block at the head over the crest.
            const double H = w.hw_eg - crest;
            ASSERT_GT(H, 0) << at;
            ASSERT_LT(H, 4) << at;
            EXPECT_NEAR(w.weir.head_max, H, 2e-3) << at;
            EXPECT_NEAR(w.weir.length, level + 2 * H / slope, 0.1) << at;
            EXPECT_NEAR(w.weir.left, left - H / slope, 0.05) << at;
            EXPECT_NEAR(w.weir.right, right + H / slope, 0.05) << at;
            EXPECT_NEAR(w.weir.area, level * H + H * H / slope, 0.01 * w.weir.area) << at;
            EXPECT_NEAR(w.weir.head_mean, w.weir.area / w.weir.length, 1e-3) << at;
            EXPECT_EQ(w.submergence, w.weir.submergence) << at;
            // Free flow: the weir equation at that head, and each sluice group's flow
            // n C W B sqrt(2 g (E - sill)) where the tailwater leaves it free. The reported
            // parts are scaled from the computed flow to the flow to pass.
            const double scale = w.computed / w.target;
            if (w.weir.submergence == 0) {
                EXPECT_NEAR(w.weir.q, crest_flow(H), 5e-3 * crest_flow(H)) << at;
            }
            const double B = w.gates[0].opening, E = w.hw_eg;
            if (E - sill > 1.25 * B && (f.ws(5, p) - sill) / (E - sill) < 0.67) {
                ++free_sluices;
                for (const GateGroup& g : w.gates) {
                    const double q = g.gates * Cg * width * B * std::sqrt(2 * G * (E - sill));
                    EXPECT_NEAR(g.q * scale, q, 2e-3 * q) << at << " " << g.name;
                }
            }
        }
        EXPECT_GE(free_sluices, 1) << program;
    });
}

// The lateral example: an overflow weir of the left levee (node 4) into North Basin (node 1),
// beside the river's sections at 2500, 2000 and 1500 (nodes 3, 5 and 6), 100 ft before the
// crest's start and 400 and 900 ft after it.
TEST(StructureBlocks, LateralWeirFollowsTheWeirEquationAndTheBasinReceivesItsFlow) {
    const fixture::Model m = examples::lateral_weir();
    const fixture::LateralStructure& w = m.reaches[0].nodes[2].lateral;
    const fixture::StorageArea& basin = m.outside_nodes[0].storage;
    std::vector<double> cx, cz;
    for (const fixture::Pair& c : w.crest) {
        cx.push_back(c.a - w.crest.front().a);
        cz.push_back(c.b);
    }
    const double x0 = w.crest.front().a;
    for_each_run(m, [&](const std::string& program, const ResultsFile& f) {
        ASSERT_EQ(f.index.at(0).type, 8);
        ASSERT_EQ(f.index.at(3).type, 6);
        EXPECT_GE(room(f, 1), 11) << program;
        bool overflowed = false;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::string at = program + " profile " + std::to_string(p);
            const double Q = profile_flow(m, p);
            const Lateral l = lateral(f, block(f, 4, p));
            EXPECT_EQ(l.type, 6) << at;
            EXPECT_EQ(l.station, "2400") << at;
            EXPECT_TRUE(l.no_profile) << at;
            EXPECT_FALSE(l.has_gates || l.has_culverts) << at;
            for (double v : {l.gate, l.culvert, l.rating, l.piping})
                EXPECT_TRUE(std::isnan(v)) << "components the levee lacks, " << at;
            EXPECT_NEAR(l.hw_first, f.flow(3, p), 1e-3 * Q) << at;
            EXPECT_NEAR(l.hw_last, f.flow(5, p), 1e-3 * Q) << at;
            // The energy line along the crest, from the sections beside it.
            const std::vector<double> sx = {-w.headwater_distance, 400, 900};
            const std::vector<double> se = {f.eg(3, p), f.eg(5, p), f.eg(6, p)};
            EXPECT_NEAR(l.eg_start, line_at(sx, se, 0), 1e-3) << at;
            EXPECT_NEAR(l.eg_end, line_at(sx, se, cx.back()), 1e-3) << at;
            // The weir equation integrated along the crest (midpoint rule, 1-ft steps).
            double q = 0, wetted = 0, highest = 0, from = 1e9, to = -1e9;
            for (double x = 0.5; x < cx.back(); x += 1) {
                const double h = line_at(sx, se, x) - line_at(cx, cz, x);
                if (h <= 0) continue;
                q += w.weir.coefficient * std::pow(h, 1.5);
                wetted += 1;
                highest = std::max(highest, h);
                from = std::min(from, x);
                to = std::max(to, x);
            }
            const Storage s = storage(f, block(f, 1, p));
            EXPECT_EQ(s.h.type, 8) << at;
            EXPECT_EQ(s.h.profile, p) << at;
            EXPECT_NEAR(s.ws, basin.wsel[std::size_t(p - 1)], 1e-4) << at;
            EXPECT_EQ(s.name[0], "LS 2400") << at;
            EXPECT_EQ(s.name[1], "") << at;
            // The basin gains what the river loses.
            EXPECT_NEAR(s.q[0], Q - f.flow(8, p), 1e-3 * Q) << at;
            EXPECT_EQ(s.q[1], 0) << at;
            EXPECT_NEAR(s.inflow, s.q[0], 1e-3) << at;
            EXPECT_EQ(s.outflow, 0) << at;
            EXPECT_NEAR(s.net, s.inflow - s.outflow, 1e-3) << at;
            if (q == 0) {
                EXPECT_EQ(l.total, 0) << at;
                EXPECT_FALSE(l.weir_flows) << at;
                continue;
            }
            overflowed = true;
            EXPECT_TRUE(l.weir_flows) << at;
            EXPECT_NEAR(l.weir, q, 0.01 * q) << at;
            EXPECT_NEAR(l.total, l.weir, 1e-3 * l.weir) << at;
            EXPECT_NEAR(l.crest_length, wetted, 2.0) << at;
            EXPECT_NEAR(l.head_max, highest, 0.01) << at;
            EXPECT_LE(l.extent_start, x0 + from) << at;
            EXPECT_GE(l.extent_end, x0 + to) << at;
            EXPECT_NEAR(s.q[0], l.total, 0.01 * l.total) << at;
        }
        EXPECT_TRUE(overflowed) << "the 100-year flood overflows, " << program;
    });
}

// The levee-culvert example: a 3 x 3 ft box through the levee (node 4) into North Basin
// (node 1), whose stages rise through the profiles.
TEST(StructureBlocks, LateralCulvertGroupAndTheBasinOnItsCurve) {
    const fixture::Model m = examples::lateral_culvert();
    const fixture::CulvertGroup& box = m.reaches[0].nodes[2].lateral.culvert_groups[0];
    const fixture::StorageArea& basin = m.outside_nodes[0].storage;
    for_each_run(m, [&](const std::string& program, const ResultsFile& f) {
        ASSERT_EQ(f.index.at(3).type, 6);
        EXPECT_GE(room(f, 4), 4 + 5) << program;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::string at = program + " profile " + std::to_string(p);
            const double Q = profile_flow(m, p);
            const Lateral l = lateral(f, block(f, 4, p));
            ASSERT_TRUE(l.has_culverts) << at;
            ASSERT_EQ(l.n_culvert, 1) << at;
            EXPECT_EQ(l.n_gate, 0) << at;
            const CulvertGroup& g = l.culverts.at(0);
            expect_given_group(g, box, 6, p, at);
            EXPECT_GT(g.q, 1) << at;
            EXPECT_NEAR(g.q, l.culvert, 1e-3 * g.q) << at;
            EXPECT_NEAR(l.total, l.culvert, 1e-3 * g.q) << at;

            const Storage s = storage(f, block(f, 1, p));
            const double stage = basin.wsel[std::size_t(p - 1)];
            EXPECT_NEAR(s.ws, stage, 1e-4) << at;
            EXPECT_NEAR(s.q[0], Q - f.flow(8, p), 1e-3 * Q) << at;
            // The volume (acre-feet) on the basin's curve, and a surface to it.
            expect_volume_on_curve(s, basin.curve, stage, at);
            EXPECT_GT(s.area, 0) << at;
        }
    });
}

// The levee-culvert example with a second box set high in the levee, its inverts above every
// stage of the river and the basin: it stays idle while the low box flows. A lateral culvert
// reports its flow and its given geometry only; the barrel's hydraulics are not computed for it
// and read "no value" whether it flows or not, while the idle box's flow is a computed 0.
TEST(StructureBlocks, LateralCulvertGroupsReportTheirFlowAndGeometryOnly) {
    fixture::Model m = examples::lateral_culvert();
    std::vector<fixture::CulvertGroup>& boxes = m.reaches[0].nodes[2].lateral.culvert_groups;
    fixture::CulvertGroup high = boxes[0];
    high.name = "High box";
    high.rise = high.span = 2;
    high.invert_us = 109.2;
    high.invert_ds = 109.0;
    high.centre_lines = {{700, 700}};
    boxes.push_back(high);
    // Group record 1 values 2-8 and 10-16, group record 2 values 1, 6-9, 14 and 15.
    std::vector<int> rec1_unset = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
    std::vector<int> rec2_unset = {1, 6, 7, 8, 9, 14, 15};
    for_each_run(m, [&](const std::string& program, const ResultsFile& f) {
        ASSERT_EQ(f.index.at(3).type, 6);
        EXPECT_GE(room(f, 4), 4 + 2 * 5) << program;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::string at = program + " profile " + std::to_string(p);
            const Lateral l = lateral(f, block(f, 4, p));
            ASSERT_TRUE(l.has_culverts) << at;
            ASSERT_EQ(l.n_culvert, 2) << at;
            ASSERT_LT(l.ws_start, high.invert_us) << at;
            ASSERT_LT(l.ws_end, high.invert_us) << at;
            const CulvertGroup &low = l.culverts.at(0), &idle = l.culverts.at(1);
            EXPECT_GT(low.q, 1) << at;
            EXPECT_EQ(idle.q, 0) << "no barrel of the high box passes water, " << at;
            EXPECT_NEAR(l.culvert, low.q, 1e-3 * low.q) << at;
            for (std::size_t k = 0; k < 2; ++k) {
                const fixture::CulvertGroup& given = boxes[k];
                const CulvertGroup& g = l.culverts[k];
                const std::string gat = at + " " + given.name;
                expect_given_group(g, given, 6, p, at);
                for (int v : rec1_unset)
                    EXPECT_TRUE(std::isnan(g.rec1[std::size_t(v - 1)]))
                        << gat << " group record 1 value " << v << ": "
                        << g.rec1[std::size_t(v - 1)];
                for (int v : rec2_unset)
                    EXPECT_TRUE(std::isnan(g.rec2[std::size_t(v - 1)]))
                        << gat << " group record 2 value " << v << ": "
                        << g.rec2[std::size_t(v - 1)];
                EXPECT_FALSE(g.full || g.in_submerged || g.out_submerged) << gat;
                for (std::size_t k2 = 0; k2 < 16; ++k2) {
                    EXPECT_TRUE(std::isnan(g.ws[k2])) << gat << " barrel point " << k2 + 1;
                    EXPECT_TRUE(std::isnan(g.eg[k2])) << gat << " barrel point " << k2 + 1;
                }
            }
        }
    });
}

// The pump example: the sump (node 1), the station (node 2) delivering into the creek at river
// station 2000 (node 4), under a rule that caps the station at 100 cfs.
TEST(StructureBlocks, PumpsDeliverTheirCurveFlowsAtTheReportedHeadOutOfTheSump) {
    const fixture::Model m = examples::pump_station();
    const fixture::PumpStation& station = m.outside_nodes[1].pump;
    const fixture::StorageArea& sump = m.outside_nodes[0].storage;
    const double cap = station.rules[0].maximum;
    // A group's flow at `head` from its curve taken by ascending head, never below 0.
    auto curve_flow = [](const fixture::PumpGroup& g, double head) {
        std::vector<fixture::Pair> c = g.curve;
        std::sort(c.begin(), c.end(),
                  [](const fixture::Pair& x, const fixture::Pair& y) { return x.b < y.b; });
        std::vector<double> heads, flows;
        for (const fixture::Pair& x : c) {
            heads.push_back(x.b);
            flows.push_back(x.a);
        }
        return std::max(0.0, line_at(heads, flows, head));
    };
    for_each_run(m, [&](const std::string& program, const ResultsFile& f) {
        ASSERT_EQ(f.index.at(1).type, 12);
        EXPECT_GE(room(f, 2), 2 + 4) << program;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::string at = program + " profile " + std::to_string(p);
            const PumpStation ps = pump_station(f, block(f, 2, p));
            const double stage = sump.wsel[std::size_t(p - 1)];
            EXPECT_EQ(ps.h.type, 12) << at;
            EXPECT_EQ(ps.h.station, "1800") << at;
            EXPECT_EQ(ps.h.profile, p) << at;
            EXPECT_NEAR(ps.ws_intake, stage, 1e-4) << at;
            EXPECT_NEAR(ps.ws_delivery, f.ws(4, p), 1e-3) << at;
            ASSERT_GT(ps.head, 0) << at;
            EXPECT_NEAR(ps.head, ps.ws_delivery - ps.ws_intake, 1e-4) << at;
            ASSERT_EQ(ps.pumps, 4) << at;
            double running = 0;
            std::size_t k = 0;
            for (const fixture::PumpGroup& g : station.groups) {
                for (const fixture::Pump& pump : g.pumps) {
                    // With the group switch a pump runs from its stop level up; without it,
                    // from its start level.
                    const bool on = stage >= (g.group_switch ? pump.off : pump.on);
                    const double q = on ? curve_flow(g, ps.head) : 0.0;
                    EXPECT_EQ(ps.name.at(k), pump.name) << at;
                    EXPECT_NEAR(ps.pump_q.at(k), q, 1e-3 * std::max(1.0, q))
                        << at << " " << pump.name;
                    running += q;
                    ++k;
                }
            }
            EXPECT_NEAR(ps.q, std::min(cap, running), 1e-3 * cap) << at;
            // The sump: its stage, the station's flow out of it, its volume on its curve.
            const Storage s = storage(f, block(f, 1, p));
            EXPECT_NEAR(s.ws, stage, 1e-4) << at;
            EXPECT_EQ(s.name[0], "Harbor Street PS") << at;
            EXPECT_NEAR(s.q[0], -ps.q, 1e-3 * ps.q) << at;
            EXPECT_EQ(s.inflow, 0) << at;
            EXPECT_NEAR(s.outflow, ps.q, 1e-3 * ps.q) << at;
            EXPECT_NEAR(s.net, -ps.q, 1e-3 * ps.q) << at;
            expect_volume_on_curve(s, sump.curve, stage, at);
        }
    });
}

} // namespace
