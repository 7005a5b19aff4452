/*
 * Holds the solver's shared message context and run flags, with the small helpers that set them
 * and write reports. Assembly and reduction steps name themselves and their location here, and a
 * report reads those names back later.
 */
#include "unsteady/solver/solver_state.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"

#include <cmath>
#include <string>

rt::ModuleStore<MOD_DEBUG::Store> MOD_DEBUG::store;

void SET_NAME(std::string_view text) {
    MOD_DEBUG::store().step_name = text;
}
void SET_NAMEB(std::string_view text) {
    MOD_DEBUG::store().location = text;
    // Clearing the section lets the new text win, since solver_location prefers a section number
    // above 0.
    MOD_DEBUG::store().location_section = 0;
}
std::string solver_location() {
    const MOD_DEBUG::Store& d = MOD_DEBUG::store();
    if (d.location_section > 0) return Text<80>(section_location(d.location_section)).str();
    return d.location.str();
}
void SET_ITER(int iteration) {
    MOD_DEBUG::store().iteration = iteration;
}

rt::ModuleStore<UN_SOLVER::Flags> UN_SOLVER::flags;

rt::ModuleStore<UN_ITER::Store> UN_ITER::store;

bool rules_read_sections() {
    return MOD_DATA.RULE_SET.size() > 0 || MOD_DATA.RULE_LOOKBACK.size() > 0;
}

std::string step_time_text() {
    const auto& f = UN_SOLVER::flags();
    Text<4> mil;
    HOURS_TO_MIL(static_cast<float>(f.time_of_day), mil);
    return rt::format("(A,3X,A)", f.date_text.str(), mil.str());
}

bool LRICLOSE(Real value, Real interval, Real tolerance) {
    // With no interval the only multiple is zero, which also avoids dividing by it.
    if (interval == 0) return std::fabs(value) < tolerance;
    const double k = std::round(static_cast<double>(value) / interval); // halves away from zero
    // For value 7.45, interval 2.5 and tolerance 0.1, k is 3 and the distance 0.05, so the result
    // is true.
    return std::fabs(k * interval - value) < tolerance;
}

void UN_SOLVER::fail_run_at_this_step() {
    Flags& f = flags();
    f.run_failed = true;
    f.failure_time = f.time;
    f.detailed_output = false;
    // The limit is zeroed in the shared settings, so it outlasts this step.
    MOD_UN_SETTINGS::store().max_iterations = 0;
}

void un_message(std::string_view text) {
    if (rt::unit_is_open(UNSTEADY_MESSAGE_UNIT))
        rt::write_list(UNSTEADY_MESSAGE_UNIT, std::string(text));
}
