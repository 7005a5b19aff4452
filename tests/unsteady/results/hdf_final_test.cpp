// The "Solution" attribute of the HDF5 results file after a run, read back through the HDF5
// library.
#include "output/mod_hdf.hpp"
#include "output/mod_hdf_output.hpp"
#include "unsteady/results/hdf_final.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each test gets a fresh file whose attribute already holds the crash text, so a rewrite by
// HDF_HEADER_FINAL can be told from no write at all.
class HdfFinal : public ::testing::Test {
protected:
    void SetUp() override {
        // A file of this process's own: the tests run in parallel processes.
        name = (std::filesystem::current_path() /
                ("unsteady_results_final_" + std::to_string(::getpid()) + ".hdf"))
                   .string();
        file = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        ASSERT_GE(file, 0);
        group = H5Gcreate2(file, "Results", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        ASSERT_GE(group, 0);
        // Four strings of 512 characters; reading back in texts() and padding in padded() depend
        // on the same length.
        attr = HDFIO::string_attribute(group, "Solution", {4}, 512, {"Unsteady Program Crashed"},
                                       "test");
        // The module only borrows this handle; the fixture keeps it and closes it in TearDown.
        MOD_HDF.solution_attr = attr;
        MOD_HDF.run.unsteady_run = true;
        MOD_HDF_OUTPUT.on = true;
        MOD_HDF_OUTPUT.header.date_time = "15MAR2006 12:30:00";
    }
    void TearDown() override {
        // The globals are cleared first so that they never refer to a closed attribute. The
        // handles then close from the inside out, because HDF5 keeps a file open while objects in
        // it are still open.
        MOD_HDF.solution_attr = 0;
        MOD_HDF.run.unsteady_run = false;
        MOD_HDF_OUTPUT.on = false;
        H5Aclose(attr);
        H5Gclose(group);
        H5Fclose(file);
        std::filesystem::remove(name);
    }
    std::vector<std::string> texts() const {
        return HDFIO::read_string_attribute(attr, 512, "test");
    }
    static std::string padded(std::string s) {
        s.resize(512, ' ');
        return s;
    }
    std::string name;
    hid_t file = -1, group = -1, attr = -1;
};

TEST_F(HdfFinal, NormalEnd) {
    HDF_HEADER_FINAL(false, 0);
    const auto t = texts();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], padded("Unsteady Program Exited Normally"));
    EXPECT_EQ(t[1], padded(""));
    EXPECT_EQ(t[2], padded(""));
    EXPECT_EQ(t[3], padded(""));
}

// The first text reads the same as after a normal end; the failure shows only in the other three.
// 12.5 is exact in binary, so its printed decimals end in plain zeros.
TEST_F(HdfFinal, FailedSolutionNamesItsStepAndTime) {
    HDF_HEADER_FINAL(true, 12.5f);
    const auto t = texts();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], padded("Unsteady Program Exited Normally"));
    EXPECT_EQ(t[1], padded("Unsteady Solution Went Unstable"));
    EXPECT_EQ(t[2], padded("15MAR2006 12:30:00"));
    EXPECT_EQ(t[3], padded(std::string(13, ' ') + "12.5000000000000000"));
}

// unsteady_run stays true here, so the output switch alone keeps the text from SetUp in place.
TEST_F(HdfFinal, WithoutHdf5OutputNothingIsWritten) {
    MOD_HDF_OUTPUT.on = false;
    HDF_HEADER_FINAL(true, 12.5f);
    EXPECT_EQ(texts().at(0), padded("Unsteady Program Crashed"));
}

} // namespace
