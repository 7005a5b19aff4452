// The sediment block: the sediment reaches of a capacity run and the data of a transport run,
// read into the sediment module.
#include "read_harness.hpp"
#include "shell/model/mod_sed.hpp"
#include "structure_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using fixture::Model;

std::string first_line(const reading::Result& r) {
    return r.lines().empty() ? "" : r.lines()[0];
}

// Six sections with a bridge at node 3, node 2 named "0.25".
Model bridge_reach() {
    fixture::Node bridge = structures::structure_node(fixture::BRIDGE_NODE, "2450", 50);
    bridge.crossing.bounding[0] = structures::section(99);
    bridge.crossing.bounding[1] = structures::section(98.5);
    bridge.crossing.bridges = {structures::bridge(98.8)};
    Model m = structures::with_node(structures::reach(), 3, bridge);
    m.reaches[0].nodes[1].name = "0.25";
    return m;
}

fixture::SedimentReach capacity_reach() {
    fixture::SedimentReach r;
    r.name = "Cedar Creek bed";
    r.first = 1;
    r.last = 7;
    r.options = true;
    r.option[1] = true;
    r.R1 = 3.5;
    r.fall_velocity = 2;
    r.temperature = 50;
    r.T2 = 1.25;
    for (int i = 0; i < 9; ++i) r.G[i] = i + 1;
    for (int c = 0; c < 20; ++c) r.gradation[0].push_back(c <= 10 ? 10.0 * c : 100);
    r.gradation[1].assign(20, 50);
    r.gradation[2].assign(20, 0);
    // Node 3 is the bridge: its line gives a value but no limits.
    for (int node = 1; node <= 7; ++node)
        r.sections.push_back({node, {10.0 * node, 20.0 * node}, 0.5 * node});
    r.functions = {"MPM", "mpm", "Toffaleti"};
    r.per_profile = {true, false};
    return r;
}

TEST(Sediment, ACapacityRunReadsItsSedimentReaches) {
    Model m = bridge_reach();
    m.sediment_capacity = true;
    m.sediment_reaches = {capacity_reach()};
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModSed& s = MOD_SED;
    EXPECT_EQ(r.job.i(JC::SEDIMENT_REACHES), 1);
    EXPECT_EQ(s.setting, 4);
    EXPECT_EQ(s.tolerance, 1e-7);
    EXPECT_EQ(s.transport_parameter, 0.047);
    const SedReachRecord& reach = s.reach(1);
    EXPECT_EQ(reach.name, "Cedar Creek bed");
    EXPECT_EQ(reach.first_node, 1);
    EXPECT_EQ(reach.last_node, 7);
    // Six cross sections count one section and one point each, the bridge one and two.
    EXPECT_EQ(reach.n_sections, 7);
    EXPECT_EQ(reach.n_points, 8);
    EXPECT_EQ(reach.nsec.extent2(), 7);
    EXPECT_EQ(reach.R1, 3.5);
    EXPECT_EQ(reach.fall_velocity, 2);
    EXPECT_EQ(reach.temperature, 50);
    EXPECT_EQ(reach.T2, 1.25);
    EXPECT_EQ(reach.G(9), 9);
    EXPECT_TRUE(bool(reach.option(2)));
    EXPECT_EQ(reach.P(1), 93);
    EXPECT_EQ(reach.P(15), 0.01 / (0.05 - 0.03));
    // Percents become fractions.
    for (int c = 1; c <= 11; ++c) EXPECT_NEAR(reach.gradation(c, 1), 0.1 * (c - 1), 1e-12) << c;
    EXPECT_TRUE(bool(s.silt_or_clay));
    EXPECT_FALSE(bool(s.clay)) << "class 1 is 0";
    // Node 2 named "0.25" sets the bed-change threshold.
    EXPECT_EQ(s.bed_threshold, 0.25);
    // Section lines: limits of cross sections, a value of every node.
    EXPECT_EQ(s.series(1).R(SED_LIMIT::R_LIMIT_2), 20);
    EXPECT_EQ(s.series(MOD_DATA.NODE(4).xs_slot).R(SED_LIMIT::R_LIMIT_1), 40);
    EXPECT_EQ(MOD_DATA.NODE(3).reserved_real, Real(1.5));
    // With a bridge at node 3, sections 5 and 6 (its faces) take the limits 0 and 100.
    EXPECT_EQ(s.series(5).R(SED_LIMIT::R_LIMIT_2), 100);
    EXPECT_EQ(s.series(6).W(SED_LIMIT::W_MODE), 0);
    // Functions by exact name.
    EXPECT_TRUE(bool(reach.function(4)));
    EXPECT_TRUE(bool(reach.function_output(4)));
    EXPECT_TRUE(bool(reach.function(5)));
    EXPECT_EQ(reach.shear, 1) << "Toffaleti";
    EXPECT_FALSE(bool(reach.function(1)));
    EXPECT_TRUE(bool(reach.flow_flag(1)));
    EXPECT_FALSE(bool(reach.flow_flag(2)));
}

TEST(Sediment, CapacityRunEdgeCases) {
    // No sediment reaches: only the count line.
    Model m = bridge_reach();
    m.sediment_capacity = true;
    auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(r.job.i(JC::SEDIMENT_REACHES), 0);

    // A node range with no cross section or bridge reads no section line.
    m = structures::reach(4);
    fixture::Node counted;
    counted.type = fixture::COUNTED_NODE;
    counted.station = "2750";
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 1, counted);
    m.sediment_capacity = true;
    fixture::SedimentReach reach = capacity_reach();
    reach.first = 2;
    reach.last = 2;
    reach.sections.clear();
    m.sediment_reaches = {reach};
    r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_SED.reach(1).n_sections, 0) << "last - first";
    EXPECT_EQ(MOD_SED.bed_threshold, 0) << "a blank node-2 name reads as 0";

    // A model of two nodes has no node 3 to look at.
    m = structures::reach(2);
    m.sediment_capacity = true;
    reach = capacity_reach();
    reach.last = 2;
    reach.sections.resize(2);
    m.sediment_reaches = {reach};
    m.reaches[0].nodes[1].name = "letters";
    r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_SED.bed_threshold, 0.1) << "a name that is no number";

    // Node 3 named FIX_SILT: the gradations are a fixed silt gradation in row 2 alone.
    m = bridge_reach();
    m.sediment_capacity = true;
    m.sediment_reaches = {capacity_reach()};
    m.reaches[0].nodes[2].name = "FIX_SILT";
    r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    const double silt[] = {0, 10, 10, 10, 10, 20, 30, 10, 0};
    for (int c = 1; c <= 9; ++c) {
        EXPECT_NEAR(MOD_SED.reach(1).gradation(c, 2), silt[c - 1] / 100, 1e-12) << c;
        EXPECT_EQ(MOD_SED.reach(1).gradation(c, 1), 0) << c;
    }
    EXPECT_FALSE(bool(MOD_SED.silt_or_clay));

    // A section line names a node the model does not have.
    m = bridge_reach();
    m.sediment_capacity = true;
    reach = capacity_reach();
    reach.sections[6].node = 99;
    m.sediment_reaches = {reach};
    r = reading::read_model(m);
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{
                  " An error occured while reading sediment data", " at", std::string(REVIEW_LINE),
                  " The file gives node 99 as the node of a section line; the model "
                  "has nodes 1 to 7"}));
}

TEST(Sediment, TheGeometryProgramLeavesTheTransportParameterAndTheShearMethod) {
    Model m = bridge_reach();
    m.sediment_capacity = true;
    m.sediment_reaches = {capacity_reach()};
    MOD_READ::program() = MOD_READ::Program::GEOMETRY;
    const auto r = reading::read_model(m);
    MOD_READ::program() = MOD_READ::Program::ENGINE;
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_SED.transport_parameter, 0) << "left unset";
    EXPECT_EQ(MOD_SED.reach(1).shear, 0) << "Toffaleti sets no shear method";
    EXPECT_TRUE(bool(MOD_SED.reach(1).function(5)));
}

// A transport run over two flow-series entries on the bridge reach.
Model transport_model() {
    Model m = bridge_reach();
    m.sediment_transport = true;
    m.profiles = {{"01JAN2010 06:30", {{900, 1}}}, {"02JAN2010 00:00", {{1200, 1}}}};
    fixture::Transport& t = m.transport;
    t.run[1] = 0;
    t.run[2] = 1;
    t.run_real = 4;
    t.threshold = 0.05;
    t.T2 = 2.5;
    t.M[0] = 3;
    t.P[1] = 0.55; // P5
    t.P[0] = 0.44; // P4
    t.output_level = 3;
    t.output_interval = 10;
    t.own_classes = true;
    for (int c = 1; c <= 20; ++c) {
        t.lower.push_back(c);
        t.upper.push_back(2.0 * c);
        t.mean.push_back(1.5 * c);
    }
    t.function = 4;
    t.parameter = 0.05;
    t.method_k = 1;
    t.method_m = 3;
    t.method_n = 2;
    t.x = 1;
    t.y = 3;
    t.extra_gradations = 1;
    t.transport_real = 0.7;
    t.fall_velocity = "Van Rijn";
    t.shear = 2;
    for (int b = 0; b < 6; ++b) {
        fixture::BedLine bed;
        bed.limits[0] = 1;
        bed.limits[1] = 2;
        bed.field_4 = b;
        bed.cumulative = {0, 0, 10, 40, 100};
        bed.cumulative.resize(20, 100);
        bed.second.assign(20, 100);
        t.beds.push_back(bed);
    }
    t.beds[0].code = 2;
    t.beds[1].cumulative = {0, 50, 30, 100};
    t.beds[1].cumulative.resize(20, 100);
    fixture::SedimentLoad attached;
    attached.node = 1;
    attached.series = true;
    attached.values = {5, 6};
    attached.points = {std::vector<double>(21, 0.0), std::vector<double>(21, 0.0)};
    attached.points[0][0] = 2.0; // the load, then 20 class values
    attached.points[0][20] = 1;  // class 20
    attached.points[1][0] = 0.5;
    attached.points[1][1] = 1; // class 1, with a load whose logarithm is below 0
    fixture::SedimentLoad loose;
    loose.node = 1;
    loose.not_attached = true;
    loose.points = {std::vector<double>(22, 0.0)};
    loose.points[0][0] = 100;
    loose.points[0][1] = std::exp(1.0);
    t.loads = {attached, loose};
    t.durations = {24, 48};
    t.increments = {1, 2};
    t.third = {7, 8};
    return m;
}

TEST(Sediment, ATransportRunReadsItsSettingsBedsLoadsAndDurations) {
    const auto r = reading::read_model(transport_model());
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModSed& s = MOD_SED;
    EXPECT_TRUE(r.job.l(JC::SEDIMENT));
    EXPECT_TRUE(r.job.l(JC::SEDIMENT_TRANSPORT));
    EXPECT_EQ(r.job.i(JC::SEDIMENT_REACHES), 1);
    // The run starts at the date and time of profile 1's name.
    EXPECT_EQ(s.start_year, 2010);
    EXPECT_EQ(s.start_month, 1);
    EXPECT_EQ(s.start_day, 1);
    EXPECT_EQ(s.start_hour, 6.5);
    EXPECT_TRUE(bool(s.run_b_zero));
    EXPECT_TRUE(bool(s.run_c_one));
    EXPECT_EQ(s.bed_threshold, 0.05);
    EXPECT_EQ(s.output_interval, 10);
    // Own classes: upper bounds, means, lower bounds, and the fourth sizes.
    EXPECT_EQ(s.grain(3, SED_CLASS::UPPER), 6);
    EXPECT_EQ(s.grain(3, SED_CLASS::MEAN), 4.5);
    EXPECT_EQ(s.grain(3, SED_CLASS::LOWER), 3);
    EXPECT_NEAR(s.grain(3, SED_CLASS::FOURTH), 3 + 0.57 * 3, 1e-12);
    EXPECT_EQ(s.transport_parameter, 0.05);
    EXPECT_TRUE(bool(s.method_k_one));
    EXPECT_TRUE(bool(s.method_m(3)));
    EXPECT_TRUE(bool(s.method_n(2)));
    EXPECT_EQ(s.method_x, 0.25);
    const SedReachRecord& reach = s.reach(1);
    EXPECT_TRUE(bool(reach.function(4)));
    EXPECT_EQ(reach.fall_velocity, 2) << "Van Rijn";
    EXPECT_EQ(reach.shear, 2);
    EXPECT_EQ(reach.T2, 2.5);
    EXPECT_EQ(reach.M(1), 3);
    EXPECT_EQ(reach.P(4), 0.44);
    EXPECT_EQ(reach.P(5), 0.55);
    EXPECT_EQ(reach.P(1), 93);
    EXPECT_EQ(reach.temperature, 55);
    EXPECT_EQ(reach.specific_weight, 62.4);
    EXPECT_EQ(reach.transport_real, 0.7);
    EXPECT_EQ(reach.first_node, 1);
    EXPECT_EQ(reach.last_node, 7);
    EXPECT_EQ(reach.n_sections, 7);

    // Beds: cumulative percents become class fractions.
    const SedXsRecord& x1 = s.xs(1);
    EXPECT_EQ(x1.bed(1), UNSET) << "bed-line code 2";
    const double fractions[] = {0, 0, 0.1, 0.3, 0.6, 0};
    for (int c = 1; c <= 6; ++c) EXPECT_NEAR(x1.bed_fraction(c), fractions[c - 1], 1e-12) << c;
    EXPECT_EQ(x1.coarsest, 5) << "the second gradation's class 1 does not raise it";
    EXPECT_EQ(s.series(1).W(SED_LIMIT::W_MODE), 2);
    const SedXsRecord& x2 = s.xs(2);
    EXPECT_EQ(x2.bed_fraction(3), 0) << "a decreasing value gives 0";
    EXPECT_NEAR(x2.bed_fraction(4), 0.7, 1e-12);
    // The bridge's faces take the bed of the section before them.
    const BrRecord& bridge = MOD_DATA.BR_DATA(1);
    EXPECT_EQ(s.xs(bridge.W(BR::W_FACE)).bed(2), 1);
    EXPECT_EQ(s.xs(bridge.W(BR::W_FACE + 1)).bed_fraction(4), x2.bed_fraction(4));
    EXPECT_EQ(s.finest, 1);
    EXPECT_EQ(s.coarsest, 20);
    EXPECT_EQ(s.coarsest_copy, 20);

    // Loads: natural logarithms of flows and loads.
    ASSERT_EQ(s.load.size(), 2);
    EXPECT_EQ(x1.n_load, 1);
    EXPECT_EQ(x1.load(1), 1);
    EXPECT_TRUE(bool(x1.has_load));
    EXPECT_TRUE(bool(x1.attached_load));
    EXPECT_EQ(s.load(1).series_length, 2);
    EXPECT_EQ(s.load(1).series(2), 6);
    EXPECT_NEAR(s.load(1).rating_2(1), std::log(2.0), 1e-12);
    EXPECT_EQ(s.load(1).rating_load(20, 1), 1);
    EXPECT_NEAR(s.load(2).rating_q(1), std::log(100.0), 1e-12);
    EXPECT_NEAR(s.load(2).rating_2(1), 1, 1e-6); // e as written in 8 columns
    EXPECT_EQ(s.load(2).series_length, 0);

    // Durations, increments and the third vector.
    EXPECT_EQ(s.flow_1(2), 48);
    EXPECT_EQ(s.flow_2(1), 1);
    EXPECT_EQ(s.flow_3(2), 8);
}

TEST(Sediment, TransportRunEdgeCases) {
    // The file ends before the output line: a steady run with HDF5 output.
    Model m = transport_model();
    m.transport.ends_after_methods = true;
    auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_FALSE(r.job.l(JC::SEDIMENT));
    EXPECT_FALSE(r.job.l(JC::SEDIMENT_TRANSPORT));
    EXPECT_TRUE(r.job.l(JC::HDF5_OUTPUT));

    // ... or before the function line.
    m = transport_model();
    m.transport.ends_after_output = true;
    r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_TRUE(r.job.l(JC::HDF5_OUTPUT));

    // Function code 8 sets no function; a fall-velocity name in capitals is no name.
    m = transport_model();
    m.transport.function = 8;
    m.transport.fall_velocity = "VAN RIJN";
    m.profiles[0].name = "no date";
    r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    for (int f = 1; f <= SED_FUNCTIONS; ++f) EXPECT_FALSE(bool(MOD_SED.reach(1).function(f)));
    EXPECT_EQ(MOD_SED.reach(1).fall_velocity, 0);
    EXPECT_EQ(MOD_SED.start_year, 2000) << "a profile name that is no date keeps the preset";
    EXPECT_EQ(MOD_SED.start_month, 1);

    // A rating load of 0 has no logarithm.
    m = transport_model();
    m.transport.loads[0].points[1][0] = 0;
    r = reading::read_model(m);
    ASSERT_EQ(r.lines().size(), 4u);
    EXPECT_EQ(r.lines()[0], " An error occured while reading sediment data");
    EXPECT_EQ(r.lines()[3].substr(0, 43), " Point 2 of boundary load 1 has a load of  ");

    // A load at a node that is not a cross section has no bed to take it.
    m = transport_model();
    m.transport.loads[1].node = 3;
    r = reading::read_model(m);
    ASSERT_EQ(r.lines().size(), 4u);
    EXPECT_EQ(r.lines()[3], " Boundary load 2 is at node 3, which is not a cross section");
}

// Counts that a damaged file makes huge stop the run as it reads them: the mixing sub-steps
// (each a pass of every section's bed balance) by their limit, the loads, rating points and flow
// series by the memory their stores would take.
TEST(Sediment, HugeCountsOfATransportRunStopIt) {
    const fixture::Written w = fixture::write_model(transport_model());
    const int run_line = w.marks.at("sediment"), loads = w.marks.at("sediment loads");
    struct Case {
        int line; // from 0
        std::string first;
        std::string need; // the store's size, where it does not depend on the record's layout
        bool store = true;
    };
    const Case cases[] = {
        {run_line,
         " The file gives 99999999 mixing sub-steps of a computation increment; there is room "
         "for 100000",
         "", false},
        {loads, " The file gives 99999999 boundary loads", ""},
        // The first load's line, its series, then its rating points: a flow, a load and 20
        // class loads of 8 bytes each, 17.6e9 bytes.
        {loads + 3, " The file gives 99999999 rating points of a boundary load", "16.4 GB"},
    };
    setenv("MODEL_MEMORY_LIMIT_MB", "512", 1);
    for (const Case& c : cases) {
        const auto r = reading::read_texts(reading::with_field(w, c.line, 1, "99999999"));
        const std::vector<std::string> lines = r.lines();
        if (lines.size() != (c.store ? 5u : 4u)) { // no early return: the limit is unset below
            ADD_FAILURE() << c.first << ": " << lines.size() << " lines";
            continue;
        }
        EXPECT_EQ(lines[0], " An error occured while reading sediment data");
        EXPECT_EQ(lines[3], c.first);
        if (!c.store) continue;
        const std::string start = " Their store would need ";
        const std::string end = "; the limit is 512.0 MB (MODEL_MEMORY_LIMIT_MB)";
        EXPECT_EQ(lines[4].substr(0, start.size()), start) << lines[4];
        EXPECT_TRUE(lines[4].ends_with(end)) << lines[4];
        if (!c.need.empty()) {
            EXPECT_EQ(lines[4], start + c.need + end);
        }
    }
    // The flow series of the transport run, counted on the line after their heading.
    const auto heading = std::find_if(w.lines.begin(), w.lines.end(), [](const std::string& l) {
        return l.starts_with("Profiles and flows");
    });
    if (heading != w.lines.end()) {
        const int line = int(heading - w.lines.begin()) + 1;
        const auto r = reading::read_texts(reading::with_field(w, line, 1, "99999999"));
        const std::vector<std::string> lines = r.lines();
        EXPECT_EQ(lines.size(), 3u);
        if (lines.size() == 3) {
            EXPECT_EQ(lines[0], " An error occured while reading the number of discharges for "
                                "profile   1");
            EXPECT_EQ(lines[1], " The file gives 99999999 flow series");
            EXPECT_TRUE(lines[2].ends_with("; the limit is 512.0 MB (MODEL_MEMORY_LIMIT_MB)"))
                << lines[2];
        }
    } else {
        ADD_FAILURE() << "no flow heading in the written model";
    }
    unsetenv("MODEL_MEMORY_LIMIT_MB");
}

TEST(Sediment, ABedLineWithLettersIsASedimentReadError) {
    Model m = transport_model();
    const fixture::Written w = fixture::write_model(m);
    const auto r =
        reading::read_texts(reading::with_field(w, w.marks.at("sediment bed 3"), 17, "   ab "));
    reading::expect_unreadable_field(
        r.lines(),
        {" An error occured while reading sediment data", " at", std::string(REVIEW_LINE)},
        w.marks.at("sediment bed 3") + 1, 17);
}

} // namespace
