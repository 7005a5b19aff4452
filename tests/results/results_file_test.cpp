// Layout of the steady results file as a whole: pre-fill, header, title, node index, profile
// names, record arithmetic and the transfers' failure handling.
#include "results_fixture.hpp"

#include <gtest/gtest.h>

using namespace rtest;

namespace {

// Record 0 of a cross section as the writer leaves it for a section without a result: type
// and station, then zero bytes.
void write_section_without_result(ResultsModel& m, int i) {
    auto xs = std::make_unique<XS_WORK>();
    auto res = std::make_unique<XS_RESULT>();
    U_XS_O(*res);
    SectionSummary ss;
    CritResult crit;
    StepResult step;
    step.FINAL = UNSET;
    MultiSolution multi;
    MSG_FLAGS flags;
    OutputBlock loc{};
    m.job.set_l(JC::SUBCRITICAL, true);
    OUTPUT(loc, m.job, m.node(i), *xs, *res, ss, crit, m.regime, step, multi, flags);
}

} // namespace

TEST(ResultsFileLayout, ThreeNodesOneReachFourProfiles) {
    ResultsModel m(test_file(), {{}, {}, {}}, 4, {{1, 3}});
    // B = 4/4 + 3 + 24; three sections of 12 records each.
    EXPECT_EQ(m.base, 28);
    EXPECT_EQ(m.per_profile, 37);

    for (int p = 1; p <= 4; ++p) {
        m.set_profile(p);
        for (int i = 3; i >= 1; --i) write_section_without_result(m, i);
    }
    const RawFile f = m.raw();

    // Pre-fill up to 20 records after the last block.
    const long total = 28 + 37 * 4;
    EXPECT_EQ(f.records(), total + 20);

    expect_record(f, 1, {I(3), I(4), I(1), I(37), T(pad("", 12)), R(4.0)}, "header");
    EXPECT_EQ(f.word(1, 8), 0x40800000u);
    expect_record(f, 2, {T(pad("Results-file test model: one reach of plain sections", 64))},
                  "title");
    for (int i = 1; i <= 3; ++i)
        expect_record(f, 2 + i,
                      {I(28 + 1 + 12 * (i - 1)), T(pad(std::to_string(100 * (4 - i)), 8)),
                       T(pad("REACH A", 16)), I(NT::CROSS_SECTION), T(pad("TEST RIVER", 16)),
                       T(pad("NODE " + std::to_string(i), 16))},
                      "index");
    expect_record(f, 6,
                  {T(pad("PF 1", 16)), T(pad("PF 2", 16)), T(pad("PF 3", 16)), T(pad("PF 4", 16))},
                  "profile names");
    // With four profiles the second name record has nothing to hold.
    for (long rec : {7L, 27L, 28L})
        for (std::uint32_t w : f.words(rec)) EXPECT_EQ(w, UNSET_BITS) << "record " << rec;

    for (int p = 1; p <= 4; ++p) {
        const long block = 28 + 37 * (p - 1);
        // Record 0 of each profile block is never written.
        for (std::uint32_t w : f.words(block)) EXPECT_EQ(w, UNSET_BITS) << "block " << p;
        for (int i = 1; i <= 3; ++i) {
            const long F = block + 1 + 12 * (i - 1);
            expect_record(f, F, {I(1), T(pad(std::to_string(100 * (4 - i)), 8))}, "no result");
            // Record 1 of a section without a result: no velocities or conveyances.
            for (int v : {1, 5, 13}) EXPECT_EQ(f.word(F + 1, v), UNSET_BITS);
            // The rest of the block keeps the pre-fill.
            for (int k = 2; k < 12; ++k)
                for (std::uint32_t w : f.words(F + k)) EXPECT_EQ(w, UNSET_BITS);
        }
    }
    for (long rec = total + 1; rec <= total + 20; ++rec)
        for (std::uint32_t w : f.words(rec)) EXPECT_EQ(w, UNSET_BITS) << "tail record " << rec;
}

TEST(ResultsFileLayout, ProfileNameRecordsForOneToNineProfiles) {
    for (int profiles = 1; profiles <= 9; ++profiles) {
        SCOPED_TRACE(profiles);
        ResultsModel m(test_file(), {{}, {}}, profiles, {{1, 2}});
        EXPECT_EQ(m.base, profiles / 4 + 2 + 24);
        const RawFile f = m.raw();
        const int records = profiles / 4 + 1;
        for (int j = 1; j <= records; ++j) {
            const long rec = 2 + 2 + j;
            std::vector<Exp> table;
            for (int p = 4 * j - 3; p <= std::min(4 * j, profiles); ++p)
                table.push_back(T(pad("PF " + std::to_string(p), 16)));
            if (table.empty()) {
                for (std::uint32_t w : f.words(rec)) EXPECT_EQ(w, UNSET_BITS);
            } else {
                expect_record(f, rec, table, "names");
            }
        }
    }
}

TEST(ResultsFileLayout, NodesOutsideTheReachesGetBlankTexts) {
    // Two storage areas before the reach.
    ResultsModel m(
        test_file(),
        {{NT::STORAGE_AREA, 11, "", "POND A"}, {NT::STORAGE_AREA, 11, "", "POND B"}, {}, {}}, 2,
        {{3, 4}});
    const RawFile f = m.raw();
    expect_record(f, 3,
                  {I(m.base + 1), T(pad("", 8)), T(pad("", 16)), I(NT::STORAGE_AREA),
                   T(pad("", 16)), T(pad("POND A", 16))});
    expect_record(f, 4,
                  {I(m.base + 12), T(pad("", 8)), T(pad("", 16)), I(NT::STORAGE_AREA),
                   T(pad("", 16)), T(pad("POND B", 16))});
    expect_record(f, 5,
                  {I(m.base + 23), T(pad(m.node(3).station.str(), 8)), T(pad("REACH A", 16)),
                   I(NT::CROSS_SECTION), T(pad("TEST RIVER", 16)), T(pad("NODE 3", 16))});
    // The reach takes the reach name of its last node.
    EXPECT_EQ(m.reaches(1).reach_name, "REACH A");
}

TEST(ResultsFileLayout, RecordArithmetic) {
    JobControl job;
    job.i(JC::FIRST_DATA_RECORD) = 28;
    job.i(JC::RECORDS_PER_PROFILE) = 37;
    job.i(JC::CURRENT_PROFILE) = 1;
    EXPECT_EQ(RESULTS_FIRST_RECORD(job, 1), 29);
    job.i(JC::CURRENT_PROFILE) = 3;
    EXPECT_EQ(RESULTS_FIRST_RECORD(job, 13), 28 + 2 * 37 + 13);
    // Record numbers go beyond 32 bits.
    job.i(JC::RECORDS_PER_PROFILE) = 2000000000;
    EXPECT_EQ(RESULTS_FIRST_RECORD(job, 1), 2LL * 2000000000 + 28 + 1);
    EXPECT_EQ(RESULTS_BASE_RECORD(3, 4), 28);
    EXPECT_EQ(RESULTS_BASE_RECORD(10, 3), 34);
    // A block ends with the last node's own records, whatever kind it is: a bridge of 70
    // records at offset 25 makes a profile block 95 records long.
    EXPECT_EQ(RESULTS_RECORDS_PER_PROFILE(25 + 70), 95);
}

TEST(ResultsFileLayout, FlagWordsCarryEachFlagInItsWordAndBit) {
    // Word (file order) and bit of flag numbers: errors in word 1, warnings 1-60 in words 3-4,
    // notes in 5-6, warnings 61-120 in 7-8; flag j of a word is bit j.
    struct Case {
        char group;
        int flag;
        int word;
        int bit;
    };
    const Case cases[] = {{'E', 1, 1, 1},  {'E', 30, 1, 30},  {'W', 1, 3, 1},  {'W', 30, 3, 30},
                          {'W', 31, 4, 1}, {'W', 60, 4, 30},  {'W', 61, 7, 1}, {'W', 90, 7, 30},
                          {'W', 91, 8, 1}, {'W', 120, 8, 30}, {'N', 1, 5, 1},  {'N', 30, 5, 30},
                          {'N', 31, 6, 1}, {'N', 60, 6, 30}};
    for (const Case& c : cases) {
        MSG_FLAGS flags;
        (c.group == 'E'   ? flags.error(c.flag)
         : c.group == 'W' ? flags.warning(c.flag)
                          : flags.note(c.flag)) = FLAG_ON;
        FlagWords w;
        pack_flag_words(flags, w);
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(w(k), k == c.word ? std::int32_t(1) << c.bit : 0)
                << c.group << c.flag << " word " << k;
        MSG_FLAGS back;
        unpack_flag_words(w, back);
        EXPECT_EQ(back, flags);
    }
}

TEST(ResultsFileLayout, ReadingPastTheFileEndIsFatal) {
    ResultsModel m(test_file(), {{}}, 1, {{1, 1}});
    const std::vector<std::string> lines =
        shell_test::fatal_lines([] { results_read(RESULTS_UNIT, 1000000); });
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error reading the steady results file at record 1000000");
    EXPECT_EQ(lines[1], m.path);
}
