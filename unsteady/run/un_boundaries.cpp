/*
 * Reads the boundary conditions of the flow data file into the shared model data and stops the run
 * on input it could not apply. READ_HYDRO takes five blocks in the file's order from one unit that
 * only moves forward. READ_ZQB then takes the observed-flow locations and ungaged areas; it fills
 * lateral entries that READ_HYDRO reserved, so it must come second. The series go through
 * read_series, which tests the values and their ascending order before storing them. The check
 * functions at the end work on the filled tables: series against the simulation window, and
 * records against the node or structure that is to take them.
 */
#include "unsteady/run/un_boundaries.hpp"

#include "input/value_ranges.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/run_summary.hpp"
#include "structures/lateral_structure.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/flow_reads.hpp"
#include "unsteady/run/groundwater.hpp"
#include "unsteady/run/un_input.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/observed_boundaries.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr std::string_view BLOCK = "Error reading the boundary conditions of the flow data file";
// The largest flow-change criterion that can cut a step: the flows the input takes lie within
// +/-1e9.
constexpr R4 FLOW_CHANGE_MAX = static_cast<R4>(INPUT_FLOW_LIMIT);

// The calls to get and skip follow the file's layout record by record, so their order in the
// readers is the format itself. One call too many or too few shifts what is read after it, and the
// error would show up far from its cause.
template <class... Args> void get(int unit, std::string_view format, Args&&... args) {
    FLOW_READ::read(BLOCK, unit, format, std::forward<Args>(args)...);
}
void skip(int unit) {
    FLOW_READ::skip(BLOCK, unit);
}
// A node the file names, which the model must have.
void check_node(int unit, int node, const std::string& what) {
    // Must run before the number is used as an index: READ_ZQB, for one, indexes location_at_node
    // with the gage node directly. The caller's text starts the message, so it has to read as the
    // subject of "names node".
    if (node < 1 || node > MOD_DATA.NODE.size())
        FLOW_READ::stop(
            BLOCK, unit,
            {what + " names node " + std::to_string(node) + ", which the model does not have"});
}
// A count from the file that sizes a table of `per_record` items to a record.
int table_count(int unit, int n, const char* what, int per_record = 1) {
    return static_cast<int>(FLOW_READ::count(BLOCK, unit, n, per_record, what));
}
// The points of a series: pairs five to a record, triplets three.
int points_count(int unit, int n, int width, const char* what) {
    // The records a count stands for depend on the width: 7 triplets take 3 records, 7 pairs take
    // 2. The split has to stay in step with the formats of read_series, nine fields for triplets
    // and ten for pairs.
    return table_count(unit, n, what, width == 3 ? 3 : 5);
}

// Call it after the series is read, as the first point becomes the current value. An array without
// points leaves its current value as it was, so a stage hydrograph gets no flow here. The cursor
// is 2 whatever n is, which for a series of one point lies beyond its end.
void start_hydro(HydroRecord& h, int n) {
    h.n = n;
    h.cursor = 2;
    if (n >= 1) {
        if (h.stage.size() >= 1) h.cur_stage = R4(h.stage(1));
        if (h.flow.size() >= 1) h.cur_flow = R4(h.flow(1));
    }
}

// The result points into the shared node table and is null for a number outside the model, so
// callers test it before use.
const NodeRecord* node_record(int node) {
    return node >= 1 && node <= MOD_DATA.NODE.size() ? &MOD_DATA.NODE(node) : nullptr;
}

using V = SeriesValue;

// The wording comes from the record's switches and falls back to "flow" when neither stage switch
// is on. The switches, the end and the node must therefore be in the record before a message is
// built; read_reach_ends copies them before it reads the series.
std::string reach_end_name(const HydroRecord& h) {
    const char* kind = bool(h.sw_stage_flow) ? "stage and flow"
                       : bool(h.sw_stage)    ? "stage"
                                             : "flow";
    return std::string("the ") + kind + " hydrograph of the " +
           (bool(h.upstream) ? "upstream" : "downstream") + " end " + node_place(h.node);
}
std::string internal_name(int i, const HydroRecord& h) {
    return "internal-boundary hydrograph " + std::to_string(i) + " " + node_place(h.node);
}
std::string lateral_name(int i, const LatHydroRecord& l) {
    return "lateral inflow hydrograph " + std::to_string(i) + " " + node_place(l.us_node);
}
std::string ground_name(int i) {
    return "groundwater boundary " + std::to_string(i);
}
constexpr std::string_view FLOW_SPLIT_NAME = "the flow split";

// A boundary record takes one kind: the reader reads the series of the first kind switched on,
// and the others would be evaluated on series that were never read (an index fault ended the
// run). The record just read is named, with the kinds it switches on.
struct Kind {
    bool on;
    const char* name;
};
// Call it right after the record with the switches, since the message takes the unit's current
// record number. No kind or one kind passes. With stage and flow both on, the text reads "switches
// on 2 kinds of boundary (stage, flow)".
void check_one_kind(int unit, const std::string& what, std::initializer_list<Kind> kinds) {
    std::string on;
    int n = 0;
    for (const Kind& k : kinds) {
        if (!k.on) continue;
        // The count and the separator go together: the first kind found gets no comma before it,
        // and the later ones do.
        on += (n++ == 0 ? "" : ", ") + std::string(k.name);
    }
    if (n <= 1) return;
    FLOW_READ::stop(BLOCK, unit,
                    {"Record " + std::to_string(rt::unit_record_number(unit)) + ": " + what,
                     "switches on " + std::to_string(n) + " kinds of boundary (" + on +
                         "): a boundary takes one kind, and the series of the others is never "
                         "read"});
}

// Reads the N points of reach-end hydrograph H, the USED-th, as its switches give it: stage and
// flow (with the time the stage gives way to the flow), stage, or flow. Returns whether it is a
// flow hydrograph.
bool read_reach_end_series(int unit, int used, HydroRecord& h, int n) {
    const std::string name = reach_end_name(h);
    if (bool(h.sw_stage_flow)) {
        get(unit, "(F8.0)", h.switch_time);
        // The allocation goes by the index and the reading by the reference, so USED must be the
        // index of H in the hydrograph table. The other two branches depend on the same match.
        MOD_HYDRO_STAGE_FLOW_ALLOC(used, n);
        read_series({BLOCK, name, {V::TIME, V::STAGE, V::FLOW}}, unit, n, 3, h.time, h.stage,
                    &h.flow);
        // Both series are loaded, but only the stage is marked as applied, because the run holds
        // the stage until switch_time and goes over to the flow after it.
        h.apply_stage = true;
        return false;
    }
    if (bool(h.sw_stage)) {
        MOD_HYDRO_STAGE_ALLOC(used, n);
        read_series({BLOCK, name, {V::TIME, V::STAGE}}, unit, n, 2, h.time, h.stage, nullptr);
        h.apply_stage = true;
        return false;
    }
    // Reached with the flow switch alone on: callers take a record only when one of the three
    // kinds is on, and check_one_kind has already stopped a record with two.
    MOD_HYDRO_FLOW_ALLOC(used, n);
    read_series({BLOCK, name, {V::TIME, V::FLOW}}, unit, n, 2, h.time, h.flow, nullptr);
    h.apply_flow = true;
    // True tells the caller that one more line follows the series, the one with the flow-change
    // criterion. A caller that did not read it would leave the unit one record behind for the rest
    // of the file.
    return true;
}

// The flow-change criterion after an upstream flow hydrograph's series: above 0 (and not
// unset, which means not given) a step is cut into slices when the boundary's flow changes by more
// over it; 0 or blank asks for none. Beyond what any flow of a run can change by it would cut none.
void read_flow_change(int unit, HydroRecord& h) {
    FLOW_READ::Line line(BLOCK, unit);
    line.get("(F8.0)", h.flow_change);
    const R4 c = h.flow_change;
    // Values from 1.0e38 up stand for a field not given and pass here; read_reach_ends then leaves
    // the criterion off for them. So 0 and 500 are accepted, while -5 and 2e9 are refused.
    if (c < 0 || (c > FLOW_CHANGE_MAX && c < 1.0e38f))
        line.refuse(1, 8, "flow-change criterion of " + reach_end_name(h),
                    c < 0 ? "is below 0: a step is cut into slices when the boundary's flow "
                            "changes by more than this over it (0 or blank: no criterion)"
                          : "is more than any flow of the run can change by (the flows lie "
                            "within +/-1e9): 0 or blank asks for no criterion");
}

// The line after a downstream flow hydrograph's series, where an upstream one has its
// flow-change criterion: the run slices by the flows of upstream ends only, so a criterion
// given here is said and not used (a line that is no number is passed over, as the layout
// has it).
void not_a_flow_change(int unit, const HydroRecord& h) {
    // The line is taken before its content is looked at, since it belongs to the layout whether or
    // not it holds a criterion. Returning without it would put the next end's switches out of
    // step.
    const FLOW_READ::Line line(BLOCK, unit);
    R4 c = 0;
    if (input_read_text(line.field(1, 8), "(F8.0)", c) != rt::IOSTAT_OK || c == 0 ||
        !(std::fabs(c) < 1.0e38f))
        return;
    // A real criterion given here does not stop the run: the run summary reports the value found,
    // the 0 used in its place and the reason.
    RUN_SUMMARY::substituted(RUN_SUMMARY::record_place(line.number, 1, 8, input_file_name(unit)) +
                                 ", " + reach_end_name(h),
                             "the flow-change criterion", RUN_SUMMARY::value_text(c), "0: none",
                             "as the flow-change slicing follows the flows of upstream ends only");
}

// The file follows the model's reaches in their order, upstream end before downstream end, and has
// records for external ends only. Hydrographs are numbered as they are met, so reach and
// hydrograph numbers differ in general; the record keeps its reach and node to link back.
void read_reach_ends(int unit) {
    ModUnData& u = MOD_UN_DATA;
    const Vec1<ReachRecord>& reaches = MOD_DATA.REACH_S;
    skip(unit);
    int count = 0;
    get(unit, "(I8)", count);
    u.n_hydro = table_count(unit, count, "reach-end hydrographs");
    // The table gets its full announced size at once, because take hands out references into it
    // that must stay valid while a series is being read.
    u.hydro.assign(u.n_hydro, HydroRecord{});
    u.reach_bc.assign(reaches.size(), ReachBoundaryRecord{});
    int used = 0;
    // Claims the next free record, after which `used` is the index of the one returned; the
    // allocators in read_reach_end_series rely on that. It is called only for an end that has a
    // hydrograph, so ends without one use up no number.
    auto take = [&](int reach, int node, bool upstream) -> HydroRecord& {
        if (++used > u.n_hydro)
            FLOW_READ::stop(BLOCK, unit,
                            {"more reach-end hydrographs than the " + std::to_string(u.n_hydro) +
                             " announced"});
        HydroRecord& h = u.hydro(used);
        h.reach = reach;
        h.node = node;
        h.xs_ordinal = section_if_any(node);
        h.upstream = upstream;
        return h;
    };
    for (int r = 1; r <= reaches.size(); ++r) {
        const ReachRecord& reach = reaches(r);
        ReachBoundaryRecord& bc = u.reach_bc(r);
        bc.us_external = reach.us_external;
        bc.ds_external = reach.ds_external;
        // An end that is not external has no records in the file, so nothing may be read for it
        // here, not even a heading.
        if (bool(reach.us_external)) {
            get(unit, "(3L8)", bc.us_stage_flow, bc.us_stage, bc.us_flow);
            check_one_kind(unit, "the upstream end " + node_place(reach.first_node),
                           {{bool(bc.us_stage_flow), "stage and flow"},
                            {bool(bc.us_stage), "stage"},
                            {bool(bc.us_flow), "flow"}});
            const bool any = bool(bc.us_stage_flow) || bool(bc.us_stage) || bool(bc.us_flow);
            bc.us_any = any;
            // h stays null for an external end with no kind switched on. The heading and the point
            // count below are read all the same, since the layout has them for an upstream end in
            // either case.
            HydroRecord* h = any ? &take(r, reach.first_node, true) : nullptr;
            skip(unit);
            int n = 0;
            get(unit, "(I8)", n);
            n = points_count(unit, n, bool(bc.us_stage_flow) ? 3 : 2,
                             "points of a reach-end hydrograph");
            if (h) {
                h->sw_stage_flow = bc.us_stage_flow;
                h->sw_stage = bc.us_stage;
                h->sw_flow = bc.us_flow;
                if (read_reach_end_series(unit, used, *h, n)) {
                    read_flow_change(unit, *h);
                    // The record's own switch marks this hydrograph, and the shared one turns
                    // flow-change slicing on for the run. US_TIME_FROM_SETTINGS later gathers its
                    // criteria from both, so it has to run after this reading.
                    if (h->flow_change > 0 && h->flow_change < 1.0e38f) {
                        h->sw_flow_change = true;
                        u.flow_change_slicing = true;
                    }
                }
                start_hydro(*h, n);
            }
        }
        if (bool(reach.ds_external)) {
            get(unit, "(5L8)", bc.ds_stage_flow, bc.ds_stage, bc.ds_flow, bc.ds_normal,
                bc.ds_rating);
            check_one_kind(unit, "the downstream end " + node_place(reach.last_node),
                           {{bool(bc.ds_stage_flow), "stage and flow"},
                            {bool(bc.ds_stage), "stage"},
                            {bool(bc.ds_flow), "flow"},
                            {bool(bc.ds_normal), "normal depth"},
                            {bool(bc.ds_rating), "rating curve"}});
            // Normal depth and a rating curve are no series in time: they claim no hydrograph
            // record and keep their data in the reach's own record. Unlike at an upstream end, the
            // point count is read only inside the branch that needs it.
            const bool hydro = bool(bc.ds_stage_flow) || bool(bc.ds_stage) || bool(bc.ds_flow);
            HydroRecord* h = hydro ? &take(r, reach.last_node, false) : nullptr;
            skip(unit);
            int n = 0;
            if (h) {
                h->sw_stage_flow = bc.ds_stage_flow;
                h->sw_stage = bc.ds_stage;
                h->sw_flow = bc.ds_flow;
                get(unit, "(I8)", n);
                n = points_count(unit, n, bool(bc.ds_stage_flow) ? 3 : 2,
                                 "points of a reach-end hydrograph");
                if (read_reach_end_series(unit, used, *h, n)) not_a_flow_change(unit, *h);
                start_hydro(*h, n);
            } else if (bool(bc.ds_normal)) {
                // Normal depth passes K times the root of the friction slope: a slope of 0 or
                // less passes no flow, or none that is real.
                FLOW_READ::Line slope(BLOCK, unit);
                slope.get("(F8.0)", bc.normal_slope);
                // The negated form refuses a value that is not a number as well, since its
                // comparisons are false. A slope of 0.0005 passes, as does 1; 0 and 1.5 are
                // refused.
                if (!(bc.normal_slope > 0 && bc.normal_slope <= 1))
                    slope.refuse(1, 8,
                                 "normal-depth slope of the downstream end " +
                                     node_place(reach.last_node),
                                 "is not above 0 and at most 1, where a friction slope lies");
            } else if (bool(bc.ds_rating)) {
                get(unit, "(I8)", n);
                bc.n_rating = points_count(unit, n, 2, "points of a rating curve");
                bc.rating_stage.assign(bc.n_rating, 0);
                bc.rating_flow.assign(bc.n_rating, 0);
                // With the stage as first column, the ascending test of read_series falls on the
                // stages. The curve has no times, so check_series_cover has nothing to test on it.
                read_series(
                    {BLOCK,
                     "the rating curve of the downstream end " + node_place(reach.last_node),
                     {V::STAGE, V::FLOW}},
                    unit, bc.n_rating, 2, bc.rating_stage, bc.rating_flow, nullptr);
            }
        }
    }
    // A record announced and never filled names no end: it would stand as a hydrograph of
    // nowhere, without points.
    if (used < u.n_hydro)
        FLOW_READ::stop(BLOCK, unit,
                        {"the flow data announce " + std::to_string(u.n_hydro) +
                         " reach-end hydrographs, and the reach ends of the model take " +
                         std::to_string(used)});
}

// Here the records name their own nodes, where the reach ends follow from the model. A record with
// no kind switched on is kept with its count, but no series record is read for it, and the later
// checks pass it over.
void read_internal_boundaries(int unit) {
    ModUnData& u = MOD_UN_DATA;
    skip(unit);
    int count = 0;
    get(unit, "(I8)", count);
    u.n_kib = table_count(unit, count, "internal-boundary hydrographs");
    u.kib.assign(u.n_kib, HydroRecord{});
    for (int i = 1; i <= u.n_kib; ++i) {
        HydroRecord& h = u.kib(i);
        get(unit, "(I8,4L8)", h.node, h.sw_stage_flow, h.sw_stage, h.sw_flow, h.sw_stage_with_flow);
        check_node(unit, h.node, "internal-boundary hydrograph " + std::to_string(i));
        // The two kinds of stages with flows read one series of triplets: together they are one.
        check_one_kind(unit, internal_name(i, h),
                       {{bool(h.sw_stage_flow) || bool(h.sw_stage_with_flow), "stage and flow"},
                        {bool(h.sw_stage), "stage"},
                        {bool(h.sw_flow), "flow"}});
        h.xs_ordinal = section_if_any(h.node);
        int n = 0;
        get(unit, "(I8,2F8.0)", n, h.unused_real, h.switch_time);
        // The triplet test decides both how many records the points take and which branch reads
        // them. The two places must agree, or the count would be judged at five points to a record
        // and read at three.
        const bool triplets = bool(h.sw_stage_flow) || bool(h.sw_stage_with_flow);
        n = points_count(unit, n, triplets ? 3 : 2, "points of an internal-boundary hydrograph");
        const std::string name = internal_name(i, h);
        if (triplets) {
            MOD_HYDRO_KIB_STAGE_FLOW_ALLOC(i, n);
            read_series({BLOCK, name, {V::TIME, V::STAGE, V::FLOW}}, unit, n, 3, h.time, h.stage,
                        &h.flow);
            h.apply_stage = true;
            // Both triplet kinds load a stage and a flow series and apply the stage. Only the
            // stage-and-flow kind also marks the flow as applied from the start.
            h.apply_flow = bool(h.sw_stage_flow);
        } else if (bool(h.sw_stage)) {
            MOD_HYDRO_KIB_STAGE_ALLOC(i, n);
            read_series({BLOCK, name, {V::TIME, V::STAGE}}, unit, n, 2, h.time, h.stage, nullptr);
            h.apply_stage = true;
        } else if (bool(h.sw_flow)) {
            MOD_HYDRO_KIB_FLOW_ALLOC(i, n);
            read_series({BLOCK, name, {V::TIME, V::FLOW}}, unit, n, 2, h.time, h.flow, nullptr);
            h.apply_flow = true;
        }
        start_hydro(h, n);
    }
}

void read_groundwater(int unit) {
    ModUnData& u = MOD_UN_DATA;
    skip(unit);
    int count = 0;
    get(unit, "(I8)", count);
    u.n_ground = table_count(unit, count, "groundwater boundaries");
    u.ground.assign(u.n_ground, GroundRecord{});
    for (int i = 1; i <= u.n_ground; ++i) {
        GroundRecord& g = u.ground(i);
        R4 thickness = 0, conductivity = 0;
        get(unit, "(2I8,2F8.0)", g.first_index, g.last_index, thickness, conductivity);
        // The exchange divides the conductivity (length per hour) by 3600 and the thickness.
        g.conductance_num = conductivity;
        g.conductance_den = thickness;
        skip(unit);
        int n = 0;
        get(unit, "(I8)", n);
        n = points_count(unit, n, 2, "points of a groundwater boundary");
        MOD_HYDRO_GROUND_ALLOC(i, n);
        read_series({BLOCK, ground_name(i), {V::TIME, V::STAGE}}, unit, n, 2, g.time, g.value,
                    nullptr);
        g.n = n;
        g.cursor = 2;
        // The first level of the series stands as the boundary's level until the run moves the
        // series on.
        if (n >= 1) g.level = static_cast<Real>(g.value(1));
    }
    US_GW::data().connections = u.n_ground;
    int span = 0;
    // All boundaries must be read by now: this call turns their section numbers into nodes and
    // gives back the widest node range, which sizes the exchange tables by boundary and span.
    HYDRO_GROUND_INIT(span);
    MOD_GW_TOV_ALLOC(u.n_ground, span);
}

void read_flow_split(int unit) {
    ModUnData& u = MOD_UN_DATA;
    FlowSplitSeries& f = u.flow_split;
    skip(unit);
    L4 present{};
    get(unit, "(L8)", present);
    // Without a flow split the block ends after this one switch, and the shared record stays as it
    // was. The later checks go by its point count being above 0, not by this switch.
    if (!present) return;
    int n = 0;
    get(unit, "(I8,3L8,F8.0)", n, f.sw_flow_then_fraction, f.sw_flow, f.sw_fraction, f.switch_time);
    n = points_count(unit, n, 3, "points of the flow split");
    // Switched on without points it would stand as no flow split at all.
    if (n < 1)
        FLOW_READ::stop(BLOCK, unit,
                        {std::string(FLOW_SPLIT_NAME) +
                         " is switched on and has no points: it gives the run no diversions"});
    MOD_HYDRO_OLD_RIVER_ALLOC(n);
    // Column by column, old_river_1 takes the times, old_river_2 the fractions and old_river_3 the
    // flows. The starting values below and the cover check depend on this order.
    read_series({BLOCK, std::string(FLOW_SPLIT_NAME), {V::TIME, V::FRACTION, V::FLOW}}, unit, n, 3,
                u.old_river_1, u.old_river_2, &u.old_river_3);
    f.n = n;
    f.cursor = 2;
    // The flow goes before the fraction: a split that changes from flow to fraction starts on the
    // flow, and the fraction applies from the start only when neither flow switch is on. The two
    // are thus not both applied at the start.
    f.apply_flow = bool(f.sw_flow_then_fraction) || bool(f.sw_flow);
    f.apply_fraction = !f.apply_flow && bool(f.sw_fraction);
    if (n >= 1) {
        f.cur_fraction = R4(u.old_river_2(1));
        f.cur_flow = R4(u.old_river_3(1));
    }
}

// Where a lateral inflow enters: a storage area, one section, or (uniform) the sections of its
// node range, whose last cross section ends it; the spreading length is that of the range's
// nodes other than bridges, culverts and multiple openings.
void link_lateral(LatHydroRecord& l) {
    // The node range and the uniform flag must be in the record before the call. Nothing is
    // refused here; what cannot be linked leaves marks, no section or no end node, that
    // check_lateral_takers turns into a message.
    const NodeRecord* first = node_record(l.us_node);
    if (first && first->type == NT::STORAGE_AREA) {
        l.storage_area = true;
        return;
    }
    l.us_ordinal = section_if_any(l.us_node);
    if (!l.uniform) return;
    R8 length = 0;
    // Nodes 4 (section, length 100), 5 (bridge) and 6 (section, length 80) give end node 6 and a
    // length of 180: the last section's own length counts, the bridge's does not. A range whose
    // end comes before its start runs no pass and keeps length 0.
    for (int k = l.us_node; k <= l.ds_node; ++k) {
        const NodeRecord* nr = node_record(k);
        // A range that runs past the model's last node just ends here; check_lateral_takers names
        // the missing node later.
        if (!nr) break;
        if (nr->type == NT::CROSS_SECTION) l.end_node = k;
        if (nr->type != NT::CULVERT && nr->type != NT::BRIDGE && nr->type != NT::MULTIPLE_OPENING)
            length += nr->reach_len(2);
    }
    l.ds_ordinal = section_if_any(l.end_node);
    // False when the range held no cross section, in which case check_lateral_takers refuses the
    // inflow.
    l.has_ds = l.end_node >= 1;
    l.total_length = length;
}

// The table is sized for gaged and ungaged inflows together, but only the first `gaged` entries
// are filled here. The rest wait for the members that READ_ZQB reads, which is why the gaged ones
// must stay in front.
void read_lateral_inflows(int unit) {
    ModUnData& u = MOD_UN_DATA;
    skip(unit);
    int gaged = 0, ungaged = 0;
    get(unit, "(2I8)", gaged, ungaged);
    gaged = table_count(unit, gaged, "lateral inflow hydrographs");
    ungaged = table_count(unit, ungaged, "ungaged lateral inflows");
    u.n_lat = gaged + ungaged;
    u.lat.assign(u.n_lat, LatHydroRecord{});
    for (int i = 1; i <= gaged; ++i) {
        LatHydroRecord& l = u.lat(i);
        get(unit, "(2I8,L8)", l.us_node, l.ds_node, l.uniform);
        // Only the first node is tested at this point. The last one matters for a uniform inflow
        // alone and is left to check_lateral_takers.
        check_node(unit, l.us_node, "lateral inflow hydrograph " + std::to_string(i));
        skip(unit);
        int n = 0;
        get(unit, "(I8)", n);
        n = points_count(unit, n, 2, "points of a lateral inflow");
        MOD_HYDRO_LAT_ALLOC(i, n);
        read_series({BLOCK, lateral_name(i, l), {V::TIME, V::FLOW}}, unit, n, 2, l.time, l.flow,
                    nullptr);
        l.n = n;
        l.cursor = 2;
        // Marks the entry as having a series of its own. READ_ZQB counts the gaged inflows by this
        // switch, and check_series_cover tests only the entries that have it on.
        l.hydro_switch = true;
        if (n >= 1) l.cur_flow = R4(l.flow(1));
        link_lateral(l);
    }
}

} // namespace

// An empty text means the value is accepted; otherwise the text completes a sentence about the
// value. The limits themselves pass, so a fraction of 1 is accepted and 1.2 is not. The tests ask
// whether a value is inside its range, so one that is not a number is refused too.
std::string series_value_fault(SeriesValue kind, R8 v) {
    switch (kind) {
    case SeriesValue::STAGE:
        if (std::abs(v) <= INPUT_ELEVATION_LIMIT) return {};
        return "is beyond +/-" + FLOW_READ::value_text(INPUT_ELEVATION_LIMIT) +
               ", where no river's stage lies";
    case SeriesValue::FLOW:
        if (std::abs(v) <= INPUT_FLOW_LIMIT) return {};
        return "is beyond +/-" + FLOW_READ::value_text(INPUT_FLOW_LIMIT) +
               ", where no river's flow lies";
    case SeriesValue::FRACTION:
        if (v >= 0 && v <= 1) return {};
        return "is not between 0 and 1";
    case SeriesValue::OPENING:
        if (v >= 0) return {};
        return "is below 0: a gate opens 0 or more";
    // Times have no range of their own; read_series tests their order, and check_cover tests where
    // they begin and end.
    case SeriesValue::TIME:
        break;
    }
    return {};
}

namespace {
const char* value_word(SeriesValue kind) {
    switch (kind) {
    case SeriesValue::TIME:
        return "time";
    case SeriesValue::STAGE:
        return "stage";
    case SeriesValue::FLOW:
        return "flow";
    case SeriesValue::FRACTION:
        return "fraction";
    case SeriesValue::OPENING:
        return "opening";
    }
    return "value";
}
} // namespace

// Takes any number, so it can be used for a node not yet checked: one outside the model gives just
// "at node 57". A node without a river name gets its number and, if it has one, its own name in
// brackets.
std::string node_place(int node) {
    const NodeRecord* r = node_record(node);
    if (!r) return "at node " + std::to_string(node);
    using FLOW_READ::without_blanks_around;
    // A node outside the reaches (a storage area, a pump station) has a name and no station.
    if (without_blanks_around(r->river.view()).empty()) {
        const std::string name = without_blanks_around(r->node_name.view());
        return "at node " + std::to_string(node) + (name.empty() ? "" : " (" + name + ")");
    }
    return "at river station " + without_blanks_around(r->station.view()) + " of " +
           without_blanks_around(r->river.view()) + " " +
           without_blanks_around(r->reach_name.view());
}

// Reads the points in one go into a flat buffer, row after row, then tests and splits them into
// columns. WIDTH is 2 or 3, and C3 may be given only with a width of 3, because a third value is
// taken from the buffer whenever C3 is there.
void read_series(const SeriesName& series, int unit, int n, int width, Vec1<R8>& c1, Vec1<R8>& c2,
                 Vec1<R8>* c3) {
    // A series without points still has one record in the file. It is passed over to keep the
    // place, and the arrays are left as they were.
    if (n <= 0) {
        FLOW_READ::skip(series.block, unit);
        return;
    }
    // Taken before the read, which moves the unit on: a refused value is later placed by counting
    // from this record.
    const long first_record = rt::unit_record_number(unit) + 1;
    const long per_record = width == 3 ? 9 : 10;
    std::vector<R4> v(static_cast<std::size_t>(n) * width);
    FLOW_READ::read(series.block, unit, width == 3 ? "(9F8.0)" : "(10F8.0)",
                    rt::items(v.data(), long(v.size())));
    // The arrays only grow, so one that was larger keeps its extra elements. The point count the
    // caller stores, not the array size, says where the series ends.
    if (c1.size() < n) c1.resize(n);
    if (c2.size() < n) c2.resize(n);
    if (c3 && c3->size() < n) c3->resize(n);
    auto refuse = [&](int point, int column, R8 value, const std::string& why) {
        // Counted from 1 over the whole series: point 4, column 2 of a triplet series is value 11,
        // which at nine to a record is the second field of the second record.
        const long index = long(point - 1) * width + column;
        FLOW_READ::refuse_value(
            series.block, unit, FLOW_READ::value_place(first_record, per_record, index),
            "the " + std::string(value_word(series.columns[std::size_t(column - 1)])) +
                " of point " + std::to_string(point) + " of " + series.name,
            value, why);
    };
    for (int i = 1; i <= n; ++i) {
        // Where the point starts in the buffer, counted from 0: point 3 of a series of pairs
        // starts at 4. The point before it lies one width back, which the order test below uses;
        // equal neighbours pass that test, so a series may jump at one time.
        const std::size_t at = static_cast<std::size_t>(i - 1) * width;
        for (int c = 1; c <= width; ++c) {
            const std::string why =
                series_value_fault(series.columns[std::size_t(c - 1)], v[at + c - 1]);
            if (!why.empty()) refuse(i, c, v[at + c - 1], why);
        }
        // Times, and the stages of a rating curve, ascend: a point before the one before it
        // would be passed over by the run's search of the series.
        if (i > 1 && v[at] < v[at - std::size_t(width)])
            refuse(i, 1, v[at],
                   "is below the point before it, " +
                       FLOW_READ::value_text(v[at - std::size_t(width)]));
        c1(i) = v[at];
        c2(i) = v[at + 1];
        if (c3) (*c3)(i) = v[at + 2];
    }
}

// The steady job set-up's map of cross-section nodes is not made in an unsteady run, so the
// sections are counted in the model's nodes.
int cross_section_node(int ordinal) {
    // 0 stands for no such section, both for an ordinal below 1 and for one beyond the last
    // section. HYDRO_GROUND_INIT works with that 0, and check_groundwater_takers reports it.
    if (ordinal < 1) return 0;
    const int nodes = static_cast<int>(MOD_DATA.NODE.size());
    // Only cross sections raise the count, as the type is tested first. With a section, a bridge
    // and a section as nodes 1 to 3, ordinal 2 gives node 3.
    for (int k = 1, seen = 0; k <= nodes; ++k)
        if (MOD_DATA.NODE(k).type == NT::CROSS_SECTION && ++seen == ordinal) return k;
    return 0;
}

void HYDRO_GROUND_INIT(int& span) {
    ModUnData& u = MOD_UN_DATA;
    const int nodes = static_cast<int>(MOD_DATA.NODE.size());
    MOD_GROUNDWATER_PT_ALLOC(nodes);
    span = 0;
    for (int g = 1; g <= u.ground.size(); ++g) {
        const int first = cross_section_node(u.ground(g).first_index);
        const int last = cross_section_node(u.ground(g).last_index);
        // The span counts nodes, not sections: a boundary whose first and last sections stand at
        // nodes 3 and 7 has a span of 5, even if one of the nodes between is a bridge.
        span = std::max(span, last - first + 1);
        // The limits keep the loop inside the table when a section number was not found and came
        // back as 0. A later boundary overwrites an earlier one at the same node, so the order in
        // the file decides which one acts there.
        for (int k = std::max(first, 1); k <= std::min(last, nodes); ++k)
            if (MOD_DATA.NODE(k).type == NT::CROSS_SECTION) u.ground_pt(k) = g;
    }
}

// The order of the calls is the order of the blocks in the file and cannot be changed. The control
// record is not used.
void READ_HYDRO(int unit, JobControl& job) {
    read_reach_ends(unit);
    read_internal_boundaries(unit);
    read_groundwater(unit);
    read_flow_split(unit);
    read_lateral_inflows(unit);
    (void)job;
}

// Builds on what READ_HYDRO left: it counts the gaged inflows, ties gages to internal-boundary
// hydrographs and fills the reserved ungaged entries.
void READ_ZQB(int unit, JobControl&) {
    ModUnData& u = MOD_UN_DATA;
    US_UNGAGED::Module& g = US_UNGAGED::data();
    skip(unit);
    int locations = 0, areas = 0;
    get(unit, "(2I8)", locations, areas);
    locations = table_count(unit, locations, "observed-flow locations");
    areas = table_count(unit, areas, "ungaged areas");
    g.areas = areas;
    // The settings record is in the file only when at least one ungaged area is announced; reading
    // it otherwise would take the first location's heading instead.
    if (areas >= 1) {
        L4 together{}, observed{};
        FLOW_READ::Line settings(BLOCK, unit);
        settings.get("(2L8,I8,F8.0)", together, observed, g.iteration_limit, g.tolerance);
        // Every pass of the estimation is a run of the whole simulation.
        if (g.iteration_limit > UNGAGED_PASSES_MAX)
            settings.refuse(17, 24, "passes of the ungaged-inflow estimation",
                            "is more than the estimation can use; the limit is at most " +
                                std::to_string(UNGAGED_PASSES_MAX));
        g.all_together = bool(together);
        g.one_at_a_time = !g.all_together;
        g.observed_boundary = bool(observed);
    }
    int gaged = 0;
    for (int i = 1; i <= u.lat.size(); ++i)
        if (bool(u.lat(i).hydro_switch)) ++gaged;
    g.gaged_laterals = gaged;
    g.ungaged_laterals = 0;
    // Locations alone are reason enough to size these tables, since the loop below writes
    // location_at_node for a location with or without an area.
    if (locations > 0 || areas > 0) {
        g.area.assign(areas, UngagedArea{});
        g.lateral.assign(u.lat.size(), LateralSeries{});
        g.location_at_node.assign(MOD_DATA.NODE.size(), 0);
    }
    int area_no = 0;
    for (int loc = 1; loc <= locations; ++loc) {
        skip(unit);
        int gage = 0;
        L4 has_area{}, further{};
        get(unit, "(I8,2L8)", gage, has_area, further);
        check_node(unit, gage, "observed-flow location " + std::to_string(loc));
        g.location_at_node(gage) = loc;
        int linked = 0;
        // A hydrograph belongs to the gage if it is at the gage's node or the next one: for gage
        // 12, at node 12 or 13. If several match, all get the flag and the last is the one the
        // area keeps; 0 means none was found.
        for (int h = 1; h <= u.kib.size(); ++h) {
            if (u.kib(h).node != gage && u.kib(h).node != gage + 1) continue;
            // Set only where the location has an ungaged area. check_driven_structures lets a
            // hydrograph with this link stand beside gates or rules at the same structure.
            u.kib(h).observed_link = has_area;
            linked = h;
        }
        // A location without an area has no further records. Areas are numbered apart from
        // locations: if locations 1 and 3 have one, they become areas 1 and 2.
        if (!has_area) continue;
        if (++area_no > areas)
            FLOW_READ::stop(
                BLOCK, unit,
                {"more ungaged areas than the " + std::to_string(areas) + " announced"});
        UngagedArea& a = g.area(area_no);
        a.active = true;
        a.observed = linked;
        a.gage_point = section_if_any(gage);
        a.next_point = a.gage_point > 0 ? a.gage_point + 1 : 0;
        int members = 0;
        get(unit, "(I8,F8.0)", members, a.window);
        members = table_count(unit, members, "members of an ungaged area");
        // A value this large stands for a field not given, which becomes a window of 0.
        if (a.window > 1.0e38f) a.window = 0;
        a.members.assign(members, UngagedMember{});
        for (int m = 1; m <= members; ++m) {
            UngagedMember& mem = a.members(m);
            int first = 0, last = 0;
            L4 uniform{};
            get(unit, "(4F8.0,2I8,L8,A64)", mem.fraction, mem.lag, mem.high, mem.low, first, last,
                uniform, mem.name);
            // The counter runs on across the areas, so with 3 gaged inflows the second member
            // read, in whichever area, fills entry 5. Members thus take the reserved entries in
            // file order without gaps.
            const int entry = gaged + ++g.ungaged_laterals;
            if (entry > u.lat.size())
                FLOW_READ::stop(BLOCK, unit,
                                {"more ungaged lateral inflows than the " +
                                 std::to_string(u.lat.size() - gaged) + " announced"});
            check_node(unit, first,
                       "member " + std::to_string(m) + " of ungaged area " +
                           std::to_string(area_no));
            LatHydroRecord& l = u.lat(entry);
            l.us_node = first;
            l.ds_node = last;
            l.uniform = uniform;
            l.cursor = 2;
            link_lateral(l);
            // The link goes both ways: the member knows its entry in the lateral table, and the
            // series of that entry knows the node it enters at.
            mem.lateral = entry;
            g.lateral(entry).node = first;
            if (mem.name.trimmed().empty()) {
                const NodeRecord* nr = node_record(first);
                const std::string station = nr ? std::string(nr->station.trimmed()) : "";
                mem.name = "Ungaged Inflow  " + station;
            }
        }
    }
    // Smaller than the lateral table when fewer members came than were announced. The entries left
    // over have node 0, and check_lateral_takers passes them over.
    g.laterals_in_use = g.gaged_laterals + g.ungaged_laterals;
}

namespace {
// A series of the run's boundary that does not cover its window from time 0 to END: the stop.
// (A step that does not divide the window takes the run past END by less than a step, along the
// series' last interval.)
void check_cover(int unit, const std::string& name, const Vec1<R8>& time, int n, R4 end) {
    if (n < 1)
        FLOW_READ::stop(BLOCK, unit,
                        {name + " has no points: it gives the run no boundary values"});
    if (n == 1) return; // a series of one point holds its value
    // The run takes the series at 4-byte times; an end within their rounding is covered.
    const double slack = 1.0e-6 * std::max(1.0, double(end));
    // For a run of 24 hours the slack is 0.000024 hours; below one hour it stays at 0.000001. A
    // first time of 0.5 stops the run, while a series that begins before 0 passes.
    if (time(1) > slack)
        FLOW_READ::stop(BLOCK, unit,
                        {name,
                         "begins at " + FLOW_READ::value_text(time(1)) +
                             " hours, after the start of the simulation (0 hours);",
                         "give it a point at 0"});
    // With an end of 24 hours, a last time of 23.99999 still covers the run and 23.5 does not.
    if (time(n) < double(end) - slack)
        FLOW_READ::stop(BLOCK, unit,
                        {name,
                         "ends at " + FLOW_READ::value_text(time(n)) +
                             " hours, before the end of the simulation at " +
                             FLOW_READ::value_text(end) + " hours;",
                         "give it points to the end of the simulation"});
}
} // namespace

// Needs the boundary series, the gate series and the window length in place. Records that have no
// series are left out, among them ungaged inflows, because a series without points would stop the
// run.
void check_series_cover(int unit) {
    const ModUnData& u = MOD_UN_DATA;
    const R4 end = static_cast<R4>(MOD_UN_SETTINGS::store().window_hours);
    for (int i = 1; i <= u.hydro.size(); ++i)
        check_cover(unit, reach_end_name(u.hydro(i)), u.hydro(i).time, u.hydro(i).n, end);
    for (int i = 1; i <= u.kib.size(); ++i) {
        const HydroRecord& h = u.kib(i);
        if (bool(h.sw_stage_flow) || bool(h.sw_stage) || bool(h.sw_flow) ||
            bool(h.sw_stage_with_flow))
            check_cover(unit, internal_name(i, h), h.time, h.n, end);
    }
    for (int i = 1; i <= u.ground.size(); ++i)
        check_cover(unit, ground_name(i), u.ground(i).time, u.ground(i).n, end);
    if (u.flow_split.n > 0)
        check_cover(unit, std::string(FLOW_SPLIT_NAME), u.old_river_1, u.flow_split.n, end);
    for (int i = 1; i <= u.lat.size(); ++i)
        if (bool(u.lat(i).hydro_switch))
            check_cover(unit, lateral_name(i, u.lat(i)), u.lat(i).time, u.lat(i).n, end);
    // The series number is tested against the table before it is used as an index, so a group
    // without a valid series is passed over here.
    for (const GateGroupRecord& g : MOD_UN_STRUCT::store().group)
        if (bool(g.time_series) && g.series >= 1 && g.series <= u.gate.size())
            check_cover(unit,
                        "the gate-opening series of gate group " +
                            std::to_string(g.group_in_structure) + " " +
                            node_place(g.structure_node),
                        u.gate(g.series).time, u.gate(g.series).n, end);
}

namespace {

// What a node is, for a message on a record that names it.
std::string node_kind(int node) {
    const NodeRecord* r = node_record(node);
    // A number outside the model is treated as type 0 and ends in the default text, so a message
    // can be made for it too.
    switch (r ? r->type : 0) {
    case NT::CROSS_SECTION:
        return "a cross section";
    case NT::CULVERT:
        return "a culvert";
    case NT::BRIDGE:
        return "a bridge";
    case NT::MULTIPLE_OPENING:
        return "a multiple-opening crossing";
    case NT::INLINE:
        return "an inline structure";
    case NT::LATERAL:
        return "a lateral structure";
    case NT::STORAGE_AREA:
        return "a storage area";
    case NT::CONN_CULVERT:
    case NT::CONN_INLINE:
    case NT::CONN_INLINE_11:
        return "a hydraulic connection";
    case NT::PUMP:
        return "a pump station";
    default:
        return "a node of type " + std::to_string(r ? r->type : 0);
    }
}

// The internal boundary of the property tables at NODE (0: none).
int internal_boundary_at(int node) {
    const PAVO_IBC::Store& ib = PAVO_IBC::store();
    for (int i = 1; i <= ib.NIB; ++i)
        if (ib.IBC_REC(i).NODE == node) return i;
    return 0;
}

// Each internal-boundary hydrograph with a series is applied at its node's flow boundary or
// inline structure, one hydrograph to a node.
void check_internal_takers(int unit) {
    const ModUnData& u = MOD_UN_DATA;
    for (int i = 1; i <= u.kib.size(); ++i) {
        const HydroRecord& h = u.kib(i);
        if (!bool(h.sw_stage_flow) && !bool(h.sw_stage) && !bool(h.sw_flow) &&
            !bool(h.sw_stage_with_flow))
            continue; // no series: it gives nothing to take
        // Looks the node up in the internal boundaries of the property tables, which must
        // therefore be loaded before this check.
        const int ib = internal_boundary_at(h.node);
        if (ib == 0 || !takes_interior_hydrograph(PAVO_IBC::store().IBC_REC(ib)))
            FLOW_READ::stop(
                BLOCK, unit,
                {internal_name(i, h), "is at " + node_kind(h.node) +
                                          ", which takes no hydrograph: an internal-boundary "
                                          "hydrograph is applied at an inline structure of a reach "
                                          "or at a flow boundary "
                                          "node (node type 7) between two of its cross sections"});
        // Looking only at earlier records finds each pair once, and the message names the earlier
        // hydrograph as the one already there.
        for (int j = 1; j < i; ++j)
            if (u.kib(j).node == h.node)
                FLOW_READ::stop(BLOCK, unit,
                                {internal_name(i, h),
                                 "is at the node of hydrograph " + std::to_string(j) +
                                     ": a boundary takes one hydrograph, and the second would "
                                     "never be applied"});
    }
}

// The count of the model's cross sections, as groundwater boundaries number them.
int cross_section_count() {
    int n = 0;
    for (int k = 1; k <= MOD_DATA.NODE.size(); ++k)
        if (MOD_DATA.NODE(k).type == NT::CROSS_SECTION) ++n;
    return n;
}

// Each groundwater boundary acts on cross sections of the model, at least one of them its own
// (a later boundary over the same sections owns them).
void check_groundwater_takers(int unit) {
    const ModUnData& u = MOD_UN_DATA;
    const int sections = cross_section_count();
    for (int g = 1; g <= u.ground.size(); ++g) {
        const GroundRecord& rec = u.ground(g);
        const std::string range = ground_name(g) + " names cross sections " +
                                  std::to_string(rec.first_index) + " to " +
                                  std::to_string(rec.last_index);
        // HYDRO_GROUND_INIT has by now mapped the range with its limits in force, so a wrong
        // number did not show there; this is where it is reported.
        if (rec.first_index < 1 || rec.last_index > sections)
            FLOW_READ::stop(BLOCK, unit,
                            {range, "where the model's cross sections are numbered 1 to " +
                                        std::to_string(sections)});
        if (rec.first_index > rec.last_index)
            FLOW_READ::stop(BLOCK, unit, {range, "of which the first comes after the last"});
        bool owns = false;
        // Goes by the finished node map, not by the ranges. If boundary 1 covers sections 2 to 4
        // and boundary 2 covers 1 to 5, no node is left to boundary 1 and the run stops; a partial
        // overlap passes.
        for (int k = 1; k <= u.ground_pt.size() && !owns; ++k) owns = u.ground_pt(k) == g;
        if (!owns)
            FLOW_READ::stop(BLOCK, unit,
                            {range, "all of which a later groundwater boundary takes: its series "
                                    "would never be applied"});
    }
}

// Whether the model holds a flow-split lateral structure, which takes the flow split's series.
bool has_flow_split_structure() {
    const auto rec = std::make_unique<LwRecord>(); // large; kept off the stack
    WeirRecord weir;
    for (int k = 1; k <= MOD_DATA.NODE.size(); ++k) {
        const NodeRecord& n = MOD_DATA.NODE(k);
        // A lateral structure without a kind index has no record to fetch. The weir record is
        // filled only because the call asks for it; the answer comes from the structure record.
        if (n.type != NT::LATERAL || n.kind_index < 1) continue;
        MD_LAT_W(n.kind_index, *rec, weir);
        if (LWF::old_river(*rec)) return true;
    }
    return false;
}

// Each lateral inflow enters a storage area or a section of the unsteady network; a uniform
// one is spread over a node range that holds a cross section and a channel length.
void check_lateral_takers(int unit) {
    const ModUnData& u = MOD_UN_DATA;
    // Set by READ_ZQB, so that reading must be done. It parts the table into gaged entries and,
    // after them, ungaged ones, which the messages number from 1 again.
    const int gaged = US_UNGAGED::data().gaged_laterals;
    for (int i = 1; i <= u.lat.size(); ++i) {
        const LatHydroRecord& l = u.lat(i);
        if (!bool(l.hydro_switch) && l.us_node == 0) continue; // an entry no member filled
        const std::string name = i <= gaged
                                     ? lateral_name(i, l)
                                     : "ungaged lateral inflow " + std::to_string(i - gaged) + " " +
                                           node_place(l.us_node);
        // link_lateral gives a storage area no section, so the section test below would refuse an
        // inflow that is in order.
        if (bool(l.storage_area)) continue;
        if (section_if_any(l.us_node) < 1)
            FLOW_READ::stop(BLOCK, unit,
                            {name, "enters at " + node_kind(l.us_node) +
                                       ", which has no section of the unsteady network to take "
                                       "it: a lateral inflow enters a storage area or a node of "
                                       "a reach"});
        if (!bool(l.uniform)) continue;
        if (l.ds_node < l.us_node || l.ds_node > MOD_DATA.NODE.size())
            FLOW_READ::stop(
                BLOCK, unit,
                {name, "is spread to node " + std::to_string(l.ds_node) +
                           (l.ds_node < l.us_node ? ", which comes before its first"
                                                  : ", which the model does not have")});
        // The marks link_lateral left: no cross section in the range, or a total length of 0, over
        // which the inflow could not be spread.
        if (!bool(l.has_ds) || !(l.total_length > 0))
            FLOW_READ::stop(BLOCK, unit,
                            {name, "is spread to node " + std::to_string(l.ds_node) +
                                       ", and its range holds no channel length to spread the "
                                       "inflow over"});
    }
}

} // namespace

// Run it when both readers are done and the property tables are loaded, as the checks compare the
// two.
void check_boundary_takers(int unit) {
    check_internal_takers(unit);
    check_groundwater_takers(unit);
    if (MOD_UN_DATA.flow_split.n > 0 && !has_flow_split_structure())
        FLOW_READ::stop(BLOCK, unit,
                        {std::string(FLOW_SPLIT_NAME),
                         "gives a series of diversions, and the model has no flow-split structure "
                         "(a lateral structure whose flow-split value is set) to take it"});
    check_lateral_takers(unit);
}

// A structure held to a hydrograph does not apply its own operation, so giving both stops the run
// instead of dropping one unsaid. Gates, navigation dam, breach and rules are searched in that
// order, and the message names the first one found.
void check_driven_structures(int unit) {
    const ModUnData& u = MOD_UN_DATA;
    const MOD_UN_STRUCT::Store& st = MOD_UN_STRUCT::store();
    for (int i = 1; i <= u.kib.size(); ++i) {
        const HydroRecord& h = u.kib(i);
        const NodeRecord* r = node_record(h.node);
        // A series that an ungaged area's passes lift leaves the structure its own equations
        // then, gates and all.
        if (!r || r->type != NT::INLINE || bool(h.observed_link)) continue;
        if (!bool(h.sw_stage_flow) && !bool(h.sw_stage) && !bool(h.sw_flow) &&
            !bool(h.sw_stage_with_flow))
            continue;
        // Null means no conflict so far. The loops below test it as well, so the search ends at
        // the first match.
        const char* what = nullptr;
        for (int g = 1; g <= st.group.size() && !what; ++g)
            if (st.group(g).structure_node == h.node) what = "the operation of its gates";
        for (int d = 1; d <= st.dam.size() && !what; ++d)
            if (st.dam(d).node == h.node) what = "its navigation-dam operation";
        for (int b = 1; b <= st.breach.size() && !what; ++b)
            if (st.breach(b).node == h.node) what = "its breach";
        // Rule sets are matched by set_int, which is compared here with the node number of the
        // structure.
        for (int k = 1; k <= MOD_DATA.RULE_SET.size() && !what; ++k)
            if (MOD_DATA.RULE_SET(k).set_int == h.node) what = "its operation rules";
        if (what)
            FLOW_READ::stop(BLOCK, unit,
                            {internal_name(i, h),
                             "drives the inline structure there, and the flow data also give " +
                                 std::string(what) +
                                 ", which a structure held to a hydrograph never applies"});
    }
}
