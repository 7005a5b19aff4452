// Test support for the computation's tests, which run without a program window: the message
// lines shown meanwhile, and the stop (fatal stop or finish with an error text) that ends a
// piece of computation.
//
//     rt::reset_all_modules();
//     EXPECT_EQ(shell_test::fatal_lines([&] { READ_SIZ(job, log); }),
//               (std::vector<std::string>{"File:", "x.g01", "Not Found"}));
#pragma once

#include "platform/worker.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/mod_writ.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell_test {

// Lines shown with MWR_LINE (and mwr_show) since the last clear, without trailing blanks.
inline const std::vector<std::string>& shown_lines() {
    return KAJAPP::unattached_lines();
}
inline void clear_shown_lines() {
    KAJAPP::unattached_lines().clear();
}

// Runs body; returns the stop that ended it, or nothing when it returned.
template <class F> std::optional<plat::WorkerStop> run_to_stop(F&& body) {
    try {
        std::forward<F>(body)();
    } catch (const plat::WorkerStop& stop) {
        return stop;
    }
    return std::nullopt;
}

// The message lines (without trailing blanks) of the fatal stop that ended body; empty when
// body returned or ended otherwise.
template <class F> std::vector<std::string> fatal_lines(F&& body) {
    auto stop = run_to_stop(std::forward<F>(body));
    if (stop && stop->outcome == plat::Outcome::FatalStop) return stop->lines;
    return {};
}

// The message module, the user-interface link and the window layer alone back to their start
// state, for a test that has set a model up and wants the messages of what follows: the
// registry's reset (rt::reset_all_modules()) would empty the model too.
inline void reset_shell() {
    MWR::data() = MWR::Module{};
    KAJAPP::reset();
    KAJWIN::reset();
}

} // namespace shell_test
