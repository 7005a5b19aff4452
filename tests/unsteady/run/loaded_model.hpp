// An unsteady model loaded in the test process the way the unsteady program loads it: the
// model's geometry file and flow data written into a directory of their own, the geometry
// preprocessor run on them (a child process), then the run's files opened and the model, its
// property tables and its unsteady records read there (OPENFILES, PAVOREAL). The working
// directory is the model's directory while the object lives.
#pragma once

#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/stop_capture.hpp"
#include "tablefile/ibc_records.hpp"
#include "tests/support/program_run.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/table_reader.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/solver/skyline.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef FENDLE_PROGRAM
namespace uns_test {

namespace fs = std::filesystem;

class LoadedModel {
public:
    explicit LoadedModel(const fixture::Model& m) : dir_("uns_loaded"), home_(fs::current_path()) {
        if (!fixture::write_file(m, (dir_ / "model.x01").string(), (dir_ / "model.u01").string())) {
            why = "the model could not be written";
            return;
        }
        const test_child::Result f =
            test_run::run_program(FENDLE_PROGRAM, dir_.path(), {"model.x01"}, 60.0);
        if (!f.exited || f.status != 0) {
            why = "the geometry preprocessor failed: " + f.out + f.err;
            return;
        }
        fs::current_path(dir_.path());
        rt::close_all_units();
        rt::reset_all_modules();
        plat::reset_worker_state();
        plat::set_arguments(std::vector<std::string>{"model.c01", "u01"});
        install_unsteady_data_hooks();
        US_STATE::install_accounting_totals();
        const auto stop = shell_test::run_to_stop([] {
            JobControl& job = PAVO_RUN::data().job;
            OPENFILES(job);
            PAVOREAL(job);
            MOD_PREV_ALLOC(MOD_CCOMP::store().NXS);
        });
        if (stop) {
            why = "the model did not load:";
            for (const std::string& l : stop->lines) why += " " + l;
            for (const std::string& l : shell_test::shown_lines()) why += " | " + l;
            return;
        }
        ok = true;
    }
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;
    ~LoadedModel() {
        rt::close_all_units();
        plat::reset_worker_state();
        fs::current_path(home_);
    }

    // The message file as written so far.
    // The message file, under its temporary name while the run has not passed its start.
    std::string messages() const {
        rt::flush_units();
        const fs::path partial = dir_ / rt::partial_name("model.bco");
        std::ifstream in(fs::exists(partial) ? partial : dir_ / "model.bco");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const fs::path& dir() const { return dir_.path(); }

    bool ok = false;
    std::string why;

private:
    test_run::RunDir dir_;
    fs::path home_;
};

} // namespace uns_test
#endif
