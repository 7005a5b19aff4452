/*
 * Turns a river model's node list into the internal-boundary records of the unsteady network.
 * KAJ_NODE_TO_PAVO_IBC clears the running counters, sizes the record arrays, then walks the nodes
 * twice. The first pass registers storage areas and writes titles and subtitles; the second builds
 * flow labels from those subtitles and sets the type, end points, receiver and curve number by
 * node type. Weir records, pumps, connections and flow boundaries are numbered by the MOD_CONVERT
 * counters, while SA_TABLE gathers the largest cross-section index tied to a storage area.
 * Positive end points are cross-section indices and negative ones are storage-area numbers.
 */
#include "fendle/ibc_convert.hpp"

#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_ibc.hpp"
#include "tablefile/ibc_records.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace SA_TABLE {
namespace {
std::unique_ptr<Store> current = std::make_unique<Store>();
} // namespace
Store& store() {
    return *current;
}
// Replaces the whole object, so a reference obtained from store() before this call dangles
// afterwards and must be fetched again.
void reset() {
    current = std::make_unique<Store>();
}
} // namespace SA_TABLE

namespace MOD_CONVERT {
namespace {
// Running counts of what the second pass has handed out. They double as numbering: a converter
// increments one and uses the result as a 1-based number.
Store current;
} // namespace
Store& store() {
    return current;
}
void reset() {
    current = Store{};
}
} // namespace MOD_CONVERT

namespace {

// Floor for both array sizes given to ALLOC_IBC, so a model with few or no structures still gets
// arrays of this length.
constexpr int MIN_RECORDS = 20;

// Strips trailing blanks only; leading blanks stay, and an all-blank field becomes an empty
// string.
std::string trim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Prints n.number, which is why second_pass and STOR_CELL set that field to the node index before
// anything that can fail with this text.
std::string where(const NodeRecord& n) {
    return "river " + trim(n.river.view()) + ", reach " + trim(n.reach_name.view()) +
           ", river station " + trim(n.station.view()) + " (node " + std::to_string(n.number) + ")";
}

// The cross-section index of node n (for a structure node the last cross section before it).
int p_of(int n) {
    const ModIbc& m = MOD_IBC;
    // A node outside the map gives 0 instead of an error. Callers that need a usable position for
    // a storage area raise that to 1 themselves.
    if (n < 1 || n > static_cast<int>(m.node_to_xs.size())) return 0;
    return m.node_to_xs(n);
}

SA_TABLE::Store& sa() {
    return SA_TABLE::store();
}

// A storage-area number must lie within the connection table.
void check_storage(int s, const NodeRecord& node) {
    if (s >= 1 && s <= SA_MAX) return;
    mwr_fatal({"The structure at " + where(node),
               "names storage area " + std::to_string(s) + "; the storage-area connection",
               "table holds storage areas 1 to " + std::to_string(SA_MAX)});
}

// The range check comes first because s indexes the table on the next lines. The stored point only
// grows: with 4 on record, p = 7 makes it 7, and a later p = 5 leaves it at 7.
void raise_maxpt(int s, int p, const NodeRecord& node) {
    check_storage(s, node);
    sa().NSA = std::max(sa().NSA, s);
    sa().SA_MAXPT(s) = std::max(sa().SA_MAXPT(s), p);
}

// The record's labels: the subtitle twice, then the gate groups (with their total) and, for a
// lateral structure, the culvert groups (with their total).
void add_label(IbcRec& r, const std::string& text, const NodeRecord& node) {
    // Tested before the increment, so a full list stops the run instead of writing one past the
    // end of FLOW_LABEL.
    if (r.NLABEL >= IBC_LABELS)
        mwr_fatal({"The structure at " + where(node),
                   "has more flow series than the " + std::to_string(IBC_LABELS) +
                       " an internal boundary can label",
                   "(two for the structure, one per gate and culvert group and their totals)"});
    r.FLOW_LABEL(++r.NLABEL) = text;
}

// Restarts the label list, so it has to run before any other labels are added to the record. With
// subtitle "100 Inl Struct" and two gate groups the list becomes the subtitle twice, "100 Inl
// Struct Gate Total", then one label per group, five in all; without gates it stops at two.
template <class Fields> void gate_labels(IbcRec& r, const Fields& f, const NodeRecord& node) {
    r.NLABEL = 0;
    add_label(r, r.SUBTITLE.str(), node);
    add_label(r, r.SUBTITLE.str(), node);
    const std::string sub = trim(r.SUBTITLE.view());
    if (f.n_gate > 0) {
        add_label(r, sub + " Gate Total", node);
        for (int j = 1; j <= f.n_gate; ++j) add_label(r, sub + " " + f.gate(j).name.str(), node);
    }
}

// The weir record's values from the structure's first gate group (in the field order of the
// gate record: width, header value 4 (the orifice coefficient), top elevation, gate values 5
// and 6); none without gate groups.
void weir_gate_values(IbcWeir& w, int n_gate, const GateGroup& g, bool times_gates) {
    w.GATE_VAL.fill(0);
    // Callers pass gate group 1 even when the structure has none, so g may be read only behind
    // this test; otherwise the zeros from the fill stand.
    if (n_gate >= 1) {
        w.GATE_VAL(1) = g.header_real;
        // Inline structures ask for the total width of the group, lateral ones for a single gate:
        // width 10 with 3 gates gives 30 or 10.
        w.GATE_VAL(2) = times_gates ? g.width * static_cast<Real>(g.n_gates) : g.width;
        w.GATE_VAL(3) = g.top;
        w.GATE_VAL(4) = g.value_3_7(3);
        w.GATE_VAL(5) = g.value_3_7(4);
    }
    w.SPARE_R = 0;
    w.SPARE_I = 0;
    w.SPARE_TEXT = "";
    w.STAB.fill(0);
}

// The crest profile of a weir-type node: its computational cross section.
void crest(IbcWeir& w, int node, const NodeRecord& rec) {
    const auto xs = std::make_unique<XS_WORK>(); // large; kept off the stack
    MD_XS_I(node, *xs);
    const SE_LINE& line = xs->PS(1);
    // The crest arrays have a fixed length, so the point count must be checked before the copy
    // below.
    if (line.N > IBC_CREST_POINTS)
        mwr_fatal({"The weir crest of the structure at " + where(rec),
                   "has " + std::to_string(line.N) + " points; the unsteady network's weir",
                   "records hold " + std::to_string(IBC_CREST_POINTS) + " crest points"});
    w.CREST_X.fill(0);
    w.CREST_Z.fill(0);
    for (int j = 1; j <= line.N; ++j) {
        w.CREST_X(j) = line.STA(j);
        w.CREST_Z(j) = line.ELEV(j);
    }
    // The count is stored negated: a 12-point crest gives -12. Records without a crest profile
    // hold 0.
    w.NCREST = -line.N;
}

// Increments before use, so numbering starts at 1. The caller reads the weirs counter right after
// this call to learn the number of the record it was given, so no other call may come in between.
IbcWeir& next_weir() {
    const int k = ++MOD_CONVERT::store().weirs;
    return PAVO_IBC::store().IBC_WEIR(k);
}

// True for a culvert with gates. second_pass then leaves its record with a kind but no link to a
// rating-curve family.
bool culvert_excluded(const NodeRecord& node) {
    ClvGrpRecord group;
    ClvBarrels barrels;
    MD_CUV(node.kind_index, group, barrels);
    return bool(group.F.gated) || bool(group.F.switch_before_gated);
}

// Links a structure standing between two neighbouring cross sections. The map gives the last
// section before the node, so an index of 12 yields upstream point 12 and downstream point 13.
void family_link(IbcRec& r, int node) {
    const int f = MOD_IBC.node_to_table(node);
    r.IBTYPE = IBT::RATING_FAMILY;
    r.UP_POINT = r.UP_POINT2 = p_of(node);
    r.DOWN_POINT = p_of(node) + 1;
    r.RECEIVER = 0;
    r.CURVE = f;
    MOD_CONVERT::store().families = std::max(MOD_CONVERT::store().families, f);
}

// Handles both an inline structure on a reach and a weir connection between two storage areas,
// chosen by between_cells. Either way it takes one weir record, and its number becomes the curve
// number.
void convert_inline(IbcRec& r, int i, const NodeRecord& node, bool between_cells) {
    IwRecord iw;
    WeirRecord weir;
    MD_IN_W(node.kind_index, iw, weir);
    r.STRUCT = node.kind_index;
    r.STRUCT_FLAG = iw.F.breach.on; // the breach switch: its breach output is defined
    gate_labels(r, iw.F, node);
    IbcWeir& w = next_weir();
    const int k = MOD_CONVERT::store().weirs;
    weir_gate_values(w, iw.F.n_gate, iw.F.gate(1), true);
    w.WEIR_COEF = weir.a1;
    if (!between_cells) {
        r.IBTYPE = IBT::INLINE;
        r.UP_POINT = r.UP_POINT2 = p_of(i);
        r.DOWN_POINT = p_of(i) + 1;
        r.RECEIVER = 0;
        r.CURVE = k;
        const std::string name = trim(node.node_name.view());
        // Only these two spellings match; "Ungaged" would not. The record becomes a flow boundary
        // but keeps its points, weir number and crest.
        if (name == "UNGAGED" || name == "ungaged") r.IBTYPE = IBT::FLOW_BOUNDARY;
        crest(w, i, node);
        return;
    }
    const int su = iw.F.us_storage, sd = iw.F.ds_storage;
    // The connection may come before the first cross section, where p_of gives 0; the storage
    // areas then take point 1.
    const int q = std::max(p_of(i), 1);
    r.IBTYPE = IBT::SA_SPILLWAY;
    r.UP_POINT = q;
    r.UP_POINT2 = -su;
    r.DOWN_POINT = 0;
    r.RECEIVER = -sd;
    r.CURVE = k;
    // Also range-checks both storage areas, so an end left at 0 stops the run here.
    raise_maxpt(su, q, node);
    raise_maxpt(sd, q, node);
    // A simple connection has no crest profile.
    if (word_is_true(iw.W(IW::W_SIMPLE)))
        w.NCREST = 0;
    else
        crest(w, i, node);
}

// The receiver takes one of three forms: a negative storage-area number, a cross-section index on
// the tailwater reach, or 0 when neither is given. Only the first form gets kind "LA".
void convert_lateral(IbcRec& r, int i, const NodeRecord& node) {
    const auto lw_record = std::make_unique<LwRecord>(); // large; kept off the stack
    LwRecord& lw = *lw_record;
    WeirRecord weir;
    MD_LAT_W(node.kind_index, lw, weir);
    r.STRUCT = node.kind_index;
    r.STRUCT_FLAG = lw.F.breach.on;
    const LwFields& f = lw.F;
    if (bool(f.storage_switch)) {
        check_storage(f.storage, node);
        r.KIND = "LA";
        r.RECEIVER = -f.storage;
    } else if (word_is_true(lw.W(LW::W_TW_REACH))) {
        r.KIND = "LS";
        r.RECEIVER = p_of(lw.W(LW::W_TW_REF));
    } else {
        r.KIND = "LS";
        r.RECEIVER = 0;
    }
    gate_labels(r, f, node);
    const int c = lw.W(LW::W_CULVERT_N);
    // Culvert labels go behind the gate labels, so gate_labels must already have run: it resets
    // the count. The loop is capped at the number of groups the record can hold.
    if (word_is_true(lw.W(LW::W_CULVERT_SWITCH)) && c > 0) {
        const std::string sub = trim(r.SUBTITLE.view());
        add_label(r, sub + " Culvert Total", node);
        for (int j = 1; j <= std::min(c, LW_CULVERT_GROUPS_MAX); ++j)
            add_label(r, sub + " " + f.culvert(j).F.name.str(), node);
    }
    // The structure's place on the reach: its first headwater section, else the section
    // before it.
    const int h = lw.W(LW::W_HW_N) >= 1 ? lw.W(LW::W_HW_NODE) : i;
    r.IBTYPE = IBT::LATERAL;
    r.UP_POINT = r.UP_POINT2 = r.DOWN_POINT = p_of(h);
    IbcWeir& w = next_weir();
    r.CURVE = MOD_CONVERT::store().weirs;
    if (bool(f.storage_switch)) raise_maxpt(f.storage, p_of(i), node);
    weir_gate_values(w, f.n_gate, f.gate(1), false);
    w.NCREST = 0;
}

// Either end may be a storage area or a cross section. The flow comes from a rating family, so no
// weir record is taken, and a node without a family stops the run.
void convert_culvert_crossing(IbcRec& r, int i, const NodeRecord& node) {
    ClvGrpRecord group;
    ClvBarrels barrels;
    MD_CUV(node.kind_index, group, barrels);
    const int f = MOD_IBC.node_to_table(i);
    if (f <= 0)
        mwr_fatal({"The culvert-crossing connection at " + where(node),
                   "has gates: the unsteady network solves such a connection by its rating",
                   "curves, which a gated culvert does not have"});
    MOD_CONVERT::store().families = std::max(MOD_CONVERT::store().families, f);
    const int k = ++MOD_CONVERT::store().connections;
    const ClvConnBlock& cb = group.F.conn;
    const bool us_sa = word_is_true(cb.W(CONN::US_SWITCH));
    const bool ds_sa = word_is_true(cb.W(CONN::DS_SWITCH));
    const int u = cb.W(CONN::NODE_1), su = cb.W(CONN::US_STORAGE);
    const int d = cb.W(CONN::NODE_2), sd = cb.W(CONN::DS_STORAGE);
    r.STRUCT = node.kind_index;
    r.SA_CONN = k;
    r.IBTYPE = IBT::SA_CONNECTION;
    r.RECEIVER = ds_sa ? -sd : p_of(d);
    if (ds_sa) check_storage(sd, node);
    if (us_sa) check_storage(su, node);
    SA_TABLE::Store& t = sa();
    // An upstream cross section gives a pair of neighbouring points, as for a structure on a
    // reach; an upstream storage area gives its negated number and no downstream point.
    if (!us_sa) {
        r.UP_POINT = r.UP_POINT2 = p_of(u);
        r.DOWN_POINT = p_of(u) + 1;
        if (ds_sa) raise_maxpt(sd, p_of(u), node);
    } else {
        r.UP_POINT2 = -su;
        r.DOWN_POINT = 0;
        // From a storage area to a cross section: the storage area's unknown is placed at the
        // receiving section, so that the network numbers it.
        if (!ds_sa) raise_maxpt(su, std::max(p_of(d), 1), node);
    }
    if (ds_sa) {
        // The receiving area must have its point before the upstream area copies it. If sd has
        // none and the node maps to section 7, sd gets 7 and su is raised to at least 7. The zero
        // test also catches an upstream section that mapped to 0 above.
        if (t.SA_MAXPT(sd) == 0) raise_maxpt(sd, std::max(p_of(i), 1), node);
        if (us_sa) raise_maxpt(su, t.SA_MAXPT(sd), node);
    }
    r.CURVE = f;
}

// A weir between two storage areas solved by its rating family, not by a weir record.
void convert_special_weir(IbcRec& r, int i, const NodeRecord& node) {
    IwRecord iw;
    WeirRecord weir;
    MD_IN_W(node.kind_index, iw, weir);
    const int f = MOD_IBC.node_to_table(i);
    MOD_CONVERT::store().families = std::max(MOD_CONVERT::store().families, f);
    const int su = iw.F.us_storage, sd = iw.F.ds_storage;
    check_storage(su, node);
    check_storage(sd, node);
    r.STRUCT_FLAG = iw.F.breach.on; // the breach switch: its breach output is defined
    r.STRUCT = node.kind_index;
    // Shares its counter with the culvert crossings, so connection numbers run through both kinds
    // in node order.
    r.SA_CONN = ++MOD_CONVERT::store().connections;
    r.IBTYPE = IBT::SA_CONNECTION;
    r.UP_POINT2 = -su;
    r.DOWN_POINT = 0;
    // Same order as in the culvert crossing: settle the receiving area's point first, then raise
    // the upstream area to it.
    if (sa().SA_MAXPT(sd) == 0) raise_maxpt(sd, std::max(p_of(i), 1), node);
    raise_maxpt(su, sa().SA_MAXPT(sd), node);
    r.RECEIVER = -sd;
    r.CURVE = f;
}

void convert_pump(IbcRec& r, int i, const NodeRecord& node) {
    const auto ps_record = std::make_unique<PumpRecord>(); // large; kept off the stack
    PumpRecord& ps = *ps_record;
    MD_PUMP_I(node.kind_index, ps);
    r.CURVE = ++MOD_CONVERT::store().pumps;
    r.IBTYPE = IBT::PUMP;
    r.DOWN_POINT = 0;
    r.STRUCT = node.kind_index;
    r.NLABEL = 0;
    // Pumps get the subtitle once and no total, so groups of 2 and 1 pumps give four labels.
    add_label(r, r.SUBTITLE.str(), node);
    const std::string sub = trim(r.SUBTITLE.view());
    const PumpFields& f = ps.F;
    for (int g = 1; g <= std::min(f.n_group, PUMP_GROUPS_MAX); ++g)
        for (int j = 1; j <= std::min(f.group(g).n_pump, PUMPS_PER_GROUP_MAX); ++j)
            add_label(r, sub + " " + f.group(g).pump(j).name.str(), node);
    const int q = std::max(p_of(i), 1);
    if (bool(f.storage_switch(1))) {
        check_storage(f.storage(1), node);
        r.UP_POINT = r.UP_POINT2 = -f.storage(1);
        raise_maxpt(f.storage(1), q, node);
    } else {
        r.UP_POINT = r.UP_POINT2 = p_of(ps.W(PUMP_POS::W_REF));
    }
    // The outlet is optional: with neither a reference node nor a storage area, RECEIVER is left
    // as it was.
    if (ps.W(PUMP_POS::W_REF + 1) > 0 || bool(f.storage_switch(2))) {
        if (bool(f.storage_switch(2))) {
            check_storage(f.storage(2), node);
            r.RECEIVER = -f.storage(2);
            raise_maxpt(f.storage(2), q, node);
        } else {
            r.RECEIVER = p_of(ps.W(PUMP_POS::W_REF + 1));
        }
    }
}

// Must finish for the whole node list before second_pass starts. STOR_CELL zeroes a storage area's
// point, which would wipe out a value already raised by a structure, and the labels are built from
// the subtitles written here.
void first_pass(int n, Vec1<ReachRecord>& reaches) {
    PAVO_IBC::Store& ib = PAVO_IBC::store();
    NodeRecord node, other;
    for (int i = 1; i <= n; ++i) {
        MD_NODE(i, node);
        if (node.type == NT::CROSS_SECTION) continue;
        if (node.type == NT::STORAGE_AREA) {
            STOR_CELL(i);
            continue;
        }
        const int k = MOD_IBC.node_to_ib(i);
        // A node with no valid record number is skipped without an error; second_pass applies the
        // same test.
        if (k < 1 || k > static_cast<int>(ib.IBC_REC.size())) continue;
        IbcRec& r = ib.IBC_REC(k);
        r.NLABEL = 0;
        r.NODE_TYPE = node.type;
        r.RIVER = node.river.view();
        r.REACH = node.reach_name.view();
        r.STATION = node.station.view();
        // The first node has no predecessor and the last no successor, so the matching neighbour
        // station is not written for them.
        if (i > 1) {
            MD_NODE(i - 1, other);
            r.STATION_PREV = other.station.view();
        }
        if (i < n) {
            MD_NODE(i + 1, other);
            r.STATION_NEXT = other.station.view();
        }
        r.NODE = i;
        switch (node.type) {
        case NT::CONN_CULVERT:
        case NT::CONN_INLINE:
        case NT::CONN_INLINE_11:
            r.TITLE = "SA Connection";
            r.SUBTITLE = node.node_name.view();
            break;
        case NT::COUNTED:
            r.TITLE = " Z Q Bound";
            r.SUBTITLE = node.node_name.view();
            break;
        case NT::PUMP:
            r.TITLE = " Pump Div";
            r.SUBTITLE = node.node_name.view();
            break;
        default: {
            const bool in_reach = node.reach >= 1 && node.reach <= static_cast<int>(reaches.size());
            // The river name comes from the reach table when the node's reach number is valid, and
            // from the node's own field otherwise.
            const std::string river =
                trim(in_reach ? reaches(node.reach).river.view() : node.river.view());
            r.TITLE = river + " " + node.reach_name.str();
            const std::string station = trim(node.station.view());
            // Station "1200" gives "1200 Inl Struct", or "1200 Lat Struct" below. Other types in
            // this branch, such as bridges, get no subtitle.
            if (node.type == NT::INLINE) r.SUBTITLE = station + " Inl Struct";
            if (node.type == NT::LATERAL) r.SUBTITLE = station + " Lat Struct";
            break;
        }
        }
    }
}

// Sets the kind code and hands each structure to its converter. Nodes are taken in ascending
// order, so the counters number records in node order.
void second_pass(int n) {
    PAVO_IBC::Store& ib = PAVO_IBC::store();
    NodeRecord node;
    for (int i = 1; i <= n; ++i) {
        MD_NODE(i, node);
        node.number = i;
        const int t = node.type;
        if (t == NT::CROSS_SECTION || t == NT::STORAGE_AREA || t > NT::STRUCTURE_13) continue;
        const int k = MOD_IBC.node_to_ib(i);
        if (k < 1 || k > static_cast<int>(ib.IBC_REC.size())) continue;
        IbcRec& r = ib.IBC_REC(k);
        r.NAME = node.node_name.view();
        switch (t) {
        case NT::CULVERT:
            r.KIND = "CV";
            // Leaves the switch, not the loop: a gated culvert keeps its kind and name but no
            // type, points or curve are set here.
            if (culvert_excluded(node)) break;
            family_link(r, i);
            break;
        case NT::BRIDGE:
            r.KIND = "BR";
            family_link(r, i);
            break;
        case NT::MULTIPLE_OPENING:
            r.KIND = "MO";
            family_link(r, i);
            break;
        case NT::INLINE:
            r.KIND = "SP";
            convert_inline(r, i, node, false);
            break;
        case NT::LATERAL:
            convert_lateral(r, i, node);
            break;
        case NT::CONN_CULVERT:
            r.KIND = "CV";
            convert_culvert_crossing(r, i, node);
            break;
        case NT::CONN_INLINE:
            r.KIND = "SP";
            convert_inline(r, i, node, true);
            break;
        case NT::CONN_INLINE_11:
            r.KIND = "WR";
            convert_special_weir(r, i, node);
            break;
        case NT::PUMP:
            r.KIND = "PD";
            convert_pump(r, i, node);
            break;
        case NT::COUNTED:
        case NT::STRUCTURE_13:
            r.KIND = "UF";
            r.CURVE = ++MOD_CONVERT::store().boundaries;
            r.IBTYPE = IBT::FLOW_BOUNDARY;
            r.UP_POINT = r.UP_POINT2 = p_of(i);
            r.DOWN_POINT = 0;
            // The receiver is the section before the boundary's own: index 5 gives upstream point
            // 5 and receiver 4.
            r.RECEIVER = p_of(i) - 1;
            r.STRUCT = node.kind_index;
            r.NLABEL = 1;
            break;
        default:
            break;
        }
    }
}

} // namespace

// Registers a storage area under its kind index and clears its connection count and point, so it
// has to run before any structure raises that point.
void STOR_CELL(int node) {
    NodeRecord rec;
    MD_NODE(node, rec);
    rec.number = node;
    const int k = rec.kind_index;
    check_storage(k, rec);
    SA_TABLE::Store& t = sa();
    t.NSA = std::max(t.NSA, k);
    t.SA_NAME(k) = rec.node_name.view();
    t.SA_NCON(k) = 0;
    t.SA_MAXPT(k) = 0;
}

void KAJ_NODE_TO_PAVO_IBC(JobControl& job, Vec1<ReachRecord>& reaches) {
    // Numbering must restart at 1, since these counters index the arrays allocated below.
    MOD_CONVERT::reset();
    const int n = job.i(JC::NODES);
    // Every weir-type node gets a weir record, whatever the read counts say.
    int weir_nodes = 0;
    NodeRecord node;
    for (int i = 1; i <= n; ++i) {
        MD_NODE(i, node);
        // Exactly the types whose converters call next_weir. CONN_INLINE_11 is left out because it
        // is solved by a rating family and takes no weir record.
        if (node.type == NT::INLINE || node.type == NT::LATERAL || node.type == NT::CONN_INLINE)
            ++weir_nodes;
    }
    const int ncrv0 =
        job.i(JC::MULT_OPENINGS_READ) + job.i(JC::LATERAL_READ) + job.i(JC::INLINE_READ);
    // The weir array takes the largest of three sizes: read counts summing to 8 with 25 weir nodes
    // give 25. This must precede both passes, which write into the arrays.
    ALLOC_IBC(std::max(MOD_IBC.n_ib, MIN_RECORDS), std::max({ncrv0, weir_nodes, MIN_RECORDS}));
    first_pass(n, reaches);
    second_pass(n);
    // The written families are those of the node-to-family map.
    MOD_CONVERT::store().families = std::max(MOD_CONVERT::store().families, MOD_IBC.n_table);
    PAVO_IBC::store().NIB = MOD_IBC.n_ib;
    // The number of weir records handed out, which can be less than the number allocated.
    PAVO_IBC::store().NCRV = MOD_CONVERT::store().weirs;
}
