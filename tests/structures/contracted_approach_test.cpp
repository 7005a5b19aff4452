// A whole steady run of the bridge example with the contracted-opening method chosen and charts
// of constant coefficients given to the run (test data): the bridge fetches its exit section two
// nodes below and its approach section two nodes above, and the pass goes on from the approach
// section the method computed. Run in a forked child; the results file is read back by the
// test's own reader of its layout.
#include "bridge/contracted_charts.hpp"
#include "profile/passes/profile_loop.hpp"
#include "runtime/module_store.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/stop_capture.hpp"
#include "steady/steady_run.hpp"
#include "steady/steady_ui.hpp"
#include "tests/profile/results_reader.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Charts of one coefficient everywhere: the base coefficient `base`, every factor 1.
void constant_charts(double base) {
    for (int i = 0; i < static_cast<int>(CoChart::COUNT); ++i) {
        const CoChart id = static_cast<CoChart>(i);
        CoGrid g;
        g.x = {0, 1};
        g.y = id == CoChart::KE ? std::vector<Real>{0} : std::vector<Real>{0, 1};
        g.z.assign(g.x.size() * g.y.size(), Real(id == CoChart::CP1 ? base : 1.0));
        CO_CHARTS::set(id, g);
    }
}

struct ChartRun {
    test_child::Result result;
    results_test::ResultsFile file{""};
    bool ok() const { return result.exited && result.status == 0 && file.ok(); }
};

ChartRun run_with_charts(const fixture::Model& m) {
    static int counter = 0;
    const fs::path dir =
        fs::temp_directory_path() /
        ("contracted_approach_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!fixture::write_file(m, (dir / "model.g01").string())) ADD_FAILURE() << "not written";
    test_child::Child child([&] {
        rt::reset_all_modules();
        constant_charts(0.8);
        if (chdir(dir.c_str()) != 0) return 99;
        std::string a0 = "steady", a1 = "model.g01";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        return WinMain(steady_variant(), 2, argv);
    });
    ChartRun r;
    r.result = child.wait(120.0);
    r.file = results_test::ResultsFile((dir / "model.O01").string());
    fs::remove_all(dir);
    return r;
}

// The bridge example with the contracted-opening method: vertical abutments at the channel's
// banks, 82 ft apart, from below the bed to the deck.
fixture::Model contracted_bridge() {
    fixture::Model m = examples::bridge();
    fixture::Bridge& b = m.reaches[0].nodes[3].crossing.bridges[0];
    b.method = 3;
    b.contracted = true;
    b.contracted_reals.assign(19, 0.0);
    b.contracted_reals[0] = 82;    // opening width
    b.contracted_reals[2] = 111.5; // left and right upper elevations
    b.contracted_reals[3] = 111.5;
    b.contracted_reals[4] = 97; // left and right toe elevations
    b.contracted_reals[5] = 97;
    b.contracted_reals[10] = 40; // left and right abutment lengths
    b.contracted_reals[11] = 40;
    b.contracted_ints = {1, 1}; // vertical abutments
    b.contracted_logicals.assign(12, false);
    return m;
}

} // namespace

// Nodes: 1-3 river stations 2400 to 1600, 4 the bridge, 5-7 river stations 1400 to 600.
TEST(ContractedApproach, ThePassGoesOnFromTheApproachSection) {
    const fixture::Model m = contracted_bridge();
    ASSERT_EQ(m.reaches[0].nodes[3].type, fixture::BRIDGE_NODE);
    const ChartRun r = run_with_charts(m);
    ASSERT_TRUE(r.ok()) << r.result.out << r.result.err;
    const results_test::ResultsFile& f = r.file;
    for (int p = 1; p <= f.profiles; ++p) {
        const std::int64_t r0 = f.record(4, p, 0);
        EXPECT_EQ(f.r4(r0 + 2, 1), 3) << "the contracted-opening answer, profile " << p;
        EXPECT_EQ(f.i4(r0 + 2, 3), -1) << "computed, profile " << p;
        EXPECT_GT(f.r4(r0 + 2, 15), 0.5) << "its coefficient, profile " << p;
        EXPECT_LE(f.r4(r0 + 2, 15), 1) << "its coefficient, profile " << p;
        // The section above the bridge stands at the bridge's answer; the water rises upstream.
        EXPECT_NEAR(f.ws(3, p), f.r4(r0 + 2, 11), 1e-3) << "profile " << p;
        EXPECT_GT(f.ws(2, p), f.ws(3, p) - 0.5) << "profile " << p;
        EXPECT_GT(f.ws(1, p), f.ws(2, p)) << "profile " << p;
    }
}

// Without the method's sections (here a single cross section above the bridge) the method is not
// computed: the run says so and the bridge keeps the answer of its other methods.
TEST(ContractedApproach, WithoutItsSectionsTheOtherMethodsAnswerStands) {
    fixture::Model m = contracted_bridge();
    auto& nodes = m.reaches[0].nodes;
    nodes.erase(nodes.begin(), nodes.begin() + 2);
    ASSERT_EQ(nodes[1].type, fixture::BRIDGE_NODE);
    const ChartRun r = run_with_charts(m);
    ASSERT_TRUE(r.ok()) << r.result.out << r.result.err;
    EXPECT_NE(r.result.out.find(" Contracted-opening method not computed for the bridge at river "
                                "station 1500"),
              std::string::npos)
        << r.result.out;
    const results_test::ResultsFile& f = r.file;
    for (int p = 1; p <= f.profiles; ++p) {
        const std::int64_t r0 = f.record(2, p, 0);
        EXPECT_NE(f.r4(r0 + 2, 1), 3) << "profile " << p;
        EXPECT_NEAR(f.ws(1, p), f.r4(r0 + 2, 11), 1e-3) << "profile " << p;
    }
}

// With every chart 1 but the base coefficient, vertical abutments and no wingwalls, skew, piers or
// submerged deck, the coefficient is the base coefficient times the Froude factor of vertical
// abutments, 0.9 + 0.117 F + 0.167 F^2, with F the Froude number of the downstream face. F is
// worked out here from the face's area and hydraulic depth in the results file. The method
// starts from the water surface of the exit section two nodes below: the steps through the
// opening converge and the face stays subcritical, in both real builds.
TEST(ContractedApproach, CoefficientFollowsTheFaceFroudeNumber) {
    const ChartRun r = run_with_charts(contracted_bridge());
    ASSERT_TRUE(r.ok()) << r.result.out << r.result.err;
    const results_test::ResultsFile& f = r.file;
    constexpr int DOWNSTREAM_FACE = 16; // the downstream face's block within the bridge node's
    constexpr int DOWNSTREAM_SECTION = 28;
    constexpr double g = 32.2;
    ASSERT_EQ(f.profiles, 3);
    for (int p = 1; p <= f.profiles; ++p) {
        const std::int64_t r0 = f.record(4, p, 0);
        ASSERT_EQ(f.r4(r0 + 2, 1), 3) << "the contracted-opening answer, profile " << p;
        const std::int64_t face = r0 + DOWNSTREAM_FACE;
        const double q = f.r4(r0 + 2, 10);
        const double area = f.r4(face + 2, 9);
        const double depth = f.r4(face + 4, 13); // hydraulic depth, area over top width
        ASSERT_GT(area, 0) << "profile " << p;
        ASSERT_GT(depth, 0) << "profile " << p;
        const double froude = q / area / std::sqrt(g * depth);
        EXPECT_LT(froude, 0.9) << "the face stays subcritical, profile " << p;
        const double expected = 0.8 * (0.9 + 0.117 * froude + 0.167 * froude * froude);
        EXPECT_NEAR(f.r4(r0 + 2, 15), expected, 0.003) << "profile " << p << " F " << froude;
        for (int block : {DOWNSTREAM_FACE, DOWNSTREAM_SECTION})
            EXPECT_EQ(f.r4(r0 + block + 3, 10), 1)
                << "the step converged, block " << block << ", profile " << p;
    }
}
