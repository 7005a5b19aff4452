// The unsteady program's values in the HDF5 results file, as the solver hands them over at each
// output time, read back through the HDF5 library:
// the stage and flow of each location's computation section at every output time (the no-value
// for a location without one) and no row beyond the last, and the running extremes of the
// summary table.
#include "hdf_reader.hpp"
#include "output/hdf_file.hpp"
#include "output/hdf_output.hpp"
#include "output/hdf_write.hpp"
#include "output_fixture.hpp"
#include "runtime/module_store.hpp"

#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/hdf_settings.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/solver/output_values.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

namespace {

using namespace output_test;
using hdf_test::File;

const std::string BLOCK1 = "/Output Blocks/Output Block #1";
const std::string SERIES1 = BLOCK1 + "/Unsteady/Unsteady Time Series";
constexpr float NO_VALUE = 3.4e38f;

// The model's first eight section nodes are computation sections 1 to 8; the last one (node 15)
// is none.
constexpr int SECTIONS_COMPUTED = 8;

class UnsteadyValues : public ::testing::Test {
protected:
    void SetUp() override {
        job = build_model(Run::UNSTEADY);
        MOD_CCOMP::store.reset();
        MD_CCOMP_INIT_NCS(SECTIONS_COMPUTED, SECTIONS_COMPUTED, 0);
        MOD_KIRO::store.reset();
        ALLOC_NODE2ICS(NODES);
        for (int c = 0; c < SECTIONS_COMPUTED; ++c) MOD_KIRO::store().NODE_XS(SECTIONS[c]) = c + 1;
    }
    void TearDown() override {
        rt::reset_all_modules();
        reset_all();
    }
    static float stage(int k, int r) { return 100.0f + k + 0.25f * r; }
    static float flow(int k, int r) { return 1000.0f * (r + 1) + k; }
    // Output time r: the stages and flows of the sections and their extremes so far.
    static void output_time(int r) {
        auto& m = MOD_CCOMP::store();
        for (int k = 1; k <= SECTIONS_COMPUTED; ++k) {
            m.Z_N(k) = stage(k, r);
            m.Q_N(k) = flow(k, r);
            m.Z_MAX(k) = stage(k, r), m.Q_AT_Z_MAX(k) = flow(k, r), m.T_Z_MAX(k) = Real(r);
            m.Z_MIN(k) = stage(k, 0), m.Q_AT_Z_MIN(k) = flow(k, 0), m.T_Z_MIN(k) = 0;
            m.Q_MAX(k) = flow(k, r) + 1, m.Z_AT_Q_MAX(k) = stage(k, r) + 1, m.T_Q_MAX(k) = r + 0.5f;
            m.Q_MIN(k) = -Real(k), m.Z_AT_Q_MIN(k) = Real(k), m.T_Q_MIN(k) = -1;
        }
        const std::string date_time = "01JAN2000 0" + std::to_string(r) + ":00:00";
        HDF_OUTPUT_TIME({R8(r), false, date_time}, unsteady_output_values());
    }
    TempDir dir;
    JobControl job;
};

TEST_F(UnsteadyValues, RowsHoldEachLocationsStageAndFlowAndNoRowBeyondTheLast) {
    start_output(job, dir);
    for (int r = 0; r < 3; ++r) output_time(r);
    HDF_UN_FINISH(unsteady_output_values());
    CLOSE_HDF();

    // A location without a computation section holds the no-value.
    File f(MOD_DATA.hdf_file);
    const auto un = f.floats(SERIES1 + "/Cross Sections/Cross Section Variables");
    const std::size_t L = SECTIONS.size();
    ASSERT_EQ(un.size(), 3 * L * 2);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < L; ++c) {
            const std::size_t at = (r * L + c) * 2;
            const int k = int(c) + 1;
            const bool computed = k <= SECTIONS_COMPUTED;
            EXPECT_EQ(un[at], computed ? stage(k, int(r)) : NO_VALUE) << "row " << r << " " << c;
            EXPECT_EQ(un[at + 1], computed ? flow(k, int(r)) : NO_VALUE) << "row " << r << " " << c;
        }
    EXPECT_EQ(f.doubles(SERIES1 + "/Time"), (std::vector<double>{0, 1, 2}));

    // The table of extremes: [location][event][quantity], as the last output time left them.
    const auto mm =
        f.floats(BLOCK1 + "/Unsteady/Summary Output/Cross Sections/Maximum and Minimum");
    ASSERT_EQ(mm.size(), L * 4 * 3);
    for (std::size_t c = 0; c < L; ++c) {
        const int k = int(c) + 1;
        const float want[4][3] = {{stage(k, 2), flow(k, 2), 2.0f},         // at the highest stage
                                  {stage(k, 0), flow(k, 0), 0.0f},         // at the lowest stage
                                  {stage(k, 2) + 1, flow(k, 2) + 1, 2.5f}, // at the highest flow
                                  {float(k), -float(k), -1.0f}};           // at the lowest flow
        for (int e = 0; e < 4; ++e)
            for (int q = 0; q < 3; ++q)
                EXPECT_EQ(mm[c * 12 + std::size_t(e * 3 + q)],
                          k <= SECTIONS_COMPUTED ? want[e][q] : NO_VALUE)
                    << "location " << c << " event " << e + 1 << " quantity " << q + 1;
    }
}

// What the solver hands over: a node's values through its computation section, the no-value
// for a node without one, beyond the node map or of a variable not given; and the packing of a
// block's value buffer from it.
TEST_F(UnsteadyValues, ANodesValuesComeFromItsComputationSection) {
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= SECTIONS_COMPUTED; ++k) m.Z_N(k) = Real(k), m.Q_N(k) = Real(-k);
    m.Q_N(2) = std::numeric_limits<Real>::quiet_NaN();
    m.T_Q_MIN(1) = 11, m.T_Q_MIN(4) = 44;
    const HdfEngineValues v = unsteady_output_values();
    EXPECT_EQ(v.unsteady.value(1, SECTIONS[2]), 3.0f);
    EXPECT_EQ(v.unsteady.value(2, SECTIONS[2]), -3.0f);
    EXPECT_EQ(v.unsteady.value(2, SECTIONS[1]), NO_VALUE) << "not a number";
    EXPECT_EQ(v.unsteady.value(1, 15), NO_VALUE) << "no computation section";
    EXPECT_EQ(v.unsteady.value(1, NODES + 1), NO_VALUE) << "beyond the node map";
    EXPECT_EQ(v.unsteady.value(1, 0), NO_VALUE);
    EXPECT_EQ(v.unsteady.value(3, SECTIONS[2]), NO_VALUE) << "no third variable";
    EXPECT_EQ(v.extremes.value(max_min_variable(3, 4), SECTIONS[0]), 11.0f);
    EXPECT_EQ(v.extremes.value(max_min_variable(3, 4), SECTIONS[3]), 44.0f);
    EXPECT_EQ(v.extremes.value(13, SECTIONS[0]), NO_VALUE);
    EXPECT_FALSE(v.sections.given());

    Mat2<R4> buffer(3, 4);
    buffer.fill(7.0f);
    HdfBlock block;
    block.loc.assign(3, 0);
    block.loc(1) = SECTIONS[2]; // section 3
    block.loc(2) = 15;          // no computation section
    block.loc(3) = SECTIONS[1]; // section 2
    block.n_loc = 3;
    const Fix1<std::int32_t, 2> variables{1, 2};
    HDF_PACK(v.unsteady, block, 2, Span1<const std::int32_t>(variables), buffer);
    const float want[4][3] = {{3, -3, 0}, {NO_VALUE, NO_VALUE, 0}, {2, NO_VALUE, 0}, {0, 0, 0}};
    for (int c = 1; c <= 4; ++c)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(buffer(j, c), want[c - 1][j - 1]) << c << " " << j;
}

TEST_F(UnsteadyValues, RunSettingsReachTheOutputSetUpAndWarmUpStepsGetRows) {
    MOD_UN_SETTINGS::store.reset();
    un_file_names("/runs/model.c01", "u03");
    auto& s = MOD_UN_SETTINGS::store();
    s.hdf5_output = true;
    s.project_name = "Project";
    s.plan_name = "Plan";
    s.plan_id = "P1";
    s.start_date_text = "01JAN2000";
    s.start_time_text = "0000";
    s.end_date_text = "02JAN2000";
    s.end_time_text = "0000";
    US_CLOCK::data().computation_interval = 1;
    s.hydro_interval = 0.25;
    s.profile_interval = 6;
    s.warmup_steps = 35;
    unsteady_hdf_settings();
    EXPECT_TRUE(bool(MOD_HDF_OUTPUT.on));
    EXPECT_FALSE(bool(MOD_HDF_OUTPUT.header.two_block));
    EXPECT_EQ(MOD_DATA.hdf_file, "/runs/model.p03.HDF5");
    EXPECT_EQ(MOD_DATA.short_id, "P1");
    EXPECT_EQ(MOD_UN_DATA.computation_interval, 1.0);
    EXPECT_EQ(MOD_UN_DATA.detail_interval, 6.0);
    EXPECT_EQ(MOD_UN_DATA.warmup_rows, 34) << "the last warm-up step ends at time 0";
    MOD_DATA.hdf_file = dir.file("model.p03.HDF5");
    JOBINIT_HDF(job, MOD_HDF_OUTPUT.header);
    // 24 hourly times, the first, and the warm-up steps before it (a margin of 20 at least).
    EXPECT_EQ(MOD_HDF_OUTPUT.block(1).row_capacity, 24 + 1 + 34);
    CLOSE_HDF();
    rt::reset_all_modules();
}

TEST_F(UnsteadyValues, RowsGrowPastTheRowsTheBlockWasMadeWith) {
    // Time slicing writes more output times than the window's intervals: nothing is dropped.
    start_output(job, dir);
    const int made = MOD_HDF_OUTPUT.block(1).row_capacity;
    const int times = 2 * made + 7;
    for (int r = 0; r < times; ++r) output_time(r);
    EXPECT_TRUE(shell_test::shown_lines().empty()) << "no block is full";
    EXPECT_GE(MOD_HDF_OUTPUT.block(1).row_capacity, times);
    CLOSE_HDF();

    File f(MOD_DATA.hdf_file);
    const auto time = f.doubles(SERIES1 + "/Time");
    ASSERT_GE(time.size(), std::size_t(times));
    for (std::size_t r = 0; r < time.size(); ++r)
        EXPECT_EQ(time[r], r < std::size_t(times) ? double(r) : 3.4e38) << r;
    EXPECT_EQ(f.attribute_ints(SERIES1 + "/Time", "Number of actual Time Steps"),
              std::vector<std::int32_t>{times});
    const auto un = f.floats(SERIES1 + "/Cross Sections/Cross Section Variables");
    ASSERT_EQ(un.size(), time.size() * SECTIONS.size() * 2);
    const int last = times - 1;
    EXPECT_EQ(un[std::size_t(last) * SECTIONS.size() * 2], stage(1, last));
    // The structures' and rule sets' rows grew with the time rows.
    for (const std::string& rows : {SERIES1 + "/Storage Areas/POND/Storage Area Variables",
                                    SERIES1 + "/Rule Sets/RED UPPER 250/Rule Operations"})
        EXPECT_EQ(f.shape(rows).dims[0], time.size()) << rows;
}

} // namespace
