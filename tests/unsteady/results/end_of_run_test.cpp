// The end of the run: the extrapolation warnings sent to the message list and the extreme
// profiles appended to scratch.023.
#include "runtime/module_store.hpp"
#include "scratch_reader.hpp"

#include "shell/kaj_app.hpp"
#include "shell/model/mod_data.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/end_of_run.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace scratch_test;

// Resizing also cuts: a text longer than n loses its tail, so the result is n characters long
// either way.
std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Each test starts from the same small model in the global module stores, switches on the
// condition it is about, calls UNSTEADY_FLOW_END and then reads either the unattached message
// lines or scratch.023.
class EndOfRun : public ::testing::Test {
protected:
    // Two reaches: sections 1-8 on "Main" and 9-10 on "Branch"; stations 100 x k.
    void SetUp() override {
        // The stores outlive a test, and tests leave flags such as end_extremes set, so the reset
        // has to come before anything is filled in.
        rt::reset_all_modules();
        open_all();
        MD_CCOMP_INIT_NCS(10, 10, 0);
        auto& c = MOD_CCOMP::store();
        for (int k = 1; k <= 10; ++k) {
            const std::string station = std::to_string(100 * k);
            const std::string reach = k <= 8 ? "Main" : "Branch";
            // The label is 16 + 1 + 16 + 1 + 8 = 42 characters. The station is right-justified, so
            // "100" gets five leading blanks; a station of more than 8 characters would wrap the
            // unsigned subtraction.
            c.label(k) = padded("Big River", 16) + " " + padded(reach, 16) + " " +
                         padded(std::string(8 - station.size(), ' ') + station, 8);
            c.station_label(k) = std::string(8 - station.size(), ' ') + station;
        }
        // ICSU and ICSD hold the first and last section of a reach, both included, and have to
        // agree with the split at k <= 8 used for the labels above.
        ALLOC_CBND(2);
        auto& b = MOD_CBND::store();
        b.ICSU(1) = 1;
        b.ICSD(1) = 8;
        b.ICSU(2) = 9;
        b.ICSD(2) = 10;
        b.REACH_LABEL(1) = "Big River Main";
        b.REACH_LABEL(2) = "Big River Branch";
        MOD_MISC_ALLOC(10);
        // UNSET marks a section that stayed within its table; any other value puts it on the
        // warning list.
        for (int k = 1; k <= 10; ++k) MOD_MISC::store().ABOVE_TABLE_MIN(k) = UNSET;
        MOD_UN_SETTINGS::store().plan_id = "Plan 1";
    }
    void TearDown() override { remove_all(); }
};

TEST_F(EndOfRun, RunsAndSinglesOfSectionsAboveTheirTables) {
    UN_SOLVER::flags().table_extrapolated = true;
    // Sections 3, 4 and 5 are neighbours and merge into one "from 300 to 500" line. Section 8
    // stands alone at the end of the first reach, and 10 alone in the second because 9 stays
    // UNSET.
    for (int k : {3, 4, 5, 8, 10}) MOD_MISC::store().ABOVE_TABLE_MIN(k) = 120;
    UNSTEADY_FLOW_END();
    const std::vector<std::string> want{
        "WARNING!",
        "",
        "*****  Extrapolated above Cross Section Table at:  *****",
        "",
        // Station texts keep their leading blanks; only trailing ones are dropped.
        "    Big River Main    from R.S.        300  to       500",
        "    Big River Main    R.S.        800",
        "    Big River Branch    R.S.       1000",
    };
    EXPECT_EQ(KAJAPP::unattached_lines(), want);
}

TEST_F(EndOfRun, NothingOutOfRangeSendsNothing) {
    // The array exists but no entry is set, so not even the "WARNING!" line may appear.
    MOD_MISC_ALLOC_IB_EXTRAP(3);
    UNSTEADY_FLOW_END();
    EXPECT_TRUE(KAJAPP::unattached_lines().empty());
}

TEST_F(EndOfRun, RatingCurvesOutOfRangeAtMoreThanTenPlaces) {
    ALLOC_IBC(12, 0);
    auto& ibc = PAVO_IBC::store();
    ibc.NIB = 12;
    MOD_MISC_ALLOC_IB_EXTRAP(12);
    for (int i = 1; i <= 12; ++i) {
        ibc.IBC_REC(i).RIVER = "Big River";
        ibc.IBC_REC(i).REACH = "Main";
        ibc.IBC_REC(i).STATION = std::to_string(i);
        MOD_MISC::store().IB_EXTRAP(i) = true;
    }
    UNSTEADY_FLOW_END();
    const auto& l = KAJAPP::unattached_lines();
    // Three title lines, ten places and one closing line: places 11 and 12 are flagged but not
    // listed. Unlike the section warning, no blank line follows the title, so place 1 is at index
    // 3 and place 10 at index 12.
    ASSERT_EQ(l.size(), 3u + 10u + 1u);
    EXPECT_EQ(l[2], "*****  Extrapolated above/beyond Rating Curve (Bridge/Culvert/etc.)  *****");
    EXPECT_EQ(l[3], "    At River   Big River      Reach   Main      R.S.   1");
    EXPECT_EQ(l[12], "    At River   Big River      Reach   Main      R.S.   10");
    EXPECT_EQ(l[13], "Extrapolated at more than ten locations");
}

TEST_F(EndOfRun, TwelveExtremeProfilesPerReach) {
    MOD_UN_SETTINGS::store().end_extremes = true;
    MOD_CXS::store().METRIC = true;
    auto& c = MOD_CCOMP::store();
    for (int k = 1; k <= 10; ++k) {
        c.Z_MAX(k) = static_cast<Real>(100 + k);
        c.T_Q_MIN(k) = static_cast<Real>(k) / 4;
    }
    UNSTEADY_FLOW_END();
    // The unit has to be closed before the file is read back, or buffered lines could be missing.
    close_all();
    const auto l = lines("scratch.023");
    // A block of the first reach: 6 parts, units, count, 8 labels, values on one or more lines.
    int blocks = 0, time_blocks = 0;
    std::vector<std::string> units;
    // The "LOCATION-" line is the third of a block's six parts, so the units line lies four lines
    // further on.
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i].rfind("LOCATION-", 0) == 0) {
            ++blocks;
            if (l[i] == "LOCATION-TIME") ++time_blocks;
            std::string u = l.at(i + 4);
            while (!u.empty() && u.back() == ' ') u.pop_back();
            units.push_back(u);
        }
    // Twelve profiles for each of two reaches give 24 blocks; four of the twelve are times, which
    // gives 8.
    EXPECT_EQ(blocks, 24);
    EXPECT_EQ(time_blocks, 8);
    EXPECT_EQ(units[0], "KM       METERS");
    EXPECT_EQ(units[1], "KM       M3/S");
    EXPECT_EQ(units[3], "KM       HOURS");
    EXPECT_EQ(l.at(4).substr(0, 9), "MAX STAGE");
    // The first block's values are the stage maxima of sections 1 to 8.
    std::vector<double> v;
    // Values start at index 16, after 6 + 1 + 1 + 8 lines. They may be spread over several lines,
    // so reading goes on until eight are collected or the file ends.
    for (std::size_t i = 16; v.size() < 8 && i < l.size(); ++i) {
        const auto n = numbers(l[i]);
        v.insert(v.end(), n.begin(), n.end());
    }
    ASSERT_EQ(v.size(), 8u);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(v[k - 1], 100 + k);
}

} // namespace
