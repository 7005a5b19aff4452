// What each program says at its end, after its finish line: how many warnings and notes the run
// set. A steady run's are the flags its results file holds, counted here by a reader of the
// file's layout; a value of the input the run takes otherwise than given (a negative flow, a
// field the reading replaces, a bank station beyond its section) is said once on a line of its
// own, naming where it stands and both values, and counted with them. An unsteady run adds its
// initial conditions' flags and the steps that did not converge to what it said (the warnings
// of an ungaged-inflow estimation among them), and keeps the lines it said in its message file;
// the preprocessor and the results writer store no flags.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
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
        // A line longer than the message lines goes on over the next, broken at a blank.
        for (std::size_t k = i + 2;
             k < lines.size() && s.line.find('(') != std::string::npos && s.line.back() != ')'; ++k)
            s.line += " " + lines[k];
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

// The output with its lines run together: a line longer than the message lines' width goes on
// over the next, broken at a blank.
std::string unwrapped(std::string out) {
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// The record of the model's file that the writer marked `mark`.
std::string record_of(const fixture::Model& m, const std::string& mark) {
    return std::to_string(fixture::write_model(m).marks.at(mark) + 1);
}

TEST(RunSummary, ASteadyRunCountsTheFlagsItsResultsHoldAndSaysWhatItSubstituted) {
    struct Case {
        const char* name;
        fixture::Model model;
        std::vector<std::string> said; // lines before the finish line, each a warning
        int flow_profile = 0;          // the profile whose flow is taken as said
        float flow_taken = 0;
    };
    fixture::Model se_dist = examples::prismatic();
    se_dist.options.se_dist = -5;
    fixture::Model third = examples::prismatic();
    third.options.b = 0.6;
    third.options.g = 0.5;
    fixture::Model exponents = examples::natural();
    exponents.friction.inline_weir = 2.5;
    exponents.friction.inline_gate = 1.5; // as the gates' exponent: not said
    exponents.friction.network = 0.5;
    fixture::Model bank = examples::prismatic();
    bank.reaches[0].nodes[3].section.bank_right = 600;
    const std::string options = record_of(se_dist, "options");
    const std::string friction = record_of(exponents, "friction");
    const std::string banks = record_of(bank, "node 4 banks");
    const Case cases[] = {
        {"split", examples::split(), {}},
        {"floodway", examples::floodway(), {}},
        {"lateral", examples::lateral_weir(), {}},
        {"natural", examples::natural(), {}},
        {"culvert", examples::culvert(), {}},
        {"bridge", examples::bridge(), {}},
        {"prismatic, a negative flow in profile 2",
         with_flow(examples::prismatic(), 2, -2500),
         {" Warning: profile 2 (Bankfull), node 1 (Prismatic Creek Main 5000): the flow -2500 is "
          "taken as 0.1"},
         2,
         0.1f},
        {"prismatic, a small negative flow in profile 1",
         with_flow(examples::prismatic(), 1, -50),
         {" Warning: profile 1 (Low flow), node 1 (Prismatic Creek Main 5000): the flow -50 is "
          "taken as 0.05"},
         1,
         0.05f},
        {"prismatic, a negative SE DIST",
         se_dist,
         {" Warning: record " + options +
          ", columns 9-16 of model.g01: SE DIST -5 is taken as 0.01, the least distance"}},
        {"prismatic, a supercritical residual given",
         third,
         {" Warning: record " + options +
          ", columns 81-88 of model.g01: the residual of a supercritical balance (field 11) 0.5 "
          "is taken as 0.2, a third of the subcritical one (field 6)"}},
        {"natural, an inline weir exponent and a network weight given",
         exponents,
         {" Warning: record " + friction +
              ", columns 49-56 of model.g01: the inline weir submergence exponent (field 7) 2.5 "
              "is taken as 1.5, the weirs' exponent (field 2)",
          " Warning: record " + friction +
              ", columns 41-48 of model.g01: the network weight (field 6) 0.5 is taken as 1, as "
              "every run but a post-processing one takes it"}},
        {"prismatic, a bank station beyond its section",
         bank,
         {" Warning: river station 3500 in reach Main of river Prismatic Creek, record " + banks +
          ", columns 57-64 of model.g01: the right bank station 600.00 is taken as 148.00, the "
          "last of the section's stations (0.00 to 148.00)"}},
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
            EXPECT_EQ(said.warnings, stored.warnings + long(c.said.size())) << said.line;
            EXPECT_EQ(said.notes, stored.notes) << said.line;
            EXPECT_NE(said.line.find("flagged at the nodes in model.O01"), std::string::npos)
                << said.line;
            // Each line once, however many profiles and nodes take the value.
            const std::string out = unwrapped(r.result.out);
            for (const std::string& line : c.said) {
                const std::size_t at = out.find(line);
                EXPECT_NE(at, std::string::npos) << r.result.out;
                if (at != std::string::npos) {
                    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << r.result.out;
                }
            }
            // The computation takes the flow said, at every node that the entry reaches.
            if (c.flow_profile > 0) {
                for (int n = 1; n <= r.file.nodes; ++n)
                    EXPECT_FLOAT_EQ(r.file.flow(n, c.flow_profile), c.flow_taken) << "node " << n;
            }
        }
}

// A tab in a file of fixed columns counts as one column and reads as a blank: the run says so
// once, naming the first line and column that hold one, and counts it; the values read are
// those of the columns (the manning line's tab stands where a blank stood, so the run's flows
// and stages are those of the model without it).
TEST(RunSummary, ATabInTheInputIsSaidOnceAndReadAsOneBlankColumn) {
    const fixture::Model m = examples::prismatic();
    const fixture::Written w = fixture::write_model(m);
    std::vector<std::string> lines = w.lines;
    // The lines after the marks: "     0.0   0.035", the first Manning n and where it starts.
    const int manning = w.marks.at("node 1 manning") + 1;
    for (int k : {manning, w.marks.at("node 2 manning") + 1}) {
        std::string& line = lines.at(std::size_t(k));
        ASSERT_EQ(line.substr(0, 8), "     0.0") << line;
        line[3] = '\t';
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        SCOPED_TRACE(program);
        const test_run::RunDir dir("run_summary_tab");
        std::ofstream(dir / "model.g01", std::ios::binary) << text;
        const auto r = test_run::run_program(program, dir.path(), {"model.g01"});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string said = " Warning: line " + std::to_string(manning + 1) +
                                 " of model.g01 holds a tab (column 4), read as one blank "
                                 "column; 2 lines hold tabs";
        const std::string out = unwrapped(r.out);
        const std::size_t at = out.find(said);
        EXPECT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(out.find("holds a tab", at + said.size()), std::string::npos) << r.out;
        const results_test::ResultsFile file((dir / "model.O01").string());
        const e2e::SteadyRun plain = e2e::run_steady(program, m, "run_summary_tab_plain");
        ASSERT_TRUE(plain.finished());
        const Summary with_tab = summary_of(r.out, "Finished Steady Flow Simulation");
        const Summary without = summary_of(plain.result.out, "Finished Steady Flow Simulation");
        EXPECT_EQ(with_tab.warnings, without.warnings + 1) << with_tab.line;
        ASSERT_EQ(file.nodes, plain.file.nodes);
        for (int n = 1; n <= file.nodes; ++n)
            for (int p = 1; p <= file.profiles; ++p) {
                EXPECT_EQ(file.ws(n, p), plain.file.ws(n, p)) << "node " << n << ", profile " << p;
                EXPECT_EQ(file.flow(n, p), plain.file.flow(n, p)) << "node " << n;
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
        bool unsettled;                 // steps that reach their iteration limit
        std::vector<std::string> said;  // warning lines, in the output and the message file
        std::vector<std::string> noted; // note lines likewise
    };
    fixture::Model hurried = examples::prismatic_flood();
    hurried.unsteady.max_iterations = 1;
    hurried.unsteady.z_tolerance = 1e-6;
    // Settings the run takes otherwise than given, and a flow of the initial conditions.
    fixture::Model taken = examples::prismatic_flood();
    taken.unsteady.error_limit = -5;
    taken.unsteady.q_tolerance = -1;
    taken.unsteady.warmup_dt = 5;
    taken.unsteady.profile_interval = "0MIN";
    taken.profiles[0].flows[0].flow = -1000;
    // An ungaged inflow to estimate at a gage that has no records, in one run: the estimation's
    // warnings are the run's.
    fixture::Model ungaged = examples::prismatic_flood();
    ungaged.unsteady.ungaged.iterations = 1;
    ungaged.unsteady.ungaged.areas = {{8, 0.5, {{1, 0, 99999, -99999, 3, 3, false, "West Creek"}}}};
    const Case cases[] = {
        {"levee", examples::levee_flood(), false, {}, {}},
        {"lake", examples::lake_flood(), false, {}, {}},
        {"prismatic, one iteration a step", hurried, true, {}, {}},
        {"prismatic, settings taken otherwise",
         taken,
         false,
         {"Warning: profile 1 (Initial), node 1 (Prismatic Creek Main 5000): the flow -1000 is "
          "taken as 0.1",
          "columns 27-34 of model.u01: the Error Limit -5 is taken as 10, the default that an "
          "error limit of 0 or less takes",
          "columns 27-34 of model.u01: the Flow Tolerance -1 is taken as 0: no flow test, as a "
          "flow tolerance of 0 or less asks",
          "columns 27-34 of model.u01: the Warm-up Time Step 5 is taken as 0.01666667, the "
          "computation interval (1MIN): a warm-up step is at most the interval"},
         {"Note: the profile interval is '0MIN': the run writes no instantaneous profiles, only "
          "the maximum profiles at its end."}},
        {"prismatic, an ungaged inflow at a gage without records",
         ungaged,
         false,
         {"Warning: ungaged area 1 has no observed series at its gage node: its inflow is not "
          "estimated.",
          "Warning: the inflow estimate of ungaged area 1 (West Creek) did not converge in 1 run"},
         {}},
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
        EXPECT_EQ(run.warnings, initial.warnings + listed + long(c.said.size())) << run.line;
        EXPECT_EQ(run.notes, initial.notes + long(c.noted.size())) << run.line;
        // What the run says stands in its message file too, once.
        const std::string out = unwrapped(s.unsteady.out);
        const std::string messages = e2e::file_text(dir / "model.bco");
        for (const auto* lines : {&c.said, &c.noted})
            for (const std::string& line : *lines) {
                EXPECT_NE(out.find(line), std::string::npos) << s.unsteady.out;
                const std::size_t at = messages.find(line);
                EXPECT_NE(at, std::string::npos) << messages;
                if (at != std::string::npos) {
                    EXPECT_EQ(messages.find(line, at + 1), std::string::npos) << messages;
                }
            }
        EXPECT_NE(run.line.find("flagged at the nodes of the initial conditions in model.IC.O01"),
                  std::string::npos)
            << run.line;
        const long said = long(c.said.size() + c.noted.size());
        if (said > 0) {
            EXPECT_NE(run.line.find(", " + std::to_string(said) + " said above)"),
                      std::string::npos)
                << run.line;
        }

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
