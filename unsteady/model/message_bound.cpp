/*
 * Counts the lines written to one unit while the steps run, and lets each through or holds it
 * back. start registers the gate on the unit and finish takes it off; in between, the gate keeps
 * its counts in one shared record and begins a new count whenever the solver's next time level
 * changes. Lines held back are only counted, and a note gives their number later.
 */
#include "unsteady/model/message_bound.hpp"

#include "runtime/units.hpp"
#include "unsteady/model/time_state.hpp"

#include <cstdio>
#include <string>

namespace MESSAGE_BOUND {

namespace {

void reset() {
    if (data().active) rt::set_record_gate(data().unit, nullptr);
    data() = Module{};
}
rt::ModuleReset registered{reset};
Module module;

std::string hours_text(double t) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", t);
    return b;
}

// The line that tells what a step left out (written through the gate, which lets it pass).
void tell_step(int unit) {
    Module& m = module;
    if (m.step_left == 0) return;
    if (m.in_run < RUN_LINES) {
        rt::write_record_text(unit, "   (" + std::to_string(m.step_left) +
                                        " more lines of the step ending at " +
                                        hours_text(m.step_left_at) +
                                        " hours are left out of this file: a step writes at most " +
                                        std::to_string(STEP_LINES) + ")");
        ++m.in_run;
    }
    m.step_left = 0;
}

bool gate(int unit) {
    Module& m = module;
    const double step = MOD_US_TIME::data().t_next;
    if (step != m.step) {
        tell_step(unit);
        m.step = step;
        m.in_step = 0;
    }
    // The run's bound is tested first, so a line past both bounds counts for the run and not for
    // the step.
    if (m.in_run >= RUN_LINES) {
        ++m.run_left;
        return false;
    }
    // A step of 1250 lines writes 1000 and leaves 250 to count; its time is kept because the note
    // comes after the step has changed.
    if (m.in_step >= STEP_LINES) {
        ++m.step_left;
        m.step_left_at = step;
        return false;
    }
    ++m.in_step;
    ++m.in_run;
    return true;
}

} // namespace

Module& data() {
    return module;
}

void start(int unit) {
    reset();
    Module& m = module;
    m.unit = unit;
    m.active = true;
    m.step = MOD_US_TIME::data().t_next;
    rt::set_record_gate(unit, gate);
}

void finish() {
    Module& m = module;
    if (!m.active) return;
    // The gate comes off first, so the closing notes are not held back by it.
    rt::set_record_gate(m.unit, nullptr);
    m.active = false;
    tell_step(m.unit);
    if (m.run_left > 0)
        rt::write_record_text(m.unit, "   (" + std::to_string(m.run_left) +
                                          " more lines of the time steps are left out of this "
                                          "file: a run writes at most " +
                                          std::to_string(RUN_LINES) + ")");
}

} // namespace MESSAGE_BOUND
