/*
 * Sizes, resets and hands out the steady engine's output rows, which share one module-wide store;
 * sizing comes first, because clearing only fills the rows that exist.
 */
#include "results/steady_rows.hpp"

#include "shell/model/mod_data.hpp"

#include <algorithm>

rt::ModuleStore<SteadyRows> STEADY_ROWS;

void STEADY_ROWS_INIT(const HdfHeader& header) {
    SteadyRows& r = STEADY_ROWS;
    r.sections.resize(std::max(header.n_sn_var, 0), std::max(header.n_xs, 0));
    r.segments.resize(std::max(header.n_seg_var, 0), std::max(header.n_seg, 0));
    r.slot_of_node.assign(MOD_DATA.NODE.size(), 0);
}

void STEADY_ROWS_CLEAR() {
    SteadyRows& r = STEADY_ROWS;
    r.sections.fill(R4(UNSET));
    r.segments.fill(R4(UNSET));
}

HdfEngineValues steady_output_values() {
    SteadyRows& r = STEADY_ROWS;
    // The slots as the nodes hold them now, in the map made with the rows.
    const Vec1<NodeRecord>& nodes = MOD_DATA.NODE;
    if (r.slot_of_node.size() != nodes.size()) r.slot_of_node.assign(nodes.size(), 0);
    for (int n = 1; n <= nodes.size(); ++n) r.slot_of_node(n) = nodes(n).xs_slot;
    HdfEngineValues v;
    // The table is given the map's address, so the map lives in the store: a local one would be
    // gone once this function returns.
    v.sections = SectionTable::of_columns(r.sections, &r.slot_of_node);
    v.segments = SectionTable::of_columns(r.segments);
    return v;
}
