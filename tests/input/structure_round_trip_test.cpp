// Random structures within the limits, written by the fixture writer and read by the reader:
// every value of their records is found in the stores where the reader's counts put it
// (computed here from the description).
#include "read_harness.hpp"
#include "structure_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using fixture::Model;

// Holds the one generator that the random_ functions below draw from. Its state advances with each
// draw, so a seed fixes the structures only together with the order of the calls: a draw added or
// moved in one function changes the values drawn after it for the same seed.
class Random {
public:
    explicit Random(unsigned seed) : g_(seed) {}
    // Both bounds are included, so counts drawn here can reach the limit itself, for example 25
    // barrels or 20 gate groups, as well as zero where lo is 0. The distribution requires lo <=
    // hi.
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
    bool chance(double p = 0.5) { return std::uniform_real_distribution<double>(0, 1)(g_) < p; }
    // Rounds the draw to the given decimals: 3.14159 with 2 decimals becomes round(314.159) / 100
    // = 3.14. Rounding can give hi itself although the distribution leaves it out, as 499.997
    // becomes 500.
    double value(double lo, double hi, int decimals = 2) {
        const double scale = std::pow(10.0, decimals);
        return std::round(std::uniform_real_distribution<double>(lo, hi)(g_) * scale) / scale;
    }
    // Draws from A to Z alone, so a name holds no blanks and the comparison after reading does not
    // depend on how padding is treated.
    std::string name(int length) {
        std::string s;
        for (int i = 0; i < length; ++i) s += char('A' + integer(0, 25));
        return s;
    }

private:
    std::mt19937 g_;
};

// Covers the empty group as well as the full one, since barrels may be 0. The fields are drawn
// whatever the shape; just the user table depends on it.
fixture::CulvertGroup random_group(Random& rnd) {
    fixture::CulvertGroup g;
    g.shape = rnd.integer(1, 9);
    g.barrels = rnd.integer(0, 25);
    g.name = rnd.name(rnd.integer(1, 12));
    g.blocked = rnd.chance();
    g.blocked_depth = rnd.value(0, 2);
    g.bottom_depth = rnd.value(0, 2);
    g.bottom = rnd.chance();
    g.bottom_n = rnd.value(0.01, 0.1, 3);
    g.chart = rnd.integer(1, 60);
    g.scale = rnd.integer(1, 5);
    g.chart_3 = rnd.integer(0, 9);
    g.control = rnd.integer(0, 2);
    g.n = rnd.value(0.01, 0.03, 3);
    g.entrance = rnd.value(0, 1);
    g.exit = rnd.value(0, 1);
    g.rise = rnd.value(2, 12);
    g.span = rnd.value(2, 12);
    g.length = rnd.value(20, 300);
    g.invert_us = rnd.value(90, 100);
    g.invert_ds = rnd.value(90, 100);
    g.value_1 = rnd.value(0, 5);
    g.value_2 = rnd.value(0, 5);
    // One pair per barrel: expect_group indexes centre_lines by barrel number, so the two counts
    // must stay equal.
    for (int b = 0; b < g.barrels; ++b)
        g.centre_lines.push_back({rnd.value(0, 500), rnd.value(0, 500)});
    // Shape 9 carries a table of 0 to 100 rows with five columns. The row count is drawn once, in
    // the loop's initializer, and counted down; drawn in the condition it would change at every
    // pass.
    if (g.shape == 9)
        for (int i = rnd.integer(0, 100); i > 0; --i) {
            std::vector<double> row;
            for (int c = 0; c < 5; ++c) row.push_back(rnd.value(0, 20));
            g.user_table.push_back(row);
        }
    return g;
}

// Compares a described group with its record by exact equality. The description holds doubles, so
// each is converted to Real first; otherwise a value such as 0.013 could differ merely by the
// precision of the store.
void expect_group(const fixture::CulvertGroup& g, const ClvRecord& c, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(c.W(CLV::W_SHAPE), g.shape);
    EXPECT_EQ(c.F.n_barrel, g.barrels);
    EXPECT_EQ(c.F.name, g.name);
    EXPECT_EQ(c.l(CLV::W_BLOCKED), g.blocked);
    EXPECT_EQ(c.R(CLV::R_BLOCKED), Real(g.blocked_depth));
    EXPECT_EQ(c.R(CLV::R_BOTTOM), Real(g.bottom_depth));
    EXPECT_EQ(c.l(CLV::W_BOTTOM), g.bottom);
    EXPECT_EQ(c.R(CLV::R_N_BOTTOM), Real(g.bottom_n));
    EXPECT_EQ(c.F.chart, g.chart);
    EXPECT_EQ(c.F.scale, g.scale);
    EXPECT_EQ(c.W(CLV::W_CHART_3), g.chart_3);
    EXPECT_EQ(c.W(CLV::W_CONTROL), g.control);
    EXPECT_EQ(c.R(CLV::R_N), Real(g.n));
    EXPECT_EQ(c.R(CLV::R_ENTRANCE), Real(g.entrance));
    EXPECT_EQ(c.R(CLV::R_EXIT), Real(g.exit));
    EXPECT_EQ(c.R(CLV::R_RISE), Real(g.rise));
    EXPECT_EQ(c.R(CLV::R_SPAN), Real(g.span));
    EXPECT_EQ(c.F.length, Real(g.length));
    EXPECT_EQ(c.R(CLV::R_INV_US), Real(g.invert_us));
    EXPECT_EQ(c.R(CLV::R_INV_DS), Real(g.invert_ds));
    EXPECT_EQ(c.R(CLV::R_VALUE + 1), Real(g.value_2));
    for (int b = 0; b < g.barrels; ++b) {
        // The record keeps the upstream and downstream centre lines as two runs of words, each
        // offset by the barrel number from 0, while the description keeps them as pairs: a goes
        // upstream, b downstream.
        EXPECT_EQ(c.R(CLV::R_CL_US + b), Real(g.centre_lines[std::size_t(b)].a));
        EXPECT_EQ(c.R(CLV::R_CL_DS + b), Real(g.centre_lines[std::size_t(b)].b));
    }
    // W_TABLE is used as a record number in CLV_SHAPE_DATA just for shape 9, so the other shapes
    // must leave before the lookup.
    if (g.shape != 9) return;
    const ClvShapeRecord& t = MOD_DATA.CLV_SHAPE_DATA(c.W(CLV::W_TABLE));
    EXPECT_EQ(t.R(SHAPE::R_COUNT), Real(g.user_table.size()));
    // SHAPE::at takes the column first and then the row, both from 1, whereas user_table is
    // indexed by row and then column from 0: at(2, 1) is compared with user_table[0][1].
    for (std::size_t i = 0; i < g.user_table.size(); ++i)
        for (int col = 1; col <= 5; ++col)
            EXPECT_EQ(t.R(SHAPE::at(col, int(i) + 1)), Real(g.user_table[i][std::size_t(col - 1)]));
}

// Draws the plain values and switches even for a gate with a rating, though expect_gate compares
// them just for a gate without one. About three gates in ten get a rating.
fixture::Gate random_gate(Random& rnd) {
    fixture::Gate g;
    g.name = rnd.name(rnd.integer(1, 12));
    g.height = rnd.value(1, 10);
    g.width = rnd.value(1, 20);
    g.invert = rnd.value(90, 100);
    g.header_value = rnd.value(0, 5);
    g.header_switch = rnd.chance();
    g.openings = rnd.integer(0, 25);
    g.rating = rnd.chance(0.3);
    for (double& v : g.values) v = rnd.value(0, 3);
    g.switch_2 = rnd.chance();
    g.switch_3 = rnd.chance();
    g.crest_cut = rnd.chance();
    for (bool& o : g.options) o = rnd.chance();
    g.option_integer = rnd.integer(0, 9);
    g.value_8 = rnd.value(0, 3);
    // A rating has 1 to 15 axis values and 1 to 4 curves. Each curve gets as many values as the
    // axis has, so the table is rectangular and expect_gate can index it by axis and curve.
    if (g.rating) {
        for (int i = rnd.integer(1, 15); i > 0; --i) g.axis.push_back(rnd.value(90, 110));
        for (int j = rnd.integer(1, 4); j > 0; --j) {
            std::vector<double> values;
            for (std::size_t i = 0; i < g.axis.size(); ++i) values.push_back(rnd.value(0, 999));
            g.curves.push_back({rnd.value(0, 10), values});
        }
    }
    // One setting for each of the two profiles that structures::reach defines; expect_gate looks
    // up the second.
    for (int p = 0; p < 2; ++p) g.settings.push_back({rnd.integer(0, 9), rnd.value(0, 10)});
    // The number of centres is drawn apart from the number of openings, so a gate may have more
    // centres than openings or fewer. Both cases matter for the offset rule in expect_gate.
    for (int c = rnd.integer(0, 25); c > 0; --c) g.centres.push_back(rnd.value(0, 900));
    return g;
}

// The offset is what the reader is expected to have taken off the gate centres: 0 for an inline
// structure, the first crest station for a lateral one.
void expect_gate(const fixture::Gate& g, const GateGroup& r, Real offset,
                 const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(r.name, g.name);
    EXPECT_EQ(r.full_opening, Real(g.height));
    EXPECT_EQ(r.width, Real(g.width));
    EXPECT_EQ(r.invert, Real(g.invert));
    EXPECT_EQ(r.header_real, Real(g.header_value));
    EXPECT_EQ(bool(r.header_switch), g.header_switch);
    EXPECT_EQ(r.n_gates, g.openings);
    EXPECT_EQ(bool(r.has_rating), g.rating);
    // The settings are kept outside the gate's record, in MOD_PROFILE, by profile and by the
    // column the group holds. Profile 2 there is settings[1] here.
    EXPECT_EQ(MOD_PROFILE.gate_int(2, r.column), g.settings[1].first);
    EXPECT_EQ(MOD_PROFILE.gate(2, r.column), Real(g.settings[1].second));
    EXPECT_EQ(r.n_centre, int(g.centres.size()));
    for (int c = 1; c <= int(g.centres.size()); ++c) {
        const Real read = Real(g.centres[std::size_t(c - 1)]);
        // Just the centres that belong to an opening are shifted. With 2 openings, 3 centres and
        // an offset of 100, centres of 150, 160 and 170 are expected as 50, 60 and 170.
        EXPECT_EQ(r.centre(c), c <= g.openings ? read - offset : read) << c;
    }
    if (!g.rating) {
        EXPECT_EQ(r.value_1, Real(g.values[0]));
        EXPECT_EQ(r.value_2, Real(g.values[1]));
        // value_3_7 counts from 1 and starts at the third value: v = 1 is values[2] and v = 5 is
        // values[6].
        for (int v = 1; v <= 5; ++v) EXPECT_EQ(r.value_3_7(v), Real(g.values[v + 1]));
        EXPECT_EQ(bool(r.switch_2), g.switch_2);
        EXPECT_EQ(bool(r.switch_3), g.switch_3);
        EXPECT_EQ(bool(r.crest_cut), g.crest_cut);
        for (int o = 1; o <= 3; ++o) EXPECT_EQ(bool(r.option(o)), g.options[o - 1]);
        EXPECT_EQ(r.option_i, g.option_integer);
        EXPECT_EQ(r.value_8, Real(g.value_8));
        return;
    }
    const GateRcRecord& c = MOD_DATA.GATE_RC_DATA(r.rating);
    // The sizes are asserted because the loops below run to the record's NA and NB and index the
    // description's vectors with them; a larger count would read past their ends. A failed
    // assertion leaves this function, not the whole test.
    ASSERT_EQ(c.NA, int(g.axis.size()));
    ASSERT_EQ(c.NB, int(g.curves.size()));
    for (int i = 1; i <= c.NA; ++i) EXPECT_EQ(c.A(i), Real(g.axis[std::size_t(i - 1)]));
    for (int j = 1; j <= c.NB; ++j) {
        EXPECT_EQ(c.B(j), Real(g.curves[std::size_t(j - 1)].first));
        for (int i = 1; i <= c.NA; ++i)
            EXPECT_EQ(c.TBL(i, j), Real(g.curves[std::size_t(j - 1)].second[std::size_t(i - 1)]));
    }
}

// The curve has at least two points, while the list of pumps may be empty. The per-profile values
// are drawn even when their switch is off, and the test then leaves them out.
fixture::PumpGroup random_pump_group(Random& rnd) {
    fixture::PumpGroup g;
    g.name = rnd.name(rnd.integer(1, 16));
    g.group_switch = rnd.chance();
    g.per_profile = rnd.chance();
    g.per_profile_values = {rnd.integer(0, 20), rnd.integer(0, 20)};
    g.times[0] = rnd.value(0, 600);
    g.times[1] = rnd.value(0, 600);
    for (int c = rnd.integer(2, 20); c > 0; --c)
        g.curve.push_back({rnd.value(0, 500), rnd.value(0, 50)});
    for (int p = rnd.integer(0, 20); p > 0; --p)
        g.pumps.push_back({rnd.name(rnd.integer(1, 16)), rnd.value(90, 110), rnd.value(90, 110)});
    return g;
}

// A reach of eight sections with a culvert node, an inline structure, a lateral structure and
// a pump station between them, all random.
struct Drawn {
    Model model;
    std::vector<fixture::CulvertGroup> culvert_groups;
    std::vector<fixture::Gate> inline_gates, lateral_gates;
    std::vector<fixture::CulvertGroup> lateral_groups;
    // First station of the lateral structure's crest, kept because the centres of its gates and
    // culverts are checked relative to it.
    double crest_start = 0;
    std::vector<fixture::PumpGroup> pump_groups;
};

// Builds the model and keeps copies of the drawn groups beside it, so the test can compare them
// without searching the nodes. An insertion may move the nodes in memory, which does not affect
// the copies.
Drawn random_structures(unsigned seed) {
    Random rnd(seed);
    Drawn d;
    d.model = structures::reach(8);
    auto& nodes = d.model.reaches[0].nodes;

    fixture::Node culvert = structures::structure_node(fixture::CULVERT_NODE, "2800", 50);
    culvert.crossing.bounding[0] = structures::section(99);
    culvert.crossing.bounding[1] = structures::section(98.5);
    fixture::Culvert v;
    v.deck[0] = rnd.value(0, 50);
    for (int g = rnd.integer(0, 10); g > 0; --g) v.groups.push_back(random_group(rnd));
    d.culvert_groups = v.groups;
    culvert.crossing.culverts = {v};
    // The insertion positions count the nodes already inserted, so their order matters: 2800 goes
    // to index 1, 2300 to 3, 1800 to 5 and 1300 to 7, which keeps the stations falling from 3000.
    nodes.insert(nodes.begin() + 1, culvert);

    fixture::Node inl = structures::structure_node(fixture::INLINE_NODE, "2300", 100);
    inl.inline_structure.section = structures::section(97);
    inl.inline_structure.gates = true;
    for (int g = rnd.integer(0, 20); g > 0; --g)
        inl.inline_structure.gate_groups.push_back(random_gate(rnd));
    d.inline_gates = inl.inline_structure.gate_groups;
    nodes.insert(nodes.begin() + 3, inl);

    fixture::Node lat = structures::structure_node(fixture::LATERAL_NODE, "1800", 0);
    fixture::LateralStructure& w = lat.lateral;
    d.crest_start = rnd.value(0, 500);
    // The second crest point lies at least 10 beyond the first, so the stations increase.
    w.crest = {{d.crest_start, 104}, {d.crest_start + rnd.value(10, 400), 105}};
    for (int g = rnd.integer(0, 20); g > 0; --g) w.gate_groups.push_back(random_gate(rnd));
    d.lateral_gates = w.gate_groups;
    w.culverts = true;
    for (int g = rnd.integer(0, 10); g > 0; --g) w.culvert_groups.push_back(random_group(rnd));
    d.lateral_groups = w.culvert_groups;
    nodes.insert(nodes.begin() + 5, lat);

    fixture::Node pump = structures::structure_node(fixture::PUMP_NODE, "1300", 0);
    pump.pump.nodes[0] = 1;
    for (int g = rnd.integer(0, 10); g > 0; --g) pump.pump.groups.push_back(random_pump_group(rnd));
    d.pump_groups = pump.pump.groups;
    nodes.insert(nodes.begin() + 7, pump);
    return d;
}

// Each seed expects its structures at record 1 of the global stores again, so a read must not
// append to what the previous seed left there.
TEST(StructureRoundTrip, RandomStructuresReadBackIntoTheirRecords) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Drawn d = random_structures(seed);
        const auto r = reading::read_model(d.model);
        ASSERT_TRUE(r.read()) << (r.lines().empty() ? "" : r.lines()[0]);
        const ModData& m = MOD_DATA;

        // The model has one culvert node. Its groups lie one after another in a shared store from
        // first_group: if that is 4, the third group is CLV_DATA(6).
        const ClvGrpRecord& culvert = m.CLV_GRP_DATA(1);
        ASSERT_EQ(culvert.F.n_group, int(d.culvert_groups.size()));
        for (std::size_t g = 0; g < d.culvert_groups.size(); ++g)
            expect_group(d.culvert_groups[g], m.CLV_DATA(culvert.F.first_group + int(g)),
                         "culvert group " + std::to_string(g + 1));

        const IwRecord& inl = m.IW_DATA(1);
        ASSERT_EQ(inl.F.n_gate, int(d.inline_gates.size()));
        for (std::size_t g = 0; g < d.inline_gates.size(); ++g)
            expect_gate(d.inline_gates[g], inl.F.gate(int(g) + 1), 0,
                        "inline gate " + std::to_string(g + 1));

        const LwRecord& lat = m.LW_DATA(1);
        // Converted before any subtraction, so the expected centres are computed and rounded in
        // Real.
        const Real offset = Real(d.crest_start);
        ASSERT_EQ(lat.F.n_gate, int(d.lateral_gates.size()));
        for (std::size_t g = 0; g < d.lateral_gates.size(); ++g)
            expect_gate(d.lateral_gates[g], lat.F.gate(int(g) + 1), offset,
                        "lateral gate " + std::to_string(g + 1));
        ASSERT_EQ(lat.W(LW::W_CULVERT_N), int(d.lateral_groups.size()));
        for (std::size_t g = 0; g < d.lateral_groups.size(); ++g) {
            // Works on a copy whose centre lines are all shifted, as there is one per barrel. The
            // difference is taken in Real and widened to double, so the conversion in expect_group
            // gives back the same number.
            fixture::CulvertGroup shifted = d.lateral_groups[g];
            for (fixture::Pair& c : shifted.centre_lines) {
                c.a = double(Real(c.a) - offset);
                c.b = double(Real(c.b) - offset);
            }
            expect_group(shifted, lat.F.culvert(int(g) + 1),
                         "lateral culvert group " + std::to_string(g + 1));
        }

        const PumpRecord& pump = m.PUMP_DATA(1);
        ASSERT_EQ(pump.F.n_group, int(d.pump_groups.size()));
        for (std::size_t g = 0; g < d.pump_groups.size(); ++g) {
            SCOPED_TRACE("pump group " + std::to_string(g + 1));
            const fixture::PumpGroup& e = d.pump_groups[g];
            const PumpGroupFields& p = pump.F.group(int(g) + 1);
            EXPECT_EQ(p.name, e.name);
            EXPECT_EQ(bool(p.group_switch), e.group_switch);
            EXPECT_EQ(bool(p.profile_switch), e.per_profile);
            // The second time is expected divided by 60: 90 is read back as 1.5. It becomes Real
            // before the division, so the quotient is rounded from the stored precision.
            EXPECT_EQ(p.time(2), Real(Real(e.times[1]) / 60));
            EXPECT_EQ(p.n_curve, int(e.curve.size()));
            for (std::size_t c = 0; c < e.curve.size(); ++c) {
                EXPECT_EQ(p.flow(int(c) + 1), Real(e.curve[c].a));
                EXPECT_EQ(p.head(int(c) + 1), Real(e.curve[c].b));
            }
            EXPECT_EQ(p.n_pump, int(e.pumps.size()));
            for (std::size_t q = 0; q < e.pumps.size(); ++q) {
                EXPECT_EQ(p.pump(int(q) + 1).name, e.pumps[q].name);
                EXPECT_EQ(p.pump(int(q) + 1).elev_2, Real(e.pumps[q].off));
            }
            // The per-profile value is compared just when its switch is on. Like the gate settings
            // it is looked up in MOD_PROFILE by profile and column, here for the second profile.
            if (e.per_profile) {
                EXPECT_EQ(MOD_PROFILE.pump_int(2, p.column), e.per_profile_values[1]);
            }
        }
    }
}

} // namespace
