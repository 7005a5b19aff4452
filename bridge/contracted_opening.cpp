#include "bridge/contracted_opening.hpp"

#include "bridge/bridge_driver.hpp"
#include "profile/network.hpp"
#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "shell/mod_writ.hpp"
#include "xsection/critical_depth.hpp"

void B_D_C_SS(BridgeRecords& b, Real WS1, Fix1<Real, 2>& pair) {
    (void)b;
    (void)WS1;
    (void)pair;
}

void B_D_CO(BridgeRecords& b) {
    b.comp.contracted_blocked = true;
}
