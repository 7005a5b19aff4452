// The HDF5 results file of a steady run: every example run in both builds writes
// base + "P" + tail + ".SN.HDF5" beside its input; the test opens it with the HDF5 library and
// checks its group tree, the shape of the section values (one row per profile), their
// attributes, and that each section's water surface, flow and energy are those of the steady
// results file, read by the test's own reader of its layout.
#include "tests/output/hdf_reader.hpp"
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <hdf5.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string BLOCK = "/Output Blocks/Output Block #1";
const std::string SECTIONS = BLOCK + "/Steady/Steady Profiles/Cross Sections";

// A real dataset of the file: its path, shape, fill value and values.
struct RealDataset {
    std::string path;
    std::vector<hsize_t> dims;
    double fill = 0;
    std::vector<double> values;
};

struct HdfRun {
    test_child::Result result;
    std::vector<RealDataset> reals; // every real dataset
    std::vector<std::string> format_version, run_time;
    results_test::ResultsFile results{""};
    bool hdf_exists = false;
    std::vector<float> values;       // "Cross Section Variables"
    std::vector<hsize_t> dims;       // its shape
    std::vector<std::int32_t> nodes; // "Node Indices"
    std::vector<std::string> names;  // "Profile Names"
    std::vector<std::string> variables, info;
    bool tree = false;
};

std::vector<std::string> attribute_texts(hid_t file, const std::string& object,
                                         const std::string& name) {
    std::vector<std::string> out;
    const hid_t a = H5Aopen_by_name(file, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
    if (a < 0) return out;
    const hid_t t = H5Aget_type(a);
    const hid_t s = H5Aget_space(a);
    const std::size_t n = H5Tget_size(t);
    const hssize_t count = H5Sget_simple_extent_npoints(s);
    std::string buffer(std::size_t(count) * n, ' ');
    H5Aread(a, t, buffer.data());
    for (hssize_t i = 0; i < count; ++i) {
        std::string x = buffer.substr(std::size_t(i) * n, n);
        while (!x.empty() && x.back() == ' ') x.pop_back();
        out.push_back(x);
    }
    H5Sclose(s);
    H5Tclose(t);
    H5Aclose(a);
    return out;
}

const RealDataset* find_real(const HdfRun& r, const std::string& path) {
    for (const RealDataset& d : r.reals)
        if (d.path == path) return &d;
    return nullptr;
}

void read_hdf(const std::string& path, HdfRun& r) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0) return;
    r.hdf_exists = true;
    r.tree = true;
    for (const std::string& g :
         {std::string("/Header"), std::string("/Header/Geometry/Nodes"),
          std::string("/Output Blocks"), BLOCK, BLOCK + "/Geometry/Nodes/Cross Sections",
          BLOCK + "/Steady", BLOCK + "/Steady/Steady Profiles", SECTIONS})
        r.tree = r.tree && H5Lexists(f, g.c_str(), H5P_DEFAULT) > 0;
    const std::string csv = SECTIONS + "/Cross Section Variables";
    const hid_t d = H5Dopen2(f, csv.c_str(), H5P_DEFAULT);
    if (d >= 0) {
        const hid_t s = H5Dget_space(d);
        r.dims.resize(std::size_t(H5Sget_simple_extent_ndims(s)));
        H5Sget_simple_extent_dims(s, r.dims.data(), nullptr);
        r.values.resize(std::size_t(H5Sget_simple_extent_npoints(s)));
        H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, r.values.data());
        H5Sclose(s);
        H5Dclose(d);
    }
    const std::string indices = BLOCK + "/Geometry/Nodes/Cross Sections/Node Indices";
    const hid_t ni = H5Dopen2(f, indices.c_str(), H5P_DEFAULT);
    if (ni >= 0) {
        const hid_t s = H5Dget_space(ni);
        r.nodes.resize(std::size_t(H5Sget_simple_extent_npoints(s)));
        H5Dread(ni, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, r.nodes.data());
        H5Sclose(s);
        H5Dclose(ni);
    }
    const std::string names = BLOCK + "/Steady/Steady Profiles/Profile Names";
    const hid_t pn = H5Dopen2(f, names.c_str(), H5P_DEFAULT);
    if (pn >= 0) {
        const hid_t t = H5Dget_type(pn);
        const hid_t s = H5Dget_space(pn);
        const std::size_t n = H5Tget_size(t);
        const hssize_t count = H5Sget_simple_extent_npoints(s);
        std::string buffer(std::size_t(count) * n, ' ');
        H5Dread(pn, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
        for (hssize_t i = 0; i < count; ++i) {
            std::string x = buffer.substr(std::size_t(i) * n, n);
            while (!x.empty() && x.back() == ' ') x.pop_back();
            r.names.push_back(x);
        }
        H5Sclose(s);
        H5Tclose(t);
        H5Dclose(pn);
    }
    r.variables = attribute_texts(f, csv, "Variables");
    r.info = attribute_texts(f, "/Header", "Information");
    H5Fclose(f);
    const hdf_test::File file(path);
    r.format_version = file.attribute_texts("/Header", "File Format Version");
    r.run_time = file.attribute_texts("/Header", "Run Date Time ISO 8601");
    for (const std::string& d : file.datasets()) {
        if (file.type(d).cls != H5T_FLOAT) continue;
        r.reals.push_back({d, file.shape(d).dims, file.fill_value(d), file.doubles(d)});
    }
}

HdfRun run(const std::string& program, const fixture::Model& m) {
    const test_run::RunDir dir("steady_hdf");
    HdfRun r;
    r.result = test_run::run_model(program, dir, m);
    r.results = results_test::ResultsFile((dir / "model.O01").string());
    read_hdf((dir / "model.P01.SN.HDF5").string(), r);
    return r;
}

constexpr double NO_VALUE = 3.4e38;

// What every steady HDF5 file holds whatever the model: the layout's version and the run's time
// for readers; the no-value wherever no computation wrote, so that nothing unwritten reads as a
// computed zero.
void check_nothing_unwritten_reads_as_a_value(const HdfRun& r) {
    EXPECT_EQ(r.format_version, std::vector<std::string>{"1.0"});
    ASSERT_EQ(r.run_time.size(), 1u);
    EXPECT_TRUE(std::regex_match(r.run_time[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << r.run_time[0];
    {
        // The run was a moment ago, on this machine's local clock.
        std::tm t{};
        std::istringstream in(r.run_time[0]);
        in >> std::get_time(&t, "%Y-%m-%dT%H:%M:%S");
        t.tm_isdst = -1;
        const double age = std::difftime(std::time(nullptr), std::mktime(&t));
        EXPECT_GE(age, -5.0) << r.run_time[0];
        EXPECT_LT(age, 600.0) << r.run_time[0];
    }
    ASSERT_FALSE(r.reals.empty());
    for (const RealDataset& d : r.reals) {
        EXPECT_EQ(float(d.fill), float(NO_VALUE)) << d.path;
        // No computation gives a bridge's own rows.
        if (d.path.find("/Bridges/") != std::string::npos) {
            for (double v : d.values) ASSERT_EQ(float(v), float(NO_VALUE)) << d.path;
        }
    }
    if (const RealDataset* seg = find_real(r, SECTIONS + "/Segment Variables")) {
        ASSERT_EQ(seg->dims.size(), 3u);
        ASSERT_EQ(seg->dims[2], 22u);
        // "Std Stp Case" has no writer.
        for (std::size_t i = 5; i < seg->values.size(); i += 22)
            EXPECT_EQ(float(seg->values[i]), float(NO_VALUE)) << i;
    }
}

TEST(SteadyHdf, ExamplesWriteTheirProfilesIntoTheResultsFile) {
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM})
        for (const examples::Example& ex : examples::all()) {
            SCOPED_TRACE(std::string(program) + " " + ex.path);
            const HdfRun r = run(program, ex.model);
            ASSERT_TRUE(r.result.exited && r.result.status == 0) << r.result.out << r.result.err;
            ASSERT_TRUE(r.hdf_exists);
            EXPECT_TRUE(r.tree);
            check_nothing_unwritten_reads_as_a_value(r);
            ASSERT_GE(r.info.size(), 8u);
            EXPECT_EQ(r.info[7], "Steady Flow Analysis");
            // The locations are the cross sections in node order.
            std::vector<std::int32_t> sections;
            for (int k = 1; k <= r.results.nodes; ++k)
                if (r.results.index[std::size_t(k - 1)].type == 1) sections.push_back(k);
            EXPECT_EQ(r.nodes, sections);
            const std::size_t P = ex.model.profiles.size(), L = sections.size();
            ASSERT_EQ(r.dims, (std::vector<hsize_t>{P, L, 34}));
            ASSERT_EQ(r.names.size(), P);
            for (std::size_t p = 0; p < P; ++p) EXPECT_EQ(r.names[p], ex.model.profiles[p].name);
            ASSERT_EQ(r.variables.size(), 68u);
            EXPECT_EQ(r.variables[0], "WSEL");
            EXPECT_EQ(r.variables[2], "Q");
            EXPECT_EQ(r.variables[4], "EG");
            for (std::size_t p = 1; p <= P; ++p)
                for (std::size_t c = 1; c <= L; ++c) {
                    const int node = sections[c - 1];
                    const float* row = r.values.data() + ((p - 1) * L + c - 1) * 34;
                    EXPECT_EQ(row[0], r.results.ws(node, int(p))) << "node " << node;
                    EXPECT_EQ(row[1], r.results.flow(node, int(p))) << "node " << node;
                    EXPECT_EQ(row[2], r.results.eg(node, int(p))) << "node " << node;
                }
        }
}

// The segment values of the prismatic channel, each under its own name, against sums over the
// sections' own values: from a segment down to the end of the reach, the channel volume and
// surface area (acre-feet, acres), the travel time (hours) and the channel length.
TEST(SteadyHdf, SegmentValuesStandUnderTheirNames) {
    const HdfRun r = run(STEADY_PROGRAM, examples::prismatic());
    ASSERT_TRUE(r.result.exited && r.result.status == 0) << r.result.out;
    const RealDataset* seg = find_real(r, SECTIONS + "/Segment Variables");
    const RealDataset* xs = find_real(r, SECTIONS + "/Cross Section Variables");
    ASSERT_TRUE(seg && xs);
    const std::size_t P = 3, L = 11, S = 10;
    ASSERT_EQ(seg->dims, (std::vector<hsize_t>{P, S, 22}));
    constexpr double LENGTH = 500, ACRE = 43560;
    auto section = [&](std::size_t p, std::size_t c, int name) {
        return xs->values[(p * L + c) * 34 + std::size_t(name - 1)];
    };
    auto segment = [&](std::size_t p, std::size_t k, int name) {
        return seg->values[(p * S + k) * 22 + std::size_t(name - 1)];
    };
    for (std::size_t p = 0; p < P; ++p) {
        double volume = 0, surface = 0, time = 0;
        for (std::size_t k = S; k-- > 0;) {
            volume += (section(p, k, 28) + section(p, k + 1, 28)) / 2 * LENGTH / ACRE;
            surface += (section(p, k, 34) + section(p, k + 1, 34)) / 2 * LENGTH / ACRE;
            time += LENGTH / ((section(p, k, 13) + section(p, k + 1, 13)) / 2) / 3600;
            SCOPED_TRACE("profile " + std::to_string(p + 1) + " segment " + std::to_string(k + 1));
            EXPECT_NEAR(segment(p, k, 7), volume, 1e-4 * volume);    // "Volume"
            EXPECT_NEAR(segment(p, k, 9), volume, 1e-4 * volume);    // "Vol Chan"
            EXPECT_NEAR(segment(p, k, 12), time, 1e-4 * time);       // "Trvl Time Chan"
            EXPECT_NEAR(segment(p, k, 15), surface, 1e-4 * surface); // "Surface Area Ch"
            EXPECT_EQ(segment(p, k, 17), LENGTH * double(S - k));    // "Culm Channel Length"
            EXPECT_NEAR(segment(p, k, 18), 0.001, 1e-6);             // "Channel Slope"
            EXPECT_EQ(segment(p, k, 22), 0.0);                       // "Ice Vol Right"
        }
    }
}

// A levee breach in the lateral example (a post-processing run, which a breach needs): the
// structure's "Levee Breaching" rows, which no writer fills, read as no value, as a bridge's own
// rows do; the structure's own variables are written.
TEST(SteadyHdf, ABreachReadsAsNoValueWhereNoWriterFillsIt) {
    fixture::Model m = examples::lateral_weir();
    m.post_processing = true;
    fixture::LeveeBreach b;
    b.node = 4; // the lateral structure, after the basin and two sections
    b.reals[0] = 300;
    b.profiles.assign(m.profiles.size(), {{40, 104, 2, 2, 0}, false});
    m.breaches = {b};
    const HdfRun r = run(STEADY_PROGRAM, m);
    ASSERT_TRUE(r.result.exited && r.result.status == 0) << r.result.out << r.result.err;
    check_nothing_unwritten_reads_as_a_value(r);
    const std::string lateral =
        BLOCK +
        "/Post Process/Post Process Profiles/Lateral Structures/Cottonwood River Main 2400/";
    const RealDataset* breach = find_real(r, lateral + "Levee Breaching");
    ASSERT_TRUE(breach);
    EXPECT_EQ(breach->dims, (std::vector<hsize_t>{m.profiles.size(), 7}));
    for (double v : breach->values) ASSERT_EQ(float(v), float(NO_VALUE));
    const RealDataset* vars = find_real(r, lateral + "Lateral Structure Variables");
    ASSERT_TRUE(vars);
    ASSERT_EQ(vars->dims.size(), 2u);
    for (std::size_t p = 0; p < m.profiles.size(); ++p) {
        const double total = vars->values[p * vars->dims[1]];
        EXPECT_NE(float(total), float(NO_VALUE)) << "profile " << p + 1;
        EXPECT_GE(total, 0.0);
    }
}

// A transport-capacity run computes its profiles as a steady run does before it computes the
// capacities: each section's row holds the water surface the profile gave it (the one given for
// it, but at the downstream boundary the normal depth the boundary asks for), and the steps
// between the sections fill the segment rows.
TEST(SteadyHdf, ACapacityRunWritesTheRowsOfItsProfiles) {
    const fixture::Model m = examples::sediment_capacity();
    ASSERT_TRUE(m.sediment_capacity);
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        SCOPED_TRACE(program);
        const HdfRun r = run(program, m);
        ASSERT_TRUE(r.result.exited && r.result.status == 0) << r.result.out;
        ASSERT_TRUE(r.hdf_exists);
        check_nothing_unwritten_reads_as_a_value(r);
        const std::size_t P = m.profiles.size(), L = m.ws_changes.size();
        ASSERT_EQ(r.dims, (std::vector<hsize_t>{P, L, 34}));
        for (std::size_t p = 0; p < P; ++p) {
            const double q = m.profiles[p].flows[0].flow;
            // Manning's normal depth of the trapezoid (60 ft bottom, sides 2:1, n 0.03) on the
            // boundary's slope, above the last section's invert at 50 ft.
            double lo = 0.01, hi = 50;
            for (int i = 0; i < 200; ++i) {
                const double y = 0.5 * (lo + hi);
                const double a = 60 * y + 2 * y * y, wp = 60 + 2 * y * std::sqrt(5.0);
                (1.486 / 0.03 * a * std::pow(a / wp, 2.0 / 3.0) * std::sqrt(0.0015) < q ? lo : hi) =
                    y;
            }
            for (std::size_t c = 0; c < L; ++c) {
                const float* row = r.values.data() + (p * L + c) * 34;
                if (c + 1 < L) {
                    EXPECT_EQ(row[0], float(m.ws_changes[c].value[p])) << p << " " << c;
                } else {
                    EXPECT_NEAR(row[0], 50 + 0.5 * (lo + hi), 0.01) << p << " " << c;
                }
                EXPECT_EQ(row[1], float(q)) << p << " " << c;
                EXPECT_GT(row[2], row[0]) << "energy above the water surface";
                EXPECT_NEAR(row[9], row[1], 1e-5 * row[1]) << "all flow in the channel";
            }
        }
        const RealDataset* seg = find_real(r, SECTIONS + "/Segment Variables");
        ASSERT_TRUE(seg);
        int values = 0;
        for (double v : seg->values) values += float(v) != float(NO_VALUE);
        EXPECT_GT(values, 0) << "the steps between the sections";
    }
}

} // namespace
