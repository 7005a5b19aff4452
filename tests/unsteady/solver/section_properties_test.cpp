// Section properties from the property tables: rows and the interval above them, extrapolation
// above the last row (recorded for the step's warning), the lower table row, the slot above a
// lid, the linear zone below the tables and the damped values below the invert, flow-roughness
// factors, and the step's warning lines.
#include "reach_fixture.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace {

using reach_test::Channel;

// Three sections of a table whose columns are simple functions of the row index, so expected
// values are computed independently: channel area 10 i^2, conveyance 100 i^3, top width 5 + i,
// overbank area 2 i, overbank conveyance 3 i, storage 0.5 i.
class Tables : public ::testing::Test {
protected:
    static constexpr int ROWS = 10;
    void SetUp() override {
        reach_test::reset_all();
        auto& x = MOD_CXS::store();
        x.NXS = 3;
        x.NT = UN_TABLE_POINTS;
        CXS_ALLOC(3);
        MOD_MISC_ALLOC(3);
        for (int t = 1; t <= 3; ++t) {
            x.XS_INVERT(t) = 99;
            x.XS_Z_FIRST(t) = 100;
            x.XS_Z_LOWER(t) = UNSET;
            x.XS_DZ(t) = 0.5f;
            x.XS_Z_OB(t) = 101;
            x.XS_Z_LID(t) = UNSET;
            x.XS_NPTS(t) = ROWS;
            for (int i = 1; i <= ROWS; ++i) {
                x.TAB(i, t).ACH = 10.0f * i * i;
                x.TAB(i, t).KCH = 100.0f * i * i * i;
                x.TAB(i, t).TOP = 5.0f + i;
                x.TAB(i, t).AOB = 2.0f * i;
                x.TAB(i, t).KOB = 3.0f * i;
                x.TAB(i, t).AST = 0.5f * i;
                x.TAB_ALPHA(i, t) = 1.0f + 0.01f * i;
            }
        }
        for (int t = 1; t <= 3; ++t) MOD_MISC::store().ABOVE_TABLE_Z(t) = UNSET;
        for (int t = 1; t <= 3; ++t) MOD_MISC::store().BELOW_INVERT_Z(t) = UNSET;
    }
    void TearDown() override {
        reach_test::reset_all();
        MOD_DATA.NADJ_FLOW_TBL_G.clear();
    }
    static double ac(double i) { return 10 * i * i; }
    static double kc(double i) { return 100 * i * i * i; }
};

TEST_F(Tables, RowsAndIntervalsAboveThem) {
    struct Case {
        double z;
        int j; // lower row of the interval
        double u;
    };
    for (const Case c : {Case{100.0, 1, 0.0}, Case{101.5, 4, 0.0}, Case{101.75, 4, 0.5},
                         Case{104.5, 9, 1.0}, Case{104.25, 9, 0.5}}) {
        CvarOut p;
        CVAR(0, 100, static_cast<Real>(c.z), 2, p);
        const double a = ac(c.j) + c.u * (ac(c.j + 1) - ac(c.j));
        EXPECT_NEAR(p.Ac, a, 1e-3 * a + 1e-4) << c.z;
        EXPECT_NEAR(p.Bc, (ac(c.j + 1) - ac(c.j)) / 0.5, 1e-3) << c.z;
        EXPECT_NEAR(p.Kc, kc(c.j) + c.u * (kc(c.j + 1) - kc(c.j)), 1e-3 * kc(c.j + 1)) << c.z;
        EXPECT_NEAR(p.dKc, (kc(c.j + 1) - kc(c.j)) / 0.5, 1e-2) << c.z;
        if (c.z <= 101) {
            EXPECT_FLOAT_EQ(p.Af, 0.001f) << c.z;
            EXPECT_EQ(p.Kf, 0.0f) << c.z;
        } else {
            EXPECT_NEAR(p.Af, 2 * (c.j + c.u) + 0.001, 1e-4) << c.z;
            EXPECT_NEAR(p.Kf, 3 * (c.j + c.u), 1e-4) << c.z;
            EXPECT_NEAR(p.As, 0.5 * (c.j + c.u), 1e-4) << c.z;
            EXPECT_FLOAT_EQ(p.Tf, 5.0f + c.j + 1) << c.z; // the upper row's top width
        }
    }
    EXPECT_FALSE(UN_SOLVER::flags().above_table);
}

TEST_F(Tables, AboveTheLastRowExtrapolatesAndIsRecorded) {
    CvarOut p;
    CVAR(0, 100, 105.5f, 3, p); // row 12: two rows above the last
    EXPECT_NEAR(p.Ac, ac(9) + 3 * (ac(10) - ac(9)), 1e-2);
    EXPECT_NEAR(p.Bc, (ac(10) - ac(9)) / 0.5, 1e-3);
    EXPECT_TRUE(UN_SOLVER::flags().above_table);
    EXPECT_FLOAT_EQ(MOD_MISC::store().ABOVE_TABLE_Z(3), 105.5f);
    EXPECT_TRUE(is_unset(MOD_MISC::store().ABOVE_TABLE_Z(2)));
    // not kept once the run has failed
    reach_test::reset_all();
    SetUp();
    UN_SOLVER::flags().run_failed = true;
    CVAR(0, 100, 105.5f, 3, p);
    EXPECT_FALSE(UN_SOLVER::flags().above_table);
}

TEST_F(Tables, LowerTableRowAndTheZoneBelowTheTables) {
    auto& x = MOD_CXS::store();
    x.XS_Z_LOWER(1) = 99.5f; // row 1 at 99.5, row 2 at 100
    CvarOut p;
    CVAR(0, 100, 99.75f, 1, p);
    EXPECT_NEAR(p.Ac, (ac(1) + ac(2)) / 2, 1e-4);
    EXPECT_NEAR(p.Bc, (ac(2) - ac(1)) / 0.5, 1e-4);
    CVAR(0, 100, 100.5f, 1, p); // row 3 with the extra row
    EXPECT_NEAR(p.Ac, ac(3), 1e-3);
    // Below the tables: linear from the invert; the slopes are the value over the depth.
    CVAR(0, 100, 99.25f, 2, p);
    EXPECT_NEAR(p.Ac, 0.25 * ac(1) + 0.001, 1e-5);
    EXPECT_NEAR(p.Kc, 0.25 * kc(1), 1e-4);
    EXPECT_NEAR(p.Bc, (0.25 * ac(1) + 0.001) / 0.25, 1e-4);
    EXPECT_NEAR(p.dKc, kc(1), 1e-3);
    // On the invert the slopes stay finite.
    CVAR(0, 100, 99.0f, 2, p);
    EXPECT_TRUE(std::isfinite(p.Bc) && std::isfinite(p.dKc));
    EXPECT_NEAR(p.Bc, ac(1), 1e-4);
    EXPECT_FALSE(UN_SOLVER::flags().below_invert);
}

TEST_F(Tables, BelowTheInvertTinyValuesShrinkWithEveryWarning) {
    CvarOut p1, p2;
    CVAR(0, 100, 98.0f, 2, p1);
    EXPECT_TRUE(UN_SOLVER::flags().below_invert);
    EXPECT_FLOAT_EQ(MOD_MISC::store().BELOW_INVERT_Z(2), 98.0f);
    EXPECT_NEAR(p1.Kc, 0.0001 * kc(1), 1e-6);
    EXPECT_FLOAT_EQ(p1.Ac, 0.001f);
    EXPECT_GT(p1.Ac, 0.0f);
    UN_PROPS::store().below_invert_warnings = 1; // one warning written
    CVAR(0, 100, 98.0f, 2, p2);
    EXPECT_FLOAT_EQ(p2.Kc, p1.Kc / 2);
    EXPECT_FLOAT_EQ(p2.Ac, p1.Ac / 2);
    EXPECT_FLOAT_EQ(p2.dKc, p1.dKc / 2);
}

TEST_F(Tables, SlotAboveTheLid) {
    auto& x = MOD_CXS::store();
    x.XS_Z_LID(1) = 104.5f; // the last row
    x.XS_SLOT_WIDTH(1) = 0.2f;
    CvarOut p;
    CVAR(0, 100, 110.5f, 1, p);
    EXPECT_NEAR(p.Ac, ac(10) + 0.2 * 6, 1e-3);
    EXPECT_FLOAT_EQ(p.Bc, 0.2f);
    EXPECT_FLOAT_EQ(p.Kc, static_cast<Real>(kc(10)));
    EXPECT_EQ(p.dKc, 0.0f);
    EXPECT_FLOAT_EQ(p.Af, 0.001f);
    EXPECT_EQ(p.Kf, 0.0f);
    EXPECT_FALSE(UN_SOLVER::flags().above_table);
}

TEST_F(Tables, NotANumberGivesTheZeroSet) {
    CvarOut p;
    CVAR(0, std::numeric_limits<Real>::quiet_NaN(), 102, 1, p);
    EXPECT_EQ(p.Kc, 0.0f);
    EXPECT_EQ(p.Ac, 0.0f);
    EXPECT_FLOAT_EQ(p.Af, 0.001f);
    CVAR(0, 100, std::numeric_limits<Real>::quiet_NaN(), 1, p);
    EXPECT_EQ(p.Kc, 0.0f);
    Real ac_, af, bc, bf, a, b, alpha;
    CSAREA(std::numeric_limits<Real>::quiet_NaN(), 1, ac_, af, bc, bf, a, b, alpha);
    EXPECT_FLOAT_EQ(a, 0.001f);
    EXPECT_EQ(alpha, 1.0f);
}

// The model's one flow-roughness table of single sections: factor F1 at 100 cfs, 2 at 1000.
void one_flow_factor_table(float F1) {
    FlowFactorTable f;
    f.NPT = 2;
    f.X(1) = 100;
    f.X(2) = 1000;
    f.F(1) = F1;
    f.F(2) = 2;
    MOD_DATA.NADJ_FLOW_TBL_G.assign(1, f);
}

TEST_F(Tables, FlowRoughnessFactorDividesConveyances) {
    one_flow_factor_table(2);
    MOD_CXS::store().XS_FLOW_TABLE(2) = 1;
    CvarOut plain, adjusted, half;
    CVAR(0, 500, 102, 1, plain);
    CVAR(0, 500, 102, 2, adjusted);
    EXPECT_FLOAT_EQ(adjusted.Kc, plain.Kc / 2);
    EXPECT_FLOAT_EQ(adjusted.dKf, plain.dKf / 2);
    EXPECT_FLOAT_EQ(adjusted.Ac, plain.Ac);
    CVAR(0, 50, 102, 2, half); // halfway from zero flow (factor 1) to q(1)
    EXPECT_FLOAT_EQ(half.Kc, plain.Kc / 1.5f);
}

TEST_F(Tables, StepWarningsListRunsOfSectionsAndSingleSections) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("uns_solver_ext_" + std::to_string(::getpid()) + ".txt");
    rt::OpenOptions o;
    o.file = file.string();
    o.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open_unit(UNSTEADY_MESSAGE_UNIT, o), 0);
    // one reach of five sections: 1-3 above the table, 5 alone
    auto& x = MOD_CXS::store();
    x.NXS = 5;
    CXS_ALLOC(5);
    MOD_MISC_ALLOC(5);
    MD_CCOMP_INIT_NCS(5, 5, 0);
    ALLOC_CBND(1);
    MOD_CBND::store().ICSU(1) = 1;
    MOD_CBND::store().ICSD(1) = 5;
    for (int k = 1; k <= 5; ++k)
        MOD_CCOMP::store().label(k) =
            Text<16>("Red").str() + " " + Text<16>("Upper").str() + " " + std::to_string(50 - k);
    auto& rec = UN_PROPS::store().above_table_saved;
    rec.assign(5, UNSET);
    rec(1) = 110.5f;
    rec(2) = 110.25f;
    rec(3) = 110;
    rec(5) = 108.125f;
    UN_PROPS::store().year = 2006;
    UN_PROPS::store().month = 3;
    UN_PROPS::store().day = 5;
    UN_SOLVER::flags().time_of_day = 6.5;
    UN_SOLVER::flags().above_table_saved = true;
    WRITE_EXTENSION_WARNINGS(0);
    rt::close_unit(UNSTEADY_MESSAGE_UNIT);
    std::ifstream in(file);
    std::vector<std::string> l;
    for (std::string s; std::getline(in, s);) l.push_back(s);
    std::filesystem::remove(file);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[1], "WARNING! at03/05/2006 at Time  06:30:00    Extrapolated above the top of the "
                    "property table at XSEC(S): ");
    EXPECT_EQ(l[2], "From R.S. 49       W.S. =    110.50  to R.S. 47       W.S. =    110.00  in "
                    "River/Reach Red             Upper           ");
    EXPECT_EQ(l[3], "At   R.S. 45       W.S. =    108.13" + std::string(35, ' ') +
                        "  in River/Reach Red             Upper           ");
    EXPECT_TRUE(UN_SOLVER::flags().table_extrapolated);
}

TEST_F(Tables, ManningNormalDepthByNewton) {
    const Channel c;
    reach_test::build(c, 1000);
    const double yn = reach_test::normal_depth(c, 1000);
    const Real z = ZMANG(3, 0, static_cast<Real>(c.slope), 1000, 0);
    // tolerance 1 % of the flow: about 0.6 % of the depth
    EXPECT_NEAR(z - reach_test::bed(c, 3), yn, 0.01 * yn);
}

// The properties of a block of sections are CVAR's section by section, to the bit, with the
// same records of stages above the tables and below the inverts: sections of every kind
// (lower table stage, lid, overbank stage, flow-roughness factors) at stages in every zone (below
// the invert, on it, the linear zone, the lower row, the rows, the overbank stage itself, above
// the last row, above the lid, not a number) and flows that are zero or not a number, in rounds
// on the same tables (the rows a section was last interpolated between taken again, others
// taken, the tables changed).
TEST(PropertyBlocks, AreTheSectionLookUpsBitForBit) {
    constexpr int NS = 70, ROWS = 12;
    auto setup = [] {
        reach_test::reset_all();
        auto& x = MOD_CXS::store();
        x.NXS = NS;
        x.NT = ROWS;
        CXS_ALLOC(NS);
        MOD_MISC_ALLOC(NS);
        for (int t = 1; t <= NS; ++t) {
            x.XS_INVERT(t) = 99 + 0.01f * t;
            x.XS_Z_FIRST(t) = 100 + 0.01f * t;
            x.XS_Z_LOWER(t) = t % 5 == 1 ? 99.6f + 0.01f * t : UNSET;
            x.XS_DZ(t) = 0.5f;
            x.XS_Z_OB(t) = t % 3 == 0 ? 101.0f : 102.3f;
            x.XS_Z_LID(t) = t % 7 == 3 ? 103.0f : UNSET;
            x.XS_SLOT_WIDTH(t) = 0.2f;
            x.XS_NPTS(t) = t % 4 == 0 ? ROWS : ROWS - 2;
            for (int i = 1; i <= ROWS; ++i) {
                x.TAB(i, t).ACH = 10.0f * i * i + 0.1f * t;
                x.TAB(i, t).KCH = 100.0f * i * i * i + t;
                x.TAB(i, t).TOP = 5.0f + i + 0.01f * t;
                x.TAB(i, t).AOB = 2.0f * i;
                x.TAB(i, t).KOB = 3.0f * i * i;
                x.TAB(i, t).AST = 0.5f * i;
            }
            MOD_MISC::store().ABOVE_TABLE_Z(t) = UNSET;
            MOD_MISC::store().BELOW_INVERT_Z(t) = UNSET;
            x.XS_FLOW_TABLE(t) = t % 9 == 4 ? 1 : 0;
        }
        one_flow_factor_table(1.5f);
    };
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Real stages[] = {98.0f, 99.05f, 99.5f, 99.8f, 100.3f, 100.77f, 101.0f, 101.9f,
                           102.3f, 102.31f, 104.9f, 106.2f, 108.0f, 103.01f, nan, 100.0f};
    const Real flows[] = {500, 0, 1200, -300, nan, 80};
    // Rounds of look-ups one after another on the same tables: the stages, the same stages
    // again (every section between the rows it was last interpolated between), stages moved
    // (some sections between other rows, some not), and the tables changed.
    struct Round {
        int shift;        // of the stages from section to section
        bool new_tables;  // the tables' areas raised, as CXS_TABLES_CHANGED tells
    };
    const Round rounds[] = {{0, false}, {0, false}, {3, false}, {3, true}};
    auto stages_of = [&](const Round& r, std::vector<Real>& Z, std::vector<Real>& Q) {
        Z.resize(NS), Q.resize(NS);
        for (int t = 1; t <= NS; ++t) {
            Z[t - 1] = stages[(t * 7 + r.shift) % 16];
            Q[t - 1] = flows[(t * 5) % 6];
        }
        if (!r.new_tables) return;
        auto& x = MOD_CXS::store();
        for (int t = 1; t <= NS; ++t)
            for (int i = 1; i <= ROWS; ++i) x.TAB(i, t).ACH += 1.5f * i;
        CXS_TABLES_CHANGED();
    };
    auto bits = [](Real v) {
        std::uint64_t b = 0;
        std::memcpy(&b, &v, sizeof v);
        return b;
    };
    struct Case {
        int first, count;
    };
    for (const Case c : {Case{1, 64}, Case{7, 64}, Case{3, 1}, Case{60, 11}, Case{20, 33}}) {
        // the section look-ups one after another
        setup();
        std::vector<std::vector<CvarOut>> expected;
        std::vector<Real> Z, Q;
        for (const Round& r : rounds) {
            stages_of(r, Z, Q);
            expected.emplace_back(c.count);
            for (int l = 0; l < c.count; ++l)
                CVAR(0, Q[c.first + l - 1], Z[c.first + l - 1], c.first + l, expected.back()[l]);
        }
        const auto records = MOD_MISC::store();
        const auto flags = UN_SOLVER::flags();
        const auto props = UN_PROPS::store();
        // the blocks
        setup();
        for (std::size_t k = 0; k < std::size(rounds); ++k) {
            stages_of(rounds[k], Z, Q);
            PropertyBlock b;
            CVAR_BLOCK(c.first, c.count, Q.data() + c.first - 1, Z.data() + c.first - 1, b);
            for (int l = 0; l < c.count; ++l) {
                const CvarOut& e = expected[k][l];
                const int t = c.first + l;
                EXPECT_EQ(bits(b.Kc[l]), bits(e.Kc)) << t << " round " << k;
                EXPECT_EQ(bits(b.Kf[l]), bits(e.Kf)) << t << " round " << k;
                EXPECT_EQ(bits(b.dKc[l]), bits(e.dKc)) << t << " round " << k;
                EXPECT_EQ(bits(b.dKf[l]), bits(e.dKf)) << t << " round " << k;
                EXPECT_EQ(bits(b.Ac[l]), bits(e.Ac)) << t << " round " << k;
                EXPECT_EQ(bits(b.Af[l]), bits(e.Af)) << t << " round " << k;
                EXPECT_EQ(bits(b.As[l]), bits(e.As)) << t << " round " << k;
                EXPECT_EQ(bits(b.Bc[l]), bits(e.Bc)) << t << " round " << k;
                EXPECT_EQ(bits(b.Bf[l]), bits(e.Bf)) << t << " round " << k;
                EXPECT_EQ(bits(b.Bs[l]), bits(e.Bs)) << t << " round " << k;
                EXPECT_EQ(bits(b.Tf[l]), bits(e.Tf)) << t << " round " << k;
            }
        }
        const auto& misc = MOD_MISC::store();
        for (int t = 1; t <= NS; ++t) {
            EXPECT_EQ(bits(misc.ABOVE_TABLE_Z(t)), bits(records.ABOVE_TABLE_Z(t))) << t;
            EXPECT_EQ(bits(misc.BELOW_INVERT_Z(t)), bits(records.BELOW_INVERT_Z(t))) << t;
        }
        EXPECT_EQ(UN_SOLVER::flags().above_table, flags.above_table);
        EXPECT_EQ(UN_SOLVER::flags().below_invert, flags.below_invert);
        EXPECT_EQ(UN_PROPS::store().largest_below_section, props.largest_below_section);
        EXPECT_EQ(bits(UN_PROPS::store().largest_below_depth), bits(props.largest_below_depth));
        EXPECT_EQ(UN_PROPS::store().flow_interval, props.flow_interval);
    }
    reach_test::reset_all();
    MOD_DATA.NADJ_FLOW_TBL_G.clear();
}

} // namespace
