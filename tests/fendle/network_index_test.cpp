// Reach connections and the skyline index of the network matrix, run through the whole
// preprocessor and read back from the table file: hand-worked numbers of small networks, and the
// profile against a brute-force envelope of the matrix's nonzero pattern.
#include "shell/model/accessors.hpp"
#include "shell/model/mod_ibc.hpp"
#include "tests/fendle/fendle_fixture.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Decoded = table_file::TableFile;

// A trapezoidal section whose table covers its whole depth.
fixture::Node table_section(const std::string& station, double length) {
    const auto points = fixture::trapezoid(20, 2, 6, 100);
    fixture::Node n =
        fixture::section(station, {length, length, length}, points, {{0, 0.035}}, 0, 44);
    n.section.table_values[0] = 100;
    n.section.table_values[1] = 1;
    n.section.table_number = 8;
    return n;
}

fixture::Reach reach(const std::string& name, int sections) {
    fixture::Reach r;
    r.river = "River " + name;
    r.reach = name;
    for (int i = 0; i < sections; ++i)
        r.nodes.push_back(
            table_section(std::to_string(1000 + 100 * (sections - i)), i + 1 < sections ? 100 : 0));
    return r;
}

fixture::ReachEnd external() {
    fixture::ReachEnd e;
    e.external = true;
    e.boundary = {fixture::normal_depth(0.001)};
    return e;
}

fixture::ReachEnd at_junction(int j) {
    fixture::ReachEnd e;
    e.connection = j;
    return e;
}

fixture::ReachEnd in_storage(int s) {
    fixture::ReachEnd e;
    e.storage = true;
    e.connection = s;
    return e;
}

fixture::Model base_model() {
    fixture::Model m;
    m.title = "Network index test";
    m.geometry_only = true;
    m.profiles = {{"PF 1", {{500, 1}}}};
    return m;
}

// Reaches 1 (3 sections) and 2 (2 sections) end in a junction where reach 3 (3 sections)
// starts.
fixture::Model three_reach_junction() {
    fixture::Model m = base_model();
    fixture::Reach a = reach("One", 3), b = reach("Two", 2), c = reach("Three", 3);
    a.upstream = external();
    a.downstream = at_junction(1);
    b.upstream = external();
    b.downstream = at_junction(1);
    c.upstream = at_junction(1);
    c.downstream = external();
    m.reaches = {a, b, c};
    m.profiles = {{"PF 1", {{500, 1}, {200, 4}, {700, 6}}}};
    fixture::Junction& j = m.junctions.emplace_back();
    j.upstream = {1, 2};
    j.downstream = {3};
    j.lengths = {50, 50};
    return m;
}

// Couplings of the unsteady equations that a network's matrix holds, enumerated from the
// table file's connections and numbering: rows of each interval, boundary rows by their end
// types, storage-area rows.
std::set<std::pair<int, int>> couplings(const Decoded& t) {
    std::set<std::pair<int, int>> c;
    auto rowpt = [&](int p) { return t.rowpt.at(std::size_t(p - 1)); };
    for (const auto& r : t.reaches) {
        for (int p = r.icsu; p < r.icsd; ++p)
            for (int i : {rowpt(p), rowpt(p) + 1})
                for (int j = rowpt(p) - 1; j <= rowpt(p) + 2; ++j) c.insert({i, j});
        const int u = rowpt(r.icsu) - 1, d = rowpt(r.icsd);
        c.insert({u, u});
        c.insert({d, d});
        if (r.iustyp == 2)
            for (int j = 0; j < r.nucon; ++j) c.insert({u, rowpt(r.us[std::size_t(j)][1]) - 1});
        if (r.iustyp == 3) {
            c.insert({u, u + 1});
            c.insert({u, rowpt(r.us[0][1])});
        }
        if (r.idstyp == 5) {
            c.insert({d, d - 1});
            for (int j = 0; j < r.ndcon; ++j) c.insert({d, rowpt(r.ds[std::size_t(j)][1]) - 1});
        }
        if (r.idstyp == 6) c.insert({d, rowpt(r.ds[0][1])});
        if (r.idstyp <= 4) c.insert({d, d - 1});
    }
    // Lateral structures: their listed sections along the reach, or their (structure side,
    // receiving side) section pairs, with the receiving storage area or section.
    for (const auto& b : t.ibc) {
        if (table_file::image_i4(b, 1812) != 3) continue;
        const int receiver = table_file::image_i4(b, 1828);
        const auto lw = std::make_unique<LwRecord>();
        WeirRecord weir;
        MD_LAT_W(table_file::image_i4(b, 1848), *lw, weir);
        auto six = [&](int a, int q) {
            for (auto e :
                 {std::pair{a, q}, {a, q + 2}, {a + 1, q}, {a + 1, q + 2}, {q, a}, {q, a + 2}})
                c.insert(e);
        };
        const bool into_node = !bool(lw->F.storage_switch) && word_is_true(lw->W(LW::W_TW_REACH));
        if (into_node && !word_is_true(lw->W(LW::W_TW_SINGLE))) {
            const int pairs = lw->W(LW::W_SEGMENT_N) - 1;
            for (int k = 1; k <= pairs - 1; ++k)
                six(rowpt(MOD_IBC.node_to_xs(lw->W(LW::W_SEG_HW_NODE + k - 1)) - 1),
                    rowpt(MOD_IBC.node_to_xs(lw->W(LW::W_SEG_TW_NODE + k - 1)) - 1));
            continue;
        }
        for (int e = 1; e <= lw->W(LW::W_HW_N) - 1; ++e) {
            const int a = rowpt(MOD_IBC.node_to_xs(lw->W(LW::W_HW_NODE + e - 1)));
            if (receiver < 0) {
                const int g = t.sarow.at(std::size_t(-receiver - 1));
                for (auto q : {std::pair{a, g}, {a + 1, g}, {g, a}, {g, a + 2}}) c.insert(q);
            } else if (receiver > 0) {
                six(a, rowpt(receiver));
            }
        }
    }
    // Structures that join a storage area to another or to a cross section.
    for (const auto& b : t.ibc) {
        const int type = table_file::image_i4(b, 1812);
        const int up2 = table_file::image_i4(b, 1820), receiver = table_file::image_i4(b, 1828);
        const bool joins = type == 8 || type == 9 || (type >= 11 && type <= 15) || type == 30;
        if (!joins || receiver >= 0) continue;
        const int col = t.sarow.at(std::size_t(-receiver - 1));
        if (up2 < 0) {
            const int a = t.sarow.at(std::size_t(-up2 - 1));
            c.insert({a, col});
            c.insert({col, a});
        } else {
            const int a = rowpt(up2);
            for (auto e : {std::pair{a, col}, {a + 1, col}, {col, a}, {col, a + 2}}) c.insert(e);
        }
    }
    for (std::size_t s = 0; s < t.storage.size(); ++s) {
        const int g = t.sarow.at(s);
        if (g < 1) continue;
        c.insert({g, g});
        for (int e : t.storage[s].conpt) {
            const int a = rowpt(std::abs(e)) - 1;
            c.insert({g, a});
            c.insert({e > 0 ? a + 1 : a, g});
        }
    }
    return c;
}

// The profile of a dense pattern: per row the leftmost column, per column the topmost row.
struct Dense {
    int n;
    std::vector<std::vector<bool>> m; // m[i][j], from 1
    explicit Dense(int rows) : n(rows), m(std::size_t(rows + 1), std::vector<bool>(rows + 1)) {}
    int left(int i) const {
        for (int j = 1; j <= i; ++j)
            if (m[std::size_t(i)][std::size_t(j)]) return i - j;
        return 0;
    }
    int high(int j) const {
        for (int i = 1; i <= j; ++i)
            if (m[std::size_t(i)][std::size_t(j)]) return j - i;
        return 0;
    }
    bool inside(int i, int j) const { return j < i ? i - j <= left(i) : j - i <= high(j); }
};

// Checks the file's profile against the brute-force envelope: the couplings, with each
// upstream boundary row of an external or storage-area end widened to the envelope of the row
// below it (the engine may combine the two rows whatever boundary the reach gets).
void expect_profile_of_pattern(const Decoded& t) {
    const int n = t.nrow;
    Dense d(n);
    for (auto [i, j] : couplings(t)) {
        ASSERT_TRUE(i >= 1 && i <= n && j >= 1 && j <= n) << i << "," << j;
        d.m[std::size_t(i)][std::size_t(j)] = true;
    }
    auto widen = [&](int u, int c) {
        d.m[std::size_t(u)][std::size_t(c - d.left(c))] = true;
        std::vector<int> cols;
        for (int j = c; j <= n; ++j)
            if (j - c <= d.high(j)) cols.push_back(j);
        for (int j : cols) d.m[std::size_t(u)][std::size_t(j)] = true;
    };
    for (const auto& r : t.reaches) {
        if (r.iustyp != 0 && r.iustyp != 5) continue;
        const int c = t.rowpt.at(std::size_t(r.icsu - 1));
        widen(c - 1, c);
    }
    // A flow boundary inside a reach: its interval's momentum row may take the next row's
    // place.
    for (const auto& b : t.ibc)
        if (table_file::image_i4(b, 1812) == 10) {
            const int u = t.rowpt.at(std::size_t(table_file::image_i4(b, 1820) - 1)) + 1;
            widen(u, u + 1);
        }
    ASSERT_EQ(t.rows.size(), std::size_t(n));
    for (int k = 1; k <= n; ++k) {
        EXPECT_EQ(t.rows[std::size_t(k - 1)][0], d.left(k)) << "ILEFT of row " << k;
        EXPECT_EQ(t.rows[std::size_t(k - 1)][1], d.high(k)) << "IHIGH of column " << k;
    }
    // Diagonal positions and the vector's length.
    ASSERT_EQ(t.rows[0][2], 1);
    for (int k = 1; k < n; ++k)
        EXPECT_EQ(t.rows[std::size_t(k)][2],
                  t.rows[std::size_t(k - 1)][2] + d.left(k) + d.high(k + 1) + 1)
            << "IDIA of row " << k + 1;
    // Each row's off-band list: the envelope's columns right of the row's own band.
    for (int i = 1; i <= n; ++i) {
        std::vector<int> want;
        for (int j = i + t.iright.at(std::size_t(i - 1)) + 1; j <= n; ++j)
            if (d.inside(i, j)) want.push_back(j);
        const int g = t.rows[std::size_t(i - 1)][3];
        ASSERT_TRUE(g >= 1 && g < t.ngrp) << "group of row " << i;
        std::vector<int> got;
        for (int q = t.ptr.at(std::size_t(g - 1)); q < t.ptr.at(std::size_t(g)); ++q)
            got.push_back(t.icsp.at(std::size_t(q - 1)));
        EXPECT_EQ(got, want) << "off-band columns of row " << i;
        if (i > 1 && g == t.rows[std::size_t(i - 2)][3]) continue;
        // A new group only where the list differs from the previous row's.
    }
    EXPECT_EQ(t.ptr.back(), t.nlist);
}

std::vector<int> rows_column(const Decoded& t, int c) {
    std::vector<int> v;
    for (const auto& r : t.rows) v.push_back(r[std::size_t(c)]);
    return v;
}

} // namespace

TEST(NetworkIndex, OneReachOfThreeSections) {
    fixture::Model m = base_model();
    fixture::Reach r = reach("Only", 3);
    r.upstream = external();
    r.downstream = external();
    m.reaches = {r};
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const Decoded t = run.table_file();
    ASSERT_EQ(t.nreach, 1);
    EXPECT_EQ(t.nrow, 6);
    const auto& c = t.reaches[0];
    EXPECT_EQ(c.icsu, 1);
    EXPECT_EQ(c.icsd, 3);
    EXPECT_EQ(c.icsu_again, 1);
    EXPECT_EQ(c.icsd_again, 3);
    EXPECT_EQ(c.iustyp, 0);
    EXPECT_EQ(c.idstyp, 0);
    EXPECT_EQ(c.nucon, 0);
    EXPECT_EQ(c.ndcon, 0);
    EXPECT_EQ(t.rowpt, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(t.iright, (std::vector<int>{1, 2, 1, 2, 1, 0}));
    // Worked by hand: row 1 takes row 2's profile (columns 1-4), row 6 holds columns 5 and 6.
    EXPECT_EQ(rows_column(t, 0), (std::vector<int>{0, 1, 2, 1, 2, 1})) << "ILEFT";
    EXPECT_EQ(rows_column(t, 1), (std::vector<int>{0, 1, 2, 3, 1, 2})) << "IHIGH";
    EXPECT_EQ(rows_column(t, 2), (std::vector<int>{1, 3, 7, 13, 16, 21})) << "IDIA";
    EXPECT_EQ(rows_column(t, 3), (std::vector<int>{1, 2, 2, 2, 2, 2})) << "ROWGRP";
    EXPECT_EQ(t.ngrp, 3);
    EXPECT_EQ(t.ptr, (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(t.nlist, 3);
    EXPECT_EQ(t.icsp.size(), 3u);
    EXPECT_EQ(t.icsp[0], 3);
    EXPECT_EQ(t.icsp[1], 4);
    expect_profile_of_pattern(t);
}

TEST(NetworkIndex, ThreeReachJunctionGivesTheLowestReachTheContinuityEquation) {
    const auto run = fendle_test::run_model(three_reach_junction());
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const Decoded t = run.table_file();
    ASSERT_EQ(t.nreach, 3);
    const auto &one = t.reaches[0], &two = t.reaches[1], &three = t.reaches[2];
    EXPECT_EQ(std::make_pair(one.icsu, one.icsd), std::make_pair(1, 3));
    EXPECT_EQ(std::make_pair(two.icsu, two.icsd), std::make_pair(4, 5));
    EXPECT_EQ(std::make_pair(three.icsu, three.icsd), std::make_pair(6, 8));
    // Reach 1: full junction at its downstream end with reaches 2 and 3, its own end appended.
    EXPECT_EQ(one.iustyp, 0);
    EXPECT_EQ(one.idstyp, 5);
    ASSERT_EQ(one.ndcon, 2);
    EXPECT_EQ(one.ds[0], (std::array<int, 2>{2, 5})) << "reach 2 arrives at its last point";
    EXPECT_EQ(one.ds[1], (std::array<int, 2>{3, 6})) << "reach 3 leaves from its first point";
    EXPECT_EQ(one.ds[2][1], 3) << "own end";
    EXPECT_EQ(one.w_ds, (std::vector<float>{1, -1, 1}));
    // Reaches 2 and 3: one stage connection each, to reach 1's last point.
    EXPECT_EQ(two.idstyp, 6);
    EXPECT_EQ(two.ndcon, 1);
    EXPECT_EQ(two.ds[0], (std::array<int, 2>{1, 3}));
    EXPECT_EQ(three.iustyp, 3);
    EXPECT_EQ(three.nucon, 1);
    EXPECT_EQ(three.us[0], (std::array<int, 2>{1, 3}));
    EXPECT_EQ(three.idstyp, 0);

    // Numbering: reach 1 rows 1-6, reach 2 rows 7-10, reach 3 rows 11-16.
    EXPECT_EQ(t.nrow, 16);
    EXPECT_EQ(t.rowpt, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16}));
    // The junction rows reach the connected flows and stages.
    const auto left = rows_column(t, 0), high = rows_column(t, 1);
    EXPECT_GE(high[9 - 1], 3) << "row 6 reaches reach 2's last flow (column 9)";
    EXPECT_GE(high[11 - 1], 5) << "row 6 reaches reach 3's first flow (column 11)";
    EXPECT_GE(left[10 - 1], 4) << "row 10 reaches reach 1's last stage (column 6)";
    EXPECT_GE(left[11 - 1], 5) << "row 11 reaches reach 1's last stage (column 6)";
    expect_profile_of_pattern(t);

    // Block 9: the reach names.
    EXPECT_EQ(t.names[1][0], "River Two       ");
    EXPECT_EQ(t.names[1][1], "Two             ");
}

TEST(NetworkIndex, AReachEndingInAStorageAreaNumbersTheAreaAfterItsReach) {
    fixture::Model m = base_model();
    m.outside_nodes.push_back(fixture::storage_area("Pond", {100}, {{100, 0}, {104, 10}}));
    fixture::Reach a = reach("Upper", 2), b = reach("Lower", 3);
    a.upstream = external();
    a.downstream = in_storage(1);
    b.upstream = in_storage(1);
    b.downstream = external();
    m.reaches = {a, b};
    m.profiles = {{"PF 1", {{500, 2}, {500, 4}}}};
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const Decoded t = run.table_file();
    ASSERT_EQ(t.nsa, 1);
    const auto &up = t.reaches[0], &down = t.reaches[1];
    EXPECT_EQ(up.idstyp, 7);
    EXPECT_EQ(up.ds[0], (std::array<int, 2>{-1, 1}));
    EXPECT_EQ(down.iustyp, 5);
    EXPECT_EQ(down.us[0], (std::array<int, 2>{-1, 1}));
    // Entries: +2 (reach 1 ends at point 2), -3 (reach 2 starts at point 3).
    ASSERT_EQ(t.storage.size(), 1u);
    EXPECT_EQ(t.storage[0].conpt, (std::vector<int>{2, -3}));
    EXPECT_EQ(t.storage[0].letter, "S");
    // The highest connected point, 3, lies in reach 2: the area's row follows reach 2's rows.
    EXPECT_EQ(t.rowpt, (std::vector<int>{2, 4, 6, 8, 10}));
    EXPECT_EQ(t.nrow, 4 + 6 + 1);
    EXPECT_EQ(t.sarow, (std::vector<int>{11}));
    expect_profile_of_pattern(t);
}

TEST(NetworkIndex, AnIslandSplitAndJoinedAgain) {
    // Reach 1 divides at junction 1 into reaches 2 and 3, which join at junction 2 into reach 4.
    fixture::Model m = base_model();
    fixture::Reach a = reach("Above", 2), b = reach("Left", 3), c = reach("Right", 2),
                   d = reach("Below", 2);
    a.upstream = external();
    a.downstream = at_junction(1);
    b.upstream = at_junction(1);
    b.downstream = at_junction(2);
    c.upstream = at_junction(1);
    c.downstream = at_junction(2);
    d.upstream = at_junction(2);
    d.downstream = external();
    m.reaches = {a, b, c, d};
    m.profiles = {{"PF 1", {{500, 1}, {300, 3}, {200, 6}, {500, 8}}}};
    fixture::Junction& j1 = m.junctions.emplace_back();
    j1.upstream = {1};
    j1.downstream = {2, 3};
    j1.lengths = {50, 50};
    fixture::Junction& j2 = m.junctions.emplace_back();
    j2.upstream = {2, 3};
    j2.downstream = {4};
    j2.lengths = {50, 50};
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const Decoded t = run.table_file();
    ASSERT_EQ(t.nreach, 4);
    // Junction 1: reach 1 (lowest) carries continuity with 2 and 3; both tie to its last point.
    EXPECT_EQ(t.reaches[0].idstyp, 5);
    EXPECT_EQ(t.reaches[0].w_ds, (std::vector<float>{-1, -1, 1}));
    EXPECT_EQ(t.reaches[1].iustyp, 3);
    EXPECT_EQ(t.reaches[1].us[0], (std::array<int, 2>{1, 2}));
    EXPECT_EQ(t.reaches[2].iustyp, 3);
    // Junction 2: reach 2 is the lowest: continuity at its downstream end with 3 and 4.
    EXPECT_EQ(t.reaches[1].idstyp, 5);
    EXPECT_EQ(t.reaches[1].ds[0], (std::array<int, 2>{3, 7}));
    EXPECT_EQ(t.reaches[1].ds[1], (std::array<int, 2>{4, 8}));
    EXPECT_EQ(t.reaches[1].w_ds, (std::vector<float>{1, -1, 1}));
    EXPECT_EQ(t.reaches[2].idstyp, 6);
    EXPECT_EQ(t.reaches[2].ds[0], (std::array<int, 2>{2, 5}));
    EXPECT_EQ(t.reaches[3].iustyp, 3);
    EXPECT_EQ(t.reaches[3].us[0], (std::array<int, 2>{2, 5}));
    // Exactly one continuity equation per junction.
    int full = 0;
    for (const auto& r : t.reaches) full += (r.iustyp == 2) + (r.idstyp == 5);
    EXPECT_EQ(full, 2);
    expect_profile_of_pattern(t);
    // The reach holding a point, and none beyond the last.
    EXPECT_EQ(ICS_IN_REACH(1), 1);
    EXPECT_EQ(ICS_IN_REACH(5), 2);
    EXPECT_EQ(ICS_IN_REACH(9), 4);
    EXPECT_EQ(ICS_IN_REACH(10), -901);
    EXPECT_EQ(ICS_IN_REACH(0), -901);
}

TEST(NetworkIndex, AnInlineStructureNamedUngagedIsAFlowBoundaryInItsReach) {
    struct Case {
        const char* name;
        int ibtype;
    };
    for (const Case c : {Case{"UNGAGED", 10}, Case{"ungaged", 10}, Case{"Ungaged", 2}}) {
        fixture::Model m = examples::geometry_variant(examples::inline_weir());
        for (auto& n : m.reaches[0].nodes)
            if (n.type == fixture::INLINE_NODE) n.name = c.name;
        const auto run = fendle_test::run_model(m);
        ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
        const Decoded t = run.table_file();
        ASSERT_EQ(t.nib, 1);
        EXPECT_EQ(table_file::image_i4(t.ibc[0], 1812), c.ibtype) << c.name;
        EXPECT_EQ(table_file::image_i4(t.ibc[0], 1828), 0) << "no receiver";
        expect_profile_of_pattern(t);
    }
}

TEST(NetworkIndex, AJunctionOfMoreReachEndsThanAnEndHoldsStopsTheRun) {
    // Five reaches end where a sixth starts: its upstream end would list five other reaches.
    fixture::Model m = base_model();
    m.profiles = {{"PF 1", {}}};
    fixture::Junction& j = m.junctions.emplace_back();
    for (int k = 1; k <= 5; ++k) {
        fixture::Reach r = reach("Fork " + std::to_string(k), 2);
        r.upstream = external();
        r.downstream = at_junction(1);
        m.reaches.push_back(r);
        j.upstream.push_back(k);
        j.lengths.push_back(50);
        m.profiles[0].flows.push_back({100, 2 * k - 1});
    }
    fixture::Reach out = reach("Outlet", 2);
    out.upstream = at_junction(1);
    out.downstream = external();
    m.reaches.push_back(out);
    j.downstream = {6};
    const auto run = fendle_test::run_model(m);
    ASSERT_FALSE(run.finished());
    const auto lines = run.fatal_lines();
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Reach 1 meets 5 other reaches at a junction",
                  "A reach end of the unsteady network connects to at most 4 other reaches"}));
    EXPECT_TRUE(run.marker_left());
}

TEST(NetworkIndex, ASpillwayBetweenTwoStorageAreasCouplesTheirRows) {
    // Nodes: East basin (1), West basin (2), the spillway between them (3), then a reach that
    // ends in the East basin.
    fixture::Model m = base_model();
    m.outside_nodes.push_back(fixture::storage_area("East", {100}, {{100, 0}, {104, 10}}));
    m.outside_nodes.push_back(fixture::storage_area("West", {100}, {{99, 0}, {104, 20}}));
    fixture::Node spill = examples::saddle_spillway(1, 2);
    m.outside_nodes.push_back(spill);
    fixture::Reach r = reach("Inflow", 3);
    r.upstream = external();
    r.downstream = in_storage(1);
    m.reaches = {r};
    m.profiles = {{"PF 1", {{500, 4}}}};
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const Decoded t = run.table_file();
    ASSERT_EQ(t.nib, 1);
    const auto& b = t.ibc[0];
    EXPECT_EQ(table_file::image_text(b, 56, 2), "SP");
    EXPECT_EQ(table_file::image_i4(b, 1812), 8);
    EXPECT_EQ(table_file::image_i4(b, 1816), 1) << "placed at the first point";
    EXPECT_EQ(table_file::image_i4(b, 1820), -1);
    EXPECT_EQ(table_file::image_i4(b, 1824), 0);
    EXPECT_EQ(table_file::image_i4(b, 1828), -2);
    EXPECT_EQ(table_file::image_text(b, 74, 13), "SA Connection");
    ASSERT_EQ(t.ncrv, 1);
    // Both basins follow the reach's rows: rows 1-6, East 7, West 8.
    EXPECT_EQ(t.sarow, (std::vector<int>{7, 8}));
    EXPECT_EQ(t.storage[0].conpt, (std::vector<int>{3}));
    EXPECT_TRUE(t.storage[1].conpt.empty());
    const auto left = rows_column(t, 0), high = rows_column(t, 1);
    EXPECT_GE(high[8 - 1], 1) << "East's row reaches West's column";
    EXPECT_GE(left[8 - 1], 1) << "West's row reaches East's column";
    expect_profile_of_pattern(t);
}

TEST(NetworkIndex, LateralWeirsCoupleTheirSectionsToWhatReceivesTheirFlow) {
    // The lateral-weir example as it stands (into the basin), and with the overflow returning
    // to the reach at river station 1000 (node 7), by section pairs.
    for (bool into_reach : {false, true}) {
        SCOPED_TRACE(into_reach ? "into the reach" : "into the basin");
        fixture::Model m = examples::geometry_variant(examples::lateral_weir());
        if (into_reach)
            for (auto& n : m.reaches[0].nodes)
                if (n.type == fixture::LATERAL_NODE) {
                    n.lateral.tailwater_storage = false;
                    n.lateral.tailwater_reach = true;
                    n.lateral.tailwater_reference = 7;
                }
        const auto run = fendle_test::run_model(m);
        ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
        const Decoded t = run.table_file();
        ASSERT_EQ(t.nib, 1);
        EXPECT_EQ(table_file::image_i4(t.ibc[0], 1828), into_reach ? 5 : -1) << "receiver";
        expect_profile_of_pattern(t);
    }
}

TEST(NetworkIndex, RandomRiverTreesMatchTheBruteForceProfile) {
    // A stem of J + 1 segments; at junction j a tributary and stem segment j join into stem
    // segment j + 1. Reach numbers are shuffled, so which reach carries each junction's
    // continuity equation varies; section counts vary from 2 to 4.
    // The last two trees are long enough that their reaches' rows lie far apart.
    std::mt19937 random(20261217);
    for (int trial = 0; trial < 8; ++trial) {
        const int J = trial < 6 ? 1 + trial % 3 : 9 * (trial - 4);
        const int nreach = 2 * J + 1;
        std::vector<int> number(static_cast<std::size_t>(nreach));
        std::iota(number.begin(), number.end(), 1);
        std::shuffle(number.begin(), number.end(), random);
        // Roles: stem segments 0..J, tributaries J+1..2J; number[role] is the reach number.
        std::vector<fixture::Reach> reaches(static_cast<std::size_t>(nreach));
        for (int role = 0; role < nreach; ++role) {
            fixture::Reach r =
                reach("R" + std::to_string(number[std::size_t(role)]), 2 + int(random() % 3));
            const bool stem = role <= J;
            const int j_down = stem ? role + 1 : role - J; // junction at its downstream end
            r.upstream = stem && role > 0 ? at_junction(role) : external();
            r.downstream = stem && role == J ? external() : at_junction(j_down);
            reaches[std::size_t(number[std::size_t(role)] - 1)] = r;
        }
        fixture::Model m = base_model();
        m.reaches = reaches;
        m.profiles = {{"PF 1", {}}};
        int node = 1;
        for (const auto& r : m.reaches) {
            m.profiles[0].flows.push_back({300, node});
            node += int(r.nodes.size());
        }
        for (int j = 1; j <= J; ++j) {
            fixture::Junction& jn = m.junctions.emplace_back();
            jn.upstream = {number[std::size_t(j - 1)], number[std::size_t(J + j)]};
            jn.downstream = {number[std::size_t(j)]};
            jn.lengths = {50, 50};
        }
        const auto run = fendle_test::run_model(m);
        ASSERT_TRUE(run.finished())
            << "trial " << trial << " " << testing::PrintToString(run.fatal_lines());
        const Decoded t = run.table_file();
        SCOPED_TRACE("trial " + std::to_string(trial));
        int full = 0;
        for (const auto& r : t.reaches) {
            full += (r.iustyp == 2) + (r.idstyp == 5);
            // Weights: -1 on upstream ends, +1 on downstream ends of the reaches joined.
            if (r.idstyp == 5)
                for (int k = 0; k < r.ndcon; ++k) {
                    const auto& x = t.reaches[std::size_t(r.ds[std::size_t(k)][0] - 1)];
                    const int p = r.ds[std::size_t(k)][1];
                    EXPECT_EQ(r.w_ds[std::size_t(k)], p == x.icsu ? -1.0f : 1.0f);
                    EXPECT_TRUE(p == x.icsu || p == x.icsd);
                }
        }
        EXPECT_EQ(full, J) << "one continuity equation per junction";
        expect_profile_of_pattern(t);
    }
}

TEST(NetworkIndex, ALateralWeirPairedFromTheFirstSectionStopsTheRun) {
    // The overflow starts 100 ft below the first section and returns to the reach: its first
    // section pair takes the rows of the section before the first one, which does not exist.
    fixture::Model m = examples::geometry_variant(examples::lateral_weir());
    auto& nodes = m.reaches[0].nodes;
    fixture::Node weir;
    for (std::size_t k = 0; k < nodes.size(); ++k)
        if (nodes[k].type == fixture::LATERAL_NODE) {
            weir = nodes[k];
            nodes.erase(nodes.begin() + long(k));
            break;
        }
    weir.station = "2900";
    weir.lateral.tailwater_storage = false;
    weir.lateral.tailwater_reach = true;
    weir.lateral.tailwater_reference = 7;
    nodes.insert(nodes.begin() + 1, weir);
    const auto run = fendle_test::run_model(m);
    ASSERT_FALSE(run.finished());
    EXPECT_EQ(run.fatal_lines(),
              (std::vector<std::string>{
                  "The lateral structure at river station 2900 (Cottonwood River, Main)",
                  "pairs the network's first cross section with the receiving reach: the network",
                  "has no section before it to take the structure's rows"}));
    EXPECT_TRUE(run.marker_left());
}

namespace {

// Reach records of NREACH two-section reaches, numbered node after node: reach r holds nodes
// 2r - 1 and 2r, mapped to the same cross-section indices.
struct HandNetwork {
    Vec1<ReachRecord> reaches;
    Vec1<JunctionRecord> junctions;
    Vec1<std::int32_t> map;
    explicit HandNetwork(int nreach, int njunction)
        : reaches(nreach, ReachRecord{}), junctions(njunction, JunctionRecord{}),
          map(2 * nreach, 0) {
        for (int r = 1; r <= nreach; ++r) {
            reaches(r).first_node = 2 * r - 1;
            reaches(r).last_node = 2 * r;
            reaches(r).us_external = L4(true);
            reaches(r).ds_external = L4(true);
        }
        for (int i = 1; i <= 2 * nreach; ++i) map(i) = i;
    }
    std::vector<std::string> connect() {
        return shell_test::fatal_lines([&] {
            REACH_CONNECTIONS(-1, reaches, static_cast<int>(reaches.size()), junctions,
                              static_cast<int>(junctions.size()), static_cast<int>(map.size()), map,
                              static_cast<int>(map.size()));
        });
    }
};

} // namespace

TEST(NetworkIndex, AStorageAreaHoldsTenReachEnds) {
    for (int ends : {10, 11}) {
        fendle_test::reset_all();
        HandNetwork n(ends, 1);
        for (int r = 1; r <= ends; ++r) {
            n.reaches(r).ds_external = L4(false);
            n.reaches(r).ds_is_storage = L4(true);
            n.reaches(r).ds_storage = 1;
        }
        const auto lines = n.connect();
        if (ends == 10) {
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
            EXPECT_EQ(SA_TABLE::store().SA_NCON(1), 10);
            EXPECT_EQ(SA_TABLE::store().SA_CONPT(10, 1), 20);
            EXPECT_EQ(SA_TABLE::store().SA_MAXPT(1), 20);
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1],
                      "The unsteady network ties at most 10 reach ends to one storage area");
        }
    }
}

TEST(NetworkIndex, JunctionsThatDoNotListEachOtherAreAConnectionError) {
    // Reach 1 ends at junction 1, which names reach 2 below it; reach 2 starts at junction 2,
    // which names reach 3 above it.
    fendle_test::reset_all();
    HandNetwork n(3, 2);
    n.reaches(1).ds_external = L4(false);
    n.reaches(1).ds_junction = 1;
    n.reaches(2).us_external = L4(false);
    n.reaches(2).us_junction = 2;
    JunctionRecord& j1 = n.junctions(1);
    j1.n_us = 1;
    j1.us_reach(1) = 1;
    j1.us_end_node(1) = 2;
    j1.n_ds = 1;
    j1.ds_reach(1) = 2;
    j1.ds_start_node(1) = 3;
    JunctionRecord& j2 = n.junctions(2);
    j2.n_us = 1;
    j2.us_reach(1) = 3;
    j2.us_end_node(1) = 6;
    j2.n_ds = 1;
    j2.ds_reach(1) = 2;
    j2.ds_start_node(1) = 3;
    const auto lines = n.connect();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ERROR IN DOWNSTREAM BOUNDARY CONNECTIONS");
}

namespace {

// A profile of NROW rows given by its column heights, row lefts and band widths.
void set_profile(const std::vector<int>& high, const std::vector<int>& left,
                 const std::vector<int>& right) {
    fendle_test::reset_all();
    const int n = static_cast<int>(high.size());
    ALLOCATE_A_MATRIX(n, 0, 1);
    auto& m = PAVO_A_MATRIX::store();
    m.NROW = n;
    for (int k = 1; k <= n; ++k) {
        m.IHIGH(k) = high[std::size_t(k - 1)];
        m.ILEFT(k) = left[std::size_t(k - 1)];
        m.IRIGHT(k) = right[std::size_t(k - 1)];
    }
}

// Checks the off-band lists and their groups against a scan of every column for every row.
void expect_lists_of_profile() {
    const auto& m = PAVO_A_MATRIX::store();
    const int n = m.NROW;
    ASSERT_EQ(m.IDIA(1), 1);
    for (int k = 1; k < n; ++k)
        ASSERT_EQ(m.IDIA(k + 1), m.IDIA(k) + m.ILEFT(k) + m.IHIGH(k + 1) + 1) << k;
    std::vector<int> previous;
    int group = 0, stored = 0;
    for (int i = 1; i <= n; ++i) {
        std::vector<int> want;
        for (int j = i + m.IRIGHT(i) + 1; j <= n; ++j)
            if (j - i <= m.IHIGH(j)) want.push_back(j);
        if (i == 1 || want != previous) {
            ++group;
            stored += static_cast<int>(want.size());
        }
        previous = want;
        const int g = m.ROWGRP(i);
        ASSERT_EQ(g, group) << "group of row " << i;
        std::vector<int> got;
        for (int q = m.PTR(g); q < m.PTR(g + 1); ++q) got.push_back(m.ICSP(q));
        ASSERT_EQ(got, want) << "off-band columns of row " << i;
    }
    EXPECT_EQ(m.NGRP, group + 1);
    EXPECT_EQ(m.NLIST, stored + 1);
    EXPECT_EQ(m.PTR(m.NGRP), m.NLIST);
}

} // namespace

TEST(NetworkIndex, OffBandListsOfRandomProfilesMatchAScanOfEveryColumn) {
    // Mostly short columns, as a reach's rows give, with some reaching far up (junctions and
    // storage areas coupled to rows numbered long before them) and some to the first row.
    std::mt19937 random(20261219);
    for (int n : {1, 2, 3, 8, 40, 300}) {
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<int> high(static_cast<std::size_t>(n)), left = high, right = high;
            for (int k = 1; k <= n; ++k) {
                const unsigned pick = random() % 20;
                int h = static_cast<int>(random() % 4);
                if (pick == 0) h = k - 1;
                if (pick == 1 || pick == 2) h = static_cast<int>(random() % unsigned(k));
                high[std::size_t(k - 1)] = std::min(h, k - 1);
                left[std::size_t(k - 1)] = static_cast<int>(random() % unsigned(k));
                right[std::size_t(k - 1)] = static_cast<int>(random() % 4);
            }
            SCOPED_TRACE(std::to_string(n) + " rows, trial " + std::to_string(trial));
            set_profile(high, left, right);
            const auto lines = shell_test::fatal_lines([] { SKYDIA(-1); });
            ASSERT_TRUE(lines.empty()) << testing::PrintToString(lines);
            expect_lists_of_profile();
        }
    }
}

TEST(NetworkIndex, ARowOfMoreOffBandColumnsThanItsListHoldsStopsTheRun) {
    // Every column reaches the first row, whose band ends at column 2: its list holds columns
    // 3 to N, 1,000 of them the most.
    for (int n : {1002, 1003}) {
        const auto size = static_cast<std::size_t>(n);
        std::vector<int> high(size), left(size, 0), right(size, 1);
        std::iota(high.begin(), high.end(), 0);
        set_profile(high, left, right);
        // The later rows' bands reach the last column: only the first row has a list.
        auto& m = PAVO_A_MATRIX::store();
        for (int k = 2; k <= n; ++k) m.IRIGHT(k) = n;
        const auto lines = shell_test::fatal_lines([] { SKYDIA(-1); });
        if (n == 1002) {
            ASSERT_TRUE(lines.empty()) << testing::PrintToString(lines);
            EXPECT_EQ(m.PTR(2) - m.PTR(1), 1000);
            expect_lists_of_profile();
        } else {
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 "The network matrix of the unsteady engine does not fit its "
                                 "index arrays:",
                                 "row 1 couples to more than 1000 columns beyond its band"}));
        }
    }
}

TEST(NetworkIndex, OffBandListsBeyondTheirStoreStopTheRun) {
    // Every column reaches the first row and every row's band is its diagonal: the lists of
    // 1,000 rows differ from row to row and need some 500,000 entries.
    const int n = 1000;
    const auto size = static_cast<std::size_t>(n);
    std::vector<int> high(size), left(size, 0), right(size, 0);
    std::iota(high.begin(), high.end(), 0);
    set_profile(high, left, right);
    const long entries = PAVO_A_MATRIX::store().ICSP.size();
    ASSERT_LT(entries, long(n) * (n - 1) / 2);
    EXPECT_EQ(shell_test::fatal_lines([] { SKYDIA(-1); }),
              (std::vector<std::string>{
                  "The network matrix of the unsteady engine does not fit its index arrays:",
                  "the off-band column lists need more than " + std::to_string(entries) +
                      " entries"}));
}
