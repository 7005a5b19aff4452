// Structure records (culvert, bridge, multiple opening, inline and lateral structures, pump
// station, storage area) as value tables decoded from the file, and the read-back routines
// that restore what the writers stored.
#include "results_fixture.hpp"

#include "results/read_back.hpp"
#include "results/storage_areas.hpp"
#include "results/structure_writers.hpp"

#include <gtest/gtest.h>

using namespace rtest;

namespace {

// A model of one structure node (of the given type and records) between two sections.
std::unique_ptr<ResultsModel> structure_model(int type, int records) {
    // The structure is node 2, so m.first(2) is its record 0, and the sections are nodes 1 and 3.
    // The records argument reserves the node's room in the file: a culvert of three groups needs 4
    // + 5 * 3 = 19, and a count that does not match the writer's layout would put node 3's block
    // in the wrong place.
    return std::make_unique<ResultsModel>(
        test_file(), std::vector<NodeSpec>{{}, {type, records, "150", "STRUCTURE"}, {}}, 2,
        std::vector<std::pair<int, int>>{{1, 3}});
}

// Writes through the output path with one kind set (or only control words set).
struct Call {
    OutputBlock loc{};
    OutputKind kind{};
    OutputControl ctrl{};
    MSG_FLAGS flags{};
    // The three U_ calls come first, because the block positions and the kind are set on top of
    // what they leave. The constructor also asks for the block of node - 1, so the tests pass node
    // 2 or later. A kind_word of 0 leaves every kind unselected, for calls steered by a control
    // word or made through OP_STAND.
    Call(ResultsModel& m, int node, int kind_word) {
        U_OP(loc);
        U_OP_IB(kind);
        U_OP_C(ctrl);
        set_ob_first(loc, m.first(node));
        set_ob_prev_first(loc, m.first(node - 1));
        if (kind_word > 0) kind.kind(kind_word) = true;
    }
};

// Turns a seed into one error, one warning and one note, kept inside 1-30, 1-120 and 1-60 by the
// remainders. Seed 77 gives error 18, warning 78 and note 18. Different seeds let a test tell
// which object's flags reached a record.
FlagWords some_flags(int seed) {
    MSG_FLAGS f;
    f.error(seed % 30 + 1) = FLAG_ON;
    f.warning(seed % 120 + 1) = FLAG_ON;
    f.note(seed % 60 + 1) = FLAG_ON;
    FlagWords w;
    pack_flag_words(f, w);
    return w;
}

// The eight packed words are expected as integers, in the order they are packed. In a record 0
// they fill values 8 to 15.
std::vector<Exp> flag_values(const FlagWords& w) {
    std::vector<Exp> t;
    for (int k = 1; k <= 8; ++k) t.push_back(I(w(k)));
    return t;
}

// Structure record 0: type, station, two unset, one unset, profile, flags, unset.
std::vector<Exp> record_0(int type, const std::string& station, int profile, const FlagWords& w) {
    // The eight-character station takes two four-byte values, so the type is value 1, the station
    // 2-3, the unset ones 4-6, the profile 7, the flags 8-15 and the last unset one 16.
    // SplitFlowWarningIsAddedOnce addresses the same layout by number.
    std::vector<Exp> t = {I(type), T(pad(station, 8)), U(), U(), U(), R(profile)};
    for (const Exp& e : flag_values(w)) t.push_back(e);
    t.push_back(U());
    return t;
}

// Consecutive numbers make each of the 13 values unique, so two swapped fields show up as a
// mismatch. Callers use bases far enough apart (20, 50, 60, 80) that the runs do not overlap.
WeirResult weir_of(double base) {
    WeirResult w;
    for (int k = 1; k <= 13; ++k) w.R(k) = base + k;
    return w;
}

// These eight values open record 1 of the culvert, bridge and inline blocks, and each test appends
// its own structure's values behind them. The lateral structure does not use this block.
std::vector<Exp> weir_block(const WeirResult& w) {
    return {R(w.R(WR::Q)),           R(w.R(WR::LENGTH)),     R(w.R(WR::STA_L)),
            R(w.R(WR::STA_R)),       R(w.R(WR::HEAD_MAX)),   R(w.R(WR::HEAD_MEAN)),
            R(w.R(WR::SUBMERGENCE)), R(w.R(WR::LENGTH_HEAD))};
}

// Most values shift with g, so a group written to a neighbour's records is noticed: group 1 has Q
// 110, group 2 has 120. CRIT_COMPUTED is on for odd groups and FULL for group 2, which puts both
// logical states into the file. BLOCKED_DEPTH stays unset, matching the U() in the third record of
// group_tables.
CulvertGroupResult group_of(int g) {
    CulvertGroupResult r;
    const double b = 10 * g;
    r.Q = 100 + b;
    r.Q_BARREL = 50 + b;
    r.US_EG = 105 + g;
    r.SPARE = 1 + g;
    r.IC_EG = 104 + g;
    r.OC_EG = 103 + g;
    r.NORMAL_DEPTH = 2 + 0.1 * g;
    r.CRIT_DEPTH = 1.5 + 0.1 * g;
    r.CRIT_COMPUTED = g % 2 == 1;
    r.INLET_V = 6 + g;
    r.OUTLET_V = 7 + g;
    r.FRICTION_LOSS = 0.3 + g;
    r.ENTRANCE_LOSS = 0.2 + g;
    r.EXIT_LOSS = 0.1 + g;
    r.INLET_AREA = 12 + g;
    r.OUTLET_AREA = 13 + g;
    r.LENGTH_FULL = 40 + g;
    r.FULL = g == 2;
    r.BLOCKED_DEPTH = UNSET;
    r.US_INPUT_INVERT = 100 + 0.1 * g;
    r.DS_INPUT_INVERT = 99 + 0.1 * g;
    r.US_INVERT = r.US_INPUT_INVERT;
    r.DS_INVERT = r.DS_INPUT_INVERT;
    r.INLET_INSIDE_EG = 104.5 + g;
    r.OUTLET_INSIDE_EG = 103.5 + g;
    r.INLET_WS = 103 + g;
    r.OUTLET_WS = 102 + g;
    r.BARRELS = 2;
    r.INLET_SUBMERGED = true;
    r.OUTLET_SUBMERGED = false;
    r.LENGTH = 150;
    r.N_INLET = 0.013;
    r.N_OUTLET = 0.014;
    // Stations run 10 apart from 0, so point 16 lies at 150, the LENGTH set above. WS and EG rise
    // by 0.1 a point, which exposes a profile stored in reverse or shifted by one.
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        r.STA(k) = 10 * (k - 1);
        r.WS(k) = 101 + 0.1 * k + g;
        r.EG(k) = 102 + 0.1 * k + g;
    }
    r.FLAGS = some_flags(g);
    r.NAME = "GROUP " + std::to_string(g);
    return r;
}

// The differences agree with the end values: 105.9 - 104 = 1.9 for the water surface and 106.3 -
// 104.2 = 2.1 for the energy. Q_CULVERT is in none of the expected records; reading back derives
// it from Q and the weir flow instead, so its 350 is not what O_CUV returns.
CulvertResult culvert_of(int groups) {
    CulvertResult c;
    c.Q = 400;
    c.Q_CULVERT = 350;
    c.RESULT_US_EG = 106.5;
    c.ANSWER_EG = 106.4;
    c.WEIR_CREST = 108;
    c.US_EG = 106.3;
    c.DS_EG = 104.2;
    c.US_WS = 105.9;
    c.DS_WS = 104;
    c.WS_DIFF = 1.9;
    c.EG_DIFF = 2.1;
    for (int k = 1; k <= 3; ++k) c.NODE_REALS(k) = 0.5 * k;
    for (int k = 1; k <= 2; ++k) c.NODE_REALS_2(k) = 7 + k;
    c.US_INSIDE_WS = 105.1;
    c.US_INSIDE_EG = 105.6;
    c.DS_INSIDE_WS = 103.1;
    c.DS_INSIDE_EG = 103.6;
    c.N_GROUPS = groups;
    c.MAX_INLET_GROUP = 2;
    c.FLAGS = some_flags(77);
    return c;
}

// Builds the five records of one culvert group: identification with flags, two of results, then
// the water surface and energy profiles. The culvert and lateral tests share it; the lateral test
// replaces the first value, since that holds the owning node's type.
std::vector<std::vector<Exp>> group_tables(int profile, const CulvertGroupResult& g) {
    std::vector<std::vector<Exp>> t(5);
    // A twelve-character name takes values 2-4, one more than a station, and two unset values
    // follow instead of three. The profile therefore still lands on value 7 and the flags on 8-15,
    // as in a node's record 0.
    t[0] = {I(NT::CULVERT), T(pad(g.NAME.str(), 12)), U(), U(), R(profile)};
    for (const Exp& e : flag_values(g.FLAGS)) t[0].push_back(e);
    t[1] = {R(g.Q),
            R(g.Q_BARREL),
            R(g.US_EG),
            R(g.SPARE),
            R(g.IC_EG),
            R(g.OC_EG),
            R(g.NORMAL_DEPTH),
            R(g.CRIT_DEPTH),
            L(bool(g.CRIT_COMPUTED)),
            R(g.INLET_V),
            R(g.OUTLET_V),
            R(g.FRICTION_LOSS),
            R(g.ENTRANCE_LOSS),
            R(g.EXIT_LOSS),
            R(g.INLET_AREA),
            R(g.OUTLET_AREA)};
    // The inverts here are the input ones, and those are what O_CLV later hands back as US_INVERT
    // and DS_INVERT.
    t[2] = {R(g.LENGTH_FULL),
            L(bool(g.FULL)),
            U(),
            R(g.US_INPUT_INVERT),
            R(g.DS_INPUT_INVERT),
            R(g.INLET_INSIDE_EG),
            R(g.OUTLET_INSIDE_EG),
            R(g.INLET_WS),
            R(g.OUTLET_WS),
            R(g.BARRELS),
            L(bool(g.INLET_SUBMERGED)),
            L(bool(g.OUTLET_SUBMERGED)),
            R(g.LENGTH),
            R(g.N_INLET),
            R(g.N_OUTLET)};
    // Water surface and energy go to separate records with one value per barrel point. The
    // stations are not stored, so a reader has to rebuild them from the barrel length.
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        t[3].push_back(R(g.WS(k)));
        t[4].push_back(R(g.EG(k)));
    }
    return t;
}

// A culvert node of three groups written through the output path.
void write_culvert(ResultsModel& m, const CulvertResult& c,
                   const Fix1<CulvertGroupResult, CULVERT_GROUPS>& groups, const WeirResult& w) {
    // The kind word selects the culvert on a fresh Call, so nothing set for an earlier write
    // carries over when a test writes the same node twice.
    Call call(m, 2, OKIND::CULVERT);
    OP_CLV(call.loc, call.kind, call.ctrl, m.job, m.node(2), c, groups, w, m.regime, call.flags);
}

} // namespace

TEST(StructureRecords, CulvertWithThreeGroups) {
    // Four node records plus five for each group. Group g begins at F + 4 + 5 * (g - 1), so the
    // three start at F + 4, F + 9 and F + 14, and the last record is F + 18.
    auto m = structure_model(NT::CULVERT, 4 + 5 * 3);
    const CulvertResult c = culvert_of(3);
    Fix1<CulvertGroupResult, CULVERT_GROUPS> groups;
    for (int g = 1; g <= 3; ++g) groups(g) = group_of(g);
    const WeirResult w = weir_of(20);
    write_culvert(*m, c, groups, w);

    const RawFile f = m->raw();
    const long F = m->first(2);
    expect_record(f, F, record_0(NT::CULVERT, "150", 1, c.FLAGS), "culvert");
    // The weir block fills values 1-8. The crest 108 follows as value 9, NODE_REALS as 10-12 and
    // NODE_REALS_2 as 13-14.
    std::vector<Exp> r1 = weir_block(w);
    r1.insert(r1.end(), {R(108), R(0.5), R(1.0), R(1.5), R(8), R(9)});
    expect_record(f, F + 1, r1, "culvert");
    // The two differences sit at values 6 and 7, which the stored-answer test relies on. The
    // inside values are ordered by quantity and then by end: both water surfaces, then both
    // energies. The group count and MAX_INLET_GROUP are integers in the result but reals in the
    // file.
    expect_record(f, F + 2,
                  {R(3), R(400), R(106.5), R(106.4), U(), R(1.9), R(2.1), U(), U(), U(), R(105.1),
                   R(103.1), R(105.6), R(103.6), R(2)},
                  "culvert");
    expect_record(f, F + 3, {R(106.3), R(104.2), R(105.9), R(104)}, "culvert");
    for (int g = 1; g <= 3; ++g) {
        const auto t = group_tables(1, groups(g));
        for (int k = 0; k < 5; ++k)
            expect_record(f, F + 4 + 5 * (g - 1) + k, t[static_cast<std::size_t>(k)],
                          "group " + std::to_string(g));
    }
    // Nothing beyond the node's 19 records.
    for (std::uint32_t word : f.words(F + 19)) EXPECT_EQ(word, UNSET_BITS);
}

TEST(StructureRecords, CulvertWhoseStoredAnswerGovernsChangesOnlyTheDifferences) {
    auto m = structure_model(NT::CULVERT, 4 + 5 * 3);
    Fix1<CulvertGroupResult, CULVERT_GROUPS> groups;
    for (int g = 1; g <= 3; ++g) groups(g) = group_of(g);
    write_culvert(*m, culvert_of(3), groups, weir_of(20));
    const RawFile before = m->raw();

    // A later pass reads the answer back; it changes the differences, the end values and the
    // group flags only.
    CulvertResult c = culvert_of(3);
    // This switch limits the writer to a partial update. The changed Q, node flags, group flows
    // and weir values set below are decoys: if they reached the file, the word comparisons with
    // the first write would fail.
    c.STORED_ANSWER = 1;
    c.WS_DIFF = 2.9;
    c.EG_DIFF = 3.1;
    c.US_EG = 107;
    c.Q = 999;
    c.FLAGS = some_flags(5);
    for (int g = 1; g <= 3; ++g) {
        groups(g).Q = 1;
        groups(g).FLAGS = some_flags(40 + g);
    }
    write_culvert(*m, c, groups, weir_of(50));
    const RawFile after = m->raw();
    const long F = m->first(2);
    EXPECT_EQ(after.words(F), before.words(F));
    EXPECT_EQ(after.words(F + 1), before.words(F + 1));
    for (int v = 1; v <= 16; ++v) {
        // Values 6 and 7 are the water surface and energy differences, checked against their new
        // numbers after the loop. The others are compared as raw words, because unset and text
        // values have no useful comparison as numbers.
        if (v != 6 && v != 7) {
            EXPECT_EQ(after.word(F + 2, v), before.word(F + 2, v)) << v;
        }
    }
    EXPECT_EQ(after.r4(F + 2, 6), 2.9f);
    EXPECT_EQ(after.r4(F + 2, 7), 3.1f);
    EXPECT_EQ(after.r4(F + 3, 1), 107.0f);
    for (int g = 1; g <= 3; ++g) {
        const long G = F + 4 + 5 * (g - 1);
        // Record 0 of a group holds type, name, profile and flags but no results, so it must show
        // the new flags. The altered group Q would appear in the next record, which has to stay as
        // it was.
        expect_record(after, G, group_tables(1, groups(g))[0], "group record 0");
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(after.words(G + k), before.words(G + k));
    }
}

TEST(StructureRecords, ControlWordTenWritesNothing) {
    auto m = structure_model(NT::CULVERT, 9);
    const RawFile before = m->raw();
    Call call(*m, 2, 0);
    // With kind_word 0 no kind is selected and this control word is the one thing set. Comparing
    // the whole file's bytes also catches a write outside the node's own block.
    set_ctl(call.ctrl, OC::NO_RECORDS);
    Fix1<CulvertGroupResult, CULVERT_GROUPS> groups;
    OP_CLV(call.loc, call.kind, call.ctrl, m->job, m->node(2), culvert_of(1), groups, weir_of(0),
           m->regime, call.flags);
    EXPECT_EQ(m->raw().bytes, before.bytes);
}

TEST(StructureRecords, Bridge) {
    auto m = structure_model(NT::BRIDGE, 70);
    BridgeResult br;
    U_BR_O(br);
    // Filling value k with 1000 + k lets the expected tables be written from the index names
    // alone, without reading br again. Method, logicals and flags are set afterwards so that this
    // run cannot overwrite them.
    for (int k = 1; k <= 82; ++k) br.R(k) = 1000 + k;
    br.method = 4;
    // A logical is held as a 16-bit word with -1 for true. Three are switched on here, and record
    // 2 is expected to show exactly three true values.
    br.w16c(BR::YARNELL_DONE) = -1;
    br.w16c(BR::PRESSURE_DONE) = -1;
    br.w16c(BR::SLUICE) = -1;
    br.node_flags = some_flags(9);
    const WeirResult w = weir_of(60);
    Call call(*m, 2, OKIND::BRIDGE);
    OP_BR(call.loc, call.kind, call.ctrl, m->job, m->node(2), br, w, m->regime, call.flags);

    const RawFile f = m->raw();
    const long F = m->first(2);
    expect_record(f, F, record_0(NT::BRIDGE, "150", 1, br.node_flags), "bridge");
    std::vector<Exp> r1 = weir_block(w);
    for (int k :
         {BR::WEIR_MIN_ELEVATION, BR::LENGTH_UPSTREAM, BR::LENGTH_BRIDGE, BR::LENGTH_DOWNSTREAM})
        r1.push_back(R(1000 + k));
    expect_record(f, F + 1, r1, "bridge");
    expect_record(f, F + 2,
                  {R(4), L(true), L(false), L(true), L(false), L(false),
                   R(1000 + BR::PRESSURE_MIN_ELEVATION), R(1000 + BR::DROP),
                   R(1000 + BR::ENERGY_LOSS), R(1000 + BR::TOTAL_Q), R(1000 + BR::FINAL_WS),
                   R(1000 + BR::FINAL_EG), R(1000 + BR::NET_AREA), L(true),
                   R(1000 + BR::CONTRACTED_CD), R(1000 + BR::OPENING_VELOCITY)},
                  "bridge");
    // Values 1-7 are the water surfaces of the seven methods, 8-14 their energies, and value 15 is
    // a single opening flow. That flow is picked by the final method: method 4 reads the entry at
    // offset 3.
    std::vector<Exp> r3;
    for (int k = 0; k < 7; ++k) r3.push_back(R(1000 + BR::METHOD_WS + k));
    for (int k = 0; k < 7; ++k) r3.push_back(R(1000 + BR::METHOD_EG + k));
    r3.push_back(R(1000 + BR::OPENING_Q + 3)); // the final method's (4) opening flow
    expect_record(f, F + 3, r3, "bridge");
}

// A structure's output reads what the last section's output left, after the caller's section
// records are gone: the depths and top widths of its derived values, and the note that a
// rating curve was exceeded without an observed water surface.
TEST(StructureRecords, StructureOutputReadsTheLastSectionAfterItsRecordsAreGone) {
    auto m = structure_model(NT::BRIDGE, 70);
    auto xs = std::make_unique<XS_WORK>();
    auto res = std::make_unique<XS_RESULT>();
    U_XS_O(*res);
    res->S.WSEL = 105;
    res->S.EG = 106;
    // Areas and widths differ by p so that each derived value can be traced to its source. The
    // hydraulic depth is area over top width, 100 / 11 for p = 1 and 400 / 14 for p = 4.
    for (int p = 1; p <= 4; ++p) {
        res->S.A(p) = Real(100 * p);
        res->S.TW(p) = Real(10 + p);
        res->TW_TOTAL(p) = Real(20 + p);
    }
    // Both conditions are needed for note 59: the rating curve was exceeded and no observed water
    // surface was given. They live in two different records, and the structure's output has to
    // know of both later.
    res->OBS_WS = UNSET;
    xs->CURVE_EXCEEDED = true;
    SectionSummary ss{};
    CritResult crit{};
    StepResult step{};
    MultiSolution multi{};
    Call section(*m, 3, 0);
    // The section has to be written before the structure, since this call leaves behind the values
    // that OP_BR uses below.
    OP_STAND(section.loc, section.kind, section.ctrl, m->job, m->node(3), *xs, *res, ss, crit,
             m->regime, step, multi, section.flags);
    // Bytes of 0xff turn floating-point values into NaN, which equals nothing. The records are
    // then released, so the checks below can pass only on values copied out while the section was
    // written.
    std::memset(static_cast<void*>(xs.get()), 0xff, sizeof(XS_WORK));
    std::memset(static_cast<void*>(res.get()), 0xff, sizeof(XS_RESULT));
    xs.reset();
    res.reset();

    BridgeResult br;
    U_BR_O(br);
    Call call(*m, 2, OKIND::BRIDGE);
    // The structure output is steered by this control word, and the test looks at the derived
    // values in MOD_OP.misc and at the flags rather than at file records.
    set_ctl(call.ctrl, OC::TOP_WIDTHS_ONLY);
    OP_BR(call.loc, call.kind, call.ctrl, m->job, m->node(2), br, weir_of(0), m->regime,
          call.flags);
    const MiscOutput& d = MOD_OP.misc;
    for (int p = 1; p <= 4; ++p) {
        EXPECT_DOUBLE_EQ(d.R(MISC::HYD_DEPTH + p - 1), Real(100 * p) / Real(10 + p)) << p;
        EXPECT_EQ(d.R(MISC::TW + p - 1), Real(10 + p)) << p;
    }
    // The 21 can come only from TW_TOTAL(1), which is expected in the fourth place of the TW2 run.
    // TW itself keeps its order, so the two runs must not be indexed alike.
    EXPECT_EQ(d.R(MISC::TW2 + 3), Real(21)) << "whole-section total top width";
    // The note must be raised in the flags of the structure's call, not in those of the section's
    // call, where the exceeded curve was known.
    EXPECT_TRUE(flag_is_on(call.flags.note(59)));
}

TEST(StructureRecords, MultipleOpening) {
    auto m = structure_model(NT::MULTIPLE_OPENING, 4);
    // OPENINGS is written as an integer but INT_2 as a real, despite both being counts or codes in
    // the result. The two sets use separate number ranges, 1-7 and 11-17 for integers and 101-106
    // and 201-206 for reals, so neither can pass for the other.
    IbResult ib;
    ib.OPENINGS = 3;
    ib.Q = 2500;
    ib.INT_2 = 1;
    for (int k = 1; k <= 7; ++k) {
        ib.INT_SET_1(k) = k;
        ib.INT_SET_2(k) = 10 + k;
    }
    for (int k = 1; k <= 6; ++k) {
        ib.REAL_SET_1(k) = 100 + k;
        ib.REAL_SET_2(k) = 200 + k;
    }
    ib.FLAGS = some_flags(3);
    Call call(*m, 2, OKIND::MULTIPLE_OPENING);
    OP_IB_OUT(call.loc, call.kind, call.ctrl, m->job, m->node(2), ib, m->regime, call.flags);
    const RawFile f = m->raw();
    const long F = m->first(2);
    expect_record(f, F, record_0(NT::MULTIPLE_OPENING, "150", 1, ib.FLAGS), "opening");
    expect_record(f, F + 1, {I(3), R(2500), R(1), U(), U(), U(), U(), U(), U()}, "opening");
    for (int set = 1; set <= 2; ++set) {
        std::vector<Exp> t;
        for (int k = 1; k <= 7; ++k) t.push_back(I(10 * (set - 1) + k));
        for (int k = 1; k <= 6; ++k) t.push_back(R(100 * set + k));
        // Set 1 is record F + 2 and set 2 is F + 3, each with its seven integers before its six
        // reals.
        expect_record(f, F + 1 + set, t, "opening");
    }
}

TEST(StructureRecords, InlineStructureWithAndWithoutGates) {
    for (bool gates : {true, false}) {
        SCOPED_TRACE(gates);
        auto m = structure_model(NT::INLINE, 4 + 3);
        InlineResult wi;
        U_WI_O(wi);
        // sum_a and sum_b together number 1 to 19. The file lists them in that order across three
        // records: 1-4 behind the weir block, 5-13 in record 2 and 14-19 in record 3, with
        // logicals and the gate count in between.
        for (int k = 1; k <= 6; ++k) wi.sum_a(k) = k;
        for (int k = 1; k <= 13; ++k) wi.sum_b(k) = 6 + k;
        wi.sum_n(1) = -1;
        // This logical alone decides whether gate results are written. n_gate stays 3 in both
        // passes, so a writer that went by the count would fail the pass without gates.
        wi.sum_n(2) = gates ? -1 : 0;
        wi.sum_n(5) = -1;
        wi.n_gate = 3;
        for (int g = 1; g <= 3; ++g) {
            GateResult& gr = wi.gate(g);
            gr.R(1) = 50 * g;
            gr.R(2) = 2 + g;
            gr.n(1) = g;
            for (int k = 1; k <= 4; ++k) gr.R2(k) = 10 * g + k;
            gr.name = "GATE " + std::to_string(g);
        }
        wi.flags = some_flags(11);
        const WeirResult w = weir_of(80);
        Call call(*m, 2, OKIND::INLINE);
        OP_WI(call.loc, call.kind, call.ctrl, m->job, m->node(2), wi, w, m->regime, call.flags);

        const RawFile f = m->raw();
        const long F = m->first(2);
        expect_record(f, F, record_0(NT::INLINE, "150", 1, wi.flags), "inline");
        std::vector<Exp> r1 = weir_block(w);
        for (int k = 1; k <= 4; ++k) r1.push_back(R(k));
        expect_record(f, F + 1, r1, "inline");
        expect_record(f, F + 2,
                      {U(), U(), U(), R(5), R(6), R(7), R(8), L(true), L(gates), R(3), R(9), R(10),
                       R(11), R(12), L(false), R(13)},
                      "inline");
        expect_record(f, F + 3, {R(14), R(15), R(16), R(17), R(18), R(19), L(false), L(true)},
                      "inline");
        // Without gates the group records are still written, with the name as their one set value.
        // A reader can thus list the groups while every result in them reads as unset.
        for (int g = 1; g <= 3; ++g) {
            const std::string name = pad("GATE " + std::to_string(g), 12);
            if (gates) {
                expect_record(f, F + 3 + g,
                              {R(50 * g), T(name), R(2 + g), R(g), R(10 * g + 1), R(10 * g + 2),
                               R(10 * g + 3), R(10 * g + 4)},
                              "gate group");
            } else {
                expect_record(f, F + 3 + g, {U(), T(name), U(), U(), U(), U(), U()}, "gate group");
            }
        }
    }
}

TEST(StructureRecords, LateralStructureWithGatesAndCulverts) {
    // 4 records, 2 gate-group records, 2 x 5 culvert-group records.
    auto m = structure_model(NT::LATERAL, 4 + 2 + 10);
    LateralResult wl;
    // The values appear in the file as an unbroken run: 101-112 in record 1, 113-122 in record 2
    // and 123-128 in record 3. Logicals and group counts are placed among them without using up a
    // number.
    for (int k = 1; k <= LATERAL_VALUES; ++k) wl.VALUE(k) = 100 + k;
    wl.LOGICAL(LATERAL_CULVERT_FLAG) = true;
    wl.LOGICAL(LATERAL_GATES_FLAG) = true;
    wl.LOGICAL(7) = true;
    wl.N_GATE = 2;
    wl.N_CULVERT = 2;
    for (int g = 1; g <= 2; ++g) {
        // The sign must survive the write: the gate record is expected to hold -30 and -60, not
        // magnitudes. Gate fields not set here are expected as 0, not as unset.
        wl.GATE(g).R(1) = -30 * g; // flow out of the river
        wl.GATE(g).n(1) = 4;
        wl.GATE(g).name = "LGATE " + std::to_string(g);
        wl.CULVERT(g) = group_of(g);
    }
    wl.FLAGS = some_flags(21);
    Call call(*m, 2, OKIND::LATERAL);
    OP_WL(call.loc, call.kind, call.ctrl, m->job, m->node(2), wl, m->regime, call.flags);

    const RawFile f = m->raw();
    const long F = m->first(2);
    // The lateral record 0 leaves value 7 unset where the other structures store the profile, so
    // record_0 cannot build it. The flags still start at value 8.
    std::vector<Exp> r0 = {I(NT::LATERAL), T(pad("150", 8)), U(), U(), U(), U()};
    for (const Exp& e : flag_values(wl.FLAGS)) r0.push_back(e);
    expect_record(f, F, r0, "lateral");
    expect_record(f, F + 1,
                  {R(101), R(102), R(103), R(104), R(105), R(106), R(107), R(108), R(109), L(false),
                   R(110), R(111), L(true), R(2), R(112), L(false)},
                  "lateral");
    expect_record(f, F + 2,
                  {U(), U(), U(), R(113), R(114), R(115), R(116), L(false), L(true), R(2), R(117),
                   R(118), R(119), R(120), R(121), R(122)},
                  "lateral");
    expect_record(f, F + 3, {R(123), R(124), R(125), R(126), R(127), R(128), L(false), L(true)},
                  "lateral");
    for (int g = 1; g <= 2; ++g)
        expect_record(f, F + 3 + g,
                      {R(-30 * g), T(pad("LGATE " + std::to_string(g), 12)), R(0), R(4), R(0), R(0),
                       R(0), R(0)},
                      "gate group");
    // The culvert groups follow the gate groups.
    for (int g = 1; g <= 2; ++g) {
        // The groups use the culvert layout unchanged apart from the type in value 1, which names
        // the lateral structure. With two gate groups they begin at F + 6 and F + 11 and end at F
        // + 15, the last of the 16 reserved records.
        auto t = group_tables(1, wl.CULVERT(g));
        t[0][0] = I(NT::LATERAL);
        for (int k = 0; k < 5; ++k)
            expect_record(f, F + 4 + 2 + 5 * (g - 1) + k, t[static_cast<std::size_t>(k)],
                          "culvert group " + std::to_string(g));
    }
}

TEST(StructureRecords, PumpStationWithThreePumps) {
    auto m = structure_model(NT::PUMP, 2 + 3);
    PumpResult p;
    p.Q_TOTAL = 150;
    p.N_PUMPS = 3;
    p.WS_INTAKE = 90;
    p.WS_DELIVERY = 95;
    p.HEAD = 5;
    // The flows of 50 add up to the stated total of 150. Names are padded to 16 characters, wider
    // than the 12 of gates and culvert groups, so a pump's flow is value 5 of its record.
    for (int k = 1; k <= 3; ++k) {
        p.NAME(k) = "PUMP NUMBER " + std::to_string(k);
        p.Q(k) = 50;
    }
    p.FLAGS = some_flags(2);
    Call call(*m, 2, OKIND::PUMP);
    OP_PUMP(call.loc, call.kind, call.ctrl, m->job, m->node(2), p, m->regime, call.flags);
    const RawFile f = m->raw();
    const long F = m->first(2);
    expect_record(f, F, record_0(NT::PUMP, "150", 1, p.FLAGS), "pump");
    expect_record(f, F + 1, {R(150), R(3), R(90), R(95), R(5)}, "pump");
    for (int k = 1; k <= 3; ++k)
        expect_record(f, F + 1 + k, {T(pad("PUMP NUMBER " + std::to_string(k), 16)), R(50)},
                      "pump");
}

TEST(StructureRecords, StorageAreaWithThirtyConnections) {
    // Two storage areas before the reach; the second has 30 connections.
    auto m = std::make_unique<ResultsModel>(
        test_file(),
        std::vector<NodeSpec>{
            {NT::STORAGE_AREA, 11, "", "POND A"}, {NT::STORAGE_AREA, 11, "", "POND B"}, {}},
        2, std::vector<std::pair<int, int>>{{3, 3}});
    // The record is handed to ST_OTPUT as filled in here; the totals are written as given. INFLOW
    // 465 is the sum of 1 to 30, so it covers all connections although the file has room for the
    // flows and names of 25.
    StoRecord s;
    s.R(STO_OUT::BOTTOM) = 90;
    s.R(STO_OUT::WSEL) = 95;
    s.R(STO_OUT::AREA) = 12;
    s.R(STO_OUT::VOLUME) = 60;
    s.R(STO_OUT::INFLOW) = 465;
    s.R(STO_OUT::OUTFLOW) = 0;
    s.R(STO_OUT::NET_FLOW) = 465;
    s.NCON = 30;
    for (int c = 1; c <= 30; ++c) {
        s.R(STO_OUT::CONN_FLOW + c - 1) = c;
        s.CON(c).label = "CONN " + std::to_string(c);
    }
    MSG_FLAGS flags;
    flags.warning(5) = FLAG_ON; // a storage area reports no flags
    // The block position depends on the current profile, so this must precede the write. The check
    // then looks at first(2, 2), node 2 in profile 2.
    m->set_profile(2);
    ST_OTPUT(m->job, m->node(2), s, m->regime, flags);

    const RawFile f = m->raw();
    const long F = m->first(2, 2);
    expect_record(f, F, record_0(NT::STORAGE_AREA, m->node(2).station.str(), 2, FlagWords{}),
                  "storage");
    expect_record(f, F + 1, {R(90), R(95), R(12), R(60), R(465), R(0), R(465)}, "storage");
    std::vector<Exp> a, b;
    // A record holds 16 four-byte values, so 25 flows need two records, 16 and 9. Names of 16
    // characters fit four to a record, which takes six full records and a seventh with CONN 25
    // alone: 2 + 2 + 7 = 11 records for the node.
    for (int c = 1; c <= 16; ++c) a.push_back(R(c));
    for (int c = 17; c <= 25; ++c) b.push_back(R(c));
    expect_record(f, F + 2, a, "storage flows");
    expect_record(f, F + 3, b, "storage flows");
    for (int r = 0; r < 6; ++r) {
        std::vector<Exp> t;
        for (int k = 1; k <= 4; ++k) t.push_back(T(pad("CONN " + std::to_string(4 * r + k), 16)));
        expect_record(f, F + 4 + r, t, "storage names");
    }
    expect_record(f, F + 10, {T(pad("CONN 25", 16))}, "storage names");
    // The block ends there: the next node's record 0 keeps the pre-fill.
    for (std::uint32_t w : f.words(F + 11)) EXPECT_EQ(w, UNSET_BITS);
}

// --- Read-back --------------------------------------------------------------------------------

TEST(ReadBack, CulvertAnswerRestoresWhatTheWriterStored) {
    auto m = structure_model(NT::CULVERT, 4 + 5 * 3);
    const CulvertResult c = culvert_of(3);
    Fix1<CulvertGroupResult, CULVERT_GROUPS> groups;
    for (int g = 1; g <= 3; ++g) groups(g) = group_of(g);
    const WeirResult w = weir_of(20);
    write_culvert(*m, c, groups, w);

    CulvertResult back;
    WeirResult wb;
    MSG_FLAGS flags;
    // O_CUV restores the node and weir part and leaves the groups to O_CLV. It also unpacks the
    // stored flags into the caller's set.
    O_CUV(m->job, 0, m->node(2), back, wb, flags);
    EXPECT_EQ(back.FLAGS, c.FLAGS);
    MSG_FLAGS expected;
    unpack_flag_words(c.FLAGS, expected);
    EXPECT_EQ(flags, expected);
    // The file keeps four-byte reals, so restored values are compared at float precision
    // throughout this test.
    for (int k : {WR::Q, WR::LENGTH, WR::STA_L, WR::STA_R, WR::HEAD_MAX, WR::HEAD_MEAN,
                  WR::SUBMERGENCE, WR::LENGTH_HEAD})
        EXPECT_FLOAT_EQ(wb.R(k), w.R(k)) << k;
    EXPECT_FLOAT_EQ(back.WEIR_CREST, c.WEIR_CREST);
    for (int k = 1; k <= 3; ++k) EXPECT_FLOAT_EQ(back.NODE_REALS(k), c.NODE_REALS(k));
    EXPECT_EQ(back.N_GROUPS, 3);
    EXPECT_EQ(back.MAX_INLET_GROUP, 2);
    for (auto [got, want] : {std::pair{back.Q, c.Q},
                             {back.RESULT_US_EG, c.RESULT_US_EG},
                             {back.ANSWER_EG, c.ANSWER_EG},
                             {back.WS_DIFF, c.WS_DIFF},
                             {back.EG_DIFF, c.EG_DIFF},
                             {back.US_INSIDE_WS, c.US_INSIDE_WS},
                             {back.DS_INSIDE_WS, c.DS_INSIDE_WS},
                             {back.US_INSIDE_EG, c.US_INSIDE_EG},
                             {back.DS_INSIDE_EG, c.DS_INSIDE_EG},
                             {back.US_EG, c.US_EG},
                             {back.DS_EG, c.DS_EG},
                             {back.US_WS, c.US_WS},
                             {back.DS_WS, c.DS_WS}})
        EXPECT_FLOAT_EQ(got, want);
    // The weir carries part of the total flow.
    EXPECT_FLOAT_EQ(back.Q_CULVERT, c.Q - w.R(WR::Q));
    // Derived while reading: the stored weir flow marks the weir as active. CulvertWithoutWeirFlow
    // covers the other case.
    EXPECT_TRUE(bool(back.WEIR_FLOW));

    // Group 1 and its barrel profile.
    ClvRecord barrel;
    // The number of barrels in use and the barrel length come from the caller's record. They set
    // the flow per barrel and the stations of the depth profile.
    barrel.F.n_barrel_use = 2;
    barrel.F.length = 150;
    CulvertGroupComp profile;
    CulvertGroupResult g1;
    MSG_FLAGS gflags;
    O_CLV(m->job, m->node(2), barrel, profile, g1, gflags);
    const CulvertGroupResult& want = groups(1);
    EXPECT_EQ(g1.NAME, want.NAME);
    EXPECT_EQ(g1.FLAGS, want.FLAGS);
    EXPECT_FLOAT_EQ(g1.Q, want.Q);
    EXPECT_FLOAT_EQ(g1.CRIT_DEPTH, want.CRIT_DEPTH);
    EXPECT_EQ(bool(g1.CRIT_COMPUTED), bool(want.CRIT_COMPUTED));
    EXPECT_FLOAT_EQ(g1.EXIT_LOSS, want.EXIT_LOSS);
    EXPECT_EQ(bool(g1.FULL), bool(want.FULL));
    // The inverts are restored from the stored input inverts. A group whose working inverts
    // differed from its input ones would not get them back.
    EXPECT_FLOAT_EQ(g1.US_INVERT, want.US_INPUT_INVERT);
    EXPECT_FLOAT_EQ(g1.DS_INVERT, want.DS_INPUT_INVERT);
    EXPECT_FLOAT_EQ(g1.OUTLET_WS, want.OUTLET_WS);
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        EXPECT_FLOAT_EQ(g1.WS(k), want.WS(k));
        EXPECT_FLOAT_EQ(g1.EG(k), want.EG(k));
        // Depth above the invert line from the outlet (station 0) to the inlet (station L).
        const double x = 150.0 * (k - 1) / 15;
        // Group 1 rises from 99.1 at the outlet to 100.1 at the inlet. At k = 1 the water surface
        // is 102.1 and the depth 3.0; at k = 16 it is 103.6 over 100.1, a depth of 3.5. Taking the
        // line from the wrong end would give 2.0 at k = 1.
        const double invert =
            want.DS_INPUT_INVERT + (want.US_INPUT_INVERT - want.DS_INPUT_INVERT) * x / 150.0;
        EXPECT_NEAR(profile.DEPTH(k), want.WS(k) - invert, 1e-4) << k;
    }
    EXPECT_NEAR(profile.INLET_DEPTH, want.INLET_WS - want.US_INPUT_INVERT, 1e-4);
    EXPECT_NEAR(profile.OUTLET_DEPTH, want.OUTLET_WS - want.DS_INPUT_INVERT, 1e-4);
    // The flow per barrel is the group flow over the barrels in use, 110 / 2 = 55, and not the
    // stored Q_BARREL of 60.
    EXPECT_FLOAT_EQ(profile.Q_BARREL, want.Q / 2);
    EXPECT_FLOAT_EQ(profile.IC_EG, want.IC_EG);
    EXPECT_EQ(g1.BARRELS, 2);
    EXPECT_TRUE(bool(profile.READ_BACK));
    MSG_FLAGS group_expected;
    unpack_flag_words(want.FLAGS, group_expected);
    EXPECT_EQ(gflags, group_expected);

    // A group without barrels in use carries no flow per barrel.
    barrel.F.n_barrel_use = 0;
    // The same profile object is used again and still holds 55, so the zero must be written
    // explicitly. Dividing by the barrel count would give infinity here.
    O_CLV(m->job, m->node(2), barrel, profile, g1, gflags);
    EXPECT_EQ(profile.Q_BARREL, 0);
}

TEST(ReadBack, CulvertWithoutWeirFlow) {
    auto m = structure_model(NT::CULVERT, 4 + 5);
    Fix1<CulvertGroupResult, CULVERT_GROUPS> groups;
    groups(1) = group_of(1);
    WeirResult w;
    // The weir flow goes to the file as unset. The reader must recognise that and give the culvert
    // the whole 400, because subtracting the no-value would yield a huge negative flow.
    U_WEIR_O(w);
    write_culvert(*m, culvert_of(1), groups, w);
    CulvertResult back;
    WeirResult wb;
    MSG_FLAGS flags;
    O_CUV(m->job, 0, m->node(2), back, wb, flags);
    EXPECT_FLOAT_EQ(back.Q_CULVERT, 400);
    EXPECT_FALSE(bool(back.WEIR_FLOW));
}

TEST(ReadBack, CulvertGroupCountOutsideItsRoomIsFatal) {
    auto m = structure_model(NT::CULVERT, 4 + 5);
    // Nothing written for the node yet: its records hold the pre-fill.
    CulvertResult back;
    WeirResult wb;
    MSG_FLAGS flags;
    // The pre-fill read as a group count is far outside the CULVERT_GROUPS entries. Reading has to
    // stop before that count is used, and fatal_lines collects what was reported.
    const auto lines =
        shell_test::fatal_lines([&] { O_CUV(m->job, 0, m->node(2), back, wb, flags); });
    // An assertion, not an expectation, because the next line indexes the first entry.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("culvert group count"), std::string::npos) << lines[0];
}

TEST(ReadBack, EncroachmentStationsAndFrictionSlope) {
    auto m = structure_model(NT::CULVERT, 9);
    Real left = 0, right = 0;
    // Not written yet in this profile: the pre-fill, without an error.
    O_ENCR(m->job, m->node(1), left, right);
    // Compared with a limit rather than for equality: a value at or above UNSET_LIMIT counts as
    // not set. The zeros assigned beforehand show that O_ENCR really stored something.
    EXPECT_GE(left, UNSET_LIMIT);
    EXPECT_GE(right, UNSET_LIMIT);
    // Beyond the end of the file: no stations.
    m->job.i(JC::CURRENT_PROFILE) = 1000;
    // Cleared again, or the unset values from the first call would satisfy the checks even if this
    // call left its arguments alone.
    left = right = 0;
    O_ENCR(m->job, m->node(1), left, right);
    EXPECT_GE(left, UNSET_LIMIT);
    EXPECT_GE(right, UNSET_LIMIT);
    // The profile must be restored before the records are written and read below, since it decides
    // where O_ENCR and O_ICE look.
    m->job.i(JC::CURRENT_PROFILE) = 1;

    // The encroachment stations are values 3 and 4 of the section's record 8, and the friction
    // slope is value 4 of its record 3.
    ResultRecord r8;
    r8.r4(3, 120.5);
    r8.r4(4, 480.25);
    results_write(RESULTS_UNIT, m->first(1) + 8, r8);
    ResultRecord r3;
    r3.r4(4, 0.00125);
    results_write(RESULTS_UNIT, m->first(1) + 3, r3);
    O_ENCR(m->job, m->node(1), left, right);
    EXPECT_EQ(left, Real(120.5));
    EXPECT_EQ(right, Real(480.25));
    Real slope = 0;
    O_ICE(m->job, m->node(1), slope);
    // 0.00125 has no exact four-byte form, so the expected value goes through float first. The
    // stations 120.5 and 480.25 are exact in both widths and need no such step.
    EXPECT_EQ(slope, Real(0.00125f));
}

TEST(ReadBack, SplitFlowWarningIsAddedOnce) {
    auto m = structure_model(NT::CULVERT, 9);
    const long F = m->first(1);
    ResultRecord r0;
    // A type and station that are plainly stale: O_SPLIT_XS must replace both with the node's own,
    // while keeping what it does not own.
    r0.i4(1, 999);
    r0.text(2, "OLD     ");
    for (int v = 4; v <= 7; ++v) r0.bits(v, 0x7FC00000u + v); // NaN payloads kept bit for bit
    MSG_FLAGS stored;
    stored.warning(7) = FLAG_ON;
    FlagWords w;
    pack_flag_words(stored, w);
    put_flag_words(r0, w);
    // Set after put_flag_words, which fills values 8-15 and would overwrite it. The odd number
    // shows whether the update rewrites the error words or leaves them.
    r0.i4(9, 12345); // the second error word keeps what it held
    r0.bits(16, 0xDEADBEEFu);
    results_write(RESULTS_UNIT, F, r0);

    O_SPLIT_XS(m->job, m->node(1), 101);
    const RawFile once = m->raw();
    // Repeating the call must set the same bit again, not add to the word: adding would carry into
    // the next bit and mark a different warning.
    O_SPLIT_XS(m->job, m->node(1), 101);
    const RawFile twice = m->raw();
    EXPECT_EQ(once.words(F), twice.words(F));

    EXPECT_EQ(once.i4(F, 1), NT::CROSS_SECTION);
    EXPECT_EQ(once.text(F, 2, 8), pad(m->node(1).station.str(), 8));
    // Compared as raw words because a NaN never equals itself, and passing it through a real could
    // alter its payload.
    for (int v = 4; v <= 7; ++v) EXPECT_EQ(once.word(F, v), 0x7FC00000u + v);
    EXPECT_EQ(once.i4(F, 9), 12345);
    EXPECT_EQ(once.word(F, 16), 0xDEADBEEFu);
    // Warning 7 was stored beforehand and survives as bit 7 of value 10, that is 128. The added
    // warning 101 lands in value 15 as bit 101 - 90 = 11, that is 2048.
    EXPECT_EQ(once.i4(F, 10), 1 << 7);
    EXPECT_EQ(once.i4(F, 15), 1 << (101 - 90));
}
