/*
 * Numbers the nodes in one pass in node order, with separate running counts for cross sections,
 * internal boundaries and structure tables. The maps are reallocated and zeroed first, so a
 * repeated call starts afresh.
 */
#include "shell/model/mod_ibc.hpp"

#include "shell/model/accessors.hpp"

#include <algorithm>

rt::ModuleStore<ModIbc> MOD_IBC;

// Entries no rule sets (storage areas, codes outside 1 to 13, section ordinals beyond the
// count) read 0.
void ALLOCATE_IBC_TO_NODE(int n) {
    const int m = std::max(n, 0);
    MOD_IBC.node_to_xs.assign(m, 0);
    MOD_IBC.xs_to_node.assign(m, 0);
    MOD_IBC.node_to_ib.assign(m, 0);
    MOD_IBC.node_to_table.assign(m, 0);
}

void IBC_TO_NODE(JobControl& job) {
    ModIbc& m = MOD_IBC;
    const int n = job.i(JC::NODES);
    ALLOCATE_IBC_TO_NODE(n);
    // For section, section, bridge, section, node_to_xs becomes 1, 2, 2, 3, the bridge gets
    // boundary 1 and table 1, and xs_to_node(3) is 4. A structure ahead of the first section gets
    // ordinal 0.
    int b = 0, s = 0, t = 0;
    NodeRecord node;
    ClvGrpRecord group;
    ClvBarrels barrels;
    for (int i = 1; i <= n; ++i) {
        MD_NODE(i, node);
        switch (node.type) {
        case NT::CROSS_SECTION:
            ++s;
            m.node_to_xs(i) = s;
            m.xs_to_node(s) = i;
            m.node_to_ib(i) = 0;
            break;
        case NT::CULVERT:
        case NT::CONN_CULVERT: {
            MD_CUV(node.kind_index, group, barrels);
            // A gated culvert takes a boundary number but no table number; other culverts fall
            // through and are numbered like bridges.
            if (bool(group.F.gated) || bool(group.F.switch_before_gated)) {
                m.node_to_xs(i) = s;
                m.node_to_ib(i) = ++b;
                break;
            }
            [[fallthrough]];
        }
        case NT::BRIDGE:
        case NT::MULTIPLE_OPENING:
        case NT::CONN_INLINE_11:
            m.node_to_table(i) = ++t;
            m.node_to_xs(i) = s;
            m.node_to_ib(i) = ++b;
            break;
        case NT::INLINE:
        case NT::LATERAL:
        case NT::COUNTED:
        case NT::CONN_INLINE:
        case NT::PUMP:
        case NT::STRUCTURE_13:
            m.node_to_xs(i) = s;
            m.node_to_ib(i) = ++b;
            break;
        default:
            break;
        }
    }
    m.n_ib = b;
    m.n_xs = s;
    m.n_table = t;
}
