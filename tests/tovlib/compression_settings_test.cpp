/*
 * Checks how a table of compression settings, stored in a file as a record, picks the scheme for a
 * pathname. Entries are turned into words by table_of, written and named in the permanent section
 * by install, and searched through ZGETCI by lookup, which returns what the call set. A table must
 * be installed after the open and before the lookup, and the words cached from a former table
 * dropped. The last test stores a series with no scheme given, so the table has to supply it, and
 * decodes the result.
 */
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

// Parts are numbered 1 to 6. In an ordinary lookup an "@" in front means that the text may stand
// anywhere in the part, and one at the end that the part begins with it.
struct Pattern {
    int part;
    std::string text;
};

// Designated initializers have to follow the order of these members. An entry without patterns
// fits any pathname.
struct Entry {
    int scheme;
    float base = 0.0f;
    bool gives_base = false, two_bytes = false;
    int precision = 0;
    std::vector<Pattern> patterns = {};
};

// The table as a file holds it: per entry the position of the next entry, the base value, then
// the bytes (scheme, base flag, 2 for two-byte codes, precision + 50, count, the patterns); a
// 0 word ends the chain.
std::vector<std::int32_t> table_of(const std::vector<Entry>& entries) {
    // Text lengths and the pattern count take one byte each, so neither may pass 255. The
    // precision is stored with 50 added so that negative ones fit a byte: -2 becomes 48.
    std::vector<std::int32_t> words;
    for (const Entry& e : entries) {
        std::vector<unsigned char> bytes = {static_cast<unsigned char>(e.scheme),
                                            static_cast<unsigned char>(e.gives_base ? 1 : 0),
                                            static_cast<unsigned char>(e.two_bytes ? 2 : 0),
                                            static_cast<unsigned char>(e.precision + 50),
                                            static_cast<unsigned char>(e.patterns.size())};
        for (const Pattern& p : e.patterns) {
            bytes.push_back(static_cast<unsigned char>(p.part));
            bytes.push_back(static_cast<unsigned char>(p.text.size()));
            for (char c : p.text) bytes.push_back(static_cast<unsigned char>(c));
        }
        while (bytes.size() % 4) bytes.push_back(0);
        // Positions count from 1. One pattern "@FLOW" gives 5 + 2 + 5 = 12 bytes, 3 words, so an
        // entry at 1 names 1 + 2 + 3 = 6 as the next. For the last entry this is the position of
        // the closing 0.
        const int start = static_cast<int>(words.size()) + 1;
        const int next = start + 2 + static_cast<int>(bytes.size()) / 4;
        words.push_back(next);
        std::int32_t base;
        // Copies the bits of the float; a conversion would turn 9.5 into the integer 9.
        std::memcpy(&base, &e.base, 4);
        words.push_back(base);
        // The first byte goes into the lowest 8 bits. The fourth is made unsigned before its
        // shift, as it can reach the sign bit.
        for (std::size_t k = 0; k < bytes.size(); k += 4)
            words.push_back(
                static_cast<std::int32_t>(bytes[k] | bytes[k + 1] << 8 | bytes[k + 2] << 16 |
                                          static_cast<std::uint32_t>(bytes[k + 3]) << 24));
    }
    words.push_back(0);
    return words;
}

class Settings : public tovtest::TovFile {
protected:
    // Writes the table into the file and names it in the permanent section.
    void install(Ifltab& t, const std::vector<Entry>& entries) {
        const auto words = table_of(entries);
        // A new number for each table gives it a record of its own, so no table is written over an
        // earlier one.
        std::string p = "/SETTINGS/TABLE/" + std::to_string(++tables_) + "///";
        int istat = 0;
        bool found = false;
        ZWRITX(t, p, static_cast<int>(p.size()), nullptr, 0, nullptr, 0, nullptr, 0, words.data(),
               static_cast<int>(words.size()), 300, 0, istat, found);
        ASSERT_EQ(istat, 0);
        int nuhead = 0, ndata = 0, status = 0;
        // Loads the information block into TOVLIB::S, from which the data address is taken next,
        // so it has to come directly before that.
        ZRDINF(t, p, nuhead, ndata, status);
        perm(t, PERM::COMPRESSION_TABLE) = TOVLIB::S.info[TOVCAT::info_data_address(TOVLIB::S.npw)];
        perm(t, PERM::COMPRESSION_ENTRIES) = static_cast<int>(words.size());
        ZPTREC(t, &t(IFT::PERM), TOVFMT::PERM_WORDS, 1, false);
        ZBDUMP(t, 1);
        // Without this the next lookup could still answer from the words of the former table.
        t(IFT::COMPRESSION_CACHE) = 0;
    }
    struct Result {
        // Start values that no table here holds, so a field ZGETCI leaves alone can be told from
        // one it sets.
        int jcomp = -1, nprec = 0;
        float base = -7.0f;
        bool lbasev = false, ldhigh = false;
    };
    // nprec goes in as well as out: -99 asks for the position of an entry, other values are the
    // precision to keep if the entry sets none.
    Result lookup(Ifltab& t, const std::vector<std::string>& parts, int nprec = 3) {
        Fix1<Text<64>, 6> cparts;
        // parts must have six elements, since the vector is read without a range check.
        for (int k = 1; k <= 6; ++k) cparts(k) = parts[static_cast<std::size_t>(k - 1)];
        Result r;
        r.nprec = nprec;
        ZGETCI(t, cparts, r.jcomp, r.base, r.lbasev, r.ldhigh, r.nprec);
        return r;
    }
    int tables_ = 0;
};

} // namespace

// The cases share one open file, and each installs its own table in place of the last. The result
// is the scheme of the first entry whose patterns all fit, or 0 if none does; in "first of two"
// both entries fit, and the scheme is 4 because that one comes first.
TEST_F(Settings, PatternsOfTheDefaultTable) {
    Ifltab t;
    ASSERT_EQ(open(t, "table"), 0);
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::string> parts;
        int jcomp;
    };
    const std::vector<std::string> flow = {"A", "B", "FLOW", "D", "1HOUR", "F"};
    const Case cases[] = {
        {"exact parts", {{.scheme = 1, .patterns = {{3, "FLOW"}, {5, "1HOUR"}}}}, flow, 1},
        {"exact, longer part",
         {{.scheme = 1, .patterns = {{3, "FLOW"}, {5, "1HOUR"}}}},
         {"A", "B", "FLOW-REG", "D", "1HOUR", "F"},
         0},
        {"contains, end",
         {{.scheme = 4, .patterns = {{3, "@FLOW"}}}},
         {"", "", "REG-FLOW", "", "", ""},
         4},
        {"contains, start",
         {{.scheme = 4, .patterns = {{3, "@FLOW"}}}},
         {"", "", "FLOW-REG", "", "", ""},
         4},
        {"prefix",
         {{.scheme = 5, .patterns = {{3, "FLOW@"}}}},
         {"", "", "FLOW-REG", "", "", ""},
         5},
        {"prefix, not",
         {{.scheme = 5, .patterns = {{3, "FLOW@"}}}},
         {"", "", "REG-FLOW", "", "", ""},
         0},
        {"anything", {{.scheme = 1, .patterns = {{1, "@"}}}}, {"", "B", "", "", "", ""}, 1},
        {"empty part", {{.scheme = 1, .patterns = {{6, ""}}}}, {"A", "", "", "", "", ""}, 1},
        {"empty part, not", {{.scheme = 1, .patterns = {{6, ""}}}}, {"A", "", "", "", "", "F"}, 0},
        {"first of two",
         {{.scheme = 4, .patterns = {{3, "@LOW"}}}, {.scheme = 1, .patterns = {{3, "FLOW"}}}},
         flow,
         4},
        {"second of two",
         {{.scheme = 4, .patterns = {{3, "STAGE"}}}, {.scheme = 1, .patterns = {{3, "FLOW"}}}},
         flow,
         1},
        {"scheme 0 is passed over",
         {{.scheme = 0, .patterns = {}}, {.scheme = 5, .patterns = {}}},
         flow,
         5},
        {"case counts", {{.scheme = 1, .patterns = {{3, "flow"}}}}, flow, 0},
    };
    for (const Case& c : cases) {
        install(t, c.entries);
        EXPECT_EQ(lookup(t, c.parts).jcomp, c.jcomp) << c.what;
    }
    // The settings of a difference scheme; a scheme without differences leaves them.
    install(t,
            {{.scheme = 1, .base = 9.0f, .gives_base = true, .two_bytes = true, .precision = -2}});
    Result r = lookup(t, flow);
    EXPECT_EQ(r.jcomp, 1);
    // Still the 3 that lookup passed in, and the base still -7: scheme 1 takes nothing else from
    // its entry, even though a base and a precision are there.
    EXPECT_EQ(r.nprec, 3);
    EXPECT_EQ(r.base, -7.0f);
    EXPECT_FALSE(r.ldhigh);
    install(t,
            {{.scheme = 2, .base = 9.0f, .gives_base = false, .two_bytes = true, .precision = -2}});
    r = lookup(t, flow);
    EXPECT_EQ(r.jcomp, 2);
    EXPECT_EQ(r.nprec, -2);
    EXPECT_TRUE(r.ldhigh);
    // The entry holds 9.0, but its base flag is off, so the base is left as it was.
    EXPECT_EQ(r.base, -7.0f);
    EXPECT_FALSE(r.lbasev);
    install(t, {{.scheme = 3, .base = 9.5f, .gives_base = true, .precision = 1}});
    r = lookup(t, flow);
    EXPECT_EQ(r.jcomp, 3);
    EXPECT_EQ(r.base, 9.5f);
    EXPECT_TRUE(r.lbasev);
    EXPECT_FALSE(r.ldhigh);
    // The position query compares "@" as a character and gives the entry's position.
    install(t,
            {{.scheme = 2, .patterns = {{3, "@FLOW"}}}, {.scheme = 2, .patterns = {{3, "FLOW"}}}});
    // As a plain character "@" makes "@FLOW" differ from "FLOW", so the first entry is passed
    // over; an ordinary lookup would have stopped there. The first entry takes 2 + 3 words, so the
    // second starts at 6.
    r = lookup(t, flow, -99);
    EXPECT_EQ(r.jcomp, 2);
    EXPECT_EQ(r.nprec, 6) << "the second entry: 2 words and 2 of bytes after the first";
    close(t);
}

// Five entries of 19 words come first, so the large one starts at word 96 and, with its 103 words,
// is longer than the window itself. It can only be compared by moving the window along.
TEST_F(Settings, EntriesLongerThanTheWindowAndBrokenChains) {
    Ifltab t;
    ASSERT_EQ(open(t, "long"), 0);
    std::vector<Entry> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back(
            {.scheme = 1, .patterns = {{1, std::string(60, static_cast<char>('K' + i))}}});
    // Six patterns of 64 characters: more than the 75 words the file table keeps of the table.
    Entry big{.scheme = 4};
    const std::vector<std::string> parts = {std::string(64, 'A'), std::string(64, 'B'),
                                            std::string(64, 'C'), std::string(64, 'D'),
                                            std::string(64, 'E'), std::string(64, 'F')};
    for (int k = 1; k <= 6; ++k)
        big.patterns.push_back({k, parts[static_cast<std::size_t>(k - 1)]});
    entries.push_back(big);
    install(t, entries);
    EXPECT_EQ(lookup(t, parts).jcomp, 4);
    EXPECT_EQ(t(IFT::COMPRESSION_WINDOW_START), 0) << "a moved window is dropped at the end";
    // This entry is the third, words 39 to 57, so the search has to begin again at the front after
    // the window was moved to the far end.
    EXPECT_EQ(lookup(t, {std::string(60, 'M'), "", "", "", "", ""}).jcomp, 1);
    // A chain that points back ends the search.
    auto words = table_of({{.scheme = 1, .patterns = {{3, "X"}}}, {.scheme = 4, .patterns = {}}});
    // The first entry now names itself as the next. The second has no patterns and would give 4,
    // so a 0 shows that the search stopped at the link and did not go on.
    words[0] = 1;
    std::string p = "/SETTINGS/LOOP////";
    int istat = 0;
    bool found = false;
    ZWRITX(t, p, static_cast<int>(p.size()), nullptr, 0, nullptr, 0, nullptr, 0, words.data(),
           static_cast<int>(words.size()), 300, 0, istat, found);
    int nuhead = 0, ndata = 0, status = 0;
    ZRDINF(t, p, nuhead, ndata, status);
    // Set in the file table only, which is enough here because the lookup uses the same open file.
    perm(t, PERM::COMPRESSION_TABLE) = TOVLIB::S.info[TOVCAT::info_data_address(TOVLIB::S.npw)];
    perm(t, PERM::COMPRESSION_ENTRIES) = static_cast<int>(words.size());
    t(IFT::COMPRESSION_CACHE) = 0;
    EXPECT_EQ(lookup(t, {"A", "B", "Y", "D", "E", "F"}).jcomp, 0);
    close(t);
}

// The only scheme in play is the file's own, which proves that the store consulted the table.
// ZSCOMP is called after the store, so its settings cannot have had a part in it.
TEST_F(Settings, TheStoreTakesTheFileDefaultAndTheTraces) {
    Ifltab t;
    ASSERT_EQ(open(t, "store"), 0);
    install(t, {{.scheme = 2, .precision = -1, .patterns = {{3, "FLOW"}}}});
    // 744 is the 31 * 24 hours of January, one full block. Every third value is 7.25, which has
    // more decimals than precision -1 keeps.
    std::vector<float> v(744, 3.5f);
    for (std::size_t k = 0; k < v.size(); k += 3) v[k] = 7.25f;
    int istat = 99;
    tovtest::stderr_of([&] {
        STORE_REGULAR_TS(t, "/A/B/FLOW//1HOUR/F/", "01JAN2006", "0100", 744,
                         Span1<const float>(v.data(), 744), "CFS", "INST-VAL", 0, istat);
    });
    ASSERT_EQ(istat, 0);
    close(t);
    tovtest::TovReader r(file("store"));
    tovtest::Record rec;
    ASSERT_TRUE(r.record("/A/B/FLOW/01JAN2006/1HOUR/F/", rec));
    EXPECT_EQ(rec.info.series, 2);
    EXPECT_EQ(tovtest::word_byte(rec.chead, 13), 9);
    tovtest::SeriesBlock b;
    ASSERT_TRUE(tovtest::decode_block(rec, b));
    // Precision -1 keeps tenths, so 7.25 comes back as 7.3, while 3.5 is already a tenth and
    // stays.
    EXPECT_NEAR(b.values[0], 7.3, 1e-5);
    EXPECT_NEAR(b.values[1], 3.5, 1e-5);

    ZSET("MLEV", "", 10);
    const std::string out = tovtest::stderr_of([] { ZSCOMP(3, 1.5f, true, false, -2); });
    EXPECT_EQ(out, "           -----Tov---DEBUG:  Enter ZSCOMP\n"
                   "           COMP:    3,  BASEV:    1.50,  LBASEV: T\n"
                   "           LDHIGH: F,  NPREC:  -2\n");
    // The level belongs to no file, so it is put back by hand. EXPECT_EQ does not leave the test,
    // so this line is reached even if the text differs.
    ZSET("MLEV", "", 1);
}
