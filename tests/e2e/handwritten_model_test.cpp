// A model written from docs/input-formats.md alone, unlike the examples: Alder Brook, a compound
// channel of six sections whose overbanks are rougher than its channel and longer than it, an
// ineffective area on one overbank, and a tributary's flow added at its fourth section; two
// steady profiles against known water surfaces downstream, and an unsteady storm entering at its
// upstream end over springs along its middle, above a normal-depth end (tests/e2e/handwritten:
// alder.g01, alder.x01, alder.u01). Every program takes it on the first try, and what each
// stores is checked against what the files give and against closed-form answers.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/tovlib/tov_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Copies the model's files into the run's directory.
void copy_model(const fs::path& dir) {
    const char* root = std::getenv("TEST_SOURCE_DIR");
    const fs::path from = fs::path(root ? root : ".") / "tests" / "e2e" / "handwritten";
    for (const char* f : {"alder.g01", "alder.x01", "alder.u01"})
        fs::copy_file(from / f, dir / f, fs::copy_options::overwrite_existing);
}

// The storm at the upstream end (hours from 06:00, cfs): 300, rising from 2 h to 1500 at 5 h,
// falling to 300 at 10 h.
double storm(double hours) {
    if (hours <= 2) return 300;
    if (hours <= 5) return 300 + 1200 * (hours - 2) / 3;
    if (hours <= 10) return 1500 - 1200 * (hours - 5) / 5;
    return 300;
}

} // namespace

TEST(HandwrittenModel, SteadyTakesItAndStoresWhatTheFileGives) {
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        SCOPED_TRACE(program);
        const test_run::RunDir dir("handwritten_steady");
        copy_model(dir.path());
        const auto r = test_run::run_program(program, dir.path(), {"alder.g01"});
        ASSERT_EQ(r.status, 0) << r.out;
        const results_test::ResultsFile f((dir / "alder.O01").string());
        ASSERT_TRUE(f.ok());
        ASSERT_EQ(f.nodes, 6);
        ASSERT_EQ(f.profiles, 2);
        // The flows of the two profiles: the tributary joins at the fourth section.
        const float flows[2][2] = {{600, 750}, {1800, 2200}};
        for (int p = 1; p <= 2; ++p)
            for (int n = 1; n <= 6; ++n)
                EXPECT_EQ(f.flow(n, p), flows[p - 1][n >= 4 ? 1 : 0]) << "node " << n;
        // The known water surfaces downstream, and water surfaces and energy falling downstream.
        EXPECT_FLOAT_EQ(f.ws(6, 1), 99.7f);
        EXPECT_FLOAT_EQ(f.ws(6, 2), 101.8f);
        for (int p = 1; p <= 2; ++p)
            for (int n = 1; n < 6; ++n) {
                EXPECT_GT(f.ws(n, p), f.ws(n + 1, p)) << "node " << n << ", profile " << p;
                EXPECT_GT(f.eg(n, p), f.eg(n + 1, p)) << "node " << n << ", profile " << p;
            }
        // The flow area of the last section under its 3.7 ft of water: its channel is a
        // trapezoid 40 ft at the bottom with sides of 2 horizontal to 1 vertical.
        const double depth = 3.7;
        EXPECT_NEAR(f.r4(f.record(6, 1, 2), 9), (40 + 40 + 4 * depth) / 2 * depth, 0.01);
    }
}

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)
TEST(HandwrittenModel, TheUnsteadyChainTakesItAndCarriesTheStorm) {
    const test_run::RunDir dir("handwritten_chain");
    copy_model(dir.path());
    const auto fendle = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"alder.x01"});
    ASSERT_EQ(fendle.status, 0) << fendle.out;
    const auto unsteady = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), {"alder.c01", "u01"});
    ASSERT_EQ(unsteady.status, 0) << unsteady.out;
    const auto ombrel = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"alder.c01", "p01"});
    ASSERT_EQ(ombrel.status, 0) << ombrel.out;

    // The volume accounting closes; the inflow is the storm's and the springs' (acre-feet).
    const std::string messages = e2e::file_text(dir / "alder.bco");
    EXPECT_LT(std::fabs(e2e::percent_error(messages)), 0.5) << messages;

    // The HDF5 rows: the first section carries the storm at every step; after two hours of the
    // base flow the last carries it with the springs' 30 cfs.
    const std::string series = "/Output Blocks/Output Block #1/Unsteady/Unsteady Time Series";
    const hdf_test::File hdf((dir / "alder.p01.HDF5").string());
    ASSERT_TRUE(hdf.ok());
    std::vector<double> time = hdf.doubles(series + "/Time");
    time.resize(
        std::size_t(hdf.attribute_ints(series + "/Time", "Number of actual Time Steps").at(0)));
    const std::vector<float> xs = hdf.floats(series + "/Cross Sections/Cross Section Variables");
    ASSERT_EQ(xs.size() % (6 * 2), 0u);
    int rows = 0;
    for (std::size_t t = 0; t < time.size(); ++t) {
        if (time[t] < 0) continue;
        ++rows;
        ASSERT_NEAR(xs[(t * 6 + 0) * 2 + 1], storm(time[t]), 0.5) << "at " << time[t] << " h";
    }
    EXPECT_EQ(rows, 12 * 30 + 1) << "a row every 2 minutes from 0 to 12 hours";
    EXPECT_EQ(time.back(), 12.0);
    EXPECT_NEAR(xs[((time.size() - 1) * 6 + 5) * 2 + 1], 330, 330 * 0.02);

    // The Tov file: the flow hydrograph of the first section every 10 minutes, the storm's.
    const tovtest::TovReader tov((dir / "alder.tov").string());
    tovtest::Record rec;
    ASSERT_TRUE(tov.record("/ALDER BROOK LOWER/3000/FLOW/15MAR2023/10MIN/STORM12/", rec));
    tovtest::SeriesBlock block;
    ASSERT_TRUE(tovtest::decode_block(rec, block));
    // A block of 10-minute values holds a day: value k lies k intervals after its 00:00, and the
    // run starts at 06:00.
    const long start = 36;
    for (long j = 0; j <= 72; ++j)
        ASSERT_NEAR(block.values.at(std::size_t(start + j - 1)), storm(j / 6.0), 0.5)
            << "at " << j * 10 << " minutes";
}
#endif
