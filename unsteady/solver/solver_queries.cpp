/*
 * Answers questions about the last solve by reading the solver's shared stores, changing none of
 * them itself.
 */
#include "unsteady/solver/solver_queries.hpp"

#include "tablefile/ibc_records.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/storage_areas.hpp"

bool solver_trouble() {
    return UN_SOLVER::flags().unstable_iteration;
}
bool solver_detailed_output() {
    return UN_SOLVER::flags().detailed_now;
}
bool solver_unstable() {
    return UN_SOLVER::flags().run_failed;
}
float solver_instability_value() {
    return static_cast<float>(UN_SOLVER::flags().failure_time);
}
float point_flow(int k) {
    const auto& m = MOD_CCOMP::store();
    // A number outside 1 to NXS gives zero flow instead of indexing Q_N; node_flow relies on this,
    // passing on its looked-up section unchecked.
    return k >= 1 && k <= m.NXS ? static_cast<float>(m.Q_N(k)) : 0.0f;
}
float node_flow(int node) {
    return point_flow(section_if_any(node));
}
int connection_count() {
    return PAVO_IBC::store().NIB;
}
// SAVOL_AREA also yields an area, dropped here; the caller's table position is left untouched.
Real SAVOL(int storage_area, double stage, std::int32_t& /*table_position*/) {
    Real area = 0;
    return SAVOL_AREA(storage_area, static_cast<Real>(stage), area);
}
