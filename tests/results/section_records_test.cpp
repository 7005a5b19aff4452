// Cross-section records over the passes of a profile: the twelve records of a section in a
// subcritical pass, the step values and reach lengths that a supercritical pass stores with
// the previous section, the held answer of a mixed run, read-modify-write updates that keep
// every other bit, the flow-distribution records and the derived values.
#include "results_fixture.hpp"

#include "results/section_writers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace rtest;

namespace {

// The records a standard step hands to the output for node i of the test reach: values that
// differ from node to node, so that a value found at the wrong node shows.
struct Section {
    std::unique_ptr<XS_WORK> xs = std::make_unique<XS_WORK>();
    std::unique_ptr<XS_RESULT> res = std::make_unique<XS_RESULT>();
    SectionSummary ss{};
    CritResult crit{};
    StepResult step{};
    MultiSolution multi{};
    MSG_FLAGS flags{};

    explicit Section(int i) {
        U_XS_O(*res);
        XS_HYD_STATE& s = res->S;
        s.WSEL = 100 + 0.5 * i;
        s.EG = s.WSEL + 0.25 + 0.01 * i;
        s.DEPTH_MAX = 5 + 0.1 * i;
        s.HV = 0.25;
        const double q[4] = {1000, 100, 800, 100};
        const double a[4] = {200.0 + i, 25, 150.0 + i, 25};
        const double wp[4] = {70, 20, 30, 20};
        const double k[4] = {50000.0 + 1000 * i, 4000, 42000.0 + 1000 * i, 4000};
        const double n[4] = {0.04, 0.06, 0.035, 0.065};
        const double tw[4] = {80, 20, 40, 20};
        for (int p = 1; p <= 4; ++p) {
            s.Q(p) = q[p - 1];
            s.A(p) = a[p - 1];
            s.WP(p) = wp[p - 1];
            s.K(p) = k[p - 1];
            s.V(p) = q[p - 1] / a[p - 1];
            s.N(p) = n[p - 1];
            s.TW(p) = tw[p - 1];
            res->A_TOTAL(p) = a[p - 1] + 5;
            res->TW_TOTAL(p) = tw[p - 1] + 2;
        }
        s.ALPHA = 1.1;
        s.BETA = 1.04;
        s.FROUDE = 0.3;
        s.FROUDE_CH = 0.35;
        res->SPEC_FORCE(1) = 3000 + i;
        res->LOWEST_GROUND = 95;
        res->LOWEST_NATURAL = 95.1;
        res->CH_LOWEST = 95 - 0.2 * i;
        res->PILOT_TOP = 95.3;
        res->PS_N = 3;
        const double xl[3] = {0, 20, 60}, xr[3] = {20, 60, 80};
        for (int j = 1; j <= 3; ++j) {
            res->XL(j) = xl[j - 1];
            res->XR(j) = xr[j - 1];
        }
        res->MARK(1) = true; // the first stretch is not open
        res->BANK_L = 20;
        res->BANK_R = 60;

        ss.len_weighted = 500 + 10 * i;
        for (int p = 1; p <= 3; ++p) ss.len(p) = 480 + 20 * p + 10 * i;
        ss.friction_slope = 0.001;
        ss.friction_loss = 0.5;
        ss.ce_loss = 0.05;
        ss.total_loss = 0.55;
        ss.trials = 3;
        ss.outcome = 1;
        ss.friction_method = 1;

        U_CRIT_O(crit);
        crit.WS = 97 + 0.1 * i;
        crit.EG = 98;
        crit.DEPTH = 2;
        crit.MIN_COUNT = 1;
        crit.WS_LIST(1) = crit.WS;
        crit.EG_LIST(1) = crit.EG;
        crit.KNOWN = true;

        step.WSEL = s.WSEL;
        step.RESIDUAL = 0.001 * i;
        step.FINAL = s.WSEL;

        multi.SMALLEST_RESIDUAL = 0.002;
        for (int r = 1; r <= 5; ++r) {
            multi.RESIDUAL(r) = 0.01 * r;
            multi.ELEV(r) = 96 + r;
        }
        multi.N_SOLUTIONS = 1;
        multi.CHOSEN = 1;

        xs->OBS_WS = UNSET;
        xs->OBS_REF = UNSET;
        flags.warning(12) = FLAG_ON;
    }
};

// The regime records of the reach: node 2 is the one whose subcritical answer controls.
void set_regime(ResultsModel& m) {
    for (int s = 1; s <= m.regime.size(); ++s) {
        WsProfRecord& r = m.regime(s);
        r.r(WSP::SUB_SF) = 3000 + s;
        r.r(WSP::SUPER_SF) = 2500 + s;
        r.r(WSP::SUB_WS) = 100 + 0.5 * s;
        r.r(WSP::SUPER_WS) = 98 + 0.5 * s;
        r.r(WSP::FIRST_WS) = 99.5;
        r.i(WSP::SUB_CONTROLS) = s == 2 ? -1 : 0;
    }
}

void output(ResultsModel& m, int i, Section& s, bool first_of_pass = false) {
    OutputBlock loc{};
    U_OP(loc);
    loc.sw(OB::NO_PREV_UPDATE) = first_of_pass;
    m.node(i).flow = 1000;
    OUTPUT(loc, m.job, m.node(i), *s.xs, *s.res, s.ss, s.crit, m.regime, s.step, s.multi, s.flags);
}

std::unique_ptr<ResultsModel> three_sections(bool sub, bool mixed) {
    auto m = std::make_unique<ResultsModel>(test_file(), std::vector<NodeSpec>{{}, {}, {}}, 1,
                                            std::vector<std::pair<int, int>>{{1, 3}});
    m->job.set_l(JC::SUBCRITICAL, sub);
    m->job.set_l(JC::MIXED, mixed);
    set_regime(*m);
    return m;
}

// A subcritical pass over the reach: nodes 3, 2, 1.
void subcritical_pass(ResultsModel& m) {
    m.job.set_l(JC::SUBCRITICAL, true);
    for (int i = 3; i >= 1; --i) {
        Section s(i);
        output(m, i, s, i == 3);
    }
}

// The twelve records expected of node i after a subcritical pass.
std::vector<std::vector<Exp>> section_tables(const ResultsModel& m, int i) {
    const Section s(i);
    const XS_HYD_STATE& h = s.res->S;
    const std::string station = pad(std::to_string(100 * (4 - i)), 8);
    std::vector<std::vector<Exp>> t(12);

    const double fr = h.FROUDE_CH, depth = h.DEPTH_MAX;
    const double froude_ws =
        h.WSEL + std::max(depth, 0.906 * depth * std::pow(2.7183, 0.0615 * fr)) - depth;
    t[0] = {I(NT::CROSS_SECTION), T(station), U(),  R(froude_ws), U(),  R(1), I(0), I(0),
            I(1 << 12),           I(0),       I(0), I(0),         I(0), I(0), U()};

    t[1] = {};
    for (int p = 1; p <= 4; ++p) t[1].push_back(R(h.V(p)));
    for (int p = 1; p <= 4; ++p) t[1].push_back(R(s.res->A_TOTAL(p)));
    t[1].push_back(R(s.ss.len_weighted));
    for (int p = 1; p <= 3; ++p) t[1].push_back(R(s.ss.len(p)));
    for (int p = 1; p <= 4; ++p) t[1].push_back(R(h.K(p)));

    t[2] = {R(h.WSEL), R(h.EG), R(h.DEPTH_MAX), R(s.step.RESIDUAL), R(1000)};
    for (int p = 2; p <= 4; ++p) t[2].push_back(R(h.Q(p)));
    for (int p = 1; p <= 4; ++p) t[2].push_back(R(h.A(p)));
    for (int p = 1; p <= 4; ++p) t[2].push_back(R(h.WP(p)));

    const double sf = (1000 / h.K(1)) * (1000 / h.K(1));
    t[3] = {R(h.ALPHA),  R(h.BETA), R(h.HV),   R(0.001), R(0.5), R(0.05),
            U(),         R(0.55),   R(3),      R(1),     R(1),   R(h.FROUDE_CH),
            R(h.FROUDE), R(sf),     R(h.N(1)), U()};

    t[4] = {R(s.crit.WS), R(s.crit.EG), R(2),  L(false), R(1), R(s.crit.WS),
            U(),          U(),          R(98), U(),      U(),  L(true)};
    for (int p = 1; p <= 4; ++p) t[4].push_back(R(h.A(p) / h.TW(p)));

    t[5] = {R(0.002)};
    for (int r = 1; r <= 5; ++r) t[5].push_back(R(0.01 * r));
    for (int r = 1; r <= 5; ++r) t[5].push_back(R(96 + r));
    t[5].insert(t[5].end(), {R(95.1), L(false), R(1), R(1), L(false)});

    t[6] = {R(0),  R(20), R(80), R(80), R(h.N(2)),       R(h.N(3)), R(h.N(4)), R(h.TW(1)),
            R(22), R(42), R(22), R(82), R(95 - 0.2 * i), R(95.3),   L(false),  R(99.5)};

    // Record 7: the reach volume pass fills the volumes and times later; node 2's conveyance
    // ratio is taken against node 3, the section downstream.
    const bool sub_controls = i == 2;
    t[7] = {U(),
            U(),
            U(),
            U(),
            U(),
            U(),
            ANY(),
            R(sub_controls ? 3000 + i : 2500 + i),
            R(sub_controls ? 2500 + i : 3000 + i),
            R(sub_controls ? 98 + 0.5 * i : 100 + 0.5 * i),
            U(),
            U(),
            U(),
            U(),
            U()};

    t[8] = {U(), U(), U(), U(), U(), U(), U(), U(), R(0)};
    for (int p = 2; p <= 4; ++p) t[8].push_back(R(100 * h.Q(p) / h.Q(1)));
    t[8].insert(t[8].end(), {ANY(), ANY(), U(), U()});

    t[9] = {};
    for (int p = 1; p <= 4; ++p) {
        const double shear = 62.43 * (h.A(p) / h.WP(p)) * sf;
        t[9].push_back(R(shear));
    }
    for (int p = 1; p <= 4; ++p) t[9].push_back(R(62.43 * (h.A(p) / h.WP(p)) * sf * h.V(p)));
    t[9].insert(t[9].end(), {U(), U(), R(20), R(60), R(40), R(20), R(40), R(20)});

    t[10] = {L(false), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U(), U()};

    t[11] = {U(), U(), U(), U(), U(), U(), U(), U(), U(), U()};
    for (int p = 1; p <= 4; ++p) t[11].push_back(R(h.A(p) / h.WP(p)));
    t[11].push_back(R(std::pow(h.A(1) / h.WP(1), 2.0 / 3.0)));
    t[11].push_back(U());
    (void)m;
    return t;
}

// Float rounding of the values the tests compute in double.
double f(double v) {
    return static_cast<float>(v);
}

} // namespace

TEST(CrossSectionRecords, SubcriticalPassWritesTheTwelveRecords) {
    auto m = three_sections(true, false);
    subcritical_pass(*m);
    const RawFile file = m->raw();
    for (int i = 1; i <= 3; ++i) {
        const auto tables = section_tables(*m, i);
        for (int k = 0; k < 12; ++k)
            expect_record(file, m->first(i) + k, tables[static_cast<std::size_t>(k)],
                          "node " + std::to_string(i));
    }
    // The step between two sections belongs to the upstream one: ratio of conveyances,
    // changes of water surface and energy, upstream minus downstream.
    for (int i = 1; i <= 2; ++i) {
        const Section up(i), down(i + 1);
        EXPECT_FLOAT_EQ(file.r4(m->first(i) + 7, 7), f(up.res->S.K(1) / down.res->S.K(1)));
        EXPECT_FLOAT_EQ(file.r4(m->first(i) + 8, 13), f(up.res->S.WSEL - down.res->S.WSEL));
        EXPECT_FLOAT_EQ(file.r4(m->first(i) + 8, 14), f(up.res->S.EG - down.res->S.EG));
    }
}

TEST(CrossSectionRecords, SupercriticalPassStoresTheStepWithThePreviousSection) {
    auto m = three_sections(false, false);
    for (int i = 1; i <= 3; ++i) {
        Section s(i);
        // The summary of a supercritical step holds the lengths of the reach above the node.
        s.ss.len_weighted = 500 + 10 * (i - 1);
        for (int p = 1; p <= 3; ++p) s.ss.len(p) = 480 + 20 * p + 10 * (i - 1);
        output(*m, i, s, i == 1);
    }
    const RawFile file = m->raw();
    for (int i = 1; i <= 3; ++i) {
        const Section s(i);
        const long F = m->first(i);
        if (i < 3) {
            // Lengths, ratio and changes of the step from node i to node i + 1.
            const Section down(i + 1);
            EXPECT_EQ(file.r4(F + 1, 9), f(500 + 10 * i)) << i;
            for (int p = 1; p <= 3; ++p) EXPECT_EQ(file.r4(F + 1, 9 + p), f(480 + 20 * p + 10 * i));
            EXPECT_FLOAT_EQ(file.r4(F + 7, 7), f(s.res->S.K(1) / down.res->S.K(1)));
            EXPECT_FLOAT_EQ(file.r4(F + 8, 13), f(s.res->S.WSEL - down.res->S.WSEL));
            EXPECT_FLOAT_EQ(file.r4(F + 8, 14), f(s.res->S.EG - down.res->S.EG));
        } else {
            // The last section has no step below it in this pass: its own record keeps the
            // lengths it had and the step values stay unset.
            for (int v = 9; v <= 12; ++v) EXPECT_EQ(file.word(F + 1, v), UNSET_BITS);
            EXPECT_EQ(file.word(F + 7, 7), UNSET_BITS);
            EXPECT_EQ(file.word(F + 8, 13), UNSET_BITS);
            EXPECT_EQ(file.word(F + 8, 14), UNSET_BITS);
        }
        // Record 7 rewritten from scratch: volumes unset, value 16 zero bytes.
        for (int v : {1, 6, 11, 15}) EXPECT_EQ(file.word(F + 7, v), UNSET_BITS);
        EXPECT_EQ(file.word(F + 7, 16), 0u);
        // The section's own values are those of the subcritical table.
        const auto tables = section_tables(*m, i);
        for (int k : {0, 2, 3, 4, 5, 6, 9, 10, 11})
            expect_record(file, F + k, tables[static_cast<std::size_t>(k)],
                          "node " + std::to_string(i));
    }
}

TEST(CrossSectionRecords, BothPassesStoreTheSameStepValues) {
    auto sub = three_sections(true, false);
    subcritical_pass(*sub);
    const RawFile a = sub->raw();
    auto super = three_sections(false, false);
    for (int i = 1; i <= 3; ++i) {
        Section s(i);
        s.ss.len_weighted = 500 + 10 * (i - 1);
        for (int p = 1; p <= 3; ++p) s.ss.len(p) = 480 + 20 * p + 10 * (i - 1);
        output(*super, i, s, i == 1);
    }
    const RawFile b = super->raw();
    for (int i = 1; i <= 2; ++i) {
        for (int v = 9; v <= 12; ++v)
            EXPECT_EQ(a.word(sub->first(i) + 1, v), b.word(super->first(i) + 1, v));
        EXPECT_EQ(a.word(sub->first(i) + 7, 7), b.word(super->first(i) + 7, 7));
        for (int v : {13, 14})
            EXPECT_EQ(a.word(sub->first(i) + 8, v), b.word(super->first(i) + 8, v));
    }
}

TEST(CrossSectionRecords, MixedRunKeepsTheHeldSubcriticalAnswer) {
    auto m = three_sections(true, true);
    subcritical_pass(*m);
    const RawFile before = m->raw();

    // Supercritical pass: node 2's subcritical answer controls (held); the pass has stored its
    // own supercritical answer in the regime record.
    m->job.set_l(JC::SUBCRITICAL, false);
    m->regime(2).r(WSP::SUPER_SF) = 2600;
    m->regime(2).r(WSP::SUPER_WS) = 97;
    for (int i = 1; i <= 3; ++i) {
        Section s(i);
        // A different supercritical answer: the held node must not take it.
        s.res->S.WSEL -= 1.5;
        s.res->S.EG += 0.5;
        for (int p = 1; p <= 4; ++p) s.res->S.K(p) *= 0.5;
        s.flags.warning(12) = FLAG_OFF;
        s.flags.warning(100) = FLAG_ON;
        if (i == 2) s.flags.note(3) = FLAG_ON;
        s.crit.WS = 97.77;
        output(*m, i, s, i == 1);
    }
    const RawFile after = m->raw();
    const long F2 = m->first(2);

    // Record 0 of the held node: the stored flags (warning 12) with note 3 added.
    EXPECT_EQ(after.i4(F2, 10), 1 << 12);
    EXPECT_EQ(after.i4(F2, 12), 1 << 3);
    EXPECT_EQ(after.i4(F2, 15), 0);
    // Its answer stands: records 3, 5, 6, 9, 10 and 11 unchanged, and record 2 but for the
    // node flow, which is the same; record 1 but for the reach lengths, which the next
    // section's step stores there in this pass.
    for (int k : {2, 3, 5, 6, 9, 10, 11})
        EXPECT_EQ(after.words(F2 + k), before.words(F2 + k)) << "record " << k;
    for (int v = 1; v <= 8; ++v) EXPECT_EQ(after.word(F2 + 1, v), before.word(F2 + 1, v));
    EXPECT_EQ(after.r4(F2 + 1, 9), f(Section(3).ss.len_weighted));
    for (int v = 13; v <= 16; ++v) EXPECT_EQ(after.word(F2 + 1, v), before.word(F2 + 1, v));
    // Only the other answer's specific force and water surface go into record 7 (value 7 is
    // the step to node 3, written by node 3), and the new critical-depth values into record 4
    // (its hydraulic depths kept).
    for (int v = 1; v <= 16; ++v) {
        if (v != 7 && v != 9 && v != 10) {
            EXPECT_EQ(after.word(F2 + 7, v), before.word(F2 + 7, v)) << v;
        }
    }
    EXPECT_EQ(after.r4(F2 + 7, 9), 2600.0f);
    EXPECT_EQ(after.r4(F2 + 7, 10), 97.0f);
    EXPECT_EQ(after.r4(F2 + 4, 1), f(97.77));
    for (int v = 13; v <= 16; ++v) EXPECT_EQ(after.word(F2 + 4, v), before.word(F2 + 4, v));

    // The step from node 1 to the held node uses the stored conveyance of node 2.
    const Section s1(1);
    const float k2 = before.r4(F2 + 1, 13);
    EXPECT_FLOAT_EQ(after.r4(m->first(1) + 7, 7), f(0.5 * s1.res->S.K(1) / k2));
    EXPECT_FLOAT_EQ(after.r4(m->first(1) + 8, 13), f(s1.res->S.WSEL - 1.5 - before.r4(F2 + 2, 1)));
    // Node 3 (not held) takes the supercritical answer and its own flags.
    EXPECT_EQ(after.r4(m->first(3) + 2, 1), f(Section(3).res->S.WSEL - 1.5));
    EXPECT_EQ(after.i4(m->first(3), 10), 0);
    EXPECT_EQ(after.i4(m->first(3), 15), 1 << 10);
}

TEST(CrossSectionRecords, PartialUpdatesChangeOnlyTheirOwnWords) {
    auto m = three_sections(true, false);
    const long F = m->first(2);
    // Arbitrary bit patterns, NaN payloads among them, in the node's block and its neighbours.
    std::mt19937 gen(12345);
    for (long rec = F - 12; rec < F + 24; ++rec) {
        ResultRecord r;
        for (int v = 1; v <= 16; ++v)
            r.bits(v,
                   v % 5 == 0 ? 0x7FC00000u + (gen() & 0xFFFF) : static_cast<std::uint32_t>(gen()));
        results_write(RESULTS_UNIT, rec, r);
    }
    struct Update {
        const char* what;
        std::vector<int> words;
        // (record, value) pairs the update may change
        std::vector<std::pair<int, int>> changes;
    };
    const Update updates[] = {
        {"lengths only", {OC::LENGTHS_ONLY}, {{1, 9}, {1, 10}, {1, 11}, {1, 12}}},
        {"top widths, partial",
         {OC::TOP_WIDTHS_ONLY, OC::PARTIAL},
         {{2, 5}, {6, 8}, {6, 9}, {6, 10}, {6, 11}, {6, 12}, {7, 8}, {7, 9}, {7, 10}}},
    };
    for (const Update& u : updates) {
        const RawFile before = m->raw();
        Section s(2);
        OutputBlock loc{};
        OutputKind kind{};
        OutputControl ctrl{};
        loc.lead(OB::SECTION) = 2;
        set_ob_first(loc, F);
        set_ob_prev_first(loc, m->first(1));
        for (int w : u.words) set_ctl(ctrl, w);
        m->node(2).flow = 1000;
        OP_STAND(loc, kind, ctrl, m->job, m->node(2), *s.xs, *s.res, s.ss, s.crit, m->regime,
                 s.step, s.multi, s.flags);
        const RawFile after = m->raw();
        for (long rec = F - 12; rec < F + 24; ++rec)
            for (int v = 1; v <= 16; ++v) {
                bool may = false;
                for (auto [k, val] : u.changes) may |= rec == F + k && v == val;
                if (!may) {
                    EXPECT_EQ(after.word(rec, v), before.word(rec, v))
                        << u.what << ": record " << rec - F << " value " << v;
                } else {
                    EXPECT_NE(after.word(rec, v), before.word(rec, v))
                        << u.what << ": record " << rec - F << " value " << v;
                }
            }
    }
}

TEST(CrossSectionRecords, FlowDistributionRecords) {
    // The middle section has flow-distribution output: 12 + 21 records.
    auto m = std::make_unique<ResultsModel>(
        test_file(), std::vector<NodeSpec>{{}, {NT::CROSS_SECTION, 33, "", ""}, {}}, 1,
        std::vector<std::pair<int, int>>{{1, 3}});
    Section s(2);
    for (int i = 1; i <= 46; ++i) s.res->QD_STA(i) = 10 * (i - 1);
    for (int i = 1; i <= 45; ++i) {
        s.res->QD_FRACTION(i) = i / 1000.0;
        s.res->QD_A(i) = 100 + i;
        s.res->QD_WP(i) = 200 + i;
        s.res->QD_Q(i) = 300 + i;
        s.res->QD_DEPTH(i) = 400 + i;
        s.res->QD_V(i) = 500 + i;
    }
    s.res->QD_A(46) = 9999; // slices beyond 45 are not written
    OutputBlock loc{};
    OutputKind kind{};
    OutputControl ctrl{};
    const long F = m->first(2) + XS_RECORDS;
    set_ob_first(loc, F);
    set_ctl(ctrl, OC::FLOW_DISTRIBUTION);
    OP_STAND(loc, kind, ctrl, m->job, m->node(2), *s.xs, *s.res, s.ss, s.crit, m->regime, s.step,
             s.multi, s.flags);
    const RawFile file = m->raw();
    auto group = [&](int g, int i) -> double {
        switch (g) {
        case 1:
            return 10 * (i - 1);
        case 2:
            return i / 1000.0;
        default:
            return 100 * (g - 2) + i;
        }
    };
    for (int g = 1; g <= 7; ++g) {
        const int count = g == 1 ? 46 : 45;
        for (int k = 0; k < 3; ++k) {
            std::vector<Exp> t;
            for (int v = 1; v <= 16 && 16 * k + v <= count; ++v)
                t.push_back(R(group(g, 16 * k + v)));
            expect_record(file, F + 3 * (g - 1) + k, t, "group " + std::to_string(g));
        }
    }
    // Nothing beyond the 21 records.
    for (std::uint32_t w : file.words(F + 21)) EXPECT_EQ(w, UNSET_BITS);
}

TEST(CrossSectionRecords, FroudeAdjustedWaterSurface) {
    struct Case {
        double froude;
        double expected_rise; // over the water surface, for a depth of 4
    };
    const double h = 4;
    const Case cases[] = {
        {0.05, 0},
        {0.1, 0},
        {2.0, std::max(0.0, 0.906 * h * std::pow(2.7183, 0.0615 * 2.0) - h)},
        {8.2, std::max(0.0, 0.906 * h * std::pow(2.7183, 0.0615 * 8.2) - h)},
        {9.0, std::max(0.0, 0.62 * h * std::pow(2.7183, 0.1051 * 9.0) - h)},
        {3.4e38, 0},
    };
    for (const Case& c : cases) {
        auto m = three_sections(true, false);
        Section s(2);
        s.res->S.DEPTH_MAX = h;
        s.res->S.FROUDE_CH = c.froude;
        output(*m, 2, s, true);
        EXPECT_FLOAT_EQ(m->raw().r4(m->first(2), 5), f(s.res->S.WSEL + c.expected_rise))
            << c.froude;
    }
}

TEST(CrossSectionRecords, SectionWithoutAConveyingPart) {
    auto m = three_sections(true, false);
    Section s(2);
    // A dry right overbank: no conveyance, no flow.
    s.res->S.K(4) = 0;
    s.res->S.Q(4) = 0;
    output(*m, 2, s, true);
    const RawFile file = m->raw();
    const long F = m->first(2);
    EXPECT_EQ(file.word(F + 6, 7), UNSET_BITS);  // its Manning n
    EXPECT_EQ(file.word(F + 9, 4), UNSET_BITS);  // its shear
    EXPECT_EQ(file.word(F + 9, 8), UNSET_BITS);  // its stream power
    EXPECT_EQ(file.word(F + 8, 12), UNSET_BITS); // its share of the flow
    // A dry channel raises warning 98.
    Section dry(2);
    dry.res->S.Q(3) = UNSET;
    output(*m, 2, dry, true);
    EXPECT_EQ(m->raw().i4(F, 15), 1 << (98 - 90));
}

TEST(CrossSectionRecords, ChangesSinceTheFirstProfile) {
    auto m = std::make_unique<ResultsModel>(test_file(), std::vector<NodeSpec>{{}}, 2,
                                            std::vector<std::pair<int, int>>{{1, 1}});
    m->job.set_l(JC::SUBCRITICAL, true);
    set_regime(*m);
    m->regime(1).r(WSP::FIRST_WS) = 99.5;
    m->regime(1).r(WSP::FIRST_EG) = 99.8;
    for (int p = 1; p <= 2; ++p) {
        m->set_profile(p);
        Section s(1);
        output(*m, 1, s, true);
    }
    const RawFile file = m->raw();
    EXPECT_EQ(file.word(m->first(1, 1) + 8, 15), UNSET_BITS);
    EXPECT_EQ(file.word(m->first(1, 1) + 8, 16), UNSET_BITS);
    const Section s(1);
    // Differences of 4-byte reals near 100: good to a few units of 1e-5.
    EXPECT_NEAR(file.r4(m->first(1, 2) + 8, 15), s.res->S.WSEL - 99.5, 1e-4);
    EXPECT_NEAR(file.r4(m->first(1, 2) + 8, 16), s.res->S.EG - 99.8, 1e-4);
    EXPECT_EQ(file.r4(m->first(1, 2), 7), 2.0f);
}

TEST(CrossSectionRecords, BanksLeveesAndIneffectiveAreas) {
    auto m = three_sections(true, false);
    Section s(2);
    XS_WORK& xs = *s.xs;
    // Ground line: left overbank falling to a channel with a vertical step at the left bank.
    const double sta[6] = {-10, 20, 20, 60, 70, 90};
    const double elev[6] = {108, 104, 96, 96, 103, 107};
    xs.PS(1).N = 6;
    for (int k = 1; k <= 6; ++k) {
        xs.PS(1).STA(k) = sta[k - 1];
        xs.PS(1).ELEV(k) = elev[k - 1];
    }
    xs.LEFT_BANK = 20;
    xs.RIGHT_BANK = 65;
    xs.LEVEE.L_DEFINED = true;
    xs.LEVEE.L_ELEV = 109;
    xs.INEFF.COUNT = 1;
    xs.INEFF.LEFT(1) = 70; // right of the channel's middle: the right area
    xs.INEFF.ELEV(1) = 104.5;
    output(*m, 2, s, true);
    const RawFile f = m->raw();
    const long F = m->first(2);
    const double ws = s.res->S.WSEL;
    // At the left bank's vertical step the scan from the left takes the upper point.
    EXPECT_EQ(f.r4(F + 11, 1), 104.0f);
    EXPECT_FLOAT_EQ(f.r4(F + 11, 2), 96 + 7 * 0.5);
    EXPECT_EQ(f.r4(F + 11, 3), 109.0f);
    EXPECT_EQ(f.word(F + 11, 4), UNSET_BITS);
    EXPECT_EQ(f.word(F + 11, 5), UNSET_BITS);
    EXPECT_EQ(f.r4(F + 11, 6), 104.5f);
    EXPECT_FLOAT_EQ(f.r4(F + 11, 7), 109 - ws);
    EXPECT_EQ(f.word(F + 11, 8), UNSET_BITS);
    EXPECT_FLOAT_EQ(f.r4(F + 11, 9), 104 - ws);
    EXPECT_FLOAT_EQ(f.r4(F + 11, 10), 99.5 - ws);
    EXPECT_EQ(f.r4(F + 11, 16), -10.0f);
}
