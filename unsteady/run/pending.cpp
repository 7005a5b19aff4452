#include "unsteady/run/pending.hpp"

#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/step_results.hpp"

#include <string>

namespace {
constexpr std::string_view DATA = "the unsteady input and model data";
constexpr std::string_view SOLVER = "the unsteady network solver";

[[noreturn]] void missing(std::string_view part, std::string_view routine) {
    STOP_ON_ERROR("Not built yet: " + std::string(part) + " (" + std::string(routine) + ")");
}
} // namespace

void rp_date_trigger(int&, int&, int&, Real&) {
    missing(SOLVER, "the date of pump-rule triggers (RP_UN_GET_DATE_TRIG)");
}
void rp_flow_stage_trigger(int, Real&, Real&) {
    missing(SOLVER, "the flow and stage of pump-rule triggers (RP_UN_GET_Q_WSEL_TRIG)");
}
R8 lookback_current_value(int) {
    missing(DATA, "rule look-back values");
}

void set_node_results_missing() {
    missing(DATA, "node results");
}

float groundwater_flux(int) {
    missing(DATA, "groundwater connections");
}
void set_groundwater_level(int, float) {
    missing(DATA, "groundwater connections");
}
LargestChanges solver_largest_changes() {
    missing(SOLVER, "largest changes");
}
