// The HDF5 results file of a steady run: every example run in both builds writes
// base + "P" + tail + ".SN.HDF5" beside its input; the test opens it with the HDF5 library and
// checks its group tree, the shape of the section values (one row per profile), their
// attributes, and that each section's water surface, flow and energy are those of the steady
// results file, read by the test's own reader of its layout.
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <hdf5.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string BLOCK = "/Output Blocks/Output Block #1";
const std::string SECTIONS = BLOCK + "/Steady/Steady Profiles/Cross Sections";

struct HdfRun {
    test_child::Result result;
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
}

HdfRun run(const std::string& program, const fixture::Model& m) {
    const test_run::RunDir dir("steady_hdf");
    HdfRun r;
    r.result = test_run::run_model(program, dir, m);
    r.results = results_test::ResultsFile((dir / "model.O01").string());
    read_hdf((dir / "model.P01.SN.HDF5").string(), r);
    return r;
}

TEST(SteadyHdf, ExamplesWriteTheirProfilesIntoTheResultsFile) {
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM})
        for (const examples::Example& ex : examples::all()) {
            SCOPED_TRACE(std::string(program) + " " + ex.path);
            const HdfRun r = run(program, ex.model);
            ASSERT_TRUE(r.result.exited && r.result.status == 0) << r.result.out << r.result.err;
            ASSERT_TRUE(r.hdf_exists);
            EXPECT_TRUE(r.tree);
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

} // namespace
