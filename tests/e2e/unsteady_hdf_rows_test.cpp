// The rows of an unsteady run's HDF5 file, read back with the HDF5 library: every time-series
// dataset of every output block holds exactly the rows the run wrote, as many as its "Number of
// actual Time Steps", each at an output time of the run and none holding the no-value nobody
// wrote. Every unsteady example is run whole (writing its restart file half way), from that
// restart file, and with the option of a second block of profiles; a run that goes unstable
// writes its rows to its end too.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <cmath>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)

namespace {

constexpr float NO_VALUE_FILL = 3.4e38f;
constexpr int WARM_UP = 20; // the examples' warm-up steps, the last of them ending at time 0

// Hours from the start of a "ddMMMyyyy hhmm" window to its end, both in one month.
double window_hours(const std::string& start, const std::string& end) {
    EXPECT_EQ(start.substr(2, 7), end.substr(2, 7)) << "a window within one month";
    auto hours = [](const std::string& t) {
        return 24.0 * std::stoi(t.substr(0, 2)) + std::stoi(t.substr(10, 2)) +
               std::stoi(t.substr(12, 2)) / 60.0;
    };
    return hours(end) - hours(start);
}

struct BlockRows {
    std::string block;
    int rows = 0;                 // its "Number of actual Time Steps"
    std::vector<double> times;    // its "Time" rows
    std::vector<std::string> odd; // what does not hold exactly those rows
};

// The time-series datasets of each output block of an unsteady HDF5 file: every one under the
// block's "Unsteady Time Series" has the block's count of rows (the first dimension), its times
// are increasing output times, and its sections' stages and flows hold no fill value.
std::vector<BlockRows> block_rows(const std::string& file) {
    std::vector<BlockRows> out;
    const hdf_test::File hdf(file);
    EXPECT_TRUE(hdf.ok()) << file;
    const std::vector<std::string> all = hdf.datasets();
    for (const std::string& name : hdf.members("/Output Blocks")) {
        BlockRows b;
        b.block = "/Output Blocks/" + name;
        const std::string series = b.block + "/Unsteady/Unsteady Time Series/";
        const std::string time = series + "Time";
        const std::vector<std::int32_t> steps =
            hdf.attribute_ints(time, "Number of actual Time Steps");
        if (steps.size() != 1) {
            b.odd.push_back(time + " has no count of its rows");
            out.push_back(b);
            continue;
        }
        b.rows = steps[0];
        b.times = hdf.doubles(time);
        for (std::size_t i = 0; i < b.times.size(); ++i)
            if (!(b.times[i] < 1e30) || (i > 0 && !(b.times[i] > b.times[i - 1])))
                b.odd.push_back(time + " row " + std::to_string(i) + ": " +
                                std::to_string(b.times[i]));
        int series_datasets = 0;
        for (const std::string& d : all) {
            if (d.rfind(series, 0) != 0) continue;
            ++series_datasets;
            const hdf_test::Shape s = hdf.shape(d);
            if (s.dims.empty() || s.dims[0] != hsize_t(b.rows))
                b.odd.push_back(d + " has " + (s.dims.empty() ? "no" : std::to_string(s.dims[0])) +
                                " rows");
        }
        if (series_datasets < 2) b.odd.push_back(series + " holds no series beside its times");
        const std::string sections = series + "Cross Sections/Cross Section Variables";
        if (hdf.is_dataset(sections)) {
            const std::vector<float> v = hdf.floats(sections);
            const auto unwritten = std::count(v.begin(), v.end(), NO_VALUE_FILL);
            if (unwritten > 0)
                b.odd.push_back(sections + " holds " + std::to_string(unwritten) +
                                " values nobody wrote");
        }
        out.push_back(b);
    }
    return out;
}

// Runs the model in `dir` and checks its file's blocks: each ends at the window's end (`hours`
// after its start), the first block writing `first_rows` rows when that is given (its every
// step, the warm-up's among them).
void expect_written_rows(const fixture::Model& m, const test_run::RunDir& dir, double hours,
                         int first_rows, std::size_t blocks = 1) {
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished() || r.finished_unstable()) << r.fendle.out << r.unsteady.out;
    const std::vector<BlockRows> found = block_rows((dir / "model.p01.HDF5").string());
    ASSERT_EQ(found.size(), blocks);
    for (const BlockRows& b : found) {
        SCOPED_TRACE(b.block);
        EXPECT_TRUE(b.odd.empty()) << ::testing::PrintToString(b.odd);
        ASSERT_EQ(b.times.size(), std::size_t(b.rows));
        ASSERT_GT(b.rows, 0);
        EXPECT_NEAR(b.times.back(), hours, 1e-6) << "the last row at the window's end";
    }
    if (first_rows > 0) {
        EXPECT_EQ(found[0].rows, first_rows);
    }
}

TEST(UnsteadyHdfRows, EveryExampleWholeFromItsRestartFileAndWithAProfileBlock) {
    constexpr double RESTART_HOUR = 12;
    for (const examples::Example& e : examples::unsteady_examples()) {
        SCOPED_TRACE(e.path);
        fixture::Model m = e.model;
        const fixture::UnsteadyFlow& u = m.unsteady;
        ASSERT_EQ(u.interval, "1MIN");
        const double hours = window_hours(u.start, u.end);
        ASSERT_GT(hours, RESTART_HOUR);
        m.unsteady.hdf5 = true;
        m.unsteady.restart = true;
        m.unsteady.restart_time = RESTART_HOUR;
        const test_run::RunDir whole("hdf_rows_whole");
        {
            SCOPED_TRACE("the whole run");
            expect_written_rows(m, whole, hours, WARM_UP + int(std::lround(hours * 60)));
        }

        // From the restart file: no warm-up, its times from its own start.
        fixture::Model half = m;
        half.unsteady.restart = false;
        half.unsteady.start = u.start.substr(0, 10) + "1200";
        half.unsteady.hotstart_file = "restart.rst";
        const test_run::RunDir second("hdf_rows_hotstart");
        std::filesystem::copy_file(whole / "model.p01.rst", second / "restart.rst");
        {
            SCOPED_TRACE("from the restart file");
            expect_written_rows(half, second, hours - RESTART_HOUR,
                                int(std::lround((hours - RESTART_HOUR) * 60)));
        }
        // With the second block: the hydrographs and the profiles at their own intervals.
        fixture::Model two = m;
        two.unsteady.restart = false;
        two.unsteady.options.push_back("HDF5_TOV");
        two.unsteady.tov_file = "model.tov";
        const test_run::RunDir blocks("hdf_rows_two_blocks");
        {
            SCOPED_TRACE("with a block of profiles");
            expect_written_rows(two, blocks, hours, 0, 2);
        }
    }
}

// A surge of 400000 cfs within twelve minutes through ten-minute steps weighted 0.6: the
// solution fails early and the run goes on to its end, writing the no-value from then on.
TEST(UnsteadyHdfRows, ARunThatWentUnstableHoldsTheRowsOfEveryStepToItsEnd) {
    fixture::Model m = examples::prismatic_flood();
    m.reaches[0].upstream.unsteady.series = {{0, 1000}, {0.2, 400000}, {18, 1000}, {24, 1000}};
    m.unsteady.interval = "10MIN";
    m.unsteady.theta = 0.6;
    m.unsteady.hdf5 = true;
    const test_run::RunDir dir("hdf_rows_unstable");
    expect_written_rows(m, dir, 24, WARM_UP + 24 * 6);
}

} // namespace

#endif
