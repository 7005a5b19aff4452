// What each program says at its end, after its finish line: how many warnings and notes the run
// set. A steady run's are the flags its results file holds, counted here by a reader of the
// file's layout; a value of the input the computation takes otherwise than given (a negative
// flow) is said on a line of its own, naming the profile, the node and both values, and counted
// with them. An unsteady run adds its initial conditions' flags and the steps that did not
// converge to what it said; the preprocessor and the results writer store no flags.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <regex>

namespace {

struct Summary {
    bool found = false;
    long errors = 0, warnings = 0, notes = 0;
    std::string line;
};

// The summary line, which follows the program's finish line.
Summary summary_of(const std::string& out, const std::string& finish) {
    Summary s;
    const std::vector<std::string> lines = e2e::text_lines(out);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != finish) continue;
        static const std::regex form(R"((?:Errors: (\d+), w|W)arnings: (\d+), notes: (\d+).*)");
        std::smatch m;
        if (!std::regex_match(lines[i + 1], m, form)) return s;
        s.found = true;
        s.errors = m[1].matched ? std::stol(m[1]) : 0;
        s.warnings = std::stol(m[2]);
        s.notes = std::stol(m[3]);
        s.line = lines[i + 1];
    }
    return s;
}

// The flags a results file holds, counted from its layout: record 0 of every node's block in
// every profile, but for lateral structures (laid out otherwise), storage areas and nodes that
// are only counted, and records no computation wrote (the no-value in their first value).
Summary flags_in(const results_test::ResultsFile& f) {
    Summary s;
    auto bits = [](std::uint32_t w) { return long(std::popcount(w & 0x7FFFFFFEu)); };
    for (int i = 1; i <= f.nodes; ++i) {
        const int type = f.index[std::size_t(i - 1)].type;
        if (type == 6 || type == 7 || type == 8) continue;
        for (int p = 1; p <= f.profiles; ++p) {
            const std::int64_t r = f.record(i, p, 0);
            if (f.word(r, 1) == 0x7F7FC99Eu) continue;
            s.errors += bits(f.word(r, 8));
            for (int w : {10, 11, 14, 15}) s.warnings += bits(f.word(r, w));
            for (int w : {12, 13}) s.notes += bits(f.word(r, w));
        }
    }
    return s;
}

// A model whose flow changes to `flow` at the first section in `profile`.
fixture::Model with_flow(fixture::Model m, int profile, double flow) {
    m.profiles.at(std::size_t(profile - 1)).flows.at(0).flow = flow;
    return m;
}

TEST(RunSummary, ASteadyRunCountsTheFlagsItsResultsHoldAndSaysWhatItSubstituted) {
    struct Case {
        const char* name;
        fixture::Model model;
        std::vector<std::string> said; // lines before the finish line
        long said_warnings = 0;
    };
    const Case cases[] = {
        {"split", examples::split(), {}},
        {"floodway", examples::floodway(), {}},
        {"lateral", examples::lateral_weir(), {}},
        {"natural", examples::natural(), {}},
        {"culvert", examples::culvert(), {}},
        {"bridge", examples::bridge(), {}},
        {"prismatic, a negative flow in profile 2",
         with_flow(examples::prismatic(), 2, -2500),
         {" Profile 2 (Bankfull), node 1 (Prismatic Creek Main 5000): the flow -2500 is computed "
          "as 0.1"},
         1},
        {"prismatic, a small negative flow in profile 1",
         with_flow(examples::prismatic(), 1, -50),
         {" Profile 1 (Low flow), node 1 (Prismatic Creek Main 5000): the flow -50 is computed as "
          "0.05"},
         1},
    };
    for (const Case& c : cases)
        for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
            SCOPED_TRACE(std::string(c.name) + ", " + program);
            const e2e::SteadyRun r = e2e::run_steady(program, c.model, "run_summary");
            ASSERT_TRUE(r.finished()) << r.result.out;
            const Summary said = summary_of(r.result.out, "Finished Steady Flow Simulation");
            ASSERT_TRUE(said.found) << r.result.out;
            const Summary stored = flags_in(r.file);
            EXPECT_EQ(said.errors, stored.errors) << said.line;
            EXPECT_EQ(said.warnings, stored.warnings + c.said_warnings) << said.line;
            EXPECT_EQ(said.notes, stored.notes) << said.line;
            EXPECT_NE(said.line.find("flagged at the nodes in model.O01"), std::string::npos)
                << said.line;
            for (const std::string& line : c.said)
                EXPECT_NE(r.result.out.find(line + "\n"), std::string::npos) << r.result.out;
            // The computation takes the flow said, at every node that the entry reaches.
            if (c.said_warnings > 0) {
                const int profile = c.said[0][9] - '0';
                const float taken = profile == 2 ? 0.1f : 0.05f;
                for (int n = 1; n <= r.file.nodes; ++n)
                    EXPECT_FLOAT_EQ(r.file.flow(n, profile), taken) << "node " << n;
            }
        }
}

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)
// The chain: the preprocessor and the results writer store no flags and say so; the unsteady
// run counts its initial conditions' flags, read here from their results file, and every step
// that reached its iteration limit, each of which it lists.
TEST(RunSummary, TheUnsteadyChainCountsItsInitialConditionsAndItsUnsettledSteps) {
    struct Case {
        const char* name;
        fixture::Model model;
        bool unsettled; // steps that reach their iteration limit
    };
    fixture::Model hurried = examples::prismatic_flood();
    hurried.unsteady.max_iterations = 1;
    hurried.unsteady.z_tolerance = 1e-6;
    const Case cases[] = {
        {"levee", examples::levee_flood(), false},
        {"lake", examples::lake_flood(), false},
        {"prismatic, one iteration a step", hurried, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_run::RunDir dir("run_summary_chain");
        const e2e::Stored s = e2e::run_chain(c.model, dir.path());
        ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;

        const Summary run = summary_of(s.unsteady.out, "Finished Unsteady Flow Simulation");
        ASSERT_TRUE(run.found) << s.unsteady.out;
        const Summary initial =
            flags_in(results_test::ResultsFile((dir / "model.IC.O01").string()));
        // Each unsettled step is listed under its header, with its date and time.
        long listed = 0;
        bool under = false;
        for (const std::string& l : e2e::text_lines(s.unsteady.out)) {
            if (l.rfind("Maximum iterations of", 0) == 0) under = true;
            if (under && std::regex_match(l, std::regex(R"(\d\d[A-Z]{3}\d{4} \d\d:\d\d:\d\d.*)")))
                ++listed;
        }
        EXPECT_EQ(listed > 0, c.unsettled) << s.unsteady.out;
        EXPECT_EQ(run.warnings, initial.warnings + listed) << run.line;
        EXPECT_EQ(run.notes, initial.notes) << run.line;
        EXPECT_NE(run.line.find("flagged at the nodes of the initial conditions in model.IC.O01"),
                  std::string::npos)
            << run.line;

        const Summary stored = summary_of(s.ombrel.out, "Finished Writing Results to Tov");
        ASSERT_TRUE(stored.found) << s.ombrel.out;
        EXPECT_EQ(stored.line, "Warnings: 0, notes: 0 (the results writer stores no flags)");
    }
    const test_run::RunDir dir("run_summary_fendle");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::levee_flood(), dir.path()));
    const auto f = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
    const Summary tables = summary_of(f.out, "Finished Processing Geometry");
    ASSERT_TRUE(tables.found) << f.out;
    EXPECT_EQ(tables.line, "Warnings: 0, notes: 0 (the property tables store no flags)");
}
#endif

} // namespace
