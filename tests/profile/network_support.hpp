// Whole steady runs for the tests of the network passes: a model written by the model writer
// into a directory of its own, the steady program's entry run on it in a forked child (with
// the tests' critical-depth search), and its results file read back by the test's own reader.
#pragma once

#include "profile/passes/profile_loop.hpp"
#include "profile_fixture.hpp"
#include "results_reader.hpp"
#include "runtime/module_store.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "steady/steady_run.hpp"
#include "steady/steady_ui.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace network_test {

namespace fs = std::filesystem;

struct ModelRun {
    test_child::Result result;
    results_test::ResultsFile file{""};
    bool ok() const { return result.exited && result.status == 0 && file.ok(); }
    // Whether standard output holds these lines one after the other.
    bool shows(const std::vector<std::string>& lines) const {
        std::string block;
        for (const std::string& l : lines) block += l + "\n";
        return result.out.find(block) != std::string::npos;
    }
};

inline ModelRun run_model(const fixture::Model& m) {
    static int counter = 0;
    const fs::path dir =
        fs::temp_directory_path() /
        ("profile_network_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!fixture::write_file(m, (dir / "model.g01").string())) ADD_FAILURE() << "model not written";
    test_child::Child child([&] {
        rt::reset_all_modules();
        if (chdir(dir.c_str()) != 0) return 99;
        std::string a0 = "steady", a1 = "model.g01";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        return WinMain(steady_variant(), 2, argv);
    });
    ModelRun r;
    r.result = child.wait(120.0);
    r.file = results_test::ResultsFile((dir / "model.O01").string());
    fs::remove_all(dir);
    return r;
}

// Points of a channel of the test fixture at bed elevation `bed`.
inline std::vector<fixture::Point> channel_points(const profile_test::Channel& c, double bed) {
    const double w = c.m * c.height;
    return {{0, bed + c.height}, {w, bed}, {w + c.b, bed}, {2 * w + c.b, bed + c.height}};
}

// A reach of `count` prismatic sections `spacing` apart on slope `slope`, its downstream
// section at `bed_ds`; nodes from upstream to downstream, stations counting down.
inline fixture::Reach prismatic_reach(const std::string& river, const std::string& name,
                                      const profile_test::Channel& c, int count, double spacing,
                                      double slope, double bed_ds, int first_station = 0) {
    fixture::Reach r;
    r.river = river;
    r.reach = name;
    for (int k = 0; k < count; ++k) {
        const int from_ds = count - 1 - k;
        const double bed = bed_ds + from_ds * spacing * slope;
        const double len = k == count - 1 ? 0 : spacing;
        const std::string station = std::to_string(first_station + int(from_ds * spacing));
        r.nodes.push_back(fixture::section(station, {len, len, len}, channel_points(c, bed),
                                           {{0, c.n}}, 0, 2 * c.m * c.height + c.b));
    }
    return r;
}

// A model of the given reaches with options for tolerance `tol` and flows per profile
// (each a list of (flow, node) entries).
inline fixture::Model model(std::vector<fixture::Reach> reaches,
                            std::vector<fixture::Profile> profiles, double tol = 0.01) {
    fixture::Model m;
    m.title = "Profile computation test";
    m.reaches = std::move(reaches);
    m.profiles = std::move(profiles);
    m.options.a = tol;
    m.options.b = 0.3;
    m.options.c = 0.01;
    m.options.ntrials = 40;
    m.coefficients = {{0.1, 0.3, 0}};
    m.friction.method = 1;
    return m;
}

} // namespace network_test
