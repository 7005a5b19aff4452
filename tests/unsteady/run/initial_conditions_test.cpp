// Storage areas tied to a section take its stage; records naming no storage area, or of other
// types, change nothing.
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "tablefile/ibc_records.hpp"
#include "tests/support/example_models.hpp"
#include "tests/unsteady/run/loaded_model.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Every record points at section 3 and the storage areas start at 50, so an area's final stage
// shows whether its record was applied.
TEST(InitialConditions, StorageAreasTiedToASectionTakeItsStage) {
    rt::reset_all_modules();
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    c.NXS = 3;
    c.Z_N8.assign(3, 0);
    // A third has no exact binary value, so the 8-byte and 4-byte stages differ. A stage passed
    // through 4 bytes on its way to SA_Z_N8 would fail the exact comparison below.
    c.Z_N8(3) = 101.0 + 1.0 / 3.0;
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    st.NSA = 3;
    st.SA_Z_N8.assign(3, 50.0);
    st.SA_Z_N.assign(3, 50.0f);
    PAVO_IBC::Store& ibc = PAVO_IBC::store();
    struct Case {
        int type, receiver, up;
    };
    // The receiver's sign depends on the type: type 13 names storage area 2 as -2, while type 16
    // names area 3 as 3. A receiver of 0 names none. Area 1 is named only by the type 5 record, so
    // it must stay at 50.
    const Case cases[] = {{13, -2, 3}, {16, 0, 3}, {5, -1, 3}, {16, 3, 3}};
    ibc.NIB = 4;
    ibc.IBC_REC.assign(4, IbcRec{});
    for (int i = 1; i <= 4; ++i) {
        ibc.IBC_REC(i).IBTYPE = cases[i - 1].type;
        ibc.IBC_REC(i).RECEIVER = cases[i - 1].receiver;
        ibc.IBC_REC(i).UP_POINT2 = cases[i - 1].up;
    }
    INTIAL_INLINE_ZSA();
    EXPECT_EQ(st.SA_Z_N8(1), 50.0); // type 5 is no storage connection
    EXPECT_EQ(st.SA_Z_N(1), 50.0f);
    for (int s : {2, 3}) {
        EXPECT_EQ(st.SA_Z_N8(s), c.Z_N8(3));
        EXPECT_EQ(st.SA_Z_N(s), static_cast<R4>(c.Z_N8(3)));
    }
}

// A structure's family: free flow HW = 100 + (Q / 100)^(2/3) every 100 cfs; submerged
// HW = TW + (Q / 400)^2 on curves for tailwaters 100.5 .. 104 every 0.5, every 40 cfs.
double free_head(double q) {
    // Needs q of zero or more, since a negative base with a fractional power gives NaN. At 400 cfs
    // it gives 100 + 4^(2/3) = 102.52.
    return 100 + std::pow(q / 100, 2.0 / 3.0);
}
// The square drops the sign of q, so 800 and -800 cfs at tailwater 103 both give 103 + 2^2 = 107.
double submerged_head(double q, double tw) {
    return tw + (q / 400) * (q / 400);
}
// Fills one record through its two views: counts go in as words, flows and elevations as reals.
// The free-flow curve and each submerged curve run from 0 to 2000 cfs, which covers the flows
// tested below.
void build_family(RcFamilyRecord& f) {
    constexpr int FREE = 21, CURVES = 8, POINTS = 51;
    f.W(RCF::W_NFREE) = FREE;
    for (int i = 1; i <= FREE; ++i) {
        f.R(RCF::R_FFLOW + i - 1) = static_cast<Real>(100.0 * (i - 1));
        f.R(RCF::R_FELEV + i - 1) = static_cast<Real>(free_head(100.0 * (i - 1)));
    }
    f.W(RCF::W_NCURVES) = CURVES;
    for (int j = 1; j <= CURVES; ++j) {
        const double tw = 100.5 + 0.5 * (j - 1);
        // Tailwater, count and points are placed relative to the curve's own bases. Tailwater 103
        // is curve 6 and 800 cfs is its point 21, so that case lies on a stored point and its
        // expected head needs no interpolation.
        f.R(RCF::curve_real(j) + RCF::R_CURVE_TW) = static_cast<Real>(tw);
        f.W(RCF::curve_word(j) + RCF::W_CURVE_N) = POINTS;
        for (int i = 1; i <= POINTS; ++i) {
            const double q = 40.0 * (i - 1);
            f.R(RCF::curve_real(j) + RCF::R_CURVE_FLOW + i - 1) = static_cast<Real>(q);
            f.R(RCF::curve_real(j) + RCF::R_CURVE_ELEV + i - 1) =
                static_cast<Real>(submerged_head(q, tw));
        }
    }
}

TEST(InitialConditions, HeadwaterOfARatingCurveStructure) {
    rt::reset_all_modules();
    constexpr int NODE = 5;
    // The structure is found through a chain of indexes: node 5 gives boundary 1, whose CURVE
    // gives rating family 1. All three links must be set before the call.
    MOD_KIRO::store().NODE_IB.assign(NODE, 0);
    MOD_KIRO::store().NODE_IB(NODE) = 1;
    PAVO_IBC::store().NIB = 1;
    PAVO_IBC::store().IBC_REC.assign(1, IbcRec{});
    PAVO_IBC::store().IBC_REC(1).CURVE = 1;
    MOD_DATA.RC_FAMILY_DATA.assign(1, RcFamilyRecord{});
    build_family(MOD_DATA.RC_FAMILY_DATA(1));
    MOD_TOV_BEST.cur.summary.assign(1, TovSummary{});
    struct Case {
        double flow, tw, expected;
    };
    // The higher head governs while the tailwater is within the curves. At 800 cfs and 103 the
    // submerged 107 beats the free 104; at 400 cfs and 100.5 the free 102.52 beats the submerged
    // 101.5. Tailwater 106 lies above the last curve, 104, so 500 cfs gives the free head 102.92.
    const Case cases[] = {
        {800, 103, submerged_head(800, 103)},  // submerged above the free-flow head
        {400, 100.5, free_head(400)},          // free flow above the submerged head
        {500, 106, free_head(500)},            // tailwater above every curve: free flow
        {-800, 103, submerged_head(800, 103)}, // the flow's direction aside
    };
    for (const Case& c : cases) {
        NodeRecord node;
        node.flow = static_cast<Real>(c.flow);
        XS_HYD_STATE tail;
        tail.WSEL = static_cast<Real>(c.tw);
        Real hw = 0;
        UNSTEADY_DATA::ICOND_RTC(JobControl{}, NODE, node, tail, hw);
        EXPECT_NEAR(hw, c.expected, 2e-3) << c.flow << " " << c.tw;
        const TovSummary& t = MOD_TOV_BEST.cur.summary(1);
        EXPECT_EQ(t.hw_stage, hw);
        EXPECT_EQ(t.tw_stage, static_cast<Real>(c.tw));
        // The summary keeps the sign of the flow even though the head ignores it: the last case
        // stores -800 with a head near 107.
        EXPECT_EQ(t.total_flow, static_cast<Real>(c.flow));
    }
    // dHW/dQ of the submerged curve at 800 cfs: 2 Q / 400^2 = 0.01.
    Real hw = 0;
    NodeRecord node;
    node.flow = 800;
    XS_HYD_STATE tail;
    tail.WSEL = 103;
    UNSTEADY_DATA::ICOND_RTC(JobControl{}, NODE, node, tail, hw);
    // The tolerance admits a slope taken between neighbouring table points: 760 to 800 cfs gives
    // 0.39 / 40 = 0.00975, and 800 to 840 gives 0.41 / 40 = 0.01025.
    EXPECT_NEAR(MOD_TOV_BEST.cur.summary(1).value_4, 0.01, 0.001);
    MOD_DATA.RC_FAMILY_DATA.clear();
}

#ifdef FENDLE_PROGRAM

// A final newline adds no empty line, and empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The lines of `text` from the first one equal to `first` on, `n` of them.
std::vector<std::string> block(const std::string& text, const std::string& first, std::size_t n) {
    const std::vector<std::string> all = lines_of(text);
    // The whole line must match, leading blanks included, and the first match wins. The result is
    // shorter than n when the text ends early and empty when nothing matches, so callers check the
    // size before indexing.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == first)
            return std::vector<std::string>(all.begin() + long(i),
                                            all.begin() + long(std::min(all.size(), i + n)));
    return {};
}

// Only trailing blanks go; leading ones stay, so comparisons still check the column where the text
// starts.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(InitialConditions, TheBackwaterSolutionBecomesTheStateOfEverySection) {
    const uns_test::LoadedModel model(examples::prismatic_flood());
    ASSERT_TRUE(model.ok) << model.why;
    const auto stop = shell_test::run_to_stop([] { ICOND(); });
    ASSERT_FALSE(stop.has_value()) << stop->lines.at(0);
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    const MOD_UN_CON::Store& prev = MOD_UN_CON::store();
    ASSERT_EQ(c.NXS, 11);
    for (int x = 1; x <= c.NXS; ++x) {
        // Results are stored by node, not by section, so the section number must be translated
        // first. Slot 2 is the water surface and slot 1 the flow, as the printed table confirms
        // below.
        const int node = MOD_KIRO::store().XS_NODE(x);
        const Real ws = MOD_DATA.NODE_COMP(node).v(2);
        // The pool stage downstream; the backwater rises from it upstream.
        EXPECT_GE(ws, Real(110)) << x;
        EXPECT_EQ(c.Z_N(x), ws) << x;
        EXPECT_EQ(c.Z_N8(x), static_cast<R8>(ws)) << x;
        EXPECT_EQ(c.Q_N(x), Real(1000)) << x;
        EXPECT_EQ(prev.Z_PREV(x), static_cast<R4>(c.Z_N(x))) << x; // kept in 4 bytes
        EXPECT_EQ(prev.Q_PREV(x), c.Q_N(x)) << x;
        const std::string station = std::to_string(5000 - 500 * (x - 1));
        EXPECT_EQ(c.label(x).str(), Text<42>("Prismatic Creek  Main             " + station).str());
    }
    EXPECT_EQ(c.Z_N(11), Real(110));
    // The lowest stage a section may take follows the inverts down the reach.
    EXPECT_FLOAT_EQ(c.INV_NODE(11) - c.INV_NODE(1),
                    MOD_CXS::store().XS_INVERT(11) - MOD_CXS::store().XS_INVERT(1));

    const std::string text = model.messages();
    EXPECT_EQ(
        block(text, " Initial Flow Distribution", 5),
        (std::vector<std::string>{" Initial Flow Distribution", "",
                                  "RIVER NAME     REACH NAME RIVER STATION       FLOW",
                                  "Prismatic Creek  Main             5000        1000.00", ""}));
    // Six heading lines and eleven section rows make 17, so section x is at index 5 + x: 6 for the
    // first, 16 for the last.
    const std::vector<std::string> table =
        block(text, " Initial Conditions from Backwater Solution", 17);
    ASSERT_EQ(table.size(), 17u);
    EXPECT_EQ(table[1], " (Displayed upstream to downstream)");
    EXPECT_EQ(trimmed(table[3]), "               Prismatic Creek  Main");
    EXPECT_EQ(table[5], "Riv. Sta.      Flow      WSEL   Crit Depth   EG Slope         Area     "
                        "Topwidth   Velocity    Error   Converged");
    for (int x = 1; x <= 11; ++x) {
        const std::string& row = table[std::size_t(5 + x)];
        const Fix1<Real, 9>& b = MOD_DATA.NODE_COMP(MOD_KIRO::store().XS_NODE(x)).v;
        EXPECT_EQ(row.substr(0, 9), Text<8>(std::to_string(5000 - 500 * (x - 1))).str() + " ");
        EXPECT_EQ(row.substr(9, 22), rt::format("(F11.2,1X,F10.2)", b(1), b(2))) << row;
        // Area over top width and area over flow: the trapezoid's own relations.
        const double area = std::stod(row.substr(56, 12)), top = std::stod(row.substr(69, 10));
        const double velocity = std::stod(row.substr(80, 10));
        EXPECT_NEAR(velocity, 1000 / area, 0.001) << row;
        // Solves area = 100 d + 2 d^2 for the depth, a bottom width of 100 with sides of 2 to 1.
        // An area of 1200 gives (-100 + 140) / 4 = 10, hence a top width of 140.
        const double depth = (-100 + std::sqrt(100.0 * 100 + 8 * area)) / 4;
        EXPECT_NEAR(top, 100 + 4 * depth, 0.02) << row;
        // Cross sections inside the reach converged; the boundary has no converged text.
        EXPECT_EQ(trimmed(row.substr(104)), x < 11 ? "T" : "") << row;
    }
}

TEST(InitialConditions, DifferencesAfterTheFirstStepAreListedByTheirTolerances) {
    const uns_test::LoadedModel model(examples::prismatic_flood());
    ASSERT_TRUE(model.ok) << model.why;
    ASSERT_FALSE(shell_test::run_to_stop([] { ICOND(); }).has_value());
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    // Copied before any case disturbs the stages. The vector counts from 0 and the sections from
    // 1, hence the x - 1 below.
    const std::vector<Real> z0(c.Z_N.begin(), c.Z_N.end());
    // Section 1 is the upstream boundary (0.05 and 0.2), 11 the downstream one, the others
    // inside the reach (0.3 and 0.5).
    struct Case {
        int section;
        Real dz, flow;
        bool listed;
    };
    // The cases straddle each tolerance, and the flow results fit a difference divided by the
    // smaller flow. At section 5, 1290 gives 290 / 1000 = 0.29, under 0.3, but 710 gives 290 / 710
    // = 0.41, over it. At section 11, 952.5 gives 47.5 / 952.5 = 0.0499, just under 0.05.
    const Case cases[] = {
        {1, 0.19f, 1000, false}, {1, 0.21f, 1000, true},  {1, 0, 1049, false},
        {1, 0, 1051, true},      {5, 0.49f, 1000, false}, {5, -0.51f, 1000, true},
        {5, 0, 1290, false},     {5, 0, 710, true},       {11, 0, 952.5f, false},
    };
    // Messages accumulate over the run, so each case examines only the text beyond this mark,
    // which starts after the output of ICOND.
    std::size_t seen = model.messages().size();
    bool first = true;
    for (const Case& k : cases) {
        // Puts every section back to the backwater state, so that only the current case's change
        // can be listed.
        for (int x = 1; x <= c.NXS; ++x) {
            c.Z_N(x) = z0[std::size_t(x - 1)];
            c.Q_N(x) = 1000;
        }
        c.Z_N(k.section) += k.dz;
        c.Q_N(k.section) = k.flow;
        CHECK_BCKWTR();
        const std::string text = model.messages();
        const std::string added = text.substr(seen);
        seen = text.size();
        const std::vector<std::string> lines = lines_of(added);
        SCOPED_TRACE(std::to_string(k.section) + " " + std::to_string(k.dz) + " " +
                     std::to_string(k.flow));
        // An unlisted case must add nothing, not even the note, so `first` stays true until the
        // first listed case.
        if (!k.listed) {
            EXPECT_TRUE(added.empty()) << added;
            continue;
        }
        const Real zb = z0[std::size_t(k.section - 1)];
        const std::string station = std::to_string(5000 - 500 * (k.section - 1));
        // Differences are backwater less time step, so a flow of 1051 prints -51.00. The stage
        // comes from Z_N rather than dz, because the sum has been rounded to Real.
        const std::string row = rt::format("(A8,1X,F10.2,3X,2F12.2,10X,F9.2,3X,2F11.2)",
                                           Text<8>(station), 1000 - k.flow, Real(1000), k.flow,
                                           zb - c.Z_N(k.section), zb, c.Z_N(k.section));
        // The note comes once in a run; each call lists its reach with its heading.
        std::vector<std::string> expected;
        if (first)
            expected = {"",
                        "",
                        "NOTE:  Discrepancies exist between the water surface and flow",
                        "computed by the initial backwater and",
                        "the water surface and flow after the first warmup time step.",
                        "",
                        "Comparison Between Steady Backwater and First Warmup Time Step:"};
        first = false;
        for (const std::string& l :
             {std::string(""), Text<16>("Prismatic Creek").str() + " " + Text<16>("Main").str(),
              std::string(""),
              std::string("Riv. Sta.   Q Diff.    Q Backwater  Q TimeStep            Z Diff.   "
                          "Z Backwater Z TimeStep"),
              std::string(""), row, std::string("")})
            expected.push_back(l);
        // At least six lines of advice must follow the table. The check also keeps the range
        // copied next within the lines.
        ASSERT_GE(lines.size(), expected.size() + 6);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(expected.size())),
                  expected);
        // The advice closes the report; without flow optimisation it suggests it.
        EXPECT_EQ(lines.back(), "For some data sets (such as those with lateral weirs), turning "
                                "Flow Optimization on may help.");
    }
}

#endif

} // namespace
