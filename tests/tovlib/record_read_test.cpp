/*
 * Checks how stored records are read back, whole and in buffered pieces, and how related routines
 * derive record types, store a time window and handle text fields and pathname parts. The Reading
 * tests open a file under a name of their own, store records in it, then compare the returned
 * counts, words and captured standard error output with expected ones. The message level set
 * through ZSET takes no table, so it outlasts a call, and tests that raise it put it back to 1.
 * Stored words mostly count upwards, so a value tells its position in the record.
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

class Reading : public tovtest::TovFile {
protected:
    // Stores one record without a compression header, which is what the null pointer and its 0
    // stand for. A failed ASSERT_EQ leaves only this helper, so the calling test still runs on to
    // its own checks.
    static void write(Ifltab& t, std::string p, const std::vector<std::int32_t>& data,
                      std::vector<std::int32_t> uhead = {}, std::vector<std::int32_t> ihead = {},
                      int type = 300) {
        int istat = 0;
        bool found = false;
        ZWRITX(t, p, static_cast<int>(p.size()), ihead.data(), static_cast<int>(ihead.size()),
               nullptr, 0, uhead.data(), static_cast<int>(uhead.size()), data.data(),
               static_cast<int>(data.size()), type, 0, istat, found);
        ASSERT_EQ(istat, 0);
    }
    // Consecutive numbers make a misplaced word visible: count(3, 100) gives 100, 101, 102.
    static std::vector<std::int32_t> count(int n, int from = 1) {
        std::vector<std::int32_t> v;
        for (int i = 0; i < n; ++i) v.push_back(from + i);
        return v;
    }
};

} // namespace

TEST_F(Reading, WholeRecords) {
    Ifltab t;
    ASSERT_EQ(open(t, "whole"), 0);
    write(t, "/A/B/C/D/E/F/", count(50), count(3, 100), count(4, 200));
    // The buffers start as -1, a value that none of the stored words has, so words the read left
    // alone can be told from words it filled.
    std::vector<std::int32_t> ih(10, -1), ch(10, -1), uh(10, -1), data(20, -1);
    int nih = 0, nch = 0, nuh = 0, nd = 0;
    bool found = false;
    std::string p = "/A/B/C/D/E/F/";
    tovtest::stderr_of([&] {
        // The data buffer takes 20 of the 50 stored words. The read fills what fits and still
        // returns 50 in nd, so nd alone does not say how many words of the buffer are valid.
        ZREADX(t, p, ih.data(), 10, nih, ch.data(), 10, nch, uh.data(), 10, nuh, data.data(), 20,
               nd, 0, found);
    });
    EXPECT_TRUE(found);
    EXPECT_EQ(nih, 4);
    EXPECT_EQ(nch, 0);
    EXPECT_EQ(nuh, 3);
    EXPECT_EQ(nd, 50) << "the record's full length";
    // Five words are compared for a header of four: the fifth must still hold the -1 from before
    // the read.
    EXPECT_EQ(std::vector<std::int32_t>(ih.begin(), ih.begin() + 5),
              (std::vector<std::int32_t>{200, 201, 202, 203, -1}));
    EXPECT_EQ(ch, std::vector<std::int32_t>(10, -1)) << "no compression header";
    EXPECT_EQ(std::vector<std::int32_t>(uh.begin(), uh.begin() + 3), count(3, 100));
    EXPECT_EQ(data, count(20));
    // A record that is not there, quietly.
    std::string q = "/A/B/C/D/E/NONE/";
    // The read before left found true and nd at 50, so the checks that follow also show that a
    // read of an absent record resets both.
    const std::string out = tovtest::stderr_of([&] {
        ZREADX(t, q, ih.data(), 10, nih, ch.data(), 10, nch, uh.data(), 10, nuh, data.data(), 20,
               nd, 2, found);
    });
    EXPECT_FALSE(found);
    EXPECT_EQ(nd, 0);
    EXPECT_EQ(out, "");
    close(t);
}

TEST_F(Reading, BufferedReadsInPieces) {
    Ifltab t;
    ASSERT_EQ(open(t, "pieces"), 0);
    write(t, "/A/B/C/D/E/F/", count(1000), count(5, 500));
    write(t, "/A/B/C/D/E/G/", count(10, 9000));
    // These sizes split the record into three reads: the 5 header words come as 3, 2 and 0, the
    // 1000 data words as 400, 400 and 200.
    std::vector<std::int32_t> head(3), data(400);
    // Reads the next piece of p. Level 10 is on only around the call, because the trace it brings
    // out is what tells a new read from a continued one.
    auto piece = [&](std::string p, int& nh, int& nd, bool& lend, std::string* messages = nullptr) {
        bool found = false;
        ZSET("MLEV", "", 10);
        const std::string out = tovtest::stderr_of(
            [&] { ZRDBUF(t, p, head.data(), 3, nh, data.data(), 400, nd, lend, 0, found); });
        ZSET("MLEV", "", 1);
        if (messages) *messages = out;
        return found;
    };
    int nh = 0, nd = 0;
    // lend starts as true so that the first check for false proves the read has set it.
    bool lend = true;
    std::string messages;
    ASSERT_TRUE(piece("/A/B/C/D/E/F/", nh, nd, lend, &messages));
    EXPECT_THAT(messages, HasSubstr(" --ZRDBUF:  New Record"));
    EXPECT_THAT(messages, HasSubstr(" -----Tov--- ZREAD Unit  71; Vers.    1:  /A/B/C/D/E/F/"));
    EXPECT_EQ(nh, 3);
    EXPECT_EQ(nd, 400);
    EXPECT_FALSE(lend);
    EXPECT_EQ(data[0], 1);
    ASSERT_TRUE(piece("/A/B/C/D/E/F/", nh, nd, lend, &messages));
    EXPECT_THAT(messages, HasSubstr(" --ZRDBUF:  Second Read"));
    EXPECT_EQ(nh, 2);
    // The header words are 500 to 504. The first read took 500 to 502, so the second one begins at
    // 503.
    EXPECT_EQ(head[0], 503);
    EXPECT_EQ(nd, 400);
    EXPECT_EQ(data[0], 401);
    EXPECT_FALSE(lend);
    ASSERT_TRUE(piece("/A/B/C/D/E/F/", nh, nd, lend));
    // The header is used up after two reads, yet the data go on: the two parts advance separately,
    // and lend turns true only with the last data word.
    EXPECT_EQ(nh, 0);
    EXPECT_EQ(nd, 200);
    EXPECT_EQ(data[199], 1000);
    EXPECT_TRUE(lend);
    // This read stops at 400 of 1000 words and so leaves the record unfinished, which the switch
    // to another pathname below depends on.
    ASSERT_TRUE(piece("/A/B/C/D/E/F/", nh, nd, lend, &messages));
    EXPECT_THAT(messages, HasSubstr("New Record")) << "a finished read starts anew";
    // Alternating pathnames always start anew.
    ASSERT_TRUE(piece("/A/B/C/D/E/G/", nh, nd, lend, &messages));
    EXPECT_THAT(messages, HasSubstr("New Record"));
    EXPECT_EQ(nd, 10);
    EXPECT_TRUE(lend);
    ASSERT_TRUE(piece("/A/B/C/D/E/F/", nh, nd, lend, &messages));
    EXPECT_THAT(messages, HasSubstr("New Record"));
    // A continued read would have put 401 here; 1 shows that the read of the other record dropped
    // the earlier position.
    EXPECT_EQ(data[0], 1);

    // Two long pathnames alike in their first 160 characters: the read of one never goes on
    // with the other's words.
    const std::string a = "/" + std::string(170, 'P') + "A/B/C/D/E/F/";
    // The two names share the slash and 170 letters and first differ at character 172, so a
    // comparison of only the first 160 characters would take them for the same record.
    const std::string b = "/" + std::string(170, 'P') + "B/B/C/D/E/F/";
    write(t, a, count(600, 1));
    write(t, b, count(600, 70000));
    // Only 400 of the 600 words are read, so a read of the first name is still open when the
    // second name comes.
    ASSERT_TRUE(piece(a, nh, nd, lend));
    std::string bp = b;
    int nuhead = 0, ndata = 0, status = 0;
    // Looking up the second name between the two reads makes it the last record asked about, while
    // the unfinished read still belongs to the first.
    ZRDINF(t, bp, nuhead, ndata, status);
    ASSERT_TRUE(piece(b, nh, nd, lend, &messages));
    EXPECT_THAT(messages, HasSubstr("New Record"));
    // Going on with the other read would have shown 401, and a wrong position in the right record
    // 70400.
    EXPECT_EQ(data[0], 70000);

    // A record that is not there: quiet with plan 2 up to level 4.
    for (int level : {4, 5}) {
        std::string p = "/A/B/C/D/E/NONE/";
        // found starts as true, so the check for false cannot pass on an untouched variable.
        bool found = true;
        ZSET("MLEV", "", level);
        const std::string out = tovtest::stderr_of(
            [&] { ZRDBUF(t, p, head.data(), 3, nh, data.data(), 400, nd, lend, 2, found); });
        ZSET("MLEV", "", 1);
        EXPECT_FALSE(found);
        EXPECT_EQ(nd, 0);
        EXPECT_EQ(out, level == 4 ? ""
                                  : " -----Tov--- ZREAD:  Cannot Find Record Specified;  Unit: 71\n"
                                    " Pathname: /A/B/C/D/E/NONE/\n");
    }
    close(t);
}

TEST_F(Reading, RecordTypesOfPathnames) {
    Ifltab t;
    ASSERT_EQ(open(t, "types"), 0);
    // The only record stored in this test, a pair of values; it is the one case below that is
    // found and has a length of 2.
    const std::vector<float> v = {1.0f, 2.0f};
    int istat = 0;
    tovtest::stderr_of([&] {
        STORE_PAIRED_DATA_FULL(t, "/A/B/PD/D/E/F/", 1, 1, 1, "FT", "", "CFS", "",
                               Span1<const float>(v.data(), 2), {}, false, Span1<std::int32_t>(), 0,
                               0, istat);
    });
    ASSERT_EQ(istat, 0);
    // The first five records do not exist, so their types come from the pathname alone: a D part
    // that starts with TS- makes 101 instead of 100, IR-MONTH makes 110, and HR is no known
    // interval and gives 0.
    struct {
        const char* path;
        int type;
        const char* name;
        bool found;
    } cases[] = {{"/A/B/FLOW/01JAN2000/1HOUR/F/", 100, "RTS", false},
                 {"/A/B/FLOW/TS-PATTERN/1HOUR/F/", 101, "RTP", false},
                 {"/A/B/FLOW/01JAN2000/IR-MONTH/F/", 110, "ITS", false},
                 {"/A/B/FLOW/01JAN2000/1DAY/F/", 100, "RTS", false},
                 {"/A/B/FLOW/01JAN2000/HR/F/", 0, "UND", false},
                 {"/A/B/PD/D/E/F/", 200, "PD", true}};
    for (const auto& c : cases) {
        std::string p = c.path;
        Text<3> name;
        int ndata = -1, type = -1;
        // Each output starts at a value the case does not expect, so one that ZDTYPE leaves unset
        // fails its check.
        bool found = !c.found;
        ZDTYPE(t, p, ndata, found, name, type);
        EXPECT_EQ(type, c.type) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(found, c.found) << c.path;
        EXPECT_EQ(ndata, c.found ? 2 : 0) << c.path;
    }
    close(t);
}

TEST_F(Reading, StoringATimeWindow) {
    Ifltab t;
    ASSERT_EQ(open(t, "window"), 0);
    const int jan1 = YMD_TO_DAYNUM(2006, 1, 1);
    std::vector<float> v;
    for (int i = 0; i < 48; ++i) v.push_back(0.5f * static_cast<float>(i));
    // The last three of the 24 header words are set to distinct numbers; they must come back as
    // the block's user header of three words.
    std::vector<std::int32_t> ihead(24, 0);
    ihead[21] = 77;
    ihead[22] = 88;
    ihead[23] = 99;
    // Runs ZPTDTS with fixed pathname parts and returns nvals. The lambda reads v by reference at
    // the time of the call, so changing v between calls changes what is stored.
    auto ptdts = [&](int juls, int istime, int jule, int ietime, int intl, int& istat,
                     std::string* out = nullptr) {
        int nvals = -1;
        const std::string messages = tovtest::stderr_of([&] {
            ZPTDTS(t, "RIVER", 5, "GAGE", 9, "FLOW", 4, "OBS", 3, juls, istime, jule, ietime, intl,
                   Span1<std::int32_t>(ihead.data(), 24), 24, 0, Span1<const float>(v.data(), 48),
                   nvals, "CFS", "INST-VAL", istat);
        });
        if (out) *out = messages;
        return nvals;
    };
    int istat = 0;
    // 00:00 of 1 January is 24:00 of 31 December: from there to 2 January 24:00 hourly.
    EXPECT_EQ(ptdts(jan1, 60, jan1 + 1, 1440, 60, istat), 48);
    ASSERT_EQ(istat, 0);
    // Plan 1 from a status of -1: stored values stay.
    const std::vector<float> saved = v;
    // If plan 1 replaced stored values, 1000 would turn up in the comparison at the end of the
    // test; v gets its old contents back for that comparison.
    for (float& x : v) x = 1000.0f;
    istat = -1;
    EXPECT_EQ(ptdts(jan1, 60, jan1 + 1, 1440, 60, istat), 48);
    EXPECT_EQ(istat, 0);
    v = saved;
    std::string messages;
    istat = 0;
    // The window ends a day before it starts: -1440 / 60 + 1 gives the -23 values named in the
    // message.
    ptdts(jan1 + 1, 60, jan1, 60, 60, istat, &messages);
    EXPECT_EQ(istat, 15);
    EXPECT_THAT(messages, HasSubstr(" -----Tov---ZPTDTS;  ERROR:  Illegal Time Window Given\n"
                                    " Number of Values:   -23\n"
                                    " Starting Date: 02JAN2006,  Time: 0100   38718\n"
                                    " Ending Date: 01JAN2006,  Time: 0100   38717\n"));
    istat = 0;
    ptdts(jan1, 60, jan1 + 1, 60, 7, istat, &messages);
    EXPECT_EQ(istat, 12);
    EXPECT_EQ(messages, "\n -----Tov---ZPTDTS;  ERROR:  Unrecognizable Time Interval\n Interval "
                        "Specified:     7\n\n");

    // Read back through the library: the block, its user header and its values.
    std::string p = "/RIVER/GAGE/FLOW/01JAN2006/1HOUR/OBS/";
    // The buffer holds a whole January of hourly values, 31 x 24 = 744, because the block is
    // stored at full length although only 48 values were given.
    std::vector<std::int32_t> ih(6), uh(5), data(744);
    int nih = 0, nch = 0, nuh = 0, nd = 0;
    bool found = false;
    tovtest::stderr_of([&] {
        ZREADX(t, p, ih.data(), 6, nih, nullptr, 0, nch, uh.data(), 5, nuh, data.data(), 744, nd, 0,
               found);
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(nd, 744);
    EXPECT_EQ(nuh, 3);
    EXPECT_EQ(std::vector<std::int32_t>(uh.begin(), uh.begin() + 3),
              (std::vector<std::int32_t>{77, 88, 99}));
    for (int i = 0; i < 48; ++i) {
        float f;
        // The words arrive as 32-bit integers that hold the bit patterns of floats, so the bytes
        // are copied and not converted.
        std::memcpy(&f, &data[static_cast<std::size_t>(i)], 4);
        EXPECT_EQ(f, v[static_cast<std::size_t>(i)]);
    }
    close(t);
}

TEST(FieldUtilities, ExtentsCopiesNumbersAndPathnames) {
    int first = -1, count = -1;
    // The arguments are text, start and length. The count runs from the first to the last
    // non-blank character, so the blank inside AB C is part of the 4.
    FIELD_EXTENT("  AB C  ", 1, 8, first, count);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(count, 4);
    // Both the start and the returned position count from 1 at the beginning of the whole text,
    // which is why the answer is 5 and not 3.
    FIELD_EXTENT("xx  AB C  ", 3, 8, first, count);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(count, 4);
    FIELD_EXTENT("        ", 1, 8, first, count);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 0);
    FIELD_EXTENT("AB", 1, 0, first, count);
    EXPECT_EQ(first, 0);

    std::string out = "0123456789";
    // The field is moved to the left and padded over its full length: 8 characters from position 2
    // on are replaced, and the 0 and 9 around them stay.
    COPY_FIELD("  AB C  ", 1, 8, out, 2);
    EXPECT_EQ(out, "0AB C    9");
    out = "0123456789";
    COPY_FIELD("    ", 1, 4, out, 3);
    EXPECT_EQ(out, "01    6789");
    // A field beyond the text's end (or beyond 200 characters) is read only as far as the
    // text goes, and written only within the target.
    const std::string long_text = std::string(230, ' ') + "XYZ";
    out = "0123456789";
    // The text has 233 characters, so only two blanks and XYZ are left from 229 on. The target has
    // 5 characters left from position 6, which hold XYZ and two blanks.
    COPY_FIELD(long_text, 229, 50, out, 6);
    EXPECT_EQ(out, "01234XYZ  ");

    Text<12> number("abcdefghijkl");
    // Start 2, width 8, two decimals: the rounded 123.46 stands at the right end of positions 2 to
    // 9.
    NUMBER_TEXT(123.456f, number, 2, 8, 2);
    EXPECT_EQ(number, "a  123.46jkl");
    // 123.46 needs 6 characters, so a width of 5 gives asterisks and not a shortened number.
    NUMBER_TEXT(123.456f, number, 1, 5, 2);
    EXPECT_EQ(number.view().substr(0, 5), "*****");
    number = "abcdefghijkl";
    NUMBER_TEXT(1.0f, number, 3, 5, 5);
    EXPECT_EQ(number, "ab*****hijkl");
    number = "abcdefghijkl";
    // The five characters for -0.5 start with a blank. Only positions 10 to 12 exist, so the last
    // two characters are cut off.
    NUMBER_TEXT(-0.5f, number, 10, 5, 1);
    EXPECT_EQ(number, "abcdefghi -0") << "only within the text";

    std::string p(40, ' ');
    int np = 0;
    // The length given with a part decides what is used of it: 0 drops RIVER, 2 leaves GA, and 99
    // takes no more than the three characters of OBS.
    FORM_PATHNAME_PARTS("RIVER", 0, "GAGE", 2, "FLOW", 4, "", 0, "1HOUR", 5, "OBS", 99, p, np);
    EXPECT_EQ(p.substr(0, static_cast<std::size_t>(np)), "//GA/FLOW//1HOUR/OBS/");
}
