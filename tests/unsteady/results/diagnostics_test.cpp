// The time-step snapshot of the message file: when it is written, and its lines laid out here
// from the snapshot's formats (cells of 36 characters running down three columns, trailers
// after full blocks, the flow formats that switch with the size of the flows).
#include "runtime/module_store.hpp"
#include "scratch_reader.hpp"

#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/diagnostics.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace scratch_test;

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
std::string fixed(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

struct Loc {
    std::string river, reach, station;
    float z, q, v;
};

// A cell: the station right-justified in 8, then F10.2, F9.2 (or F9.0) and F7.2.
std::string cell(const Loc& l, bool wide) {
    std::string s = std::string(8 - l.station.size(), ' ') + l.station;
    s += fixed("%10.2f", l.z);
    s += wide ? fixed("%8.0f", l.q) + "." : fixed("%9.2f", l.q);
    s += fixed("%7.2f", l.v);
    return padded(s, 36);
}
// The lines of a block of cells: v lines of the cells j, j + v, j + 2v.
std::vector<std::string> block_lines(const std::vector<std::string>& cells, int v) {
    std::vector<std::string> out;
    auto at = [&](int i) { return i < int(cells.size()) ? cells[std::size_t(i)] : padded("", 36); };
    for (int j = 0; j < v; ++j)
        out.push_back(
            rtrim(at(j) + std::string(6, ' ') + at(j + v) + std::string(6, ' ') + at(j + 2 * v)));
    return out;
}
std::string heading(const std::string& t, const std::string& time) {
    return "      COMPUTED STAGES AND DISCHARGES AT T = " + t + " HOURS -  3/ 5/2006 AT TIME  " +
           time;
}
std::vector<std::string> reach_heading(const std::string& river, const std::string& reach) {
    const std::string col = "Riv. Station     Z        Q      V        ";
    return {"", rtrim(std::string(15, ' ') + padded(river, 16) + " " + padded(reach, 16)), "",
            rtrim(col + col + col)};
}

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        open_all();
        MOD_UN_SETTINGS::store().diag_iterations = 20;
        US_CLOCK::data().step_in_force = {600.0 / 3600, 600};
        RunCalendar& c = US_CLOCK::data().current;
        c.year = 2006;
        c.month = 3;
        c.day = 5;
        c.time_of_day = 13.5;
        c.date_text = "05MAR2006";
        // The step being reported ends at the run's current time.
        LevelCalendar& next = MOD_US_TIME::data().cal_next;
        next.year = c.year;
        next.month = c.month;
        next.day = c.day;
        next.time_of_day = c.time_of_day;
        storage({});
    }
    void TearDown() override { remove_all(); }

    // The hydrograph output locations, one model node and one computation section each.
    static void locations(const std::vector<Loc>& locs) {
        const int n = int(locs.size());
        MOD_DATA.NODE.assign(n, NodeRecord{});
        MD_CCOMP_INIT_NCS(n, n, 0);
        ALLOC_NODE2ICS(n);
        ALLOC_HY(n);
        HY_KIRO::store().NHY = n;
        auto& m = MOD_CCOMP::store();
        for (int k = 1; k <= n; ++k) {
            const Loc& l = locs[std::size_t(k - 1)];
            NodeRecord& node = MOD_DATA.NODE(k);
            node.river = l.river;
            node.reach_name = l.reach;
            node.station = l.station;
            HY_KIRO::store().HY_NODE(k) = k;
            MOD_KIRO::store().NODE_XS(k) = k;
            m.Z_N(k) = l.z;
            m.Q_N(k) = l.q;
            m.V_AVERAGE(k) = l.v;
        }
    }
    struct Area {
        std::string name;
        float z, q;
    };
    static void storage(const std::vector<Area>& areas) {
        const int n = int(areas.size());
        STORAGE_ALLOC(n);
        MOD_TOV_ALLOC(0, 0, 0, n, 0);
        for (int s = 1; s <= n; ++s) {
            MOD_STORAGE::store().SA_NAME(s) = areas[std::size_t(s - 1)].name;
            MOD_STORAGE::store().SA_Z_N(s) = areas[std::size_t(s - 1)].z;
            MOD_TOV_BEST.best.store(s).v(TOV_STO::NET_INFLOW) = areas[std::size_t(s - 1)].q;
        }
    }
    static std::vector<std::string> written() {
        close_all();
        std::vector<std::string> out;
        for (const auto& l : lines("messages.txt")) out.push_back(rtrim(l));
        return out;
    }
    static std::vector<Loc> reach_of(const std::string& reach, int n, float q = 100) {
        std::vector<Loc> out;
        for (int k = 1; k <= n; ++k)
            out.push_back({"Big River", reach, std::to_string(1000 - 10 * k), 100.0f + k / 4.0f,
                           q + k, 1.5f});
        return out;
    }
};

TEST_F(Diagnostics, WhenTheSnapshotIsWritten) {
    struct Case {
        float t;
        int iterations;
        bool detailed, failed;
        int threshold;
        bool written;
    };
    const Case cases[] = {
        {0.0f, 1, false, false, 20, true},    // the start of the run
        {0.001f, 1, false, false, 20, true},  // within a hundredth of the step of time 0
        {0.002f, 1, false, false, 20, false}, // beyond it
        {1.0f, 1, false, false, 20, false},   // neither trigger
        {1.0f, 20, false, false, 20, true},   // the iteration count reaches the threshold
        {1.0f, 1, true, false, 20, true},     // detailed output
        {1.0f, 0, false, false, 0, true},     // a threshold of 0: every step
        {0.0f, 25, true, true, 20, false},    // never after the run failed
        {-1.0f, 1, false, false, 20, false},  // a warm-up step
    };
    locations(reach_of("Upper", 1));
    for (const Case& c : cases) {
        MOD_UN_SETTINGS::store().diag_iterations = c.threshold;
        UN_SOLVER::flags().detailed_now = c.detailed;
        UN_SOLVER::flags().run_failed = c.failed;
        const std::size_t before = lines("messages.txt").size();
        W_DIAGNOSTICS(c.t, c.iterations);
        rt::flush_units(16);
        EXPECT_EQ(lines("messages.txt").size() > before, c.written)
            << "t " << c.t << " iterations " << c.iterations;
    }
}

TEST_F(Diagnostics, ThreeAndSevenLocationsAndTwoStorageAreas) {
    std::vector<Loc> locs = reach_of("Upper", 3);
    for (const Loc& l : reach_of("Lower", 7, 200)) locs.push_back(l);
    locations(locs);
    storage({{"Pond", 101.25f, 12.5f}, {"Wetland Reserve Area", 99.0f, -3.0f}});
    W_DIAGNOSTICS(0, 3);
    std::vector<std::string> want = {"", heading("     0.0000", "13:30:00")};
    auto add = [&](const std::vector<std::string>& l) {
        want.insert(want.end(), l.begin(), l.end());
    };
    add(reach_heading("Big River", "Upper"));
    std::vector<std::string> cells;
    for (int k = 0; k < 3; ++k) cells.push_back(cell(locs[std::size_t(k)], false));
    add(block_lines(cells, 3)); // three lines of one cell
    add(reach_heading("Big River", "Lower"));
    cells.clear();
    for (int k = 3; k < 10; ++k) cells.push_back(cell(locs[std::size_t(k)], false));
    add(block_lines(cells, 4)); // cells 1-4 down the first column, 5-7 down the second
    add({"", "", std::string(19, ' ') + "Storage Areas", ""});
    const std::string title = "NAME" + std::string(11, ' ') + "ELEVATION" + std::string(6, ' ') +
                              "NET Q" + std::string(4, ' ');
    add({rtrim(title + title)});
    add({rtrim("Pond            " + fixed("%8.2f", 101.25) + "   " + fixed("%8.2f", 12.5) + "    " +
               "Wetland Reserve " + fixed("%8.2f", 99.0) + "   " + fixed("%8.2f", -3.0))});
    EXPECT_EQ(written(), want);
}

TEST_F(Diagnostics, TheHeadingNamesTheEndOfTheStep) {
    // The run's calendar still stands at the step's start (23:50 on 5 March) when the step
    // ending at midnight is reported: the heading names 6 March, 00:00.
    locations(reach_of("Upper", 1));
    LevelCalendar& next = MOD_US_TIME::data().cal_next;
    next.day = 6;
    next.time_of_day = 0;
    US_CLOCK::data().current.time_of_day = 23.0 + 50.0 / 60;
    W_DIAGNOSTICS(10.5f, 25);
    const std::vector<std::string> w = written();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[1], "      COMPUTED STAGES AND DISCHARGES AT T =     10.5000 HOURS -  3/ 6/2006 AT "
                    "TIME  00:00:00");
}

TEST_F(Diagnostics, FullBlocksAreFollowedByAlternatingTrailers) {
    const std::vector<Loc> locs = reach_of("Upper", 61);
    locations(locs);
    W_DIAGNOSTICS(-0.5f, 25);
    std::vector<std::string> want = {"", heading("    -0.5000", " 0:00:00")};
    auto add = [&](const std::vector<std::string>& l) {
        want.insert(want.end(), l.begin(), l.end());
    };
    add(reach_heading("Big River", "Upper"));
    for (int b = 0; b < 3; ++b) {
        std::vector<std::string> cells;
        for (int k = 30 * b; k < std::min(30 * b + 30, 61); ++k)
            cells.push_back(cell(locs[std::size_t(k)], false));
        add(block_lines(cells, b < 2 ? 10 : 1));
        if (b == 0) add({std::string(120, ' ') + " 3/ 5/2006", std::string(116, ' ') + " 0:00:00"});
        if (b == 1) add({std::string(120, ' ') + "Big River", std::string(120, ' ') + "Upper"});
    }
    add({""}); // no storage areas: one empty line
    EXPECT_EQ(written(), want);
}

TEST_F(Diagnostics, LinesPerBlockFollowTheCellCount) {
    // n cells give n lines up to 4, then 4 lines up to 12, a third of the cells (rounded up)
    // up to 27, and 10 lines beyond.
    const std::pair<int, int> cases[] = {{1, 1},  {4, 4},  {5, 4},   {12, 4},
                                         {13, 5}, {27, 9}, {28, 10}, {30, 10}};
    for (const auto& [n, v] : cases) {
        remove_all();
        open_all();
        locations(reach_of("Upper", n));
        W_DIAGNOSTICS(0, 1);
        // Heading (2), reach heading (4), the block, the empty line of the storage areas, and
        // for a full block its trailer.
        EXPECT_EQ(int(written().size()), 2 + 4 + v + 1 + (n == 30 ? 2 : 0)) << n << " cells";
    }
}

TEST_F(Diagnostics, SectionFlowFormatSwitchesWithHysteresisWithinAReach) {
    // Wide (no decimals) from 10000 up, narrow again below 1000; the empty scan that ends a
    // reach clears it, so the next reach starts narrow.
    std::vector<Loc> locs = reach_of("Upper", 61);
    locs[10].q = 12000; // first block
    locs[40].q = 1500;  // second block: keeps the wide format
    locs[60].q = 900;   // third block: back to decimals
    for (Loc& l : reach_of("Lower", 2, 1400)) locs.push_back(l);
    locations(locs);
    W_DIAGNOSTICS(0, 1);
    const auto l = written();
    const int first_block = 6, second_block = first_block + 10 + 2, third = second_block + 12;
    EXPECT_EQ(l[std::size_t(first_block)].substr(0, 36), cell(locs[0], true));
    EXPECT_EQ(l[std::size_t(second_block)].substr(0, 36), cell(locs[30], true));
    EXPECT_EQ(l[std::size_t(third)], rtrim(cell(locs[60], false)));
    EXPECT_EQ(l[std::size_t(third + 5)], rtrim(cell(locs[61], false))) << "the next reach";
}

TEST_F(Diagnostics, StorageFlowFormatSwitchesWithHysteresisAcrossSnapshots) {
    // Wide above 99990, narrow again below 10000.
    const std::pair<float, bool> cases[] = {
        {99990, false}, {99991, true}, {10000, true}, {9999.9f, false}, {50000, false}};
    locations(reach_of("Upper", 1));
    for (const auto& [q, wide] : cases) {
        remove_all();
        open_all();
        storage({{"Pond", 101.25f, q}});
        W_DIAGNOSTICS(0, 1);
        const std::string value = wide ? "  " + fixed("%8.0f", q) + "." : "   " + fixed("%8.2f", q);
        EXPECT_EQ(written().back(), "Pond            " + fixed("%8.2f", 101.25) + value) << q;
    }
}

TEST_F(Diagnostics, MetricRunsPrintMetresAndCubicMetres) {
    UN_SOLVER::flags().length_factor = 0.3048f;
    UN_SOLVER::flags().flow_factor = 0.028317f;
    const std::vector<Loc> locs = {{"Big River", "Upper", "1000", 100.0f, 1000.0f, 2.0f}};
    locations(locs);
    W_DIAGNOSTICS(0, 1);
    const Loc metric{"", "", "1000", 30.48f, 28.317f, 0.6096f};
    EXPECT_EQ(written()[6], rtrim(cell(metric, false)));
}

} // namespace
