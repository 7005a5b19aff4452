/*
 * Reads the gate, navigation-dam and breach blocks into the stores of MOD_UN_STRUCT and
 * MOD_UN_DATA and ties them to the model's nodes and computation points. READ_GATE_TS takes the
 * counts, sizes the stores and passes on to READ_GATE_TS2, which reads the gated structures and
 * then the dams; READ_LEVEE_BREACH reads the breaches separately. The reads follow the file record
 * by record, so one left out or moved shifts those after it. MOD_DATA must already hold the
 * geometry, as node numbers are checked against it. FLOW_DATA_BREACH_SWITCHES uses the finished
 * breach list. Values that fail a check stop the run.
 */
#include "unsteady/run/un_structure_input.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/run_summary.hpp"
#include "structures/lateral_structure.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/run/flow_reads.hpp"
#include "unsteady/run/un_boundaries.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

constexpr std::string_view BLOCK =
    "Error reading the gate, navigation-dam and breach records of the flow data file";

// Passes BLOCK with each read, so that a record that does not fit its format stops the run with
// this block named.
template <class... Args> void get(int unit, std::string_view format, Args&&... args) {
    FLOW_READ::read(BLOCK, unit, format, std::forward<Args>(args)...);
}
void skip(int unit) {
    FLOW_READ::skip(BLOCK, unit);
}
// Does not return, so the code after a failed check can rely on the value being good.
[[noreturn]] void bad_value(int unit, const std::string& what) {
    FLOW_READ::stop(BLOCK, unit, {what});
}
// A count of things of `per_record` to a record, which must fit the file and, when `limit` is
// given, the store of its things.
int count(int unit, int n, const char* what, int limit = 0, int per_record = 1) {
    // A limit of 0 means there is no store to fit, and the count is then weighed only against the
    // file. With a limit, a negative count is refused here too, before it can size or index
    // anything.
    if (limit > 0 && (n < 0 || n > limit))
        bad_value(unit, std::string(what) + " = " + std::to_string(n) +
                            " is not a count of at most " + std::to_string(limit));
    return static_cast<int>(FLOW_READ::count(BLOCK, unit, n, per_record, what));
}
void check_node(int unit, int node, const char* what) {
    // Nodes are numbered from 1, so 0 from a blank field is refused as well. Later lookups by this
    // node can then index MOD_DATA.NODE directly.
    if (node < 1 || node > MOD_DATA.NODE.size())
        bad_value(unit, std::string(what) + " names node " + std::to_string(node) +
                            ", which the model does not have");
}
// Gives 0 for a number outside the node table instead of indexing it, so it can be asked about a
// control node that was left at 0.
int node_type(int node) {
    return node >= 1 && node <= MOD_DATA.NODE.size() ? MOD_DATA.NODE(node).type : 0;
}
bool is_inline(int type) {
    return type == NT::INLINE || type == NT::CONN_INLINE;
}

// The computation point of a controlling node, and whether the node is not a cross section.
void control_point(int node, std::int32_t& point, L4& not_section) {
    // A node of 0 or less means no controlling node: it is not flagged as a non-section, whatever
    // point comes back.
    point = section_if_any(node);
    not_section = node >= 1 && node_type(node) != NT::CROSS_SECTION;
}

// The rates, limits and opening of a gate group's operation record, from field `first` on in
// the order opening rate, closing rate, maximum opening, minimum opening, opening: none below 0
// (a gate cannot open less than shut, nor move backwards at its rate), the minimum and the
// opening not above the maximum.
void check_gate_values(const FLOW_READ::Line& line, int group, int node,
                       std::initializer_list<R4> values, int first) {
    // The names stand in the order of the values, since one index picks both the name and the
    // column. The list passed in must hold all five values, as the third to fifth are taken by
    // position below.
    static constexpr const char* NAMES[] = {"opening rate", "closing rate", "maximum opening",
                                            "minimum opening", "opening"};
    const std::string of = " of gate group " + std::to_string(group) + " " + node_place(node);
    int k = 0;
    for (R4 v : values) {
        // Fields are 8 columns wide. With first = 3, the opening rate (k = 0) starts at column 8 *
        // 2 + 1 = 17; with first = 1 it starts at column 1.
        const int at = 8 * (first + k - 1) + 1;
        if (v < 0) line.refuse(at, at + 7, NAMES[k] + of, "is below 0");
        ++k;
    }
    // Read only after the loop has refused negative values, so the maximum used as the bound is
    // itself 0 or more.
    const R4 max_opening = values.begin()[2], min_opening = values.begin()[3];
    const R4 opening = values.begin()[4];
    for (int field : {3, 4}) {
        const R4 v = field == 3 ? min_opening : opening;
        // An opening not given (the no-value marker) takes the group's own.
        if (!(v > max_opening) || is_unset(v)) continue;
        // For the opening (field 4) of a record whose values begin at field 3 this gives 8 * 6 + 1
        // = 49, so columns 49 to 56 are named.
        const int at = 8 * (first + field - 1) + 1;
        line.refuse(at, at + 7, std::string(NAMES[field]) + of,
                    "is above the maximum opening, " + FLOW_READ::value_text(max_opening));
    }
}

// Reads one gated structure: its header, then up to three optional parts as its switches say.
// next_group is the last group number used so far; groups are numbered on through the structures,
// so the caller must carry it from one entry to the next.
void read_gate_entry(int unit, int& next_group) {
    auto& st = MOD_UN_STRUCT::store();
    ModUnData& u = MOD_UN_DATA;
    skip(unit);
    int node = 0, g = 0;
    L4 ts{}, elev{}, third{};
    get(unit, "(2I8,3L8)", node, g, ts, elev, third);
    check_node(unit, node, "A gated structure");
    g = count(unit, g, "Gate groups of a structure", GATE_GROUPS_MAX);
    // Tested before next_group moves on, so the loops below stay inside the store. With 5 groups
    // announced and 3 used, a structure of 3 more would need 6 and stops the run.
    if (next_group + g > st.group.size())
        bad_value(unit, "The gated structures hold more gate groups than the " +
                            std::to_string(st.group.size()) + " announced");
    const int first = next_group + 1;
    next_group += g;
    for (int k = first; k <= next_group; ++k) {
        // Clears the control switches first, because each optional part below sets only its own. A
        // group with none of the parts stays without control.
        GateGroupRecord& r = st.group(k);
        r.opening_set = false;
        r.time_series = false;
        r.elevation_control = false;
        r.difference_mode = false;
        r.reverse = false;
        r.further_control = false;
        r.third_operation = false;
        r.control_not_section = false;
        r.second_not_section = false;
        // The no-value marker: the opening series may fill it next, and the elevation part takes
        // its own initial opening only while the marker is still there.
        r.opening = 3.4e38f;
        r.flow_target_work = GATE_FLOW_TARGET_START;
    }
    // Each part is read for all the structure's groups before the next part begins, as the file
    // holds them: all series, then all elevation records, then all records of the third kind.
    if (bool(ts)) {
        for (int k = first; k <= next_group; ++k) {
            skip(unit);
            int n = 0;
            get(unit, "(I8)", n);
            // Five points of time and opening share a record, so 12 points need 3 records. No
            // store limit applies, as the series is allocated to its count just below.
            n = count(unit, n, "Points of a gate-opening series", 0, 5);
            if (st.n_series + 1 > u.gate.size())
                bad_value(unit, "More gate-opening series than the " +
                                    std::to_string(u.gate.size()) + " gate groups announced");
            // Series have their own numbering through all structures, since not every group has
            // one. The group keeps its number in r.series to find it again.
            const int s = ++st.n_series;
            MOD_GATE_TIME_ALLOC(s, n);
            GateBoundaryRecord& gs = u.gate(s);
            read_series({BLOCK,
                         "the gate-opening series of gate group " + std::to_string(k - first + 1) +
                             " " + node_place(node),
                         {SeriesValue::TIME, SeriesValue::OPENING}},
                        unit, n, 2, gs.time, gs.opening, nullptr);
            gs.n = n;
            gs.cursor = 2;
            GateGroupRecord& r = st.group(k);
            r.series = s;
            r.time_series = true;
            // The first point gives the starting opening. An empty series, or a first point
            // holding the no-value marker, leaves the opening unset for the elevation part to
            // fill.
            if (n >= 1) {
                gs.cur_opening = R4(gs.opening(1));
                if (below_unset(gs.cur_opening)) r.opening = gs.cur_opening;
            }
        }
    }
    if (bool(elev)) {
        for (int k = first; k <= next_group; ++k) {
            GateGroupRecord& r = st.group(k);
            skip(unit);
            R4 initial = 0;
            // The record is kept as a Line because its columns and number are needed for messages
            // after further records have been read from the unit.
            FLOW_READ::Line values(BLOCK, unit);
            values.get("(7F8.0)", r.open_level, r.close_level, r.opening_rate, r.closing_rate,
                       r.max_opening, r.min_opening, initial);
            check_gate_values(
                values, k - first + 1, node,
                {r.opening_rate, r.closing_rate, r.max_opening, r.min_opening, initial}, 3);
            // The two levels fill the first two fields: c = 1 is columns 1 to 8, c = 2 is columns
            // 9 to 16. They are held to the same test as a stage in a series.
            for (int c = 1; c <= 2; ++c) {
                const std::string why =
                    series_value_fault(SeriesValue::STAGE, c == 1 ? r.open_level : r.close_level);
                if (!why.empty())
                    values.refuse(8 * c - 7, 8 * c,
                                  std::string(c == 1 ? "opening" : "closing") +
                                      " level of gate group " + std::to_string(k - first + 1),
                                  why);
            }
            get(unit, "(2L8,2I8,2F8.0)", r.further_control, r.difference_mode, r.control_node,
                r.second_node, r.open_difference, r.close_difference);
            // A starting opening from the series wins over the one in this record. opening_set is
            // true only when this record supplied the value, and a differing non-zero value that
            // loses is reported.
            if (is_unset(r.opening)) {
                r.opening = initial;
                r.opening_set = true;
            } else if (initial != 0 && initial != r.opening) {
                // The group's opening series gives its opening at the start.
                RUN_SUMMARY::substituted(
                    RUN_SUMMARY::record_place(values.number, 49, 56, input_file_name(unit)) +
                        ", gate group " + std::to_string(k - first + 1) + " " + node_place(node),
                    "the initial opening", initial, r.opening,
                    "the first opening of the group's series");
            }
            r.elevation_control = true;
            // A stage difference needs the second location.
            if (bool(r.difference_mode) && r.second_node <= 0)
                bad_value(unit, "Gate group " + std::to_string(k - first + 1) +
                                    " of the structure at node " + std::to_string(node) +
                                    ": stage-difference control needs a second location");
            // True when the opening threshold lies below the closing one, by differences or by
            // levels according to the mode. Opening at 100 and closing at 105 gives true; equal
            // thresholds give false.
            r.reverse = bool(r.difference_mode) ? r.open_difference < r.close_difference
                                                : r.open_level < r.close_level;
        }
    }
    // This record fills the same rate, limit and opening fields as the parts above, so for a group
    // that has several parts the values read here are the ones that remain.
    if (bool(third)) {
        for (int k = first; k <= next_group; ++k) {
            GateGroupRecord& r = st.group(k);
            skip(unit);
            FLOW_READ::Line values(BLOCK, unit);
            values.get("(5F8.0)", r.opening_rate, r.closing_rate, r.max_opening, r.min_opening,
                       r.opening);
            check_gate_values(
                values, k - first + 1, node,
                {r.opening_rate, r.closing_rate, r.max_opening, r.min_opening, r.opening}, 1);
            r.third_operation = true;
        }
    }
    // Attachment to the structure's gate groups.
    const int type = node_type(node);
    // Groups at any other node type keep their values as read but get no structure link and no
    // control points.
    if (!is_inline(type) && type != NT::LATERAL) return;
    for (int k = first; k <= next_group; ++k) {
        GateGroupRecord& r = st.group(k);
        r.structure_node = node;
        r.structure_type = type;
        r.group_in_structure = k - first + 1;
        control_point(r.control_node, r.control_point, r.control_not_section);
        control_point(r.second_node, r.second_point, r.second_not_section);
    }
}

// The dam's control state from its values as read (the layout is in the architecture notes).
void nav_dam_control(int unit, NavDamRecord& d) {
    const std::string where = "The navigation dam at node " + std::to_string(d.node);
    // The first control entry is used just below, so an empty list must stop here.
    if (d.n_control < 1)
        bad_value(unit, where + " has no control entry: it needs 1 to " +
                            std::to_string(NAV_SETS_MAX) + " parameter sets");
    d.n_sets = d.n_control;
    // The code of the first entry selects the mode: a positive code is the hinge node and must
    // exist in the model, while 0 or less means pool control.
    d.hinge_node = d.control(1).code;
    if (d.hinge_node > 0) check_node(unit, d.hinge_node, "The hinge point of a navigation dam");
    d.pool_mode = d.hinge_node <= 0;
    // The record holds the maximum, then the starting setting, then the minimum. The starting one
    // may have been put to 0 by read_nav_dam, so this must run after that step.
    d.max_setting = d.value(1);
    d.setting = d.value(2);
    d.min_setting = d.value(3);
    if (d.min_setting < 0 || d.max_setting < d.min_setting)
        bad_value(unit, where + " has a minimum setting of " +
                            FLOW_READ::value_text(d.min_setting) + " and a maximum setting of " +
                            FLOW_READ::value_text(d.max_setting));
    d.scheduled = d.switch_2;
    d.next_decision = d.further(1);
    d.decision_interval = d.further(2);
    // Only a scheduled dam needs an interval. Written as "not above 0", the test also refuses a
    // value that is not a number.
    if (bool(d.scheduled) && !(d.decision_interval > 0))
        bad_value(unit, where + " decides on a schedule with a decision interval of " +
                            FLOW_READ::value_text(d.decision_interval) + " hours");
    d.check_interval = d.attach_value(1);
    d.checks = d.check_interval > 0;
    // A tolerance of 0, or a blank field, becomes 0.01, while 0.05 is kept as given. Negative
    // values were refused when the record was read.
    d.flow_tolerance = d.attach_value(2) > 0 ? d.attach_value(2) : 0.01f;
    d.init_request = true;
    d.initialised = false;
    d.raise = d.lower = d.raise_search = d.lower_search = d.decision = false;
    d.pool_limit = false;
    // The decision targets start at the no-value marker, so that 0 is not mistaken for a decided
    // stage or flow.
    d.hinge_stage_decision = d.hinge_flow_decision = 3.4e38f;
    d.pool_stage_decision = d.pool_inflow_decision = 3.4e38f;
    d.n_hinge_points = -1;
}

// Reads one dam in file order: node, settings, listed nodes, check values, curve if it has one,
// and control entries. The control state is derived last, from the finished values.
void read_nav_dam(int unit, NavDamRecord& d) {
    skip(unit);
    get(unit, "(I8)", d.node);
    check_node(unit, d.node, "A navigation dam");
    int m = 0, k = 0, c = 0;
    get(unit, "(2I8,3F8.0,2L8,2F8.0,I8)", m, k, d.value(1), d.value(2), d.value(3), d.switch_1,
        d.switch_2, d.further(1), d.further(2), c);
    // Saved now because the unit's record number moves on with each read, and the message about
    // the starting setting further down must still name this record.
    const long settings_record = rt::unit_record_number(unit);
    d.n_control = count(unit, m, "Control entries of a navigation dam", NAV_SETS_MAX);
    d.n_curve = count(unit, k, "Curve points of a navigation dam", NAV_CURVE_MAX);
    d.n_list = count(unit, c, "Listed nodes of a navigation dam", NAV_LIST_MAX);
    get(unit, "(3I8)", d.list(1), d.list(2), d.list(3));
    // The record has three node fields whatever the count says; those past the count are cleared
    // so that leftover numbers are not taken for listed nodes.
    for (int i = d.n_list + 1; i <= NAV_LIST_MAX; ++i) d.list(i) = 0;
    get(unit, "(2F8.0)", d.attach_value(1), d.attach_value(2));
    // The check interval (0: no intermediate checks) and the search's relative flow tolerance
    // (0: 0.01) have no meaning below 0.
    const long attach_record = rt::unit_record_number(unit);
    const std::string dam = " of the navigation dam at node " + std::to_string(d.node);
    if (d.attach_value(1) < 0)
        FLOW_READ::refuse_value(BLOCK, unit, {attach_record, 1, 8}, "the check interval" + dam,
                                d.attach_value(1),
                                "is below 0; an interval is 0 (no intermediate checks) or more");
    if (d.attach_value(2) < 0)
        FLOW_READ::refuse_value(BLOCK, unit, {attach_record, 9, 16},
                                "the relative flow tolerance" + dam, d.attach_value(2),
                                "is below 0; a tolerance is 0 (blank: 0.01) or more");
    // A dam without curve points has no curve record at all, so nothing may be read or skipped in
    // its place.
    if (d.n_curve > 0) {
        R4 v[3 * NAV_CURVE_MAX]{};
        get(unit, "(9F8.0)", rt::items(v, 3L * d.n_curve));
        // The values come in threes, flow, upper and lower, three points to a record. Point 2
        // takes v[3], v[4] and v[5].
        for (int i = 1; i <= d.n_curve; ++i) {
            d.curve_flow(i) = v[3 * (i - 1)];
            d.curve_upper(i) = v[3 * (i - 1) + 1];
            d.curve_lower(i) = v[3 * (i - 1) + 2];
        }
    }
    d.control.assign(d.n_control, NavControlEntry{});
    // Each entry is three records: its code, nine values and six values. The list was sized from
    // the count above, so each entry has its place before it is filled.
    for (int e = 1; e <= d.n_control; ++e) {
        NavControlEntry& ce = d.control(e);
        get(unit, "(I8)", ce.code);
        get(unit, "(9F8.0)", rt::items(&ce.a(1), 9));
        get(unit, "(6F8.0)", rt::items(&ce.b(1), 6));
    }
    d.single_control = d.n_control == 1;
    // Without its first switch the dam's starting setting is not given: it starts at 0.
    if (!bool(d.switch_1)) {
        // A 0 or blank setting is dropped silently, as the result is the same; any other value is
        // reported with its columns.
        if (d.value(2) != 0)
            RUN_SUMMARY::substituted(
                RUN_SUMMARY::record_place(settings_record, 25, 32, input_file_name(unit)) +
                    ", the navigation dam at node " + std::to_string(d.node),
                "the starting setting", d.value(2), 0,
                "as the dam's first switch (columns 41-48) is F: the setting is not given");
        // From here the setting counts as given, with 0 as its value.
        d.switch_1 = true;
        d.value(2) = 0;
    }
    for (int i = 1; i <= d.n_list; ++i) d.list_point(i) = section_if_any(d.list(i));
    d.attached = is_inline(node_type(d.node));
    nav_dam_control(unit, d);
}

// The lower of the ground elevations at STATION searched from the left and from the right.
bool section_top(const SE_LINE& line, Real station, Real& top) {
    // One point makes no line to interpolate on. On every false return top is left untouched, so
    // the caller keeps its own elevation.
    if (line.N < 2) return false;
    I4 k = 2;
    Real xnext = 0, z_left = 0, znext = 0, z_right = 0;
    bool exact = false;
    SEINTR(line, station, k, xnext, z_left, znext, exact);
    // The search from the right starts at the last point, so the index left by the first search
    // must be replaced.
    k = line.N;
    SEINTR_R(line, station, k, xnext, z_right, znext, exact);
    const Real z = std::min(z_left, z_right);
    // As z is the smaller result, it is this large only if both searches came back without an
    // elevation; one good side is enough.
    if (z >= 1.0e38f) return false;
    top = z;
    return true;
}

// A lateral structure's breach: its station from the weir line's first station and the crest
// there.
void attach_lateral_breach(LeveeBreachRecord& b) {
    const NodeRecord& node = MOD_DATA.NODE(b.node);
    // Without a lateral structure record the breach keeps the station and top elevation as read.
    if (node.kind_index < 1) return;
    auto rec = std::make_unique<LwRecord>();
    WeirRecord weir;
    MD_LAT_W(node.kind_index, *rec, weir);
    const LwRecord& r = *rec;
    // The crest line is measured from the weir's own start: a breach at 350 on a weir starting at
    // 50 is looked up at 300.
    b.work_station = static_cast<R4>(b.station - LWF::start_position(r));
    SE_LINE line;
    // The point count is capped at the size of the crest store, so the loop cannot run past it.
    line.N = std::min(LWF::crest_n(r), LW::CREST_MAX);
    for (int p = 1; p <= line.N; ++p) {
        line.STA(p) = LWF::crest_sta(r, p);
        line.ELEV(p) = LWF::crest_elev(r, p);
    }
    Real top = 0;
    if (section_top(line, b.work_station, top)) b.top_elevation = static_cast<R4>(top);
    // Its place between the headwater points is found by the solver, from the network's
    // node map.
}

// Ties a breach to its structure and derives its growth rates. At an inline or lateral structure
// the ground or crest at the station replaces the top elevation read; at other nodes that
// elevation stays.
void attach_breach(LeveeBreachRecord& b) {
    b.work_station = b.station;
    b.work_bottom = b.final_bottom;
    const int type = node_type(b.node);
    b.structure_type = type;
    if (is_inline(type) && MOD_DATA.NODE(b.node).xs_slot >= 1) {
        auto xs = std::make_unique<XS_WORK>();
        MD_XS_I(b.node, *xs);
        Real top = 0;
        if (section_top(xs->PS(1), b.work_station, top)) b.top_elevation = static_cast<R4>(top);
        // The higher of the stages at the point before the structure and the point after it.
        const int before = b.node > 1 ? section_if_any(b.node - 1) : 0;
        // The section just before the structure gives the first point and the next computation
        // point the other: 12 gives 12 and 13. Without such a section both are 0.
        b.point_1 = before;
        b.point_2 = 0;
        b.weight = 1;
        b.point_other = before > 0 ? before + 1 : 0;
    } else if (type == NT::LATERAL) {
        attach_lateral_breach(b);
    }
    // A formation time of 0 forms the breach whole at its start: no rates to divide.
    if (b.formation_time > 0) {
        // Must follow the search for the top elevation, which it uses. A top of 110, a final
        // bottom of 100 and a formation time of 2 give a rate of 5; a bottom above the top gives 0
        // rather than a negative rate.
        b.vertical_rate = std::max(b.top_elevation - b.final_bottom, 0.0f) / b.formation_time;
        b.horizontal_rate = b.final_width / b.formation_time;
        b.immediate = false;
    } else {
        b.vertical_rate = 0;
        b.horizontal_rate = 0;
        b.immediate = true;
    }
}

} // namespace

// Entry point of the gate and dam block. The stores are sized from the counts before any entry is
// read, because the readers fill them by index.
void READ_GATE_TS(int unit, JobControl&) {
    auto& st = MOD_UN_STRUCT::store();
    skip(unit);
    int groups = 0, unused = 0, entries = 0, dams = 0;
    get(unit, "(4I8)", groups, unused, entries, dams);
    // One structure can hold up to GATE_GROUPS_MAX groups, so the total is weighed against the
    // file at that many to a record instead of one each.
    st.n_groups = count(unit, groups, "Gate groups", 0, GATE_GROUPS_MAX);
    st.unused_count = unused;
    st.n_entries = count(unit, entries, "Gated structures");
    st.n_dams = count(unit, dams, "Navigation dams");
    // The series number must start again from 0, as each series read takes the next one.
    st.n_series = 0;
    MOD_GATE_ALLOC(st.n_groups);
    st.group.assign(st.n_groups, GateGroupRecord{});
    MOD_NAV_DAM_ALLOC(st.n_dams);
    st.dam.assign(st.n_dams, NavDamRecord{});
    READ_GATE_TS2(unit, st.n_entries, st.n_dams);
}

void READ_GATE_TS2(int unit, int entries, int dams) {
    auto& st = MOD_UN_STRUCT::store();
    // Lives across all the structures, so that the second one's groups follow on from the first
    // one's.
    int next_group = 0;
    for (int e = 1; e <= entries; ++e) read_gate_entry(unit, next_group);
    for (int d = 1; d <= dams; ++d) read_nav_dam(unit, st.dam(d));
}

// Reads each breach as a run of records: location and repair, shape, start, curve count, and then
// the curve or the record in its place. Each breach is checked as it is read and attached to its
// structure before the next.
void READ_LEVEE_BREACH(int unit, JobControl& job) {
    auto& st = MOD_UN_STRUCT::store();
    skip(unit);
    int n = 0;
    get(unit, "(I8)", n);
    n = count(unit, n, "Breaches");
    job.i(JC::LEVEE_BREACHES) = n;
    MOD_LEVEE_BREACH_ALLOC(n);
    MD_PROF_LEVEE_BREACH_INIT(n);
    st.breach.assign(n, LeveeBreachRecord{});
    // Holds at least one record even when there are no breaches, unlike the breach list itself.
    st.breach_tss.assign(std::max(n, 1), LeveeBreachRecord{});
    for (int i = 1; i <= n; ++i) {
        LeveeBreachRecord& b = st.breach(i);
        get(unit, "(I8,2F8.0,2L8,3F8.0)", b.node, b.station, b.start_value, b.progression, b.repair,
            b.repair_delay, b.repair_duration, b.repair_elevation);
        check_node(unit, b.node, "A breach");
        const std::string of = " of breach " + std::to_string(i) + " " + node_place(b.node);
        // Widths, side slopes, the formation time and the time above the threshold are sizes
        // and durations; elevations lie where a river's stages do.
        auto size = [&](const FLOW_READ::Line& l, int field, R4 v, const char* what) {
            // Field 3, for example, is columns 17 to 24. A size of 0 passes.
            if (v < 0) l.refuse(8 * field - 7, 8 * field, what + of, "is below 0");
        };
        auto elevation = [&](const FLOW_READ::Line& l, int field, R4 v, const char* what) {
            const std::string why = series_value_fault(SeriesValue::STAGE, v);
            if (!why.empty()) l.refuse(8 * field - 7, 8 * field, what + of, why);
        };
        FLOW_READ::Line shape(BLOCK, unit);
        shape.get("(5F8.0,L8)", b.final_width, b.final_bottom, b.top_elevation, b.left_slope,
                  b.right_slope, b.piping);
        // Kept because attach_breach may overwrite the top elevation, and the value given is
        // needed afterwards to report the change.
        const R4 top_given = b.top_elevation;
        size(shape, 1, b.final_width, "final width");
        elevation(shape, 2, b.final_bottom, "final bottom elevation");
        elevation(shape, 3, b.top_elevation, "top elevation");
        size(shape, 4, b.left_slope, "left side slope");
        size(shape, 5, b.right_slope, "right side slope");
        FLOW_READ::Line start(BLOCK, unit);
        start.get("(4F8.0,3L8,2F8.0)", b.trigger_stage, b.start_time, b.formation_time,
                  b.piping_elevation, b.by_stage, b.by_duration, b.by_time, b.duration_stage,
                  b.duration_hours);
        elevation(start, 1, b.trigger_stage, "trigger stage");
        size(start, 3, b.formation_time, "formation time");
        elevation(start, 4, b.piping_elevation, "piping elevation");
        elevation(start, 8, b.duration_stage, "threshold stage");
        size(start, 9, b.duration_hours, "duration above the threshold");
        int k = 0;
        get(unit, "(I8)", k);
        b.n_curve = count(unit, k, "Points of a breach progression curve", BREACH_CURVE_MAX);
        if (b.n_curve > 0) {
            R4 v[2 * BREACH_CURVE_MAX]{};
            // The unit still stands at the record with the count, so the curve begins one further
            // on. Taken before the read, which may cover several records.
            const long first_record = rt::unit_record_number(unit) + 1;
            get(unit, "(10F8.0)", rt::items(v, 2L * b.n_curve));
            // Ten values, or five points, fill a record: the time of point 6 is value 11, the
            // first field of the second record. Times may repeat but not fall.
            for (int p = 1; p <= b.n_curve; ++p) {
                b.curve_time(p) = v[2 * (p - 1)];
                b.curve_fraction(p) = v[2 * (p - 1) + 1];
                const std::string point =
                    " of point " + std::to_string(p) + " of the progression" + of;
                if (p > 1 && b.curve_time(p) < b.curve_time(p - 1))
                    FLOW_READ::refuse_value(BLOCK, unit,
                                            FLOW_READ::value_place(first_record, 10, 2L * p - 1),
                                            "the time" + point, b.curve_time(p),
                                            "is below the time of the point before it, " +
                                                FLOW_READ::value_text(b.curve_time(p - 1)));
                if (!(b.curve_fraction(p) >= 0 && b.curve_fraction(p) <= 1))
                    FLOW_READ::refuse_value(
                        BLOCK, unit, FLOW_READ::value_place(first_record, 10, 2L * p),
                        "the fraction" + point, b.curve_fraction(p), "is not between 0 and 1");
            }
        } else {
            // With no points the file still has one record in the curve's place; without this skip
            // the next breach would be read one record too early.
            skip(unit);
        }
        // Comes after the checks and the curve, so the rates are worked out from accepted widths,
        // elevations and formation time.
        attach_breach(b);
        // The breach starts from the structure's own top at its station.
        if (top_given != 0 && top_given != b.top_elevation)
            RUN_SUMMARY::substituted(
                RUN_SUMMARY::record_place(shape.number, 17, 24, input_file_name(unit)) +
                    ", breach " + std::to_string(i) + " " + node_place(b.node),
                "the top elevation", top_given, b.top_elevation,
                "the structure's elevation at the breach station");
    }
    // Simple breaches are not part of these records: their table stays empty.
    MOD_SIMPLE_BREACH_ALLOC(0);
}

// Flags the boundary records whose node has a breach. It must run after the breaches are read and
// the boundary records are in their store; it only sets the flag, so a record without a breach
// keeps what it had.
void FLOW_DATA_BREACH_SWITCHES() {
    auto& ibc = PAVO_IBC::store();
    const auto& breaches = MOD_UN_STRUCT::store().breach;
    // Bounded by both the stated count and the store's size, so a count larger than the store does
    // not index past its end.
    for (int i = 1; i <= ibc.NIB && i <= ibc.IBC_REC.size(); ++i) {
        IbcRec& r = ibc.IBC_REC(i);
        for (int b = 1; b <= breaches.size(); ++b)
            if (breaches(b).node == r.NODE) r.STRUCT_FLAG = true;
    }
}
