// Distribution of a computed section's flow over vertical slices between given stations.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// Fills the flow-distribution output of RES from its state flows and property slices and the
// boundaries QD_STA of XS: per slice its share of the flow, flow, areas, perimeters,
// conveyance, hydraulic depth and velocity (UNSET where the slice holds no water). A property
// slice outside the first and last boundaries belongs to no slice.
void Q_DISTRB(const XS_WORK& xs, XS_RESULT& res);

namespace MOD_QDIST {
struct Store {
    Fix1<Real, QD_SLICE_MAX> TW{}; // top width per slice
    Fix1<Real, 4> KS{};            // conveyance of the whole section and the subsections
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_QDIST
