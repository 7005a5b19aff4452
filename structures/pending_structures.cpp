// Structure computations that are not built yet: lateral structures, pump stations and the
// operation rules. Each stops the run naming what is missing; none returns as if it had
// worked.
#include "shell/mod_writ.hpp"
#include "structures/gate_operation.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/network_flows.hpp"

#include <string>

namespace {
[[noreturn]] void pending(const char* capability, const char* routine) {
    mwr_fatal({std::string("The ") + capability + " is not built yet: " + routine});
}
// Lateral structures, pump stations and operation rules.
constexpr const char* LATERAL = "structure and rule computation";
constexpr const char* PUMPS = LATERAL;
constexpr const char* RULES = LATERAL;
} // namespace

void R_TABLE_GET(JobControl&, Real, Span1<Real>, int) {
    pending(RULES, "R_TABLE_GET");
}
void MLAT_BEG(int, NodeRecord&, int) {
    pending(LATERAL, "MLAT_BEG");
}
void MLW_Q_T(JobControl&, bool, RegimeRecords&, MSG_FLAGS&, bool&) {
    pending(LATERAL, "MLW_Q_T");
}
void LW_EXCHANGE(int, LateralExchange&) {
    pending(LATERAL, "LW_EXCHANGE");
}
void PUMP_EXCHANGE(int, PumpExchange&) {
    pending(PUMPS, "PUMP_EXCHANGE");
}
void PUMP(JobControl&, Vec1<PumpWork>&, bool, bool&) {
    pending(PUMPS, "PUMP");
}
