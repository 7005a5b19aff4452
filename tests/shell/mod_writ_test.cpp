// The message-line module: progress fractions and their thinning, node-type texts, the message
// buffer with and without a window layer, the structure-coefficient stops, log levels and
// times of day.
#include "platform/worker.hpp"
#include "program_harness.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <unistd.h>

using harness::Attached;

namespace {

// The first argument is the input file, the others pair a name with the handle number its texts go
// to. The tests look texts up by these numbers, for example 24 for the node type, so a change here
// has to be made there too.
const std::vector<std::string> CALLER = {"in.g01", "runnext=11", "riv=21",     "rch=22",
                                         "rs=23",  "nt=24",      "pf=25",      "pfop=26",
                                         "sim=27", "pfprog=28",  "simprog=29", "msg=30"};
// These have to stay equal to pfprog and simprog in CALLER; with another number texts_to finds
// nothing and last_fraction answers -999.
constexpr plat::Handle PF = 28, SIM = 29;

std::vector<double> fractions(const Attached& a, plat::Handle h) {
    std::vector<double> out;
    for (const std::string& t : harness::texts_to(a.rec.all_sends(), h))
        out.push_back(std::strtod(t.c_str(), nullptr));
    return out;
}

// With nothing sent the answer is -999, far from any fraction, so a missing send fails the
// comparison instead of reading back() of an empty vector.
double last_fraction(const Attached& a, plat::Handle h) {
    const auto all = fractions(a, h);
    return all.empty() ? -999.0 : all.back();
}

// Reals of both builds agree with the decimal answers to this many digits.
constexpr double CLOSE = 2e-6;

} // namespace

// Going forward, node 3 of 10 is 3/10. A reverse pass counts from the far end, (10 - 3 + 1)/10 =
// 0.8. With two passes the reverse one fills the first two thirds, 0.8 * 2/3 = 8/15, and the
// forward one the last third, 0.3/3 + 2/3. Trial scaling then maps the result into 0.25 to 0.4, a
// width of 0.15.
TEST(ProgressFractions, EveryCombinationOfTheFlags) {
    // Node 3 of 10 in the second trial (pass weight 3: the trial fills 0.25 to 0.4).
    struct Case {
        bool reverse, two_pass, scaling, complete;
        double f;
    };
    const Case cases[] = {
        {false, false, false, false, 0.3},
        {true, false, false, false, 0.8},
        {true, true, false, false, 8.0 / 15.0},
        {false, true, false, false, 0.1 + 0.666667},
        {false, false, true, false, 0.25 + 0.3 * 0.15},
        {true, false, true, false, 0.25 + 0.8 * 0.15},
        {true, true, true, false, 0.25 + 8.0 / 15.0 * 0.15},
        {false, true, true, false, 0.25 + 0.766667 * 0.15},
    };
    // Completion overrides the pass and trial scaling: the answer is then 1 even in a trial whose
    // share ends at 0.4.
    for (bool complete : {false, true}) {
        for (const auto& c : cases) {
            Attached a(CALLER);
            MWR_NTRL(2);
            // MWR_SET stores the node count and the flags, and MWR_STND works the fraction out
            // from them, so the order of the two calls matters.
            MWR_SET(1, 1, 10, 1, "", "PF 1", c.reverse, c.two_pass, c.scaling, false, complete);
            MWR_STND("R", "r", "1", 3, 1, "");
            const double want = complete ? 1.0 : c.f;
            EXPECT_NEAR(last_fraction(a, PF), want, CLOSE)
                << c.reverse << c.two_pass << c.scaling << complete;
            EXPECT_NEAR(last_fraction(a, SIM), want, CLOSE) << "one profile: the same fraction";
        }
    }
    // The second pass-scaling flag scales as the first.
    Attached a(CALLER);
    MWR_NTRL(2);
    MWR_SET(1, 1, 10, 1, "", "", false, false, false, true, false);
    MWR_STND("R", "r", "1", 3, 1, "");
    EXPECT_NEAR(last_fraction(a, PF), 0.295, CLOSE);
}

// Trial t fills the range from (t - 1)/(t + 2) to t/(t + 3), where the pass weight 3 is part of
// both divisors. Each trial starts where the one before ended, and the shares shrink, so the
// fraction stays below 1 however many trials follow; trial 4 ends at 4/7.
TEST(ProgressFractions, TrialScalingNeverReachesTheEnd) {
    // The first node and the last node of trials 1 to 4 with pass weight 3.
    const double bounds[][2] = {{0.0, 0.25}, {0.25, 0.4}, {0.4, 0.5}, {0.5, 4.0 / 7.0}};
    for (int trial = 1; trial <= 4; ++trial) {
        for (int k : {0, 10}) {
            Attached a(CALLER);
            MWR_NTRL(trial);
            MWR_SET(1, 1, 10, 1, "", "", false, false, true, false, false);
            MWR_STND("R", "r", "1", k, 1, "");
            EXPECT_NEAR(last_fraction(a, PF), bounds[trial - 1][k == 0 ? 0 : 1], CLOSE)
                << "trial " << trial << " node " << k;
        }
    }
}

// The simulation fraction is (current - 1 + profile fraction) / profiles. The weight multiplies
// only the value that goes to the caller: 0.375 is kept and 0.375 * 0.5 = 0.1875 is sent.
TEST(ProgressFractions, SimulationFractionAcrossProfilesAndWeights) {
    struct Case {
        int profiles, current;
        Real weight;
        double sent, kept;
    };
    // Node 5 of 10: the profile is half done.
    const Case cases[] = {
        {4, 2, 1, 0.375, 0.375}, // (2 - 1 + 0.5) / 4
        {4, 1, 1, 0.125, 0.125},
        {4, 2, 0.5, 0.1875, 0.375}, // a post-processor run's weight scales what is sent
        {0, 1, 1, 0.0, 0.0},        // no profiles: 0, not a division by zero
    };
    for (const auto& c : cases) {
        Attached a(CALLER);
        MWR_SET(c.profiles, c.current, 10, c.weight, "", "", false, false, false, false, false);
        MWR_STND("R", "r", "1", 5, 1, "");
        EXPECT_NEAR(last_fraction(a, SIM), c.sent, CLOSE) << c.profiles << " " << c.current;
        EXPECT_NEAR(MWR::data().simulation_fraction, c.kept, CLOSE);
    }
}

// The profile fraction is 0.5 * 0.25 = 0.125 in the recomputation and 0.25 + 0.5 * 0.75 = 0.625 in
// the bed update. The simulation fraction is the time reached over the total: (10 + 0.125 *
// 10)/100 = 0.1125 and (10 + 0.625 * 10)/100 = 0.1625.
TEST(ProgressFractions, SedimentRunsFollowTheIncrementTimes) {
    struct Case {
        bool hydraulic;
        Real total;
        double f, s;
    };
    // Node 5 of 10, increment from 10 to 20 hours of 100.
    const Case cases[] = {
        {true, 100, 0.125, 0.1125},  // the recomputation fills the first quarter
        {false, 100, 0.625, 0.1625}, // the bed update the remaining three quarters
        {false, 0, 0.625, 0.0},      // no total time: 0, not a division by zero
    };
    for (const auto& c : cases) {
        Attached a(CALLER);
        MWR::data().sediment_run = true;
        MWR::data().hydraulic_recomputation = c.hydraulic;
        MWR_SET_SED_TIME_TOTAL(c.total);
        MWR_SET_SED_TIME(1, 2, 10, 20);
        MWR_SET(1, 1, 10, 1, "", "", false, false, false, false, false);
        MWR_STND("R", "r", "1", 5, 1, "");
        EXPECT_NEAR(last_fraction(a, PF), c.f, CLOSE);
        EXPECT_NEAR(last_fraction(a, SIM), c.s, CLOSE);
    }
}

TEST(ProgressFractions, NoDivisorOfZeroEvenWithTrapsOn) {
    // Without a window layer the fractions are only kept; a trap would end the test program.
    bool finished = false;
    // The floating-point environment belongs to a thread, so traps turned on here end with this
    // thread and the rest of the test program runs without them.
    std::thread t([&] {
        plat::enable_fp_traps();
        rt::reset_all_modules();
        MWR::data().sediment_run = true;
        // No profiles, no nodes and, after the reset, no total time: the divisors of both
        // fractions are zero at once.
        MWR_SET(0, 1, 0, 1, "", "", true, true, false, false, false);
        MWR_STND("R", "r", "1", 0, 1, "");
        // The second report takes the way of an ordinary run with the same zeros. The 0.25 checked
        // below comes from the sediment report and must survive this one.
        MWR::data().sediment_run = false;
        MWR_STND("R", "r", "1", 0, 1, "");
        finished = true;
    });
    // The join comes before the checks: until then the thread may still be writing the values they
    // read, and destroying a joinable std::thread ends the program.
    t.join();
    EXPECT_TRUE(finished);
    // No nodes: fraction 0, which the bed-update share of a sediment increment puts at 0.25.
    EXPECT_EQ(MWR::data().profile_fraction, static_cast<Real>(0.25));
    EXPECT_EQ(MWR::data().simulation_fraction, 0);
    rt::reset_all_modules();
}

TEST(ProgressFractions, ThinnedToSteps) {
    Attached a(CALLER);
    // A thousand nodes make steps of 0.001. A gap of 0.003 from the last fraction sent goes out,
    // one of 0.002 does not.
    MWR_SET(1, 1, 1000, 1, "", "", false, false, false, false, false);
    // The first fraction after the start is always sent (the last one sent is -1).
    for (int k : {1, 2, 3, 4, 2, 6, 7}) MWR_STND("R", "r", "1", k, 1, "");
    // The step back to 0.002 must not become the new base: measured from there 0.006 would be
    // sent, but measured from 0.004 it is held back.
    const auto pf = fractions(a, PF);
    ASSERT_EQ(pf.size(), 3u);
    EXPECT_NEAR(pf[0], 0.001, CLOSE);
    EXPECT_NEAR(pf[1], 0.004, CLOSE); // 0.002 and 0.003 were too close
    EXPECT_NEAR(pf[2], 0.007, CLOSE); // 0.002 went back, 0.006 was too close
    EXPECT_EQ(fractions(a, SIM), pf);
}

// Comparisons with NaN are false, so a plain test for a large enough step would hold such a value
// back for good. Here the start time makes the simulation fraction NaN, and it has to go out at
// both reports.
TEST(ProgressFractions, AFractionThatIsNotANumberIsSent) {
    Attached a(CALLER);
    MWR::data().sediment_run = true;
    MWR_SET_SED_TIME_TOTAL(100);
    MWR_SET_SED_TIME(0, 0, std::numeric_limits<Real>::quiet_NaN(), 20);
    MWR_SET(1, 1, 10, 1, "", "", false, false, false, false, false);
    MWR_STND("R", "r", "1", 5, 1, "");
    MWR_STND("R", "r", "1", 5, 1, "");
    const auto sim = harness::texts_to(a.rec.all_sends(), SIM);
    ASSERT_EQ(sim.size(), 2u);
    EXPECT_TRUE(std::isnan(std::strtod(sim[0].c_str(), nullptr)));
    EXPECT_EQ(fractions(a, PF).size(), 1u) << "the profile fraction did not grow";
}

TEST(ProgressFractions, DescriptionAfterACompleteProfileAndANegativeWeight) {
    Attached a(CALLER);
    MWR_SET(2, 1, 10, 1, "", "PF 1", false, false, false, false, true);
    MWR_STND("R", "r", "1", 10, 1, "");
    MWR_DESCR("Profile done");
    EXPECT_EQ(harness::texts_to(a.rec.all_sends(), PF), (std::vector<std::string>{"1", "1"}));
    // The next profile's first fraction is sent although it is smaller than the last one sent.
    MWR_SET(2, 2, 1000, 1, "", "PF 2", false, false, false, false, false);
    // Node 1 of 1000 is 0.001, below the 1 last sent. The start of profile 2 has to drop that old
    // base, or the thinning would hold back the new profile's fractions.
    MWR_STND("R", "r", "1", 1, 1, "");
    EXPECT_NEAR(last_fraction(a, PF), 0.001, CLOSE);
    // A negative weight only marks the simulation fraction, which the description then sends.
    MWR_SET(0, 0, 0, -1, "", "other", false, false, false, false, false);
    // The call with the negative weight carried the name "other", which must not replace the name
    // of the profile before it.
    EXPECT_EQ(MWR::data().profile_name, "PF 2");
    MWR_DESCR("Post processing");
    EXPECT_EQ(harness::texts_to(a.rec.all_sends(), SIM).back(), "-1");
}

TEST(ProgressFractions, AProfileThatEndsShowsItsEndAndTheNextStartsAgain) {
    Attached a(CALLER);
    for (int p = 1; p <= 3; ++p) {
        a.rec.clear();
        // In a reverse pass of 1000 nodes, node 1000 comes first and gives 0.001; node 5, the last
        // one reported here, gives only 0.996.
        MWR_SET(3, p, 1000, 1, "", "PF", true, false, false, false, false);
        // The last node of a reverse pass is node 1, which a run does not always reach.
        for (int k = 1000; k >= 5; --k) MWR_STND("R", "r", "1", k, 1, "");
        // No node report follows, so the end shown must come from this call itself, through its
        // complete flag.
        MWR_SET(3, p, 1000, 1, "", "PF", true, false, false, false, true);
        const auto pf = fractions(a, PF);
        ASSERT_FALSE(pf.empty());
        EXPECT_NEAR(pf.front(), 0.001, CLOSE) << "profile " << p << " starts at its first node";
        EXPECT_EQ(pf.back(), 1.0) << "profile " << p;
        EXPECT_NEAR(last_fraction(a, SIM), p / 3.0, CLOSE) << "profile " << p;
    }
}

TEST(StatusTexts, NodeTypesAndFieldTexts) {
    const std::string types[] = {"",
                                 "Cross Section",
                                 "Culvert",
                                 "Bridge",
                                 "Multiple Opening",
                                 "Inline Weir",
                                 "",
                                 "",
                                 "Storage Area",
                                 "Hydraulic Connection",
                                 "Hydraulic Connection",
                                 "Hydraulic Connection",
                                 "",
                                 ""};
    Attached a(CALLER);
    MWR_SET(3, 2, 10, 1, "", "Flood 100yr     ", false, false, false, false, false);
    // Given once before the loop, the description must still go out with each node report, after
    // the recorded sends have been cleared.
    MWR_DESCR("Computing water surfaces");
    for (int code = 0; code <= 13; ++code) {
        a.rec.clear();
        MWR_STND("Main River      ", "Upper Reach With", "1200.5  ", 4, code, "node");
        const auto sends = a.rec.all_sends();
        // One text is expected even for a code without a name: the empty text is sent, so the
        // caller is not left with the type of the node before.
        EXPECT_EQ(harness::texts_to(sends, 24), (std::vector<std::string>{types[code]})) << code;
        EXPECT_EQ(harness::texts_to(sends, 21), (std::vector<std::string>{"Main River"}));
        EXPECT_EQ(harness::texts_to(sends, 22), (std::vector<std::string>{"Upper Reach With"}));
        EXPECT_EQ(harness::texts_to(sends, 23), (std::vector<std::string>{"1200.5"}));
        EXPECT_EQ(harness::texts_to(sends, 25), (std::vector<std::string>{"Flood 100yr"}));
        EXPECT_EQ(harness::texts_to(sends, 26),
                  (std::vector<std::string>{"Computing water surfaces"}));
        EXPECT_EQ(harness::texts_to(sends, 27), (std::vector<std::string>{"2/3"}));
    }
}

// The run context a trap names: trimmed names, the profile only above 0, and a text too long
// for its 199 characters cut without a profile.
TEST(StatusTexts, TheNodeContextOfTheRun) {
    // With a one-character station and reach, "at" and the fixed words take 35 characters. A river
    // of 180 therefore overruns the 199 before any profile is added, one of 150 leaves room for
    // the whole ", profile 45" (35 + 150 + 12 = 197), and one of 160 leaves four characters, ",
    // pr".
    const std::string long_river(180, 'R');
    const struct {
        std::string_view what;
        // A string and not a view, because some rivers are built by substr, whose temporary is
        // gone before the loop reads it.
        std::string river;
        std::string_view reach, station;
        int profile;
        std::string expected;
    } cases[] = {
        {"at", "Main River      ", "Upper Reach With", " 1200.5 ", 3,
         "at river station 1200.5, reach Upper Reach With, river Main River, profile 3"},
        {"while reading the input file at", "Main", "Lower", "900", 0,
         "while reading the input file at river station 900, reach Lower, river Main"},
        {"at", "", "", "", 12, "at river station , reach , river , profile 12"},
        // 192 characters before the profile: the profile is cut where the text ends.
        {"at", long_river, "B", "7", 2147483647,
         ("at river station 7, reach B, river " + long_river).substr(0, 199)},
        {"at", long_river.substr(0, 150), "B", "7", 45,
         "at river station 7, reach B, river " + long_river.substr(0, 150) + ", profile 45"},
        // The text fits, the profile only in part.
        {"at", long_river.substr(0, 160), "B", "7", 45,
         "at river station 7, reach B, river " + long_river.substr(0, 160) + ", pr"},
    };
    for (const auto& c : cases) {
        set_node_context(c.what, c.river, c.reach, c.station, c.profile);
        EXPECT_EQ(plat::run_context_text(), c.expected) << c.expected;
    }
    // The context outlives the test, so it is emptied here; a later trap would otherwise be
    // reported at the last case's node.
    plat::set_run_context("");
}

// A text longer than a message line goes on over the next lines, broken at a blank where there
// is one, so a failed read's description (file, record, columns, reason) is never cut.
TEST(MessageBuffer, ATextLongerThanALineGoesOnOverTheNextLines) {
    // The words are chosen around the line width of 100: two of 60 with a blank need 121
    // characters and break, 39 + 1 + 60 fills a line to the last place, and 130 has to be cut
    // inside the word.
    const std::string word60(60, 'w'), word100(100, 'x'), word130(130, 'y');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A blank at the very start is no place to break, as that would leave an empty line: in the
    // last case the first line is the blank and 99 letters, the second the other 31.
    const std::vector<Case> cases = {
        {"short", {"short"}},
        {"", {""}},
        {word100, {word100}},
        {word60 + " " + word60, {word60, word60}},
        {word60 + "    " + word60, {word60, word60}}, // the blanks between are dropped
        {std::string(39, 'a') + " " + word60, {std::string(39, 'a') + " " + word60}}, // 100
        {word130, {word130.substr(0, 100), word130.substr(100)}}, // no blank: cut at the width
        {" " + word130, {" " + word130.substr(0, 99), word130.substr(99)}},
    };
    for (const auto& c : cases) {
        rt::reset_all_modules();
        shell_test::clear_shown_lines();
        // The second text shows where the next message starts: on the line after the last
        // continuation, not on top of it.
        mwr_show({c.text, "next"});
        std::vector<std::string> expected = c.lines;
        expected.push_back("next");
        EXPECT_EQ(shell_test::shown_lines(), expected) << c.text;
    }
    // The buffer's 20 lines are the most, and a fatal stop shows the lines it was given whole.
    rt::reset_all_modules();
    std::string many;
    // Two words of 60 do not fit on one line, so the 30 words ask for 30 lines and the buffer's
    // limit cuts them to 20.
    for (int i = 0; i < 30; ++i) many += word60 + " ";
    shell_test::clear_shown_lines();
    mwr_show({many});
    EXPECT_EQ(shell_test::shown_lines().size(), 20u);
    const std::string why = "Read error on unit 39 (file '" + std::string(80, 'p') +
                            "'), record 12, columns 9-16 (F8.0): invalid character 'x'";
    const auto lines = shell_test::fatal_lines([&] { mwr_fatal({"Error reading", why}); });
    ASSERT_GE(lines.size(), 3u);
    std::string joined = lines[1];
    for (std::size_t i = 2; i < lines.size(); ++i) joined += " " + lines[i];
    EXPECT_EQ(joined, why);
    rt::reset_all_modules();
}

TEST(MessageBuffer, LinesWithoutAWindowLayerAreKeptForTests) {
    rt::reset_all_modules();
    // Lines can be put into the buffer directly, and MWR_LINE then shows the given number of them
    // from the top. Trailing blanks are dropped; an empty line is shown, not skipped.
    MWR::line(1) = "first line with trailing blanks      ";
    MWR::line(2) = "";
    MWR_LINE(2);
    mwr_show({"shown"});
    EXPECT_EQ(shell_test::shown_lines(),
              (std::vector<std::string>{"first line with trailing blanks", "", "shown"}));
    // A writer passing more lines than the buffer holds gets the buffer's 20.
    std::vector<std::string> texts;
    for (int i = 1; i <= 25; ++i) texts.push_back("line " + std::to_string(i));
    shell_test::clear_shown_lines();
    MWR_LINE(25);
    EXPECT_EQ(shell_test::shown_lines().size(), 20u);
    // mwr_fatal ends the run by a stop that run_to_stop catches and hands back, so the test can go
    // on and look at the outcome.
    const auto stop = shell_test::run_to_stop([] { mwr_fatal({"File:", "x.g01", "Not Found"}); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->outcome, plat::Outcome::FatalStop);
    // This relies on the buffer still holding the lines of the mwr_fatal call above, whose first
    // is "File:". A reset in between would break it.
    EXPECT_EQ(shell_test::fatal_lines([] { MWR_L_ALL(1); }), (std::vector<std::string>{"File:"}));
    EXPECT_TRUE(shell_test::fatal_lines([] { MWR_TOP("title"); }).empty());
    rt::reset_all_modules();
}

namespace {
const std::string STARS = "  " + std::string(78, '*');

// The log unit of a job, on a file of its own.
struct LogFile {
    // The process number in the name keeps test programs running at the same time from writing to
    // one file.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("s_stop_" + std::to_string(getpid()) + ".log");
    static constexpr int UNIT = 9;
    // Replace empties a file left from an earlier run. EXPECT is used because the return inside
    // ASSERT is not allowed in a constructor.
    LogFile() {
        rt::OpenOptions o;
        o.file = path.string();
        o.status = rt::OpenStatus::Replace;
        EXPECT_EQ(rt::open_unit(UNIT, o), 0);
    }
    // Closes the unit first so that the records are in the file before it is read. Nothing more
    // can be logged through the unit afterwards, so this call has to follow the stop.
    std::vector<std::string> lines() {
        rt::close_unit(UNIT);
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    ~LogFile() {
        rt::close_unit(UNIT);
        std::filesystem::remove(path);
    }
};
} // namespace

TEST(CoefficientStop, MessagesAndLogRecordsOfEveryCode) {
    struct Case {
        int code;
        std::vector<std::string> lines;
        std::vector<std::string> log; // after the opening asterisks and two empty records
    };
    // The message lines and the log records carry the same words but break them differently, and
    // the number of empty records at the end varies by code, so both are written out in full.
    const Case cases[] = {
        {2,
         {"COEFFICIENT FOR WEIR FLOW IS UNDEFINED --", "WEIR CALCULATIONS CANNOT BE PERFORMED",
          "PROGRAM ABORTED"},
         {"    COEFFICIENT FOR WEIR FLOW IS UNDEFINED -- ",
          "    WEIR CALCULATIONS CANNOT BE PERFORMED", "    PROGRAM ABORTED", "", ""}},
        {3,
         {"PIER COEFFICIENT FOR YARNELL METHOD IS UNDEFINED", "YARNELL METHOD CANNOT BE PERFORMED",
          "PROGRAM ABORTED"},
         {"    PIER COEFFICIENT FOR YARNELL METHOD IS UNDEFINED    YARNELL METHOD CANNOT BE "
          "PERFORMED",
          "    PROGRAM ABORTED", "", ""}},
        {4,
         {"PIER DRAG COEFFICIENT FOR MOMENTUM METHOD IS", "UNDEFINED",
          "THE DRAG COEFFICIENT IS REQUIRED FOR THE MOMENTUM METHOD",
          "IT IS ALSO REQUIRED FOR CLASS B FLOW"},
         {"    PIER DRAG COEFFICIENT FOR MOMENTUM METHOD IS UNDEFINED",
          "    THE DRAG COEFFICIENT IS REQUIRED FOR THE MOMENTUM METHOD    IT IS ALSO REQUIRED "
          "FOR CLASS B FLOW",
          ""}},
        {5,
         {"YARNELL METHOD HAS BEEN SELECTED", "HOWEVER, THE BRIDGE HAS NO PIERS",
          "PROGRAM ABORTED"},
         {"    YARNELL METHOD HAS BEEN SELECTED    HOWEVER, THE BRIDGE HAS NO PIERS    PROGRAM "
          "ABORTED",
          "", ""}},
        {6,
         {"FULL PRESSURE ORIFICE COEFFICIENT IS", "UNDEFINED",
          "ORIFICE COEFFICIENT IS REQUIRED FOR PRESSURE FLOW"},
         {"    FULL PRESSURE ORIFICE COEFFICIENT IS UNDEFINED",
          "    ORIFICE COEFFICIENT IS REQUIRED FOR PRESSURE FLOW", "", ""}},
        {7,
         {"SLUICE ORIFICE COEFFICIENT IS", "UNDEFINED",
          "ORIFICE COEFFICIENT IS REQUIRED FOR PRESSURE FLOW",
          "EITHER THE COEFFICIENT MUST BE DEFINED, OR", "THE SLUICE TABLE SHOULD BE TURNED ON"},
         {"    SLUICE ORIFICE COEFFICIENT IS UNDEFINED",
          "    ORIFICE COEFFICIENT IS REQUIRED FOR PRESSURE FLOW",
          "    EITHER THE COEFFICIENT MUST BE DEFINED, OR",
          "    THE SLUICE TABLE SHOULD BE TURNED ON", ""}},
        {8,
         {"SLOPE CONVEYANCE STARTING METHOD HAS BEEN", "CHOOSEN",
          "HOWEVER, THE SLOPE HAS NOT BEEN DEFINED"},
         {"    SLOPE CONVEYANCE STARTING METHOD HAS BEEN CHOOSEN",
          "    HOWEVER, THE SLOPE HAS NOT BEEN DEFINED", "", ""}},
    };
    for (const auto& c : cases) {
        rt::reset_all_modules();
        LogFile log;
        JobControl job;
        job.i(JC::LOG_LEVEL) = 1;
        job.i(JC::LOG_UNIT) = LogFile::UNIT;
        EXPECT_EQ(shell_test::fatal_lines([&] { S_STOP(job, c.code); }), c.lines) << c.code;
        // The head is the same for each code: two empty records, the asterisks and four more empty
        // ones.
        std::vector<std::string> expected = {"", "", STARS, "", "", "", ""};
        expected.insert(expected.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(log.lines(), expected) << c.code;
    }
    rt::reset_all_modules();
}

TEST(CoefficientStop, OtherCodesFinishWithAnEmptyText) {
    // The codes lie on both sides of 2 to 8, the ones with messages. They end the run too, but as
    // an error finish with a single empty line, and the log gets a second row of asterisks in
    // place of a text.
    for (int code : {0, 1, 9, -4}) {
        rt::reset_all_modules();
        LogFile log;
        JobControl job;
        job.i(JC::LOG_LEVEL) = 2;
        job.i(JC::LOG_UNIT) = LogFile::UNIT;
        const auto stop = shell_test::run_to_stop([&] { S_STOP(job, code); });
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->outcome, plat::Outcome::ErrorFinish);
        EXPECT_EQ(stop->lines, (std::vector<std::string>{""}));
        EXPECT_TRUE(shell_test::shown_lines().empty());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"", "", STARS, "", "", STARS}));
    }
    rt::reset_all_modules();
}

TEST(CoefficientStop, WithoutALogLevelOrAnOpenLogNothingIsWritten) {
    rt::reset_all_modules();
    {
        LogFile log;
        JobControl job;
        job.i(JC::LOG_LEVEL) = 0;
        job.i(JC::LOG_UNIT) = LogFile::UNIT;
        // The log level governs only the log: the three message lines of code 3 still go out.
        EXPECT_EQ(shell_test::fatal_lines([&] { S_STOP(job, 3); }).size(), 3u);
        EXPECT_TRUE(log.lines().empty());
    }
    // The end of the block above destroyed its LogFile and so closed unit 9, which this half needs
    // closed.
    JobControl job;
    job.i(JC::LOG_LEVEL) = 1;
    job.i(JC::LOG_UNIT) = 9; // not open: the lines are dropped
    EXPECT_EQ(shell_test::fatal_lines([&] { S_STOP(job, 2); }).size(), 3u);
    // A write to a unit that is not open must not open it on the way.
    EXPECT_FALSE(rt::unit_is_open(9));
    rt::reset_all_modules();
}

TEST(CoefficientStop, WithACallerTheLinesGoToItsList) {
    Attached a(CALLER);
    JobControl job;
    const auto stop = shell_test::run_to_stop([&] { S_STOP(job, 5); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(harness::texts_to(a.rec.all_sends(), 30),
              (std::vector<std::string>{"YARNELL METHOD HAS BEEN SELECTED",
                                        "HOWEVER, THE BRIDGE HAS NO PIERS", "PROGRAM ABORTED"}));
    EXPECT_TRUE(harness::texts_to(a.rec.all_sends(), 11).empty()) << "no finish text";
}

// A code below 100, negative ones included, is the level itself and applies at any profile. From
// 100 on the code is profile * 100 + level and changes the level only while that profile is
// current: 203 sets level 3 at profile 2 and leaves profiles 1 and 3 as they were, 1215 sets 15 at
// profile 12, and 100 sets 0 at profile 1.
TEST(LogLevel, ForTheRunOrForOneProfile) {
    struct Case {
        int code, profile, before, after;
    };
    const Case cases[] = {
        {203, 2, 0, 3}, {203, 1, 0, 0}, {203, 3, 7, 7},    {99, 5, 0, 99},
        {-5, 1, 2, -5}, {100, 1, 4, 0}, {1215, 12, 0, 15},
    };
    for (const auto& c : cases) {
        JobControl job;
        job.i(JC::CURRENT_PROFILE) = c.profile;
        job.i(JC::LOG_LEVEL) = c.before;
        LOG_SET(c.code, job);
        EXPECT_EQ(job.i(JC::LOG_LEVEL), c.after) << c.code << " at profile " << c.profile;
    }
}

TEST(TimeOfDay, HoursMinutesSeconds) {
    struct Case {
        Real hours;
        std::string text;
    };
    // The time is rounded to whole seconds before it is split, so a carry reaches the hours:
    // 1.99995 hours are 7199.82 seconds, which become 7200 and read 02:00:00, never 01:59:60. Only
    // the field that does not fit is starred, so 100.5 hours still show their 30 minutes. NaN and
    // infinity have no fields at all, and all three are starred.
    const Case cases[] = {
        {static_cast<Real>(1.5), "01:30:00"},
        {0, "00:00:00"},
        {static_cast<Real>(12.25), "12:15:00"},
        {static_cast<Real>(5.75), "05:45:00"},
        {static_cast<Real>(0.5083333), "00:30:30"},
        {static_cast<Real>(1.99995), "02:00:00"}, // just below a whole hour: that hour
        {static_cast<Real>(23.5), "23:30:00"},
        {static_cast<Real>(99.5), "99:30:00"},
        {static_cast<Real>(99.99995), "**:00:00"}, // 100 hours do not fit
        {static_cast<Real>(100.5), "**:30:00"},
        {static_cast<Real>(1.0e20), "**:00:00"},
        {std::numeric_limits<Real>::quiet_NaN(), "**:**:**"},
        {std::numeric_limits<Real>::infinity(), "**:**:**"},
    };
    for (const auto& c : cases) {
        Text<8> text;
        HOURS_TO_CH_H_M_S(c.hours, text);
        EXPECT_EQ(text.str(), c.text) << c.hours;
    }
}
