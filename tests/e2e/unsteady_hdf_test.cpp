// The unsteady HDF5 file read the way a user's program would read it: a reader written from the
// file's description in docs/formats.md alone (group and dataset names, shapes, the row count in
// the attribute "Number of actual Time Steps", blank-padded texts), checked on the prismatic
// example against what its flow data hold: the flood hydrograph entering at the first section
// and the pool stage held at the last.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <hdf5.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)

namespace {

const std::string BLOCK = "/Output Blocks/Output Block #1";
const std::string SERIES = BLOCK + "/Unsteady/Unsteady Time Series";

// The reader: whole datasets and attributes of the file, by path.
class UnsteadyHdf {
public:
    explicit UnsteadyHdf(const std::string& path)
        : file_(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)) {}
    ~UnsteadyHdf() {
        if (file_ >= 0) H5Fclose(file_);
    }
    bool open() const { return file_ >= 0; }

    std::vector<hsize_t> shape(const std::string& dataset) const {
        const hid_t d = H5Dopen2(file_, dataset.c_str(), H5P_DEFAULT);
        const hid_t s = H5Dget_space(d);
        std::vector<hsize_t> dims(std::size_t(std::max(H5Sget_simple_extent_ndims(s), 0)));
        H5Sget_simple_extent_dims(s, dims.data(), nullptr);
        H5Sclose(s);
        H5Dclose(d);
        return dims;
    }
    // The first `rows` rows of a dataset (all when rows is 0), as doubles, row after row.
    std::vector<double> reals(const std::string& dataset, hsize_t rows = 0) const {
        const std::vector<hsize_t> dims = shape(dataset);
        std::vector<hsize_t> count = dims;
        if (rows > 0) count[0] = rows;
        std::size_t n = 1;
        for (const hsize_t c : count) n *= std::size_t(c);
        std::vector<double> v(n);
        const hid_t d = H5Dopen2(file_, dataset.c_str(), H5P_DEFAULT);
        const hid_t file_space = H5Dget_space(d);
        const std::vector<hsize_t> start(dims.size(), 0);
        H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start.data(), nullptr, count.data(),
                            nullptr);
        const hid_t memory = H5Screate_simple(int(count.size()), count.data(), nullptr);
        EXPECT_GE(H5Dread(d, H5T_NATIVE_DOUBLE, memory, file_space, H5P_DEFAULT, v.data()), 0)
            << dataset;
        H5Sclose(memory);
        H5Sclose(file_space);
        H5Dclose(d);
        return v;
    }
    std::vector<int> ints(const std::string& dataset) const {
        const std::vector<double> r = reals(dataset);
        return std::vector<int>(r.begin(), r.end());
    }
    // Fixed-length texts, blanks on the right removed.
    std::vector<std::string> texts(const std::string& object, const std::string& attribute = "") {
        const hid_t o = H5Oopen(file_, object.c_str(), H5P_DEFAULT);
        const bool of_attribute = !attribute.empty();
        const hid_t a = of_attribute ? H5Aopen(o, attribute.c_str(), H5P_DEFAULT) : o;
        const hid_t type = of_attribute ? H5Aget_type(a) : H5Dget_type(a);
        const hid_t space = of_attribute ? H5Aget_space(a) : H5Dget_space(a);
        const std::size_t width = H5Tget_size(type);
        const std::size_t n = std::size_t(H5Sget_simple_extent_npoints(space));
        std::string buffer(width * n, ' ');
        if (of_attribute)
            H5Aread(a, type, buffer.data());
        else
            H5Dread(a, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) {
            std::string t = buffer.substr(i * width, width);
            t.erase(t.find_last_not_of(' ') + 1);
            out.push_back(t);
        }
        H5Sclose(space);
        H5Tclose(type);
        if (of_attribute) H5Aclose(a);
        H5Oclose(o);
        return out;
    }
    int int_attribute(const std::string& object, const std::string& attribute) {
        const hid_t o = H5Oopen(file_, object.c_str(), H5P_DEFAULT);
        const hid_t a = H5Aopen(o, attribute.c_str(), H5P_DEFAULT);
        int v = -1;
        H5Aread(a, H5T_NATIVE_INT, &v);
        H5Aclose(a);
        H5Oclose(o);
        return v;
    }

private:
    hid_t file_;
};

// The flood hydrograph of the example's flow data: 1000 cfs, 5000 at six hours, 1000 again at
// eighteen, linear between.
double inflow(double hours) {
    if (hours <= 6) return 1000 + 4000 * hours / 6;
    if (hours <= 18) return 5000 - 4000 * (hours - 6) / 12;
    return 1000;
}

} // namespace

TEST(UnsteadyHdf, AReaderFromTheFileDescriptionReadsTheExamplesStagesAndFlows) {
    const test_run::RunDir dir("uns_hdf_reader");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    const e2e::UnsteadyRun run = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(run.finished()) << run.fendle.out << run.unsteady.out;

    UnsteadyHdf hdf((dir / "model.p01.HDF5").string());
    ASSERT_TRUE(hdf.open());
    EXPECT_EQ(hdf.texts("/Header", "Solution").at(0), "Unsteady Program Exited Normally");
    const std::vector<std::string> info = hdf.texts("/Header", "Information");
    ASSERT_EQ(info.size(), 22u);
    EXPECT_EQ(info[16], "Starting Date & Time");
    EXPECT_EQ(info[17], "01JAN2024 0000");

    // The sections, in column order: river, reach and station of each, the stations of the
    // example's reach from 5000 down to 0.
    const std::vector<std::string> sections =
        hdf.texts(BLOCK + "/Geometry/Nodes/Cross Sections/Number River Reach Station");
    const std::vector<int> nodes = hdf.ints(BLOCK + "/Geometry/Nodes/Cross Sections/Node Indices");
    ASSERT_EQ(sections.size(), 11u);
    ASSERT_EQ(nodes.size(), 11u);
    for (std::size_t x = 0; x < sections.size(); ++x) {
        EXPECT_EQ(nodes[x], int(x) + 1);
        EXPECT_EQ(std::stoi(sections[x].substr(0, 5)), nodes[x]);
        EXPECT_EQ(sections[x].substr(6, 16), "Prismatic Creek ");
        EXPECT_EQ(std::stoi(sections[x].substr(40, 8)), 5000 - 500 * int(x)) << sections[x];
    }

    // The rows of the steps computed, one a minute up to the end of the day.
    const int T = hdf.int_attribute(SERIES + "/Time", "Number of actual Time Steps");
    ASSERT_GT(T, 1440);
    ASSERT_GE(hdf.shape(SERIES + "/Time").at(0), hsize_t(T));
    const std::vector<double> time = hdf.reals(SERIES + "/Time", hsize_t(T));
    EXPECT_EQ(time.back(), 24.0);
    const auto zero = std::find_if(time.begin(), time.end(), [](double t) { return t >= 0; });
    ASSERT_NE(zero, time.end());
    EXPECT_NEAR(*zero, 0.0, 1e-9);
    EXPECT_EQ(time.end() - zero, 1441) << "a row a minute from 0 to 24 hours";
    // Each row's time is its minute of the run divided once, not the sum of the minutes before
    // it (which drifts to 23.99999999999992 h by the end of the day): a reader finds 6 h and 24 h
    // as they are written.
    for (std::size_t t = std::size_t(zero - time.begin()); t < time.size(); ++t)
        ASSERT_EQ(time[t], double(t - std::size_t(zero - time.begin())) / 60) << "row " << t;
    for (auto t = time.begin(); t != zero; ++t)
        ASSERT_EQ(*t, double(-(zero - t)) / 60) << "warm-up row " << (t - time.begin());

    // Stage and flow of every section at every row: the flood enters at the first section, the
    // pool holds the last at 110 ft.
    const std::vector<double> values =
        hdf.reals(SERIES + "/Cross Sections/Cross Section Variables", hsize_t(T));
    ASSERT_EQ(values.size(), std::size_t(T) * 11 * 2);
    const auto stage = [&](std::size_t t, std::size_t x) { return values[(t * 11 + x) * 2]; };
    const auto flow = [&](std::size_t t, std::size_t x) { return values[(t * 11 + x) * 2 + 1]; };
    for (std::size_t t = std::size_t(zero - time.begin()); t < time.size(); ++t) {
        ASSERT_NEAR(flow(t, 0), inflow(time[t]), 0.05) << "at " << time[t] << " hours";
        ASSERT_NEAR(stage(t, 10), 110.0, 1e-4) << "at " << time[t] << " hours";
        for (std::size_t x = 0; x < 11; ++x) {
            // Every stage lies above the channel's bed (100 ft at the last section, 0.5 ft a
            // section higher upstream) and below a bank-full flood's 10 ft of depth.
            ASSERT_GT(stage(t, x), 100.0 + 0.5 * double(10 - x)) << x;
            ASSERT_LT(stage(t, x), 120.0) << x;
        }
    }

    // The extremes of each section are those of its rows: the highest stage of any row, and
    // the stage and flow of the row of the time it names.
    const std::vector<double> extremes =
        hdf.reals(BLOCK + "/Unsteady/Summary Output/Cross Sections/Maximum and Minimum");
    ASSERT_EQ(extremes.size(), std::size_t(11 * 4 * 3));
    for (std::size_t x = 0; x < 11; ++x) {
        const double* max_stage = &extremes[x * 12];
        double highest = -1e9;
        for (std::size_t t = std::size_t(zero - time.begin()); t < time.size(); ++t)
            highest = std::max(highest, stage(t, x));
        EXPECT_NEAR(max_stage[0], highest, 1e-3) << "section " << x;
        const auto at = std::find_if(time.begin(), time.end(),
                                     [&](double t) { return std::fabs(t - max_stage[2]) < 1e-4; });
        ASSERT_NE(at, time.end()) << "section " << x << ": no row at " << max_stage[2];
        const std::size_t row = std::size_t(at - time.begin());
        EXPECT_NEAR(stage(row, x), max_stage[0], 1e-3) << "section " << x;
        EXPECT_NEAR(flow(row, x), max_stage[1], 0.05) << "section " << x;
    }
    // The flood's peak of 5000 cfs enters at six hours.
    EXPECT_NEAR(extremes[2 * 3 + 1], 5000.0, 0.05);
    EXPECT_NEAR(extremes[2 * 3 + 2], 6.0, 1e-4);
}

#endif
