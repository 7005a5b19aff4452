// A step done again starts from the state it started from, whole: nothing a failed try changed
// (a pump it switched, a gate it moved, a breach it grew, the slices it took, output and
// accounted before it failed) reaches the try that is taken.
//
// Each structure kind of the options table runs twice, with the time-slicing switch on and a
// slice limit of four slices of 15 s in each one-minute step:
// - its tries failing: every try with fewer slices than the limit fails at its last slice (the
//   whole step, then the second of two slices, after the first was taken, output and accounted),
//   and the step is taken at the limit, in four slices;
// - every step cut into the four slices at once (a slicing window of 15 s), no try failing.
// The program's files of the two runs are the same bit for bit: the computation-level file (the
// state of every section and storage area at every slice), the scratch files (hydrographs, the
// structures' records, profiles) and the volume accounting.
#include "tests/e2e/options_models.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/program_run.hpp"

#include "profile/passes/engine_services.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "shell/kaj_win.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/time_state.hpp"
#include "unsteady/run/pavo_ui.hpp"
#include "unsteady/run/time_step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef FENDLE_PROGRAM

namespace {

namespace fs = std::filesystem;
using namespace options_models;

constexpr int DAY = 24 * 60; // minutes
// Iterations never reach the threshold: the only tries that fail are those made to fail.
constexpr int NO_THRESHOLD = 99;

// The system's solve, and the solve of the run whose tries fail: a try with fewer slices than
// the limit fails at its last slice, the one that ends the step.
void (*system_solve)(StepValues&, bool&) = nullptr;
void failing_solve(StepValues& v, bool& first_step) {
    system_solve(v, first_step);
    const MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    const double interval = computation_interval();
    const bool coarser = tm.level_step * tm.slice_limit > interval * (1 + 1e-6);
    const double steps = tm.t_next / interval;
    const bool ends_step = std::fabs(steps - std::round(steps)) < 1e-6;
    if (tm.slicing && tm.t_next > 1e-9 && coarser && ends_step) v.trouble = true;
}

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The volume accounting table at the end of the message file (without the run's time after it).
std::string accounting(const std::string& messages) {
    const std::size_t at = messages.find("Volume Accounting");
    if (at == std::string::npos) return {};
    return messages.substr(at, messages.find("CPU TIME", at) - at);
}

struct Outputs {
    std::string why;                                        // empty when the run finished
    std::vector<std::pair<std::string, std::string>> files; // name, content
    std::string accounting;
    int failed_tries = 0; // each says so on the screen, as a try the solver found unstable
};

// The model through the geometry preprocessor, then the unsteady program in a child of the
// test process, its tries failing or not.
Outputs run(const fixture::Model& m, const std::vector<std::pair<std::string, std::string>>& extra,
            const std::string& tag, bool failing) {
    Outputs r;
    const test_run::RunDir dir("uns_redo_" + tag);
    for (const auto& [name, text] : extra) std::ofstream(dir / name) << text;
    if (!fixture::write_file(m, (dir / "model.x01").string(), (dir / "model.u01").string())) {
        r.why = "the model could not be written";
        return r;
    }
    const test_child::Result f =
        test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"}, 60.0);
    if (!f.exited || f.status != 0) {
        r.why = "the geometry preprocessor failed: " + f.out + f.err;
        return r;
    }
    test_child::Child child([&] {
        rt::reset_all_modules();
        install_engine_services();
        if (chdir(dir.path().c_str()) != 0) return 126;
        system_solve = US_STEP::services().solve;
        if (failing) US_STEP::services().solve = failing_solve;
        std::string a0 = "unsteady", a1 = "model.c01", a2 = "u01";
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        return WinMain(unsteady_variant(), 3, argv);
    });
    const test_child::Result u = child.wait(120.0);
    if (!u.exited || u.status != 0) {
        r.why = "the run failed (status " + std::to_string(u.status) + "): " + u.out + u.err;
        return r;
    }
    for (const char* name : {"model.hyd01", "scratch.001", "scratch.002", "scratch.003",
                             "scratch.004", "scratch.012", "scratch.023"})
        r.files.push_back({name, file_text(dir / name)});
    r.accounting = accounting(file_text(dir / "model.bco"));
    for (std::size_t at = 0;
         (at = u.out.find("Solution solver went unstable", at)) != std::string::npos; ++at)
        ++r.failed_tries;
    return r;
}

struct Kind {
    const char* name;
    fixture::Model (*model)();
    int steps = MINUTES; // of one minute
    std::vector<std::pair<std::string, std::string>> files = {};
};

// The slicing of both runs: the switch on, a slice limit of four 15-s slices, no threshold;
// the reference cuts every step at once by a window.
fixture::Model with_slicing(fixture::Model m, bool window) {
    m = sliced(std::move(m), window ? Slicing::time_window : Slicing::iteration_trouble);
    m.unsteady.window[1] = 1000; // hours: past the end of every run
    m.unsteady.slice_iterations = NO_THRESHOLD;
    m.unsteady.min_slice_step = SLICE_HOURS;
    m.unsteady.binary = true;
    return m;
}

void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

// The rule line of an operand: A x + B with x the value of row ROW.
std::string operand(double A, int row, double B) {
    return rt::format("(8X,L8,F8.1,L8,F8.0,L8,F8.0,L8,F8.1,L8,F8.1)", true, A, true, double(row),
                      false, 0.0, false, 0.0, true, B);
}
// The rule lines of row ROW, which gets VARIABLE of KIND at NODE as the step before left it and
// goes on to the next row: a solution variable by its third time-level selector, a cross
// section's by none of the three.
std::vector<std::string> get_before(int row, const std::string& kind, const std::string& variable,
                                    int node) {
    const bool third = kind == "Solution";
    return {rt::format("(4X,I4,2I8,6L8,A)", row, row + 1, row + 1, false, true, false, false, false,
                       false, ""),
            rt::format("(A32,A32,2I8,A12)", fixture::rule_field(kind, 32),
                       fixture::rule_field(variable, 32), 0, node, fixture::rule_field("", 12)),
            rt::format("(8L8,2F8.0)", false, false, false, false, false, false, false, third, 0.0,
                       0.0)};
}
// The mill dam (node 4) asked by its rules for a total flow worked out from what the step
// before left: the pool's stage there (node 3), or the solver's step, iteration count and
// largest stage change there (900 cfs, and some 40 cfs for a step of 15 s, 5 cfs an iteration,
// 100 cfs a foot of change).
fixture::Model mill_dam_asked_by(bool solution) {
    fixture::Model m = examples::mill_dam_under_rules(900, 0.2);
    std::vector<std::string> lines;
    auto add = [&](const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
    };
    const std::string desired =
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Inline Structures", 32),
                   fixture::rule_field("Structure.Total Flow (Desired)", 32), 0, 4,
                   fixture::rule_field("", 12));
    if (solution) {
        for (int r = 1; r <= 3; ++r)
            add(get_before(r, "Solution",
                           r == 1   ? "Time Step"
                           : r == 2 ? "Iteration Number"
                                    : "WS Error Max",
                           0));
        const std::string plus = rt::format("(4L8)", true, false, false, false);
        add({rt::format("(4X,A4,2I8,6L8,A)", "   4", 5, 5, false, false, false, false, true, false,
                        ""),
             rt::format("(2I8)", 3, 0), operand(10000, 1, 0), plus, operand(5, 2, 0), plus,
             operand(100, 3, 0)});
        add({fixture::rule_row_header("   5", 0, 0, false, true), desired, operand(1, 4, 900)});
        m.unsteady.rule_sets[0].rows = 5;
    } else {
        add(get_before(1, "Cross Sections", "WS Elevation", 3));
        add({fixture::rule_row_header("   2", 0, 0, false, true), desired,
             operand(200, 1, 900 - 200 * 106.0)});
        m.unsteady.rule_sets[0].rows = 2;
    }
    m.unsteady.rule_sets[0].lines = lines;
    return m;
}

class StepRedo : public ::testing::TestWithParam<Kind> {};

TEST_P(StepRedo, FailedTriesLeaveNoTrace) {
    const Kind& k = GetParam();
    const fixture::Model m = k.model();
    const Outputs at_once =
        run(with_slicing(m, true), k.files, std::string(k.name) + "_window", false);
    ASSERT_EQ(at_once.why, "");
    const Outputs redone =
        run(with_slicing(m, false), k.files, std::string(k.name) + "_redone", true);
    ASSERT_EQ(redone.why, "");
    // Two tries fail in every step: the whole step, and the two slices at the second.
    EXPECT_EQ(at_once.failed_tries, 0);
    EXPECT_EQ(redone.failed_tries, 2 * k.steps);
    ASSERT_FALSE(at_once.files.front().second.empty()) << "no computation-level file";
    for (std::size_t i = 0; i < at_once.files.size(); ++i) {
        const std::string &a = at_once.files[i].second, &b = redone.files[i].second;
        std::size_t first = 0;
        while (first < std::min(a.size(), b.size()) && a[first] == b[first]) ++first;
        EXPECT_TRUE(a == b) << at_once.files[i].first << ": " << a.size() << " and " << b.size()
                            << " bytes, first difference at byte " << first;
    }
    EXPECT_FALSE(at_once.accounting.empty());
    EXPECT_EQ(redone.accounting, at_once.accounting);
}

const Kind KINDS[] = {
    {"inline_gate_elevation", [] { return with_sluice(false, false); }},
    {"inline_gate_rules", [] { return with_sluice(false, true); }},
    {"lateral_gate_elevation", [] { return with_sluice(true, false); }},
    {"lateral_gate_rules", [] { return with_sluice(true, true); }},
    {"breach", breaching_levee},
    {"pump", pumped_sump},
    {"tunnel", tunnel, MINUTES, {{"arch_shapes.txt", tunnel_model::shape_table()}}},
    {"navigation_dam", navigation_dam},
    {"storage_area", spilling_levee},
    // A day of the examples' models: rules that count the steps in a value of their own, rules
    // that read the history of a stage, pump rules, a lake and a levee to a storage area.
    {"rules_counting_steps", examples::mill_dam_counting_steps, DAY},
    {"rules_looking_back", examples::mill_dam_looking_back, DAY},
    {"rules_reading_the_stage_before", [] { return mill_dam_asked_by(false); }, DAY},
    {"rules_reading_the_solution_before", [] { return mill_dam_asked_by(true); }, DAY},
    {"mill_dam", examples::mill_dam_flood, DAY},
    {"pump_rules", examples::pump_storm, DAY},
    {"lake", examples::lake_flood, DAY},
    {"levee", examples::levee_flood, DAY},
};

INSTANTIATE_TEST_SUITE_P(Kinds, StepRedo, ::testing::ValuesIn(KINDS),
                         [](const ::testing::TestParamInfo<Kind>& i) { return i.param.name; });

} // namespace

#endif
