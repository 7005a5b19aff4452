/*
 * Checks the library's settings, its inquiries and the messages it prints. ZSET changes values
 * held in TOVLIB::S, which are shared by the whole program and not tied to one file, and ZINQIR
 * answers from those settings, from an open table or from the record last looked up. Because
 * settings stay in force until changed, the order of calls inside a test matters. Messages are
 * caught on standard error or in a unit opened for them, and errors that end the program are run
 * in a child process.
 */
#include "tov_test_helpers.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov.hpp"
#include "tovlib/tov_messages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/units.hpp"

#include <fcntl.h>
#include <fstream>
#include <string>

using testing::HasSubstr;

namespace {

// Each helper captures standard error around one library call. GoogleTest allows a single capture
// at a time, so none of them may be called while a test has its own capture open.
class Parameters : public tovtest::ScratchDir {
protected:
    // Returns what ZSET printed: an empty string means that the setting was taken silently, and a
    // refused one leaves a message.
    std::string zset(const char* flag, const char* text, int number) {
        testing::internal::CaptureStderr();
        ZSET(flag, text, number);
        return testing::internal::GetCapturedStderr();
    }
    // Starts from -99 so that an inquiry which sets no number is not mistaken for one that answers
    // 0 or -1.
    int number(Ifltab& t, const char* flag) {
        Text<132> text;
        int n = -99;
        testing::internal::CaptureStderr();
        ZINQIR(t, flag, text, n);
        testing::internal::GetCapturedStderr();
        return n;
    }
    // Starts from a visible text, so an empty result proves that the inquiry blanked the answer.
    // The MULT inquiry below, which has a number but no text, depends on this.
    std::string text(Ifltab& t, const char* flag) {
        Text<132> answer("untouched");
        int n = 0;
        testing::internal::CaptureStderr();
        ZINQIR(t, flag, answer, n);
        testing::internal::GetCapturedStderr();
        return std::string(answer.trimmed());
    }
    // The assertion leaves this helper only, not the test that called it. The name is given
    // without an extension, and the file appears as name.tov.
    void open(Ifltab& t, const std::string& name) {
        int status = 0;
        testing::internal::CaptureStderr();
        ZOPEN(t, path(name), status);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(status, 0);
    }
    std::string close(Ifltab& t) {
        testing::internal::CaptureStderr();
        ZCLOSE(t);
        return testing::internal::GetCapturedStderr();
    }
};

} // namespace

// The first checks are of the starting values, so they must stay ahead of the ZSET calls. The
// table passed is never opened: library settings can be asked for without a file.
TEST_F(Parameters, LibrarySettings) {
    Ifltab none;
    // A reference and not a copy, so each later look through L sees what the latest ZSET did.
    const auto& L = TOVLIB::S;
    EXPECT_EQ(number(none, "MLEV"), 4);
    EXPECT_EQ(number(none, "MUNI"), 6);
    EXPECT_EQ(text(none, "VERS"), "6-ME");
    EXPECT_EQ(text(none, "ABOR"), "ON");
    EXPECT_EQ(number(none, "ZONE"), -1);

    // 200 is just past the highest unit accepted and leaves the old value in place; 199 is
    // accepted. Longer spellings such as MUNIT and MLEVEL reach the same settings as their
    // four-letter forms, but a flag in lower case is refused.
    EXPECT_THAT(zset("MUNI", "", 200),
                HasSubstr("    -----TOV *** ZSET ERROR: Illegal Flag; Flag: MUNI  String:   "
                          "Integer:     200"));
    EXPECT_EQ(number(none, "MUNI"), 6);
    EXPECT_EQ(zset("MUNIT", "", 199), "");
    // MLFN and, further down, MLVL are second names under which the same values can be asked for.
    EXPECT_EQ(number(none, "MLFN"), 199);
    zset("MUNI", "", 6);
    EXPECT_THAT(zset("mlev", "", 9), HasSubstr("Illegal Flag; Flag: mlev"));
    EXPECT_EQ(number(none, "MLEV"), 4);
    zset("MLEVEL", "", 7);
    EXPECT_EQ(number(none, "MLVL"), 7);
    zset("MLEV", "", 4);

    zset("TOL", "", 2);
    EXPECT_TRUE(L.tolerance_on);
    EXPECT_FLOAT_EQ(L.tolerance, 0.006f);
    // OFF wins over the number given with it: 5 is ignored as a value and the tolerance is
    // switched off.
    zset("TOL", "OFF", 5);
    EXPECT_FALSE(L.tolerance_on);
    EXPECT_THAT(zset("TOL", "", 9), HasSubstr("Illegal Flag"));

    // Unlike the flag, the text may be in lower case. The switch moves two limits together: 392
    // and 64 when on, 80 and 32 when off.
    zset("LONG", "yes", 0);
    EXPECT_EQ(L.max_pathname, 392);
    zset("LONG", "OFF", 0);
    EXPECT_EQ(L.max_pathname, 80);
    EXPECT_EQ(L.max_part, 32);
    zset("LONG", "TRUE", 0);
    EXPECT_EQ(L.max_pathname, 392);
    EXPECT_EQ(L.max_part, 64);

    zset("PRGN", "OMBRELPROGRAM", 0);
    // Program names are cut to 10 characters; the name given has 13.
    EXPECT_EQ(L.program_name, "OMBRELPROG");
    zset("ABOR", "OFF", 0);
    EXPECT_EQ(text(none, "ABOR"), "OFF");
    zset("ABOR", "ON", 0);
    // The stored switch has the opposite sense to the flag: ABOR ON means no_abort is false.
    EXPECT_FALSE(L.no_abort);
    zset("80CO", "ON", 0);
    EXPECT_EQ(text(none, "80CO"), "ON");
    zset("80CO", "ONX", 0);
    EXPECT_EQ(text(none, "80CO"), "OFF") << "a switch is on for ON and two blanks only";
    zset("ZONE", "", 3);
    EXPECT_EQ(number(none, "ZONE"), 3);
    zset("PREC", "", 2);
    EXPECT_EQ(L.precision, 2);
    zset("PREC", "OFF", 2);
    // OFF stores 0 whatever number comes with it, here 2.
    EXPECT_EQ(L.precision, 0);
    zset("HSIZ", "", 9);
    // 9 is not accepted as a size and leaves 0 in place, while 3 is taken.
    EXPECT_EQ(L.ihsize, 0);
    zset("HSIZ", "", 3);
    EXPECT_EQ(L.ihsize, 3);
    zset("SIZE", " ", -1);
    EXPECT_FALSE(L.size_set);
    zset("SIZE", "LARGE", 0);
    EXPECT_TRUE(L.size_set);
    // Choosing a size by name clears the 3 that HSIZ had set just before, so of the two flags the
    // later one decides.
    EXPECT_EQ(L.ihsize, 0);
    // Switches kept without effect.
    zset("MAP ", "ON", 12);
    EXPECT_TRUE(L.map_on);
    EXPECT_EQ(L.map_unit, 12);
    zset("DCDB", "ON", 42);
    EXPECT_EQ(L.dcdb_value, 42);
    zset("DCDB", "ON", 420);
    // 420 is refused without replacing the 42 already held.
    EXPECT_EQ(L.dcdb_value, 42);
    for (const char* f : {"CCDA", "TWCA", "COMP", "CAST", "SQST"}) EXPECT_EQ(zset(f, "ON", 0), "");
    EXPECT_TRUE(L.ccda && L.twca && L.comp && L.cast && L.sqst);

    testing::internal::CaptureStderr();
    // Filled beforehand to prove that an unknown inquiry blanks the text, besides answering -1.
    Text<8> answer("x");
    int n = 0;
    ZINQIR(none, "WHAT", answer, n);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr(" ----ZINQIR - Unrecognized Inquire: WHAT"));
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(answer.blank());
}

// Follows one file from creation to close, then reopens another at several message levels. The
// expected dates and times are fixed texts, so the test relies on a fixed clock.
TEST_F(Parameters, FileInquiries) {
    Ifltab t;
    open(t, "inq");
    EXPECT_EQ(number(t, "UNIT"), 71);
    EXPECT_EQ(number(t, "STAT"), 0);
    EXPECT_EQ(number(t, "MULT"), 3);
    EXPECT_EQ(text(t, "MULT"), "");
    EXPECT_EQ(text(t, "READ"), "OFF");
    EXPECT_EQ(text(t, "NAME"), path("inq.tov").substr(0, 64)) << "the first 64 characters";
    EXPECT_EQ(text(t, "FDAT"), "15MAR06");
    EXPECT_EQ(text(t, "FVER"), "6-ME");
    EXPECT_EQ(number(t, "FVER"), 7769);
    EXPECT_EQ(text(t, "TABL"), "DYNAMIC");
    EXPECT_EQ(number(t, "HSIZ"), 4);
    EXPECT_EQ(number(t, "NREC"), 0);
    // 2794 words are 22 slots of 127. Each slot takes 512 bytes in the file, so the size is 11264
    // bytes, given as 11.
    EXPECT_EQ(number(t, "SIZE"), 11) << "2794 words";
    EXPECT_EQ(number(t, "DEAD"), 0);

    // A record's own answers come from its information block.
    zset("PREC", "", 3);
    zset("QUAL", "", 1);
    zset("PRGN", "RUNNER", 0);
    std::string p = "/I/N/Q/U/I/R/";
    std::int32_t data[2] = {1, 2};
    int istat = 0;
    bool found = false;
    testing::internal::CaptureStderr();
    // The pathname has 13 characters. No headers are passed, only two data words of type 100,
    // which the TYPE inquiry later names RTS.
    ZWRITX(t, p, 13, nullptr, 0, nullptr, 0, nullptr, 0, data, 2, 100, 0, istat, found);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(istat, 0);
    int nuhead = 0, ndata = 0;
    // Looks the record up before the record inquiries are made. The precision, quality and program
    // name expected from them are the ones set by ZSET ahead of the write.
    ZRDINF(t, p, nuhead, ndata, istat);
    EXPECT_EQ(number(t, "PREC"), 3);
    EXPECT_EQ(number(t, "QUAL"), 1);
    EXPECT_EQ(number(t, "RVER"), 1);
    EXPECT_EQ(text(t, "PROG"), "RUNNER");
    EXPECT_EQ(text(t, "RDAT"), "15MAR06");
    EXPECT_EQ(text(t, "RTIM"), "10:30:05");
    EXPECT_EQ(text(t, "TYPE"), "RTS");
    EXPECT_EQ(number(t, "NREC"), 1);

    // 12701 words in use are 100 slots: 51.2 kilobytes.
    perm(t, 6) = 12701;
    perm(t, 7) = 1270;
    // Puts the changed permanent section back at address 1, 69 words starting at t(36), and the
    // dump sends it to the file. The table and the file then agree on the invented sizes before
    // they are asked for. The 100 slots of 512 bytes are 51200 bytes, which the inquiry gives as
    // 51 and the closing statistics as 51.2.
    ZPTREC(t, &t(36), 69, 1, false);
    ZBDUMP(t, 1);
    EXPECT_EQ(number(t, "SIZE"), 51);
    EXPECT_EQ(number(t, "DEAD"), 10) << "1270 of 12700 words";
    const std::string stats = close(t);
    EXPECT_THAT(stats, HasSubstr("    -----TOV---ZCLOSE Unit:  71,   File: " +
                                 path("inq.tov").substr(0, 64) +
                                 "\n               Pointer Utilization:  0.25\n"
                                 "               Number of Records:      1\n"
                                 "               File Size:     51.2  Kbytes\n"
                                 "               Percent Inactive:  10.0\n\n"));
    // A closed table is zero in all its words, which is what allows the same variable to be opened
    // again below.
    for (int w = 1; w <= 379; ++w) ASSERT_EQ(t(w), 0);

    // Must come before the open, since it decides the table kind of the file about to be created.
    ZSET("TABL", "STABLE", 0);
    open(t, "inq2");
    EXPECT_EQ(text(t, "TABL"), "STABLE");
    const std::string empty = close(t);
    EXPECT_THAT(empty, HasSubstr("Pointer Utilization:  0.00"));
    EXPECT_THAT(empty, HasSubstr("Number of Records:      0"));
    ZSET("MLEV", "", 0);
    open(t, "inq2");
    EXPECT_EQ(close(t), "") << "silent at level 0";
    ZSET("MLEV", "", 11);
    open(t, "inq2");
    const std::string traced = close(t);
    // Unit numbers are not reused within a test: inq got 71 and the three opens of inq2 got 72, 73
    // and 74.
    EXPECT_THAT(traced, HasSubstr("     -----TOV---Debug:  Enter ZCLOSE;  Unit:  74"));
    EXPECT_THAT(traced, HasSubstr("     -----TOV---Debug:  Exit  ZCLOSE"));
}

// An open table has 6 in its first word. Here it has 3, so ZCLOSE must print nothing and leave the
// handle alone, yet still clear the word that holds it.
TEST_F(Parameters, CloseOfATableThatIsNotOpen) {
    Ifltab t;
    t(1) = 3;
    t(6) = 2; // a handle number that must not be closed
    EXPECT_EQ(close(t), "");
    EXPECT_EQ(t(6), 0);
    // Handle 2 is standard error, and fcntl answers -1 for a handle that has been closed.
    EXPECT_NE(::fcntl(2, F_GETFD), -1) << "standard error is still open";
}

// The three words start at address 126, so the dump crosses from word 127 of slot 1 to word 1 of
// slot 2.
TEST_F(Parameters, RecordDumpAndWrappedMessages) {
    std::int32_t words[3] = {0, -1, 1234};
    PUT_CHARACTERS("ZTOV", 1, 4, words, 1);
    testing::internal::CaptureStderr();
    RECORD_DUMP(6, words, 126, 3);
    WRITE_WRAPPED(6, "one two three four", 10);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out,
                HasSubstr("    Address    Rec Word  Offset      Large Int Char         Real    "
                          "Small Ints      Bytes\n"));
    // The same 4 bytes are shown in several forms. ZTOV is the bytes 90, 84, 79, 86; the first
    // small integer is 90 + 84 * 256 = 21594. As a real the word is too large for its column and
    // appears as stars.
    EXPECT_THAT(out, HasSubstr("        126       1 126  (  1)      1448039514 ZTOV ************ "
                               "   21594   22095   90  84  79  86\n"));
    // All bits set is not a number when taken as a real, so the column is filled with equal signs.
    // Bytes without a printable character appear as ~.
    EXPECT_THAT(out, HasSubstr("        127       1 127  (  2)              -1 ~~~~ ============ "
                               "      -1      -1  255 255 255 255\n"));
    EXPECT_THAT(out, HasSubstr("        128       2   1  (  3)            1234 ~~~~         0.00 "
                               "    1234       0  210   4   0   0\n"));
    // With a width of 10, adding "three" to "one two " would make 13 characters, so the line
    // breaks at the blank. "three four" is exactly 10 and stays whole.
    EXPECT_THAT(out, HasSubstr("one two \nthree four\n"));
}

using ParametersDeathTest = Parameters;

// The fixture is used under a second name because GoogleTest runs suites whose names end in
// DeathTest ahead of the others.
TEST_F(ParametersDeathTest, TheReporterEndsTheProgramUnlessAbortIsOff) {
    Ifltab t;
    TOVLIB::S.last_pathname = "/A/B/C/D/E/F/";
    // Runs in a child process, so the exit and any change to t stay there and the parent can make
    // the same call again. The $ pins the end of the output: the note about read access is not
    // printed when the program ends.
    EXPECT_EXIT(REPORT_LIBRARY_ERROR(t, 40, "ZBDUMP", 0, 0, "Write Error"),
                testing::ExitedWithCode(1),
                " Error Code   40,  occuring in subroutine ZBDUMP\n Last Pathname Accessed: "
                "/A/B/C/D/E/F/\n$");
    ZSET("ABOR", "OFF", 0);
    testing::internal::CaptureStderr();
    REPORT_LIBRARY_ERROR(t, 40, "ZBDUMP", 0, 0, "Write Error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              " Error Code   40,  occuring in subroutine ZBDUMP\n Last Pathname Accessed: "
              "/A/B/C/D/E/F/\n\n ----TOV:  File place in read access mode only.\n");
    // With abort off the caller learns of the error from the table: word 31 puts the file in
    // read-only mode and word 32 keeps the error code.
    EXPECT_EQ(t(31), 1);
    EXPECT_EQ(t(32), 40);
}

// Sends the messages to a file through unit 75 and checks both places: the lines must be in the
// file and standard error must stay empty.
TEST_F(Parameters, MessagesGoToTheMessageUnit) {
    rt::OpenOptions options;
    options.file = path("messages.txt");
    options.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open_unit(75, options), 0);
    zset("MUNIT", "", 75);
    Ifltab t;
    int status = 0;
    testing::internal::CaptureStderr();
    ZOPEN(t, path("unit"), status);
    ZCLOSE(t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing on standard error";
    // The unit is closed before the file is read so that lines still held in its buffer are
    // written out. The setting keeps pointing at unit 75, which is what the last part of the test
    // needs.
    rt::close_unit(75);
    std::ifstream in(path("messages.txt"));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_THAT(text, HasSubstr("-----TOV---ZOPEN:  New File Opened"));
    EXPECT_THAT(text, HasSubstr("-----TOV---ZCLOSE Unit:  71"));
    // A unit that is not open does not swallow the lines.
    testing::internal::CaptureStderr();
    // Unit 75 is now closed, so the lines must fall back to standard error. The file exists from
    // the first open, hence the other wording.
    ZOPEN(t, path("unit"), status);
    ZCLOSE(t);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Existing File Opened"));
}

// The error ends a child process, and the line has to be in the file although that process never
// closed the unit itself. The empty pattern accepts any standard error output, since the line is
// expected in the file.
TEST_F(ParametersDeathTest, AnAbortKeepsTheLinesOfARedirectedMessageUnit) {
    rt::OpenOptions options;
    options.file = path("abort.txt");
    options.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open_unit(76, options), 0);
    ZSET("MUNIT", "", 76);
    Ifltab t;
    EXPECT_EXIT(REPORT_LIBRARY_ERROR(t, 70, "ZCHECK", 0, 0, ""), testing::ExitedWithCode(1), "");
    rt::close_unit(76);
    std::ifstream in(path("abort.txt"));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_THAT(text, HasSubstr(" Error Code   70,  occuring in subroutine ZCHECK"));
}
