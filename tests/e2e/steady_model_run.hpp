// One run of a steady program on a model, with its results file read back by the test's own
// reader of the file's layout.
#pragma once

#include "tests/profile/results_reader.hpp"
#include "tests/support/program_run.hpp"

#include <string>

namespace e2e {

struct SteadyRun {
    test_child::Result result;
    results_test::ResultsFile file{""};
    // The run ended normally and left a results file.
    bool finished() const {
        return result.exited && result.status == 0 && file.ok() &&
               result.out.find("Finished Steady Flow Simulation") != std::string::npos;
    }
};

// Runs `program` on the model in a directory of its own (named after `tag`), which is removed
// once the results file has been read.
inline SteadyRun run_steady(const std::string& program, const fixture::Model& m,
                            const std::string& tag) {
    const test_run::RunDir dir(tag);
    SteadyRun r;
    r.result = test_run::run_model(program, dir, m);
    r.file = results_test::ResultsFile((dir / "model.O01").string());
    return r;
}

} // namespace e2e
