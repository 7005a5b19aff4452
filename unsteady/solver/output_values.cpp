/*
 * Gathers views of the solver's section arrays into one value, which is usable only while the
 * solver's stores stay in place.
 */
#include "unsteady/solver/output_values.hpp"

#include "unsteady/model/network_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"

#include <algorithm>

namespace {

// A quantity of every computation section.
SectionSeries of_sections(const Vec1<Real>& v) {
    const long n = std::min<long>(MOD_CCOMP::store().NXS, v.size());
    return SectionSeries::engine_values(v.data(), n);
}

// A series is identified by its place in the list alone, so reordering changes its meaning: with
// four events per quantity, Q_AT_Z_MAX (quantity 2, event 1) must come fifth.
SectionTable by_section(std::initializer_list<const Vec1<Real>*> quantities) {
    SectionTable t;
    for (const Vec1<Real>* q : quantities) t.series.push_back(of_sections(*q));
    t.section_of_node = &MOD_KIRO::store().NODE_XS;
    return t;
}

} // namespace

HdfEngineValues unsteady_output_values() {
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    HdfEngineValues v;
    v.unsteady = by_section({&m.Z_N, &m.Q_N});
    // Quantity by quantity, the events in the order of max_min_variable.
    v.extremes =
        by_section({&m.Z_MAX, &m.Z_MIN, &m.Z_AT_Q_MAX, &m.Z_AT_Q_MIN, &m.Q_AT_Z_MAX, &m.Q_AT_Z_MIN,
                    &m.Q_MAX, &m.Q_MIN, &m.T_Z_MAX, &m.T_Z_MIN, &m.T_Q_MAX, &m.T_Q_MIN});
    return v;
}
