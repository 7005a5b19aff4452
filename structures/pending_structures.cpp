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
