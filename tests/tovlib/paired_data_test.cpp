/*
 * Stores tables of ordinates and curves through the library, then checks them by two routes.
 * Layout tests close the file first and read the stored words back with TovReader and
 * decode_paired, so a store error cannot be hidden by a matching error in the library's own
 * retrieval. Retrieval tests keep the file open and call the library's full, short and 8-byte
 * calls. Values come from table(), where each number tells its curve and ordinate, and statuses
 * start at 99 so that a call which sets nothing is not taken for success.
 */
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/tov.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::HasSubstr;
using tovtest::PairedRecord;
using tovtest::Record;
using tovtest::TovReader;

namespace {

// The helpers divide the work: store() writes through the library into an open table, while read()
// opens the file by name and decodes it separately. The layout tests therefore call close()
// between the two.
class Paired : public tovtest::TovFile {
protected:
    // A table of nord ordinates and ncurve curves: ordinate i is i, curve c's value c*1000+i.
    static std::vector<float> table(int nord, int ncurve) {
        // Curve 0 is the ordinates themselves, so the result has nord * (ncurve + 1) values:
        // table(2, 1) gives 1, 2, 1001, 1002. These are whole numbers small enough for a float to
        // hold exactly, which lets the tests compare with plain equality.
        std::vector<float> v;
        for (int c = 0; c <= ncurve; ++c)
            for (int i = 1; i <= nord; ++i) v.push_back(static_cast<float>(c * 1000 + i));
        return v;
    }
    // Returns the library's status and, on request, what it printed. The defaults give a plain
    // store: no labels, write plan 0 and the first variable horizontal. The unit and type texts
    // are fixed, so tests about those call the library directly.
    int store(Ifltab& t, const std::string& p, int nord, int ncurve,
              const std::vector<std::string>& labels = {}, bool llabel = false, int iplan = 0,
              int ihoriz = 1, std::string* messages = nullptr) {
        // The table is sized from the same counts that are passed on. For nord 0 it is empty, and
        // the call under test has to refuse the counts.
        const auto v = table(nord, ncurve);
        int istat = 99;
        const std::string out = tovtest::stderr_of([&] {
            STORE_PAIRED_DATA_FULL(t, p, nord, ncurve, ihoriz, "FEET", "UNT", "CFS", "INST-VAL",
                                   Span1<const float>(v.data(), static_cast<long>(v.size())),
                                   labels, llabel, Span1<std::int32_t>(), 0, iplan, istat);
        });
        if (messages) *messages = out;
        return istat;
    }
    // Uses EXPECT and not ASSERT because a fatal assertion can only be used in a function that
    // returns void. After a failure the caller still gets a record, holding whatever was decoded,
    // and its own checks then fail too.
    PairedRecord read(const std::string& name, const std::string& p, Record* record = nullptr) {
        TovReader r(file(name));
        Record rec;
        PairedRecord pd;
        EXPECT_TRUE(r.record(p, rec)) << p;
        EXPECT_TRUE(tovtest::decode_paired(rec, pd)) << p;
        if (record) *record = rec;
        return pd;
    }
};

const std::string PROFILE = "/RIVER/REACH/STATION-ELEV///MAX WS/";

} // namespace

// Pins the stored layout of the smallest curve count. The data are 100 ordinates plus 100 curve
// values, 200 words of 4 bytes, and the record type is 200.
TEST_F(Paired, OneCurveOfAHundredOrdinates) {
    Ifltab t;
    ASSERT_EQ(open(t, "pd"), 0);
    ASSERT_EQ(store(t, PROFILE, 100, 1), 0);
    close(t);
    Record rec;
    const PairedRecord pd = read("pd", PROFILE, &rec);
    // One label of 12 characters takes 3 words, and the other header fields take 11, so one curve
    // gives 14 words. The 50-curve test below gives 11 + 3 * 50 = 161 by the same sum.
    EXPECT_EQ(rec.ihead.size(), 14u);
    EXPECT_EQ(rec.data.size(), 200u);
    EXPECT_EQ(rec.info.logical, 200);
    EXPECT_EQ(rec.entry.logical, 200);
    EXPECT_EQ(rec.info.type, 200);
    EXPECT_EQ(rec.info.series, 0);
    EXPECT_EQ(rec.info.quality, 0);
    EXPECT_EQ(rec.info.chead_length, 0);
    EXPECT_EQ(pd.nord, 100);
    EXPECT_EQ(pd.ncurve, 1);
    EXPECT_EQ(pd.ihoriz, 1);
    // Units and types are stored at a fixed width of 8 characters, so short ones carry trailing
    // blanks here. Retrieval through the library compares equal to the unpadded text.
    EXPECT_EQ(pd.units1, "FEET    ");
    EXPECT_EQ(pd.type1, "UNT     ");
    EXPECT_EQ(pd.units2, "CFS     ");
    EXPECT_EQ(pd.type2, "INST-VAL");
    // The store passed no labels, yet room for one is still in the header, filled with 12 blanks.
    EXPECT_EQ(pd.labels, std::vector<std::string>{std::string(12, ' ')});
    const auto v = table(100, 1);
    EXPECT_EQ(pd.values, std::vector<double>(v.begin(), v.end()));
}

// Checks both edges of the curve count, 50 accepted and 51 refused, then 0 curves and 0 ordinates.
// The messages are compared whole, so their spacing, number width and line ends are part of what
// is fixed here.
TEST_F(Paired, CurveCountsOrdinatesAndTheirMessages) {
    Ifltab t;
    ASSERT_EQ(open(t, "counts"), 0);
    ASSERT_EQ(store(t, "/A/B/C/D/E/FIFTY/", 3, 50), 0);
    std::string messages;
    EXPECT_EQ(store(t, "/A/B/C/D/E/FIFTYONE/", 3, 51, {}, false, 0, 1, &messages),
              TOVPD::BAD_CURVE_COUNT);
    EXPECT_EQ(messages, "\n *** ERROR:  ZSPD;  The Number of Curves is Greater than 50 ***\n"
                        " Number Supplied:    51  (Up to 50 curves may be stored in one record)\n"
                        " Pathname: /A/B/C/D/E/FIFTYONE/\n");
    EXPECT_EQ(store(t, "/A/B/C/D/E/NONE/", 3, 0, {}, false, 0, 1, &messages),
              TOVPD::BAD_CURVE_COUNT);
    EXPECT_EQ(messages, "\n *** ERROR:  ZSPD;  The Number of Curves is Less than One ***\n"
                        " Number Supplied:     0\n Pathname: /A/B/C/D/E/NONE/\n\n");
    EXPECT_EQ(store(t, "/A/B/C/D/E/NOORD/", 0, 1, {}, false, 0, 1, &messages), TOVPD::NO_ORDINATES);
    EXPECT_EQ(messages, "\n *** ERROR:  ZSPD;  The Number of Ordinates is Less than One ***\n"
                        " Number Supplied:     0\n Pathname: /A/B/C/D/E/NOORD/\n\n");
    // A horizontal-variable code of 3 is not an error: the store succeeds and the record reads
    // back with 1. A code of 2 is kept as given.
    EXPECT_EQ(store(t, "/A/B/C/D/E/H3/", 2, 1, {}, false, 0, 3), 0);
    EXPECT_EQ(store(t, "/A/B/C/D/E/H2/", 2, 1, {}, false, 0, 2), 0);
    close(t);
    Record rec;
    EXPECT_EQ(read("counts", "/A/B/C/D/E/FIFTY/", &rec).ncurve, 50);
    EXPECT_EQ(rec.ihead.size(), 161u);
    // Three ordinates with 50 curves are 3 * 51 values, because the ordinates count as one more
    // column.
    EXPECT_EQ(rec.data.size(), 3u * 51u);
    // The three entries are FIFTY, H3 and H2. The refused stores must leave no catalogue entry
    // behind, not even an empty record.
    EXPECT_EQ(TovReader(file("counts")).all_entries().size(), 3u) << "nothing else written";
    EXPECT_EQ(read("counts", "/A/B/C/D/E/H3/").ihoriz, 1);
    EXPECT_EQ(read("counts", "/A/B/C/D/E/H2/").ihoriz, 2);
}

// Labels have 12 characters in the record. Longer ones lose their tail, shorter ones are padded,
// and a false label switch stores blanks even when texts are passed.
TEST_F(Paired, LabelsAreCutPaddedOrBlank) {
    Ifltab t;
    ASSERT_EQ(open(t, "labels"), 0);
    ASSERT_EQ(store(t, "/A/B/C/D/E/LONG/", 2, 2, {"A LABEL OF 20 CHARS.", "SHORT"}, true), 0);
    ASSERT_EQ(store(t, "/A/B/C/D/E/OFF/", 2, 2, {"ONE", "TWO"}, false), 0);
    // Fewer labels than curves: the others are blank.
    ASSERT_EQ(store(t, "/A/B/C/D/E/FEW/", 2, 3, {"ONLY ONE"}, true), 0);
    // The short list: labels when the count is above 0, and only as many as it announces.
    const auto v = table(2, 3);
    int istat = 99;
    tovtest::stderr_of([&] {
        // The pathname is padded far beyond its end, and the length 17 tells where
        // "/A/B/C/D/E/SHORT/" stops. This call takes both units before both types, unlike the full
        // call, which takes unit and type in pairs. Three labels are passed but 2 are announced,
        // so THIRD must not be stored.
        STORE_PAIRED_DATA(t, "/A/B/C/D/E/SHORT/" + std::string(494, ' '), 17, 2, 3, 1, "FEET",
                          "CFS", "UNT", "INST-VAL", {"FIRST", "SECOND", "THIRD"}, 0, 2, 0, 0, 0,
                          Span1<const float>(v.data(), static_cast<long>(v.size())), 0, 0, 0,
                          istat);
    });
    ASSERT_EQ(istat, 0);
    close(t);
    EXPECT_EQ(read("labels", "/A/B/C/D/E/LONG/").labels,
              (std::vector<std::string>{"A LABEL OF 2", "SHORT       "}));
    EXPECT_EQ(read("labels", "/A/B/C/D/E/OFF/").labels,
              std::vector<std::string>(2, std::string(12, ' ')));
    EXPECT_EQ(
        read("labels", "/A/B/C/D/E/FEW/").labels,
        (std::vector<std::string>{"ONLY ONE    ", std::string(12, ' '), std::string(12, ' ')}));
    const PairedRecord s = read("labels", "/A/B/C/D/E/SHORT/");
    EXPECT_EQ(s.labels,
              (std::vector<std::string>{"FIRST       ", "SECOND      ", std::string(12, ' ')}));
    // Confirms the argument order of the short call: CFS was its second text and must land in the
    // second unit, and UNT its third and must land in the first type.
    EXPECT_EQ(s.units2, "CFS     ");
    EXPECT_EQ(s.type1, "UNT     ");
}

// Plan 0 writes whether or not the record exists. Plan 1 refuses an existing record with -2, and
// plan 2 refuses a missing one with -1.
TEST_F(Paired, WritePlansAndEightByteTables) {
    Ifltab t;
    ASSERT_EQ(open(t, "plans"), 0);
    ASSERT_EQ(store(t, PROFILE, 4, 1), 0);
    ASSERT_EQ(store(t, PROFILE, 5, 1), 0);
    EXPECT_EQ(store(t, PROFILE, 6, 1, {}, false, 1), -2);
    EXPECT_EQ(store(t, "/A/B/C/D/E/NEW/", 6, 1, {}, false, 2), -1);
    // These values show any passage through a float: 1.0e300 is beyond a float's range and the
    // thirds would lose digits. The exact comparison at the end depends on that.
    const std::vector<double> d = {1.0 / 3.0, 2.0 / 3.0, 1.0e300, -5.0};
    int istat = 99;
    tovtest::stderr_of([&] {
        // The float span is empty and the switch after the double span is true, so the values come
        // from the 8-byte table. Two ordinates and one curve make 4 values.
        ZSPD(t, "/A/B/C/D/E/DOUBLE/", 2, 1, 1, "FT", "", "M", "", Span1<const float>(),
             Span1<const double>(d.data(), 4), true, {}, false, Span1<std::int32_t>(), 0, 0, istat);
    });
    ASSERT_EQ(istat, 0);
    close(t);
    Record rec;
    // Five ordinates means that the second store replaced the first and that the refused store of
    // 6 changed nothing. Version 2 agrees: a refused write does not count.
    EXPECT_EQ(read("plans", PROFILE, &rec).nord, 5);
    EXPECT_EQ(rec.info.version, 2) << "rewritten once";
    const PairedRecord dd = read("plans", "/A/B/C/D/E/DOUBLE/", &rec);
    EXPECT_EQ(rec.info.type, 205);
    // Four 8-byte values fill 8 words of 4 bytes, and the type is 205 where 4-byte tables have
    // 200.
    EXPECT_EQ(rec.data.size(), 8u);
    EXPECT_EQ(dd.values, d);
}

// Covers what retrieval does when the caller's buffers fit, are too small or are larger than
// needed, and when the pathname names something else or nothing. The file stays open throughout,
// so these calls read through the same table that wrote the records.
TEST_F(Paired, RetrievalOfAllOrPartOfARecord) {
    Ifltab t;
    ASSERT_EQ(open(t, "retrieve"), 0);
    ASSERT_EQ(store(t, "/A/B/C/D/E/TEN/", 10, 2, {"CURVE ONE", "CURVE TWO"}, true), 0);
    ASSERT_EQ(store(t, "/A/B/C/D/E/THREE/", 2, 3, {"L1", "L2", "L3"}, true), 0);
    ASSERT_EQ(store(t, "/A/B/C/D/E/TAIL/", 2, 1, {"        TAIL"}, true), 0);
    int st = 0;
    tovtest::stderr_of([&] {
        const std::vector<float> one = {1.0f};
        // A regular time series supplies a record of another kind. Its pathname is given with an
        // empty date part, and the later retrieval finds it under 01JAN2006.
        STORE_REGULAR_TS(t, "/A/B/FLOW//1DAY/F/", "01JAN2006", "2400", 1,
                         Span1<const float>(one.data(), 1), "CFS", "INST-VAL", 0, st);
    });
    ASSERT_EQ(st, 0);
    // The starting values are ones that a successful call does not return, so a field the library
    // failed to set shows up in the checks.
    struct Out {
        int nord = -1, ncurve = -1, ihoriz = -1, nvals = -1, nuhead = -1, istat = 99;
        Text<8> u1, t1, u2, t2;
        std::vector<std::string> labels;
        bool label = false;
        std::vector<float> values;
        std::string messages;
    };
    // The pathname is taken by value so that each call has its own string to pass on. The level
    // matters for the messages: the tests that compare them ask for level 2, and the level is put
    // back to 1 afterwards so it does not leak into later calls.
    auto retrieve = [&](std::string p, int kvals, int klabel, int level = 1) {
        Out o;
        // At least one element is allocated even when kvals is 0. The -1 filling cannot be
        // mistaken for a table value, since those start at 1.
        o.values.assign(static_cast<std::size_t>(std::max(kvals, 1)), -1.0f);
        ZSET("MLEV", "", level);
        o.messages = tovtest::stderr_of([&] {
            RETRIEVE_PAIRED_DATA_FULL(t, p, o.nord, o.ncurve, o.ihoriz, o.u1, o.t1, o.u2, o.t2,
                                      Span1<float>(o.values.data(), kvals), kvals, o.nvals,
                                      o.labels, klabel, o.label, Span1<std::int32_t>(), 0, o.nuhead,
                                      o.istat);
        });
        ZSET("MLEV", "", 1);
        return o;
    };
    const auto full = table(10, 2);
    // Ten ordinates and two curves are 10 * 3 = 30 values, so this buffer fits exactly and the
    // status is 0.
    Out o = retrieve("/A/B/C/D/E/TEN/", 30, 2);
    EXPECT_EQ(o.istat, 0);
    EXPECT_EQ(o.nvals, 30);
    EXPECT_EQ(o.values, full);
    EXPECT_EQ(o.nord, 10);
    EXPECT_EQ(o.ncurve, 2);
    EXPECT_EQ(o.u1, "FEET");
    EXPECT_EQ(o.t2, "INST-VAL");
    EXPECT_TRUE(o.label);
    EXPECT_EQ(o.labels, (std::vector<std::string>{"CURVE ONE   ", "CURVE TWO   "}));
    // Part of the record.
    o = retrieve("/A/B/C/D/E/TEN/", 25, 2);
    EXPECT_EQ(o.istat, TOVPD::PARTLY_READ);
    // The count is the stored size, 30, and not the 25 delivered, so a caller can learn how large
    // a buffer is needed. The 25 are the first in storage order: 10 ordinates, all 10 values of
    // the first curve and 5 of the second.
    EXPECT_EQ(o.nvals, 30);
    EXPECT_EQ(o.values, std::vector<float>(full.begin(), full.begin() + 25));
    // More labels stored than asked for.
    o = retrieve("/A/B/C/D/E/THREE/", 8, 2, 2);
    // Too little room for labels is only a caution: the status stays 0, all 8 values fit, and the
    // label list stops at 2 of the 3.
    EXPECT_EQ(o.istat, 0);
    EXPECT_EQ(o.labels.size(), 2u);
    EXPECT_EQ(o.messages,
              " -----Tov---ZRPD;  CAUTION:  More Lables Stored than Buffer Size for Retrieving\n"
              " Number Stored:     3,  Space Available:     2\n");
    // Labels blank in their first 8 characters do not count.
    o = retrieve("/A/B/C/D/E/TAIL/", 4, 1);
    EXPECT_FALSE(o.label);
    // Not paired data, and no record.
    o = retrieve("/A/B/FLOW/01JAN2006/1DAY/F/", 4, 1, 2);
    EXPECT_EQ(o.istat, TOVPD::NOT_PAIRED_DATA);
    // A record of the wrong kind must report no values, besides its own status. The message shows
    // the type found, 100 for the time series.
    EXPECT_EQ(o.nvals, 0);
    EXPECT_EQ(o.messages,
              " ----Tov---ZRPD;  ERROR:  Record specified was not stored as Paired Data\n"
              " Record: /A/B/FLOW/01JAN2006/1DAY/F/\n Type:  100\n");
    o = retrieve("/A/B/C/D/E/MISSING/", 4, 1, 2);
    EXPECT_EQ(o.istat, TOVPD::NOT_FOUND);
    // A missing record is told by the status alone, with no message even at level 2.
    EXPECT_EQ(o.messages, "");

    // The short list, and 8-byte values from a 4-byte record.
    std::vector<std::string> labels;
    int nord = 0, ncurve = 0, ihoriz = 0, nlabel = -1, nvals = 0, istat = 99;
    Text<8> u1, u2, t1, t2;
    std::vector<float> values(30);
    tovtest::stderr_of([&] {
        // The length 15 ends the pathname after "/A/B/C/D/E/TEN/", so the trailing words are not
        // part of it. There is room for 5 labels and the call reports the 2 stored. Both units
        // come before both types here as well.
        RETRIEVE_PAIRED_DATA(t, "/A/B/C/D/E/TEN/ and more", 15, nord, ncurve, ihoriz, u1, u2, t1,
                             t2, labels, 5, nlabel, 0, 0, 0, Span1<float>(values.data(), 30), 30,
                             nvals, istat);
    });
    EXPECT_EQ(istat, 0);
    EXPECT_EQ(nlabel, 2);
    EXPECT_EQ(u2, "CFS");
    EXPECT_EQ(t1, "UNT");
    // Ten elements more than the record needs, so that writing past the 30 values would be
    // noticed.
    std::vector<double> dv(40, -1.0);
    std::vector<std::string> dl;
    bool label = false;
    int nuhead = 0;
    std::string p = "/A/B/C/D/E/TEN/";
    tovtest::stderr_of([&] {
        ZRPD(t, p, nord, ncurve, ihoriz, u1, t1, u2, t2, Span1<float>(),
             Span1<double>(dv.data(), 40), true, 40, nvals, dl, 2, label, Span1<std::int32_t>(), 0,
             nuhead, istat);
    });
    EXPECT_EQ(istat, 0);
    EXPECT_EQ(nvals, 30);
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ(dv[static_cast<std::size_t>(k)], full[static_cast<std::size_t>(k)]);
    // The element just after the last value still has its filling, so widening from 4 to 8 bytes
    // did not run past the record.
    EXPECT_EQ(dv[30], -1.0);
    close(t);
}

// Widening to 8 bytes must work for the full length of a record. With 7000 ordinates and one curve
// there are 14000 values, and comparing the whole vector would show a stop or a repeat at any
// inner buffer's edge.
TEST_F(Paired, ConversionsOfLargeRecordsAreWhole) {
    Ifltab t;
    ASSERT_EQ(open(t, "large"), 0);
    // 14000 values: more than a buffer of 12000 words would hold.
    ASSERT_EQ(store(t, "/A/B/C/D/E/LARGE/", 7000, 1), 0);
    const auto full = table(7000, 1);
    // Filled with -1 so that a value left unconverted differs from the expected one, which is 1 or
    // more.
    std::vector<double> dv(14000, -1.0);
    std::vector<std::string> labels;
    int nord = 0, ncurve = 0, ihoriz = 0, nvals = 0, nuhead = 0, istat = 99;
    bool label = true;
    Text<8> u1, t1, u2, t2;
    std::string p = "/A/B/C/D/E/LARGE/";
    tovtest::stderr_of([&] {
        ZRPD(t, p, nord, ncurve, ihoriz, u1, t1, u2, t2, Span1<float>(),
             Span1<double>(dv.data(), 14000), true, 14000, nvals, labels, 1, label,
             Span1<std::int32_t>(), 0, nuhead, istat);
    });
    close(t);
    EXPECT_EQ(istat, 0);
    EXPECT_EQ(nvals, 14000);
    EXPECT_EQ(dv, std::vector<double>(full.begin(), full.end()));
}
