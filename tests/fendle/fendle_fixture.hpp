// Running the geometry preprocessor's worker routine inside a test: the model is written to a
// directory of the run's own, the process works there while GEZO runs (the crash marker and the
// table file land there), and every module the run touches starts from its start state. A fatal
// stop is caught; the modules keep what the run left for the test to look at.
#pragma once

#include "fendle/gezo_run.hpp"
#include "fendle/gezo_ui.hpp"
#include "fendle/ibc_convert.hpp"
#include "fendle/reach_connections.hpp"
#include "fendle/skyline.hpp"
#include "input/read_frame.hpp"
#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/stop_capture.hpp"
#include "tablefile/ibc_records.hpp"
#include "tests/fendle/table_reader.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fendle_test {

inline void reset_all() {
    for (int u : {15, 22, 23, 33, 81, 10}) rt::close_unit(u);
    rt::reset_all_modules();
    plat::reset_worker_state();
}

struct Run {
    std::unique_ptr<test_run::RunDir> dir;
    std::optional<plat::WorkerStop> stop; // how the run ended when GEZO did not return
    std::vector<std::string> shown;       // message lines shown during the run
    std::string input, table;             // paths of the input and table files
    bool finished() const { return !stop.has_value(); }
    std::vector<std::string> fatal_lines() const {
        return stop && stop->outcome == plat::Outcome::FatalStop ? stop->lines
                                                                 : std::vector<std::string>{};
    }
    bool marker_left() const {
        return std::filesystem::exists(dir->path() / std::string(GEZO_CRASH_MARKER));
    }
    table_file::TableFile table_file() const { return table_file::read(table); }
};

// Runs GEZO on the model, written as NAME in a fresh directory.
inline Run run_model(const fixture::Model& m, const std::string& name = "model.x01") {
    reset_all();
    Run r;
    r.dir = std::make_unique<test_run::RunDir>("fendle_test");
    r.input = (r.dir->path() / name).string();
    EXPECT_TRUE(fixture::write_file(m, r.input));
    r.table = table_file_name(r.input);
    plat::set_arguments(std::vector<std::string>{r.input});
    // The run works in its directory; the test's own is restored however the run ends.
    struct Within {
        std::filesystem::path here = std::filesystem::current_path();
        explicit Within(const std::filesystem::path& there) {
            std::filesystem::current_path(there);
        }
        ~Within() { std::filesystem::current_path(here); }
    };
    {
        const Within within(r.dir->path());
        r.stop = shell_test::run_to_stop([] { GEZO(); });
    }
    r.shown = shell_test::shown_lines();
    for (int u : {15, 22, 33}) rt::close_unit(u);
    return r;
}

} // namespace fendle_test
