/*
 * Holds the one store that culvert routines share between calls, and fills a node record from the
 * model data's culvert record by copying its fields, connection words and breach values.
 */
#include "culvert/culvert_records.hpp"

rt::LazyModuleStore<MOD_CULVERT::Store> MOD_CULVERT::store;

void culvert_node_from_store(const ClvGrpRecord& store, CulvertNode& node) {
    const ClvGrpFields& f = store.F;
    for (int k = 1; k <= 3; ++k) node.NODE_REALS(k) = store.R(CLVG::R_DECK + k - 1);
    for (int k = 1; k <= 2; ++k) node.NODE_REALS_2(k) = store.R(CLVG::R_VALUE + k - 1);
    node.FIRST_GROUP = f.first_group;
    node.N_GROUPS = f.n_group;
    node.SPECIAL = f.conn_switch;
    node.CLOSED = store.l(CLVG::W_SWITCH_2);
    node.CLOSED_REVERSED = store.l(CLVG::W_SWITCH_3);
    node.ROAD_WEIR = store.l(CLVG::W_CROSSING);
    node.GATES = f.gated;
    node.LOWEST_INVERT = f.lowest_invert;
    node.SPECIAL_VALUE = f.profile_value;
    for (int k = 1; k <= 2; ++k) node.SPECIAL_INT(k) = f.conn.W(CONN::NODE_1 + k - 1);
    // The connection's flow is written into the storage areas among its two ends.
    node.RECORD(1) = word_is_true(f.conn.W(CONN::US_SWITCH)) ? f.conn.W(CONN::US_STORAGE) : 0;
    node.RECORD(2) = word_is_true(f.conn.W(CONN::DS_SWITCH)) ? f.conn.W(CONN::DS_STORAGE) : 0;
    node.SLOT(1) = f.conn.W(CONN::US_SLOT);
    node.SLOT(2) = f.conn.W(CONN::DS_SLOT);
    node.INDEX = f.conn.W(CONN::CULVERT);
    // The road weir's breach of the current profile.
    node.BREACH_ENABLED = f.breach.on;
    // Five of the six breach values come from the model data; the sixth keeps what the node record
    // already held.
    for (int k = 1; k <= 5; ++k) node.BREACH(k) = f.breach.value(k);
    node.BREACH_ACTIVE = f.breach.flag(1);
    // Kept as the raw word, not as a logical, because the node record defines this field by its
    // bit 0.
    node.BREACH_INT = f.breach.flag(2).word;
}
