// Values no computation can use stop the reading: reals that are not finite or lie beyond the
// largest value the stores hold, sizes that would take more memory than the run may have, reaches
// without two nodes and ends that name nothing of the model. Reading such a file never traps.
#include "read_harness.hpp"

#include "platform/worker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using fixture::Model;

const std::string NODE_HEADER(NODE_HEADER_TEXT);

fixture::Node xs(const std::string& station) {
    return fixture::section(station, {100, 100, 100}, {{0, 12}, {10, 5}, {30, 5}, {40, 12}},
                            {{0, 0.04}}, 10, 30);
}

// Reaches 1 and 2 flow into junction 1, reach 3 leaves it.
Model confluence() {
    Model m;
    m.title = "Confluence";
    m.profiles = {{"PF 1", {{100, 1}, {60, 3}, {160, 5}}}};
    auto reach = [](const std::string& name, int first_station) {
        fixture::Reach r;
        r.river = "Birch River";
        r.reach = name;
        for (int i = 0; i < 2; ++i) r.nodes.push_back(xs(std::to_string(first_station - 100 * i)));
        return r;
    };
    fixture::Reach a = reach("West", 900), b = reach("East", 900), c = reach("Below", 700);
    a.upstream.external = b.upstream.external = true;
    a.upstream.boundary = b.upstream.boundary = {fixture::critical_depth()};
    a.downstream.connection = b.downstream.connection = c.upstream.connection = 1;
    c.downstream.external = true;
    c.downstream.boundary = {fixture::normal_depth(0.001)};
    m.reaches = {a, b, c};
    fixture::Junction& j = m.junctions.emplace_back();
    j.upstream = {1, 2};
    j.downstream = {3};
    j.lengths = {30, 45};
    return m;
}

// Reads the text on a thread with the floating-point traps on, as a run with the traps reads its
// input: a conversion that trapped would end the test program.
reading::Result read_with_traps(const std::string& text) {
    reading::Result r;
    std::thread t([&] {
        plat::enable_fp_traps();
        r = reading::read_texts(text);
    });
    t.join();
    return r;
}

TEST(BadValues, RealsThatAreNotFiniteOrTooLargeAreRefusedNamingRecordRiverAndText) {
    const fixture::Written w = fixture::write_model(confluence());
    const int header = w.marks.at("node 2"); // the second node of reach West, station 800
    const std::string at_900 = " at river station 900      in reach West";
    struct Case {
        std::string field;
        std::string reason;
    };
    const Case cases[] = {
        {"     NaN", " is not a number"},
        {"    -Inf", " is an infinite value"},
        {"    1e39", " is beyond the largest value accepted, 3.4028235E+38"},
        {"1.0D+300", " is beyond the largest value accepted, 3.4028235E+38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The channel length of the node header.
        const std::string text = reading::with_field(w, header, 41, c.field);
        const std::vector<std::string> expected{
            NODE_HEADER, at_900, std::string(REVIEW_LINE),
            " The value '" + c.field.substr(c.field.find_first_not_of(' ')) + "' in record " +
                std::to_string(header + 1) + ", columns 41-48, river Birch River",
            c.reason};
        EXPECT_EQ(reading::read_texts(text).lines(), expected);
        EXPECT_EQ(read_with_traps(text).lines(), expected) << "the same with the traps on";
    }
    // A block without a location names the record and the text, not a river.
    const int junction = w.marks.at("junction 1");
    const auto r = reading::read_texts(reading::with_field(w, junction, 33, "     Inf"));
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{
                  " An error occured while reading header information for junction #   1",
                  " The value 'Inf' in record " + std::to_string(junction + 1) + ", columns 33-40",
                  " is an infinite value"}));
    // A river station that reads as a number must be a finite one (a name is any other text).
    for (const Case& c : cases) {
        SCOPED_TRACE("station " + c.field);
        const std::string station = c.field.substr(c.field.find_first_not_of(' '));
        const auto s = reading::read_texts(reading::with_field(w, header, 25, c.field));
        EXPECT_EQ(s.lines(), (std::vector<std::string>{
                                 NODE_HEADER, " at river station " + c.field + " in reach West",
                                 std::string(REVIEW_LINE),
                                 (" The river station '" + station + "' in record " +
                                  std::to_string(header + 1) + " of " + reading::test_file(".g01"))
                                     .substr(0, 100),
                                 c.reason}));
    }
    // Nor may it be letters: a river station is a distance along the river.
    for (const char* name : {"  Bridge", "    Infl"}) {
        const auto s = reading::read_texts(reading::with_field(w, header, 25, name));
        ASSERT_EQ(s.lines().size(), 5u) << name;
        EXPECT_EQ(s.lines()[4], " is not a number: a river station is a distance along the river");
    }
    // Nor blank at a cross section (a storage area, named by its node name, may leave it blank).
    const auto blank = reading::read_texts(reading::with_field(w, header, 25, "        "));
    ASSERT_EQ(blank.lines().size(), 5u);
    EXPECT_EQ(blank.lines()[3].rfind(
                  " The river station in record " + std::to_string(header + 1) + " of ", 0),
              0u)
        << blank.lines()[3];
    EXPECT_EQ(blank.lines()[4], " a cross section needs its distance along the river");
    // A sign inside a station reads as an exponent (8+2 is 800, the node's station), as every
    // number of the file.
    EXPECT_TRUE(reading::read_texts(reading::with_field(w, header, 25, "    8+2")).read());
    // Values up to the largest 4-byte real are read (3.4E38 is how a value not given is kept).
    EXPECT_TRUE(reading::read_texts(reading::with_field(w, header, 41, "  3.4E38")).read());
}

TEST(BadValues, AReachNeedsTwoNodesAndItsEndsMustNameTheModelsJunctions) {
    const fixture::Written w = fixture::write_model(confluence());
    const int reach_line = w.marks.at("reach 1");
    // Reach 1 from node 1 to node 1, and to node 0.
    for (const char* last : {"       1", "       0"}) {
        const auto r = reading::read_texts(reading::with_field(w, reach_line, 25, last));
        EXPECT_EQ(r.lines(),
                  (std::vector<std::string>{
                      "An error occured reading header information for reach    1",
                      " The reach runs from node 1 to node " + std::string(last).substr(7) +
                          "; a reach needs at least two nodes"}));
    }
    // Its downstream end (after the boundary of its upstream end) names junction 2 of a model of
    // one junction.
    const auto r = reading::read_texts(reading::with_field(w, reach_line + 2, 1, "       2"));
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{
                  " An error occured reading internal boundary information for reach Birch River",
                  " The file gives 2 as the junction downstream; the model has junctions 1 to 1"}));
    // The junction names reach 0 and reach 4 of a model of three reaches.
    const int junction = w.marks.at("junction 1");
    for (const char* reach : {"       0", "       4"}) {
        const auto j = reading::read_texts(reading::with_field(w, junction + 1, 1, reach));
        EXPECT_EQ(j.lines(),
                  (std::vector<std::string>{" An error occured while reading reach connecting "
                                            "information for junction #   1",
                                            " The file gives " + std::string(reach).substr(7) +
                                                " as a reach of the junction; the model has "
                                                "reaches 1 to 3"}));
    }
}

// An iteration limit beyond what a search can use, or below 0 (the split-flow passes and the
// standard step's trials here; a bridge's and a culvert group's are checked alike), and a
// tolerance below 0 (the computation options' and a junction's; 0 or blank takes the customary
// value) stop the reading, naming the value, its record and file; 0 and a thousand are read.
TEST(BadValues, LimitsAndTolerancesOutsideTheirRangeAreRefusedNamingTheirRecord) {
    Model with_momentum = confluence();
    with_momentum.junctions[0].momentum = true;
    const fixture::Written plain = fixture::write_model(confluence());
    const fixture::Written momentum = fixture::write_model(with_momentum);
    struct Case {
        const char* record; // the mark of the record, or of the one before it (momentum)
        int after = 0;      // records after the mark
        int column;
        const char* value;
        const char* block;
        std::string named; // the line naming the value, up to its record
        std::string rest;  // after the record's number
        std::string why;
    };
    const std::string format30 = " An error occured while reading FORMAT 30 in READ_BEG";
    const std::string format40 = " An error occured while reading FORMAT 40 in READ_BEG";
    const std::string file = reading::test_file(".g01");
    const std::string more = " is more than the searches can use; the limit is at most 1000";
    const std::string below = " is below 0; a limit counts trials (0 or blank: one)";
    const Case cases[] = {
        {"job", 0, 65, "    1001", format30.c_str(),
         " The split-flow iteration limit 1001 in record ", " of " + file, more},
        {"options", 0, 33, "    1001", format40.c_str(),
         " The standard step's trial limit 1001 in record ", " of " + file, more},
        {"job", 0, 65, "      -1", format30.c_str(),
         " The split-flow iteration limit -1 in record ", " of " + file, below},
        {"options", 0, 33, "      -5", format40.c_str(),
         " The standard step's trial limit -5 in record ", " of " + file, below},
        {"options", 0, 25, "   -0.01", format40.c_str(),
         " The water-surface tolerance (field 4) -0.01 in record ", ", columns 25-32 of " + file,
         " is below 0; a tolerance is 0 or more (0 or blank: 0.01)"},
        {"options", 0, 41, "    -0.3", format40.c_str(),
         " The residual of a subcritical balance (field 6) -0.3 in record ",
         ", columns 41-48 of " + file, " is below 0; a tolerance is 0 or more (0 or blank: 0.3)"},
        {"options", 0, 49, "   -0.01", format40.c_str(),
         " The critical-depth tolerance (field 7) -0.01 in record ", ", columns 49-56 of " + file,
         " is below 0; a tolerance is 0 or more (0 or blank: 0.01)"},
        {"junction 1", 0, 33, "    -0.1",
         " An error occured while reading header information for junction #   1",
         " The split's energy tolerance -0.1 in record ", ", columns 33-40 of " + file,
         " is below 0; a tolerance is 0 or more (0 or blank: the energies must agree)"},
        {"junction 1", 3, 25, "   -0.02",
         " An error occured while reading momentum information for junction #   1",
         " The water-surface tolerance of the momentum solution -0.02 in record ",
         ", columns 25-32 of " + file,
         " is below 0; a tolerance is 0 or more (0 or blank: the standard step's)"},
        {"junction 1", 3, 33, "  -0.001",
         " An error occured while reading momentum information for junction #   1",
         " The relative momentum tolerance -0.001 in record ", ", columns 33-40 of " + file,
         " is below 0; a tolerance is 0 or more (0 or blank: 0.001)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.record) + " " + c.value);
        const fixture::Written& w = c.after > 0 ? momentum : plain;
        const int line = w.marks.at(c.record) + c.after;
        const std::string limit =
            std::string(c.value).find('.') == std::string::npos ? "    1000" : "     0.0";
        EXPECT_TRUE(reading::read_texts(reading::with_field(w, line, c.column, limit)).read());
        const auto r = reading::read_texts(reading::with_field(w, line, c.column, c.value));
        const auto lines = r.lines();
        ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(lines[0], c.block);
        // The file last: a long name is cut at the message line's width.
        EXPECT_EQ(lines[1], (c.named + std::to_string(line + 1) + c.rest).substr(0, 100));
        EXPECT_EQ(lines[2], c.why);
    }
}

// A size that counts more things than the input files can describe (a damaged field) stops the
// reading before anything is allocated, naming the size, its record and the files' bytes; one
// within them that would take more memory than the run may have stops it the same way, naming
// the memory needed and the limit.
TEST(BadValues, SizesBeyondTheFilesOrTheMemoryOfTheRunAreRefusedBeforeAnythingIsAllocated) {
    const fixture::Written w = fixture::write_model(confluence());
    setenv("MODEL_MEMORY_LIMIT_MB", "64", 1);
    const int record = w.marks.at("size 7"); // ENCR, I_WEIR_I, PROF_CURVE, ...
    const std::string text = reading::with_field(w, record, 1, "99999999");
    auto r = reading::read_texts(text, "", {}, reading::Until::SIZES);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(lines[0], " An error occured while reading FORMAT 60 in READ_SIZ");
    EXPECT_EQ(lines[1], " The size ENCR in record " + std::to_string(record + 1) + " is 99999999");
    // Ten fields a byte (a record of blank fields can be a lone line end), and room to spare.
    const std::int64_t room = 10 * std::int64_t(text.size()) + 1000;
    EXPECT_EQ(lines[2], " The input files (" + std::to_string(text.size()) +
                            " bytes) cannot describe so many; a size is at most " +
                            std::to_string(room) + " for them");
    EXPECT_TRUE(reading::read_texts(reading::with_field(w, record, 1, rt::format("(I8)", room)), "",
                                    {}, reading::Until::SIZES)
                    .read());
    // Sizes that multiply each other (flow entries of every profile) name the larger one with
    // the other.
    const int profiles = w.marks.at("size 5"); // PROF, Q_CHANGE, RATING, WS_CHANGE
    r = reading::read_texts(reading::with_field(w, profiles, 1, "    4000    6000       0       0"),
                            "", {}, reading::Until::SIZES);
    ASSERT_EQ(r.lines().size(), 3u);
    EXPECT_EQ(r.lines()[1], " The size Q_CHANGE in record " + std::to_string(profiles + 1) +
                                " is 6000 (with PROF 4000 in record " +
                                std::to_string(profiles + 1) + ")");
    EXPECT_EQ(r.lines()[2].rfind(" The model's stores would need ", 0), 0u) << r.lines()[2];
    EXPECT_NE(r.lines()[2].find("; the limit is 64.0 MB (MODEL_MEMORY_LIMIT_MB)"),
              std::string::npos)
        << r.lines()[2];
    unsetenv("MODEL_MEMORY_LIMIT_MB");
}

} // namespace
