#include "unsteady/run/pending.hpp"

#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/step_results.hpp"

#include <string>

namespace {
constexpr std::string_view DATA = "the unsteady input and model data";
constexpr std::string_view SOLVER = "the unsteady network solver";
constexpr std::string_view RESULTS = "the unsteady results and volume accounting";

[[noreturn]] void missing(std::string_view part, std::string_view routine) {
    STOP_ON_ERROR("Not built yet: " + std::string(part) + " (" + std::string(routine) + ")");
}
} // namespace

R8 lookback_current_value(int) {
    missing(DATA, "rule look-back values");
}
void CHECK_BCKWTR() {
    missing(DATA, "CHECK_BCKWTR");
}
void RESTART_OUTPUTS() {
    missing(RESULTS, "rewinding the hydrograph output");
}

void set_node_results_missing() {
    missing(DATA, "node results");
}
void copy_prev_structures() {
    missing(DATA, "gate and pump states");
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

void REPORT_CONNECTIONS(std::int32_t, float, bool) {
    missing(SOLVER, "REPORT_CONNECTIONS");
}

void WR_HY() {
    missing(RESULTS, "WR_HY");
}
void PAVO_INIT() {
    missing(RESULTS, "PAVO_INIT");
}
void WRJOB() {
    missing(RESULTS, "WRJOB");
}
void HPLOTD(std::string_view) {
    missing(RESULTS, "HPLOTD");
}
void WRITE_PROF(int, int, int) {
    missing(RESULTS, "WRITE_PROF");
}
void WRITE_MAXIMUMS_FILE() {
    missing(RESULTS, "WRITE_MAXIMUMS_FILE");
}
void HDF_HEADER_FINAL(bool, float) {
    missing(RESULTS, "HDF_HEADER_FINAL");
}
void UNSTEADY_FLOW_END() {
    missing(RESULTS, "UNSTEADY_FLOW_END");
}
void INFLOW_ACCOUNTING() {
    missing(RESULTS, "INFLOW_ACCOUNTING");
}
void STARTING_VOLUME() {
    missing(RESULTS, "STARTING_VOLUME");
}
void QW_WRITE_TO_BIN(float, std::int32_t, std::int32_t, float) {
    missing(RESULTS, "QW_WRITE_TO_BIN");
}
void W_DIAGNOSTICS(float, std::int32_t) {
    missing(RESULTS, "W_DIAGNOSTICS");
}
void U_TOV() {
    missing(RESULTS, "U_TOV");
}
