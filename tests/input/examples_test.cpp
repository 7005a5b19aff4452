// The example models of examples/: the committed files are what the fixture writer makes of
// their descriptions (tests/support/example_models.cpp), and the reader reads each of them.
#include "read_harness.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Paths are taken from TEST_SOURCE_DIR, or from the working directory when it is unset. A file
// that cannot be opened gives an empty string, so a wrong root shows up as a text mismatch or a
// failed read.
std::string source_file(const std::string& relative) {
    const char* root = std::getenv("TEST_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + relative);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Leaves out the geometry and unsteady examples: the writer test adds those itself, and
// EveryExampleReads does not cover them.
std::vector<examples::Example> every_example() {
    std::vector<examples::Example> list = examples::all();
    for (examples::Example& e : examples::sediment_examples()) list.push_back(std::move(e));
    return list;
}

TEST(Examples, TheCommittedFilesAreTheWritersOutput) {
    std::vector<examples::Example> list = every_example();
    for (examples::Example& e : examples::geometry_examples()) list.push_back(std::move(e));
    for (const examples::Example& e : list)
        EXPECT_EQ(source_file(e.path), fixture::write_model(e.model).text())
            << e.path << " is out of date: run build/bin/make_examples <repository root>";
    // One write gives both texts of an unsteady example, so the model file and its flow file are
    // checked against the same result.
    for (const examples::Example& e : examples::unsteady_examples()) {
        const fixture::Written w = fixture::write_model(e.model);
        EXPECT_EQ(source_file(e.path), w.text())
            << e.path << " is out of date: run build/bin/make_examples <repository root>";
        const std::string flow = examples::flow_path(e.path);
        EXPECT_EQ(source_file(flow), w.flow_text())
            << flow << " is out of date: run build/bin/make_examples <repository root>";
    }
}

TEST(Examples, EveryExampleReads) {
    for (const examples::Example& e : every_example()) {
        const auto r = reading::read_texts(source_file(e.path));
        // The message is built only on failure, so at(0) is not reached after a good read. A
        // failure ends the test and leaves later examples unread.
        ASSERT_TRUE(r.read()) << e.path << ": " << r.lines().at(0);
        // Nodes outside the reaches count too: 2 outside and reaches of 5 and 4 make 11.
        int nodes = int(e.model.outside_nodes.size());
        for (const fixture::Reach& reach : e.model.reaches) nodes += int(reach.nodes.size());
        EXPECT_EQ(r.job.i(JC::NODES), nodes) << e.path;
        EXPECT_EQ(r.job.i(JC::PROFILES), int(e.model.profiles.size())) << e.path;
        EXPECT_EQ(r.job.i(JC::JUNCTIONS), int(e.model.junctions.size())) << e.path;
    }
}

} // namespace

namespace {

TEST(Examples, LinesEndingWithCarriageReturnsReadAlike) {
    const std::string unix_text = source_file("examples/natural/natural.g01");
    std::string dos_text;
    // Turns "a\nb" into "a\r\nb"; the committed file must hold bare line feeds, or its carriage
    // returns would double.
    for (char c : unix_text) {
        if (c == '\n') dos_text += '\r';
        dos_text += c;
    }
    const auto r = reading::read_texts(dos_text);
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    // Text is compared whole, so a carriage return kept at its end would fail here.
    EXPECT_EQ(MOD_DATA.NODE(3).station, "6200");
    EXPECT_EQ(MOD_DATA.XS_LEVEE(3)(1).L_ELEV_IN, Real(211));
    EXPECT_EQ(MOD_PROFILE.name(3), "100-yr");
}

} // namespace
