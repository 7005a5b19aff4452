/*
 * Stands in for the two groundwater routines: a call to either ends the run with a message naming
 * the part and the data it belongs to.
 */
#include "unsteady/run/pending.hpp"

#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/step_results.hpp"

#include <string>

namespace {
constexpr std::string_view DATA = "the unsteady input and model data";

[[noreturn]] void missing(std::string_view part, std::string_view routine) {
    STOP_ON_ERROR("Not built yet: " + std::string(part) + " (" + std::string(routine) + ")");
}
} // namespace

float groundwater_flux(int) {
    missing(DATA, "groundwater connections");
}
void set_groundwater_level(int, float) {
    missing(DATA, "groundwater connections");
}
