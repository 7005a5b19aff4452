// A run that fails after a good one, the way a new user meets it: the geometry file given to
// steady by mistake, a typo that puts an elevation beyond any river, a damaged geometry file given
// to fendle. The good run's results stay byte for byte; nothing half written takes their names;
// the message keeps its specified lines and adds one naming the file, the line and the field.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

fs::path example(const std::string& name) {
    const char* root = std::getenv("TEST_SOURCE_DIR");
    return fs::path(root ? root : ".") / "examples" / name;
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The natural example's text with one elevation mistyped.
std::string with_typo(std::string text) {
    const std::string good = "   200.0   209.0   330.0";
    const std::size_t at = text.find(good);
    if (at == std::string::npos) return {};
    return text.replace(at, good.size(), "   200.0    -9e9   330.0");
}

} // namespace

TEST(FailedRun, TheLastGoodResultsSurviveAFailedSteadyRun) {
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        SCOPED_TRACE(program);
        const test_run::RunDir dir("failed_run");
        fs::copy_file(example("natural/natural.g01"), dir / "natural.g01");
        fs::copy_file(example("natural/natural.x01"), dir / "natural.x01");
        const auto good = test_run::run_program(program, dir.path(), {"natural.g01"});
        ASSERT_EQ(good.status, 0) << good.out;
        const std::string results = file_text(dir / "natural.O01");
        const std::string hdf = file_text(dir / "natural.P01.SN.HDF5");
        ASSERT_FALSE(results.empty());
        ASSERT_FALSE(hdf.empty());
        const std::set<std::string> before = files_in(dir.path());

        {
            SCOPED_TRACE("the geometry file given by mistake");
            const auto r = test_run::run_program(program, dir.path(), {"natural.x01"});
            ASSERT_TRUE(r.exited);
            EXPECT_EQ(r.status, 1);
            // Named as what it is before a field of it is read.
            EXPECT_NE(r.out.find("natural.x01 is a geometry file; "), std::string::npos) << r.out;
        }
        {
            SCOPED_TRACE("an elevation mistyped");
            const std::string typo = with_typo(file_text(dir / "natural.g01"));
            ASSERT_FALSE(typo.empty());
            const std::string good_input = file_text(dir / "natural.g01");
            write_text(dir / "natural.g01", typo);
            const auto r = test_run::run_program(program, dir.path(), {"natural.g01"});
            write_text(dir / "natural.g01", good_input);
            ASSERT_TRUE(r.exited);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(" The elevation of point 3 is -9.0000E+09"), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("river station 7200 in reach Lower of river Willow Run"),
                      std::string::npos)
                << r.out;
        }
        EXPECT_TRUE(file_text(dir / "natural.O01") == results) << "the results file changed";
        EXPECT_TRUE(file_text(dir / "natural.P01.SN.HDF5") == hdf) << "the HDF5 file changed";
        std::set<std::string> want = before;
        want.insert("Steady_CRASHED");
        EXPECT_EQ(files_in(dir.path()), want) << "nothing half written is left";
    }
}

TEST(FailedRun, TheLastGoodPropertyTablesSurviveAFailedPreprocessorRun) {
    const test_run::RunDir dir("failed_run");
    fs::copy_file(example("natural/natural.x01"), dir / "natural.x01");
    const auto good = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"natural.x01"});
    ASSERT_EQ(good.status, 0) << good.out;
    const std::string tables = file_text(dir / "natural.c01");
    ASSERT_FALSE(tables.empty());
    const std::set<std::string> before = files_in(dir.path());

    const std::string typo = with_typo(file_text(dir / "natural.x01"));
    ASSERT_FALSE(typo.empty());
    write_text(dir / "natural.x01", typo);
    const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"natural.x01"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" The elevation of point 3 is -9.0000E+09"), std::string::npos) << r.out;
    EXPECT_TRUE(file_text(dir / "natural.c01") == tables) << "the table file changed";
    std::set<std::string> want = before;
    want.insert("fendle_CRASHED");
    EXPECT_EQ(files_in(dir.path()), want);
}

// The unsteady run's results files (the initial conditions' results, the HDF5 rows) of a run
// that finished stay byte for byte when the next run stops on an error in its flow data.
TEST(FailedRun, TheLastGoodUnsteadyResultsSurviveAFailedUnsteadyRun) {
    const test_run::RunDir dir("failed_run");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    const e2e::UnsteadyRun run = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(run.finished()) << run.unsteady.out;
    const std::vector<std::string> results = {"model.IC.O01", "model.p01.HDF5"};
    std::vector<std::string> before;
    for (const std::string& name : results) {
        before.push_back(file_text(dir / name));
        ASSERT_FALSE(before.back().empty()) << name;
    }
    fixture::Model broken = examples::prismatic_flood();
    broken.unsteady.end = "32JAN2024 0000"; // no such day
    ASSERT_TRUE(e2e::write_unsteady_model(broken, dir.path()));
    const auto r = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), {"model.c01", "u01"}, 60.0);
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.status, 0);
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_TRUE(file_text(dir / results[i]) == before[i]) << results[i] << " changed";
    for (const std::string& name : files_in(dir.path()))
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name << " left behind";
}
