// The skyline system: storage against a dense copy, the elimination against a dense Gaussian
// elimination with partial pivoting, the row combination and the unrealistic-value report.
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/stop_capture.hpp"
#include "sky_fixture.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/table_reader.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_sizes.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Dense = std::vector<std::vector<double>>;

// A reach-like block pattern: bands of width 3 around the diagonal, plus junction couplings
// between far rows and columns, symmetric in pattern.
sky_test::Entries network_pattern(int n, int far_links, std::mt19937& rng) {
    sky_test::Entries e;
    for (int i = 1; i <= n; ++i)
        for (int j = std::max(1, i - 2); j <= std::min(n, i + 2); ++j) e.insert({i, j});
    std::uniform_int_distribution<int> pick(1, n);
    for (int l = 0; l < far_links; ++l) {
        const int a = pick(rng), b = pick(rng);
        e.insert({a, b});
        e.insert({b, a});
    }
    return e;
}

// The pattern of REACHES reaches of SECTIONS sections each, one after another, as the network
// puts them: section k's flow and stage columns r - 1 and r (r = 2k within its reach), the
// reach's upstream boundary row r - 1 of its first section, the continuity and momentum rows
// r and r + 1 of each pair on the pair's four columns, the downstream boundary row of its last
// section; the reaches joined end to start by a row of each on the other's stage.
sky_test::Entries reach_pattern(int reaches, int sections) {
    sky_test::Entries e;
    const int rows = 2 * sections;
    for (int a = 0; a < reaches; ++a) {
        const int o = a * rows; // rows before the reach
        e.insert({o + 1, o + 1});
        e.insert({o + 1, o + 2});
        for (int k = 1; k < sections; ++k) {
            const int r = o + 2 * k;
            for (int j = r - 1; j <= r + 2; ++j) e.insert({r, j}), e.insert({r + 1, j});
        }
        e.insert({o + rows, o + rows - 1});
        e.insert({o + rows, o + rows});
        if (a > 0) {
            e.insert({o + 1, o}); // the upstream end takes the stage of the reach above
            e.insert({o, o + 2}); // and its downstream end the stage below
        }
    }
    return e;
}

// Solves a x = b by Gaussian elimination with partial pivoting in double.
std::vector<double> dense_solve(Dense a, std::vector<double> b) {
    const int n = static_cast<int>(b.size());
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        for (int i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (int j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j) s -= a[i][j] * x[j];
        x[i] = s / a[i][i];
    }
    return x;
}

class Skyline : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        SET_ITER(1); // no unrealistic-value check unless a test asks for it
    }
    void TearDown() override { MOD_CCOMP::store.reset(); }
};

TEST_F(Skyline, StoresWithinTheProfileAndReadsZeroOutside) {
    std::mt19937 rng(7);
    const int n = 30;
    const auto pattern = network_pattern(n, 6, rng);
    sky_test::build_profile(n, pattern, 2);
    auto& m = MOD_CCOMP::store();
    Dense dense(n + 1, std::vector<double>(n + 1, 0.0));
    std::uniform_real_distribution<double> v(-5, 5);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            if (sky_position(i, j) > 0) {
                const Real x = static_cast<Real>(v(rng));
                SKYPUT(x, i, j);
                dense[i][j] = x;
            }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            EXPECT_EQ(SKYGET(i, j), static_cast<Real>(dense[i][j])) << i << "," << j;
            if (pattern.count({i, j})) {
                EXPECT_GT(sky_position(i, j), 0) << i << "," << j;
            }
        }
    // Outside the profile: below the left width, above the column height.
    const int i = 20;
    EXPECT_EQ(sky_position(i, i - m.LEFT_WIDTH(i) - 1), 0);
    EXPECT_EQ(SKYGET(i, i - m.LEFT_WIDTH(i) - 1), 0.0f);
    EXPECT_EQ(sky_position(i - m.COLUMN_HEIGHT(i) - 1, i), 0);
    // Every position is distinct and within the skyline vector.
    std::set<long> seen;
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b)
            if (long p = sky_position(a, b); p > 0) {
                EXPECT_TRUE(seen.insert(p).second);
                EXPECT_LE(p, m.NSKY);
            } else {
                EXPECT_EQ(SKYGET(a, b), 0.0f);
            }
}

TEST_F(Skyline, EliminationMatchesDenseSolveOnRandomNetworks) {
    struct Case {
        int n, far_links, band;
    };
    for (const Case c :
         {Case{6, 0, 2}, Case{20, 3, 2}, Case{40, 8, 1}, Case{60, 12, 3}, Case{25, 10, 0}}) {
        std::mt19937 rng(c.n * 31 + c.far_links);
        const auto pattern = network_pattern(c.n, c.far_links, rng);
        sky_test::build_profile(c.n, pattern, c.band);
        auto& m = MOD_CCOMP::store();
        std::uniform_real_distribution<double> v(-1, 1);
        Dense dense(c.n, std::vector<double>(c.n, 0.0));
        for (auto [i, j] : pattern) {
            Real x = static_cast<Real>(v(rng));
            if (i == j) x = static_cast<Real>(12.0 + v(rng)); // diagonally dominant
            SKYPUT(x, i, j);
            dense[i - 1][j - 1] = x;
        }
        std::vector<double> b(c.n);
        for (int i = 1; i <= c.n; ++i) {
            m.RHS(i) = static_cast<Real>(v(rng) * 100);
            b[i - 1] = m.RHS(i);
        }
        GAUSSIAN_ELIMINATION();
        const auto x = dense_solve(dense, b);
        double norm_b = 0, norm_r = 0;
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(m.SOLUTION(i + 1), x[i], 1e-4 * (1 + std::fabs(x[i])))
                << "n=" << c.n << " row " << i + 1;
            double r = -b[i];
            for (int j = 0; j < c.n; ++j) r += dense[i][j] * m.SOLUTION(j + 1);
            norm_r += r * r;
            norm_b += b[i] * b[i];
        }
        EXPECT_LT(std::sqrt(norm_r / norm_b), 1e-5) << "n=" << c.n;
    }
}

TEST_F(Skyline, RowWithoutLeftPartIsNotTouchedByTheReduction) {
    sky_test::Entries e{{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
    sky_test::build_profile(3, e, 2);
    SKYPUT(4, 1, 1);
    SKYPUT(1, 1, 2);
    SKYPUT(5, 2, 2);
    SKYPUT(2, 2, 3);
    SKYPUT(1, 3, 2);
    SKYPUT(6, 3, 3);
    ASSERT_EQ(MOD_CCOMP::store().LEFT_WIDTH(2), 0);
    SKYRED(1, 3);
    EXPECT_EQ(SKYGET(2, 2), 5.0f);
    EXPECT_EQ(SKYGET(2, 3), 2.0f);
    EXPECT_FLOAT_EQ(SKYGET(3, 3), 6.0f - 1.0f / 5.0f * 2.0f);
}

TEST_F(Skyline, TinyMultiplierLeavesTheRowAsItWas) {
    sky_test::Entries e{{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    sky_test::build_profile(2, e, 1);
    auto& m = MOD_CCOMP::store();
    SKYPUT(1e10f, 1, 1);
    SKYPUT(3, 1, 2);
    SKYPUT(1e-25f, 2, 1); // multiplier 1e-35
    SKYPUT(7, 2, 2);
    m.RHS(1) = 1;
    m.RHS(2) = 14;
    GAUSSIAN_ELIMINATION();
    EXPECT_EQ(SKYGET(2, 2), 7.0f);
    EXPECT_FLOAT_EQ(m.SOLUTION(2), 2.0f);
}

// The reduction and back substitution entry by entry through the accessors, in the order of
// rows, multipliers and columns that the solver keeps (so that its results stay the same to
// the bit): row k's band up to `last`, then its listed columns.
void reduce_entry_by_entry(int last) {
    auto& m = MOD_CCOMP::store();
    for (int i = 1; i <= last; ++i)
        for (int k = i - m.LEFT_WIDTH(i); k <= i - 1; ++k) {
            const Real g = SKYGET(i, k);
            if (g == 0) continue;
            const Real f = g / SKYGET(k, k);
            if (std::fabs(f) < 1e-30f) continue;
            std::vector<int> columns;
            for (int j = k + 1; j <= std::min(last, k + m.RIGHT_EXTENT(k)); ++j)
                columns.push_back(j);
            const int l = m.ROW_LIST(k);
            for (int q = m.LIST_START(l); q < m.LIST_START(l + 1); ++q)
                columns.push_back(m.LIST_COLUMN(q));
            for (const int j : columns)
                if (const Real u = SKYGET(k, j); u != 0) SKYPUT(SKYGET(i, j) - f * u, i, j);
            m.RHS(i) -= f * m.RHS(k);
        }
}
void solve_entry_by_entry(int n) {
    auto& m = MOD_CCOMP::store();
    for (int i = n; i >= 1; --i) {
        Real a = m.RHS(i);
        for (int j = i + 1; j <= std::min(n, i + m.RIGHT_EXTENT(i)); ++j)
            a -= SKYGET(i, j) * m.SOLUTION(j);
        const int l = m.ROW_LIST(i);
        for (int q = m.LIST_START(l); q < m.LIST_START(l + 1); ++q)
            a -= SKYGET(i, m.LIST_COLUMN(q)) * m.SOLUTION(m.LIST_COLUMN(q));
        m.SOLUTION(i) = a / SKYGET(i, i);
    }
}

bool same_bits(const Vec1<Real>& a, const Vec1<Real>& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), sizeof(Real) * static_cast<std::size_t>(a.size())) == 0;
}

// The solver's passes work from each row's places, worked out once; their results must be
// those of the entry-by-entry passes bit for bit, on bands with structural zeros (a band wider
// than the pattern), listed columns, zero entries and multipliers, and a reduction that stops
// short of the last row.
TEST_F(Skyline, ReductionAndSolutionAreTheEntryByEntryPassesBitForBit) {
    struct Case {
        int n, far_links, band, last_short;
    };
    // Reaches too (band -1: each row's own band; far_links the reaches, n their sections), the
    // pattern the network's rows make.
    for (const Case c : {Case{12, 0, 2, 0}, Case{40, 8, 3, 0}, Case{40, 8, 1, 5},
                         Case{60, 15, 4, 9}, Case{25, 10, 0, 0}, Case{30, 1, -1, 0},
                         Case{9, 3, -1, 0}, Case{20, 2, -1, 7}, Case{3, 4, -1, 0}}) {
        std::mt19937 rng(c.n * 7 + c.band);
        const bool reaches = c.band < 0;
        const auto pattern = reaches ? reach_pattern(c.far_links, c.n)
                                     : network_pattern(c.n, c.far_links, rng);
        const int n = reaches ? 2 * c.n * c.far_links : c.n;
        sky_test::build_profile(n, pattern, c.band);
        auto& m = MOD_CCOMP::store();
        std::uniform_real_distribution<double> v(-1, 1);
        std::uniform_int_distribution<int> zero(0, 9);
        for (auto [i, j] : pattern) {
            Real x = zero(rng) == 0 ? 0 : static_cast<Real>(v(rng));
            if (i == j) x = static_cast<Real>(6.0 + v(rng));
            SKYPUT(x, i, j);
        }
        for (int i = 1; i <= n; ++i) m.RHS(i) = static_cast<Real>(v(rng) * 10);
        const int last = n - c.last_short;
        const Vec1<Real> sky = m.SKY, rhs = m.RHS;
        reduce_entry_by_entry(last);
        solve_entry_by_entry(n);
        const Vec1<Real> sky_ref = m.SKY, rhs_ref = m.RHS, solution_ref = m.SOLUTION;
        m.SKY = sky;
        m.RHS = rhs;
        m.SOLUTION.fill(0);
        SKYRED(1, last);
        SKYSOL(n);
        EXPECT_TRUE(same_bits(m.SKY, sky_ref)) << "n=" << c.n;
        EXPECT_TRUE(same_bits(m.RHS, rhs_ref)) << "n=" << c.n;
        EXPECT_TRUE(same_bits(m.SOLUTION, solution_ref)) << "n=" << c.n;
        // Again through the whole system, after a reduction to another last row.
        m.SKY = sky;
        m.RHS = rhs;
        reduce_entry_by_entry(n);
        solve_entry_by_entry(n);
        const Vec1<Real> sky_full = m.SKY, solution_full = m.SOLUTION;
        m.SKY = sky;
        m.RHS = rhs;
        SKYRED(1, n);
        SKYSOL(n);
        EXPECT_TRUE(same_bits(m.SKY, sky_full)) << "n=" << c.n;
        EXPECT_TRUE(same_bits(m.SOLUTION, solution_full)) << "n=" << c.n;
    }
}

TEST_F(Skyline, AddRowAddsCoefficientsAndRightHandSide) {
    sky_test::Entries e;
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) e.insert({i, j});
    sky_test::build_profile(4, e, 1);
    auto& m = MOD_CCOMP::store();
    for (int j = 1; j <= 4; ++j) {
        SKYPUT(static_cast<Real>(j), 1, j);
        SKYPUT(static_cast<Real>(10 * j), 3, j);
    }
    m.RHS(1) = 1;
    m.RHS(3) = 5;
    ADD_ROW(1, 3);
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(SKYGET(1, j), static_cast<Real>(11 * j));
        EXPECT_EQ(SKYGET(3, j), static_cast<Real>(10 * j));
    }
    EXPECT_EQ(m.RHS(1), 6.0f);
    EXPECT_TRUE(MOD_DEBUG::store().step_name.blank());
}

TEST_F(Skyline, ContinuityAndMomentumRowsPutTheirFourUnknowns) {
    sky_test::Entries e;
    for (int i = 2; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) e.insert({i, j});
    sky_test::build_profile(4, e, 2);
    SKYCPT(2, 1, 2, 3, 4);
    SKYMPT(3, 5, 6, 7, 8);
    Real a, b, c, d;
    SKYCGT(2, a, b, c, d);
    EXPECT_EQ((std::vector<Real>{a, b, c, d}), (std::vector<Real>{1, 2, 3, 4}));
    EXPECT_EQ(SKYGET(2, 1), 1.0f);
    EXPECT_EQ(SKYGET(2, 4), 4.0f);
    SKYMGT(3, a, b, c, d);
    EXPECT_EQ((std::vector<Real>{a, b, c, d}), (std::vector<Real>{5, 6, 7, 8}));
    EXPECT_EQ(SKYGET(3, 1), 5.0f);
}

TEST_F(Skyline, PutOutsideTheProfileStopsTheRun) {
    sky_test::build_profile(3, {{1, 2}}, 1);
    const auto lines = shell_test::fatal_lines([] { SKYPUT(1, 3, 1); });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("row 3, column 1"), std::string::npos);
}

class UnrealisticValues : public Skyline {
protected:
    std::filesystem::path file;
    void SetUp() override {
        Skyline::SetUp();
        file = std::filesystem::temp_directory_path() /
               ("uns_solver_msg_" + std::to_string(::getpid()) + ".txt");
        rt::OpenOptions o;
        o.file = file.string();
        o.status = rt::OpenStatus::Replace;
        ASSERT_EQ(rt::open_unit(UNSTEADY_MESSAGE_UNIT, o), 0);
        sky_test::Entries e;
        for (int i = 1; i <= 4; ++i) e.insert({i, i});
        build(e, 0);
        SET_ITER(0);
    }
    // A system of 4 rows with the given entries, rows 1-2 those of section 1, rows 3-4 of
    // section 2.
    static void build(const sky_test::Entries& e, int band) {
        sky_test::build_profile(4, e, band, 2);
        auto& m = MOD_CCOMP::store();
        m.XS_ROW(1) = 2;
        m.XS_ROW(2) = 4;
        m.label(1) = "River A          Upper            100.5";
        m.label(2) = "River A          Upper            90";
    }
    void TearDown() override {
        rt::close_unit(UNSTEADY_MESSAGE_UNIT, rt::CloseStatus::Delete);
        Skyline::TearDown();
    }
    std::vector<std::string> lines() {
        rt::flush_units(UNSTEADY_MESSAGE_UNIT);
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            while (!l.empty() && l.back() == ' ') l.pop_back();
            out.push_back(l);
        }
        return out;
    }
};

TEST_F(UnrealisticValues, FullReportThenShortLinesThenOneClosingLine) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    SET_NAME("UPBND");
    SET_NAMEB("Upstream Boundary of Reach A");
    SKYPUT(nan, 1, 1);
    SKYPUT(2e15f, 1, 1); // the same location again: not reported
    auto l = lines();
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], " UPBND");
    EXPECT_EQ(l[1], " During the initial iteration (ITER = 0) of the Solution Solver");
    EXPECT_EQ(l[2].rfind(" an unrealistic value ", 0), 0u);
    EXPECT_EQ(l[3], " was encountered associated with");
    EXPECT_EQ(l[4], " Upstream Boundary of Reach A");
    EXPECT_EQ(l[5], "");

    // Locations of their own: a blank location names the section of the row.
    SET_NAME("");
    SET_NAMEB("");
    SKYPUT(nan, 2, 2);
    l = lines();
    EXPECT_EQ(l[6], " During the initial iteration (ITER = 0) of the Solution Solver");
    EXPECT_EQ(l[9].rfind(" Cross Section River A         Upper           100.5", 0), 0u) << l[9];
    for (int k = 3; k <= 99; ++k) {
        SET_NAMEB("Location " + std::to_string(k));
        SKYPUT(1e16f, 3, 3);
    }
    l = lines();
    // 5 full reports of up to 6 lines, then 94 short lines
    const std::string last = l.back();
    EXPECT_EQ(last.rfind(" Unrealistic value ", 0), 0u);
    EXPECT_NE(last.find(" at Location 99"), std::string::npos);
    SET_NAMEB("Location 100");
    SKYPUT(1e16f, 3, 3);
    SET_NAMEB("Location 101");
    SKYPUT(1e16f, 3, 3);
    const auto after = lines();
    EXPECT_EQ(after.size(), l.size() + 1);
    EXPECT_EQ(after.back(), " More than one hundred unrealistic values in the Solver");
}

// The reduction reports the first unrealistic value each row takes, naming the row's section;
// a row's later ones, at the same place, are not reported.
TEST_F(UnrealisticValues, ReductionReportsTheFirstUnrealisticValueOfEachRow) {
    sky_test::Entries e;
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) e.insert({i, j});
    build(e, 3);
    SET_ITER(1); // the values put are not checked
    for (int j = 1; j <= 4; ++j) SKYPUT(1, 1, j);
    SKYPUT(1, 2, 2);
    SKYPUT(1, 3, 3);
    SKYPUT(1, 4, 4);
    // Row 2 takes -3e16 at (2, 2) first (a multiplier of 3e16 of row 1), then more of them.
    SKYPUT(3e16f, 2, 1);
    // Row 4 takes minus infinity at (4, 2) first (an infinite multiplier), Not a Number later.
    SKYPUT(std::numeric_limits<Real>::infinity(), 4, 1);
    SET_NAMEB("");
    SET_ITER(0);
    SKYRED(1, 4);
    const auto l = lines();
    std::vector<std::string> values, places;
    for (std::size_t k = 0; k + 2 < l.size(); ++k)
        if (l[k] == " was encountered associated with") {
            values.push_back(l[k - 1]);
            places.push_back(l[k + 1]);
        }
    ASSERT_EQ(values.size(), 2u) << l.size();
    EXPECT_EQ(values[0], " an unrealistic value " + rt::list_text(Real(1) - Real(3e16f)));
    EXPECT_EQ(places[0].rfind(" Cross Section River A         Upper           100.5", 0), 0u);
    EXPECT_EQ(values[1],
              " an unrealistic value " + rt::list_text(-std::numeric_limits<Real>::infinity()));
    EXPECT_EQ(places[1].rfind(" Cross Section River A         Upper           90", 0), 0u);
}

TEST_F(UnrealisticValues, NoCheckAfterTheFirstIterationOrAfterTheRunFailed) {
    SET_ITER(1);
    SKYPUT(1e20f, 1, 1);
    SET_ITER(0);
    UN_SOLVER::flags().run_failed = true;
    SKYPUT(1e20f, 2, 2);
    UN_SOLVER::flags().run_failed = false;
    SKYPUT(1e15f, 2, 2); // at the limit: passes
    EXPECT_TRUE(lines().empty());
}

} // namespace

namespace {

// The matrix index of a small file image: 4 rows, a junction column beyond row 1's band.
void fill_index() {
    rt::reset_all_modules();
    auto& x = MOD_CXS::store();
    x.NXS = 2;
    x.NT = UN_TABLE_POINTS;
    CXS_ALLOC(2);
    for (int k = 1; k <= 2; ++k) {
        x.XS_NPTS(k) = 10;
        x.XS_DZ(k) = 0.5f;
    }
    auto& t = MOD_TABLE_INDEX::store();
    t.NROW = 4;
    t.ILEFT.assign(4, 0);
    t.IHIGH.assign(4, 0);
    t.IDIA.assign(4, 0);
    t.ROWGRP.assign(4, 0);
    t.IRIGHT.assign(4, 0);
    // entries: full 2x2 blocks on the diagonal and (1, 4), (4, 1)
    const int left[] = {0, 1, 1, 3}, high[] = {0, 1, 1, 3};
    t.IDIA(1) = 1;
    for (int k = 1; k <= 4; ++k) {
        t.ILEFT(k) = left[k - 1];
        t.IHIGH(k) = high[k - 1];
        if (k > 1) t.IDIA(k) = t.IDIA(k - 1) + t.ILEFT(k - 1) + t.IHIGH(k) + 1;
        t.IRIGHT(k) = k < 4 ? 1 : 0;
        t.ROWGRP(k) = k <= 2 ? 1 : 2; // column 4 lies beyond the bands of rows 1 and 2
    }
    t.NGRP = 3;
    t.PTR.assign(3, 0);
    t.PTR(1) = 1;
    t.PTR(2) = 2;
    t.PTR(3) = 2;
    t.NLIST = 1;
    t.ICSP.assign(1, 4);
    t.NPT = 2;
    t.ROWPT.assign(2, 0);
    t.ROWPT(1) = 2;
    t.ROWPT(2) = 4;
    t.NB = 4;
    t.NSKY = t.IDIA(4) + t.ILEFT(4);
}

TEST_F(Skyline, SolverStorageIsFilledFromTheTableIndex) {
    fill_index();
    RTABLE_SIZE_SOLVER();
    auto& m = MOD_CCOMP::store();
    EXPECT_EQ(m.N, 4);
    EXPECT_EQ(m.NSKY, MOD_TABLE_INDEX::store().NSKY);
    EXPECT_EQ(m.XS_ROW(2), 4);
    // the far entry (1, 4) takes part in the elimination through row 1's list
    const double a[4][4] = {{4, 1, 0, 1}, {1, 5, 1, 0}, {0, 1, 6, 1}, {1, 0, 1, 7}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            if (a[i - 1][j - 1] != 0) SKYPUT(static_cast<Real>(a[i - 1][j - 1]), i, j);
    const double x[4] = {1, -2, 3, 0.5};
    for (int i = 1; i <= 4; ++i) {
        double b = 0;
        for (int j = 0; j < 4; ++j) b += a[i - 1][j] * x[j];
        m.RHS(i) = static_cast<Real>(b);
    }
    GAUSSIAN_ELIMINATION();
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(m.SOLUTION(i), x[i - 1], 1e-5) << i;
}

TEST_F(Skyline, DamagedTableIndexIsRefused) {
    fill_index();
    MOD_TABLE_INDEX::store().IDIA(3) += 1; // overlaps the next row
    auto lines = shell_test::fatal_lines([] { RTABLE_SIZE_SOLVER(); });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[1].find("skyline vector"), std::string::npos) << lines[1];
    fill_index();
    MOD_CXS::store().XS_NPTS(2) = 1;
    lines = shell_test::fatal_lines([] { RTABLE_SIZE_SOLVER(); });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("cross section 2"), std::string::npos) << lines[0];
    fill_index();
    MOD_TABLE_INDEX::store().ICSP(1) = 9;
    lines = shell_test::fatal_lines([] { RTABLE_SIZE_SOLVER(); });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[1].find("lists column 9"), std::string::npos) << lines[1];
}

} // namespace
